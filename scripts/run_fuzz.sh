#!/usr/bin/env bash
# Runs every libFuzzer target in BUILD_DIR/fuzz for SECONDS each.
# Seeds come from fuzz/corpus/<target>/ (kept small in the repo); what the run
# learns goes to fuzz/corpus-work/<target>/ (not committed). A crash, leak,
# timeout or sanitizer report fails the run and leaves the input beside the log.
set -euo pipefail
build_dir=${1:?build dir}
seconds=${2:-10}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for bin in "$build_dir"/fuzz/*_fuzz; do
  [[ -x $bin ]] || continue
  name=$(basename "$bin")
  work="$root/fuzz/corpus-work/$name"
  seeds="$root/fuzz/corpus/$name"
  mkdir -p "$work" "$seeds"
  log="$work.log"
  # fuzz/<target>.options: extra libFuzzer flags for one target, on one line.
  extra=()
  [[ -f $root/fuzz/$name.options ]] && read -r -a extra <"$root/fuzz/$name.options"
  if "$bin" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -print_final_stats=1 "${extra[@]}" \
       -artifact_prefix="$work-" "$work" "$seeds" >"$log" 2>&1; then
    execs=$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')
    echo "fuzz: $name ok (${execs:-?} runs in ${seconds}s)"
  else
    echo "fuzz: $name FAILED, see $log"
    tail -n 40 "$log"
    status=1
  fi
done
exit $status
