#!/usr/bin/env bash
# Measures the peak memory (maximum resident set size, from /usr/bin/time) of `tzk extract` of a
# copy of /usr/share against the package's directory, at one job, the default jobs and 8, and
# prints the results as a Markdown table.
#
#   bench/extract_memory.sh
#
# The tree is the copy of /usr/share without its links that build.sh makes (made here when
# missing). Beside the extractions it measures `tzk --version` (the process and its shared
# libraries, before any package) and `tzk list` of a name the package does not hold (the package
# opened, its directory read). The directory's own size is what the package holds past its last
# resource's data. Each figure is the median of several rounds, the output removed and the page
# cache written back (sync) before each; the time of each extraction is printed with it.
#
# Settings, from the environment:
#   TZK_BUILD_DIR      the build to measure (default build/default; built when missing)
#   TZK_BASE_BUILD_DIR a second build, measured in the same run, alternating (default none)
#   TZK_BENCH_DIR      where the tree and the package go, about 2 GiB (default build/bench-data)
#   TZK_BENCH_ROUNDS   rounds per figure (default 5)
set -euo pipefail

. "$(dirname "$0")/common.sh"
base=${TZK_BASE_BUILD_DIR:-}
rounds=${TZK_BENCH_ROUNDS:-5}

bench_needs /usr/bin/time cp find awk sync stat
bench_built

mkdir -p "$work"
cd "$work"
if [ ! -f share.done ]; then
  echo "== copying /usr/share without its links" >&2
  rm -rf share && cp -a /usr/share share && find share -type l -delete && touch share.done
fi
if [ ! -f share.tzk ] || [ share.done -nt share.tzk ]; then
  echo "== building share.tzk" >&2
  rm -f share.tzk && "$tzk" build share.tzk share -q >/dev/null
fi

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
# measure COMMAND...: "KB SECONDS" of one run, output removed and written back before it.
measure() {
  rm -rf out
  sync
  /usr/bin/time -f "%M %e" "$@" 2>&1 >/dev/null | tail -1
}

directory=$(( $(stat -c %s share.tzk) - $("$tzk" list share.tzk --long |
  awk -F '\t' 'NF >= 3 && $1 ~ /^[0-9]+$/ { e = $1 + $2; if (e > m) m = e } END { print m + 0 }') ))

builds=("$tzk")
[ -n "$base" ] && builds+=("$base/driver/tzk")
labels=("tzk")
[ -n "$base" ] && labels=("tzk" "base")

rows=()
# row LABEL ARGS...: the median peak and time of each build running `tzk ARGS...`, alternating.
row() {
  local label=$1 i b
  shift
  local -a kb time
  echo "== $label" >&2
  for ((i = 0; i < rounds; i++)); do
    for ((b = 0; b < ${#builds[@]}; b++)); do
      local at=$(((b + i) % ${#builds[@]}))
      read -r k s < <(measure "${builds[$at]}" "$@")
      kb[$at]+="$k "
      time[$at]+="$s "
    done
  done
  local line="| $label"
  for ((b = 0; b < ${#builds[@]}; b++)); do
    local k s
    k=$(tr ' ' '\n' <<<"${kb[$b]}" | grep . | median)
    s=$(tr ' ' '\n' <<<"${time[$b]}" | grep . | median)
    line+=" | $(mib "$k") | $s"
  done
  rows+=("$line |")
}

row "tzk --version" --version
row "tzk list of a name it does not hold" list share.tzk no-such-name
row "tzk extract, 1 job" extract share.tzk out -q -j 1
row "tzk extract, the default jobs" extract share.tzk out -q
row "tzk extract, 8 jobs" extract share.tzk out -q -j 8
rm -rf out

echo
echo "Package: $(stat -c %s share.tzk) bytes, its directory $directory bytes ($(mib $((directory / 1024))) MiB);" \
  "the bound, 16 MiB beyond it: $(mib $((directory / 1024 + 16 * 1024))) MiB"
echo
header="| Command"
rule="|---"
for label in "${labels[@]}"; do
  header+=" | $label peak (MiB) | $label time (s)"
  rule+="|---|---"
done
echo "$header |"
echo "$rule|"
printf '%s\n' "${rows[@]}"
