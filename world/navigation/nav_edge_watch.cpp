/*
 * Gathers ledge edges from triangle meshes, narrows them to those with an end in a volume, and
 * tests an entity's attachment point against them. Loading appends to one list in the module's
 * edge cache, volumes draw their sets from that list on first request, and watches hold counted
 * handles to those sets. A cached set is not refilled, so edges must be collected before a volume
 * is first asked for. The step function posts an event only when the search result differs from
 * the state kept in the record.
 */
#include "world/navigation/nav_edge_watch.h"

#include <cctype>
#include <cmath>
#include <vector>

#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/objects/volumes/volume_manager.h"
#include "core/scene/model_instance.h"
#include "core/scene/scene.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"
#include "world/navigation/nav_module.h"
#include "world/navigation/nav_outlines.h"
#include "world/navigation/nav_script_classes.h"
#include "world/navigation/nav_tracking.h"

namespace engine {

namespace {

// One directed side of a triangle, with the triangle's normal and its opposite corner; that corner
// shows whether the triangle rises or falls from the side.
struct HalfEdge {
  Float3 first, second, normal, third;
};

// The length is written even for a vector too short to normalise; testing the square first avoids
// dividing by zero. (3, 0, 4) gives length 5 and (0.6, 0, 0.8).
Float3 UnitOrUp(const Float3& v, float* length) {
  const float l2 = LengthSquared(v);
  *length = std::sqrt(l2);
  return l2 < NavLengthSqEpsilon ? Float3{0.0f, 1.0f, 0.0f} : v * (1.0f / *length);
}

Float3 EndOf(const NavEdge& e) { return e.start + e.direction * e.length; }

void Extend(NavBoundedItems* set, const Float3& p) {
  const float v[3] = {p.x, p.y, p.z};
  for (int k = 0; k < 3; ++k) {
    set->min[k] = std::min(set->min[k], v[k]);
    set->max[k] = std::max(set->max[k], v[k]);
  }
}

}  // namespace

bool MatchesNavEdgeName(std::string_view name) {
  constexpr std::string_view pattern = "ledge";
  // Adding on the left avoids unsigned wrap-around for names shorter than the pattern. In
  // "OldLedge" the try at 1 fails on its second letter and the one at 3 matches.
  for (size_t i = 0; i + pattern.size() <= name.size(); ++i) {
    size_t k = 0;
    while (k < pattern.size() && std::tolower(static_cast<unsigned char>(name[i + k])) == pattern[k]) ++k;
    if (k == pattern.size()) return true;
  }
  return false;
}

void CollectMeshEdges(const Float3* corners, int32_t triangleCount, int16_t source, EngineArray* edges) {
  if (triangleCount <= 0 || triangleCount > NavEdgeMaxTriangles) return;
  // 2. Three half-edges per triangle.
  std::vector<HalfEdge> half;
  half.reserve(static_cast<size_t>(triangleCount) * 3);
  for (int32_t t = 0; t < triangleCount; ++t) {
    const Float3& c0 = corners[t * 3];
    const Float3& c1 = corners[t * 3 + 1];
    const Float3& c2 = corners[t * 3 + 2];
    const Float3 n = Normalize(Cross(c1 - c0, c2 - c0));
    half.push_back({c0, c1, n, c2});
    half.push_back({c1, c2, n, c0});
    half.push_back({c2, c0, n, c1});
  }
  // 3.-4. Shared edges between a flat upper and a steep side triangle.
  for (size_t i = 0; i < half.size(); ++i) {
    for (size_t j = i + 1; j < half.size(); ++j) {
      // Neighbours wound the same way run along their common side in opposite directions.
      if (!Segment3::IsReversed({half[i].first, half[i].second}, {half[j].first, half[j].second})) continue;
      const HalfEdge& upper = half[j].normal.y > half[i].normal.y ? half[j] : half[i];
      const HalfEdge& side = &upper == &half[j] ? half[i] : half[j];
      if (!(upper.normal.y >= NavEdgeTopMinNormalY && side.normal.y <= NavEdgeSideMaxNormalY)) continue;
      NavEdge edge;
      edge.source = source;
      edge.drop = side.third.y < upper.third.y ? 1 : 0;
      // A falling edge keeps the upper triangle's winding and a rising one is turned round, so
      // Cross(direction, up) points away from the solid in both cases. With the upper face on the
      // +x side of an edge along +z, the falling edge gives -x.
      edge.start = edge.drop != 0 ? upper.first : upper.second;
      const Float3 end = edge.drop != 0 ? upper.second : upper.first;
      edge.direction = UnitOrUp(end - edge.start, &edge.length);
      edges->Grow(ElementWordOf<NavEdge>(), &edge);
    }
  }
}

void CollectNavEdges(NavEdgeCache* cache) {
  Scene* scene = GetGlobalScene();
  if (cache == nullptr || scene == nullptr) return;
  std::vector<Float3> corners;
  int32_t slot = 0;
  while (ModelInstance* model = scene->NextObject(&slot)) {
    const int32_t id = slot;
    // The call leaves the found object's slot in the cursor; stepping past it before any continue
    // keeps the loop moving.
    ++slot;
    // 1.
    if (!MatchesNavEdgeName(model->Name().View())) continue;
    // 2. An object with more triangles than the pairing takes is skipped
    // whole.
    corners.clear();
    SceneNodeTree& nodes = model->Nodes();
    bool tooMany = false;
    for (int32_t n = 0; n < nodes.Count() && !tooMany; ++n) {
      const SceneNode* node = nodes.At(n);
      // Checked before a node's corners are added, so the total stays within 12288 and the
      // subtraction cannot wrap. With 12000 held, a node of 300 exceeds the remaining 288 and the
      // object is dropped.
      tooMany = node->meshTriangles.size() > static_cast<size_t>(NavEdgeMaxTriangles) * 3 - corners.size();
      for (size_t c = 0; !tooMany && c + 2 < node->meshTriangles.size(); c += 3)
        for (int k = 0; k < 3; ++k) corners.push_back(node->world.TransformPoint(node->meshTriangles[c + k]));
    }
    if (tooMany || corners.empty()) continue;
    CollectMeshEdges(corners.data(), static_cast<int32_t>(corners.size() / 3), static_cast<int16_t>(id & 0x7fff),
                     &cache->edges);
  }
}

void NavEdgeCache::ClearShapes() {
  for (auto it = shapes.Begin(); it != shapes.End(); it = shapes.Next(it)) it.node->value.Release();
  shapes.Clear();
}

void OnNavWorldLoaded() {
  NavEdgeCache* cache = GetNavModuleGlobals().edgeCache;
  if (cache == nullptr) return;
  ++cache->loads;
  CollectNavEdges(cache);
}

void OnNavWorldUnloaded() {
  NavEdgeCache* cache = GetNavModuleGlobals().edgeCache;
  if (cache == nullptr) return;
  // The world's edges go with its shapes: a world loaded again contributes
  // its edges once.
  cache->ClearShapes();
  // NavEdge owns nothing, so resetting the count is enough to discard the entries.
  cache->edges.count = 0;
}

void GetNavEdgeSet(NavEdgeCache* cache, NavItemsHandle* out, const TriggerVolume* shape) {
  out->Release();
  if (cache == nullptr || shape == nullptr) return;
  const EngineString name = shape->GetVolumeName();
  // 1.
  if (const NavItemsHandle* found = cache->shapes.FindValue(name)) {
    out->Assign(*found);
    return;
  }
  // 2.
  NavItemsHandle made;
  if (!made.Create()) return;
  for (int32_t i = 0; i < cache->edges.count; ++i) {
    const NavEdge& e = ArrayAt<NavEdge>(cache->edges, i);
    const Float3 end = EndOf(e);
    // An edge with one end inside is kept whole, so the set's box can reach beyond the volume.
    if (!shape->Contains(e.start) && !shape->Contains(end)) continue;
    made.record->items.Grow(ElementWordOf<NavEdge>(), &e);
    Extend(made.record, e.start);
    Extend(made.record, end);
  }
  // 3. The map keeps the made count; the caller gets another.
  auto it = cache->shapes.FindOrInsert(name);  // grows by the module's rule
  // Without a map node the set is not cached, but the caller still receives it.
  if (it.node != nullptr) it.node->value.Assign(made);
  out->Assign(made);
  made.Release();
}

void SetNavWatchVolume(NavRegisteredRecord* record, const TriggerVolume* shape) {
  NavEdgeCache* cache = GetNavModuleGlobals().edgeCache;
  if (record == nullptr || cache == nullptr) return;
  if (shape == nullptr) {
    record->edges.Release();
    return;
  }
  NavItemsHandle set;
  GetNavEdgeSet(cache, &set, shape);
  record->edges.Assign(set);
  set.Release();
}

void SetNavWatchVolumeObject(NavRegisteredRecord* record, const ScriptRef& object) {
  if (record == nullptr || GetNavModuleGlobals().edgeCache == nullptr) return;
  SetNavWatchVolume(record, ResolveNavVolume(object));
}

// Returns the first edge in set order that passes the tests, not the nearest one. The outputs are
// written only on success, and *height only when a falling edge finds a partner.
bool FindWatchedEdge(const NavRegisteredRecord& record, Float3* contact, Float3* offsetPoint, float* height) {
  // 1.
  ScriptRef object = record.object;
  Entity* entity = ResolveEntityScriptRef(&object);
  if (entity == nullptr || record.edges.record == nullptr) return false;
  const AttachmentRef attachment = entity->ParentAttachmentRef();
  Matrix4 m;
  if (!attachment || !attachment->IsValid() || !attachment->Evaluate(&m)) return false;
  const Float3 pos = m.GetTranslation();
  const Float3 fwd{m.m[2][0], m.m[2][1], m.m[2][2]};
  const EngineArray& edges = record.edges.record->items;
  // 2.
  for (int32_t i = 0; i < edges.count; ++i) {
    const NavEdge& e = ArrayAt<NavEdge>(edges, i);
    if ((e.drop != 0) != (record.kind != 0)) continue;
    // Which side of the edge the position is on, seen from above. For an edge from the origin
    // along +z, x = -1 gives true and Cross gives -x, which is flipped to +x: the normal points
    // from the position across the edge, and the angle test measures how squarely the entity faces
    // it.
    const bool s = e.direction.z * (pos.x - e.start.x) - e.direction.x * (pos.z - e.start.z) < 0.0f;
    if (s != (record.side != 0)) continue;
    Float3 nrm = Cross(e.direction, NavUpAxis);
    if (s) nrm = -nrm;
    float degrees = 0.0f;
    if (!SignedAngleAboutAxis(fwd, nrm, NavUpAxis, &degrees) || std::fabs(degrees) > record.maxAngle) continue;
    const float t = Dot(e.direction, pos - e.start);
    if (!(t >= 0.0f && t <= e.length)) continue;
    const Float3 at = e.start + e.direction * t;
    if (LengthSquared(pos - at) > record.maxDistance * record.maxDistance) continue;
    if (record.kind != 0) {
      for (int32_t j = 0; j < edges.count; ++j) {
        const NavEdge& f = ArrayAt<NavEdge>(edges, j);
        // Both kinds of edge are stored with Cross(direction, up) leaving the solid, so a negative
        // dot product means a rising edge on an opposite face. A top at y = 3 over a base ending
        // at y = 1 gives height 2.
        if (j == i || f.source != e.source || f.drop != 0 || Dot(f.direction, e.direction) < 0.0f) continue;
        *height = at.y - EndOf(f).y;
      }
    }
    *contact = at;
    *offsetPoint = at + nrm;
    return true;
  }
  return false;
}

void NavEdgeWatchStep(NavRegisteredRecord* record) {
  ++record->updates;
  // 1.-2.
  Float3 contact = NavExtentVector, offsetPoint = NavExtentVector;
  float height = 0.0f;
  const bool found = FindWatchedEdge(*record, &contact, &offsetPoint, &height);
  if (found == (record->lastState != 0)) return;
  // Stored before the VM lookup: a change seen without an owner or VM is not posted later.
  record->lastState = found ? 1 : 0;
  // 3. The target is resolved when the event runs.
  ScriptObject* owner = record->owner.GetAs<ScriptObject>();
  ScriptVm* vm = owner != nullptr ? ScriptVmOf(owner) : nullptr;
  if (vm == nullptr) return;
  // 4.-5.
  if (found) {
    float length = 0.0f;
    // On a sloping edge the offset is shorter than 1: direction (0, 0.6, 0.8) gives 0.8, so it is
    // normalised for the event.
    Float3 direction = UnitOrUp(offsetPoint - contact, &length);
    PostScriptEventVector2Float(&vm->EventQueue(), record->owner,
                                GetNavMemberHandle(NavRegisteredItemClass, NavEdgeEnteredMember), contact, direction,
                                height);
  } else {
    PostScriptEvent(&vm->EventQueue(), record->owner, GetNavMemberHandle(NavRegisteredItemClass, NavEdgeLeftMember));
  }
}

}  // namespace engine
