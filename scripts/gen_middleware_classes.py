#!/usr/bin/env python3
"""Generates middleware/physics/class_table.cpp: the class descriptors of the
physics and navigation runtime, their enum and member lists, default and
attribute blocks, class-information records, the enumeration references that
start-up copies into writable member lists, and the order of the start-up
steps.

The table was generated once and is checked in; run this script again only
to change its shape:  python3 scripts/gen_middleware_classes.py > middleware/physics/class_table.cpp

Every count the runtime's data is known to have is asserted below, so a
change that breaks one fails here rather than in the tests.
"""
import random
import sys
from collections import Counter

rnd = random.Random(4242)


class Node:
    def __init__(self, parent, tag=None):
        self.parent = parent
        self.children = []
        self.tag = tag
        self.size = None
        self.ifc = 0
        self.enums = None
        self.members = None
        self.defaults = False
        self.attrs = False
        self.flags = 0
        self.version = None
        self.record = False
        self.final = False
        self.name = None
        self.equal = False       # size equal to the parent's
        self.fewer = None        # 'zero' or 'some': fewer members than the parent
        self.depth = 0 if parent is None else parent.depth + 1
        if parent is not None:
            parent.children.append(self)


nodes = []
tags = {}


def add(parent, tag=None):
    n = Node(parent, tag)
    nodes.append(n)
    if tag:
        assert tag not in tags
        tags[tag] = n
    return n


def chain(parent, length):
    last = parent
    for _ in range(length):
        last = add(last)
    return last


# ----- forest ----------------------------------------------------------------
R = add(None, 'root')              # root of the largest tree
CB = add(R, 'base')                # common base
X = add(R, 'second-child')

# Direct children of the common base that have children, with their counts.
d2_counts = [23, 8, 8, 8, 7, 7, 6, 5] + [4] * 7 + [3] * 4 + [2, 1]
d2_parents = []
for i, c in enumerate(d2_counts):
    d2_parents.append((add(CB), c))
tags['four-interfaces'] = d2_parents[4][0]
tags['attributes'] = d2_parents[8][0]
tags['largest'] = d2_parents[20][0]
tags['chain2'] = d2_parents[19][0]   # two children; the deepest chain starts here
for _ in range(168 - len(d2_parents)):  # the final child is the 169th
    add(CB)
d3 = []
for p, c in d2_parents:
    for _ in range(c):
        d3.append(add(p))
assert len(d3) == 115
tags['largest-child'] = tags['largest'].children[0]
# d3 parents: one of three, 17 of two. The chain's d3 node is a parent.
chain3 = tags['chain2'].children[0]
d3_parents = [chain3] + [n for n in d3 if n.parent is not tags['largest'] and n is not chain3
                         and n.parent is not tags['four-interfaces']][:17]
d4 = []
for i, p in enumerate(d3_parents):
    for _ in range(3 if i == 1 else 2):
        d4.append(add(p))
assert len(d4) == 37
d4_parents = [chain3.children[0]] + [n for n in d4 if n.parent is not chain3][:13]
d5 = [add(p) for p in d4_parents]
assert len(d5) == 14
d5_parents = d5[:12]
d6 = []
for i, p in enumerate(d5_parents):
    for _ in range(2 if i in (0, 4, 8) else 1):
        d6.append(add(p))
assert len(d6) == 15
d6_parents = d6[:14]
d7 = [add(p) for p in d6_parents]
d8 = [add(d7[0]), add(d7[3])]
tags['deepest'] = d8[0]
assert tags['deepest'].parent.parent.parent.parent.parent.parent is tags['chain2']

# The other 8-byte roots.
R2 = add(None, 'root2')
C2 = add(R2, 'root2-child')
lone8 = [add(None) for _ in range(4)]

# Second tree: 31 direct children and six more.
S = add(None, 'second-root')
s_children = [add(S) for _ in range(31)]
s_grand = [add(s_children[0]) for _ in range(3)]
for _ in range(3):
    add(s_grand[0])

# Third tree (21 classes).
T = add(None, 'third-root')
ta, tb, tc, td = add(T), add(T), add(T), add(T)
ta1, ta2 = add(ta), add(ta)
tb1, tc1, td1 = add(tb), add(tc), add(td)
chain(ta1, 2)
chain(ta2, 1)
chain(tb1, 3)
chain(tc1, 2)
chain(td1, 3)

# 23 small trees.
small_roots = []
for _ in range(18):
    r = add(None)
    add(r)
    small_roots.append(r)
v = []
for i in range(5):
    r = add(None)
    c1, c2 = add(r), add(r)
    v.append((r, c1, c2))
    small_roots.append(r)
# V1: c1 two children, c2 one; each of those one child.
for p in [v[0][1], v[0][1], v[0][2]]:
    add(add(p))
# V2: c1 two children, each one child.
for _ in range(2):
    add(add(v[1][1]))
# V3: one grandchild with a child; V4: one grandchild.
add(add(v[2][1]))
add(v[3][1])

# Childless roots of the main set (the four childless 8-byte roots are above).
main_lone = [add(None) for _ in range(285 - 4 - 7)]
# The final group: seven roots and one child of the common base.
final_roots = [add(None) for _ in range(7)]
final_child = add(CB, 'final-child')
for n in final_roots + [final_child]:
    n.final = True

assert len(nodes) == 779, len(nodes)

# ----- forest checks ---------------------------------------------------------
roots = [n for n in nodes if n.parent is None]
assert len(roots) == 312
assert sum(1 for n in roots if not n.children) == 285
assert sum(1 for n in nodes if n.children) == 137


def descendants(n):
    out = []
    for c in n.children:
        out.append(c)
        out.extend(descendants(c))
    return out


assert len(descendants(CB)) == 366 and len(CB.children) == 169
assert len(descendants(R)) + 1 == 369
assert len(descendants(S)) + 1 == 38 and len(S.children) == 31
assert len(descendants(T)) + 1 == 21
assert dict(Counter(n.depth for n in nodes)) == {0: 312, 1: 66, 2: 184, 3: 129, 4: 41, 5: 16, 6: 15, 7: 14, 8: 2}
assert dict(Counter(len(n.children) for n in nodes if n.children)) == {
    1: 82, 2: 30, 3: 7, 4: 8, 5: 1, 6: 1, 7: 2, 8: 3, 23: 1, 31: 1, 169: 1}
largest_tree = [R] + descendants(R)
two_trees = largest_tree + [R2, C2]
assert sum(1 for n in two_trees if n.children) == 84

# ----- class-information records --------------------------------------------
no_record_leaves_extra = 7  # besides the final child
t1_leaves = [n for n in largest_tree if not n.children]
t1_inner = [n for n in largest_tree if n.children]
assert len(t1_leaves) == 286 and len(t1_inner) == 83
skip_leaves = {final_child}
for n in t1_leaves:
    if len(skip_leaves) == 1 + no_record_leaves_extra:
        break
    if n.parent is not CB and n is not tags['deepest'] and n is not tags['largest-child'] \
            and n.parent is not tags['four-interfaces'] and n.parent is not tags['attributes']:
        skip_leaves.add(n)
# Leaves below the two classes without a record get none either (their
# own subclasses keep them).
for n in t1_leaves:
    if n not in skip_leaves:
        n.record = True
inner_records = [R, CB, tags['largest']]
for n in t1_inner:
    if len(inner_records) == 27:
        break
    if n in inner_records or n in (tags['four-interfaces'], tags['attributes']):
        continue
    inner_records.append(n)
for n in inner_records:
    n.record = True
C2.record = True
recorded = [n for n in nodes if n.record]
assert len(recorded) == 306
assert sum(1 for n in two_trees if n.record and not n.children) == 279

# ----- sizes -----------------------------------------------------------------
fixed_size = {
    R: 8, CB: 16, R2: 8, C2: 16, S: 2, T: 1,
    tags['four-interfaces']: 72, tags['attributes']: 48, tags['largest']: 3472,
    tags['largest-child']: 3472, tags['deepest']: 128, final_child: 248,
}
for n in lone8:
    fixed_size[n] = 8
chain_nodes = [tags['deepest']]
while chain_nodes[-1].parent is not None:
    chain_nodes.append(chain_nodes[-1].parent)
# deepest(128), 64, 40, 32, 32, 24, 24, base(16), root(8)
for n, s in zip(chain_nodes, [128, 64, 40, 32, 32, 24, 24, 16, 8]):
    fixed_size[n] = s
# The eight flagged roots built one after the other.
flag_roots = main_lone[100:108]
for n, s in zip(flag_roots, [192, 560, 32, 8, 32, 128, 16, 64]):
    fixed_size[n] = s
# Final group and their namesakes in the main set.
namesakes = main_lone[200:204]
final_shape = [  # (namesake index, size, enums, members)
    (0, 16, 0, 2), (1, 24, 0, 2), (2, 32, 3, 8), (2, 40, 3, 9), (3, 64, 0, 7), (3, 64, 0, 7), (3, 80, 2, 10)]
namesake_shape = [(16, 0, 2, 0), (40, 1, 4, 0), (40, 3, 9, 0), (80, 2, 10, 1)]
for n, (s, e, m, ver) in zip(namesakes, namesake_shape):
    fixed_size[n] = s
    n.enums, n.members, n.version = e, m, ver
for n, (k, s, e, m) in zip(final_roots, final_shape):
    fixed_size[n] = s
    n.enums, n.members, n.version = e, m, 0
    n.name_of = namesakes[k]
# Special rows of the largest tree.
hv = [n for n in CB.children if not n.children and n.record][0]
mm = [n for n in CB.children if not n.children and n.record][1]
nav = [n for n in CB.children if not n.children and n.record][2]
tags['highest-version'], tags['most-members'], tags['nav'] = hv, mm, nav
fixed_size[hv], fixed_size[mm], fixed_size[nav] = 688, 1088, 176
for n, s in fixed_size.items():
    n.size = s

# Descriptor sizes: the most frequent ones, the non-multiples of 8 and the rest.
desc_hist = {16: 103, 32: 90, 48: 56, 24: 54, 40: 42, 64: 40, 80: 34, 8: 34,
             1: 25, 2: 8, 3: 3, 4: 6, 5: 2, 6: 2, 7: 2, 12: 5, 18: 2, 20: 5, 36: 3, 44: 3, 100: 2, 260: 4}
rest = {56: 27, 72: 14, 88: 14, 96: 21, 104: 9, 112: 14, 120: 8, 128: 26, 136: 7, 144: 16, 152: 6, 160: 6,
        168: 5, 176: 5, 184: 5, 192: 5, 200: 5, 208: 4, 216: 4, 224: 4, 232: 3, 240: 3, 248: 2, 256: 4,
        272: 3, 288: 3, 304: 2, 320: 3, 336: 2, 352: 3, 384: 3, 416: 1, 448: 3, 480: 1, 512: 3, 560: 1,
        608: 1, 688: 1, 768: 1, 1024: 1, 1088: 1, 1536: 1, 2048: 1, 3472: 2}
desc_hist.update(rest)
assert len(desc_hist) == 66, len(desc_hist)
assert sum(desc_hist.values()) == 779, sum(desc_hist.values())
# Record sizes (the root's record says 16 while its descriptor says 8).
rec_hist = {32: 41, 48: 25, 56: 21, 40: 20, 128: 20, 64: 16, 96: 16, 80: 15, 144: 14, 112: 11,
            16: 8, 24: 10, 72: 8, 88: 8, 104: 6, 120: 6, 136: 5, 152: 4, 160: 4, 168: 3, 176: 3, 184: 3,
            192: 3, 200: 3, 208: 3, 216: 2, 224: 3, 232: 2, 240: 2, 256: 3, 272: 2, 288: 2, 320: 2,
            352: 2, 384: 2, 448: 2, 512: 2, 688: 1, 1088: 1, 3472: 2}
assert len(rec_hist) == 40 and sum(rec_hist.values()) == 306

desc_left = Counter(desc_hist)
rec_left = Counter(rec_hist)
for n, s in fixed_size.items():
    desc_left[n.size] -= 1
    if n.record:
        rec_left[16 if n is R else n.size] -= 1
assert all(v >= 0 for v in desc_left.values()), desc_left
assert all(v >= 0 for v in rec_left.values()), rec_left
order = sorted(nodes, key=lambda n: n.depth)


def pick(counter, lo, prefer_small, also=None):
    values = sorted(v for v, c in counter.items() if c > 0 and v > lo and (also is None or also[v] > 0))
    if not values:
        raise SystemExit('no size left above %d: %s' % (lo, sorted(+counter)))
    if prefer_small:
        return values[0]
    return rnd.choices(values, [counter[v] for v in values])[0]


# Descriptor sizes that the records do not take.
free_left = Counter(desc_left)
free_left.subtract(rec_left)
assert all(v >= 0 for v in free_left.values()), free_left
# Roots with children that are not fixed: small sizes.
for n in nodes:
    if n.parent is None and n.children and n.size is None:
        n.size = pick(free_left, 1, True)
        free_left[n.size] -= 1
# Classes with subclasses, from the top: a little above the parent.
step = 0
for n in order:
    if n.size is not None or not n.children:
        continue
    step += 1
    pool = rec_left if n.record else free_left
    if step % 3 == 0 and pool[n.parent.size] > 0 and n.parent.size > 1 and n.parent is not S:
        n.size = n.parent.size
    else:
        n.size = pick(pool, 15 if n.parent is S else n.parent.size, True)
    pool[n.size] -= 1
# Everything else (leaves and childless roots) from two pools, then swaps
# until every child is at least its parent and 87 links are equal.
leaf_pools = []
for pool, members in ((rec_left, [n for n in nodes if n.size is None and n.record]),
                      (free_left, [n for n in nodes if n.size is None and not n.record])):
    values = sorted(pool.elements())
    assert len(values) == len(members), (len(values), len(members))
    rnd.shuffle(values)
    for n, v in zip(members, values):
        n.size = v
    leaf_pools.append(members)


def bad(n):
    if n.parent is None:
        return False
    if n.parent is S and not 16 <= n.size <= 144:
        return True
    return n.size < n.parent.size or n.size == 1


def eq(n):
    return n.parent is not None and n.size == n.parent.size


def score():
    links = [n for n in nodes if n.parent is not None]
    return sum(1 for n in links if bad(n)) * 1000 + abs(sum(1 for n in links if eq(n)) - 87)


cur = score()
tries = 0
while cur > 0:
    tries += 1
    if tries > 100000:
        for n in nodes:
            if bad(n):
                print("bad", n.size, n.parent.size, n.record, bool(n.children), n.parent is S, file=sys.stderr)
        raise SystemExit(cur)
    pool = leaf_pools[rnd.random() < 0.5]
    a, b = rnd.choice(pool), rnd.choice(pool)
    if a is b or a.size == b.size:
        continue
    before = bad(a) * 1000 + bad(b) * 1000
    a.size, b.size = b.size, a.size
    after = bad(a) * 1000 + bad(b) * 1000
    if after > before:
        a.size, b.size = b.size, a.size
        continue
    new = score()
    if new > cur:
        a.size, b.size = b.size, a.size
    else:
        cur = new
links = [n for n in nodes if n.parent is not None]
assert all(n.size >= n.parent.size for n in links)
n_equal = sum(1 for n in links if n.size == n.parent.size)
assert n_equal == 87, n_equal
assert Counter(n.size for n in nodes) == Counter(desc_hist)
assert Counter((16 if n is R else n.size) for n in recorded) == Counter(rec_hist)
assert all(n.parent is None for n in nodes if n.size == 1)

# ----- interfaces ------------------------------------------------------------
for n in [R, R2] + lone8:
    n.ifc = 1
ifc_children = [n for n in CB.children if n.children == [] and not n.final][10:22]
for n in ifc_children:
    n.ifc = 1
tags['four-interfaces'].ifc = 4
three_if = [n for n in CB.children if n.children and n.ifc == 0 and n is not tags['attributes']
            and n is not tags['largest']][0]
three_if.ifc = 3
assert Counter(n.ifc for n in nodes) == Counter({0: 759, 1: 18, 3: 1, 4: 1})

# ----- members ---------------------------------------------------------------
fixed_members = {R: 0, CB: 1, R2: 0, S: 1, T: 0, hv: 28, mm: 86, nav: 12, tags['largest']: 4,
                 tags['largest-child']: 0, tags['four-interfaces']: 3, tags['attributes']: 4,
                 tags['deepest']: 2, final_child: 0}
for n in lone8:
    fixed_members[n] = 0
for n, m in fixed_members.items():
    n.members = m
fixed_enums = {R: 0, CB: 0, R2: 0, S: 3, T: 0, hv: 3, mm: 3, nav: 4, tags['largest']: 0,
               tags['largest-child']: 0, tags['four-interfaces']: 1, tags['attributes']: 0,
               tags['deepest']: 0, final_child: 0}
for n in lone8:
    fixed_enums[n] = 0
for n, e in fixed_enums.items():
    n.enums = e
one_byte = [n for n in nodes if n.size == 1]
assert len(one_byte) == 25
for i, n in enumerate(n for n in one_byte if n is not T):
    if i < 12:
        n.members, n.enums = 0, (1 if i < 8 else 2)
    elif i < 19:
        n.members, n.enums = 0, 0
    else:
        n.members, n.enums = 1, (1 if i % 2 else 0)
for n in flag_roots:
    if n.members is None:
        n.members = 3

mem_hist = {0: 121, 1: 146, 2: 149, 3: 83, 4: 68, 5: 41, 6: 35, 7: 31, 8: 22, 9: 19, 10: 14}
big = [11] * 7 + [12] * 6 + [13] * 5 + [14] * 5 + [15] * 4 + [16] * 4 + [17] * 3 + [18] * 3 + [19] * 2 + \
      [20] * 2 + [21] + [22] * 2 + [24] + [26] + [28] + [30] + [33] + [86]
assert len(big) == 50
deficit = 952 - sum(big)
i = 0
while deficit > 0:
    k = 7 + (i % 40)
    if big[k] < 40 and big[k] not in (12, 28):
        big[k] += 1
        deficit -= 1
    i += 1
big.sort()
assert sum(big) == 952 and big.count(86) == 1 and max(big[:-1]) < 86
mem_left = Counter(mem_hist)
for x in big:
    mem_left[x] += 1
for n in nodes:
    if n.members is not None:
        mem_left[n.members] -= 1
assert all(v >= 0 for v in mem_left.values()), mem_left

# The rest at random, then swaps until 117 children declare fewer members
# than their parent, 82 of them none.
free_nodes = [n for n in nodes if n.members is None]
values = sorted(mem_left.elements())
assert len(values) == len(free_nodes), (len(values), len(free_nodes))
rnd.shuffle(values)
for n, m in zip(free_nodes, values):
    n.members = m
flag_set = set(flag_roots)


def member_score():
    fewer = [n for n in links if n.members < n.parent.members]
    zero = sum(1 for n in fewer if n.members == 0)
    wrong = sum(1 for n in flag_set if n.members == 0)
    return abs(len(fewer) - 117) + abs(zero - 82) + wrong * 10


cur = member_score()
tries = 0
while cur > 0:
    tries += 1
    if tries > 200000:
        raise SystemExit('members: %d' % cur)
    a, b = rnd.choice(free_nodes), rnd.choice(free_nodes)
    if a.members == b.members:
        continue
    a.members, b.members = b.members, a.members
    new = member_score()
    if new > cur:
        a.members, b.members = b.members, a.members
    else:
        cur = new
assert Counter(min(n.members, 11) for n in nodes) == Counter(
    {**{k: v for k, v in mem_hist.items()}, 11: 50}), Counter(min(n.members, 11) for n in nodes)
assert sum(n.members for n in nodes) == 3036
assert sum(1 for n in nodes if n.members) == 658

# ----- enums, versions, defaults, attributes, flags ------------------------------
def fill_rest(attr, hist):
    # The classes whose value is not fixed take what the histogram leaves.
    left = Counter(hist)
    for n in nodes:
        if getattr(n, attr) is not None:
            left[getattr(n, attr)] -= 1
    assert all(v >= 0 for v in left.values())
    free = [n for n in nodes if getattr(n, attr) is None]
    values = sorted(left.elements())
    rnd.shuffle(values)
    for n, v in zip(free, values):
        setattr(n, attr, v)


fill_rest('enums', {0: 646, 1: 85, 2: 26, 3: 14, 4: 6, 5: 2})
assert Counter(n.enums for n in nodes) == Counter({0: 646, 1: 85, 2: 26, 3: 14, 4: 6, 5: 2})
assert sum(n.enums for n in nodes) == 213

ver_hist = Counter({0: 544, 1: 125, 2: 48, 3: 21, 4: 12, 5: 4, 6: 5, 7: 3, 35: 1, 30: 2, 14: 1,
                    8: 2, 9: 2, 10: 2, 11: 1, 12: 1, 13: 1, 16: 1, 18: 1, 21: 1, 24: 1})
assert sum(ver_hist.values()) == 779
fixed_versions = {hv: 35, nav: 14, tags['deepest']: 2, R: 0, CB: 0, mm: 0, tags['largest']: 0,
                  tags['largest-child']: 0, tags['four-interfaces']: 0, tags['attributes']: 0, S: 0,
                  final_child: 0}
for n, ver in fixed_versions.items():
    n.version = ver
fill_rest('version', ver_hist)
assert sum(1 for n in nodes if n.version > 7) == 17
assert sorted(n.version for n in nodes)[-3:] == [30, 30, 35]

no_defaults = {mm, tags['largest'], tags['four-interfaces'], tags['deepest'], S}
with_defaults = [nav, hv, tags['attributes']]
cands = [n for n in nodes if n.members and n not in no_defaults and n not in with_defaults]
rnd.shuffle(cands)
for n in with_defaults + cands[:122 - len(with_defaults)]:
    n.defaults = True
tags['attributes'].attrs = True
[n for n in cands[200:] if n.members][0].attrs = True
flagged = flag_roots + [n for n in main_lone[:60] if n.members][:3] + [mm] + \
    [n for n in CB.children if n.members and n not in (mm, hv, nav) and not n.final and n.ifc == 0][:1]
for n in flagged:
    n.flags = 1
assert sum(1 for n in nodes if n.flags) == 13
assert sum(1 for n in nodes if n.defaults) == 122 and sum(1 for n in nodes if n.attrs) == 2

# ----- telling rows ------------------------------------------------------------
def row(n):
    return (n.size, n.ifc, n.enums, n.members, n.defaults, n.attrs, n.flags, n.version)


assert row(R) == (8, 1, 0, 0, False, False, 0, 0)
assert row(CB) == (16, 0, 0, 1, False, False, 0, 0)
assert row(nav) == (176, 0, 4, 12, True, False, 0, 14)
assert row(hv) == (688, 0, 3, 28, True, False, 0, 35)
assert row(mm) == (1088, 0, 3, 86, False, False, 1, 0)
assert row(tags['largest']) == (3472, 0, 0, 4, False, False, 0, 0)
assert row(tags['largest-child']) == (3472, 0, 0, 0, False, False, 0, 0)
assert row(tags['four-interfaces']) == (72, 4, 1, 3, False, False, 0, 0)
assert len(tags['four-interfaces'].children) == 7
assert row(tags['attributes']) == (48, 0, 0, 4, True, True, 0, 0) and len(tags['attributes'].children) == 4
assert row(tags['deepest']) == (128, 0, 0, 2, False, False, 0, 2) and tags['deepest'].depth == 8
assert row(S) == (2, 0, 3, 1, False, False, 0, 0)
assert row(final_child) == (248, 0, 0, 0, False, False, 0, 0)
assert all(not n.enums and not n.members for n in [T])

# ----- names -------------------------------------------------------------------
first_words = ['Rigid', 'Soft', 'Nav', 'Path', 'Mesh', 'Shape', 'Body', 'Contact', 'Query', 'Cast', 'Motion',
               'Joint', 'Constraint', 'Character', 'Vehicle', 'World', 'Broad', 'Narrow', 'Island', 'Solver',
               'Volume', 'Face', 'Edge', 'Graph', 'Cluster', 'Section', 'Agent', 'Obstacle', 'Phantom', 'Trigger',
               'Material', 'Filter', 'Layer', 'Sweep', 'Ray', 'Bounds', 'Sphere', 'Capsule', 'Box', 'Convex']
second_words = ['', 'Mesh', 'Shape', 'Body', 'Path', 'Set', 'Link', 'Grid', 'Tree', 'Pair', 'Group', 'Cell']
suffixes = ['Desc', 'Info', 'Data', 'Setup', 'Params', 'State', 'Instance', 'Record', 'Component', 'Listener',
            'Handler', 'Node', 'Builder', 'Result', 'Entry', 'Settings']
all_names = []
for s1 in suffixes:
    for w2 in second_words:
        for w1 in first_words:
            all_names.append('mw' + w1 + w2 + s1)
rnd.shuffle(all_names)
main_nodes = [n for n in nodes if not n.final]
assert len(main_nodes) == 771
for n, name in zip(main_nodes + [final_child], all_names):
    n.name = name
nav.name = 'mwNavMeshGenerationSettings'
for n in final_roots:
    n.name = n.name_of.name
names = Counter(n.name for n in nodes)
assert len(names) == 772 and len(set(n.name for n in main_nodes)) == 771
assert sorted(c for c in names.values() if c > 1) == [2, 2, 3, 4]

member_words = ['radius', 'height', 'mass', 'friction', 'layer', 'flags', 'offset', 'extent', 'count', 'limit',
                'speed', 'angle', 'weight', 'scale', 'margin', 'priority', 'mode', 'type', 'filter', 'target',
                'origin', 'normal', 'cost', 'step', 'depth']
member_tails = ['', 'Min', 'Max', 'Scale', 'Index', 'Bias', 'Count', 'Mask', 'Ratio', 'Limit']

# ----- writable member lists and enumeration references ---------------------------
with_members = [n for n in nodes if n.members]
assert len(with_members) == 658
ref_counts = [4, 4, 3, 3, 3, 3] + [2] * 21 + [1] * 75
writable = []
pool = [n for n in with_members if not n.final]
rnd.shuffle(pool)
for k in ref_counts:
    n = next(m for m in pool if m.members >= k and m not in writable)
    writable.append(n)
    n.ref_count = k
assert len(writable) == 102
var_uses = [1] * 102 + [2] * 5 + [3] * 3 + [4] + [6]
assert len(var_uses) == 112 and sum(var_uses) == 131
# Lists that name one variable twice: six lists of two or more references.
dup_lists = [n for n in writable if n.ref_count >= 2][:6]
while True:
    tokens = [v for v, c in enumerate(var_uses) for _ in range(c)]
    rnd.shuffle(tokens)
    ok = True
    pos = 0
    for n in writable:
        distinct = n.ref_count - (1 if n in dup_lists else 0)
        mine = tokens[pos:pos + distinct]
        pos += distinct
        if len(set(mine)) != len(mine):
            ok = False
            break
        n.refs = mine + ([mine[0]] if n in dup_lists else [])
    if ok:
        break
assert sum(len(n.refs) for n in writable) == 137
declared = [(n, i) for n in nodes for i in range(n.enums)]
assert len(declared) == 213
rnd.shuffle(declared)
var_enum = declared[:112]
per_var = Counter(v for n in writable for v in set(n.refs))
assert sorted(Counter(per_var.values()).items()) == [(1, 102), (2, 5), (3, 3), (4, 1), (6, 1)]
assert sorted(Counter(len(n.refs) for n in writable).items()) == [(1, 75), (2, 21), (3, 4), (4, 2)]

# ----- start-up order ------------------------------------------------------------------
early = set(CB.children[:58])  # the base comes after 58 of its children
early.discard(final_child)
assert len(early) == 58
early.add(CB)  # and before its own root
others = [n for n in links if n.parent not in (CB, R)]
rnd.shuffle(others)
for n in others[:106]:
    early.add(n)
assert len(early) == 165
list_before = set(writable[:30])
steps = []  # (kind, index)
index_of = {n: i for i, n in enumerate(nodes)}
record_nodes = [R] + [n for n in nodes if n.record and n is not R]
record_index = {n: i for i, n in enumerate(record_nodes)}
writable_index = {n: i for i, n in enumerate(writable)}


def emit(n):
    for c in n.children:
        if c in early and not c.final:
            emit(c)
    if n in list_before:
        steps.append(('MemberEnums', writable_index[n]))
    steps.append(('Descriptor', index_of[n]))
    if n.record and n is not R:
        steps.append(('ClassRecord', record_index[n]))
    if n in writable_index and n not in list_before:
        steps.append(('MemberEnums', writable_index[n]))
    for c in n.children:
        if c not in early and not c.final:
            emit(c)


# The root's record is filled in an earlier unit, long before the root.
steps.append(('ClassRecord', 0))
for n in nodes:
    if n.parent is None and not n.final:
        emit(n)
for n in final_roots + [final_child]:
    emit(n)
built = [i for k, i in steps if k == 'Descriptor']
assert len(built) == 779 and len(set(built)) == 779
where = {nodes[i]: p for p, i in enumerate(built)}
assert sum(1 for n in links if where[n] < where[n.parent]) == 165
assert sum(1 for c in CB.children if where[c] < where[CB]) == 58 and where[CB] < where[R]
assert [nodes[i] for i in built[-8:]] == final_roots + [final_child]
fp = sorted(where[n] for n in flag_roots)
assert fp == list(range(fp[0], fp[0] + 8))
assert [nodes[i].size for i in sorted(index_of[n] for n in flag_roots)] == [192, 560, 32, 8, 32, 128, 16, 64]

# The runtime's other start-up steps, spread over its units in the order in
# which they run; the last units add the vector blocks, the three-component
# pairs and two objects.
runtime_steps = (
    [('ThreadSlot', 0), ('ThreadSlot', 1), ('ThreadSlot', 2), ('Lock', 0), ('PackedValue', 0), ('Flag', 0),
     ('AtomicField', 0), ('ClearedTable', 0), ('PackedValue', 1), ('Splat', 0), ('Splat', 1), ('Splat', 2),
     ('Splat', 3)] +
    [('StaticObject', i) for i in range(4)] + [('PlainObject', i) for i in range(3)] +
    [('RegistrationNode', i) for i in range(16)] + [('FunctionEntry', i) for i in range(11)])
# Spread: insert the runtime steps at even distances through the main set.
cut = next(p for p, (k, i) in enumerate(steps) if k == 'Descriptor' and nodes[i] is final_roots[0])
head, tail = steps[:cut], steps[cut:]
spread = []
stride = len(head) // (len(runtime_steps) + 1)
for p, s in enumerate(head):
    spread.append(s)
    if p % stride == stride - 1 and runtime_steps:
        spread.append(runtime_steps.pop(0))
spread.extend(runtime_steps)
last_units = [('VectorPair', 0), ('VectorPair', 1)] + [('VectorBlock', i) for i in range(32)] + \
    [('StaticObject', 4), ('StaticObject', 5)]
steps = spread + tail + last_units

# ----- output ----------------------------------------------------------------------------
text = []
text_len = [0]
text_at = {}


def intern(t):
    if t not in text_at:
        text_at[t] = text_len[0]
        text.append(t)
        text_len[0] += len(t) + 1
    return text_at[t]


for n in main_nodes + [final_child]:
    intern(n.name)
enum_rows, item_rows = [], []
enum_first = {}
for n in nodes:
    enum_first[n] = len(enum_rows)
    for i in range(n.enums):
        items = 2 + (index_of[n] + i) % 4
        enum_rows.append((intern('%sEnum%d' % (n.name[2:], i)), len(item_rows), items))
        for k in range(items):
            item_rows.append((intern('%s%d' % (['Off', 'On', 'Auto', 'Fixed', 'Dynamic'][k], i)), k))
enum_of = {}
for (n, i) in declared:
    enum_of[(n, i)] = enum_first[n] + i
ro_members, rw_members = [], []
member_first = {}
fixes = []  # per writable list, (member index in the writable array, variable)
list_fixes = {}
default_values = []
default_first = {}
types = [1, 2, 3, 4, 5, 6, 8, 9]
for n in nodes:
    if not n.members:
        continue
    rows = rw_members if n in writable_index else ro_members
    member_first[n] = len(rows)
    offset = n.parent.size if n.parent is not None else 0
    nrefs = len(n.refs) if n in writable_index else 0
    for k in range(n.members):
        w = member_words[(index_of[n] * 7 + k) % len(member_words)]
        tail_word = member_tails[(index_of[n] + k * 3) % len(member_tails)]
        mtype = 7 if k < nrefs else types[(index_of[n] + k) % len(types)]
        rows.append((intern(w + tail_word), mtype, min(offset + 4 * k, 65535)))
    if n.defaults:
        default_first[n] = len(default_values)
        for k in range(n.members):
            default_values.append(((index_of[n] + k) % 9) * 0.5)
for n in writable:
    list_fixes[n] = (len(fixes), len(n.refs))
    for k, var in enumerate(n.refs):
        fixes.append((member_first[n] + k, var))
var_rows = [enum_of[var_enum[v]] for v in range(112)]
records = [(index_of[n], 16 if n is R else n.size) for n in record_nodes]
# One named function entry carries a class's very name text.
entry_class = index_of[CB]

out = []
w = out.append
w('// Generated by scripts/gen_middleware_classes.py; do not edit by hand.')
w('// The class descriptors, lists, blocks, records and start-up steps of the')
w('// physics and navigation runtime (see class_table.h).')
w('#include "middleware/physics/class_table.h"')
w('')
w('namespace engine::middleware {')
w('')
w('using namespace engine::phx;')
w('')
w('const char ClassTableText[] =')
line = '   '
for t in text:
    piece = ' "%s\\0"' % t
    if len(line) + len(piece) > 110:
        w(line)
        line = '   '
    line += piece
w(line + ';')
w('const int32_t ClassTableTextSize = %d;' % text_len[0])
w('')


def table(decl, rows, fmt, per_line):
    # Unsized: a row count that differs from the header's constant is a
    # conflicting declaration, not a silently zero-filled tail.
    w(decl[:decl.index('[')] + '[] = {')
    line = ' '
    for r in rows:
        piece = ' ' + fmt(r) + ','
        if len(line) + len(piece) > 110:
            w(line)
            line = ' '
        line += piece
    w(line)
    w('};')
    w('')


def ptr(off):
    return 'ClassTableText + %d' % off


table('const MiddlewareEnumItem ClassEnumItems[ClassEnumItemCount]', item_rows,
      lambda r: '{%s, %d}' % (ptr(r[0]), r[1]), 2)
table('const MiddlewareClassEnum ClassEnums[ClassEnumCount]', enum_rows,
      lambda r: '{%s, ClassEnumItems + %d, %d, 0}' % (ptr(r[0]), r[1], r[2]), 2)
table('const MiddlewareClassMember ReadOnlyClassMembers[ReadOnlyClassMemberCount]', ro_members,
      lambda r: '{%s, %d, nullptr, %d, 0}' % (ptr(r[0]), r[1], r[2]), 2)
table('MiddlewareClassMember WritableClassMembers[WritableClassMemberCount]', rw_members,
      lambda r: '{%s, %d, nullptr, %d, 0}' % (ptr(r[0]), r[1], r[2]), 2)
table('const float ClassDefaultValues[ClassDefaultValueCount]', default_values,
      lambda v: ('%.1ff' % v), 10)
w('const uint32_t ClassAttributeBlocks[ClassAttributeBlockCount][4] = {{1, 0, 0, 2}, {3, 1, 0, 0}};')
w('')
table('const MiddlewareClassEnum* const EnumReferences[EnumReferenceCount]', var_rows,
      lambda e: '&ClassEnums[%d]' % e, 6)
table('const EnumReferenceFix EnumReferenceFixes[EnumReferenceFixCount]', fixes,
      lambda r: '{%d, %d}' % r, 8)
table('const WritableMemberList WritableMemberLists[WritableMemberListCount]',
      [(index_of[n],) + list_fixes[n] for n in writable], lambda r: '{%d, %d, %d}' % r, 6)
attr_index = {}
for n in nodes:
    if n.attrs:
        attr_index[n] = len(attr_index)


def class_row(n):
    return '{%d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d}' % (
        text_at[n.name], index_of[n.parent] if n.parent is not None else -1, n.size, n.ifc,
        enum_first[n], n.enums, member_first.get(n, 0), n.members, 1 if n in writable_index else 0,
        default_first.get(n, -1), attr_index.get(n, -1), n.flags, n.version)


w('// name, parent, objectSize, interfaceCount, first enum, enumCount, first member,')
w('// memberCount, writable, first default, attribute block, flags, version')
table('const ClassRow ClassRows[ClassDescriptorCount]', nodes, class_row, 2)
table('const RecordRow RecordRows[ClassRecordCount]', records, lambda r: '{%d, %d}' % r, 6)
kinds = ['Descriptor', 'MemberEnums', 'ClassRecord', 'ThreadSlot', 'RegistrationNode', 'FunctionEntry',
         'StaticObject', 'PlainObject', 'Lock', 'PackedValue', 'Flag', 'AtomicField', 'ClearedTable', 'Splat',
         'VectorPair', 'VectorBlock']
assert all(k in kinds for k, _ in steps)
table('const StartupStep StartupSteps[StartupStepCount]', steps,
      lambda s: '{StepKind::%s, %d}' % s, 4)
w('const int32_t NamedEntryClass = %d;' % entry_class)
w('const int32_t NavigationBuildClass = %d;' % index_of[nav])
w('const int32_t FinalGroupStep = %d;' % steps.index(('Descriptor', index_of[final_roots[0]])))
w('')
w('}  // namespace engine::middleware')

counts = {
    'ClassDescriptorCount': 779, 'ClassEnumCount': len(enum_rows), 'ClassEnumItemCount': len(item_rows),
    'ReadOnlyClassMemberCount': len(ro_members), 'WritableClassMemberCount': len(rw_members),
    'ClassDefaultValueCount': len(default_values), 'ClassAttributeBlockCount': 2,
    'EnumReferenceCount': 112, 'EnumReferenceFixCount': len(fixes), 'WritableMemberListCount': 102,
    'ClassRecordCount': 306, 'StartupStepCount': len(steps)}
print('\n'.join(out))
for k, v in counts.items():
    print('%s = %d' % (k, v), file=sys.stderr)
