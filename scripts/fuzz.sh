#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer) into
# build-fuzz/ and runs each of them, all at once, on its seeds in fuzz/corpus/<target>/.
#   scripts/fuzz.sh SECONDS [TARGET...]   run each target for SECONDS
#   scripts/fuzz.sh --runs N [TARGET...]  run each target for N inputs (the smoke run of
#                                         test.sh; fixed seed)
# Targets: hex_text load_list device_reply gid_time (default: all). Timed runs keep their
# new inputs in build-fuzz/corpus/<target>/; a smoke run starts from the seeds alone.
# Findings go to build-fuzz/findings/<target>/; the seeds in the tree are only read.
# Prints the executions of each target; exits non-zero on a finding.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=seconds
if [ "${1:-}" = --runs ]; then
  mode=runs
  shift
fi
if [ $# -lt 1 ]; then
  echo "usage: $0 SECONDS [TARGET...] | $0 --runs N [TARGET...]" >&2
  exit 2
fi
amount=$1
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(hex_text load_list device_reply gid_time)

dir=${HIDBENCH_FUZZ_DIR:-build-fuzz}
if [ ! -f "$dir/build.ninja" ]; then
  werror=()
  if [ "${CI:-}" = true ]; then werror=(-DHIDBENCH_WERROR=ON); fi
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DHIDBENCH_FUZZ=ON -DHIDBENCH_GUI=OFF -DHIDBENCH_BENCH=OFF "${werror[@]}" >/dev/null
fi
if ! out=$(cmake --build "$dir" --target "${targets[@]/#/fuzz_}" 2>&1); then
  echo "$out" >&2
  exit 1
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
pids=()
for t in "${targets[@]}"; do
  work="$dir/corpus/$t"
  # The smoke run starts from the seeds alone, whatever longer runs have found.
  if [ "$mode" = runs ]; then work="$dir/corpus-smoke/$t"; rm -rf "$work"; fi
  findings="$dir/findings/$t"
  mkdir -p "$work" "$findings"
  args=(-artifact_prefix="$findings/" -print_final_stats=1 -rss_limit_mb=4096)
  if [ "$mode" = runs ]; then
    args+=(-runs="$amount" -seed=1)
  else
    args+=(-max_total_time="$amount")
  fi
  "$dir/fuzz/fuzz_$t" "${args[@]}" "$work" "fuzz/corpus/$t" >"$dir/fuzz-$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then result=ok; else result=FINDING; status=1; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/fuzz-$t.log" | tail -1)
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$dir/fuzz-$t.log" | tail -1)
  printf '%-14s %-8s %s executions%s  (log: %s)\n' "$t" "$result" "${runs:-?}" "${secs:+ in ${secs} s}" "$dir/fuzz-$t.log"
  if [ "$result" != ok ]; then
    grep -m5 -E 'ERROR|runtime error|check failed|Test unit written' "$dir/fuzz-$t.log" >&2 || true
  fi
done
exit $status
