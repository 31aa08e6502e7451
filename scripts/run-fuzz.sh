#!/usr/bin/env bash
# Runs every libFuzzer target in BIN_DIR for SECONDS each, one after the other.
# usage: scripts/run-fuzz.sh BIN_DIR SEED_DIR SECONDS [TARGET...]
# Each target starts from its seeds in SEED_DIR/<target> and keeps what it
# finds in BIN_DIR/corpus/<target> (the seeds stay as they are); a crashing
# input lands in BIN_DIR/artifacts/. Prints, per target, the executions and
# the coverage reached, and exits non-zero when any target found a fault.
set -uo pipefail

bin_dir=$1
seed_dir=$2
seconds=${3:-60}
shift 3 || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$bin_dir"/fuzz_*; do
    [ -x "$f" ] && targets+=("$(basename "$f")")
  done
fi

mkdir -p "$bin_dir/artifacts"
failed=0
summary=()
for t in "${targets[@]}"; do
  work="$bin_dir/corpus/$t"
  log="$bin_dir/$t.log"
  mkdir -p "$work"
  echo "== $t: ${seconds}s"
  "$bin_dir/$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$bin_dir/artifacts/$t-" "$work" "$seed_dir/$t" >"$log" 2>&1
  status=$?
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
  corpus=$(ls "$work" | wc -l)
  if [ $status -ne 0 ]; then
    failed=1
    summary+=("$t: FAULT (exit $status), see $log and $bin_dir/artifacts/")
    grep -m5 -E 'ERROR|runtime error|SUMMARY' "$log"
  else
    summary+=("$t: ${execs:-?} executions, ${cov:-cov: ?}, corpus $corpus inputs")
  fi
done
printf '%s\n' "${summary[@]}"
exit $failed
