#!/usr/bin/env bash
# The shipped world with two hostile scripts among its own: one that builds
# until it reaches its memory cap and one that prints a million lines. Runs
# the program on a copy of the world's folders (the data beside them
# linked) and hands on its exit code and output; a log of more than 400
# lines fails the run. Usage: hostile_world_scripts_run.sh PROGRAM FRAMES
set -u
program=$1
frames=$2
root=$(mktemp -d "${TMPDIR:-/tmp}/hostile_world_XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir "$root/worlds" "$root/scripts"
cp data/worlds/start.wld "$root/worlds/"
cp -r data/scripts/. "$root/scripts/"
for entry in data/*; do
  name=$(basename "$entry")
  [ "$name" = worlds ] || [ "$name" = scripts ] || ln -s "$PWD/$entry" "$root/$name"
done
printf 'Chain = {}\nfor i = 1, 1e7 do Chain = setmetatable({}, {__index = Chain}) end\n' > "$root/scripts/000_cap.lua"
printf 'for i = 1, 1e6 do print("flood", i) end\n' > "$root/scripts/001_print.lua"
"$program" --headless --frames "$frames" --set StartWorld "$root/worlds/start" --set report.verbose true 2> "$root/log"
code=$?
cat "$root/log" >&2
lines=$(wc -l < "$root/log")
echo "log lines: $lines"
if [ "$lines" -gt 400 ]; then
  echo "the log has more than 400 lines"
  exit 1
fi
exit "$code"
