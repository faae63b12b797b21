#!/usr/bin/env bash
# Measures reading through tzk mount against reading the same bytes without it, and prints the
# results as a Markdown table.
#
#   bench/mount.sh
#
# Comparisons, each the two commands side by side, alternating which goes first, for several
# rounds; its ratio is the median of the rounds' ratios (the mount's wall time over the other's):
#   - the tree a mount serves, built by `tzk mount PACKAGE --list-hidden` (which builds it and
#     mounts nothing), against `tzk list` of the same package, for one name of 20,000
#     components, 1,000 names of 2,000 components each (2,000,000 folders) and 1,000,000 names
#     in 1,000 folders; with the peak memory of each;
#   - every file of a package of 20,000 small files read through the mount (cat of them all into
#     /dev/null) against `tzk extract` of the same package;
#   - one 256 MiB resource read in sequence through the mount (dd) against dd of its bytes from
#     the package file (skip to its offset).
# Before every timed read through the mount the package is mounted anew, untimed, so that no
# read is served from the pages of the round before; the package file itself is in the page
# cache for both. Needs FUSE (/dev/fuse, fusermount3) and a build with TZK_MOUNT.
#
# Settings, from the environment:
#   TZK_BUILD_DIR    the build to measure (default build/default; built when missing)
#   TZK_BENCH_DIR    where the trees go, about 800 MiB (default build/bench-data)
#   TZK_BENCH_ROUNDS rounds per comparison (default 7)
set -euo pipefail

. "$(dirname "$0")/common.sh"
rounds=${TZK_BENCH_ROUNDS:-7}

bench_needs cat dd find sync awk fusermount3
bench_built
"$tzk" mount --help >/dev/null 2>&1 || { echo "mount.sh: $tzk has no mount (TZK_MOUNT)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "mount.sh: needs /usr/bin/time" >&2; exit 1; }

mkdir -p "$work"
cd "$work"
mnt=$work/mnt
mkdir -p "$mnt"
unmount() { if mountpoint -q "$mnt"; then "$tzk" unmount "$mnt"; fi; }
trap unmount EXIT

# ---- the packages -------------------------------------------------------------------------
bench_small_tree
bench_one256
if [ ! -f million.done ]; then
  echo "== making a package of 1,000,000 names" >&2
  rm -f million.tzk && "$ops" million million.tzk && touch million.done
fi
"$ops" deep deep-20000.tzk 1 20000
"$ops" deep deep-1000x2000.tzk 1000 2000
"$tzk" build small.tzk small -q
"$tzk" build one256.tzk one256 -q
read -r offset size _ < <("$tzk" list one256.tzk --long | head -n 1)
sync

# ---- measuring ----------------------------------------------------------------------------
# run CMD...: runs CMD, its standard output to /dev/null; sets `secs`. An argument @DEST@ stands
# for the directory that the last prepare step made.
dest=
run() {
  local args=("${@/#@DEST@/$dest}")
  local start=$EPOCHREALTIME
  "${args[@]}" >/dev/null
  local end=$EPOCHREALTIME
  secs=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# compare LABEL PREPARE A_CMD -- B_CMD: the two commands, alternating, A reading through the
# mount. PREPARE is run, untimed, before each command, with "a" or "b".
rows=()
compare() {
  local label=$1 prepare=$2
  shift 2
  local a=()
  while [ "$1" != "--" ]; do a+=("$1"); shift; done
  shift
  local b=("$@") ta=() tb=() ratios=() i sa sb
  echo "== $label" >&2
  for ((i = 0; i < rounds; i++)); do
    if ((i % 2 == 0)); then
      $prepare a; run "${a[@]}"; sa=$secs
      $prepare b; run "${b[@]}"; sb=$secs
    else
      $prepare b; run "${b[@]}"; sb=$secs
      $prepare a; run "${a[@]}"; sa=$secs
    fi
    ta+=("$sa"); tb+=("$sb")
    ratios+=("$(awk -v a="$sa" -v b="$sb" 'BEGIN { printf "%.3f", a / b }')")
    echo "   round $((i + 1)): mount ${sa}s, other ${sb}s, ratio ${ratios[-1]}" >&2
  done
  rows+=("| $label | $(printf '%s\n' "${ta[@]}" | median) | $(printf '%s\n' "${tb[@]}" | median) | $(printf '%s\n' "${ratios[@]}" | median) |")
}

# A fresh mount of PACKAGE before a read through it; a fresh directory before an extraction.
package=
extractions=0
prepare() {
  unmount
  if [ "$1" = a ]; then
    "$tzk" mount "$package" "$mnt"
  else
    extractions=$((extractions + 1))
    dest=x-$extractions
    mkdir "$dest"
  fi
  sync
}

# The tree alone: built and thrown away by --list-hidden, nothing to prepare.
nothing() { :; }
peak=()
tree_row() {
  local label=$1 package_=$2 kib
  compare "Build the tree of $label (tzk mount --list-hidden), vs tzk list" nothing \
    "$tzk" mount "$package_" --list-hidden -- "$tzk" list "$package_"
  kib=$( { /usr/bin/time -f %M "$tzk" mount "$package_" --list-hidden >/dev/null; } 2>&1 | tail -n 1)
  peak+=("| The tree of $label | $(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }') |")
}
tree_row "one name of 20,000 components" deep-20000.tzk
tree_row "1,000 names of 2,000 components" deep-1000x2000.tzk
tree_row "1,000,000 names" million.tzk

package=small.tzk
compare "Read all 20,000 files through the mount (cat), vs tzk extract of the package" prepare \
  sh -c "find '$mnt' -type f -exec cat {} + >/dev/null" -- "$tzk" extract small.tzk @DEST@ -q
unmount
"$tzk" mount small.tzk "$mnt"
diff -r small "$mnt" >/dev/null || { echo "mount.sh: the mount differs from the tree" >&2; exit 1; }
rm -rf x-*

package=one256.tzk
compare "Read one 256 MiB resource in sequence through the mount (dd), vs dd from the package" \
  prepare dd if="$mnt/big.dat" of=/dev/null bs=1M status=none -- \
  dd if=one256.tzk of=/dev/null bs=1M iflag=skip_bytes,count_bytes skip="$offset" \
  count="$size" status=none
rm -rf x-*

# ---- the report ---------------------------------------------------------------------------
echo
bench_machine
bench_fuse_rounds "$rounds"
echo
echo "| Comparison | mount (s) | other (s) | ratio |"
echo "|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
echo "| Peak memory of tzk mount --list-hidden | MiB |"
echo "|---|---|"
printf '%s\n' "${peak[@]}"
