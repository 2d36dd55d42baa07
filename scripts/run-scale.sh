#!/usr/bin/env bash
# Builds the scale programs (Release), runs each one and draws their curves:
# the tables go to build/scale/<program>.txt and the pictures, one per kind
# of work, to build/scale/<kind>.png. Arguments are passed to every program
# (e.g. --max-size=100000 --seconds=0.1 for a short run).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build/release}
OUT_DIR=${OUT_DIR:-build/scale}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
# Every scale program the tree defines (the job graph one only with oneTBB).
mapfile -t targets < <(cmake --build "$BUILD_DIR" --target help | sed -n 's/^\(bench_scale_[a-z_]*\):.*/\1/p' | sort -u)
if [ "${#targets[@]}" -eq 0 ]; then
  echo "run-scale: no scale programs in $BUILD_DIR" >&2
  exit 1
fi
cmake --build "$BUILD_DIR" --target "${targets[@]}"
mkdir -p "$OUT_DIR"
outputs=()
for target in "${targets[@]}"; do
  out="$OUT_DIR/${target#bench_scale_}.txt"
  "$BUILD_DIR/bench/$target" "$@" | tee "$out"
  outputs+=("$out")
done
# Debian's interpreter, which python3-matplotlib installs for.
/usr/bin/python3 scripts/plot-scale.py --out "$OUT_DIR" "${outputs[@]}"
