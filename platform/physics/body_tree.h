#pragma once
// The broad phase of a world's queries and contacts, and the triangles of a
// mesh for its casts: a bounding-volume tree of axis-aligned boxes, each
// leaf one body (or one triangle). Built top-down from a list of boxes; a
// leaf whose body moved gets its new box and its ancestors grow or shrink
// to fit (the tree stays exact, only its shape ages until the next build).
// Only the physics engine's sources include this header.
#include <cstddef>
#include <cstdint>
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
    for (Node& n : nodes_)
      if (n.first < 0) n.leaf = map(n.leaf);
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
  // found), which prunes what lies behind it.
  template <class Visit>
  void AlongSegment(const float o[3], const float d[3], float grow, float* limit, Visit&& visit) const {
    if (nodes_.empty()) return;
    float inv[3];
    for (int i = 0; i < 3; ++i) inv[i] = d[i] != 0.0f ? 1.0f / d[i] : 0.0f;
    auto enter = [&](const Node& n, float* t) {
      float t0 = 0.0f, t1 = *limit;
      for (int i = 0; i < 3; ++i) {
        const float lo = n.lo[i] - grow, hi = n.hi[i] + grow;
        if (d[i] == 0.0f) {
          if (o[i] < lo || o[i] > hi) return false;
          continue;
        }
        float a = (lo - o[i]) * inv[i], b = (hi - o[i]) * inv[i];
        if (a > b) std::swap(a, b);
        t0 = a > t0 ? a : t0;
        t1 = b < t1 ? b : t1;
        if (t0 > t1) return false;
      }
      *t = t0;
      return true;
    };
    struct Item {
      int32_t node;
      float t;
    };
    Item stack[64];
    int32_t top = 0;
    float t = 0;
    if (!enter(nodes_[0], &t)) return;
    stack[top++] = {0, t};
    while (top > 0) {
      const Item item = stack[--top];
      if (item.t > *limit) continue;
      const Node& n = nodes_[static_cast<size_t>(item.node)];
      if (n.first < 0) {
        visit(n.leaf);
        continue;
      }
      float ta = 0, tb = 0;
      const bool a = enter(nodes_[static_cast<size_t>(n.first)], &ta);
      const bool b = enter(nodes_[static_cast<size_t>(n.first + 1)], &tb);
      // The nearer child on top of the stack.
      if (a && b) {
        if (ta <= tb) {
          stack[top++] = {n.first + 1, tb};
          stack[top++] = {n.first, ta};
        } else {
          stack[top++] = {n.first, ta};
          stack[top++] = {n.first + 1, tb};
        }
      } else if (a) {
        stack[top++] = {n.first, ta};
      } else if (b) {
        stack[top++] = {n.first + 1, tb};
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
  };
  // Fills node `self` with the entries [begin, end).
  void BuildRange(std::vector<Entry>& entries, size_t begin, size_t end, int32_t self);
  std::vector<Node> nodes_;
};

using BodyTree = BoxTree<Body*>;
// A mesh's triangles by index.
using TriangleTree = BoxTree<int32_t>;

}  // namespace engine::phx
