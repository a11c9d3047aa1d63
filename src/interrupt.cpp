// SPDX-License-Identifier: MIT
#include "interrupt.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace pktally {

namespace {

// A slot's life: free, then being filled by the thread that claimed it, then
// holding a name; the handler takes a name it removes, so that the slot is
// never reused while the name is read.
enum SlotState : int { kFree = 0, kFilling = 1, kHeld = 2, kTaken = 3 };

struct Slot {
  std::atomic<int> state{kFree};
  std::array<char, kTempPathMax + 1> path{};
};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only use lock-free atomics");

// The registry (see interrupt.h for why it is global). Zero-initialised at
// load time, before any handler can run.
std::array<Slot, kTempSlots> g_slots;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// Only async-signal-safe calls here: atomics, unlink, signal, raise.
extern "C" void remove_temp_files_and_die(int sig) {
  for (Slot& slot : g_slots) {
    int held = kHeld;
    if (slot.state.compare_exchange_strong(held, kTaken)) {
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

TempRegistration::TempRegistration(const std::string& path) {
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

std::size_t registered_temp_files() {
  std::size_t n = 0;
  for (const Slot& slot : g_slots) n += slot.state.load() == kHeld ? 1U : 0U;
  return n;
}

}  // namespace pktally
