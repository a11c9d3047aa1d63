#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (CMake preset "fuzz", clang) and runs each for
# FUZZ_SECONDS seconds (default 40) on a copy of its seed corpus in
# fuzz/corpus/, the reader for FUZZ_READER_SECONDS (default 210, or
# FUZZ_SECONDS when only that is set): faults of its line image lie in
# numbers of 64 characters and more, which take the fuzzer minutes to build
# (planted ones were found after 9,000 to 23,000 runs, one to three minutes
# on a busy machine). Fails when a target finds a crash, a leak, a time-out
# or a broken check; the input that did it is kept under
# build/fuzz/findings/, ready to be added to the corpus as a regression file
# once the fault is fixed. The committed corpus itself is never changed.
#
#   bash .ci/fuzz.sh              # about four minutes in all
#   FUZZ_SECONDS=600 bash .ci/fuzz.sh
set -euo pipefail

cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-40}"
reader_seconds="${FUZZ_READER_SECONDS:-${FUZZ_SECONDS:-210}}"
targets=(reader compare table dialect json)

# libFuzzer's runtime comes with Debian's libclang-rt-14-dev.
probe_dir="$(mktemp -d)"
work="$(mktemp -d)"
trap 'rm -rf "$probe_dir" "$work"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
  > "$probe_dir/probe.cpp"
if ! clang++ -fsanitize=fuzzer "$probe_dir/probe.cpp" -o "$probe_dir/probe" 2> /dev/null; then
  echo "fuzz.sh: libFuzzer's runtime is missing; installing the CI packages"
  bash tools/setup.sh --ci
fi

cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)"

findings=build/fuzz/findings
rm -rf "$findings"
# The targets run side by side, one core each, so the step takes as long as
# its longest run; what each found is told in the order of the list.
fuzz_one() {
  local target=$1 time_limit=$2
  build/fuzz/fuzz/pktally_"$target"_fuzzer "$work/$target" \
    -max_total_time="$time_limit" -max_len=8192 -timeout=10 -rss_limit_mb=4096 \
    -dict=fuzz/"$target".dict -print_final_stats=1 \
    -artifact_prefix="$findings/$target/" > "$findings/$target.log" 2>&1
}
pids=()
for target in "${targets[@]}"; do
  corpus="$work/$target"
  mkdir -p "$corpus" "$findings/$target"
  cp fuzz/corpus/"$target"/* "$corpus"/
  time_limit=$seconds
  [ "$target" = reader ] && time_limit=$reader_seconds
  echo "fuzz.sh: $target for ${time_limit}s on $(ls "$corpus" | wc -l) seed inputs"
  fuzz_one "$target" "$time_limit" &
  pids+=("$!")
done
status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log="$findings/$target.log"
  if wait "${pids[$i]}"; then
    echo "fuzz.sh: $target: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)"
    rm -rf "${findings:?}/$target"
  else
    status=1
    echo "fuzz.sh: $target FAILED; the input that failed is in $findings/$target/:"
    ls -l "$findings/$target"
    grep -E -A 30 '^(==[0-9]+==|pktally fuzz check failed|.*runtime error)' "$log" | head -n 60 || tail -n 60 "$log"
  fi
done
exit "$status"
