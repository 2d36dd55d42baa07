/*
 * Builds and keeps one list of box shapes per live model instance, made on demand by ListOf and
 * filled by RebuildProxyList. All functions work on the one vector behind Lists(), and each list
 * owns a reference to every shape in it. A list found through ListOf is valid until its model is
 * gone and ListOf runs again, or until Reset.
 */
#include "physics/model_physics.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/scene/model_instance.h"
#include "platform/physics/physics_engine.h"

namespace engine {

namespace {

// Lists are held by pointer so that their addresses survive growth of the vector; callers keep
// what ListOf returned while others are added.
std::vector<std::unique_ptr<ModelPhysicsList>>& Lists() {
  static std::vector<std::unique_ptr<ModelPhysicsList>> lists;
  return lists;
}


// A box around the part's triangles, centred where they are; none for a
// part without (finite) triangles.
bool MakeEntry(const SceneNode& node, ModelPhysicsEntry* out) {
  const size_t corners = std::min(node.meshTriangles.size(), ModelPhysicsList::MaxPartTriangles * 3);
  if (corners < 3) return false;
  Float3 lo = node.meshTriangles[0];
  Float3 hi = lo;
  for (size_t i = 0; i < corners; ++i) {
    const Float3& p = node.meshTriangles[i];
    // One bad corner among those read rejects the whole part.
    if (!IsFinite(p)) return false;
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  // Example: corners spanning (0,0,0) to (2,4,6) give half extents (1,2,3) and an offset of
  // (1,2,3). A flat part gets a zero half extent on that axis.
  const Vector4 half{(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f, 0};
  // The reference from this `new` passes to the entry. Copying an entry adds none, so only the
  // copy in `entries` may release it.
  auto* shape = new phx::BoxShape(half);
  out->part = node.index;
  out->shape = shape;
  out->offset = Matrix4::Translation({(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f});
  return true;
}

}  // namespace

void ModelPhysicsList::ReleaseEntries() {
  for (ModelPhysicsEntry& e : entries) {
    if (e.shape != nullptr) e.shape->RemoveReference();
  }
  entries.clear();
}

ModelPhysicsList* ModelPhysics::ListOf(ModelInstance* model) {
  if (model == nullptr) return nullptr;
  auto& lists = Lists();
  std::erase_if(lists, [](const std::unique_ptr<ModelPhysicsList>& l) { return !l->model.IsAlive(); });
  for (auto& l : lists) {
    if (l->model.Get() == model) return l.get();
  }
  auto list = std::make_unique<ModelPhysicsList>();
  list->model.Assign(model);
  if (!list->model.IsAlive()) return nullptr;
  lists.push_back(std::move(list));
  return lists.back().get();
}

void ModelPhysics::RebuildProxyList(ModelPhysicsList* list) {
  if (list == nullptr) return;
  // Released before the model is looked up, so a list whose model is gone ends up empty.
  list->ReleaseEntries();
  auto* model = list->model.GetAs<ModelInstance>();
  if (model == nullptr) return;
  SceneNodeTree& nodes = model->Nodes();
  list->entries.reserve(static_cast<size_t>(std::clamp(nodes.Count(), 0, ModelPhysicsList::MaxParts)));
  for (int32_t i = 0; i < nodes.Count(); ++i) {
    // The limit counts entries and not nodes, so nodes without triangles use none of it.
    if (static_cast<int32_t>(list->entries.size()) >= ModelPhysicsList::MaxParts) break;
    ModelPhysicsEntry entry;
    if (MakeEntry(*nodes.At(i), &entry)) list->entries.push_back(entry);
  }
}

bool ModelPhysics::PrepareModelPhysics(ModelPhysicsList* list) {
  if (list == nullptr) return false;
  list->flags |= ModelPhysicsList::PreparedBit;
  // A model that yields no entries is scanned again on each call, so triangles that arrive later
  // are still picked up.
  if (list->entries.empty()) RebuildProxyList(list);
  return !list->entries.empty();
}

int32_t ModelPhysics::RebuildListsOf(const ModelResource* resource) {
  int32_t rebuilt = 0;
  // Walks the vector directly, since ListOf could erase lists in the middle of the loop.
  for (auto& l : Lists()) {
    auto* model = l->model.GetAs<ModelInstance>();
    if (model == nullptr || resource == nullptr || model->resource != resource) continue;
    RebuildProxyList(l.get());
    ++rebuilt;
  }
  return rebuilt;
}

int32_t ModelPhysics::ListCount() { return static_cast<int32_t>(Lists().size()); }

void ModelPhysics::Reset() { Lists().clear(); }

}  // namespace engine
