#!/usr/bin/env python3
"""Makes the decal atlas of data/decals/: one BC3 image (atlas.tex, a
texture chunk as the model files hold them, layout in
core/scene/model_file.h) with a scorch in its left half and a paint mark in
its right, and the atlas definition (atlas.txt) that names the two halves
for the decal types' diffuse slots ("scorch_diffuse", "mark_diffuse").
The image is compressed by the library's own encoder through the tool
`texture_blocks`, built in the build folder when it is not there:

    python3 scripts/gen_decal_atlas.py [--build build/release] [--out data/decals]

The output is checked in; run it again after changing the pictures here.
"""
import argparse
import math
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_models import FORMATS, TEXTURE_TAG, Texture  # noqa: E402

SIDE = 64  # each half is SIDE x SIDE texels


def noise(x, y):
    return (((x * 73856093) ^ (y * 19349663)) % 1000) / 1000.0


def scorch(x, y):
    # A dark burn, charred in the middle, its edge ragged and fading out.
    dx, dy = (x + 0.5) / (SIDE / 2) - 1.0, (y + 0.5) / (SIDE / 2) - 1.0
    r = math.hypot(dx, dy)
    angle = math.atan2(dy, dx)
    edge = 0.8 + 0.06 * math.sin(angle * 7.0) + 0.04 * math.sin(angle * 13.0 + 1.0)
    cover = max(0.0, min(1.0, (edge - r) / 0.25))
    char = 0.4 + 0.6 * min(1.0, r / edge)
    grain = 0.85 + 0.3 * noise(x, y)
    return (38 * char * grain, 30 * char * grain, 24 * char * grain, 235 * cover)


def mark(x, y):
    # A yellow paint splash: a blot with a few drops round it.
    dx, dy = (x + 0.5) / (SIDE / 2) - 1.0, (y + 0.5) / (SIDE / 2) - 1.0
    r = math.hypot(dx, dy)
    angle = math.atan2(dy, dx)
    blot = 0.5 + 0.1 * math.sin(angle * 5.0)
    cover = max(0.0, min(1.0, (blot - r) / 0.08))
    for i in range(5):
        a = i * 2.4 + 0.3
        cx, cy = 0.72 * math.cos(a), 0.72 * math.sin(a)
        d = math.hypot(dx - cx, dy - cy)
        cover = max(cover, max(0.0, min(1.0, (0.1 - d) / 0.04)))
    shade = 0.9 + 0.1 * noise(x, y)
    return (240 * shade, 205 * shade, 40 * shade, 240 * cover)


def atlas(x, y):
    return scorch(x, y) if x < SIDE else mark(x - SIDE, y)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(root, "build", "release"))
    parser.add_argument("--out", default=os.path.join(root, "data", "decals"))
    args = parser.parse_args()
    tool = os.path.join(args.build, "texture_blocks")
    if not os.path.exists(tool):
        subprocess.run(["cmake", "--build", args.build, "--target", "texture_blocks"], check=True)
    image = Texture("atlas", "bc3", 2 * SIDE, SIDE, atlas)
    with tempfile.TemporaryDirectory() as scratch:
        image.encode(tool, scratch)
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "atlas.tex"), "wb") as f:
        f.write(struct.pack("<IIiiI", TEXTURE_TAG, FORMATS[image.fmt], image.width, image.height, len(image.levels)))
        f.write(b"".join(image.levels))
    with open(os.path.join(args.out, "atlas.txt"), "w") as f:
        f.write("# The decal atlas, read at every world load (made by scripts/gen_decal_atlas.py):\n")
        f.write("# per category the entries named <variant>_<slot>, each a rectangle of its image.\n")
        f.write("diffuse = {\n")
        f.write('  scorch_diffuse = { x = 0 y = 0 width = 0.5 height = 1 image = "data/decals/atlas.tex" }\n')
        f.write('  mark_diffuse = { x = 0.5 y = 0 width = 0.5 height = 1 image = "data/decals/atlas.tex" }\n')
        f.write("}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
