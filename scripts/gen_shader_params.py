#!/usr/bin/env python3
"""Generates render/shaders/shader_param_table.cpp: the shader parameter
declarations of the render side and the order of the start-up operations
that enter them into their programs' groups.

The counts, the per-program layout and the member extents are fixed by the
renderer's programs; the names, kinds, initial sizes and slots are ours.
Run once after a change of the layout and check the output in:
    python3 scripts/gen_shader_params.py > render/shaders/shader_param_table.cpp
"""
import sys

SHARED_GROUP = 52

# The 24 well-known constant buffers, in table positions 0 to 23.
WELL_KNOWN = [
    "SceneConstants", "ViewConstants", "FrameConstants", "ObjectConstants", "LightConstants",
    "ShadowConstants", "MaterialConstants", "ParticleConstants", "SkinningConstants", "EmitterConstants",
    "EmitterShapeConstants", "SpawnConstants", "SortConstants", "TrailConstants", "RibbonConstants",
    "PostConstants", "EffectConstants", "DecalConstants", "FogConstants", "SkyConstants",
    "SpriteConstants", "MeshParticleConstants", "BeamConstants", "OverlayConstants",
]


def span(a, b):
    return list(range(a, b + 1))


# Per program: numbered positions in declaration order, declarations
# without a position, shared references by table position.
PROGRAMS = {
    0: (span(24, 25), 0, [2, 3, 4, 8]),
    1: (span(25, 28), 3, [0, 1, 2, 4]),
    2: (span(24, 26), 0, [2, 3, 4, 6]),
    3: (span(24, 25), 0, [2, 4]),
    4: (span(24, 56), 0, [2, 3, 4, 5, 6, 7, 8, 102, 103]),
    5: ([24], 1, []),
    6: (span(24, 30), 0, [2, 7]),
    7: (span(24, 26), 0, [2, 4]),
    8: ([24], 0, [2, 3, 4, 8]),
    9: (span(24, 30), 0, [2, 4]),
    10: (span(24, 29), 1, [2, 4]),
    11: (span(24, 30) + [33], 2, [2, 4]),
    12: (span(24, 25), 0, [2]),
    13: (span(24, 26) + span(24, 28) + [24] + span(24, 31) + [26], 0, [2, 4]),
    14: ([], 0, [2, 4, 102, 103]),
    15: ([30], 3, [2, 3, 4]),
    16: ([24] + span(52, 55) + [59] + span(61, 71) + span(73, 85), 0, [2, 3, 4, 5, 6, 7, 8, 102, 103]),
    17: (span(24, 29), 0, [2, 3, 4]),
    18: (span(24, 30), 0, [2]),
    19: (span(24, 27), 0, [2, 4, 102, 103]),
    20: (span(24, 25), 0, [2, 4, 102, 103]),
    21: (span(24, 27), 0, [2, 3, 4, 5, 8]),
    22: (span(24, 30), 0, [2, 3, 4, 8, 102, 103]),
    23: ([24, 26], 0, [2, 3, 4, 8]),
    24: ([24], 7, [2, 4]),
    25: ([], 1, []),
    26: (span(24, 25), 0, [2, 4]),
    27: (span(24, 29), 3, [2, 4]),
    28: ([], 0, [2, 3, 4, 5, 8, 102, 103]),
    29: (span(24, 29) + span(44, 48), 8, []),
    30: ([], 0, []),
    31: (span(24, 27) + span(24, 28) + span(24, 26) + [34], 0, [2, 4]),
    32: ([24], 0, [2, 4]),
    33: (span(24, 25), 0, [2]),
    34: (span(24, 36) + span(45, 47), 2, [2, 4]),
    35: (span(24, 25), 0, [2, 4]),
    36: (span(24, 38), 0, [2, 4]),
    37: ([24] + span(26, 36) + span(38, 48), 0, [2, 3, 4, 5, 8, 102, 103]),
    38: (span(24, 49), 0, [2]),
    39: (span(24, 26), 0, [2, 4]),
    40: (span(24, 27) + span(27, 28), 0, [2, 4]),
    41: ([], 2, []),
    42: (span(24, 28), 0, [2, 4]),
    43: (span(24, 28), 1, [2, 4]),
    44: ([], 0, [2, 4]),
    45: (span(24, 28), 0, [0, 2, 3, 4, 95, 101]),
    46: ([24] + span(26, 28), 0, [2, 3, 4]),
    47: ([24], 7, [2, 4]),
    48: ([24, 24], 0, [2, 3, 4]),
    49: ([24] + span(26, 28) + span(34, 37), 0, [2, 3, 4, 8, 102, 103]),
    50: (span(24, 25), 0, [2, 4]),
    51: ([24], 0, [2, 3, 4, 8]),
}
SHARED_POSITIONS = (span(87, 88) + span(90, 91) + span(93, 95) + span(97, 105) + span(108, 118) + [123] +
                    span(128, 134) + [137])

# Member extents in 16-byte units, with how many members have each.
EXTENTS = [(1, 303), (2, 43), (4, 32), (3, 25), (5, 4), (6, 4), (8, 4), (36, 3), (3072, 3), (4096, 3),
           (16, 2), (28, 2), (32, 2), (144, 2), (1024, 2)] + [(x, 1) for x in (
               12, 17, 52, 64, 100, 112, 128, 256, 400, 512, 920, 1020, 1530, 2048, 2560, 2880)]

# Programs opened by a well-known buffer (positions 9 to 23), and the
# programs with further named declarations (constant buffers of kind 4 and
# named textures); one entry per further name.
WELL_KNOWN_OPENERS = {1: 9, 2: 10, 3: 11, 6: 12, 7: 13, 9: 14, 10: 15, 12: 16, 17: 17, 18: 18, 19: 19, 20: 20,
                      21: 21, 22: 22, 26: 23}
EXTRA_NAMED = [4, 4, 4, 16, 16, 16, 37, 37, 38, 38, 13, 13, 29, 29, 31, 31, 34, 36, 11, 24, 27, 47, 15, 43, 45]
CLOSED_EXTRA = 8  # kind-4 buffers with members among the further names


def main():
    decls = []   # (name, group, kind, size, slot)
    ops = []     # (op, a, b): 0 declare (decl, group, position or -1), 1 named (decl), 2 member (n),
                 # 3 close, 4 share (group, position), 5 construct groups
    closed = []  # indices into ops of the buffers that get members, in order

    def declare(name, group, kind, size, slot, position):
        decls.append((name, group, kind, size, slot))
        ops.append((0, len(decls) - 1, group, position))

    def named(name, group, kind, size, slot, close):
        decls.append((name, group, kind, size, slot))
        ops.append((1, len(decls) - 1, 0, 0))
        if close:
            closed.append(len(ops))  # members and the close go here
            ops.append(("members", len(decls) - 1))

    ops.append((5, 0, 0, 0))
    # Eight shared well-known buffers, then the shared group.
    for i in range(8):
        named(WELL_KNOWN[i], SHARED_GROUP, 5, 0, i, True)
    for n, p in enumerate(SHARED_POSITIONS):
        declare(f"Shared{p}", SHARED_GROUP, 1, 1, n, p)
    named(WELL_KNOWN[8], SHARED_GROUP, 5, 0, 8, True)
    for n in range(3):
        declare(f"SharedUnbound{n}", SHARED_GROUP, 2, 1, 40 + n, -1)
    closed_extras = 0
    for g in range(52):
        positions, unbound, shares = PROGRAMS[g]
        opener = WELL_KNOWN[WELL_KNOWN_OPENERS[g]] if g in WELL_KNOWN_OPENERS else f"Program{g}Constants"
        named(opener, g, 3, 0, 4, True)  # the program's buffer at slot 4
        for n, p in enumerate(positions):
            declare(f"Program{g}Param{n}", g, 1, 1, 2 + n, p)
        for n in range(unbound):
            declare(f"Program{g}Unbound{n}", g, 2, 1, 60 + n, -1)
        for k in range(EXTRA_NAMED.count(g)):
            # A program's first further name is a kind-4 buffer while such
            # buffers are left; the others are named textures.
            if k == 0 and closed_extras < CLOSED_EXTRA:
                closed_extras += 1
                named(f"Program{g}Extra{k}", g, 4, 0, 5, True)
            else:
                named(f"Program{g}Texture{k}", g, 6, 1, 8 + k, False)
        for p in shares:
            ops.append((4, g, p, 0))

    # Members: the extents dealt out over the closed buffers in turn.
    members = []
    for extent, count in EXTENTS:
        members += [extent] * count
    per_buffer = [[] for _ in closed]
    for i, extent in enumerate(members):
        per_buffer[i % len(closed)].append(extent)
    out_ops = []
    b = 0
    for op in ops:
        if op[0] == "members":
            for extent in per_buffer[b]:
                out_ops.append((2, extent, 0, 0))
            out_ops.append((3, 0, 0, 0))
            b += 1
        else:
            out_ops.append(op)

    # The layout the renderer's programs fix.
    count = lambda k: sum(1 for o in out_ops if o[0] == k)
    assert len(decls) == 486, len(decls)
    assert count(0) == 400 and sum(1 for o in out_ops if o[0] == 0 and o[3] >= 0) == 356
    assert count(1) == 86 and count(2) == 450 and count(3) == 69 and count(4) == 151 and count(5) == 1
    assert sum(o[1] for o in out_ops if o[0] == 2) == 37379
    named_names = [decls[o[1]][0] for o in out_ops if o[0] == 1]
    assert len(set(named_names)) == 86
    assert all(n in named_names for n in WELL_KNOWN)
    shared = {}
    for o in out_ops:
        if o[0] == 4:
            shared[o[2]] = shared.get(o[2], 0) + 1
    assert (shared[2], shared[4], shared[3], shared[8], shared[102], shared[103]) == (47, 42, 17, 11, 9, 9), shared
    groups = [0] * 53
    for o in out_ops:
        if o[0] == 0:
            groups[o[2]] += 1
        elif o[0] == 1:
            groups[decls[o[1]][1]] += 1
        elif o[0] == 4:
            groups[o[1]] += 1
    assert max(groups) <= 64, groups
    assert sum(1 for o in out_ops if o[0] == 0 and o[2] == 4 and o[3] >= 0) + len(PROGRAMS[4][2]) == 42

    w = sys.stdout.write
    w("// Generated by scripts/gen_shader_params.py; do not edit by hand.\n")
    w("// The shader parameter declarations of the render side and the order of\n")
    w("// the start-up operations that enter them into their programs' groups.\n")
    w('#include "render/shaders/shader_params.h"\n\nnamespace engine {\n\n')
    w("ShaderParamDecl ShaderParamDecls[] = {\n")
    for name, group, kind, size, slot in decls:
        w(f'    {{"{name}", {group}, {kind}, {size}, {slot}, {size}}},\n')
    w("};\n\nconst ShaderParamOp ShaderParamOps[] = {\n")
    for op, a, b2, c in out_ops:
        w(f"    {{{op}, {a}, {b2}, {c}}},\n")
    w("};\n\n")
    w("const int32_t ShaderParamDeclCount = static_cast<int32_t>(sizeof(ShaderParamDecls) / sizeof(ShaderParamDecls[0]));\n")
    w("const int32_t ShaderParamOpCount = static_cast<int32_t>(sizeof(ShaderParamOps) / sizeof(ShaderParamOps[0]));\n")
    w("const char* const WellKnownShaderParamNames[24] = {\n")
    for n in WELL_KNOWN:
        w(f'    "{n}",\n')
    w("};\n\n}  // namespace engine\n")


if __name__ == "__main__":
    main()
