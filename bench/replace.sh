#!/usr/bin/env bash
# Measures `tzk replace` of one resource in place among 1,000,000 against the copy of the package
# file that any rewrite of it must at least make, in the same run, and prints the results as
# Markdown tables.
#
#   bench/replace.sh
#
# Two packages, both written directly by `tzk_bench_ops million`: 1,000,000 resources of 63 bytes
# (95 MB, a third of it the directory) and 1,000,000 of 7 bytes (39 MB, the directory most of
# it), each resource named by 20 bytes. The last resource is replaced by bytes of its own size,
# so that the package stays the same from round to round. Comparisons, each the two commands side
# by side, alternating which goes first, for several rounds; its ratio is the median of the
# rounds' ratios (tzk's wall time over the other's):
#   - tzk replace PACKAGE NAME FILE against `cp PACKAGE COPY && sync COPY`: the same bytes
#     written and flushed, less the flush of the directory that the rename into place needs;
#   - the same tzk replace against the floor: `tzk_bare_scan PACKAGE` (the directory read in one
#     read and walked, nothing checked) followed by the same cp and sync.
# Before every timed command the page cache is written back (sync), untimed; the package is in
# the page cache for both. With strace there, it also counts the flushes each makes (fsync,
# fdatasync, sync_file_range, sync, syncfs: the calls that wait for the disk), and with
# /usr/bin/time, tzk's peak memory.
#
# Settings, from the environment:
#   TZK_BUILD_DIR    the build to measure (default build/default; built when missing)
#   TZK_BENCH_DIR    where the packages go, about 270 MB (default build/bench-data)
#   TZK_BENCH_ROUNDS rounds per comparison (default 5)
set -euo pipefail

. "$(dirname "$0")/common.sh"
rounds=${TZK_BENCH_ROUNDS:-5}

bench_needs cp sync awk
bench_built bench/tzk_bare_scan
scan=$build/bench/tzk_bare_scan

mkdir -p "$work"
cd "$work"
# The same packages run.sh makes; made here when it has not.
if [ ! -f million.done ]; then
  echo "== making a package of 1,000,000 resources of 63 bytes" >&2
  rm -f million.tzk && "$ops" million million.tzk && touch million.done
fi
if [ ! -f million7.done ]; then
  echo "== making a package of 1,000,000 resources of 7 bytes" >&2
  rm -f million7.tzk && "$ops" million million7.tzk 7 && touch million7.done
fi
last=d0999/r000999999.dat
"$tzk" cat million.tzk "$last" >replace-63.bin
"$tzk" cat million7.tzk "$last" >replace-7.bin
cat million.tzk million7.tzk >/dev/null  # into the page cache

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() {
  local t0 t1
  sync
  t0=$(now)
  "$@" >/dev/null
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }'
}

rows=()
# compare LABEL TZK_COMMAND... -- OTHER_COMMAND...: the two, alternating, tzk's first in the
# first round.
compare() {
  local label=$1
  shift
  local a=() b=() ta=() tb=() ratios=() i sa sb
  while [ "$1" != "--" ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  echo "== $label" >&2
  for ((i = 0; i < rounds; i++)); do
    if ((i % 2)); then
      sb=$(seconds "${b[@]}"); sa=$(seconds "${a[@]}")
    else
      sa=$(seconds "${a[@]}"); sb=$(seconds "${b[@]}")
    fi
    ta+=("$sa"); tb+=("$sb")
    ratios+=("$(awk -v a="$sa" -v b="$sb" 'BEGIN { printf "%.3f", a / b }')")
    echo "   round $((i + 1)): tzk ${sa}s, other ${sb}s, ratio ${ratios[-1]}" >&2
  done
  rows+=("| $label | $(printf '%s\n' "${ta[@]}" | median) | $(printf '%s\n' "${tb[@]}" | median) | $(printf '%s\n' "${ratios[@]}" | median) |")
}

# flushes COMMAND...: how many calls that wait for the disk the command and its children make.
flushes() {
  strace -f -c -e trace=fsync,fdatasync,sync_file_range,sync,syncfs -o "$work/flushes.txt" \
    "$@" >/dev/null
  awk '$NF ~ /^(fsync|fdatasync|sync_file_range|sync|syncfs)$/ { n += $4 } END { print n + 0 }' \
    "$work/flushes.txt"
}

extra=()
for size in 63 7; do
  package=million.tzk
  [ "$size" = 7 ] && package=million7.tzk
  mb=$(awk -v b="$(wc -c <"$package")" 'BEGIN { printf "%.0f", b / 1e6 }')
  compare "tzk replace of one of 1,000,000 resources of $size bytes ($mb MB), vs cp and sync" \
    "$tzk" replace "$package" "$last" "replace-$size.bin" -- \
    sh -c "cp $package copy.tzk && sync copy.tzk"
  compare "The same, vs the floor: a bare scan of the directory, then cp and sync" \
    "$tzk" replace "$package" "$last" "replace-$size.bin" -- \
    sh -c "$scan $package >/dev/null && cp $package copy.tzk && sync copy.tzk"
  if command -v strace >/dev/null; then
    extra+=("Flushes, $size-byte resources: tzk replace $(flushes "$tzk" replace "$package" \
      "$last" "replace-$size.bin"), cp and sync $(flushes sh -c "cp $package copy.tzk && sync copy.tzk").")
  fi
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M -o "$work/rss.txt" "$tzk" replace "$package" "$last" "replace-$size.bin"
    extra+=("Peak memory of tzk replace, $size-byte resources: $(awk '{ printf "%.1f", $1 / 1024 }' \
      "$work/rss.txt") MiB.")
  fi
  "$tzk" cat "$package" "$last" | cmp -s - "replace-$size.bin" ||
    { echo "replace.sh: the resource replaced does not hold its new bytes" >&2; exit 1; }
done
rm -f copy.tzk

fstype=$(df -T "$work" | awk 'NR == 2 { print $2 }')
echo
echo "Machine: $(nproc) cores, $(uname -sr), file system of the work directory: $fstype," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg); $(cp --version | head -n 1)." \
  "Medians of $rounds rounds."
echo
echo "| Comparison | tzk (s) | other (s) | ratio |"
echo "|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
printf '%s\n' "${extra[@]}"
