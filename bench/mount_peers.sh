#!/usr/bin/env bash
# Measures tzk mount against squashfuse_ll, the strongest of the mounters users pick today, on
# an uncompressed squashfs image of the same files, and prints the results as a Markdown table.
#
#   bench/mount_peers.sh
#
# Every measurement is taken on a fresh mount, the image files read once untimed before each
# round so that both read from the page cache; the mounters take turns going first, round by
# round, and each figure is the median of the rounds:
#   - until usable: from starting the mounter until a file below the mount point can be looked
#     at (each in the foreground, polled every millisecond);
#   - find, du -sb, and reading every file (one cat over find -print0) of 20,000 small files,
#     then reading them all again through the same mount (what the kernel keeps of a mount that
#     lives: names, attributes and pages);
#   - one 256 MiB file read in sequence (dd bs=1M);
#   - the daemon's peak memory (VmHWM) after the find, du and read of the small files;
#   - and, as the floor, reading every one of the small files from the unpacked folder itself,
#     in each round (its files in the page cache too).
# Needs FUSE (/dev/fuse, fusermount3), squashfuse_ll and mksquashfs (scripts/install-deps --bench)
# and a build with TZK_MOUNT.
#
# Settings, from the environment:
#   TZK_BUILD_DIR    the build to measure (default build/default; built when missing)
#   TZK_BENCH_DIR    where the trees and images go (default build/bench-data)
#   TZK_BENCH_ROUNDS rounds (default 5)
#   TZK_BENCH_SHARE  1: also /usr/share, packed and imaged once (about 2 GB in all), for until
#                    usable, find, du -sb and the daemon's peak memory
#   TZK_MOUNT_BINS   more tzk programs to measure beside the build's, as LABEL=PATH words (an
#                    earlier build, say, to show what a change did in the same run)
set -euo pipefail

. "$(dirname "$0")/common.sh"
rounds=${TZK_BENCH_ROUNDS:-5}

BENCH_HINT="(scripts/install-deps --bench)" bench_needs squashfuse_ll mksquashfs fusermount3 mountpoint find du dd awk
bench_built
labels=(tzk) bins=("$build/driver/tzk")
for word in ${TZK_MOUNT_BINS:-}; do labels+=("${word%%=*}"); bins+=("${word#*=}"); done
labels+=(squashfuse_ll)

mkdir -p "$work"
cd "$work"
mnt=$work/mnt-peers
mkdir -p "$mnt"
server=
stop() {
  if mountpoint -q "$mnt"; then fusermount3 -u "$mnt"; fi
  if [ -n "$server" ]; then wait "$server" 2>/dev/null || true; server=; fi
}
trap stop EXIT

# ---- the trees and their images -----------------------------------------------------------
bench_small_tree
bench_one256
trees="small one256"
if [ "${TZK_BENCH_SHARE:-0}" = 1 ]; then
  [ -d usr ] || ln -s /usr/share usr
  trees+=" usr"
fi
for tree in $trees; do
  [ -f $tree.tzk ] || "$build/driver/tzk" build $tree.tzk $tree/ -q || [ -f $tree.tzk ]
  [ -f $tree.sqfs ] || mksquashfs $tree/ $tree.sqfs -noI -noD -noF -noX -no-xattrs -quiet >/dev/null
done

# ---- measuring ----------------------------------------------------------------------------
now() { echo "$EPOCHREALTIME"; }
since() { awk -v s="$1" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.4f", e - s }'; }

# start K TREE: mounter K (an index into labels) serving TREE in the foreground, until a file
# below the mount point can be looked at; sets `usable`, the seconds that took.
start() {
  local k=$1 tree=$2 file=$3 begin
  stop
  begin=$(now)
  if [ "${labels[$k]}" = squashfuse_ll ]; then
    squashfuse_ll -f "$tree.sqfs" "$mnt" & server=$!
  else
    "${bins[$k]}" mount "$tree.tzk" "$mnt" --foreground & server=$!
  fi
  until [ -e "$mnt/$file" ]; do sleep 0.001; done
  usable=$(since "$begin")
}

timed() {
  local begin
  begin=$(now)
  "$@" >/dev/null 2>&1
  secs=$(since "$begin")
}
readall() { find "${1:-$mnt}" -type f -print0 | xargs -0 cat >/dev/null; }
peak_mib() { awk '/^VmHWM/ { printf "%.1f", $2 / 1024 }' "/proc/$server/status"; }

declare -A results
add() { results[$1,$2]+="$3 "; }
first_small=$(cd small && find . -type f | sort | awk 'NR == 1')
first_usr=$("$build/driver/tzk" list usr.tzk 2>/dev/null | awk 'NR == 1' || true)

for ((round = 0; round < rounds; round++)); do
  echo "== round $((round + 1)) of $rounds" >&2
  cat small.tzk small.sqfs one256.tzk one256.sqfs >/dev/null
  readall small
  timed readall small; add folder 0 "$secs"
  for ((turn = 0; turn < ${#labels[@]}; turn++)); do
    k=$(((turn + round) % ${#labels[@]}))
    start "$k" small "$first_small"; add usable "$k" "$usable"
    timed find "$mnt"; add find "$k" "$secs"
    start "$k" small "$first_small"; timed du -sb "$mnt"; add du "$k" "$secs"
    start "$k" small "$first_small"; timed readall; add read "$k" "$secs"
    timed readall; add reread "$k" "$secs"
    timed find "$mnt"; timed du -sb "$mnt"; add peak "$k" "$(peak_mib)"
    start "$k" one256 big.dat
    timed dd if="$mnt/big.dat" of=/dev/null bs=1M status=none; add dd "$k" "$secs"
    stop
    if [[ $trees == *usr* ]]; then
      start "$k" usr "$first_usr"; add susable "$k" "$usable"
      timed find "$mnt"; add sfind "$k" "$secs"
      start "$k" usr "$first_usr"; timed du -sb "$mnt"; add sdu "$k" "$secs"
      add speak "$k" "$(peak_mib)"
      stop
    fi
  done
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# ---- the report ---------------------------------------------------------------------------
echo
bench_machine
bench_fuse_rounds "$rounds"
echo
peer=$((${#labels[@]} - 1))
header="| Work |" rule="|---|"
for ((k = 0; k < ${#labels[@]}; k++)); do header+=" ${labels[$k]} |"; rule+="---|"; done
for ((k = 0; k < peer; k++)); do header+=" ${labels[$k]} / squashfuse_ll |"; rule+="---|"; done
echo "$header"
echo "$rule"
for work_ in "usable:until usable, 20,000 files (s)" "find:find, 20,000 files (s)" \
  "du:du -sb, 20,000 files (s)" "read:read every file, 20,000 files (s)" \
  "reread:read every file again, the same mount, 20,000 files (s)" \
  "dd:dd of one 256 MiB file (s)" "peak:daemon peak memory, 20,000 files (MiB)" \
  "susable:until usable, /usr/share (s)" "sfind:find, /usr/share (s)" "sdu:du -sb, /usr/share (s)" \
  "speak:daemon peak memory, /usr/share (MiB)"; do
  key=${work_%%:*} row="| ${work_#*:} |"
  [[ $key == s* && $trees != *usr* ]] && continue
  declare -a m=()
  for ((k = 0; k < ${#labels[@]}; k++)); do
    m[$k]=$(echo "${results[$key,$k]}" | median)
    row+=" ${m[$k]} |"
  done
  for ((k = 0; k < peer; k++)); do
    row+=" $(awk -v a="${m[$k]}" -v b="${m[$peer]}" 'BEGIN { printf "%.2f", a / b }') |"
  done
  echo "$row"
done

# The floor of reading every small file: the unpacked folder, against each tzk.
folder=$(echo "${results[folder,0]}" | median)
echo
echo "| Reading every file of the 20,000 small ones | seconds | over the unpacked folder |"
echo "|---|---|---|"
echo "| the unpacked folder | $folder | 1.00 |"
for key in read reread; do
  [ $key = read ] && when="first read after mounting" || when="read again, the same mount"
  for ((k = 0; k < ${#labels[@]}; k++)); do
    read_=$(echo "${results[$key,$k]}" | median)
    echo "| ${labels[$k]}, $when | $read_ | $(awk -v a="$read_" -v b="$folder" 'BEGIN { printf "%.2f", a / b }') |"
  done
done
