#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz/ and runs
# each for SECONDS (default 60), all at once, on a temporary copy of its seed
# corpus so fuzz/corpus/ is never grown. Prints one line per target; a crash
# leaves its input in build-fuzz/crashes/TARGET/ and the exit status non-zero.
# The seed is fixed (FUZZ_SEED, default 1) so every CI run tries the same
# inputs in the same order; FUZZ_SEED=0 lets libFuzzer pick one, to explore.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
seed=${FUZZ_SEED:-1}
case "$seconds" in
  ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;;
esac

# target:max_len (the largest input worth trying for that reader)
targets=(png:32768 registry:4096 script:4096 format:1024 power_supply:64 tray:4096)

scripts/deps.sh --fuzz
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DOSP_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
names=()
for t in "${targets[@]}"; do names+=("fuzz-${t%%:*}"); done
cmake --build "$build" --target "${names[@]}" -j"$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# ASan keeps 256 MB of freed blocks to catch late uses; with full-size
# pictures that alone passes the memory limit, which is meant for live data.
export ASAN_OPTIONS=quarantine_size_mb=16:${ASAN_OPTIONS:-}
pids=()
for t in "${targets[@]}"; do
  name=${t%%:*} maxlen=${t##*:}
  mkdir -p "$work/$name" "$build/crashes/$name"
  cp -r fuzz/corpus/"$name"/. "$work/$name/"
  dict=()
  [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
  "$build/fuzz-$name" "$work/$name" "${dict[@]}" -max_len="$maxlen" -timeout=5 -rss_limit_mb=256 \
    -max_total_time="$seconds" -seed="$seed" -print_final_stats=1 -artifact_prefix="$build/crashes/$name/" \
    >"$build/fuzz-$name.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  name=${targets[$i]%%:*}
  log="$build/fuzz-$name.log"
  rc=0
  wait "${pids[$i]}" || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  corpus=$(find "$work/$name" -type f | wc -l)
  if [ "$rc" -eq 0 ]; then
    printf '%-13s %10s executions in %ss, corpus %s inputs, no crash\n' "$name" "${runs:-?}" "$seconds" "$corpus"
  else
    printf '%-13s %10s executions, CRASH (exit %s): see %s and %s\n' "$name" "${runs:-?}" "$rc" "$log" \
      "$build/crashes/$name/"
    status=1
  fi
done
exit $status
