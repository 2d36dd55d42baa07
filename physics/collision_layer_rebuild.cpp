/*
 * Merges the collision shapes of models, items and providers into combined shapes for each layer,
 * and adds fixed bodies to the physics worlds for the records on the body list. Layers 0 to 2 come
 * from the model lists, layer 3 from items and providers. Marking a layer dirty sets a flag; the
 * per-frame pass then rebuilds it: the old layer is released, records are gathered into a body and
 * a plain list, and these are packed into groups. One static State is shared throughout. Records
 * point into model entries and collision instances, which must stay in place until the layer is
 * built.
 */
#include "physics/collision_layer_rebuild.h"
#include "physics/physics_support.h"

#include <algorithm>
#include <vector>

#include "core/entity/entity.h"
#include "core/scene/model_instance.h"
#include "engine/log.h"
#include "physics/model_collision.h"
#include "physics/model_physics.h"
#include "physics/physics_runtime.h"
#include "script/utility/editable_mesh.h"
#include "script/utility/mesh_bindings.h"

namespace engine {

namespace {

// Records of layers 0-2 (one pair shared by the three) and of layer 3; the
// lists keep their storage from one rebuild to the next.
struct RecordLists {
  std::vector<CollisionRecord> plain;
  std::vector<CollisionRecord> bodies;
  void Clear(size_t reserve) {
    plain.clear();
    bodies.clear();
    plain.reserve(reserve);
    bodies.reserve(reserve);
  }
};

// The provider is not owned: a rebuild calls through this pointer, so it must stay alive until it
// is removed or Reset clears the list.
struct ProviderEntry {
  CollisionProvider* provider;
  std::vector<CollisionSlot> slots;
};

struct State {
  RecordLists models;
  RecordLists items;
  std::vector<CollisionLayerEntry> tables[2];  // plain, bodies
  std::vector<ProviderEntry> providers;
  int32_t rebuilds = 0;
};

State& S() {
  static State state;
  return state;
}

// The primary world alone decides whether a rebuild runs; a null secondary world is skipped later,
// in MakeBodies.
bool HaveWorld() { return GetPhysicsRuntime().primaryWorld != nullptr; }

// The records of a model: one per collision part whose node exists.
void GatherModel(ModelInstance* model, RecordLists& lists) {
  ModelPhysicsList* physics = ModelPhysics::ListOf(model);
  if (physics == nullptr) return;
  // Bit 0x80 of the model's flags sends all its parts to the body list; without it they go to the
  // plain list, which gets no bodies.
  std::vector<CollisionRecord>& list = (model->flags & 0x80u) != 0 ? lists.bodies : lists.plain;
  SceneNodeTree& nodes = model->Nodes();
  for (ModelPhysicsEntry& entry : physics->entries) {
    const SceneNode* node = entry.part >= 0 ? nodes.At(entry.part) : nullptr;
    if (node == nullptr || entry.shape == nullptr) continue;
    entry.collision = phx::CollisionPart{};
    entry.collision.kinds[0] = entry.shape;
    // The placement is computed now, so a node that moves later keeps its old place in this layer
    // until the next rebuild. The record points at the entry's own collision part, so the entries
    // must not be moved or freed before BuildCollisionLayer has run.
    list.push_back(CollisionRecord{entry.offset * node->world, model, &entry.collision});
  }
}

// The mesh's triangles in its entity's space (the mesh's own corners, read
// through the mesh object as a triangle source); null for a mesh without
// triangles.
phx::Shape* MeshCollisionShape(ScriptObject* meshObject, const script::EditableMesh& mesh) {
  // The returned shape carries a reference that the caller has to drop.
  if (mesh.TriangleCount() <= 0 || mesh.VertexCount() <= 0) return nullptr;
  const EditableMeshShapeSource source(meshObject);
  std::vector<float> vertices;
  std::vector<uint32_t> indices;
  vertices.reserve(static_cast<size_t>(mesh.TriangleCount()) * 9);
  for (int32_t t = 0; t < mesh.TriangleCount(); ++t) {
    Float3 corners[3];
    if (!source.Corners(t, corners)) continue;
    for (const Float3& p : corners) {
      // Corners are not shared between triangles, and the index is taken before the corner is
      // appended. Two triangles give 18 floats, indices 0 to 5, 6 vertices and 2 triangles. A
      // triangle whose corners can't be read adds neither, so the numbering has no gap.
      indices.push_back(static_cast<uint32_t>(vertices.size() / 3));
      vertices.insert(vertices.end(), {p.x, p.y, p.z});
    }
  }
  if (indices.empty()) return nullptr;
  return new phx::MeshShape(vertices.data(), static_cast<int32_t>(vertices.size() / 3), indices.data(),
                            static_cast<int32_t>(indices.size() / 3));
}

// A holder placed by several slots (a provider's holder at several
// indices) is listed under each slot's registration: the holder points at
// the newest, which leads on to the others, so a notice reaches them all.
class SlotRegistration final : public phx::CollisionRegistration {
 public:
  void NotifyGroup() override {
    phx::CollisionRegistration::NotifyGroup();
    if (next != nullptr) next->NotifyGroup();
  }
  SlotRegistration* next = nullptr;
  SlotRegistration* previous = nullptr;
};

void MakeBodies(CollisionLayerEntry& entry, int32_t layer) {
  PhysicsRuntime& r = GetPhysicsRuntime();
  for (CollisionGroup& group : entry.groups) {
    for (BodyGroupSlot* slot : group.slots) {
      if (slot == nullptr || slot->shape == nullptr) continue;
      // Each filled slot gets one body per existing world, both using the same shape: two groups
      // with one filled slot each and two worlds make four bodies.
      for (phx::World* world : {r.primaryWorld, r.secondaryWorld}) {
        if (world == nullptr) continue;
        phx::BodyDesc desc;
        desc.shape = slot->shape;
        desc.motionType = phx::MotionFixed;
        desc.filterWord = CollisionLayerFilterBase + static_cast<uint32_t>(layer);
        auto* body = new phx::Body(desc);
        world->AddBody(body, 1);
        body->RemoveReference();  // the world holds it
        // A bare pointer without a count: it is good for as long as the world keeps the body.
        entry.bodies.push_back(body);
      }
    }
  }
}

}  // namespace

// A group is reset, filled with AddRecordToGroup and then finished, in that order. Filling works
// on a slot's container, while MakeBodies reads the slot's shape after the finish.
void ResetCollisionGroup(CollisionGroup& group) { group.Reset(); }
void FinishCollisionGroup(CollisionGroup& group) { group.Finish(); }

// Places each shape of the record in the group's slot for that kind, creating slot and container
// on first use, so kinds that no record used leave a null slot. False means a container had no
// room; a record without a part has nothing to place and counts as a success.
bool AddRecordToGroup(const CollisionRecord& record, CollisionGroup& group) {
  if (record.part == nullptr) return true;
  const phx::Transform placement = phx::Matrix4ToTransform(record.transform);
  for (int32_t k = 0; k < phx::CollisionKindCount; ++k) {
    phx::Shape* shape = record.part->kinds[k];
    if (shape == nullptr) continue;
    if (group.slots[k] == nullptr) group.slots[k] = new BodyGroupSlot();
    BodyGroupSlot* slot = group.slots[k];
    if (slot->container == nullptr) slot->container = new phx::CombinedShape(group.slotCapacity);
    const int32_t index = slot->container->AddInstance(shape, placement);
    if (index < 0) return false;
    // The owner is kept as a plain address without a reference. Records of items and providers
    // have a null owner; those of models name the ModelInstance.
    slot->container->instances[static_cast<size_t>(index)].ownerTag = reinterpret_cast<uintptr_t>(record.owner);
    // A holder placed many times in a row (a provider's) is listed once.
    phx::ShapeHolder* holder = record.part->holders[k];
    // Only the last listed holder is compared, so holders placed in the order A, A, B, A are
    // listed as A, B, A, with one reference taken for each listing.
    if (holder != nullptr && (slot->holders.empty() || slot->holders.back() != holder)) {
      holder->AddReference();
      slot->holders.push_back(holder);
    }
  }
  return true;
}

void NotifyGroupRegistrations(const CollisionGroup& group) {
  for (const BodyGroupSlot* slot : group.slots) {
    if (slot == nullptr) continue;
    for (phx::ShapeHolder* holder : slot->holders) {
      if (holder->registration != nullptr) holder->registration->NotifyGroup();
    }
  }
}

void CollisionLayers::NotifyAllGroupRegistrations() {
  for (const auto& table : S().tables) {
    for (const CollisionLayerEntry& entry : table) {
      for (const CollisionGroup& group : entry.groups) NotifyGroupRegistrations(group);
    }
  }
}

void CollisionLayers::BuildCollisionLayer(const std::vector<CollisionRecord>& records, int32_t layer, bool createBodies) {
  if (records.empty() || layer < 0) return;
  auto& table = S().tables[createBodies ? 1 : 0];
  // The table grows to the layer's index, which can move its entries; the reference to the entry
  // is therefore taken after the resize.
  if (static_cast<size_t>(layer) >= table.size()) table.resize(static_cast<size_t>(layer) + 1);
  CollisionLayerEntry& entry = table[static_cast<size_t>(layer)];
  entry.records = static_cast<int32_t>(records.size());
  if (!createBodies) {
    entry.groups.emplace_back();
    // One group takes every record: its containers are made to hold them
    // all, so that no record past a container's usual size is lost.
    entry.groups.back().slotCapacity = std::max(BodyGroupSlotCapacity, static_cast<int32_t>(records.size()));
    ResetCollisionGroup(entry.groups.back());
    // The result can be ignored here: a record adds at most one instance per kind, so no container
    // receives more instances than there are records, and the capacity is at least that.
    for (const CollisionRecord& record : records) AddRecordToGroup(record, entry.groups.back());
    FinishCollisionGroup(entry.groups.back());
    return;
  }
  entry.groups.emplace_back();
  ResetCollisionGroup(entry.groups.back());
  // True while the open group has taken no record. If a container holds two shapes and three
  // records of one kind arrive, the first two clear this, the third fails, the group is finished
  // and the third goes into a new one. Should that retry fail as well, the new group stays open
  // for the next record.
  bool fresh = true;
  for (const CollisionRecord& record : records) {
    // The group is looked up with back() each time because adding a group can move the others,
    // which would leave a kept reference dangling.
    if (AddRecordToGroup(record, entry.groups.back())) {
      fresh = false;
      continue;
    }
    // A record too big for an empty group would never fit: it is left out
    // rather than retried for ever.
    if (fresh) {
      LogDirect(0, 4, "physics", "BuildCollisionLayer", "a collision record fits no group; left out");
      continue;
    }
    FinishCollisionGroup(entry.groups.back());
    entry.groups.emplace_back();
    ResetCollisionGroup(entry.groups.back());
    fresh = !AddRecordToGroup(record, entry.groups.back());
    if (fresh) LogDirect(0, 4, "physics", "BuildCollisionLayer", "a collision record fits no group; left out");
  }
  FinishCollisionGroup(entry.groups.back());
  MakeBodies(entry, layer);
}

// Bodies leave their worlds before the shapes they use are released. The entry holds no count of
// its bodies, so the worlds must still hold them when this runs. The entry itself stays in its
// table, empty and ready for the next build.
void CollisionLayers::ReleaseCollisionLayer(CollisionLayerEntry& entry) {
  for (phx::Body* body : entry.bodies) {
    if (phx::World* world = body->GetWorld()) world->RemoveBody(body);
  }
  entry.bodies.clear();
  for (CollisionGroup& group : entry.groups) {
    for (BodyGroupSlot* slot : group.slots) {
      if (slot == nullptr || slot->shape == nullptr) continue;
      slot->shape->RemoveReference();
      slot->shape = nullptr;
    }
  }
  entry.groups.clear();
  entry.records = 0;
}

void CollisionLayers::RebuildModelCollisionLayer(int32_t layer) {
  if (!HaveWorld() || layer < 0 || layer > 2) return;
  State& s = S();
  ++s.rebuilds;
  for (auto& table : s.tables) {
    if (static_cast<size_t>(layer) < table.size()) ReleaseCollisionLayer(table[static_cast<size_t>(layer)]);
  }
  // The list is compacted during the walk. With A, gone, C the C moves to index 1, the count drops
  // to 2 and i stays at 1, so C is gathered next.
  EngineArray& models = ModelCollisionLists::ModelList(layer);
  s.models.Clear(static_cast<size_t>(models.count));
  for (int32_t i = 0; i < models.count;) {
    auto* model = ArrayAt<WeakRef>(models, i).GetAs<ModelInstance>();
    if (model == nullptr) {
      // The last reference moves into the gone one's place.
      WeakRef& last = ArrayAt<WeakRef>(models, models.count - 1);
      // When the gone reference is itself the last one, there is nothing to move and it is just
      // destroyed.
      if (&last != &ArrayAt<WeakRef>(models, i)) ArrayAt<WeakRef>(models, i) = std::move(last);
      // Lowering the count does not run a destructor, so the vacated reference is ended by hand.
      last.~WeakRef();
      --models.count;
      continue;
    }
    GatherModel(model, s.models);
    ++i;
  }
  BuildCollisionLayer(s.models.bodies, layer, true);
  BuildCollisionLayer(s.models.plain, layer, false);
}

void CollisionLayers::RebuildItemCollisionLayer() {
  if (!HaveWorld()) return;
  State& s = S();
  ++s.rebuilds;
  for (auto& table : s.tables) {
    if (table.size() > 3) ReleaseCollisionLayer(table[3]);
  }
  std::vector<CollisionItem>& items = ModelCollisionLists::Items();
  s.items.Clear(items.size());
  for (size_t i = 0; i < items.size();) {
    CollisionItem& item = items[i];
    // Released before the item is judged, so neither a dropped item nor one whose mesh has no
    // triangles keeps a slot from the last rebuild.
    ReleaseCollisionSlot(item.slot);
    ScriptObject* object = item.object.Get();
    // Items held by nothing else, taken back, destroyed or without a live
    // mesh are dropped without reading through them.
    script::EditableMesh* mesh = nullptr;
    // The tests run from left to right and stop at the first that holds. The mesh is looked up
    // last, so it is non-null whenever drop is false.
    const bool drop = item.marked || object == nullptr || object->refCount == 1 || object->IsDestroyed() ||
                      !object->HasNativePart() || (mesh = script::EditableMeshOf(object)) == nullptr;
    phx::Shape* shape = drop ? nullptr : MeshCollisionShape(object, *mesh);
    if (drop || shape == nullptr) {
      if (shape != nullptr) shape->RemoveReference();
      // A live mesh without triangles keeps its item but gives no record, so it can gain collision
      // in a later rebuild.
      if (!drop) {
        ++i;
        continue;
      }
      item = std::move(items.back());
      items.pop_back();
      continue;
    }
    auto* holder = new phx::ShapeHolder(shape);
    // Drops the count from creating the shape, now that the holder has been given it. The holder's
    // own first count passes to the slot below.
    shape->RemoveReference();
    holder->object = item.object;
    holder->shapeId = static_cast<uint32_t>(mesh->TriangleCount());
    item.slot.kind = item.value != 0 ? 1 : 0;
    BuildCollisionSlot(item.slot, s.items.bodies, s.items.plain, holder, mesh->GetWorldMatrix());
    ++i;
  }
  for (ProviderEntry& p : s.providers) {
    for (CollisionSlot& slot : p.slots) ReleaseCollisionSlot(slot);
    p.slots.clear();
    p.provider->Prepare();
    // A negative count would turn into a huge size in the reserve calls, so it is cut to zero.
    const int32_t n = std::max(0, p.provider->Count());
    s.items.plain.reserve(s.items.plain.size() + static_cast<size_t>(n));
    s.items.bodies.reserve(s.items.bodies.size() + static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) {
      Matrix4 transform = Matrix4::Identity();
      // The identity is set again because a provider that returns false may already have written
      // part of the matrix.
      if (!p.provider->Transform(j, &transform)) transform = Matrix4::Identity();
      phx::ShapeHolder* holder = p.provider->Shape(j);
      // Indices without a holder get no slot, so slot numbers can differ from provider indices:
      // with three indices and no holder at 1, slot 1 belongs to index 2.
      if (holder == nullptr) continue;
      // The provider keeps its holder; the slot takes a count of it.
      holder->AddReference();
      // The last field marks the holder as borrowed, so releasing the slot gives back the count
      // but leaves the provider's shape alone. Growth of this list does no harm to the records,
      // which point at instances allocated separately.
      p.slots.push_back(CollisionSlot{1, nullptr, nullptr, nullptr, true});
      p.slots.back().kind = p.provider->Kind(j);
      BuildCollisionSlot(p.slots.back(), s.items.bodies, s.items.plain, holder, transform);
    }
  }
  BuildCollisionLayer(s.items.plain, 3, false);
  BuildCollisionLayer(s.items.bodies, 3, true);
}

// The slot takes over the holder's count.
void CollisionLayers::BuildCollisionSlot(CollisionSlot& slot, std::vector<CollisionRecord>& bodyRecords,
                                         std::vector<CollisionRecord>& plainRecords, phx::ShapeHolder* holder,
                                         const Matrix4& transform) {
  // Only the low byte of the kind decides: 1 goes to the body list, while 0x100 counts as plain.
  std::vector<CollisionRecord>& list = (slot.kind & 0xff) != 0 ? bodyRecords : plainRecords;
  list.emplace_back();
  slot.instance = new phx::CollisionInstance();
  slot.shapeHolder = holder;
  auto* registration = new SlotRegistration();
  registration->flag = 1;
  registration->holder = holder;
  registration->kindWord = 4;
  slot.registration = registration;
  phx::ShapeHolder* const holders[1] = {holder};
  registration->owner = phx::CollisionRegistry::Get().Register(holders, 1, registration, 0);
  // Only this file lists slot registrations on holders.
  registration->next = static_cast<SlotRegistration*>(holder->registration);
  if (registration->next != nullptr) registration->next->previous = registration;
  holder->registration = registration;
  slot.instance->Attach(holder, registration);
  list.back() = CollisionRecord{transform, nullptr, &slot.instance->part};
}

// Undoes BuildCollisionSlot. Each pointer is nulled once released, so a second call on the same
// slot does nothing, which the rebuild and ReleaseAllLayers rely on.
void CollisionLayers::ReleaseCollisionSlot(CollisionSlot& slot) {
  if (slot.registration != nullptr && slot.registration->owner != nullptr) {
    slot.registration->owner->Remove();
    slot.registration->owner = nullptr;
  }
  if (slot.instance != nullptr) {
    slot.instance->RemoveReference();
    slot.instance = nullptr;
  }
  // A group may still hold the holder: it must not reach the registration
  // (the holder's other slots keep theirs).
  if (auto* own = static_cast<SlotRegistration*>(slot.registration); own != nullptr) {
    // With the chain 2, 1, 0, releasing 1 joins 2 to 0. A registration with no previous is the
    // head, so the holder is pointed at the next one, or at null when it was the last.
    if (own->previous != nullptr) {
      own->previous->next = own->next;
    } else if (slot.shapeHolder != nullptr && slot.shapeHolder->registration == own) {
      slot.shapeHolder->registration = own->next;
    }
    if (own->next != nullptr) own->next->previous = own->previous;
  }
  delete slot.registration;
  slot.registration = nullptr;
  if (slot.shapeHolder != nullptr) {
    if (!slot.borrowedHolder) slot.shapeHolder->ReleaseShape();
    slot.shapeHolder->RemoveReference();
    slot.shapeHolder = nullptr;
  }
}

void CollisionLayers::CollisionPerFramePass() {
  for (int32_t layer = 0; layer < 3; ++layer) {
    if (!ModelCollisionLists::CleanupPending(layer)) continue;
    RebuildModelCollisionLayer(layer);
    ModelCollisionLists::SetCleanupPending(layer, false);
  }
  if (ModelCollisionLists::RemovalPending()) {
    RebuildItemCollisionLayer();
    ModelCollisionLists::SetRemovalPending(false);
  }
}

// Layer 3 has a flag of its own; other values go on to the model lists unchecked, so callers pass
// 0 to 3.
void CollisionLayers::MarkLayerDirty(int32_t layer) {
  if (layer == 3) {
    ModelCollisionLists::SetRemovalPending(true);
  } else {
    ModelCollisionLists::SetCleanupPending(layer, true);
  }
}

void CollisionLayers::MarkAllLayersDirty() {
  for (int32_t layer = 0; layer < 4; ++layer) MarkLayerDirty(layer);
}

bool CollisionLayers::IsLayerDirty(int32_t layer) {
  return layer == 3 ? ModelCollisionLists::RemovalPending() : ModelCollisionLists::CleanupPending(layer);
}

void CollisionLayers::AddCollisionProvider(CollisionProvider* provider) {
  // Duplicates are not filtered: a provider added twice is placed twice and has to be removed
  // twice. The layer is not marked dirty here, so the shapes appear with its next rebuild.
  if (provider != nullptr) S().providers.push_back(ProviderEntry{provider, {}});
}

void CollisionLayers::RemoveCollisionProvider(CollisionProvider* provider) {
  auto& list = S().providers;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->provider != provider) continue;
    // Releases the slots but not the layer: what was already merged from this provider stays in
    // layer 3 until that is rebuilt or released.
    for (CollisionSlot& slot : it->slots) ReleaseCollisionSlot(slot);
    list.erase(it);
    return;
  }
}

int32_t CollisionLayers::ProviderSlotCount(int32_t index) {
  const auto& list = S().providers;
  return index >= 0 && static_cast<size_t>(index) < list.size() ? static_cast<int32_t>(list[static_cast<size_t>(index)].slots.size()) : 0;
}

// The slot number counts placed holders, not provider indices. The result is -1 for an unknown
// provider or slot, which keeps it apart from a count of zero.
int32_t CollisionLayers::ProviderSlotNotices(int32_t index, int32_t slot) {
  const auto& list = S().providers;
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return -1;
  const auto& slots = list[static_cast<size_t>(index)].slots;
  if (slot < 0 || static_cast<size_t>(slot) >= slots.size()) return -1;
  const phx::CollisionRegistration* registration = slots[static_cast<size_t>(slot)].registration;
  return registration != nullptr ? registration->groupNotices : -1;
}

// The highest layer built so far plus one, not the number of filled layers: building just layer 3
// gives 4.
int32_t CollisionLayers::TableCount(bool bodies) { return static_cast<int32_t>(S().tables[bodies ? 1 : 0].size()); }

// The pointer leads into the table and goes stale when a higher layer makes the table grow or
// ReleaseAllLayers clears it.
const CollisionLayerEntry* CollisionLayers::Entry(bool bodies, int32_t layer) {
  const auto& table = S().tables[bodies ? 1 : 0];
  return layer >= 0 && static_cast<size_t>(layer) < table.size() ? &table[static_cast<size_t>(layer)] : nullptr;
}

int32_t CollisionLayers::RebuildCount() { return S().rebuilds; }

// Counted in records, not bytes. It shows the storage the lists keep between rebuilds.
size_t CollisionLayers::RecordCapacity() {
  const State& s = S();
  return s.models.plain.capacity() + s.models.bodies.capacity() + s.items.plain.capacity() + s.items.bodies.capacity();
}

// Layers go first, then the slots that fed them. Providers and items stay listed, so a later
// rebuild can place them again.
void CollisionLayers::ReleaseAllLayers() {
  State& s = S();
  for (auto& table : s.tables) {
    for (CollisionLayerEntry& entry : table) ReleaseCollisionLayer(entry);
    table.clear();
  }
  for (ProviderEntry& p : s.providers) {
    for (CollisionSlot& slot : p.slots) ReleaseCollisionSlot(slot);
    p.slots.clear();
  }
  for (CollisionItem& item : ModelCollisionLists::Items()) ReleaseCollisionSlot(item.slot);
}

void CollisionLayers::Reset() {
  ReleaseAllLayers();
  S().providers.clear();
  S().rebuilds = 0;
}

}  // namespace engine
