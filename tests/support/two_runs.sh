#!/usr/bin/env bash
# Two runs of the game from one tree at once: the first runs long, the
# second starts while it runs and ends first. Prints the files each run
# says it wrote, whether they are there, and whether the runs kept apart.
set -u
game=$1
"$game" --headless --frames 240 > first.out 2>&1 &
first=$!
"$game" --headless --frames 20 > second.out 2>&1
second_code=$?
wait "$first"
first_code=$?
declare -A reports mixes
for run in first second; do
  report=$(sed -n 's/^the whole report: \([^ ]*\).*/\1/p' "$run.out")
  mix=""
  [ -n "$report" ] && [ -f "$report" ] && mix=$(sed -n 's/.*mix of [0-9.]* s to \([^;]*\);.*/\1/p' "$report" | head -n 1)
  reports[$run]=$report
  mixes[$run]=$mix
  echo "$run: report $report, mix $mix"
  [ -n "$report" ] && [ -s "$report" ] && grep -q "ran $([ $run = first ] && echo 240 || echo 20) frames" "$report" &&
    echo "$run: its report written"
  [ -n "$mix" ] && [ -s "$mix" ] && echo "$run: its mix written"
done
echo "exit codes $first_code $second_code"
if [ -n "${reports[first]}" ] && [ "${reports[first]}" != "${reports[second]}" ] && [ -n "${mixes[first]}" ] &&
  [ "${mixes[first]}" != "${mixes[second]}" ]; then
  echo "the two runs wrote apart"
fi
