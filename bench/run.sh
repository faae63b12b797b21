#!/usr/bin/env bash
# Measures tzk against the tools a user would otherwise reach for, on trees made here, and prints
# the results as Markdown tables.
#
#   bench/run.sh
#
# Each comparison runs the two commands side by side in one run, alternating which goes first,
# for several rounds; its ratio is the median of the rounds' ratios (tzk's wall time over the
# other's). Before every timed command its output is removed and the page cache written back
# (sync), untimed, so that neither pays for what the other left behind. Peak memory is the
# maximum resident set size as /usr/bin/time reports it.
#
# Settings, from the environment:
#   TZK_BUILD_DIR    the build to measure (default build/default; built when missing)
#   TZK_BENCH_DIR    where the trees go, about 3.3 GiB (default build/bench-data); its file
#                    system is the one measured
#   TZK_BENCH_ROUNDS rounds per comparison (default 7; twice as many and one more for the 64 MiB
#                    files, at most 5 for the 1 GiB package)
#   TZK_BENCH_SCALE  0 leaves out the Google Benchmark of the directory operations
set -euo pipefail

. "$(dirname "$0")/common.sh"
rounds=${TZK_BENCH_ROUNDS:-7}
huge_rounds=$(( rounds < 5 ? rounds : 5 ))

bench_needs tar cat cp sync awk taskset /usr/bin/time
bench_built driver/tzkbuilder
builder=$build/driver/tzkbuilder
bare=$build/bench/tzk_bare_extract
scan=$build/bench/tzk_bare_scan

mkdir -p "$work"
cd "$work"

# ---- the trees ----------------------------------------------------------------------------
bench_small_tree
if [ ! -f big.done ]; then
  echo "== making four 64 MiB files" >&2
  rm -rf big && "$ops" big-tree big && touch big.done
fi
if [ ! -f huge.done ]; then
  echo "== making a 1 GiB package" >&2
  rm -rf huge huge.tzk
  "$ops" huge-tree huge
  "$builder" huge.tzk huge >/dev/null
  rm -rf huge
  touch huge.done
fi
if [ ! -f million.done ]; then
  echo "== making a package of 1,000,000 entries named by 20 bytes, and a zip of the same files" >&2
  rm -f million.tzk million.zip
  "$ops" million million.tzk
  # Stored, as the package is; made by Python's zipfile, which writes the ZIP64 records that more
  # than 65,535 entries need. Without python3 or unzip the unzip row is left out.
  if command -v python3 >/dev/null && command -v unzip >/dev/null; then
    python3 - <<'PY'
import zipfile
with zipfile.ZipFile("million.zip", "w", zipfile.ZIP_STORED, allowZip64=True) as z:
    for i in range(1000000):
        name = "d%04d/r%09d.dat" % (i // 1000, i)
        z.writestr(name, (name + "\n") * 3)
PY
  fi
  touch million.done
fi
"$ops" file replace-256k.bin $((256 << 10)) 99
"$ops" file replace-64m.bin $((64 << 20)) 98
# The packages and archives that extraction starts from.
"$builder" small.tzk small >/dev/null
rm -f small.tar && tar -cf small.tar -C small .
"$builder" big.tzk big >/dev/null
sync

# ---- measuring ----------------------------------------------------------------------------
# run OUTPUT CMD...: runs CMD with its standard output to OUTPUT; sets `secs` and `kib`. An
# argument @DEST@ stands for the directory that the last prepare step made.
dest=
run() {
  local out=$1
  shift
  local args=("${@/#@DEST@/$dest}")
  local start=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$work/rss.txt" "${args[@]}" >"$out"
  local end=$EPOCHREALTIME
  secs=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')
  kib=$(tail -n 1 "$work/rss.txt")
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# compare LABEL ROUNDS PREPARE A_OUT A_CMD -- B_OUT B_CMD: the two commands, alternating,
# A being tzk. PREPARE is a function run, untimed, before each command, with "a" or "b".
rows=()
peak=()
compare() {
  local label=$1 n=$2 prepare=$3 a_out=$4
  shift 4
  local a=() b_out
  while [ "$1" != "--" ]; do a+=("$1"); shift; done
  shift
  b_out=$1
  shift
  local b=("$@") ta=() tb=() ratios=() rss=0 i
  echo "== $label" >&2
  for ((i = 0; i < n; i++)); do
    local sa sb
    if ((i % 2 == 0)); then
      $prepare a; run "$a_out" "${a[@]}"; sa=$secs; rss=$((kib > rss ? kib : rss))
      $prepare b; run "$b_out" "${b[@]}"; sb=$secs
    else
      $prepare b; run "$b_out" "${b[@]}"; sb=$secs
      $prepare a; run "$a_out" "${a[@]}"; sa=$secs; rss=$((kib > rss ? kib : rss))
    fi
    ta+=("$sa"); tb+=("$sb")
    ratios+=("$(awk -v a="$sa" -v b="$sb" 'BEGIN { printf "%.3f", a / b }')")
    echo "   round $((i + 1)): tzk ${sa}s, other ${sb}s, ratio ${ratios[-1]}" >&2
  done
  local ma mb mr
  ma=$(printf '%s\n' "${ta[@]}" | median)
  mb=$(printf '%s\n' "${tb[@]}" | median)
  mr=$(printf '%s\n' "${ratios[@]}" | median)
  rows+=("| $label | $ma | $mb | $mr |")
  last_rss=$rss
}

# measure LABEL ROUNDS PREPARE OUT CMD...: peak memory only, the largest of the rounds.
measure_rss() {
  local label=$1 n=$2 prepare=$3 out=$4
  shift 4
  local rss=0 i
  echo "== $label" >&2
  for ((i = 0; i < n; i++)); do
    $prepare a; run "$out" "$@"; rss=$((kib > rss ? kib : rss))
  done
  last_rss=$rss
}

record_rss() {
  local label=$1 kib_=$2
  local mib
  mib=$(awk -v k="$kib_" 'BEGIN { printf "%.1f", k / 1024 }')
  peak+=("| $label | $mib |")
}

# Each removes what the command about to run writes, and what the other wrote before it.
prepare_build_small() { rm -f out.tzk out.tar; sync; }
prepare_build_big() { rm -f out.tzk cat.out; sync; }
# Every extraction goes to a directory of its own, removed only at the end: deleting 20,000 files
# just before would leave the file system busy with them during the next command.
extractions=0
prepare_extract() {
  extractions=$((extractions + 1))
  dest=x-$1-$extractions
  mkdir "$dest" && sync
}
# cp writes over the copy the round before made, as the replace lets go of the package the round
# before wrote: both free a file of 1 GiB, which takes the file system a good part of a second.
prepare_copy() { sync; }
prepare_nothing() { sync; }

compare "Build from 20,000 files of 0.5-8 KiB in 100 folders, vs tar -cf" "$rounds" \
  prepare_build_small /dev/null "$builder" out.tzk small -- /dev/null tar -cf out.tar small

# Both are one copy by the kernel per file, so the ratio is near 1 and needs more rounds to settle.
compare "Build from four 64 MiB files, vs cat of them into one file" $((rounds * 2 + 1)) \
  prepare_build_big /dev/null "$builder" out.tzk big -- cat.out cat big/folder0/file0.dat \
  big/folder0/file1.dat big/folder0/file2.dat big/folder0/file3.dat
record_rss "Build from four 64 MiB files" "$last_rss"

rm -rf x-a-* x-b-*
compare "Extract all of the 20,000-file package, vs tar -xf" "$rounds" \
  prepare_extract /dev/null "$ops" extract small.tzk @DEST@ -- /dev/null tar -xf small.tar -C @DEST@
diff -r x-a-1 x-b-2 >/dev/null || { echo "run.sh: extracted trees differ" >&2; exit 1; }
rm -rf x-a-* x-b-*

# The core's extraction on its default jobs (one thread a core, at most 8), against tar, against
# the bare extraction on four threads (the floor), and both of the first on two cores.
first=$((extractions + 1))
compare "Extract all of the 20,000-file package on the default jobs, vs tar -xf" "$rounds" \
  prepare_extract /dev/null "$ops" extract-jobs small.tzk @DEST@ 0 -- \
  /dev/null tar -xf small.tar -C @DEST@
diff -r "x-a-$first" "x-b-$((first + 1))" >/dev/null ||
  { echo "run.sh: extracted trees differ" >&2; exit 1; }
compare "Extract all of the 20,000-file package on the default jobs, vs a bare program on 4 threads" \
  "$rounds" prepare_extract /dev/null "$ops" extract-jobs small.tzk @DEST@ 0 -- \
  /dev/null "$bare" small.tzk @DEST@
compare "The same on 2 cores (taskset -c 0,1), vs tar -xf" "$rounds" prepare_extract /dev/null \
  taskset -c 0,1 "$ops" extract-jobs small.tzk @DEST@ 0 -- \
  /dev/null taskset -c 0,1 tar -xf small.tar -C @DEST@

measure_rss "Extract the four 64 MiB files" 3 prepare_extract /dev/null "$ops" extract big.tzk @DEST@
cmp "$dest/folder0/file2.dat" big/folder0/file2.dat || { echo "run.sh: extraction differs" >&2; exit 1; }
record_rss "Extract the four 64 MiB files" "$last_rss"
rm -rf x-a-* x-b-*

# Replacing a resource with bytes of its own size keeps the package 1 GiB from round to round.
cp huge.tzk copy.tzk
compare "Replace one resource of a 1 GiB package in place, vs cp of it and fsync" \
  "$huge_rounds" prepare_copy /dev/null "$ops" replace huge.tzk folder7/file2055.dat \
  replace-256k.bin -- /dev/null sh -c 'cp huge.tzk copy.tzk && sync copy.tzk'
record_rss "Rewrite: replace one resource of a 1 GiB package" "$last_rss"
# tzk's own rewrite writes the new package beside the package and moves it over it: one flush of
# the new file and one of its directory, as cp and sync of a copy beside it.
compare "tzk replace of one resource of a 1 GiB package in place, vs cp of it and fsync" \
  "$huge_rounds" prepare_copy /dev/null "$tzk" replace huge.tzk folder7/file2055.dat \
  replace-256k.bin -- /dev/null sh -c 'cp huge.tzk copy.tzk && sync copy.tzk'
record_rss "Rewrite: tzk replace of one resource of a 1 GiB package" "$last_rss"

# The same with --patch, which writes only the new data, directory and trailer after the end: the
# package grows by about 256 KiB a round, as dead bytes, which stay well below the live data.
compare "Replace one resource of a 1 GiB package with --patch, vs cp of it and fsync" \
  "$huge_rounds" prepare_copy /dev/null "$tzk" replace huge.tzk folder7/file2055.dat \
  replace-256k.bin --patch -- /dev/null sh -c 'cp huge.tzk copy.tzk && sync copy.tzk'
# Back to the layout a build gives, for the next run that finds huge.tzk made.
"$tzk" compact huge.tzk

measure_rss "Rewrite: replace a 64 MiB resource" 3 prepare_nothing /dev/null \
  "$ops" replace big.tzk folder0/file1.dat replace-64m.bin
record_rss "Rewrite: replace a 64 MiB resource" "$last_rss"
rm -f out.tzk out.tar cat.out copy.tzk

# ---- a million entries --------------------------------------------------------------------
# The last name, so that a lookup that scans goes through the whole directory.
last=d0999/r000999999.dat
compare "tzk list of 1,000,000 entries, vs a bare scan of the directory" "$rounds" \
  prepare_nothing /dev/null "$tzk" list million.tzk -- /dev/null "$scan" million.tzk
record_rss "tzk list of 1,000,000 entries" "$last_rss"
compare "tzk cat of the last of 1,000,000 entries, vs the bare scan to it" "$rounds" \
  prepare_nothing /dev/null "$tzk" cat million.tzk "$last" -- /dev/null "$scan" million.tzk "$last"
record_rss "tzk cat of one of 1,000,000 entries" "$last_rss"
compare "tzk extract --first of the last of 1,000,000 entries, vs the bare scan to it" "$rounds" \
  prepare_extract /dev/null "$tzk" extract million.tzk @DEST@ "$last" --first -- \
  /dev/null "$scan" million.tzk "$last"
record_rss "tzk extract --first of one of 1,000,000 entries" "$last_rss"
if [ -f million.zip ]; then
  compare "tzk extract --first of the last of 1,000,000 entries, vs unzip of it" "$rounds" \
    prepare_extract /dev/null "$tzk" extract million.tzk @DEST@ "$last" --first -- \
    /dev/null unzip -q million.zip "$last" -d @DEST@
fi
rm -rf x-a-* x-b-*
# Bytes of the same size as the resource's, so that the package stays as it is from round to round.
printf '%s\n%s\n%s\n' "$last" "$last" "$last" >replace-63.bin
compare "Replace one resource of the 1,000,000-entry package in place, vs cp of it and fsync" \
  "$rounds" prepare_copy /dev/null "$tzk" replace million.tzk "$last" replace-63.bin -- \
  /dev/null sh -c 'cp million.tzk copy.tzk && sync copy.tzk'
record_rss "Rewrite: replace one resource of the 1,000,000-entry package" "$last_rss"
rm -f copy.tzk

# ---- scale --------------------------------------------------------------------------------
# Five repetitions of each benchmark, interleaved at random so that a slow spell of the machine
# does not fall on one size alone; the tables take the median of the five.
scale=()
floors=()
if [ "${TZK_BENCH_SCALE:-1}" != 0 ] && [ -x "$build/bench/tzk_scale_bench" ]; then
  echo "== Google Benchmark of the directory operations (about two minutes)" >&2
  "$build/bench/tzk_scale_bench" --benchmark_format=csv --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 \
    --benchmark_report_aggregates_only=true 2>/dev/null >scale.csv
  # name,iterations,real_time,cpu_time,time_unit,...,per_entry (the last column)
  scale_table() {
    awk -F, -v table="$1" '
      /^"BM_.*_median"/ {
        gsub(/"/, "", $1); split($1, p, "/"); op = substr(p[1], 4); n = p[2]
        per[op, n] = $NF * 1e9
        if (op == "Open" && n == 1000000) open_ms = $3
        if (op == "PackageOpen" && n == 1000000) package_open_ms = $3
      }
      END {
        if (table == "ops") {
          k = split("Open PackageOpen HasResourceOfEveryName OneProbeOfEveryName " \
                    "ReplaceResourceOfEveryTenthName OneProbeOfEveryTenthName " \
                    "RestoreFromBackupOfEveryTenth", order, " ")
          for (i = 1; i <= k; i++) {
            op = order[i]
            printf "| %s | %.0f | %.0f | %.0f | %.2f |\n", op, per[op, 10000], per[op, 100000],
                   per[op, 1000000], per[op, 1000000] / per[op, 10000]
          }
          printf "OPEN %s %s\n", open_ms, package_open_ms
        } else {
          split("HasResourceOfEveryName ReplaceResourceOfEveryTenthName", ops, " ")
          split("OneProbeOfEveryName OneProbeOfEveryTenthName", floor, " ")
          for (i = 1; i <= 2; i++) {
            printf "| %s / %s | %.2f | %.2f | %.2f |\n", ops[i], floor[i],
                   per[ops[i], 10000] / per[floor[i], 10000],
                   per[ops[i], 100000] / per[floor[i], 100000],
                   per[ops[i], 1000000] / per[floor[i], 1000000]
          }
        }
      }' scale.csv
  }
  while IFS= read -r line; do scale+=("$line"); done < <(scale_table ops)
  while IFS= read -r line; do floors+=("$line"); done < <(scale_table floors)
fi

# ---- the report ---------------------------------------------------------------------------
echo
bench_machine
echo "$(tar --version | head -n 1), $(cp --version | head -n 1). Medians of $rounds rounds" \
  "($((rounds * 2 + 1)) for the 64 MiB files, $huge_rounds for the 1 GiB package)."
echo
echo "| Comparison | tzk (s) | other (s) | ratio |"
echo "|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
echo "| Peak memory | MiB |"
echo "|---|---|"
printf '%s\n' "${peak[@]}"
if [ ${#scale[@]} -gt 0 ]; then
  open_ms=$(printf '%s\n' "${scale[@]}" | awk '/^OPEN/ { print $2 }')
  package_open_ms=$(printf '%s\n' "${scale[@]}" | awk '/^OPEN/ { print $3 }')
  echo
  echo "| Directory operation | ns per entry at 10,000 | 100,000 | 1,000,000 | 1,000,000 / 10,000 |"
  echo "|---|---|---|---|---|"
  printf '%s\n' "${scale[@]}" | grep -v '^OPEN'
  echo
  echo "Open of 1,000,000 entries: $(awk -v m="$open_ms" 'BEGIN { printf "%.0f", m }') ms" \
    "(Package::Open: $(awk -v m="$package_open_ms" 'BEGIN { printf "%.0f", m }') ms)."
  echo
  echo "| Lookups over the least a lookup costs | at 10,000 | 100,000 | 1,000,000 |"
  echo "|---|---|---|---|"
  printf '%s\n' "${floors[@]}"
fi
