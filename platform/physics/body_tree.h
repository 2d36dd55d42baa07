#pragma once
// The broad phase of a world's queries and contacts, and the triangles of a
// mesh for its casts: a bounding-volume tree of axis-aligned boxes, each
// leaf one body (or one triangle). Built top-down from a list of boxes; a
// leaf whose body moved gets its new box and its ancestors grow or shrink
// to fit (the tree stays exact, only its shape ages until the next build).
// Only the physics engine's sources include this header.
#include <cstddef>
#include <cstdint>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <type_traits>
#include <utility>
#include <vector>

namespace engine::phx {

class Body;

struct Aabb {
  float lo[3];
  float hi[3];
};

template <class Leaf>
class BoxTree {
 public:
  struct Entry {
    Aabb box;
    Leaf leaf;
    int32_t* leafSlot;  // receives the leaf's node, when not null
  };
  // Replaces the tree by one over `entries` (reordered).
  void Build(std::vector<Entry>& entries);
  // The leaf's body got the box `box`.
  void Update(int32_t leaf, const Aabb& box);
  bool Empty() const { return nodes_.empty(); }

  // Gives every leaf the payload `map` makes of its own.
  template <class Map>
  void MapLeaves(Map&& map) {
    for (Node& n : nodes_) {
      if (n.first >= 0) continue;
      n.leaf = map(n.leaf);
      if constexpr (kLeafInRef) {
        n.ref = ~n.leaf;
        (n.slot < 0 ? rootRef_ : pairs_[static_cast<size_t>(n.slot >> 1)].ref[n.slot & 1]) = n.ref;
      } else {
        leaves_[static_cast<size_t>(~n.ref)] = n.leaf;
      }
    }
  }

  // Every leaf whose box overlaps `q` (edges included).
  template <class Visit>
  void Overlapping(const Aabb& q, Visit&& visit) const {
    if (nodes_.empty()) return;
    int32_t stack[64];
    int32_t top = 0;
    stack[top++] = 0;
    while (top > 0) {
      const Node& n = nodes_[static_cast<size_t>(stack[--top])];
      if (n.hi[0] < q.lo[0] || n.lo[0] > q.hi[0] || n.hi[1] < q.lo[1] || n.lo[1] > q.hi[1] || n.hi[2] < q.lo[2] ||
          n.lo[2] > q.hi[2])
        continue;
      if (n.first < 0) {
        visit(n.leaf);
      } else {
        stack[top++] = n.first;
        stack[top++] = n.first + 1;
      }
    }
  }

  // Every leaf whose box, grown by `grow`, the segment o + d t meets for t
  // in [0, *limit], nearer boxes first. `visit` may lower *limit (a hit
  // found), which prunes what lies behind it. For index leaves, `ahead` is
  // told of a leaf some steps before it may be visited (or of leaf 0), so
  // that what the visit reads can be asked for early.
  template <class Visit>
  void AlongSegment(const float o[3], const float d[3], float grow, float* limit, Visit&& visit) const {
    AlongSegment(o, d, grow, limit, visit, [](Leaf) {});
  }
  template <class Visit, class Ahead>
  void AlongSegment(const float o[3], const float d[3], float grow, float* limit, Visit&& visit, Ahead&& ahead) const {
    if (nodes_.empty()) return;
    // Per axis, once a cast: the inverse direction and which bound the
    // segment meets first, so that a box test is loads, products and
    // min/max without a branch (a branch on which box is met or nearer
    // goes wrong about every other time). An axis the segment runs along
    // (d 0) gets an infinite inverse: its bounds give t of -inf and +inf
    // when the start lies between them (a start on a bound gives NaN,
    // which the min/max below pass over) and an empty span when it does
    // not.
    float inv[3], nearGrow[3];
    int nearSide[3], farSide[3];
    for (int i = 0; i < 3; ++i) {
      inv[i] = d[i] != 0.0f ? 1.0f / d[i] : std::numeric_limits<float>::infinity();
      nearSide[i] = inv[i] < 0.0f ? 3 + i : i;
      farSide[i] = inv[i] < 0.0f ? i : 3 + i;
      nearGrow[i] = inv[i] < 0.0f ? grow : -grow;
    }
    constexpr float kMissed = std::numeric_limits<float>::infinity();
    // The entry t of both boxes of a pair, each infinity when the segment
    // misses it before `top`; bit 0 and 1 of the result say which are met.
    auto enter = [&](const float (*bounds)[2], float top, float out[2]) {
#if defined(__SSE2__)
      __m128 t0 = _mm_setzero_ps(), t1 = _mm_set1_ps(top);
      for (int i = 0; i < 3; ++i) {
        const __m128 nearBound = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(bounds[nearSide[i]])));
        const __m128 farBound = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(bounds[farSide[i]])));
        const __m128 g = _mm_set1_ps(nearGrow[i]), start = _mm_set1_ps(o[i]), scale = _mm_set1_ps(inv[i]);
        const __m128 a = _mm_mul_ps(_mm_sub_ps(_mm_add_ps(nearBound, g), start), scale);
        const __m128 b = _mm_mul_ps(_mm_sub_ps(_mm_sub_ps(farBound, g), start), scale);
        // maxps/minps keep their second operand when the first is NaN.
        t0 = _mm_max_ps(a, t0);
        t1 = _mm_min_ps(b, t1);
      }
      const __m128 met = _mm_cmple_ps(t0, t1);
      const __m128 t = _mm_or_ps(_mm_and_ps(met, t0), _mm_andnot_ps(met, _mm_set1_ps(kMissed)));
      _mm_storel_pi(reinterpret_cast<__m64*>(out), t);
      return _mm_movemask_ps(met) & 3;
#else
      int met = 0;
      for (int side = 0; side < 2; ++side) {
        float t0 = 0.0f, t1 = top;
        for (int i = 0; i < 3; ++i) {
          const float a = (bounds[nearSide[i]][side] + nearGrow[i] - o[i]) * inv[i];
          const float b = (bounds[farSide[i]][side] - nearGrow[i] - o[i]) * inv[i];
          t0 = a > t0 ? a : t0;
          t1 = b < t1 ? b : t1;
        }
        out[side] = t0 <= t1 ? t0 : kMissed;
        met |= t0 <= t1 ? 1 << side : 0;
      }
      return met;
#endif
    };
    struct Item {
      int32_t ref;  // a pair's index, or ~leaf
      float t;
    };
    Item stack[64];
    int32_t top = 0;
    float rootT[2];
    if ((enter(root_, *limit, rootT) & 1) == 0) return;
    int32_t ref = rootRef_;
    for (;;) {
      if (ref < 0) {
        if constexpr (kLeafInRef) {
          visit(~ref);
        } else {
          visit(leaves_[static_cast<size_t>(~ref)]);
        }
      } else {
        const Pair& pair = pairs_[static_cast<size_t>(ref)];
#if defined(__SSE2__)
        // The walk is a chain of loads, each pair's address read from the
        // one before: asking for both children now overlaps their misses
        // with this step's work (and the farther one's with the nearer
        // one's subtree). A leaf asks for pair 0, which is at hand.
        for (int side = 0; side < 2; ++side) {
          const int32_t child = pair.ref[side];
          _mm_prefetch(reinterpret_cast<const char*>(&pairs_[static_cast<size_t>(child < 0 ? 0 : child)]), _MM_HINT_T0);
          if constexpr (kLeafInRef) ahead(child < 0 ? ~child : 0);
        }
#else
        if constexpr (kLeafInRef) {
          for (int side = 0; side < 2; ++side) ahead(pair.ref[side] < 0 ? ~pair.ref[side] : 0);
        }
#endif
        float t[2];
        const int met = enter(pair.bounds, *limit, t);
        // The farther child on the stack when both are met (the first is
        // the nearer when they tie), written whatever is met and kept by
        // the count; the nearer one next, without a trip through the
        // stack (met before the limit, which has not moved since).
        const int nearer = t[0] > t[1] ? 1 : 0;
        stack[top] = {pair.ref[nearer ^ 1], t[nearer ^ 1]};
        top += met == 3 ? 1 : 0;
        if (met != 0) {
          ref = pair.ref[nearer];
          continue;
        }
      }
      // The nearest box left that does not lie behind the limit.
      for (;;) {
        if (top == 0) return;
        const Item& item = stack[--top];
        if (!(item.t > *limit)) {
          ref = item.ref;
          break;
        }
      }
    }
  }

 private:
  struct Node {
    float lo[3];
    int32_t first;  // the first of two children (inner nodes), -1 for a leaf
    float hi[3];
    int32_t parent;
    Leaf leaf;  // leaves only
    int32_t ref;    // its pair (inner nodes) or ~its place in leaves_ (~its leaf for index leaves)
    int32_t slot;   // where its box lies among the pairs: pair * 2 + side, -1 for the root
  };
  // What the casts walk: an inner node's two children's boxes (min xyz,
  // max xyz each) and what they are, in one cache line, so that a step
  // down reads one line and no child node.
  struct alignas(64) Pair {
    float bounds[6][2];  // min x, y, z, max x, y, z; each of both children
    int32_t ref[2];      // a pair's index, or ~leaf
  };
  // Index leaves (never negative) stand in the walk's references
  // themselves, which saves the walk a load per leaf.
  static constexpr bool kLeafInRef = std::is_same_v<Leaf, int32_t>;
  // Fills node `self` with the entries [begin, end).
  void BuildRange(std::vector<Entry>& entries, size_t begin, size_t end, int32_t self);
  // Copies node `self`'s box to where the casts read it.
  void StoreBox(int32_t self);
  std::vector<Node> nodes_;
  std::vector<Pair> pairs_;
  std::vector<Leaf> leaves_;  // in the order of the build (pointer leaves only)
  float root_[6][2] = {};  // the root's box, as a pair's first child
  int32_t rootRef_ = 0;
};

using BodyTree = BoxTree<Body*>;
// A mesh's triangles by index.
using TriangleTree = BoxTree<int32_t>;

}  // namespace engine::phx
