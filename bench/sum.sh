#!/usr/bin/env bash
# Measures tzk sum of a package of four 256 MiB resources against sha256sum of the package file,
# in the same run, and prints the results as a Markdown table.
#
#   bench/sum.sh
#
# Comparisons, each the two commands side by side, alternating which goes first, for several
# rounds; its ratio is the median of the rounds' ratios (tzk's wall time over sha256sum's):
#   - tzk sum PACKAGE (SHA-256, on the default jobs) against sha256sum PACKAGE;
#   - tzk sum PACKAGE --algo xxh128 against the same sha256sum PACKAGE;
#   - tzk sum PACKAGE -j 1 against sha256sum PACKAGE: one thread, the digest library alone.
# Both read the same 1 GiB of bytes, the package file in the page cache (read once, untimed,
# before the rounds); their output goes to /dev/null.
#
# Settings, from the environment:
#   TZK_BUILD_DIR    the build to measure (default build/default; built when missing)
#   TZK_BENCH_DIR    where the files go, about 2 GiB (default build/bench-data)
#   TZK_BENCH_ROUNDS rounds per comparison (default 7)
set -euo pipefail

. "$(dirname "$0")/common.sh"
rounds=${TZK_BENCH_ROUNDS:-7}

bench_needs sha256sum awk cat
bench_built

mkdir -p "$work"
cd "$work"
if [ ! -f four256.done ]; then
  echo "== making four 256 MiB files and their package" >&2
  rm -rf four256 four256.tzk && mkdir four256
  for i in 1 2 3 4; do "$ops" file "four256/part$i.dat" $((256 << 20)) "$i"; done
  "$tzk" build four256.tzk four256 -q
  touch four256.done
fi
cat four256.tzk >/dev/null  # into the page cache

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() { local t0 t1; t0=$(now); "$@" >/dev/null; t1=$(now); awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }'; }

rows=()
# compare LABEL -- TZK COMMAND... : the command against sha256sum of the package, alternating.
compare() {
  local label=$1; shift
  local ta=() tb=() ratios=() i sa sb
  for ((i = 0; i < rounds; i++)); do
    if ((i % 2)); then
      sb=$(seconds sha256sum four256.tzk); sa=$(seconds "$@")
    else
      sa=$(seconds "$@"); sb=$(seconds sha256sum four256.tzk)
    fi
    ta+=("$sa"); tb+=("$sb")
    ratios+=("$(awk -v a="$sa" -v b="$sb" 'BEGIN { printf "%.3f", a / b }')")
    echo "   round $((i + 1)): tzk ${sa}s, sha256sum ${sb}s, ratio ${ratios[-1]}" >&2
  done
  rows+=("| $label | $(printf '%s\n' "${ta[@]}" | median) | $(printf '%s\n' "${tb[@]}" | median) | $(printf '%s\n' "${ratios[@]}" | median) |")
}

# The same digests first: the bench measures the right thing only when they agree.
theirs=$(cd four256 && sha256sum part1.dat part2.dat part3.dat part4.dat)
ours=$("$tzk" sum four256.tzk)
[ "$theirs" = "$ours" ] || { echo "sum.sh: tzk sum and sha256sum disagree" >&2; exit 1; }

echo "== tzk sum, sha256" >&2
compare "tzk sum of 4 x 256 MiB (sha256), vs sha256sum of the package file" "$tzk" sum four256.tzk
echo "== tzk sum, xxh128" >&2
compare "tzk sum --algo xxh128 of 4 x 256 MiB, vs sha256sum of the package file" \
  "$tzk" sum four256.tzk --algo xxh128
echo "== tzk sum, one thread" >&2
compare "tzk sum -j 1 of 4 x 256 MiB (sha256), vs sha256sum of the package file" \
  "$tzk" sum four256.tzk -j 1

echo
echo "Medians of $rounds rounds; sha256sum: $(sha256sum --version | head -n 1)."
echo
echo "| Comparison | tzk (s) | sha256sum (s) | ratio |"
echo "|---|---|---|---|"
printf '%s\n' "${rows[@]}"
