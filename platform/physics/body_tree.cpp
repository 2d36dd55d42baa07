// The bounding-volume trees: a top-down build by median split and leaf
// updates that refit the ancestors.
#include "platform/physics/body_tree.h"

#include <algorithm>

namespace engine::phx {

template <class Leaf>
void BoxTree<Leaf>::Build(std::vector<Entry>& entries) {
  nodes_.clear();
  pairs_.clear();
  leaves_.clear();
  if (entries.empty()) return;
  nodes_.reserve(entries.size() * 2 - 1);
  nodes_.push_back({});
  nodes_[0].parent = -1;
  BuildRange(entries, 0, entries.size(), 0);
  // The casts' pairs in depth-first order, so that a pair's first child's
  // pair follows it in memory and a walk down reads ahead; the leaves in
  // the same order, which is the order of the entries (index leaves need
  // no list: they stand in the pairs).
  pairs_.resize(entries.size() - 1);
  if constexpr (!kLeafInRef) leaves_.resize(entries.size());
  int32_t pairCount = 0, leafCount = 0;
  std::vector<int32_t> pending{0};
  while (!pending.empty()) {
    Node& n = nodes_[static_cast<size_t>(pending.back())];
    pending.pop_back();
    if (n.first >= 0) {
      n.ref = pairCount++;
      pending.push_back(n.first + 1);
      pending.push_back(n.first);
    } else {
      if constexpr (kLeafInRef) {
        n.ref = ~n.leaf;
      } else {
        leaves_[static_cast<size_t>(leafCount)] = n.leaf;
        n.ref = ~leafCount++;
      }
    }
  }
  nodes_[0].slot = -1;
  for (const Node& n : nodes_) {
    if (n.first < 0) continue;
    for (int32_t side = 0; side < 2; ++side) {
      Node& child = nodes_[static_cast<size_t>(n.first + side)];
      pairs_[static_cast<size_t>(n.ref)].ref[side] = child.ref;
      child.slot = n.ref * 2 + side;
    }
  }
  for (size_t k = 0; k < nodes_.size(); ++k) StoreBox(static_cast<int32_t>(k));
  rootRef_ = nodes_[0].ref;
}

template <class Leaf>
void BoxTree<Leaf>::StoreBox(int32_t self) {
  const Node& n = nodes_[static_cast<size_t>(self)];
  float(*bounds)[2] = n.slot < 0 ? root_ : pairs_[static_cast<size_t>(n.slot >> 1)].bounds;
  const int side = n.slot < 0 ? 0 : n.slot & 1;
  for (int i = 0; i < 3; ++i) {
    bounds[i][side] = n.lo[i];
    bounds[3 + i][side] = n.hi[i];
  }
}

template <class Leaf>
void BoxTree<Leaf>::BuildRange(std::vector<Entry>& entries, size_t begin, size_t end, int32_t self) {
  float lo[3], hi[3], clo[3], chi[3];
  for (int i = 0; i < 3; ++i) {
    lo[i] = clo[i] = 1e30f;
    hi[i] = chi[i] = -1e30f;
  }
  for (size_t k = begin; k < end; ++k) {
    const Aabb& b = entries[k].box;
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], b.lo[i]);
      hi[i] = std::max(hi[i], b.hi[i]);
      const float c = 0.5f * (b.lo[i] + b.hi[i]);
      clo[i] = std::min(clo[i], c);
      chi[i] = std::max(chi[i], c);
    }
  }
  Node& node = nodes_[static_cast<size_t>(self)];
  std::copy(lo, lo + 3, node.lo);
  std::copy(hi, hi + 3, node.hi);
  node.leaf = Leaf{};
  node.first = -1;
  if (end - begin == 1) {
    node.leaf = entries[begin].leaf;
    if (entries[begin].leafSlot != nullptr) *entries[begin].leafSlot = self;
    return;
  }
  // Halves by count along the axis where the centres spread most: the
  // depth stays near log2 of the count, whatever the layout.
  int axis = 0;
  for (int i = 1; i < 3; ++i) {
    if (chi[i] - clo[i] > chi[axis] - clo[axis]) axis = i;
  }
  const size_t mid = begin + (end - begin) / 2;
  std::nth_element(entries.begin() + static_cast<std::ptrdiff_t>(begin), entries.begin() + static_cast<std::ptrdiff_t>(mid),
                   entries.begin() + static_cast<std::ptrdiff_t>(end), [axis](const Entry& a, const Entry& b) {
                     return a.box.lo[axis] + a.box.hi[axis] < b.box.lo[axis] + b.box.hi[axis];
                   });
  const auto first = static_cast<int32_t>(nodes_.size());
  nodes_.push_back({});
  nodes_.push_back({});
  nodes_[static_cast<size_t>(self)].first = first;
  nodes_[static_cast<size_t>(first)].parent = self;
  nodes_[static_cast<size_t>(first + 1)].parent = self;
  BuildRange(entries, begin, mid, first);
  BuildRange(entries, mid, end, first + 1);
}

template <class Leaf>
void BoxTree<Leaf>::Update(int32_t leaf, const Aabb& box) {
  if (leaf < 0 || static_cast<size_t>(leaf) >= nodes_.size()) return;
  Node* n = &nodes_[static_cast<size_t>(leaf)];
  std::copy(box.lo, box.lo + 3, n->lo);
  std::copy(box.hi, box.hi + 3, n->hi);
  StoreBox(leaf);
  for (int32_t p = n->parent; p >= 0; p = nodes_[static_cast<size_t>(p)].parent) {
    Node& parent = nodes_[static_cast<size_t>(p)];
    const Node& a = nodes_[static_cast<size_t>(parent.first)];
    const Node& b = nodes_[static_cast<size_t>(parent.first + 1)];
    bool same = true;
    for (int i = 0; i < 3; ++i) {
      const float lo = std::min(a.lo[i], b.lo[i]), hi = std::max(a.hi[i], b.hi[i]);
      same = same && lo == parent.lo[i] && hi == parent.hi[i];
      parent.lo[i] = lo;
      parent.hi[i] = hi;
    }
    if (same) break;  // nothing above changes
    StoreBox(p);
  }
}

template class BoxTree<Body*>;
template class BoxTree<int32_t>;

}  // namespace engine::phx
