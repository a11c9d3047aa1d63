// SPDX-License-Identifier: MIT
#include "interrupt.h"

#include <fcntl.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace pktally {

namespace {

// A slot's life: free, then being filled by the thread that claimed it, then
// holding a name (and, for the moment its file is made, creating); the
// handler takes a name it removes, so that the slot is never reused while
// the name is read.
enum SlotState : int { kFree = 0, kFilling = 1, kHeld = 2, kCreating = 3, kTaken = 4 };

struct Slot {
  std::atomic<int> state{kFree};
  std::array<char, kTempPathMax + 1> path{};
};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only use lock-free atomics");

// The registry (see interrupt.h for why it is global), and whether a
// handler is removing the files. Zero-initialised at load time, before any
// handler can run.
std::array<Slot, kTempSlots> g_slots;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
std::atomic<bool> g_stopping{false};   // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may only use lock-free atomics");

// Only async-signal-safe calls here: atomics, unlink, signal, raise.
//
// No file is made after this handler has looked at its slot: the handler
// first marks the program as stopping, a thread that makes a file first
// marks its slot as creating and then looks at the mark (both sequentially
// consistent), so either the thread sees the mark and makes nothing, or the
// handler sees the slot creating and waits until the file is there. The
// thread making a file blocks these signals meanwhile, so the wait is never
// for the handler's own thread.
extern "C" void remove_temp_files_and_die(int sig) {
  g_stopping.store(true);
  for (Slot& slot : g_slots) {
    int state = slot.state.load();
    while (state == kCreating) state = slot.state.load();
    if (state == kHeld && slot.state.compare_exchange_strong(state, kTaken)) {
#ifdef _WIN32
      _unlink(slot.path.data());
#else
      unlink(slot.path.data());
#endif
    }
  }
#ifdef _WIN32
  std::signal(sig, SIG_DFL);
  std::raise(sig);
#else
  // The handler was installed with SA_RESETHAND and SA_NODEFER: the default
  // action is back and the signal is not blocked, so this ends the program.
  raise(sig);
#endif
}

void install(int sig) {
#ifdef _WIN32
  if (std::signal(sig, remove_temp_files_and_die) == SIG_IGN) std::signal(sig, SIG_IGN);
#else
  struct sigaction old {};
  if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = remove_temp_files_and_die;
  sigemptyset(&action.sa_mask);
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
  sigaction(sig, &action, nullptr);
#endif
}

}  // namespace

void install_cleanup_handlers() {
  install(SIGINT);
  install(SIGTERM);
#ifndef _WIN32
  install(SIGHUP);
  install(SIGPIPE);
#endif
}

TempRegistration::TempRegistration(const std::string& path) : path_(path) {
  if (path.size() > kTempPathMax || path.find('\0') != std::string::npos) return;
  for (std::size_t i = 0; i < g_slots.size(); ++i) {
    Slot& slot = g_slots[i];
    int free = kFree;
    if (!slot.state.compare_exchange_strong(free, kFilling, std::memory_order_acquire)) continue;
    std::memcpy(slot.path.data(), path.c_str(), path.size() + 1);
    slot.state.store(kHeld, std::memory_order_release);
    slot_ = i;
    return;
  }
}

TempRegistration::~TempRegistration() {
  if (slot_ == kNone) return;
  // A handler that took the slot is ending the program: leave it to it.
  int held = kHeld;
  g_slots[slot_].state.compare_exchange_strong(held, kFree, std::memory_order_release);
}

int TempRegistration::create(int flags, int mode) {
#ifdef _WIN32
  const auto make = [&] { return _open(path_.c_str(), flags, mode); };
#else
  const auto make = [&] { return ::open(path_.c_str(), flags, static_cast<mode_t>(mode)); };
#endif
  if (slot_ == kNone) return make();
  Slot& slot = g_slots[slot_];
#ifndef _WIN32
  sigset_t cleanup_signals;
  sigset_t old;
  sigemptyset(&cleanup_signals);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&cleanup_signals, sig);
  pthread_sigmask(SIG_BLOCK, &cleanup_signals, &old);
#endif
  int fd = -1;
  int error = EINTR;
  int held = kHeld;
  if (slot.state.compare_exchange_strong(held, kCreating)) {
    if (!g_stopping.load()) {
      fd = make();
      error = errno;
    }
    slot.state.store(kHeld);
  }
#ifndef _WIN32
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
#endif
  errno = error;
  return fd;
}

std::size_t registered_temp_files() {
  std::size_t n = 0;
  for (const Slot& slot : g_slots) n += slot.state.load() == kHeld ? 1U : 0U;
  return n;
}

}  // namespace pktally
