/*
 * Finds faces of the loaded navigation mesh around a place and draws random points on them. The
 * fills walk half-edges from a start face and set one bit per face reached. The point functions
 * gather or walk faces, pick one in proportion to its area, draw a point inside it and reject the
 * point if it misses the distance limits. DropPointInVolume casts rays down instead.
 * RandomPointNear and PointInRadius advance one shared point seed, while RandomPointsInRing seeds
 * its own, so their results depend on the order of calls.
 */
#include "world/navigation/nav_fill.h"

#include <algorithm>
#include <vector>

#include "core/objects/volumes/volume_manager.h"
#include "engine/random.h"
#include "world/navigation/nav_callbacks.h"
#include "world/navigation/nav_layers.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_query.h"

namespace engine {

namespace {

using nav::NavMeshLayer;

const nav::NavLayerTable* Table() {
  NavMeshInstance* instance = GetLoadedMeshInstance();
  return instance != nullptr ? instance->LayerTable() : nullptr;
}

// Faces past the end of the flag bytes count as enterable and no byte is read for them: with a
// faceFlagCount of 100, face 100 is entered. This test is no range check, so callers compare the
// face with the face count first.
bool FaceEntered(const NavMeshLayer& layer, int32_t face) {
  if (layer.faceFlagCount <= 0 || face >= layer.faceFlagCount) return true;
  return (layer.faceFlagBytes.At<uint8_t>(face) & 1u) == 0;
}

float FaceArea(const NavMeshLayer& layer, int32_t face) { return nav::GetFaceArea(layer, face).x; }

// The module's random state for points in faces: both words set once, on
// first use, from the engine's generator; every point advances it.
nav::NavRandomSeed& PointSeed() {
  // The first use takes one value from the engine's global generator, which shifts whatever is
  // drawn from that generator afterwards.
  static nav::NavRandomSeed seed = [] {
    nav::NavRandomSeed s;
    nav::SeedRandom(&s, GlobalRandomGenerator().Next());
    return s;
  }();
  return seed;
}

// A uniformly random point of a face; false for a face without corners.
bool RandomPointInFace(const NavMeshLayer& layer, int32_t face, nav::NavRandomSeed* seed, Float3* out) {
  Vector4 p;
  // On failure the output is left untouched, which is why callers start from a zeroed point and
  // test the result before using it.
  if (!nav::RandomPointInFace(layer, face, seed, &p)) return false;
  *out = nav::Vector4ToFloat3(p);
  return true;
}

// The faces the library reports, with running area totals.
class FaceCollector final : public nav::NavFaceVisitor {
 public:
  FaceCollector(const NavFaceFilter* filter) : filter_(filter) {}
  ~FaceCollector() override {
    layers.Free();
    faces.Free();
    totals.Free();
  }
  bool OnFace(const NavMeshLayer* layer, int32_t face) override {
    // The nearest-location search's own rule: only the low 8 bits of each
    // mask count, so both searches accept the same faces.
    if (filter_ != nullptr && !NavFaceFilter::AcceptFlags(layer->FaceUserWord(face), filter_->PackedWord())) return true;
    const float area = FaceArea(*layer, face);
    const NavMeshLayer* l = layer;
    const float running = total + area;
    // The three arrays are parallel: entry i of each belongs to the same face, and Pick relies on
    // that.
    layers.Grow(ElementWordOf<const NavMeshLayer*>(), &l);
    faces.Grow(ElementWordOf<int32_t>(), &face);
    totals.Grow(ElementWordOf<float>(), &running);
    total = running;
    return true;
  }
  // The face whose running total first reaches g; false with no faces.
  bool Pick(float g, const NavMeshLayer** layer, int32_t* face) const {
    // Areas 2, 3 and 5 are stored as totals 2, 5 and 10, so g = 4 stops at the second face and
    // larger faces are hit in proportion. The last face is taken whatever g is, so a draw that
    // rounding puts just above the total still finds one.
    for (int32_t i = 0; i < totals.count; ++i) {
      if (ArrayAt<float>(totals, i) >= g || i + 1 == totals.count) {
        *layer = ArrayAt<const NavMeshLayer*>(layers, i);
        *face = ArrayAt<int32_t>(faces, i);
        return true;
      }
    }
    return false;
  }
  EngineArray layers, faces, totals;
  float total = 0.0f;

 private:
  const NavFaceFilter* filter_;
};

void Collect(const nav::NavLayerTable& table, const NavLocation& from, float radius, FaceCollector* collector) {
  nav::NavFaceRadiusQuery query;
  nav::InitFaceRadiusQuery(&query);
  query.face = from.face;
  query.position = nav::Float3ToVector4(from.Position());
  query.up = nav::Float3ToVector4(NavUpAxis);
  query.radius = radius;
  nav::CollectFacesInRadius(table, query, collector);
}

}  // namespace

void NavFill::FloodFill(NavFloodFill* request, EngineArray* visited) {
  const nav::NavLayerTable* table = Table();
  const NavMeshLayer* layer = table != nullptr ? table->LayerAt(0) : nullptr;
  if (layer == nullptr || request->startFace < 0 || request->startFace >= layer->FaceCount()) return;
  // One bit per face, rounded up to whole words: 33 faces need (33 + 31) / 32 = 2.
  const int32_t words = (layer->FaceCount() + 31) / 32;
  // An array that is already large enough is used with the marks it holds. Faces marked before the
  // call are not entered again, so a caller who wants a fresh fill has to clear the bits first.
  if (visited->count < words && !visited->Resize(words, ElementWordOf<uint32_t>())) return;
  RingQueue& queue = request->queue;
  // The start face is queued without a mark. It gets its bit when a neighbour's edge leads back to
  // it.
  if (!queue.Push(request->startFace)) return;
  while (queue.size > 0) {
    const int32_t f = queue.Pop();
    const nav::NavFace& face = layer->Face(f);
    for (int32_t e = FirstWalkEdge(face); e != -1; e = NextFaceEdge(face, e)) {
      const nav::NavEdge& edge = layer->Edge(e);
      if (edge.oppositeEdge == -1) continue;
      // The limit is a squared distance and is tested at the edge's start vertex alone: with
      // maxDistanceSq 25, a start vertex exactly 5 units from the centre still lets the fill
      // cross.
      if (LengthSquared(layer->VertexWorld(edge.startVertex) - request->centre) > request->maxDistanceSq) continue;
      // The low 22 bits of a face id are the index within its layer; the bits above them name the
      // layer and are dropped here.
      const int32_t neighbour = static_cast<int32_t>(edge.oppositeFace & 0x3fffffu);
      if (neighbour >= layer->FaceCount() || !FaceEntered(*layer, neighbour) || IsMarked(*visited, neighbour)) continue;
      // Face 37 sets bit 5 of word 1. Marking before queuing keeps a face from being queued again
      // through another edge.
      ArrayAt<uint32_t>(*visited, neighbour >> 5) |= 1u << (neighbour & 31);
      // A failed push ends the walk of this face's edges; faces already in the queue are still
      // worked off.
      if (!queue.Push(neighbour)) break;
    }
  }
  // The queue is empty by now; rewinding its ends makes the next fill start at the front of the
  // storage.
  queue.front = queue.back = queue.size = 0;
}

void NavFill::MarkReachableFaces(const NavReachRequest& request, EngineArray* out) {
  // Emptied before any check, so every early return below leaves no marks behind.
  out->count = 0;
  const nav::NavLayerTable* table = Table();
  const NavMeshLayer* layer = table != nullptr ? table->LayerAt(0) : nullptr;
  if (layer == nullptr) return;
  NavFaceGraph graph(layer);
  if (graph.Search(request.positions, request.startFaces, request.startCount, request.limit, request.skipFlagged,
                   request.checkTwin) < 0) {
    return;
  }
  graph.CollectClosed(out);
}

// A negative face, or one beyond the array, reads as unmarked, so an empty array is a valid
// argument.
bool NavFill::IsMarked(const EngineArray& visited, int32_t face) {
  return face >= 0 && (face >> 5) < visited.count && (ArrayAt<uint32_t>(visited, face >> 5) & (1u << (face & 31))) != 0;
}

Float3 NavFill::RandomPointNear(const Float3& position, float radius, int32_t attempts, const NavFaceFilter* filter) {
  // 1. and 2.
  const nav::NavLayerTable* table = Table();
  const NavMeshLayer* layer = table != nullptr ? table->LastLayer() : nullptr;
  NavLocation at;
  if (layer == nullptr || attempts <= 0 || !NavQuery::FindNearestLocation(position, SearchExtent, &at, filter))
    return position;
  const auto start = static_cast<int32_t>(static_cast<uint32_t>(at.face) & 0x3fffffu);
  if (at.face == -1 || start >= layer->FaceCount()) return position;
  // 3. The module walks the faces itself: a face the filter refuses is
  // neither drawn from nor crossed, so every face drawn from is one a walker
  // with that filter reaches from the position.
  std::vector<int32_t> faces{start};
  // faces and areas run in parallel, listed holds 1 for exactly the faces in them, and total is
  // the sum of areas. The four must change together, or the weighted pick below goes wrong.
  std::vector<float> areas{FaceArea(*layer, start)};
  std::vector<uint8_t> listed(static_cast<size_t>(layer->FaceCount()), 0);
  listed[static_cast<size_t>(start)] = 1;
  float total = areas[0];
  const float r2 = radius * radius;
  // 4. and 5. By waves: each covers the faces the previous one added.
  for (size_t waveStart = 0, waveEnd = faces.size(); waveStart < waveEnd; waveStart = waveEnd, waveEnd = faces.size()) {
    for (size_t w = waveStart; w < waveEnd; ++w) {
      const nav::NavFace& face = layer->Face(faces[w]);
      for (int32_t e = FirstWalkEdge(face); e != -1; e = NextFaceEdge(face, e)) {
        const nav::NavEdge& edge = layer->Edge(e);
        if ((edge.flags & nav::UserEdgeFlag) != 0 || edge.oppositeEdge == -1) continue;
        const Float3 a = layer->VertexWorld(edge.startVertex), b = layer->VertexWorld(edge.endVertex);
        const Float3 ab = b - a;
        const float len2 = LengthSquared(ab);
        // The nearest point of the edge to the position, with t = 0 for an edge without length to
        // avoid dividing by zero. For a = (0, 0, 0), b = (4, 0, 0) and position (1, 0, 3), t is 4
        // / 16 = 0.25 and the squared distance is 9, so a radius of 3 still crosses.
        const float t = len2 > 0.0f ? std::clamp(Dot(position - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
        if (LengthSquared(a + ab * t - position) > r2) continue;
        const auto neighbour = static_cast<int32_t>(edge.oppositeFace & 0x3fffffu);
        if (neighbour >= layer->FaceCount() || listed[static_cast<size_t>(neighbour)] != 0) continue;
        // The nearest-location search's own rule: only the low 8 bits of
        // each mask count, so both searches accept the same faces.
        if (filter != nullptr && !NavFaceFilter::AcceptFlags(layer->FaceUserWord(neighbour), filter->PackedWord()))
          continue;
        listed[static_cast<size_t>(neighbour)] = 1;
        faces.push_back(neighbour);
        areas.push_back(FaceArea(*layer, neighbour));
        total += areas.back();
      }
    }
  }
  // Written as a negation so that a NaN total falls back to the position as well.
  if (!(total > 0.0f)) return position;
  // 6. and 7.
  RandomGenerator& random = GlobalRandomGenerator();
  const int32_t count = attempts < MaxPointAttempts ? attempts : MaxPointAttempts;
  for (int32_t i = 0; i < count; ++i) {
    float g = random.NextFloatInRange(0.0f, total);
    // Walks the areas from the back, subtracting each one passed. With areas 2, 3 and 5 and g = 6,
    // the last face leaves 1, which is below 3, so the middle face is chosen. Stopping at index 0
    // absorbs rounding.
    size_t k = faces.size() - 1;
    while (k > 0 && g >= areas[k]) g -= areas[k--];
    Float3 p{};
    // A face that was reached can stretch beyond the radius, so the point is measured too; one
    // that lands outside uses up an attempt.
    if (RandomPointInFace(*layer, faces[k], &PointSeed(), &p) && LengthSquared(p - position) <= r2) return p;
  }
  return position;
}

bool NavFill::PointInRadius(const Float3& position, float radius, const NavFaceFilter* filter, Float3* out) {
  NavMeshInstance* instance = GetLoadedMeshInstance();
  const nav::NavQueryInterface* query = instance != nullptr ? nav::GetQueryInterface(instance->world) : nullptr;
  const nav::NavLayerTable* table = instance != nullptr ? instance->LayerTable() : nullptr;
  if (query == nullptr || table == nullptr) return false;
  // Only the filter part of the query is read.
  nav::NavPointQuery part;
  if (filter != nullptr) {
    part.filterWord = filter->PackedWord();
    part.filter = NavFaceFilter::GetCallbackObject();
  }
  const Vector4 r{radius, radius, radius, radius};
  Vector4 point;
  int32_t face = -1;
  if (!nav::FindPointInRadius(*table, query, part, nav::Float3ToVector4(NavUpAxis), nav::Float3ToVector4(position), r,
                              r, &PointSeed(), &point, &face))
    return false;
  *out = nav::Vector4ToFloat3(point);
  return true;
}

void NavFill::RandomPointsInRing(const NavLocation& centre, float minRadius, float maxRadius, const Float3* avoid,
                                 float avoidRadius, int32_t count, EngineArray* out) {
  out->count = 0;
  const nav::NavLayerTable* table = Table();
  // The ring must be at least RingEpsilon wide, so equal radii give no points.
  if (table == nullptr || minRadius > maxRadius - RingEpsilon || count <= 0) return;
  FaceCollector faces(nullptr);
  // Faces are gathered by the outer radius alone. The inner radius and the avoided place are
  // applied to the drawn points below.
  Collect(*table, centre, maxRadius, &faces);
  if (!(faces.total > 0.0f)) return;
  // One value of the global generator seeds both the face picks and the points, so a call advances
  // the shared sequence by one step however many points it draws.
  RandomGenerator random(GlobalRandomGenerator().Next());
  nav::NavRandomSeed seed;
  nav::SeedRandom(&seed, random.GetState());
  int32_t budget = RingBudget(count);
  const Float3 c = centre.Position();
  // A success advances i and a failure spends budget. For 10 points 1,000 failures are allowed,
  // for 500 points 1,500; when they run out, the points found so far stay in the output.
  for (int32_t i = 0; i < count && budget > 0;) {
    const NavMeshLayer* layer;
    int32_t face;
    if (!faces.Pick(random.NextFloatInRange(0.0f, faces.total), &layer, &face)) return;
    Float3 p{};
    const bool drawn = RandomPointInFace(*layer, face, &seed, &p);
    const float d2 = LengthSquared(p - c);
    if (!drawn || (avoid != nullptr && LengthSquared(p - *avoid) < avoidRadius * avoidRadius) ||
        d2 < minRadius * minRadius || d2 > maxRadius * maxRadius) {
      --budget;
      continue;
    }
    if (out->Grow(ElementWordOf<Float3>(), &p) == nullptr) return;
    ++i;
  }
}

bool NavFill::DropPointInVolume(const TriggerVolume* volume, float dropHeight, int32_t attempts, Float3* out,
                                const NavFaceFilter* filter) {
  // 1.
  NavMeshInstance* instance = GetLoadedMeshInstance();
  const nav::NavQueryInterface* query = instance != nullptr ? nav::GetQueryInterface(instance->world) : nullptr;
  if (volume == nullptr || query == nullptr) return false;
  const VolumeBox box = volume->GetBounds();
  const float floor = box.min.y, height = box.max.y - box.min.y;
  // The negated comparisons turn away inverted boxes and NaN bounds alike, while a flat box of
  // height 0 passes.
  if (!(height >= 0.0f) || !(box.max.x >= box.min.x) || !(box.max.z >= box.min.z)) return false;
  nav::NavPointQuery ray;
  if (filter != nullptr) {
    ray.filterWord = filter->PackedWord();
    ray.filter = NavFaceFilter::GetCallbackObject();
  }
  RandomGenerator& random = GlobalRandomGenerator();
  const int32_t count = attempts < MaxPointAttempts ? attempts : MaxPointAttempts;
  for (int32_t i = 0; i < count; ++i) {
    // 2.
    const float x = random.NextFloatInRange(box.min.x, box.max.x);
    const float z = random.NextFloatInRange(box.min.z, box.max.z);
    // The box may be larger than the volume, so the column is tested at mid-height. A miss costs
    // an attempt.
    if (!volume->Contains({x, floor + height * 0.5f, z})) continue;
    float top = floor + height, bottom = floor;
    // With the floor at 0, a height of 10 and a dropHeight of 3, a top of 8 casts down to 5, and a
    // top of 2 stops at the floor rather than at -1.
    if (dropHeight > 0.0f) {
      top = random.NextFloatInRange(floor, floor + height);
      bottom = std::max(top - dropHeight, floor);
    }
    const Float3 start{x, top, z}, end{x, bottom, z};
    // 3.
    ray.position = nav::Float3ToVector4(start);
    // For a raycast the extents field carries the end point of the ray.
    ray.extents = nav::Float3ToVector4(end);
    nav::NavRayHit hit;
    // The fraction runs from start to end: a ray from height 8 to 5 that hits at 0.5 gives a point
    // at 6.5.
    if (query->RaycastFaces(ray, &hit)) {
      *out = start + (end - start) * hit.fraction;
      return true;
    }
  }
  // 4.
  return false;
}

}  // namespace engine
