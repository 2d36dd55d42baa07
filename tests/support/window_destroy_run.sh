#!/usr/bin/env bash
# A window run whose window the display server destroys: starts the program
# in a window, waits until the window is mapped and has xdotool destroy it
# (as a crashed window manager or `xdotool windowclose` does), and hands on
# the program's exit code and output. Usage: window_destroy_run.sh PROGRAM
set -u
program=$1
"$program" --window --set report.verbose true &
pid=$!
xdotool search --sync --pid "$pid" --name '^game$' windowclose
closed=$?
wait "$pid"
code=$?
echo "destroyer exit code $closed"
exit "$code"
