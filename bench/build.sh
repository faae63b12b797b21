#!/usr/bin/env bash
# Measures tzk build against tar -cf on two real trees, in the same run, and prints the results as
# a Markdown table.
#
#   bench/build.sh
#
# The trees: 20,000 files of 0.5 to 8 KiB in 100 folders (as run.sh makes them) and a copy of
# /usr/share with its symbolic links removed (tar would store a link as a link, the build follows
# it). Each comparison runs the two commands side by side, alternating which goes first, for
# several rounds; its ratio is the median of the rounds' ratios (tzk's wall time over tar's).
# Before every timed command both outputs are removed and the page cache written back (sync),
# untimed; the tree is read once, untimed, before each round, so that both find it in the cache.
# Rows: the default jobs, a few jobs set by hand, and the default jobs and one job on two cores
# (taskset -c 0,1) against tar on the same two cores.
#
# Settings, from the environment:
#   TZK_BUILD_DIR    the build to measure (default build/default; built when missing)
#   TZK_BENCH_DIR    where the trees go, about 1.2 GiB (default build/bench-data)
#   TZK_BENCH_ROUNDS rounds per comparison (default 5)
#   TZK_BENCH_JOBS   the jobs set by hand (default "1 2 4")
set -euo pipefail

. "$(dirname "$0")/common.sh"
rounds=${TZK_BENCH_ROUNDS:-5}
jobs_by_hand=${TZK_BENCH_JOBS:-1 2 4}

bench_needs tar cp find awk sync taskset
bench_built

mkdir -p "$work"
cd "$work"
bench_small_tree
if [ ! -f share.done ]; then
  echo "== copying /usr/share without its links" >&2
  rm -rf share && cp -a /usr/share share && find share -type l -delete && touch share.done
fi

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() {
  local t0 t1
  rm -f out.tzk out.tar
  sync
  t0=$(now)
  "$@" >/dev/null
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }'
}
warm() { tar -cf /dev/null "$1"; }

rows=()
# compare LABEL TREE PREFIX -- TZK_OPTIONS...: tzk build of TREE against tar -cf of it, both run
# under PREFIX (a command such as "taskset -c 0,1", or "env" for none), alternating.
compare() {
  local label=$1 tree=$2 prefix=$3
  shift 4
  local ta=() tb=() ratios=() i sa sb
  echo "== $label" >&2
  for ((i = 0; i < rounds; i++)); do
    warm "$tree"
    if ((i % 2)); then
      sb=$(seconds $prefix tar -cf out.tar "$tree")
      sa=$(seconds $prefix "$tzk" build out.tzk "$tree" -q "$@")
    else
      sa=$(seconds $prefix "$tzk" build out.tzk "$tree" -q "$@")
      sb=$(seconds $prefix tar -cf out.tar "$tree")
    fi
    ta+=("$sa"); tb+=("$sb")
    ratios+=("$(awk -v a="$sa" -v b="$sb" 'BEGIN { printf "%.3f", a / b }')")
    echo "   round $((i + 1)): tzk ${sa}s, tar ${sb}s, ratio ${ratios[-1]}" >&2
  done
  rows+=("| $label | $(printf '%s\n' "${ta[@]}" | median) | $(printf '%s\n' "${tb[@]}" | median) | $(printf '%s\n' "${ratios[@]}" | median) |")
}

for tree in small share; do
  case $tree in
    small) what="20,000 files of 0.5-8 KiB" ;;
    share) what="/usr/share without links ($(find share -type f | wc -l) files)" ;;
  esac
  compare "Build of $what, default jobs" "$tree" env --
  for j in $jobs_by_hand; do
    compare "Build of $what, -j $j" "$tree" env -- -j "$j"
  done
  compare "Build of $what, default jobs on 2 cores (taskset -c 0,1)" "$tree" "taskset -c 0,1" --
  compare "Build of $what, -j 1 on 2 cores (taskset -c 0,1)" "$tree" "taskset -c 0,1" -- -j 1
done
rm -f out.tzk out.tar

echo "Machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)," \
  "Linux $(uname -r), file system of the work directory: $(df -T . | awk 'NR == 2 { print $2 }');" \
  "$(tar --version | head -n 1); load average at the end: $(cut -d ' ' -f 1-3 /proc/loadavg)." \
  "Medians of $rounds rounds."
echo
echo "| Comparison | tzk (s) | tar -cf (s) | ratio |"
echo "|---|---|---|---|"
printf '%s\n' "${rows[@]}"
