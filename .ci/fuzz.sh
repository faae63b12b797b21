#!/usr/bin/env bash
# Fuzzing in CI: builds the libFuzzer targets with clang, ASan and UBSan, replays the seed corpus
# (every input once), then fuzzes each target for a bounded time. Any finding fails the run and
# leaves the input that found it in build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${TZK_FUZZ_SECONDS:-60}
export DEBIAN_FRONTEND=noninteractive
for pkg in clang libclang-rt-dev; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    apt-get update -q && apt-get install -y -q clang libclang-rt-dev
    break
  fi
done

cmake --preset fuzz
cmake --build --preset fuzz

findings=build/fuzz/findings
rm -rf "$findings" build/fuzz/corpus
mkdir -p "$findings"
for target in package lip; do
  binary=build/fuzz/fuzz/fuzz_$target
  echo "== fuzz_$target: replaying the seed corpus"
  "$binary" -artifact_prefix="$PWD/$findings/$target-" fuzz/corpus/$target/*
  echo "== fuzz_$target: fuzzing for $seconds s"
  work=build/fuzz/corpus/$target
  mkdir -p "$work"
  status=0
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$PWD/$findings/$target-" "$work" fuzz/corpus/$target \
    > build/fuzz/$target.log 2>&1 || status=$?
  grep -E '^(stat::|Done|==[0-9]+==|SUMMARY|invariant)' build/fuzz/$target.log || true
  if [ "$status" != 0 ] || [ -n "$(ls -A "$findings")" ]; then
    tail -40 build/fuzz/$target.log >&2
    echo "fuzz_$target found a failing input: $(ls "$findings")" >&2
    exit 1
  fi
done
echo "== fuzzing found nothing"
