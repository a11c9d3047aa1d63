#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Proves that the README's set-up is complete: makes a minimal Debian 12
# system with debootstrap, clones the commit into it and runs the README's
# two shell blocks there as a newcomer would paste them, as root with an
# empty environment. The first must print the example's report, the second
# must pass the whole test suite; a test may skip itself only where root
# cannot do it (its skip message says so by naming root).
#
# Nothing is kept between runs: the system is made afresh each time, so a
# package that the set-up forgets cannot hide in a cache. Needs root,
# debootstrap and network access to the mirror of this machine's own apt
# sources.
#
#   sudo bash .ci/fresh.sh      # about 6 minutes, most of it the test suite
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

fail() {
  printf 'fresh.sh: %s\n' "$1" >&2
  exit 1
}
[ "$(id -u)" = 0 ] || fail "needs root (debootstrap, chroot, mount)"
command -v debootstrap > /dev/null || fail "needs debootstrap: bash tools/setup.sh --ci"

# The mirror this machine installs from: the first Debian source of the
# release in deb822 form (sources.list.d/*.sources), else in one-line form.
suite=bookworm
mirror=$(awk -v suite="$suite" '
  /^[ \t]*$/ { if (deb && has && uri != "") { print uri; exit } deb = has = 0; uri = ""; next }
  tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
  tolower($1) == "uris:" { uri = $2 }
  tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == suite) has = 1 }
  END { if (deb && has && uri != "") print uri }
' /etc/apt/sources.list.d/*.sources 2> /dev/null | head -n 1)
if [ -z "$mirror" ] && [ -r /etc/apt/sources.list ]; then
  mirror=$(awk -v suite="$suite" '
    $1 == "deb" { sub(/\[[^]]*\][ \t]*/, ""); if ($3 == suite) { print $2; exit } }
  ' /etc/apt/sources.list)
fi
[ -n "$mirror" ] || fail "no Debian $suite source in /etc/apt/sources.list.d/*.sources or /etc/apt/sources.list"

commit=$(git rev-parse HEAD)
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "fresh.sh: the working tree has uncommitted changes; the check runs the commit ${commit:0:12}" >&2
fi

# The new system with its packages, a clone and three builds take about
# 3 GB; on a fuller disk apt fails half-way with a message about its cache.
base=${TMPDIR:-/var/tmp}
free_mb=$(df -Pm "$base" | awk 'NR == 2 { print $4 }')
[ "$free_mb" -ge 4096 ] || fail "needs 4096 MB free in $base, has $free_mb MB"

work=$(mktemp -d "$base/pktally-fresh.XXXXXX")
root="$work/root"
mounts=()
cleanup() {
  local status=$? i p
  # What still runs in the new system (a browser of an interrupted test).
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2> /dev/null)" = "$root" ] && kill -KILL "${p#/proc/}" 2> /dev/null
  done
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2> /dev/null || umount -l "${mounts[i]}" || true
  done
  # Never remove a tree that still has something mounted in it: /proc and
  # /sys are the machine's own.
  if grep -q " $work/" /proc/self/mounts; then
    echo "fresh.sh: still mounted under $work, left in place:" >&2
    grep " $work/" /proc/self/mounts >&2
    status=1
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

step() { printf 'fresh.sh: %s (%s)\n' "$1" "$(date -u +%T)"; }

step "debootstrap --variant=minbase $suite from $mirror"
start=$SECONDS
if ! debootstrap --variant=minbase "$suite" "$root" "$mirror" > "$work/debootstrap.log" 2>&1; then
  tail -n 30 "$work/debootstrap.log" >&2
  fail "debootstrap failed"
fi
echo "fresh.sh: a minimal system of $(du -sm --one-file-system "$root" | cut -f1) MB in $((SECONDS - start)) s"

# The commit, as a user clones it.
git clone --quiet --no-hardlinks "$repo" "$root/root/pktally"
git -C "$root/root/pktally" checkout --quiet --detach "$commit"

# The README's first two shell blocks, exactly as written there.
readme="$root/root/pktally/README.md"
block() {
  awk -v want="$1" '
    /^```sh[ \t]*$/ { n++; inside = (n == want); next }
    /^```/ { inside = 0; next }
    inside { print }
  ' "$readme"
}
first=$(block 1)
second=$(block 2)
for b in "$first" "$second"; do
  [ -n "$b" ] || fail "README.md has not two shell blocks"
  [ "$(printf '%s\n' "$b" | wc -l)" = 1 ] || fail "a set-up block of README.md is not one command line: $b"
done

# Each mount is noted as soon as it is made, for the clean-up.
mnt() {
  mount "$@"
  mounts+=("${!#}")
}
mnt -t proc proc "$root/proc"
mnt -t sysfs sysfs "$root/sys"
# A /dev of its own rather than a bind of the machine's: a program run as
# root in there may replace a device (a file written by renaming over
# /dev/full), and the machine's /dev must neither suffer from it nor lend
# the new system a device that something else has broken.
mnt -t tmpfs -o mode=0755,nosuid tmpfs "$root/dev"
for node in "null c 1 3" "zero c 1 5" "full c 1 7" "random c 1 8" "urandom c 1 9" "tty c 5 0"; do
  read -r name type major minor <<< "$node"
  mknod -m 666 "$root/dev/$name" "$type" "$major" "$minor"
done
ln -s /proc/self/fd "$root/dev/fd"
ln -s /proc/self/fd/0 "$root/dev/stdin"
ln -s /proc/self/fd/1 "$root/dev/stdout"
ln -s /proc/self/fd/2 "$root/dev/stderr"
mkdir "$root/dev/pts" "$root/dev/shm"
mnt -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
ln -s pts/ptmx "$root/dev/ptmx"
mnt -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
# The machine's own certificate authorities, where a site adds the one of
# its TLS proxy: ca-certificates puts them in the new system's store when
# the set-up installs it, so that npm reaches its registry as here.
if [ -d /usr/local/share/ca-certificates ]; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp -a /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
fi

run_block() {
  local name=$1 command=$2
  step "$name: $command"
  local start=$SECONDS status=0
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /root/pktally && $command" > "$work/$name.out" 2> "$work/$name.err" || status=$?
  echo "fresh.sh: $name took $((SECONDS - start)) s, exit status $status"
  if [ "$status" != 0 ]; then
    tail -n 60 "$work/$name.out"
    tail -n 30 "$work/$name.err" >&2
    fail "the README's $name block failed in a fresh system"
  fi
}

# The report ends the output; apart from the banner with the build date it
# is the one the example must give.
expect_report() {
  local name=$1 expected=tests/example/expected.txt lines
  lines=$(wc -l < "$expected")
  mask() { sed 's/^This report was generated by PKTALLY (version .*)$/BANNER/'; }
  if ! diff <(mask < "$expected") <(tail -n "$lines" "$work/$name.out" | mask) > "$work/$name.diff"; then
    cat "$work/$name.diff"
    fail "the $name block did not print the example's report"
  fi
  grep -m 1 '^This report was generated by PKTALLY' "$work/$name.out"
  echo "fresh.sh: the $name block printed the example's report ($lines lines)"
}

run_block first "$first"
expect_report first

run_block second "$second"
grep -E '^[0-9]+% tests passed' "$work/second.out" || fail "no test summary in the second block's output"
# Skipped tests, as CTest lists them at the end: each must be one that root
# cannot do, and say so in its output.
log="$root/root/pktally/build/dev/Testing/Temporary/LastTest.log"
[ -f "$log" ] || fail "the second block left no test log"
mapfile -t skipped < <(sed -n 's/^[ \t]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$work/second.out")
for name in "${skipped[@]}"; do
  # The test's output in the log, and in it "root" as a word, not as a
  # part of a path such as /root/pktally.
  output=$(awk -v name="$name" '
    /^[0-9]+\/[0-9]+ Test: / { test = ($3 == name); next }
    test && /^Output:$/ { inside = 1; next }
    inside && /^<end of output>$/ { inside = test = 0 }
    inside && !/^-+$/ { print }
  ' "$log")
  if ! grep -Eq '(^|[^/[:alnum:]_])root([^/[:alnum:]_]|$)' <<< "$output"; then
    printf '%s\n' "$output" | tail -n 20 >&2
    fail "$name skipped in the fresh system, not for want of a user other than root"
  fi
  echo "fresh.sh: skipped as root: $name"
done
echo "fresh.sh: the second block passed the test suite, ${#skipped[@]} test(s) skipped as root"

# Run again, the first block installs nothing and gives the same report.
run_block first-again "$first"
expect_report first-again
if grep -q '^setup.sh: installing' "$work/first-again.err"; then
  fail "run again, the first block installed packages: $(grep '^setup.sh: installing' "$work/first-again.err")"
fi
step "done in $SECONDS s"
