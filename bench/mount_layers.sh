#!/usr/bin/env bash
# Measures reading every file through a mount of three layers against a mount of one package of
# the same files, and prints the results as a Markdown table.
#
#   bench/mount_layers.sh
#
# The files are 20,000 small ones (0.5 to 8 KiB in 100 folders). The one layer is the package of
# them all; the three layers are that package and two more that each hold a third of the files
# again (the same bytes, so that a name is won by a later layer), either two packages or a
# package and a folder of loose files. Each comparison runs the two reads side by side,
# alternating which goes first, for several rounds; its ratio is the median of the rounds'
# ratios (the three layers' wall time over the one's). Before every timed read the layers are
# mounted anew, untimed, so that no read is served from the pages of the round before; the files
# themselves are in the page cache for both, read once untimed before each round. Needs FUSE
# (/dev/fuse, fusermount3) and a build with TZK_MOUNT.
#
# Settings, from the environment:
#   TZK_BUILD_DIR    the build to measure (default build/default; built when missing)
#   TZK_BENCH_DIR    where the trees go (default build/bench-data)
#   TZK_BENCH_ROUNDS rounds per comparison (default 5)
set -euo pipefail

. "$(dirname "$0")/common.sh"
rounds=${TZK_BENCH_ROUNDS:-5}

bench_needs cat find awk fusermount3 mountpoint
bench_built
"$tzk" mount --help >/dev/null 2>&1 || { echo "mount_layers.sh: $tzk has no mount" >&2; exit 1; }

mkdir -p "$work"
cd "$work"
mnt=$work/mnt-layers
mkdir -p "$mnt"
unmount() { if mountpoint -q "$mnt"; then "$tzk" unmount "$mnt"; fi; }
trap unmount EXIT

# ---- the layers ---------------------------------------------------------------------------
bench_small_tree
# thirds N DIR: every third file of the tree, from the Nth, copied into DIR.
thirds() {
  rm -rf "$2" && mkdir "$2"
  (cd small && find . -type f | sort | awk -v n="$1" 'NR % 3 == n' | xargs -d '\n' cp -p --parents -t "../$2")
}
thirds 1 mod1
thirds 2 mod2
"$tzk" build small.tzk small -q
"$tzk" build mod1.tzk mod1 -q
"$tzk" build mod2.tzk mod2 -q

# ---- measuring ----------------------------------------------------------------------------
run() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  local end=$EPOCHREALTIME
  secs=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
warm() { cat small.tzk mod1.tzk mod2.tzk >/dev/null; find small mod1 mod2 -type f -exec cat {} + >/dev/null; }
readall() { find "$mnt" -type f -exec cat {} + >/dev/null; }

# compare LABEL LAYER...: all files read through a mount of the LAYERs, and through small.tzk.
rows=()
compare() {
  local label=$1
  shift
  local layers=("$@") ta=() tb=() ratios=() i sa sb
  unmount
  "$tzk" mount "${layers[@]}" "$mnt"
  diff -r small "$mnt" >/dev/null || { echo "mount_layers.sh: the mount differs" >&2; exit 1; }
  echo "== $label" >&2
  for ((i = 0; i < rounds; i++)); do
    warm
    for side in $((i % 2)) $((1 - i % 2)); do
      unmount
      if [ "$side" = 0 ]; then "$tzk" mount "${layers[@]}" "$mnt"; else "$tzk" mount small.tzk "$mnt"; fi
      run readall
      if [ "$side" = 0 ]; then sa=$secs; else sb=$secs; fi
    done
    ta+=("$sa"); tb+=("$sb")
    ratios+=("$(awk -v a="$sa" -v b="$sb" 'BEGIN { printf "%.3f", a / b }')")
    echo "   round $((i + 1)): three layers ${sa}s, one ${sb}s, ratio ${ratios[-1]}" >&2
  done
  rows+=("| $label | $(printf '%s\n' "${ta[@]}" | median) | $(printf '%s\n' "${tb[@]}" | median) | $(printf '%s\n' "${ratios[@]}" | median) |")
}

compare "Read all 20,000 files: three packages, vs one" small.tzk mod1.tzk mod2.tzk
compare "Read all 20,000 files: two packages and a folder, vs one package" small.tzk mod1.tzk mod2

# ---- the report ---------------------------------------------------------------------------
echo
bench_machine
bench_fuse_rounds "$rounds"
echo
echo "| Comparison | three layers (s) | one layer (s) | ratio |"
echo "|---|---|---|---|"
printf '%s\n' "${rows[@]}"
