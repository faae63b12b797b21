# What every script of bench/ begins with, sourced after `set -euo pipefail`: where the checkout,
# its build and the bench's data are, the tools a script needs, and the programs it runs built.
#
#   TZK_BUILD_DIR    the build to measure (default build/default, made with the default preset)
#   TZK_BENCH_DIR    where the data is made and kept between runs (default build/bench-data)
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TZK_BUILD_DIR:-$root/build/default}
case $build in /*) ;; *) build=$PWD/$build ;; esac
work=${TZK_BENCH_DIR:-$root/build/bench-data}
bench_script=$(basename "$0")

# Exits naming the first of TOOL... (a command or a path) that is not there; BENCH_HINT, when set,
# says where to get it.
bench_needs() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null ||
      { echo "$bench_script: needs $tool${BENCH_HINT:+ $BENCH_HINT}" >&2; exit 1; }
  done
}

# Builds the checkout with the default preset unless tzk, tzk_bench_ops and each PROGRAM...
# (paths below the build) are there; sets tzk and ops to the first two.
bench_built() {
  local program
  for program in driver/tzk bench/tzk_bench_ops "$@"; do
    if [ ! -x "$build/$program" ]; then
      echo "== building $build" >&2
      (cd "$root" && cmake --preset default >/dev/null && cmake --build "$build" >/dev/null)
      break
    fi
  done
  tzk=$build/driver/tzk
  ops=$build/bench/tzk_bench_ops
}

# The data the scripts share, made once in the work directory (the current directory) and kept:
# 20,000 files of 0.5 to 8 KiB in 100 folders, and one file of 256 MiB. After bench_built.
bench_small_tree() {
  if [ ! -f small.done ]; then
    echo "== making 20,000 small files" >&2
    rm -rf small && "$ops" small-tree small && touch small.done
  fi
}
bench_one256() {
  if [ ! -f one256.done ]; then
    echo "== making one 256 MiB file" >&2
    rm -rf one256 && mkdir one256 && "$ops" file one256/big.dat $((256 << 20)) 97 &&
      touch one256.done
  fi
}

# The report's line on the machine: its cores, processor, system and the work directory's file
# system, ending in ";".
bench_machine() {
  local fstype cpu
  fstype=$(df -T "$work" | awk 'NR == 2 { print $2 }')
  cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
  echo "Machine: $(nproc) cores, $cpu, $(uname -sr), file system of the work directory: $fstype;"
}

# The mount scripts' line on libfuse and the rounds, after bench_machine's.
bench_fuse_rounds() {
  echo "libfuse $(pkg-config --modversion fuse3 2>/dev/null || echo '(version unknown)'). Medians of $1 rounds."
}
