#!/usr/bin/env bash
# A window run ended by closing its window: starts the program in a window,
# asks the window to close as a person would, and hands on the program's
# exit code and output. Usage: window_close_run.sh PROGRAM CLOSER
set -u
program=$1
closer=$2
"$program" --window --set report.verbose true &
pid=$!
"$closer" game
closed=$?
wait "$pid"
code=$?
echo "closer exit code $closed"
exit "$code"
