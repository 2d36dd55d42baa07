#include "effects/particles/node_culling.h"

#include <algorithm>
#include <cmath>

#include "core/scene/model_instance.h"

namespace engine {

namespace {

constexpr int32_t DrawnNodeProxyKind = 11;
constexpr int32_t PlainNodeProxyKind = 0;
constexpr uint32_t NoProxyDrawFlag = 0x400000;
constexpr uint32_t WorldAxesRole = 0x1;

// The mesh's box in the node's space: false without corners.
bool MeshBounds(const SceneNode& node, Float3* lo, Float3* hi) {
  if (node.meshTriangles.empty()) return false;
  *lo = *hi = node.meshTriangles.front();
  for (const Float3& p : node.meshTriangles) {
    *lo = Float3{std::min(lo->x, p.x), std::min(lo->y, p.y), std::min(lo->z, p.z)};
    *hi = Float3{std::max(hi->x, p.x), std::max(hi->y, p.y), std::max(hi->z, p.z)};
  }
  return true;
}

OrientedBox NodeBox(const SceneNode& node) {
  Float3 lo, hi;
  OrientedBox box;
  if (!MeshBounds(node, &lo, &hi)) {
    // No corners: a point at the node.
    box.origin = node.world.GetTranslation();
    box.extent = Float3{};
    return box;
  }
  if ((node.roleFlags & WorldAxesRole) != 0) {
    // The world-axis box of the placed corners.
    Float3 wlo = node.world.TransformPoint(lo), whi = wlo;
    for (int32_t corner = 1; corner < 8; ++corner) {
      const Float3 p{(corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z};
      const Float3 w = node.world.TransformPoint(p);
      wlo = Float3{std::min(wlo.x, w.x), std::min(wlo.y, w.y), std::min(wlo.z, w.z)};
      whi = Float3{std::max(whi.x, w.x), std::max(whi.y, w.y), std::max(whi.z, w.z)};
    }
    box.origin = wlo;
    box.extent = whi - wlo;
    return box;
  }
  // The node's own box: the mesh's corner placed, its axes the node's, the
  // extents scaled by the node's scale along each.
  box.origin = node.world.TransformPoint(lo);
  const Float3 size = hi - lo;
  for (int32_t a = 0; a < 3; ++a) {
    const Float3 axis{node.world.m[a][0], node.world.m[a][1], node.world.m[a][2]};
    const float length = Length(axis);
    box.Axis(a) = length > 0.0f ? axis * (1.0f / length) : Float3{a == 0 ? 1.0f : 0.0f, a == 1 ? 1.0f : 0.0f,
                                                                 a == 2 ? 1.0f : 0.0f};
    box.Extent(a) = (a == 0 ? size.x : a == 1 ? size.y : size.z) * length;
  }
  return box;
}

}  // namespace

SceneNode* FindAnchorNode(ModelInstance* model, std::string_view name) {
  if (model == nullptr) return nullptr;
  // A model carries no default anchor name: without a name the model
  // itself is the anchor.
  if (name.empty()) return model->OwnNode();
  SceneNode* node = model->Nodes().FindByName(name);
  return node != nullptr ? node : model->OwnNode();
}

bool EnableNodeCulling(const std::vector<SceneNode*>& nodes, NodeCullProxies& proxies) {
  if (nodes.empty() || nodes.front() == nullptr) return false;
  SceneNodeTree* tree = nodes.front()->GetNodeArray();
  if (tree == nullptr || tree->FindByName(NodeCullingKey) == nullptr) return false;
  for (SceneNode* node : nodes) {
    if (node == nullptr || !node->hasMesh) continue;
    int32_t kind = PlainNodeProxyKind;
    if (node->HasItems()) {
      if ((node->drawFlags & NoProxyDrawFlag) != 0 || (node->roleFlags & SceneNode::RoleComposite) != 0) continue;
      kind = DrawnNodeProxyKind;
    }
    auto entry = std::make_unique<NodeCullProxy>();
    entry->node = node;
    entry->proxy.Init(kind, 0);
    entry->proxy.SetBox(NodeBox(*node));
    proxies.push_back(std::move(entry));
  }
  return true;
}

}  // namespace engine
