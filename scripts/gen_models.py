#!/usr/bin/env python3
"""Makes the world's models in data/models/ (model files of version 3, the
layout in core/scene/model_file.h): the crate with its lid, the ground, the
lamp post, the fire (a ring of stones round crossed logs), the box every
wall of the level is drawn with, and the walker, a skinned figure with its
skeleton; and the run's streamed resource, a bare node with streamed data.

Textures are drawn here as RGBA pixels, reduced to a full mip chain and
compressed to BC1, BC3 or BC7 blocks by the library's own encoders through
the small tool `texture_blocks` (scripts/tools/texture_blocks.cpp), which
this script builds in the build folder when it is not there:

    python3 scripts/gen_models.py [--build build/release] [--out data/models]

The output is checked in; run it again after changing a model here.
"""
import argparse
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

NODE_TAG = 0x45444F4E  # "NODE"
MESH_TAG = 0x4853454D  # "MESH"
TEXTURE_TAG = 0x52584554  # "TEXR"
ROLE_BONE = 0x800
ROLE_SKINNED = 0x1000
FORMATS = {"rgba": 0, "bc1": 1, "bc3": 3, "bc7": 7}


def identity():
    return [[1.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.0], [0.0, 0.0, 0.0, 1.0]]


def translation(x, y, z):
    m = identity()
    m[3] = [x, y, z, 1.0]
    return m


# ---- textures ---------------------------------------------------------------


class Texture:
    def __init__(self, name, fmt, width, height, pixel):
        self.name, self.fmt, self.width, self.height = name, fmt, width, height
        self.rgba = bytearray()
        for y in range(height):
            for x in range(width):
                self.rgba += bytes(max(0, min(255, int(round(c)))) for c in pixel(x, y))
        self.levels = []

    def mip_chain(self):
        """The levels from 0, each the 2x2 box average of the one before."""
        levels = [(self.width, self.height, bytes(self.rgba))]
        w, h, data = levels[0]
        while w > 1 or h > 1:
            nw, nh = max(1, w // 2), max(1, h // 2)
            out = bytearray()
            for y in range(nh):
                for x in range(nw):
                    for c in range(4):
                        s = 0
                        for dy in (0, 1):
                            for dx in (0, 1):
                                sx, sy = min(2 * x + dx, w - 1), min(2 * y + dy, h - 1)
                                s += data[(sy * w + sx) * 4 + c]
                        out.append((s + 2) // 4)
            w, h, data = nw, nh, bytes(out)
            levels.append((w, h, data))
        return levels

    def encode(self, tool, scratch):
        for index, (w, h, data) in enumerate(self.mip_chain()):
            source = os.path.join(scratch, f"{self.name}.{index}.rgba")
            target = os.path.join(scratch, f"{self.name}.{index}.blocks")
            with open(source, "wb") as f:
                f.write(data)
            subprocess.run([tool, self.fmt, str(w), str(h), source, target], check=True)
            with open(target, "rb") as f:
                self.levels.append(f.read())


def wood(x, y):
    # Planks across the face, darker seams every 16 pixels, a grain.
    seam = 0.55 if y % 16 in (0, 15) else 1.0
    grain = 0.9 + 0.1 * math.sin(x * 0.7 + math.sin(y * 0.4) * 2.0 + (y // 16) * 1.7)
    k = seam * grain
    return (150 * k, 100 * k, 55 * k, 255)


def grass(x, y):
    # Two greens in 8 x 8 squares of 16 pixels, with a little noise.
    square = ((x // 16) + (y // 16)) % 2
    n = ((x * 73 + y * 151) % 17) - 8
    return (70 + 20 * square + n, 120 + 25 * square + n, 50 + n, 255)


def paint(x, y):
    # Dark painted metal with vertical streaks; alpha marks the shiny parts.
    streak = 0.85 + 0.15 * math.sin(x * 0.9)
    return (60 * streak, 66 * streak, 72 * streak, 160 + (x * 3) % 96)


def clothes(x, y):
    # Four patches of 8 x 8 pixels the walker's boxes take their colour from:
    # skin, shirt, trousers, shoes.
    patches = {(0, 0): (224, 172, 140), (1, 0): (40, 110, 190), (0, 1): (50, 55, 80), (1, 1): (35, 25, 20)}
    r, g, b = patches[(x // 8, y // 8)]
    return (r, g, b, 255)


# ---- meshes -------------------------------------------------------------------

FACES = [
    # normal, then the two axes the face spans (u along the first)
    ((1, 0, 0), (0, 0, -1), (0, 1, 0)),
    ((-1, 0, 0), (0, 0, 1), (0, 1, 0)),
    ((0, 1, 0), (1, 0, 0), (0, 0, -1)),
    ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
    ((0, 0, 1), (1, 0, 0), (0, 1, 0)),
    ((0, 0, -1), (-1, 0, 0), (0, 1, 0)),
]


class Mesh:
    # Front faces wind clockwise seen from outside in the scene's left-handed
    # frame (x right, y up, z forward), as the camera sees them.
    def __init__(self, colour=(1.0, 1.0, 1.0, 1.0), roughness=0.5, texture=None, bones=None):
        self.vertices = []  # (position, normal, uv, indices, weights)
        self.indices = []
        self.colour, self.roughness, self.texture = colour, roughness, texture
        self.bones = bones or []  # (node index, inverse bind matrix)

    def box(self, lo, hi, uv=None, skin=None):
        """A box from corner lo to corner hi, four vertices a face. `uv` maps
        a face's corners (default: the whole texture on each face); `skin`
        gives each vertex its (indices, weights) from its position."""
        centre = [(a + b) / 2 for a, b in zip(lo, hi)]
        half = [(b - a) / 2 for a, b in zip(lo, hi)]
        for normal, u_axis, v_axis in FACES:
            base = len(self.vertices)
            for su, sv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
                p = [centre[i] + half[i] * (normal[i] + su * u_axis[i] + sv * v_axis[i]) for i in range(3)]
                t = uv(su, sv) if uv else ((su + 1) / 2, (1 - sv) / 2)
                bones = skin(p) if skin else ((0, 0, 0, 0), (0, 0, 0, 0))
                self.vertices.append((p, normal, t, bones[0], bones[1]))
            self.indices += [base, base + 1, base + 2, base, base + 2, base + 3]

    def quad_up(self, size, uv_scale=1.0):
        """A square of `size` on y = 0 from the origin along +x and +z, facing up."""
        base = len(self.vertices)
        for x, z in ((0, 0), (1, 0), (1, 1), (0, 1)):
            self.vertices.append(([x * size, 0.0, z * size], (0, 1, 0), (x * uv_scale, z * uv_scale),
                                  (0, 0, 0, 0), (0, 0, 0, 0)))
        self.indices += [base, base + 2, base + 1, base, base + 3, base + 2]


class Model:
    def __init__(self):
        self.nodes = []  # (name, parent, roles, rest, mesh)

    def node(self, name, parent=-1, rest=None, roles=0, mesh=None):
        self.nodes.append((name, parent, roles, rest or identity(), mesh))
        return len(self.nodes) - 1

    def rest_world(self, index):
        """The node's rest world translation (the models here only translate)."""
        x = y = z = 0.0
        while index >= 0:
            name, parent, roles, rest, mesh = self.nodes[index]
            x, y, z = x + rest[3][0], y + rest[3][1], z + rest[3][2]
            index = parent
        return x, y, z

    def write(self, path, streamed=()):
        """The model file; `streamed` are raw chunks of streamed data, which
        come first (the one streamed read starts at the first record), so
        that the node chunk is the first chunk after them."""
        base = len(streamed)
        chunks = list(streamed) + [b""]
        textures, meshes = {}, {}

        def texture_chunk(t):
            if id(t) not in textures:
                data = struct.pack("<IIiiI", TEXTURE_TAG, FORMATS[t.fmt], t.width, t.height, len(t.levels))
                data += b"".join(t.levels)
                textures[id(t)] = len(chunks)
                chunks.append(data)
            return textures[id(t)]

        def mesh_chunk(m):
            if id(m) not in meshes:
                texture = texture_chunk(m.texture) if m.texture else -1
                data = struct.pack("<III", MESH_TAG, len(m.vertices), len(m.indices))
                data += struct.pack("<5f", *m.colour, m.roughness)
                data += struct.pack("<iI", texture, len(m.bones))
                for node, inverse in m.bones:
                    data += struct.pack("<hH", node, 0) + struct.pack("<16f", *sum(inverse, []))
                for p, n, t, bi, bw in m.vertices:
                    data += struct.pack("<8f4B4B", *p, *n, *t, *bi, *bw)
                data += struct.pack(f"<{len(m.indices)}I", *m.indices)
                meshes[id(m)] = len(chunks)
                chunks.append(data)
            return meshes[id(m)]

        node_chunk = struct.pack("<II", NODE_TAG, len(self.nodes))
        for name, parent, roles, rest, mesh in self.nodes:
            encoded = name.encode()
            node_chunk += struct.pack("<H", len(encoded)) + encoded
            node_chunk += struct.pack("<iI", parent, roles) + struct.pack("<16f", *sum(rest, []))
            node_chunk += struct.pack("<i", mesh_chunk(mesh) if mesh else -1)
        chunks[base] = node_chunk
        header = struct.pack("<4sIII", b"MDLS", 3, len(chunks), base)
        offset = len(header) + 16 * len(chunks) + 4 * base
        table = b""
        for c in chunks:
            table += struct.pack("<QQ", offset, len(c))
            offset += len(c)
        table += b"".join(struct.pack("<i", i) for i in range(base))
        body = header + table + b"".join(chunks)
        # The checksum of every byte before it (CRC-32, zlib's).
        with open(path, "wb") as f:
            f.write(body + struct.pack("<I", zlib.crc32(body) & 0xFFFFFFFF))


# ---- the models -----------------------------------------------------------------


def crate(wood_texture):
    # Centred on its body, as the physics crate is: a 1 m box and a lid of
    # 1 x 0.1 x 1 m resting on it (the lid's body lies 0.55 m above).
    model = Model()
    root = model.node("root")
    body = Mesh(colour=(1.0, 1.0, 1.0, 1.0), roughness=0.8, texture=wood_texture)
    body.box((-0.5, -0.5, -0.5), (0.5, 0.5, 0.5))
    model.node("body", root, mesh=body)
    lid = Mesh(colour=(0.9, 0.85, 0.8, 1.0), roughness=0.7, texture=wood_texture)
    lid.box((-0.5, -0.05, -0.5), (0.5, 0.05, 0.5), uv=lambda su, sv: ((su + 1) / 2, (1 - sv) * 0.05))
    model.node("lid", root, rest=translation(0.0, 0.55, 0.0), mesh=lid)
    return model


def ground(grass_texture):
    # A 1 m square from the origin; the world scales it over its level.
    model = Model()
    root = model.node("root")
    mesh = Mesh(roughness=0.95, texture=grass_texture)
    mesh.quad_up(1.0)
    model.node("ground", root, mesh=mesh)
    return model


def wall(paint_texture):
    # A 1 m box centred on its origin: the world scales it to each of its
    # walls, so that every wall the character meets is drawn.
    model = Model()
    root = model.node("root")
    mesh = Mesh(colour=(0.62, 0.6, 0.58, 1.0), roughness=0.9, texture=paint_texture)
    mesh.box((-0.5, -0.5, -0.5), (0.5, 0.5, 0.5))
    model.node("wall", root, mesh=mesh)
    return model


def lamp(paint_texture):
    # A post of 3 m on a foot, an arm along +x and the lamp under its end.
    model = Model()
    root = model.node("root")
    post = Mesh(roughness=0.4, texture=paint_texture)
    post.box((-0.2, 0.0, -0.2), (0.2, 0.15, 0.2))
    post.box((-0.06, 0.15, -0.06), (0.06, 3.0, 0.06))
    post.box((-0.06, 2.9, -0.06), (0.7, 3.0, 0.06))
    model.node("post", root, mesh=post)
    light = Mesh(colour=(1.0, 0.92, 0.6, 1.0), roughness=0.2)
    light.box((-0.15, -0.2, -0.15), (0.15, 0.0, 0.15))
    model.node("light", root, rest=translation(0.6, 2.9, 0.0), mesh=light)
    return model


def fire(wood_texture):
    # A camp fire on the origin: eight stones in a ring of 0.4 m, two logs
    # crossed over embers; the smoke leaves it 0.35 m up.
    model = Model()
    root = model.node("root")
    stones = Mesh(colour=(0.55, 0.55, 0.58, 1.0), roughness=0.9)
    for i in range(8):
        a = i * math.pi / 4
        x, z = 0.4 * math.cos(a), 0.4 * math.sin(a)
        stones.box((x - 0.08, 0.0, z - 0.08), (x + 0.08, 0.12, z + 0.08))
    model.node("stones", root, mesh=stones)
    logs = Mesh(colour=(0.7, 0.55, 0.45, 1.0), roughness=0.85, texture=wood_texture)
    logs.box((-0.32, 0.05, -0.06), (0.32, 0.17, 0.06))
    logs.box((-0.06, 0.17, -0.32), (0.06, 0.29, 0.32))
    model.node("logs", root, mesh=logs)
    embers = Mesh(colour=(1.0, 0.45, 0.1, 1.0), roughness=0.3)
    embers.box((-0.2, 0.0, -0.2), (0.2, 0.06, 0.2))
    model.node("embers", root, mesh=embers)
    return model


def walker(clothes_texture):
    # A figure of 1.85 m standing on the origin, facing +z. Its bones only
    # translate at rest; the walk turns them about x at their joints.
    model = Model()
    root = model.node("root")
    bone = ROLE_BONE
    hips = model.node("hips", root, translation(0.0, 0.95, 0.0), bone)
    spine = model.node("spine", hips, translation(0.0, 0.05, 0.0), bone)
    head = model.node("head", spine, translation(0.0, 0.55, 0.0), bone)
    arms, legs = [], []
    for side, x in (("L", 0.25), ("R", -0.25)):
        upper = model.node(f"upperArm.{side}", spine, translation(x, 0.5, 0.0), bone)
        lower = model.node(f"lowerArm.{side}", upper, translation(0.0, -0.3, 0.0), bone)
        arms.append((x, upper, lower))
    for side, x in (("L", 0.1), ("R", -0.1)):
        upper = model.node(f"upperLeg.{side}", hips, translation(x, -0.05, 0.0), bone)
        lower = model.node(f"lowerLeg.{side}", upper, translation(0.0, -0.45, 0.0), bone)
        legs.append((x, upper, lower))

    bone_nodes = [hips, spine, head] + [n for _, u, l in arms for n in (u, l)] + [n for _, u, l in legs for n in (u, l)]
    slot = {node: i for i, node in enumerate(bone_nodes)}
    bones = []
    for node in bone_nodes:
        x, y, z = model.rest_world(node)
        bones.append((node, translation(-x, -y, -z)))
    mesh = Mesh(colour=(1.0, 1.0, 1.0, 1.0), roughness=0.6, texture=clothes_texture, bones=bones)

    def patch(px, py):
        # Every corner of a box at the centre of its colour patch.
        return lambda su, sv: ((px * 8 + 4) / 16, (py * 8 + 4) / 16)

    def rigid(node):
        return lambda p: ((slot[node], 0, 0, 0), (255, 0, 0, 0))

    def jointed(node, parent, joint_y):
        # Vertices at the joint follow the parent by a third, so the skin
        # bends there instead of tearing.
        def skin(p):
            if abs(p[1] - joint_y) < 1e-4:
                return (slot[node], slot[parent], 0, 0), (170, 85, 0, 0)
            return (slot[node], 0, 0, 0), (255, 0, 0, 0)
        return skin

    mesh.box((-0.16, 0.85, -0.1), (0.16, 1.0, 0.1), uv=patch(0, 1), skin=rigid(hips))
    mesh.box((-0.2, 1.0, -0.12), (0.2, 1.5, 0.12), uv=patch(1, 0), skin=jointed(spine, hips, 1.0))
    mesh.box((-0.1, 1.55, -0.11), (0.1, 1.85, 0.11), uv=patch(0, 0), skin=rigid(head))
    for x, upper, lower in arms:
        mesh.box((x - 0.05, 1.15, -0.05), (x + 0.05, 1.45, 0.05), uv=patch(1, 0), skin=rigid(upper))
        mesh.box((x - 0.045, 0.85, -0.045), (x + 0.045, 1.15, 0.045), uv=patch(0, 0),
                 skin=jointed(lower, upper, 1.15))
    for x, upper, lower in legs:
        mesh.box((x - 0.07, 0.45, -0.07), (x + 0.07, 0.9, 0.07), uv=patch(0, 1), skin=rigid(upper))
        mesh.box((x - 0.06, 0.08, -0.06), (x + 0.06, 0.45, 0.06), uv=patch(0, 1), skin=jointed(lower, upper, 0.45))
        mesh.box((x - 0.06, 0.0, -0.06), (x + 0.06, 0.08, 0.16), uv=patch(1, 1), skin=rigid(lower))
    model.node("figure", root, roles=ROLE_SKINNED, mesh=mesh)
    return model


def streamed():
    # The run's streamed resource: a bare root node and 48 bytes of streamed
    # data in two chunks, which the run loads by name and drops again.
    model = Model()
    model.node("root")
    return model, (bytes(range(32)), bytes(range(0x80, 0x90)))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(root, "build", "release"))
    parser.add_argument("--out", default=os.path.join(root, "data", "models"))
    args = parser.parse_args()
    tool = os.path.join(args.build, "texture_blocks")
    if not os.path.exists(tool):
        subprocess.run(["cmake", "--build", args.build, "--target", "texture_blocks"], check=True)
    textures = {
        "wood": Texture("wood", "bc1", 64, 64, wood),
        "grass": Texture("grass", "bc7", 128, 128, grass),
        "paint": Texture("paint", "bc3", 32, 32, paint),
        "clothes": Texture("clothes", "bc7", 16, 16, clothes),
    }
    with tempfile.TemporaryDirectory() as scratch:
        for t in textures.values():
            t.encode(tool, scratch)
    os.makedirs(args.out, exist_ok=True)
    models = {
        "crate": crate(textures["wood"]),
        "ground": ground(textures["grass"]),
        "wall": wall(textures["paint"]),
        "lamp": lamp(textures["paint"]),
        "fire": fire(textures["wood"]),
        "walker": walker(textures["clothes"]),
    }
    for name, model in models.items():
        path = os.path.join(args.out, name + ".mdl")
        model.write(path)
        print(f"{path}: {os.path.getsize(path)} bytes")
    model, data = streamed()
    path = os.path.join(args.out, "streamed.mdl")
    model.write(path, data)
    print(f"{path}: {os.path.getsize(path)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
