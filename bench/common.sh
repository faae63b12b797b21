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
