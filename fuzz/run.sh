#!/bin/bash
# Builds the native fuzz targets into BUILD_DIR (default: build-fuzz next to this folder) and
# runs each one for its share of time from a seed corpus. Exits non-zero when a fuzzer finds a
# crash (the input is kept under BUILD_DIR/artifacts/<fuzzer>/) or the build fails.
#   KVX_FUZZ_SECONDS_SCALE  multiplies every fuzzer's seconds (default 1; e.g. 0.1 for a smoke run)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-fuzz}"
scale="${KVX_FUZZ_SECONDS_SCALE:-1}"

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$root/fuzz" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$(nproc)"

status=0
while read -r name seconds has_seeds; do
  [ -n "$name" ] || continue
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  if [ "$has_seeds" = 1 ]; then
    "$build/bin/${name}_seeds" "$corpus"
  fi
  budget="$(awk -v s="$seconds" -v k="$scale" 'BEGIN { t = int(s * k); print (t < 1 ? 1 : t) }')"
  echo "== $name (${budget}s, $(ls "$corpus" | wc -l) corpus inputs)"
  if ! ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
       UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
       "$build/bin/$name" -max_total_time="$budget" -timeout=10 -rss_limit_mb=2048 \
         -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" \
         >"$build/$name.log" 2>&1; then
    echo "!! $name failed; last lines of $build/$name.log:"
    tail -n 40 "$build/$name.log"
    status=1
  else
    grep -E '^(stat::number_of_executed_units|Done )' "$build/$name.log" || true
  fi
done <"$build/fuzzers.txt"
exit $status
