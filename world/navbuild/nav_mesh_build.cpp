/*
 * Turns level geometry and settings into the stored bytes of a navigation mesh. BuildNavMesh fills
 * one generator input and one triangle list, then generates twice: the first run's annotations
 * supply anchors, which join the seed points in the same input before the second run, whose mesh
 * and annotations are kept. Reachable faces are marked, and the optional extras computed, before
 * the mesh is saved. Library objects are reference counted and pass between the helpers, so a
 * maintainer must track who releases them. Adding a placed link to an existing search world is a
 * separate path.
 */
#include "world/navbuild/nav_mesh_build.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "engine/document/document_node.h"
#include "engine/stream.h"
#include "middleware/physics/runtime_startup.h"
#include "platform/physics/middleware_runtime.h"
#include "script/shared/log_emitters.h"
#include "world/navbuild/nav_build_constants.h"
#include "world/navbuild/nav_visibility.h"

namespace engine {

using namespace navmesh;

namespace {

constexpr const char* kCategory = "navbuild";
const TypedLogSite<int32_t> kProgress1(2, kCategory, "navigation build (result version {})");
const TypedLogSite<> kProgress2(2, kCategory, "navigation build: generator input");
const TypedLogSite<> kProgress3(2, kCategory, "navigation build: generation geometry");
const TypedLogSite<> kProgress4(2, kCategory, "navigation build: first run");
const TypedLogSite<> kProgress5(2, kCategory, "navigation build: seeds");
const TypedLogSite<> kProgress6(2, kCategory, "navigation build: second run");
const TypedLogSite<> kProgress7(2, kCategory, "navigation build: auxiliary data");
const TypedLogSite<> kProgress8(2, kCategory, "navigation build: visibility");
const TypedLogSite<> kProgress9(2, kCategory, "navigation build: saving");
const TypedLogSite<> kAnalysisStart(2, kCategory, "navigation build: traversal analysis");
const TypedLogSite<> kAnalysisDone(2, kCategory, "navigation build: traversal analysis done");
const TypedLogSite<int32_t> kNoCategories(4, kCategory, "navigation build input holds {} categories, not nine");

Vector4 V4(const Float3& p) { return {p.x, p.y, p.z, 0.0f}; }
Float3 F3(const Vector4& v) { return {v.x, v.y, v.z}; }

// Map a stored mode to the library's value; none leaves its default.
template <class T>
void MapMode(int32_t value, std::initializer_list<int32_t> to, T* out) {
  // The value is an index into the list: with {1, 2}, 0 gives 1 and 1 gives 2, while -1 or 2
  // leaves the output as it was.
  if (value >= 0 && static_cast<size_t>(value) < to.size()) *out = static_cast<T>(*(to.begin() + value));
}

// The process-wide handler the generator input's convex objects use.
struct ConvexObjectHandler {
  int32_t uses = 0;
};
// The static lives until the process ends, so generator inputs can hold the pointer without owning
// it.
const ConvexObjectHandler* SharedConvexObjectHandler() {
  static const ConvexObjectHandler handler;
  return &handler;
}

}  // namespace

// Merges points that agree within the tolerance on all three axes, then looks for one off the
// plane of the first three distinct points. Shape building and volume clipping both use this test
// to leave out flat input.
bool IsNavVolumeSpanning(const std::vector<Float3>& vertices) {
  std::vector<Float3> distinct;
  for (const Float3& v : vertices) {
    const bool duplicate = std::any_of(distinct.begin(), distinct.end(), [&](const Float3& q) {
      return std::fabs(q.x - v.x) < nav_build::CompareTolerance && std::fabs(q.y - v.y) < nav_build::CompareTolerance &&
             std::fabs(q.z - v.z) < nav_build::CompareTolerance;
    });
    if (!duplicate) distinct.push_back(v);
  }
  // Three distinct points or fewer lie in one plane whatever their positions.
  if (distinct.size() <= 3) return false;
  const Float3 p0 = distinct[0];
  const Float3 normal = Cross(distinct[1] - p0, distinct[2] - p0);
  for (size_t i = 1; i < distinct.size(); ++i) {
    // The normal is not unit length, so this is six times the volume of a tetrahedron, not a
    // distance. For the origin and the three unit axis points the value is 1.
    if (std::fabs(Dot(distinct[i] - p0, normal)) > nav_build::VolumeTolerance) return true;
  }
  return false;
}

// Returns null when the points span no volume. Otherwise the caller owns one reference and must
// release it. The shape is built from the vertices alone.
NavConvexShape* MakeNavConvexShape(const std::vector<int32_t>&, const std::vector<Float3>& vertices) {
  if (!IsNavVolumeSpanning(vertices)) return nullptr;
  std::vector<Vector4> points;
  points.reserve(vertices.size());
  for (const Float3& v : vertices) points.push_back(V4(v));
  NavConvexShape* shape = CreateConvexShape();
  // This extra reference covers the build only; releasing it below leaves the one the caller
  // receives.
  AddLibraryReference(shape);
  BuildConvexShape(shape, points.data(), static_cast<int32_t>(points.size()));
  ReleaseLibraryReference(shape);
  return shape;
}

// Must run before the steps that read the settings back: AddSeedPoints tests the seed radius and
// RunGeneration takes the up vector from here. Modes outside their lists keep the value the input
// already had.
void ApplyGenerationSettings(const NavBuildSettings& descriptor, NavGeneratorInput* input) {
  const NavGenerationSettings& g = descriptor.generation;
  NavGeneratorSettings& s = input->settings;
  s.extent = g.extent;
  s.up = {g.upX, g.upY, g.upZ, 0.0f};
  s.scalar1 = g.scalar1;
  s.value = g.value;
  MapMode(g.mode1.value, {0, 1}, &s.mode1);
  s.scalar2 = g.scalar2, s.scalar3 = g.scalar3, s.scalar4 = g.scalar4;
  s.count1 = static_cast<uint32_t>(g.count1);
  std::copy(std::begin(g.blockA.scalar), std::end(g.blockA.scalar), s.blockA);
  s.blockAFlag = g.blockA.flag;
  MapMode(g.mode2.value, {1, 2}, &s.mode2);
  s.count2 = static_cast<uint32_t>(g.count2);
  s.seedSearch = g.blockB.seedSearch, s.seedRadius = g.blockB.seedRadius, s.blockBScalar1 = g.blockB.scalar1;
  s.blockBFlag1 = g.blockB.flag1, s.blockBFlag2 = g.blockB.flag2;
  s.blockCEnabled = g.blockC.enabled, s.blockCFlag = g.blockC.flag;
  MapMode(g.mode3.value, {1, 2, 3}, &s.mode3);
  s.flag1 = g.flag1;
  s.blockDScalar1 = g.blockD.scalar1, s.blockDScalar2 = g.blockD.scalar2;
  MapMode(g.blockD.mode.value, {0, 1, 2}, &s.blockDMode);
  s.flag2 = g.flag2, s.scalar5 = g.scalar5, s.scalar6 = g.scalar6;
  MapMode(g.mode4.value, {0, 1, 2}, &s.mode4);
  const NavGenerationBlockE& e = g.blockE;
  s.blockEEnabled = e.enabled;
  std::copy(std::begin(e.scalar1to9), std::end(e.scalar1to9), s.blockE1to9);
  s.blockECount = static_cast<uint32_t>(e.count);
  s.blockEFlag1 = e.flag1, s.blockEScalar10 = e.scalar10, s.blockEFlag2 = e.flag2;
  std::copy(std::begin(e.scalar11to18), std::end(e.scalar11to18), s.blockE11to18);
  s.blockEFlag3 = e.flag3;
  const NavGenerationBlockF& f = e.blockF;
  // A disabled block is reset and ends the function, so settings copied after this point would be
  // skipped whenever the block is off.
  if (!f.enabled) {
    ResetOptionalBlock(input);
    return;
  }
  NavGeneratorOptionalBlock& o = s.optional;
  MapMode(f.mode.value, {0, 1}, &o.mode);
  o.scalar1 = f.scalar1, o.scalar2 = f.scalar2, o.scalar3 = f.scalar3;
  o.count = static_cast<uint32_t>(f.count);
  o.scalar4 = f.scalar4, o.flag1 = f.flag1, o.flag2 = f.flag2;
  o.scalar5 = f.scalar5, o.scalar6 = f.scalar6, o.scalar7 = f.scalar7;
}

void AddConvexObjects(const NavBuildInput& input, NavGeneratorInput* generator) {
  for (const NavGeometryEntry& entry : input.Category(NavGeometryCategory::ConvexObject)) {
    NavConvexShape* shape = MakeNavConvexShape(entry.indices, entry.vertices);
    if (shape == nullptr) continue;
    generator->objects.push_back(CreateConvexObject(entry.value, shape));
    // Drops the local reference once the object is made; the shape lives on only through a
    // reference the object holds itself.
    ReleaseLibraryReference(shape);
  }
  generator->convexObjectHandler = SharedConvexObjectHandler();
}

void AddGenerationProfiles(const NavBuildSettings& descriptor, NavGeneratorInput* generator) {
  for (const auto& entry : descriptor.profileValues.entries) {
    NavGeneratorProfile profile = generator->defaultProfile;
    profile.mask = NavTypeMaskFromName(entry.name.View());
    // A negative value means the default profile's value stays: -1 keeps it, while 0 is applied.
    if (entry.record.value >= 0.0f) profile.value = entry.record.value;
    generator->profiles.push_back(profile);
  }
  // Appended even when the descriptor has no entries, so the profiles added here end with this one
  // of zero costs.
  NavGeneratorProfile last = generator->defaultProfile;
  last.mask = NavTypeMaskFromName(NavTypeNameB);
  last.costA = 0.0f;
  last.costB = 0.0f;
  generator->profiles.push_back(last);
}

void AddConvexShapes(const NavBuildInput& input, NavGeneratorInput* generator) {
  for (const NavGeometryEntry& entry : input.Category(NavGeometryCategory::ConvexShape)) {
    NavConvexShape* shape = MakeNavConvexShape(entry.indices, entry.vertices);
    if (shape == nullptr) continue;
    // Unlike the convex objects, these shapes do not carry their entry's value into the generator.
    AddConvexShape(generator, shape, 0);
    ReleaseLibraryReference(shape);
  }
}

// Adds the centre of each seed entry's bounds. A seed radius that is zero, negative or NaN turns
// seeding off, and the settings then stay as they were.
void AddSeedPoints(const NavBuildInput& input, NavGeneratorInput* generator) {
  if (!(generator->settings.seedRadius > 0.0f)) return;
  bool any = false;
  for (const NavGeometryEntry& entry : input.Category(NavGeometryCategory::Seed)) {
    const Float3 centre = (entry.boundsMin + entry.boundsMax) * 0.5f;
    generator->seeds.push_back(V4(centre));
    any = true;
  }
  // The configured search distance is replaced only when a seed was really added.
  if (any) generator->settings.seedSearch = 1.0e8f;
}

void ReadVector3(const DocumentTable& table, float out[3]) {
  for (int k = 0; k < 3; ++k) out[k] = table.GetFloat(nav_build::VectorKeys[k], nav_build::VectorDefault);
}

// Collects the mesh triangles into one list and, if there are include volumes, cuts them so that
// only the parts inside a volume remain.
void BuildGenerationGeometry(const NavBuildInput& input, NavGenerationGeometry* geometry) {
  ResetGeometry(geometry);
  // Grows to twice the capacity or to the floor, whichever is more: 200000 becomes 400000, while
  // 10 becomes 300000.
  if (geometry->vertices.capacity() < 300000) geometry->vertices.reserve(std::max<size_t>(2 * geometry->vertices.capacity(), 300000));
  if (geometry->triangles.capacity() < 100000) geometry->triangles.reserve(std::max<size_t>(2 * geometry->triangles.capacity(), 100000));
  for (const NavGeometryEntry& entry : input.Category(NavGeometryCategory::Mesh)) {
    // Entry indices count from the entry's own first vertex. If four vertices are already stored,
    // corner 2 of this entry becomes 6.
    const auto base = static_cast<int32_t>(geometry->vertices.size());
    const auto count = static_cast<int32_t>(entry.vertices.size());
    // Leftover indices that make no full triangle are ignored: seven indices give two triangles.
    // Adding to l, not subtracting from the size, keeps an empty list from wrapping around.
    for (size_t l = 0; l + 2 < entry.indices.size(); l += 3) {
      const int32_t* c = &entry.indices[l];
      // Caller entries may index past their vertices: such triangles are not built.
      if (c[0] < 0 || c[1] < 0 || c[2] < 0 || c[0] >= count || c[1] >= count || c[2] >= count) continue;
      geometry->triangles.push_back({c[0] + base, c[1] + base, c[2] + base, entry.value});
    }
    // All vertices are stored, even those of skipped triangles, because the stored corners count
    // on their positions.
    for (const Float3& v : entry.vertices) geometry->vertices.push_back(V4(v));
  }

  // The box gives a cheap rejection before the plane tests.
  struct Volume {
    std::vector<Vector4> planes;
    Vector4 lo, hi;
  };
  std::vector<Volume> volumes;
  for (const NavGeometryEntry& entry : input.Category(NavGeometryCategory::IncludeVolume)) {
    if (!IsNavVolumeSpanning(entry.vertices)) continue;
    std::vector<Vector4> points;
    for (const Float3& v : entry.vertices) points.push_back(V4(v));
    Volume& volume = volumes.emplace_back();
    BuildConvexHullPlanes(points.data(), static_cast<int32_t>(points.size()), &volume.planes);
    ComputeBox(points.data(), static_cast<int32_t>(points.size()), &volume.lo, &volume.hi);
  }
  // With no include volume of real extent, the whole geometry stays uncut.
  if (volumes.empty()) return;

  std::vector<NavGenerationGeometry::Triangle>& triangles = geometry->triangles;
  std::vector<Vector4>& vertices = geometry->vertices;
  // Gathers the triangles found inside a volume. A triangle that reaches the end of the volume
  // loop without being kept or split is dropped.
  std::vector<NavGenerationGeometry::Triangle> kept;
  // Every split adds three pieces: bound the work a bad volume can cause.
  const size_t limit = triangles.size() * 64 + 1024;
  // The list is also the work queue: pieces of a split are appended and walked later like any
  // other triangle.
  for (size_t i = 0; i < triangles.size() && triangles.size() < limit; ++i) {
    // Taken by value, since the appends below may move the vector's storage; the corner positions
    // are copied for the same reason.
    const NavGenerationGeometry::Triangle t = triangles[i];
    const int32_t c[3] = {t.corner0, t.corner1, t.corner2};
    const Vector4 P[3] = {vertices[static_cast<size_t>(c[0])], vertices[static_cast<size_t>(c[1])],
                          vertices[static_cast<size_t>(c[2])]};
    // A corner of no number is on no side of any plane: the piece would be
    // split again and again, each time adding vertices, until the walk's
    // bound dropped every piece not yet walked. It lies in no volume.
    bool finite = true;
    for (const Vector4& p : P) finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    if (!finite) continue;
    Vector4 lo, hi;
    ComputeBox(P, 3, &lo, &hi);
    bool done = false;
    // The first volume that holds the triangle keeps it and ends the loop, so overlapping volumes
    // do not store it twice.
    for (const Volume& volume : volumes) {
      // The comparisons are strict, so boxes that merely touch still go on to the plane tests.
      if (lo.x > volume.hi.x || hi.x < volume.lo.x || lo.y > volume.hi.y || hi.y < volume.lo.y || lo.z > volume.hi.z ||
          hi.z < volume.lo.z)
        continue;
      bool inside = true;
      bool outside = false;
      for (const Vector4& plane : volume.planes) {
        float d[3], in[3], out[3];
        for (int k = 0; k < 3; ++k) {
          const float terms[4] = {plane.x * P[k].x, plane.y * P[k].y, plane.z * P[k].z, plane.w};
          d[k] = terms[0] + terms[1] + terms[2] + terms[3];
          // A cut corner is stored in floats: far from the origin it reads
          // off its plane by about the spacing of its coordinates, and
          // without this slack its piece would be cut again on the same
          // plane, ever thinner, until the walk's bound dropped the rest.
          const float slack = nav_build::ClipRoundingFactor * std::numeric_limits<float>::epsilon() *
                              (std::fabs(terms[0]) + std::fabs(terms[1]) + std::fabs(terms[2]) + std::fabs(terms[3]));
          in[k] = nav_build::ClipInsideTolerance + slack;
          out[k] = nav_build::ClipOutsideTolerance - slack;
        }
        // Distances grow towards the outside, so a triangle at or below the tolerance on every
        // plane is inside the volume.
        if (d[0] <= in[0] && d[1] <= in[1] && d[2] <= in[2]) continue;
        inside = false;
        // One plane with all three corners beyond it is enough to rule out this volume; the next
        // volume is still tried.
        if (d[0] >= out[0] && d[1] >= out[1] && d[2] >= out[2]) {
          outside = true;
          break;
        }
        // Split: c is the corner alone on its side of the plane.
        int a = 0;
        // Looks for two neighbouring corners on the same side. With distances 1, -1 and 2, the
        // pairs 0-1 and 1-2 differ in sign and 2-0 agrees, so a is 2, b is 0 and the lone corner
        // is 1.
        if (d[0] * d[1] < 0.0f) {
          for (a = 1; a < 3; ++a) {
            if (d[a] * d[(a + 1) % 3] >= 0.0f) break;
          }
          a %= 3;
        }
        const int b = (a + 1) % 3, cc = (a + 2) % 3;
        auto cut = [&](int from) {
          // The share of the way to the lone corner at which the distance reaches zero: distances
          // 1 and -3 give 1/4.
          const float f = std::fabs(d[from]) / std::fabs(d[from] - d[cc]);
          return Vector4{P[from].x + f * (P[cc].x - P[from].x), P[from].y + f * (P[cc].y - P[from].y),
                         P[from].z + f * (P[cc].z - P[from].z), 0.0f};
        };
        // The index is read before the append, so it names the vertex about to be stored.
        const auto q1 = static_cast<int32_t>(vertices.size());
        vertices.push_back(cut(a));
        const auto q2 = static_cast<int32_t>(vertices.size());
        vertices.push_back(cut(b));
        // The side of a and b is a quad and needs two triangles; the lone corner keeps one. All
        // three repeat the winding and attribute of the triangle they replace.
        triangles.push_back({c[a], c[b], q1, t.attribute});
        triangles.push_back({c[b], q2, q1, t.attribute});
        triangles.push_back({c[cc], q1, q2, t.attribute});
        // The split triangle itself is finished. Its pieces start again at the first volume, as a
        // piece outside this one may lie in another.
        done = true;
        break;
      }
      if (done) break;
      if (outside) continue;
      if (inside) {
        kept.push_back(t);
        done = true;
        break;
      }
    }
  }
  // Only the triangle list is replaced. The vertices stay in place because the kept triangles
  // index them.
  triangles = std::move(kept);
}

// ---------------------------------------------------------------------------
// Generation runs and annotations

namespace {

template <class K>
void AddAnalyzers(const NavKeyedList<K>& list, uint32_t kind, std::initializer_list<int32_t> own,
                  NavAnalyzerSet* set) {
  // Makes one analyzer for each enabled entry and copies into it the floats that the caller picks
  // by number.
  for (size_t i = 0; i < list.entries.size(); ++i) {
    const K& record = list.entries[i].record;
    if (!record.enabled) continue;
    NavAnalyzer analyzer;
    analyzer.kind = kind;
    analyzer.angle1 = record.angle1;
    analyzer.angle2 = record.angle2;
    // The position in the settings list, with disabled entries counted: if entry 0 is disabled,
    // the first analyzer gets 1. The filters use such an index to find the entry again.
    analyzer.entryIndex = static_cast<uint32_t>(i);
    analyzer.headScalar = record.headScalar;
    // Reads the record by layout: its floats must start straight after the NavTraversalKind head
    // and lie next to each other. Adding or moving a member shifts what each number selects.
    const auto* floats = reinterpret_cast<const float*>(reinterpret_cast<const char*>(&record) + sizeof(NavTraversalKind));
    // Numbers count from 1, so {1, 4, 5} copies floats[0], floats[3] and floats[4].
    for (int32_t index : own) analyzer.own[analyzer.ownCount++] = floats[index - 1];
    set->analyzers.push_back(analyzer);
  }
}

// The settings entry of an annotation: its own floats (null when the entry
// index is not in its list).
template <class K>
const float* EntryFloats(const NavKeyedList<K>& list, uint32_t index) {
  if (index >= list.entries.size()) return nullptr;
  // The result counts from 0, unlike the numbers given to AddAnalyzers: own[11] is float number
  // 12.
  return reinterpret_cast<const float*>(reinterpret_cast<const char*>(&list.entries[index].record) +
                                        sizeof(NavTraversalKind));
}
template <class K>
const NavTraversalKind* EntryHead(const NavKeyedList<K>& list, uint32_t index) {
  return index < list.entries.size() ? &list.entries[index].record : nullptr;
}

// The pairing of kind and list must match the AddAnalyzers calls in RunGeneration; otherwise an
// annotation is judged by another list's entry.
const float* OwnFloatsOf(const NavTraversalSettings& t, uint32_t kind, uint32_t index) {
  switch (kind) {
    case 2: return EntryFloats(t.listA, index);
    case 5: return EntryFloats(t.listB, index);
    case 1: return EntryFloats(t.listC, index);
    case 4: return EntryFloats(t.listD, index);
    case 3: return EntryFloats(t.listE, index);
    case 0: return EntryFloats(t.listF, index);
    default: return nullptr;
  }
}

// Keeps the same pairing as OwnFloatsOf, so the two switches have to change together.
const NavTraversalKind* HeadOf(const NavTraversalSettings& t, uint32_t kind, uint32_t index) {
  switch (kind) {
    case 2: return EntryHead(t.listA, index);
    case 5: return EntryHead(t.listB, index);
    case 1: return EntryHead(t.listC, index);
    case 4: return EntryHead(t.listD, index);
    case 3: return EntryHead(t.listE, index);
    case 0: return EntryHead(t.listF, index);
    default: return nullptr;
  }
}

// Annotations with another key belong to no settings entry: the filters leave them as they are and
// no anchors are made from them.
bool IsSettingsKey(const NavAnnotation& a) { return (a.userKey & SettingsKeyMask) == SettingsKeyBase; }

Float3 Point(const NavAnnotation& a, int i) { return {a.x[i], a.y[i], a.z[i]}; }

// Asks for clearance around the midpoint of an edge, with a direction at right angles to both the
// edge and the fixed axis.
bool ClearAt(const NavLibraryWorld* graph, const Float3& start, const Float3& end, float height, float radius) {
  const Float3 axis{nav_build::ClearanceAxis[0], nav_build::ClearanceAxis[1], nav_build::ClearanceAxis[2]};
  Float3 direction = Cross(end - start, axis);
  // An edge almost parallel to the axis, or almost without length, gives no usable cross product,
  // so the axis stands in.
  direction = LengthSquared(direction) < nav_build::DirectionTolerance ? axis : Normalize(direction);
  const Float3 centre = (start + end) * 0.5f;
  const Vector4 fixed{nav_build::ClearanceVector[0], nav_build::ClearanceVector[1], nav_build::ClearanceVector[2], 0.0f};
  return QueryClearance(graph, V4(centre), V4(direction), fixed, height, radius) == CastReachedStatus;
}

}  // namespace

// Compares the angle between the segment and its horizontal projection with a limit in degrees. A
// rise of 1 over a run of 1 is 45 degrees, which exceeds a limit of 40 whether the segment goes up
// or down.
bool IsSegmentSteeperThan(const Float3& a, const Float3& b, float limit) {
  Float3 n = b - a;
  n = LengthSquared(n) < nav_build::DirectionTolerance ? Float3{0.0f, 1.0f, 0.0f} : Normalize(n);
  Float3 h{n.x, 0.0f, n.z};
  h = LengthSquared(h) < nav_build::DirectionTolerance ? Float3{0.0f, 1.0f, 0.0f} : Normalize(h);
  // Rounding can push the dot product of two unit vectors just past 1, where acos would give NaN.
  const float angle = std::acos(std::clamp(Dot(n, h), -1.0f, 1.0f)) * nav_build::DegreesPerRadian;
  return std::fabs(angle) > limit;
}

// Tests each annotation against the limits of the settings entry that produced it. Rejected ones
// are marked with -1 and stay in the set, so later readers have to check the mark.
void FilterAnnotationsByKind(const NavBuildInput& input, const NavLibraryWorld* graph, NavAnnotationSet* set) {
  const NavTraversalSettings& t = input.descriptor.traversal;
  for (NavAnnotation& a : set->items) {
    if (!IsSettingsKey(a)) continue;
    const float* own = OwnFloatsOf(t, a.kind, NavAnnotationEntryIndex(a.userData));
    if (own == nullptr) {
      a.disabled = -1;
      continue;
    }
    const Float3 P0 = Point(a, 0), P1 = Point(a, 1), P2 = Point(a, 2), P3 = Point(a, 3);
    switch (a.kind) {
      case 0: {
        // A gap setting below the tolerance turns this check off.
        if (own[0] < nav_build::GapTolerance) break;
        const float gA = (P0.x - P3.x) * (P0.x - P3.x) + (P0.z - P3.z) * (P0.z - P3.z);
        const float gB = (P1.x - P2.x) * (P1.x - P2.x) + (P1.z - P2.z) * (P1.z - P2.z);
        // The narrower end of the gap decides, measured without height. With radius 0.4 and own[0]
        // 1, u is 1.8, so the squared gap must exceed 3.24.
        const float u = std::max(2.0f * t.radius + own[0], 0.0f);
        if (!(std::min(gA, gB) > u * u)) a.disabled = -1;
        break;
      }
      case 2:
      case 5:
        // Needs an annotation value, and neither edge may be steeper than the limit.
        if (!GetAnnotationValue(a, nullptr) || IsSegmentSteeperThan(P0, P1, own[11]) ||
            IsSegmentSteeperThan(P2, P3, own[11]))
          a.disabled = -1;
        break;
      case 1:
        // The second edge may not lie below the first, and the clearance is tested there, at the
        // upper edge.
        if (IsSegmentSteeperThan(P0, P1, own[2]) || IsSegmentSteeperThan(P2, P3, own[2]) || P0.y > P2.y || P3.y < P1.y ||
            !ClearAt(graph, P2, P3, a.riseClearance, own[1] - t.radius))
          a.disabled = -1;
        break;
      case 4:
        // The reverse of the rising case: the first edge is the upper one, so the clearance is
        // tested at points 0 and 1.
        if (P0.y < P2.y || P1.y < P3.y || !ClearAt(graph, P0, P1, a.fallClearance, own[5] - t.radius)) a.disabled = -1;
        break;
      case 3:
        break;
      default:
        a.disabled = -1;
        break;
    }
  }
}

// Returns a mask of the annotation's four points that lie in a matching shape, not a number: 5
// means two points are inside. Callers use popcount for the count or compare with zero.
uint32_t CountPointsInside(const NavAnnotation& annotation, const std::vector<NavConvexShape*>& shapes,
                           const std::vector<int32_t>* values, uint32_t kind) {
  Vector4 points[4];
  for (int i = 0; i < 4; ++i) points[i] = {annotation.x[i], annotation.y[i], annotation.z[i], 0.0f};
  uint32_t bits = 0;
  for (size_t s = 0; s < shapes.size(); ++s) {
    if (shapes[s] == nullptr) continue;
    if (values != nullptr) {
      // The value -1 matches every kind, and a shape with no value of its own is treated the same
      // way.
      const int32_t value = s < values->size() ? (*values)[s] : -1;
      if (value != static_cast<int32_t>(kind) && value != -1) continue;
    }
    // The shapes add up: two points in one shape and the other two in a second give the full mask,
    // 15.
    bits |= ContainsPoints(*shapes[s], points, 4);
  }
  return bits & 0xfu;
}

// Applies three sets of regions in turn: the first must hold all four points, the second must hold
// none, and the third only tags the annotation.
void FilterAnnotationsByRegions(const NavBuildInput& input, const NavLibraryWorld*, NavAnnotationSet* set) {
  struct Regions {
    std::vector<NavConvexShape*> shapes;  // null where an entry gives no shape
    std::vector<int32_t> values;
  };
  auto make = [&](NavGeometryCategory category) {
    Regions regions;
    for (const NavGeometryEntry& entry : input.Category(category)) {
      // An entry without a shape still takes a slot, so that shapes and values keep the same
      // index.
      regions.shapes.push_back(MakeNavConvexShape(entry.indices, entry.vertices));
      regions.values.push_back(entry.value);
    }
    return regions;
  };
  Regions a = make(NavGeometryCategory::FilterShapeA);
  Regions b = make(NavGeometryCategory::FilterShapeB);
  Regions plain = make(NavGeometryCategory::FilterShapePlain);
  for (NavAnnotation& item : set->items) {
    if (!IsSettingsKey(item)) continue;
    // Since all four points are required, an input with no regions of this category disables every
    // annotation that has a settings key, unless ignoreKindRegions is set.
    if (!input.descriptor.traversal.ignoreKindRegions &&
        std::popcount(CountPointsInside(item, a.shapes, &a.values, item.kind)) < 4) {
      item.disabled = -1;
      continue;
    }
    if (CountPointsInside(item, b.shapes, &b.values, item.kind) != 0) {
      item.disabled = -1;
      continue;
    }
    // Kinds are not compared for these regions. One point inside is enough to set the top bit, and
    // the annotation stays enabled.
    if (CountPointsInside(item, plain.shapes, nullptr, item.kind) != 0) item.userData |= 0x80000000u;
  }
  for (Regions* regions : {&a, &b, &plain}) {
    for (NavConvexShape* shape : regions->shapes) ReleaseLibraryReference(shape);
  }
}

// Generates a mesh, analyses it for traversals and filters what was found. The caller must release
// the returned mesh and the new annotations, and must pass in either null or a set it owns,
// because the old one is released.
NavMeshData* RunGeneration(const NavBuildInput& input, const NavGeneratorInput& generator,
                           const NavGenerationGeometry& geometry, NavAnnotationSet** annotations) {
  NavMeshData* mesh = GenerateMesh(generator, geometry);
  kAnalysisStart.Log();
  const NavTraversalSettings& t = input.descriptor.traversal;
  NavAnalysisContext context;
  context.up = generator.settings.up;
  const float values[5] = {t.scalar1, t.scalar2, t.extent, t.radius, t.scalar3};
  std::copy(std::begin(values), std::end(values), context.values);
  NavLibraryWorld* graph = CreateSearchGraph(mesh);
  auto* analyzers = new NavAnalyzerSet();
  // The numbers pick the floats an analyzer gets, counted from 1. Some left out here are read by
  // FilterAnnotationsByKind, counted from 0: kind 1 leaves out 2 and 3, its own[1] and own[2], and
  // kind 0 leaves out 1, its own[0].
  AddAnalyzers(t.listA, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, analyzers);
  AddAnalyzers(t.listB, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, analyzers);
  AddAnalyzers(t.listC, 1, {1, 4, 5, 6, 7, 8, 9}, analyzers);
  AddAnalyzers(t.listD, 4, {1, 2, 3, 4, 5}, analyzers);
  AddAnalyzers(t.listE, 3, {1, 2, 3, 4}, analyzers);
  AddAnalyzers(t.listF, 0, {2, 3, 4, 5}, analyzers);
  NavAnnotationSet* found = RunTraversalAnalysis(graph, context, *analyzers);
  ReleaseLibraryReference(*annotations);
  *annotations = found;
  FilterAnnotationsByKind(input, graph, found);
  FilterAnnotationsByRegions(input, graph, found);
  // The graph is released only now because the kind filter still runs clearance queries on it.
  ReleaseLibraryReference(graph);
  ReleaseLibraryReference(analyzers);
  kAnalysisDone.Log();
  TrimMemory();
  return mesh;
}

// Turns the usable annotations of the first run into anchor pairs for the second. It uses up the
// caller's reference and leaves the pointer null.
void AddAnnotationAnchors(const NavBuildInput& input, NavAnnotationSet** annotations, NavGeneratorInput* generator) {
  if (*annotations != nullptr) {
    for (const NavAnnotation& a : (*annotations)->items) {
      if (a.disabled == -1 || a.kind > 5 || !IsSettingsKey(a)) continue;
      const NavTraversalKind* head = HeadOf(input.descriptor.traversal, a.kind, NavAnnotationEntryIndex(a.userData));
      // The entry's headFlag decides whether its annotations give anchors at all.
      if (head == nullptr || !head->headFlag) continue;
      // An anchor pair is the midpoints of the two edges, points 0 and 1 and points 2 and 3.
      const Float3 ca = (Point(a, 0) + Point(a, 1)) * 0.5f;
      const Float3 cb = (Point(a, 2) + Point(a, 3)) * 0.5f;
      generator->anchors.push_back({V4(ca), V4(cb)});
    }
  }
  ReleaseLibraryReference(*annotations);
  *annotations = nullptr;
}

namespace {
const TypedLogSite<const char*> kGenerationReport(2, kCategory, "navigation generation: {}");
// Indexed directly by report code, 0 to 20, so the order matters and the bound in
// ReportGenerationCode must follow the array's size.
constexpr const char* kReportTexts[21] = {
    "",
    "a triangle's corner lies outside the geometry",
    "a degenerate triangle was left out",
    "a triangle too steep to walk was left out",
    "a triangle inside a shape or convex object was left out",
    "a corner that is not a finite position was left out",
    "an edge is shared by more than two faces",
    "no walkable face",
    "the geometry is empty",
    "the settings were reset to defaults",
    "a profile matches no type",
    "a seed found no face",
    "an anchor lies off the mesh",
    "a shape has no volume",
    "a convex object has no shape",
    "the up vector was replaced",
    "the optional block was reset",
    "a face has too many corners",
    "the mesh holds too many elements",
    "a layer was left empty",
    "memory ran short",
};
}  // namespace

bool ReportGenerationCode(uint32_t code) {
  // These two codes are dropped without a message. Codes above 21 are logged with the general
  // text, so the table is not read past its end.
  if (code == 0 || code == 21) return true;
  kGenerationReport.Log(code <= 20 ? kReportTexts[code] : "a condition without a text of its own");
  return true;
}

// ---------------------------------------------------------------------------
// Reachability

void MarkReachableFaces(const NavGeneratorInput& generator, NavMeshData* mesh) {
  // Works on the first layer only; a mesh without layers is left as it is.
  if (mesh == nullptr || mesh->layers.empty()) return;
  NavMeshLayer* layer = mesh->layers[0];
  NavLibraryWorld* graph = CreateSearchGraph(mesh);
  std::vector<int32_t> reached;
  const float r = generator.settings.seedRadius;
  for (const Vector4& seed : generator.seeds) {
    // Searches within the seed radius on each axis. A seed that finds no face is skipped.
    const int32_t face = FindFace(graph, seed, Vector4{r, r, r, r});
    if (face < 0) continue;
    // Entered by hand, so the starting face is marked whether or not the search reports it.
    reached.push_back(face);
    SearchFromFace(
        graph, face,
        [](void* context, int32_t key) {
          static_cast<std::vector<int32_t>*>(context)->push_back(key);
          return true;
        },
        &reached);
  }
  const int32_t stride = layer->faceUserStride;
  if (stride != 0) {
    auto mark = [&](int32_t face) {
      // Sets one bit of the face's first user word and keeps the others. Marking a face twice, as
      // when two seeds reach it, changes nothing.
      if (uint32_t* words = FaceData(layer, face)) words[0] |= 2u;
    };
    if (!reached.empty()) {
      // A key can hold more than the face number, so only the index bits are used.
      for (int32_t key : reached) mark(static_cast<int32_t>(static_cast<uint32_t>(key) & IndexMask));
    } else {
      // No face was reached, either for want of seeds or because none found a face, so every face
      // is marked as reachable.
      for (int32_t f = 0; f < layer->FaceCount(); ++f) mark(f);
    }
  }
  ReleaseLibraryReference(graph);
}

// ---------------------------------------------------------------------------
// New elements and links

void NavNewElementGuard::Begin(NavLibraryWorld* graph) {
  // Notes how many faces each section has, so that Finish can tell new faces by their index. Call
  // it before anything is added to the graph, which must stay alive until Finish.
  graph_ = graph;
  armed_ = true;
  ends_.clear();
  for (int32_t s = 0; s < GetSectionCount(graph); ++s) ends_.push_back(GetSection(graph, s)->FaceCount());
}

void NavNewElementGuard::Finish() {
  if (!armed_) return;
  // Disarmed first, so a second Finish does nothing until Begin is called again.
  armed_ = false;
  // Sections that appeared after Begin have no noted count and are not touched.
  for (int32_t s = 0; s < static_cast<int32_t>(ends_.size()) && s < GetSectionCount(graph_); ++s) {
    NavMeshLayer* section = GetSection(graph_, s);
    const int32_t stride = section->faceUserStride;
    // With one word or none for each face there is nothing after the first word to clear.
    if (stride <= 1) continue;
    for (int32_t e = ends_[static_cast<size_t>(s)]; e < section->FaceCount(); ++e) {
      // The first word is kept. If a section went from 100 to 103 faces with a stride of 3, words
      // 1 and 2 of faces 100 to 102 become zero.
      if (uint32_t* words = FaceData(section, e)) std::fill(words + 1, words + stride, 0u);
    }
  }
}

void AppendNavLinkEdges(std::vector<NavLinkEdgeRecord>* list, const NavLinkEdgeRecord* records, int32_t count) {
  if (count <= 0) return;
  // Doubling keeps repeated small appends from reallocating each time. With capacity 8 and size 6,
  // adding 5 reserves 16, not 11.
  if (list->size() + static_cast<size_t>(count) > list->capacity())
    list->reserve(std::max(2 * list->capacity(), list->size() + static_cast<size_t>(count)));
  list->insert(list->end(), records, records + count);
}

// Adds one link to the world if there is one, otherwise to the graph. The link's world points must
// be filled in beforehand, since the local points are not read here.
void AddNavLinkToMesh(const NavLink& link, NavLibraryWorld* world, NavLibraryWorld* graph, NavLibraryWorld* secondGraph,
                      int32_t id, std::vector<NavLinkEdgeRecord>* edges) {
  Vector4 points[4];
  for (int i = 0; i < 4; ++i) points[i] = {link.worldPoints[i][0], link.worldPoints[i][1], link.worldPoints[i][2], 0.0f};
  NavLinkDescriptor descriptor;
  InitLinkDescriptor(&descriptor);
  // Option B is bit 0 and option C is bit 1, so both together give 3.
  descriptor.optionBits = static_cast<uint8_t>((link.optionB ? 1 : 0) | (link.optionC ? 2 : 0));
  descriptor.thirdOption = link.optionA;
  descriptor.id0 = descriptor.id1 = id;
  descriptor.param0 = link.param0;
  descriptor.param1 = link.param1;
  NavLibraryWorld* target = world != nullptr ? world : graph;
  // Into the first section's own space.
  if (const NavMeshLayer* first = GetSection(target, 0)) {
    Matrix4 placement;
    for (int r = 0; r < 4; ++r) {
      placement.m[r][0] = first->transform[r].x, placement.m[r][1] = first->transform[r].y;
      placement.m[r][2] = first->transform[r].z, placement.m[r][3] = first->transform[r].w;
    }
    Matrix4 inverse;
    // If the placement cannot be inverted, or there is no first section, the points are passed on
    // in world space.
    if (Matrix4::AffineInverse(&inverse, placement)) {
      for (Vector4& p : points) p = V4(inverse.TransformPoint(F3(p)));
    }
  }
  SetLinkPoints(&descriptor, points, Vector4{nav_build::LinkUp[0], nav_build::LinkUp[1], nav_build::LinkUp[2], 0.0f});
  NavNewElementGuard guard;
  // Must come before AddLinks: faces already present here count as old and keep their words.
  guard.Begin(target);
  std::vector<NavLinkEdgeRecord> added;
  AddLinks(target, &descriptor, 1, nav_build::LinkTolerance, &added);
  // The second graph is used only when a world is given.
  if (world != nullptr) {
    AddAnnotationEdgesWith(target, added.data(), static_cast<int32_t>(added.size()), secondGraph, 256, 1, 0.05f);
  } else {
    AddAnnotationEdges(target, added.data(), static_cast<int32_t>(added.size()), 256, 0);
  }
  guard.Finish();
  // The caller's list is optional; the link has been added either way.
  if (edges != nullptr) AppendNavLinkEdges(edges, added.data(), static_cast<int32_t>(added.size()));
}

// ---------------------------------------------------------------------------
// The build

void SerializeLibraryObject(const LibraryObject* object, NavSaveClass cls, std::vector<uint8_t>* out) {
  out->clear();
  // A null object leaves the output empty, which is how missing optional data is stored.
  if (object == nullptr) return;
  std::vector<uint8_t> stream;
  SaveObject(object, cls, &stream);
  *out = std::move(stream);
  TrimMemory();
}

// The generator's settings are the object of the runtime's described
// generation-settings class: its serializer reads the described members at
// their offsets, all inside the object.
static_assert(sizeof(NavGeneratorSettings) >= 176, "the described class's members lie inside the settings object");

// Writes the settings through the runtime's class description. The output stays empty when there
// is no description, when it does not fit, or when writing fails.
void SerializeGenerationSettings(const NavGeneratorSettings& settings, std::vector<uint8_t>* out) {
  out->clear();
  const phx::MiddlewareClassDescriptor* descriptor = middleware::NavigationBuildDescriptor();
  // The serializer reads members straight from the object's memory, so a class larger than the
  // settings object would be read past its end.
  if (descriptor == nullptr || descriptor->objectSize > sizeof(NavGeneratorSettings)) return;
  MemoryStream writer;
  // A failed write leaves no half record behind.
  if (!phx::SerializeClassObject(&settings, descriptor, &writer)) return;
  out->assign(writer.Data(), writer.Data() + writer.ByteSize());
}

// Runs the whole build. The two early returns leave the result untouched, and its state becomes 1
// only after the objects have been serialized.
void BuildNavMesh(const NavBuildInput& input, const NavBuildDigest& digest, NavBuildResult* result) {
  // Checked first, because the later steps look geometry up by category.
  if (input.categories.size() != static_cast<size_t>(NavGeometryCategoryCount)) {
    kNoCategories.Log(static_cast<int32_t>(input.categories.size()));
    return;
  }
  if (input.Category(NavGeometryCategory::Mesh).empty()) return;
  kProgress1.Log(static_cast<int32_t>(NavBuildResultVersion));
  kProgress2.Log();
  NavGeneratorInput* generator = CreateGeneratorInput();
  generator->report = &ReportGenerationCode;
  ApplyGenerationSettings(input.descriptor, generator);
  // Saved before the seeds are added, so the stored settings keep the configured search distance
  // and not the 1.0e8 that AddSeedPoints may set.
  SerializeGenerationSettings(generator->settings, &result->settingsData);
  AddConvexObjects(input, generator);
  AddGenerationProfiles(input.descriptor, generator);
  AddConvexShapes(input, generator);

  kProgress3.Log();
  NavGenerationGeometry geometry;
  BuildGenerationGeometry(input, &geometry);

  kProgress4.Log();
  NavAnnotationSet* firstAnnotations = nullptr;
  NavMeshData* firstMesh = RunGeneration(input, *generator, geometry, &firstAnnotations);
  // Only the annotations of the first run are needed further on. The mesh is emptied before the
  // second run, and its reference is released at the end.
  ClearMesh(firstMesh);
  TrimMemory();

  kProgress5.Log();
  // Added after the first run, which therefore works without these seeds; the second run and
  // MarkReachableFaces both use them.
  AddSeedPoints(input, generator);
  AddAnnotationAnchors(input, &firstAnnotations, generator);

  kProgress6.Log();
  NavAnnotationSet* annotations = nullptr;
  // Uses the same geometry and the same input as before, now with seeds and anchors added.
  NavMeshData* mesh = RunGeneration(input, *generator, geometry, &annotations);

  NavAuxiliaryData* auxiliary = nullptr;
  const NavBuildSettings& d = input.descriptor;
  if (d.auxiliaryData.enabled) {
    kProgress7.Log();
    auxiliary = CreateAuxiliaryData();
    NavAuxiliaryParameters parameters;
    parameters.parameter = d.auxiliaryData.parameter;
    parameters.up = {d.generation.upX, d.generation.upY, d.generation.upZ, 0.0f};
    ComputeAuxiliaryData(mesh, auxiliary, parameters);
  }

  // Has to come before the mesh is serialized, or the reachable bits would be missing from the
  // saved data.
  MarkReachableFaces(*generator, mesh);

  if (d.visibility.enabled) {
    kProgress8.Log();
    if (annotations != nullptr) AddLibraryReference(annotations);  // the table consumes one
    BuildVisibilityTable(input, mesh, input.links, annotations, &result->samplePoints, &result->visibility,
                         PhysicsLineTester());
  }

  NavBuildDigest::CopyFrom(&result->digest, &digest);
  kProgress9.Log();
  SerializeLibraryObject(mesh, NavSaveClass::Mesh, &result->meshData);
  // An empty set is passed as null and stores no bytes. Disabled annotations still count as items,
  // so a set holding only those is saved.
  SerializeLibraryObject(annotations != nullptr && !annotations->items.empty() ? annotations : nullptr,
                         NavSaveClass::Annotations, &result->annotationData);
  SerializeLibraryObject(auxiliary, NavSaveClass::Auxiliary, &result->auxiliaryData);
  result->state = 1;
  ReleaseLibraryReference(auxiliary);
  ReleaseLibraryReference(mesh);
  ReleaseLibraryReference(annotations);
  ReleaseLibraryReference(firstMesh);
  ReleaseLibraryReference(generator);
}

}  // namespace engine
