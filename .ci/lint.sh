#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Style checks of the tree, each reported on its own; fails if any fails.
#   1. whitespace: no trailing blanks, a final newline (peak lists, golden
#      reports and fuzz inputs are data and are left as they are; verbatim
#      reports in Markdown code blocks keep the blanks the tool prints);
#   2. no fprintf to standard error in src/ outside the Diagnostics sink;
#      the manual page: groff -ww, and mandoc -T lint where mandoc is there;
#   3. CLI11 included by src/report_options.cpp alone;
#   4. clang-tidy over src/ with .clang-tidy (configures build/dev if needed);
#   5. clang-format --dry-run --Werror over all C++ files (PKTALLY_CHECK_FORMAT=0
#      leaves it out);
#   6. the include graph of src/: no room includes one of a higher layer and
#      no two modules include each other (tools/include_graph.py).
#
#   bash .ci/lint.sh                          # about 15 s on 15 cores, 60 s on 2
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
step() { printf 'lint: %s\n' "$1"; }
failed() {
  printf 'lint: FAILED: %s\n' "$1"
  status=1
}

mapfile -t files < <(git ls-files --cached --others --exclude-standard | sort -u)
data='^(examples|tests/golden|tests/example|tests/formats|fuzz/corpus)/'

step "whitespace"
text=()
for f in "${files[@]}"; do
  [[ -f "$f" && ! "$f" =~ $data ]] || continue
  grep -Iq . "$f" || continue  # binary or empty
  text+=("$f")
done
blanks=$(awk '
  FNR == 1 { fence = 0; md = (FILENAME ~ /\.md$/) }
  md && /^[ \t]*(```|~~~)/ { fence = !fence; next }
  /[ \t\r]$/ && !(md && fence) { printf "%s:%d: trailing blank\n", FILENAME, FNR }
' "${text[@]}")
if [ -n "$blanks" ]; then
  printf '%s\n' "$blanks"
  failed "trailing blanks"
fi
for f in "${text[@]}"; do
  if [ "$(tail -c 1 "$f" | od -An -tx1 | tr -d ' ')" != "0a" ]; then
    printf '%s: no newline at the end\n' "$f"
    failed "final newline"
  fi
done

step "licence tags"
untagged=()
for f in "${files[@]}"; do
  case "$f" in
    *.cpp | *.h | *.cmake | *.py | *.sh | CMakeLists.txt | */CMakeLists.txt | .ci/run) ;;
    *) continue ;;
  esac
  [[ -f "$f" && ! "$f" =~ $data ]] || continue
  head -n 2 "$f" | grep -q "SPDX-License-Identifier: MIT" || untagged+=("$f")
done
if [ "${#untagged[@]}" -gt 0 ]; then
  printf '%s: no SPDX-License-Identifier line at the top\n' "${untagged[@]}"
  failed "licence tags"
fi

step "messages through the sink"
# Messages for the user go through Diagnostics (src/diagnostics.cpp), which
# names the program and keeps outside text off the terminal's controls.
raw=$(grep -n -E 'fprintf\((std::)?(stderr|err_?)\b' src/*.cpp src/*/*.cpp src/*.h src/*/*.h | grep -v '^src/diagnostics\.cpp:' || true)
if [ -n "$raw" ]; then
  printf '%s\n' "$raw"
  failed "fprintf to standard error outside src/diagnostics.cpp"
fi

step "manual pages"
for page in man/*.1; do
  if ! out=$(groff -ww -z -man "$page" 2>&1) || [ -n "$out" ]; then
    printf '%s\n' "$out"
    failed "groff -ww -z -man $page"
  fi
  if command -v mandoc > /dev/null; then
    if ! out=$(mandoc -T lint -W warning "$page" 2>&1) || [ -n "$out" ]; then
      printf '%s\n' "$out"
      failed "mandoc -T lint $page"
    fi
  fi
done

step "CLI11 in one file"
# CLI11 costs seconds of compile time in every file that includes it: the
# option tables live in one file and hand plain values to the rest.
cli11=$(grep -l -E '#include <CLI/' src/*.cpp src/*/*.cpp src/*.h src/*/*.h | grep -v -x 'src/report_options.cpp' || true)
if [ -n "$cli11" ]; then
  printf '%s: includes CLI11; the option tables belong in src/report_options.cpp\n' $cli11
  failed "CLI11 outside src/report_options.cpp"
fi

step "clang-tidy"
if [ ! -f build/dev/compile_commands.json ]; then
  cmake --preset dev > /dev/null
fi
sources=(src/*.cpp src/*/*.cpp)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -n 1 clang-tidy -p build/dev --quiet > "$log" 2>&1; then
  grep -v -E '^[0-9]+ warnings? .*(generated|as errors)\.$' "$log" || true
  failed "clang-tidy"
fi

if [ "${PKTALLY_CHECK_FORMAT:-1}" = 1 ]; then
  step "clang-format"
  mapfile -t cxx < <(printf '%s\n' "${files[@]}" | grep -E '\.(cpp|h)$')
  if ! clang-format --dry-run --Werror "${cxx[@]}"; then
    failed "clang-format (fix with: clang-format -i FILE...)"
  fi
else
  step "clang-format skipped (PKTALLY_CHECK_FORMAT=0)"
fi

step "include graph"
if ! out=$(/usr/bin/python3 tools/include_graph.py --check 2>&1); then
  printf '%s\n' "$out"
  failed "include graph (tools/include_graph.py)"
fi

if [ "$status" = 0 ]; then
  step "all clean"
fi
exit "$status"
