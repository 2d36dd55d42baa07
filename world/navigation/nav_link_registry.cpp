/*
 * Ties script-placed links to the loaded navigation mesh. Registering gives a link the next index,
 * turns the index into a tag, and adds half-edges and edge records carrying that tag;
 * unregistering finds both again by the tag alone. State changes gather as sorted link indices in
 * the listener, which the characters' step drains by replanning the paths that cross those links.
 * When the mesh instance goes, the registry and records are emptied and live links return to the
 * unregistered state, so a link has to be registered again for the next mesh.
 */
#include "world/navigation/nav_link_registry.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/log.h"
#include "script/utility/scene_queries.h"
#include "script/values/script_vector.h"
#include "world/navbuild/nav_mesh_build.h"
#include "world/navigation/nav_layers.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_script_classes.h"

namespace engine {

namespace {

constexpr LogSite kRegisteredTwice{5, "navigation", "a navigation link is registered already"};
constexpr LogSite kNoMesh{5, "navigation", "a navigation link needs a loaded navigation mesh"};
constexpr LogSite kRegistryFull{5, "navigation", "no navigation link registrations are left"};
constexpr LogSite kBadObject{5, "navigation", "a navigation link needs a live object with a finite point"};

// An entry's position is the link's index. Entries are only appended until the instance is
// removed, so a tag never passes to another link meanwhile, and a link registered, unregistered
// and registered again uses up two entries (0, then 1). The references are weak: a registration
// does not keep its link alive.
EngineArray g_registry;  // WeakRef
std::vector<nav::NavLinkEdgeRecord> g_edges;
NavLinkListener* g_listener = nullptr;
// The keys belong to the world in g_callbackWorld, and -1 stands for no callback added.
int32_t g_addedKey = -1, g_removedKey = -1;
NavWorldState* g_callbackWorld = nullptr;

// Word 4 is compared with the tag given to the build; words 2 and 3 hold the two face ids.
uint32_t RecordTag(const nav::NavLinkEdgeRecord& record) { return record.words[4]; }

// A point that is no finite number would place the link's edges, and the
// corners scripts read back, nowhere: it is refused like a missing one.
bool ReadPoint(const ScriptRef& object, Float3* out) {
  if (object.Get() == nullptr || object.Get()->IsDestroyed()) return false;
  return script::ReadFiniteVector(object, out);
}

}  // namespace

bool NavLinkRegister(NavVolumeRecord* link) {
  if (link == nullptr) return false;
  if (link->id != -1) {
    RaiseNavScriptError(nullptr, kRegisteredTwice);
    return false;
  }
  NavMeshInstance* instance = GetLoadedMeshInstance();
  if (instance == nullptr || instance->world == nullptr) {
    RaiseNavScriptError(nullptr, kNoMesh);
    return false;
  }
  // The index about to be given equals the count, so the last one accepted is 0xfffff, which still
  // fits the 20 bits of a tag. The limit counts entries, not links registered at present.
  if (g_registry.count >= NavMaxLinkRegistrations) {
    RaiseNavScriptError(nullptr, kRegistryFull);
    return false;
  }
  // 1.
  const int32_t index = g_registry.count;
  // Grow raises the count by one, which is why the index is taken before it. The new slot is
  // constructed in place before Assign uses it as a WeakRef.
  auto* slot = static_cast<WeakRef*>(g_registry.Grow(ElementWordOf<WeakRef>()));
  if (slot == nullptr) return false;
  ::new (slot) WeakRef();
  slot->Assign(link, &link->weakBlock);
  link->id = index;
  // 2. The build appends its edge records; each joins its two faces with a
  // user half-edge tagged by the link.
  const uint32_t tag = NavObjects::MakeLinkTag(static_cast<uint32_t>(index));
  // Characters plan over the mesh while the instance steps them: the links
  // change between steps.
  MutexLock step(instance->lock);
  // g_edges holds the records of all links; those from this position on are the ones this call
  // adds.
  const size_t before = g_edges.size();
  AddNavLinkToMesh(link->link, instance->world, nullptr, nullptr, static_cast<int32_t>(tag), &g_edges);
  // The records come in pairs (edge A towards B, edge B towards A): the two
  // half-edges of a pair lie on the link's edges and face each other.
  // The records' whole face ids (their 16-bit copies lose the faces of
  // larger meshes); each layer's half-edges join faces of that layer (a
  // record whose two faces lie on different layers joins none).
  nav::NavLayerTable& table = instance->world->layerTable;
  for (uint32_t l = 0; l < nav::GetLayerCount(table); ++l) {
    std::vector<int32_t> from, to;
    std::vector<Vector4> ends;
    bool any = false;
    for (size_t i = before; i < g_edges.size(); ++i) {
      const uint32_t faceA = g_edges[i].words[2], faceB = g_edges[i].words[3];
      const bool here = nav::IdLayer(faceA) == l && nav::IdLayer(faceB) == l;
      any = any || here;
      // A record of another layer keeps its place as -1 instead of being left out, because pairs
      // are known by position and ends holds two points per record. With four records, the last
      // two on layer 1, layer 0 gets from = {a, b, -1, -1} and eight end points.
      from.push_back(here ? static_cast<int32_t>(nav::IdIndex(faceA)) : -1);
      to.push_back(here ? static_cast<int32_t>(nav::IdIndex(faceB)) : -1);
      ends.push_back(g_edges[i].a);
      ends.push_back(g_edges[i].b);
    }
    if (any && table.LayerAt(l) != nullptr)
      nav::AddUserEdgeSegments(table.LayerAt(l), from.data(), to.data(), ends.data(), static_cast<int32_t>(from.size()),
                               tag);
  }
  // True says that the link has its index and tag; it is answered even if the build appended no
  // record and no layer was changed.
  return true;
}

void NavLinkUnregister(NavVolumeRecord* link) {
  if (link == nullptr || link->id == -1) return;
  const uint32_t tag = NavObjects::MakeLinkTag(static_cast<uint32_t>(link->id));
  // 1. and 2.
  NavMeshInstance* instance = GetLoadedMeshInstance();
  // Without a loaded mesh there are no layers to visit, but the records and the link's id are
  // still reset below.
  const uint32_t layers = instance != nullptr && instance->world != nullptr ? nav::GetLayerCount(instance->world->layerTable) : 0;
  for (uint32_t l = 0; l < layers; ++l) {
    nav::NavMeshLayer* layer = instance->world->layerTable.LayerAt(l);
    if (layer == nullptr) continue;
    MutexLock step(instance->lock);
    // Edge numbers run through the base edges first and then the added ones. With 300 base edges,
    // edge 302 is entry 2 of addedEdges; base edges are not visited.
    for (int32_t e = layer->baseEdgeCount; e < layer->EdgeCount(); ++e) {
      auto& edge = layer->addedEdges.At<nav::NavEdge>(e - layer->baseEdgeCount);
      if ((edge.flags & nav::UserEdgeFlag) == 0) continue;
      const int32_t* words = NavGeometry::GetEdgeUserData(layer, e, false);
      if ((words != nullptr ? static_cast<uint32_t>(*words) : 0u) != tag) continue;
      // The half-edge is cut from its opposite but stays in the array, so the numbers of the edges
      // after it do not shift.
      edge.oppositeEdge = -1;
      edge.oppositeFace = 0xffffffffu;
    }
    nav::UpdateLayerConnections(&instance->world->layerTable, layer, layer->EdgeCount());
  }
  // 3. The moved record is examined in its turn.
  for (size_t i = 0; i < g_edges.size();) {
    if (RecordTag(g_edges[i]) != tag) {
      ++i;
      continue;
    }
    // Removal moves the last record into the gap, so i stays put: with tags {T, X, T}, the first
    // step leaves {T, X}, the second {X}, and only then does i advance. The order of the remaining
    // records can change; registration relies on pair order only for records it has just appended.
    g_edges[i] = g_edges.back();
    g_edges.pop_back();
  }
  // 4. The registry entry stays until the registry is emptied.
  link->id = -1;
}

void NavLinkMarkStateChanged(NavVolumeRecord* link, int32_t state) {
  if (link == nullptr) return;
  // The comparison has to come before the assignment, or no change would ever be seen.
  if (state != link->state && g_listener != nullptr) g_listener->Insert(link->id);
  link->state = state;
}

namespace {
// Insert and PathUsesChanged must search with the same order, or a listed index could be missed.
// Under it 2 < 7 < -1, as -1 counts as 0xffffffff.
bool UnsignedLess(int32_t a, int32_t b) { return static_cast<uint32_t>(a) < static_cast<uint32_t>(b); }
}  // namespace

// Finds the place by binary search and shifts the tail up by one. Inserting 5 into {2, 7} gives
// position 1; after Grow the count is 3, so 3 - 1 - 1 = 1 element moves and the list is {2, 5, 7}.
// If the list cannot grow, k is not recorded.
void NavLinkListener::Insert(int32_t k) {
  const int32_t* begin = static_cast<const int32_t*>(changed.items);
  const int32_t* at = std::lower_bound(begin, begin + changed.count, k, &UnsignedLess);
  const int32_t position = static_cast<int32_t>(at - begin);
  // The position is tested first, since at the end of the list there is no element to read.
  if (position != changed.count && *at == k) return;
  if (changed.Grow(ElementWordOf<int32_t>()) == nullptr) return;
  // The items are fetched again because growing may move them; only the numeric position carries
  // over.
  auto* items = static_cast<int32_t*>(changed.items);
  std::memmove(items + position + 1, items + position, sizeof(int32_t) * (changed.count - 1 - position));
  items[position] = k;
}

bool NavLinkListener::PathUsesChanged(const nav::NavLibraryPath& path) const {
  if (changed.count == 0) return false;
  const int32_t* begin = static_cast<const int32_t*>(changed.items);
  for (int32_t i = 0; i < path.corners.count; ++i) {
    const uint32_t word = path.corners.At<nav::NavCorner>(i).flags;
    // A corner's flag word can hold other values, so TagIndex is applied only to a word that is a
    // link tag.
    if (!NavObjects::IsLinkTag(word)) continue;
    const auto index = static_cast<int32_t>(NavObjects::TagIndex(word));
    if (std::binary_search(begin, begin + changed.count, index, &UnsignedLess)) return true;
  }
  return false;
}

void NavLinkListener::ReplanAffected(void* const* entries, int32_t count) {
  if (changed.count == 0) return;
  for (int32_t i = 0; i < count; ++i) {
    // The pointer is first cast back to the stepped base, as dynamic_cast cannot start from void;
    // entries that are not agents give null and are skipped.
    auto* agent = dynamic_cast<nav::NavLibraryAgent*>(static_cast<nav::NavSteppedObject*>(entries[i]));
    nav::NavPathController* controller = agent != nullptr ? agent->controller : nullptr;
    if (controller == nullptr || controller->OperationD() || !controller->HasPath()) continue;
    if (PathUsesChanged(controller->path)) controller->OperationC(0);
  }
  // The storage is kept for the next changes; the destructor frees it.
  changed.count = 0;
}

bool NavLinkSetEndObject(NavVolumeRecord* link, int32_t k, const ScriptRef& object) {
  Float3 point;
  // Everything is checked before the first write, so a refused call keeps the old object and
  // point. Index 4 of refs is the settings object, hence the bound of 3.
  if (link == nullptr || k < 0 || k > 3 || !ReadPoint(object, &point)) {
    RaiseNavScriptError(nullptr, kBadObject);
    return false;
  }
  link->refs[k] = object;
  // The coordinates are copied now; a later change to the vector object reaches the link only when
  // it is set again.
  link->link.localPoints[k][0] = point.x;
  link->link.localPoints[k][1] = point.y;
  link->link.localPoints[k][2] = point.z;
  return true;
}

void NavLinkGetEndObject(const NavVolumeRecord* link, int32_t k, ScriptRef* out) {
  if (out == nullptr) return;
  *out = link != nullptr && k >= 0 && k <= 3 ? link->refs[k] : ScriptRef();
}

bool NavLinkSetTargetFromObject(NavVolumeRecord* link, const ScriptRef& object) {
  Float3 point;
  if (link == nullptr || !ReadPoint(object, &point)) {
    RaiseNavScriptError(nullptr, kBadObject);
    return false;
  }
  NavMeshInstance* instance = GetLoadedMeshInstance();
  const NavDataResource::Settings* settings = instance != nullptr ? instance->GetDataSettings() : nullptr;
  // The object gives a pure translation with no rotation. Without settings the radius is 0.
  return PlaceNavLink(&link->link, instance != nullptr ? instance->world : nullptr, Matrix4::Translation(point),
                      settings != nullptr ? settings->agentRadius : 0.0f);
}

Float3 NavLinkResolvedPoint(const NavVolumeRecord* link, int32_t k) {
  if (link == nullptr || k < 0 || k > 3) return NavUnsetPoint;
  const float* p = link->link.worldPoints[k];
  return {p[0], p[1], p[2]};
}

bool NavLinkGetSettings(const NavVolumeRecord* link, uint8_t out[16]) {
  // On false, out is left unwritten.
  const void* payload = link != nullptr ? link->refs[4].GetEmbedded() : nullptr;
  if (payload == nullptr) return false;
  std::memcpy(out, payload, 16);
  return true;
}

void NavLinkSetSettingsObject(NavVolumeRecord* link, const ScriptRef& object) {
  if (link != nullptr) link->refs[4] = object;
}

// ---------------------------------------------------------------------------

NavVolumeRecord* NavLinkRegistry::Get(int32_t index) {
  if (index < 0 || index >= g_registry.count) return nullptr;
  // An unregistered link is still answered while it lives, so a caller who needs a registered one
  // compares link->id with the index.
  return ArrayAt<WeakRef>(g_registry, index).GetAs<NavVolumeRecord>();
}

int32_t NavLinkRegistry::Count() { return g_registry.count; }
std::vector<nav::NavLinkEdgeRecord>& NavLinkRegistry::GetEdgeRecords() { return g_edges; }
NavLinkListener* NavLinkRegistry::Listener() { return g_listener; }
void NavLinkRegistry::ForgetListener(NavLinkListener* listener) {
  // The comparison keeps a departing listener from clearing one that has since taken its place.
  if (listener != nullptr && listener == g_listener) g_listener = nullptr;
}

void NavLinks::OnInstanceAdded(NavMeshInstance* instance) {
  // The instance made its link listener and added it to its world.
  g_listener = instance != nullptr ? static_cast<NavLinkListener*>(instance->linkListener) : nullptr;
}

void NavLinks::OnInstanceRemoved(NavMeshInstance* instance) {
  if (instance == nullptr || g_listener == static_cast<NavLinkListener*>(instance->linkListener)) g_listener = nullptr;
  for (int32_t i = 0; i < g_registry.count; ++i) {
    WeakRef& entry = ArrayAt<WeakRef>(g_registry, i);
    // A link that kept its old id would be refused by the next mesh, where indices start again at
    // 0.
    if (auto* link = entry.GetAs<NavVolumeRecord>()) link->id = -1;
    // The entries were constructed in place, so each is destroyed by hand before the storage is
    // freed.
    entry.~WeakRef();
  }
  g_registry.count = 0;
  g_registry.Free();
  g_edges.clear();
  g_edges.shrink_to_fit();
}

bool NavModuleInitLinks() {
  NavWorldState* world = GetNavWorldState();
  if (world == nullptr) return true;
  g_callbackWorld = world;
  g_addedKey = world->meshSetCallbacks.Add([](void* instance) {
    NavLinks::OnInstanceAdded(static_cast<NavMeshInstance*>(instance));
  });
  g_removedKey = world->meshClearedCallbacks.Add([](void* instance) {
    NavLinks::OnInstanceRemoved(static_cast<NavMeshInstance*>(instance));
  });
  return true;
}

void NavModuleShutdownLinks() {
  // Keys mean something only to the world that issued them; if the current world is another,
  // nothing is removed and the old pointer is not followed.
  if (g_callbackWorld != nullptr && g_callbackWorld == GetNavWorldState()) {
    g_callbackWorld->meshSetCallbacks.Remove(g_addedKey);
    g_callbackWorld->meshClearedCallbacks.Remove(g_removedKey);
  }
  g_callbackWorld = nullptr;
  g_addedKey = g_removedKey = -1;
}

}  // namespace engine
