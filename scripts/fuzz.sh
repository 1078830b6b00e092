#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang's libFuzzer with AddressSanitizer and UBSan)
# and runs each for a bounded time, from its seed corpus in tests/fuzz/corpus/NAME.
#   scripts/fuzz.sh [SECONDS_EACH] [TARGET...]     (default 60 seconds, every target)
# New inputs go to build/fuzz/corpus/NAME, crashes to build/fuzz/crashes/; the seeds in the
# repository are only read. Ends with status 1 when any target found a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(key_decoder converter settings wav_digitizer clipconv_import digitizer_setting)

scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# Inputs larger than a 64 KB block let the converter reach its separators.
declare -A max_len=([key_decoder]=4096 [converter]=140000 [settings]=4096 [wav_digitizer]=65536
  [clipconv_import]=65536 [digitizer_setting]=4096)
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export LSAN_OPTIONS=suppressions=$PWD/tests/fuzz/leaks.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
mkdir -p build/fuzz/crashes
for target in "${targets[@]}"; do
  [ -n "${max_len[$target]:-}" ] || { echo "fuzz: no target $target" >&2; exit 2; }
  echo "== fuzz $target for ${seconds}s"
  mkdir -p "build/fuzz/corpus/$target"
  if ! "build/fuzz/tests/fuzz/fuzz_$target" "build/fuzz/corpus/$target" "tests/fuzz/corpus/$target" \
      -max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=20 -rss_limit_mb=2048 \
      -artifact_prefix="build/fuzz/crashes/$target-" -print_final_stats=1 2>"build/fuzz/$target.log"; then
    failed+=("$target")
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "build/fuzz/$target.log" || true
  grep -E 'ERROR|SUMMARY|deadly signal' "build/fuzz/$target.log" | head -5 || true
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: faults found by ${failed[*]} (see build/fuzz/*.log and build/fuzz/crashes/)" >&2
  exit 1
fi
echo "fuzz: no fault in ${targets[*]}"
