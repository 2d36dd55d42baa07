#pragma once
// The navigation-mesh library: layered half-edge meshes with copy-on-write
// arrays, counted library objects, library arrays, data resources of up to
// three blobs, a world of sections stepped in four steps, and the searches
// the navigation module asks of it (nearest face, face rays, paths with
// corners and corridor, region search, segment and direction casts, nearest
// boundary edge, open angles, faces in a radius, closest point on a face),
// plus a mesh builder. See README.md in this folder for what it computes.
//
// Face and edge ids: layer in bits 22..31, index in bits 0..21, -1 = none.
// Positions are x, y, z with y up; the searches work in the x-z plane and
// take heights from the faces.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/math.h"

namespace engine {
class ThreadPool;
}

namespace engine::navmesh {

// ---------------------------------------------------------------------------
// Ids: a layer (page) in the high bits, an index below; an operation on an
// item's id finds the item's layer with IdLayer and the item with IdIndex.

constexpr uint32_t LayerShift = 22;
constexpr uint32_t IndexMask = 0x3fffff;
constexpr int32_t NoId = -1;
constexpr uint32_t MaxLayers = 1024;
inline uint32_t IdLayer(uint32_t id) { return id >> LayerShift; }
inline uint32_t IdIndex(uint32_t id) { return id & IndexMask; }
inline uint32_t MakeId(uint32_t layer, uint32_t index) { return (layer << LayerShift) | (index & IndexMask); }

// ---------------------------------------------------------------------------
// Allocator and counted objects

// The library allocator. Every block the library or its callers hand back
// goes through LibraryFree with its size. The counters let callers check
// that a path runs without allocating.
void* LibraryAllocate(size_t size);
void LibraryFree(void* block, size_t size);
uint64_t LibraryAllocationCount();

// Where the allocator takes its blocks from: the process heap until the
// program hands it a pair of functions (its runtime's per-thread allocator).
// Each block remembers the free function of the pair that made it (the heap's
// when none), so blocks made before a change, or on another thread, go back
// where they came from. A null function goes back to the heap. Only one pair
// is ever taken: false, and nothing changed, for a different second pair.
using LibraryAllocateFunction = void* (*)(size_t size);
using LibraryFreeFunction = void (*)(void* block, size_t size);
bool SetLibraryMemoryFunctions(LibraryAllocateFunction allocate, LibraryFreeFunction free);

// The reference word after the virtual table: low 16 bits the count, high 16
// bits non-zero while counting is on. Objects the caller builds itself start
// with OwnObjectWord. A size field of 0 marks an object that is never counted.
constexpr uint32_t OwnObjectWord = 0xffff0001u;
constexpr uint32_t LibraryObjectWord = 0x00010001u;

class LibraryObject {
 public:
  LibraryObject() = default;
  LibraryObject(const LibraryObject&) = delete;
  LibraryObject& operator=(const LibraryObject&) = delete;
  virtual ~LibraryObject();
  // Called when the last count goes.
  virtual void Destroy() { delete this; }

  uint32_t referenceWord = LibraryObjectWord;
  uint16_t sizeField = 1;
};

// Adds or drops one count with a compare-exchange on the word that changes
// only its low half. Null, uncounted (high half 0) and size-0 objects are
// left alone. The release that ends the count destroys the object.
void AddLibraryReference(LibraryObject* object);
void ReleaseLibraryReference(LibraryObject* object);
uint32_t LibraryReferenceCount(const LibraryObject* object);

// ---------------------------------------------------------------------------
// Library arrays: {data, count, capacity word}. Capacity bit 31 set: the
// storage is not owned (borrowed or none) and is never freed here.

constexpr uint32_t NotOwnedBit = 0x80000000u;

struct MiddlewareArray {
  void* data = nullptr;
  int32_t count = 0;
  uint32_t capacityWord = NotOwnedBit;

  int32_t Capacity() const { return static_cast<int32_t>(capacityWord & ~NotOwnedBit); }
  bool Owned() const { return (capacityWord & NotOwnedBit) == 0; }

  // At least `capacity` elements of `elementSize` bytes. Enough capacity
  // (owned or borrowed) is kept as it is; otherwise new owned storage takes
  // the elements and owned old storage is freed. False when memory runs out
  // (the array is unchanged).
  bool Reserve(int32_t capacity, int32_t elementSize);
  // One more element at the end (capacity doubles, at least 4); null when
  // memory runs out. The new element is zeroed.
  void* Grow(int32_t elementSize);
  bool Append(const void* element, int32_t elementSize);
  // Appends n elements of 16 bytes (capacity max(2 x capacity, size + n)
  // when short); the address past the last one written, or null with
  // nothing written when the storage cannot be had.
  void* AppendRange16(const void* elements, int32_t n);
  // Copy-assign: storage large enough (owned or borrowed) is reused,
  // otherwise owned storage is freed and exactly the source size allocated.
  // False (nothing copied) when memory runs out.
  bool CopyFrom(const MiddlewareArray& source, int32_t elementSize);
  // Frees owned storage and leaves the array empty and not owned.
  void Free(int32_t elementSize);

  template <class T>
  T* Items() const {
    return static_cast<T*>(data);
  }
  template <class T>
  T& At(int32_t index) const {
    return static_cast<T*>(data)[index];
  }
};

// ---------------------------------------------------------------------------
// Mesh layers

struct NavFace {
  int32_t firstEdge = 0;
  int32_t firstUserEdge = -1;
  int16_t edgeCount = 0;
  int16_t userEdgeCount = 0;
  int16_t region = -1;
  int16_t reserved = 0;
};
static_assert(sizeof(NavFace) == 16, "faces are 16 bytes");

constexpr uint8_t UserEdgeFlag = 0x10;

struct NavEdge {
  int32_t startVertex = 0;
  int32_t endVertex = 0;
  int32_t oppositeEdge = -1;
  uint32_t oppositeFace = 0xffffffffu;
  uint8_t flags = 0;
  uint8_t pad[3] = {};
};
static_assert(sizeof(NavEdge) == 20, "half-edges are 20 bytes");

struct LayerSearchIndex;

// One layer of a mesh. Base arrays hold what was loaded; copies of base
// elements (by the remaps) and added elements appear while the world runs.
// The arrays are MiddlewareArrays of the named element; counts that the
// readers use are kept in their own fields.
struct NavMeshLayer {
  MiddlewareArray faces;  // NavFace
  int32_t baseFaceCount = 0;
  MiddlewareArray edges;  // NavEdge
  int32_t baseEdgeCount = 0;
  MiddlewareArray vertices;  // Vector4
  int32_t baseVertexCount = 0;
  MiddlewareArray faceUserData;  // i32, faceUserStride per face
  int32_t faceUserStride = 0;
  MiddlewareArray edgeUserData;  // i32, edgeUserStride per edge
  int32_t edgeUserStride = 0;
  Vector4 transform[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  MiddlewareArray edgeRemap;  // i32 per base edge, -1 = not copied
  MiddlewareArray faceRemap;  // i32 per base face
  MiddlewareArray copiedFaces;
  MiddlewareArray copiedEdges;
  MiddlewareArray addedFaces;
  int32_t addedFaceCount = 0;
  MiddlewareArray addedEdges;
  int32_t addedEdgeCount = 0;
  MiddlewareArray addedVertices;
  MiddlewareArray faceFlagBytes;  // u8 per face
  int32_t faceFlagCount = 0;
  MiddlewareArray copiedFaceUserData;
  MiddlewareArray copiedEdgeUserData;
  MiddlewareArray addedFaceUserData;
  MiddlewareArray addedEdgeUserData;

  // The library's own search structures (bucket grid of faces, winding).
  LayerSearchIndex* searchIndex = nullptr;

  NavMeshLayer() = default;
  NavMeshLayer(const NavMeshLayer&) = delete;
  NavMeshLayer& operator=(const NavMeshLayer&) = delete;
  ~NavMeshLayer();

  int32_t FaceCount() const { return baseFaceCount + addedFaceCount; }
  int32_t EdgeCount() const { return baseEdgeCount + addedEdgeCount; }
  int32_t VertexCount() const { return baseVertexCount + addedVertices.count; }

  // Elements by the lookup rule: index >= base count reads the added array;
  // else r = remap[index] (index itself when the remap is empty); r != -1
  // reads the copied array at r, -1 the base array at index.
  const NavFace& Face(int32_t index) const;
  const NavEdge& Edge(int32_t index) const;
  Vector4 Vertex(int32_t index) const;
  // First user word of a face (0 without face user data).
  uint32_t FaceUserWord(int32_t index) const;
  // First user word of a half-edge (0 without edge user data).
  uint32_t EdgeUserWord(int32_t index) const;
  // Layer-to-world transform of a layer point.
  Float3 ToWorld(const Vector4& point) const;
  Float3 VertexWorld(int32_t index) const { return ToWorld(Vertex(index)); }
};

// Builds (or rebuilds after edits) the layer's search index.
void RebuildSearchIndex(NavMeshLayer* layer);
// The same for a layer made from `like`: like's index is taken over when it
// is exactly the one the layer's faces, edges and positions give.
void RebuildSearchIndex(NavMeshLayer* layer, const NavMeshLayer& like);

struct NavLayerTable;

// User half-edges (links): appends one added half-edge per pair, from face
// from[i] to face to[i] (flag UserEdgeFlag, no opposite edge, placed at the
// first corner of the from face), with `word` as its first user word; a
// layer that keeps no edge user data gets one zero word per edge first.
// Pairs naming a face outside the layer are skipped. The number added.
// The searches do not follow these (they have no opposite half-edge).
int32_t AddUserEdges(NavMeshLayer* layer, const int32_t* from, const int32_t* to, int32_t count, uint32_t word);
// User half-edges with end points: half-edge i runs from ends[2i] to
// ends[2i + 1] (layer space, kept as added vertices) in face from[i] and
// leads to face to[i]; consecutive pairs (0 and 1, 2 and 3, ...) are each
// other's opposite half-edge. Otherwise as AddUserEdges. Such a pair is a
// link: path searches cross it from the first half-edge's segment to the
// second's (both ways), at the cost of the way to it plus its length, when
// the request's filter accepts it (NavQueryFilter::AcceptLink).
int32_t AddUserEdgeSegments(NavMeshLayer* layer, const int32_t* from, const int32_t* to, const Vector4* ends,
                            int32_t count, uint32_t word);
// The user half-edges of a layer whose segment (world space) meets the box,
// in half-edge order: their indices appended to `out` (i32). The count found.
int32_t CollectUserEdgesInBox(const NavMeshLayer& layer, const Float3& boxMin, const Float3& boxMax,
                              MiddlewareArray* out);
// The box of the layer's vertices in world space (zero for none).
void GetLayerBounds(const NavMeshLayer& layer, Float3* boxMin, Float3* boxMax);
// The half-edges (user half-edges excluded) whose segment meets the box, in
// half-edge order, as their indices appended to `out` (i32).
int32_t CollectEdgesInBox(const NavMeshLayer& layer, const Float3& boxMin, const Float3& boxMax, MiddlewareArray* out);
// After user half-edges changed: the layer's connections over its first
// `edgeCount` half-edges are taken up again (the links the searches cross
// among them; the stand-in also counts the call).
void UpdateLayerConnections(NavLayerTable* table, NavMeshLayer* layer, int32_t edgeCount);
int32_t LayerConnectionUpdates();

// The world's layers: 48-byte entries whose first member is the layer.
struct NavLayerEntry {
  NavMeshLayer* layer = nullptr;
  uint8_t reserved[40] = {};
};
static_assert(sizeof(NavLayerEntry) == 48, "layer entries are 48 bytes");

struct NavLayerTable {
  MiddlewareArray entries;  // NavLayerEntry
  NavMeshLayer* LayerAt(uint32_t index) const {
    return index < static_cast<uint32_t>(entries.count) ? entries.At<NavLayerEntry>(static_cast<int32_t>(index)).layer
                                                        : nullptr;
  }
  NavMeshLayer* LastLayer() const { return entries.count > 0 ? LayerAt(static_cast<uint32_t>(entries.count - 1)) : nullptr; }
};

uint32_t GetLayerCount(const NavLayerTable& table);
// The centre of a face (mean of its plain corners) in world coordinates.
void GetFaceCentre(const NavMeshLayer& layer, uint32_t faceIndex, Vector4* out);
// The face id when it names an existing face of the table, else -1.
uint32_t ResolveFaceId(const NavLayerTable& table, uint32_t id);
// The nearest point of a face to `point` (world coordinates); with
// `strictlyInside`, whether the point lies strictly inside the face seen
// from above.
void ClosestPointOnFace(const NavMeshLayer& layer, int32_t faceIndex, const Float3& point, Float3* out,
                        bool* strictlyInside = nullptr);

inline Float3 Vector4ToFloat3(const Vector4& v) { return {v.x, v.y, v.z}; }
inline Vector4 Float3ToVector4(const Float3& v) { return {v.x, v.y, v.z, 0.0f}; }

// ---------------------------------------------------------------------------
// Callback objects the caller supplies

// Nearest-face filter: called with the layer, the face index and the query's
// filter word.
class NavPointFilter {
 public:
  virtual ~NavPointFilter() = default;
  virtual bool Accept(const NavMeshLayer* layer, int32_t faceIndex, uint32_t filterWord) const = 0;
};

// The library's filter class for casts, paths and angle queries: whether a
// face may be entered, and the cost of crossing into it.
class NavQueryFilter {
 public:
  virtual ~NavQueryFilter() = default;
  virtual bool AcceptFace(const NavMeshLayer& layer, int32_t faceIndex) const = 0;
  // Cost of travelling `base` units into a face over an edge (edge -1 for
  // the start face).
  virtual float FaceCost(const NavMeshLayer& layer, int32_t faceIndex, int32_t edgeIndex, float base) const = 0;
  // Whether a path may cross the link of user half-edge `edgeIndex` into
  // `faceIndex`; by default as the face test. Its cost is asked of FaceCost
  // with that half-edge.
  virtual bool AcceptLink(const NavMeshLayer& layer, int32_t faceIndex, int32_t edgeIndex) const {
    (void)edgeIndex;
    return AcceptFace(layer, faceIndex);
  }

  uint32_t referenceWord = OwnObjectWord;
  uint8_t active = 1;
};

// Told of every face found by a radius search; false stops the search.
class NavFaceVisitor {
 public:
  virtual ~NavFaceVisitor() = default;
  virtual bool OnFace(const NavMeshLayer* layer, int32_t faceIndex) = 0;
};

// ---------------------------------------------------------------------------
// Nearest face and face rays

struct NavPointQuery {
  uint32_t filterWord = 0;
  int32_t minusOne = -1;
  uint64_t zero0 = 0;
  const NavPointFilter* filter = nullptr;
  uint64_t zero1 = 0;
  uint64_t zero2 = 0;
  uint64_t pad = 0;
  Vector4 position;
  Vector4 extents;  // a raycast reads the ray's end point here
  uint64_t zero3 = 0;
  uint64_t pad2 = 0;
};
static_assert(sizeof(NavPointQuery) == 96, "point queries are 96 bytes");

struct NavNearestHint {
  Vector4 position;
  Vector4 anchor;
  uint32_t face = 0xffffffffu;
  uint8_t unset[12];
  Vector4 tuneA;
  Vector4 tuneB;
};
static_assert(sizeof(NavNearestHint) == 80, "hints are 80 bytes");

struct NavRayHit {
  float fraction = 0.0f;
  int32_t face = -1;
};

class NavQueryInterface {
 public:
  explicit NavQueryInterface(const NavLayerTable* table) : table_(table) {}
  virtual ~NavQueryInterface() = default;
  // The nearest accepted face whose nearest point lies within the extents
  // box around the position: its id and that point; -1 when none.
  virtual int32_t FindNearest(const NavPointQuery& query, Vector4* out) const;
  // The first face hit by the segment from position to extents.
  virtual bool RaycastFaces(const NavPointQuery& query, NavRayHit* hit) const;

 private:
  const NavLayerTable* table_;
};

// The same search seeded with a previous location: the hinted face wins
// when the position still lies within the extents of it.
int32_t FindNearestFromHint(const NavQueryInterface* query, const NavLayerTable& table, const NavPointQuery& point,
                            const NavNearestHint* hint, Vector4* out);

// ---------------------------------------------------------------------------
// Paths

struct NavCorner {
  Vector4 position;
  Vector4 data;     // x: distance from the start along the path
  uint32_t flags = 0;  // the crossed edge's first user word (0 at the ends)
  int32_t face = -1;
  // UserEdgeFlag where the path leaves over a link (flags: the link's
  // word, face: the face left); the next corner is where it arrives.
  uint8_t kind = 0;
  uint8_t pad[7] = {};
};
static_assert(sizeof(NavCorner) == 48, "corners are 48 bytes");

struct NavLibraryPathRequest {
  Vector4 start;
  MiddlewareArray goalPositions;  // Vector4
  int32_t startFace = -1;
  MiddlewareArray goalFaces;  // i32
  float width = 0.0f;
  Vector4 constant;
  const NavQueryFilter* cost = nullptr;
  uint8_t options = 0;
  uint8_t lastOption = 0;
  uint8_t mode = 0;
  float maxDistance = 0.0f;   // 0 = no limit
  float maxDistance2 = 0.0f;
  int32_t costLimitId = 0;
  // The job workers the first path search of a layer builds its convex
  // regions on (null: on the calling thread alone; the regions are the
  // same either way).
  ThreadPool* workers = nullptr;
  // False when the caller reads neither the corridor nor the corners'
  // faces: on a layer without edge user words (no corner flags come from
  // the crossed edges) a path found over the regions is then not walked
  // face by face, and the path has no corridor.
  bool wantCorridor = true;
};

struct NavLibraryPath {
  uint32_t referenceWord = OwnObjectWord;
  MiddlewareArray corridor;  // i32 edge ids, in crossing order
  MiddlewareArray corners;   // NavCorner
};

// A private copy of a planned path and a cursor on its corners, walked
// corner by corner.
struct NavPathBuffer {
  MiddlewareArray corners;  // NavCorner
  int32_t cursor = 0;
};
void InitPathBuffer(NavPathBuffer* buffer);
// The path's corners copied; the cursor at the first. False when memory
// runs out (the buffer is then empty).
bool CopyPathToBuffer(const NavLibraryPath& path, NavPathBuffer* buffer);
void FreePathBuffer(NavPathBuffer* buffer);

// One entry of a corner step: where a link or object lies on the way and a
// pointer to its 32-bit id (valid while the buffer is).
struct NavCornerStepEntry {
  Vector4 position;
  const uint32_t* id = nullptr;
  uint8_t unused[8] = {};
};
static_assert(sizeof(NavCornerStepEntry) == 32, "step entries are 32 bytes");

// What one corner step reports: V1 the corner the walk stands at, V2 the
// next corner, V3 the next corner again with the signed distance to it in
// its fourth lane, V4 the corner after (when there is one), the turn at V2
// (radians, about the up axis) and the links met at V2.
struct NavCornerStepRecord {
  Vector4 v1, v2, v3, v4;
  float turn = 0.0f;
  float unused = 0.0f;
  MiddlewareArray entries;  // NavCornerStepEntry
};
static_assert(sizeof(NavCornerStepRecord) == 88, "step records are 88 bytes");

// The next corner of the buffer: 0 with a V4 (the walk goes on), 1 for the
// last leg (no V4), 3 when no leg is left. Entries are appended to the
// record's array (storage from the library allocator when it has none).
int32_t NextCornerVector(NavPathBuffer* buffer, NavCornerStepRecord* out);

// Sizes the goal arrays for `goalCount` goals (count set, entries zeroed).
bool InitPathRequest(NavLibraryPathRequest* request, int32_t goalCount);
void FreePathRequest(NavLibraryPathRequest* request);
void FreePath(NavLibraryPath* path);
// Cheapest face path from the start face to the nearest reachable goal face,
// straightened into corners; corners and corridor stay empty when no goal is
// reachable (within the max distance when set). The path may cross links
// (the corridor then holds the link's user half-edge): the string is pulled
// up to where it leaves over the link and on from where it arrives.
bool FindPath(const NavLayerTable& table, const NavLibraryPathRequest& request, NavLibraryPath* result);

// ---------------------------------------------------------------------------
// Region search over the query mediator (regions and their links).

class NavQueryMediator : public LibraryObject {
 public:
  struct Link {
    int32_t from, to;
    float cost;
  };
  int32_t regionCount = 0;
  std::vector<Link> links;
};

struct NavRegionSearch {
  int32_t start = -1;
  int32_t goal = -1;
};
struct NavRegionResult {
  uint8_t found = 0;
  float cost = 0.0f;
};
void InitRegionSearch(NavRegionSearch* search);
void SetRegionSearchStart(NavRegionSearch* search, int32_t region);
void SetRegionSearchGoal(NavRegionSearch* search, int32_t region);
void RunRegionSearch(const NavQueryMediator* mediator, const NavRegionSearch& search, NavRegionResult* result,
                     int32_t flags);

// ---------------------------------------------------------------------------
// Casts

struct NavSegmentCastRequest {
  Vector4 start;
  Vector4 constant;
  int32_t startFace = -1;
  int32_t pad0 = 0;
  float width = 0.0f;
  float distanceLimit = 0.0f;  // 0 = none
  uint64_t pad1 = 0;
  const NavQueryFilter* filter = nullptr;
  uint8_t pad2[10] = {};
  uint8_t flag = 0;
  uint8_t pad3[5] = {};
  Vector4 end;
  int32_t endFace = -1;
};

struct NavDirectionCastRequest {
  Vector4 start;
  int32_t startFace = -1;
  float width = 0.0f;
  Vector4 direction;
  float length = 0.0f;
  const NavQueryFilter* filter = nullptr;
};

// Travelled points (Vector4), their running distances (float) and the faces
// passed (i32), the stop point and the distance travelled.
struct NavCastResults {
  MiddlewareArray points;
  MiddlewareArray distances;
  MiddlewareArray faces;
  Vector4 stopPoint;
  float travelled = 0.0f;
};

constexpr int32_t CastReachedStatus = 7;
constexpr int32_t CastBlockedStatus = 1;

void InitCastResults(NavCastResults* results);
void InitSegmentCast(NavSegmentCastRequest* request);
void InitDirectionCast(NavDirectionCastRequest* request);
// Frees the three result arrays and leaves them not owned.
void FreeCastResults(NavCastResults* results);
// Non-zero when the segment from start to end stays on the mesh with no
// boundary edge nearer than width / 2; else 0 with the stop point set.
int32_t CastSegment(const NavLayerTable& table, const NavSegmentCastRequest& request, NavCastResults* results);
// Moves from start along direction; CastReachedStatus when the whole length
// was travelled, CastBlockedStatus when a wall stopped it.
int32_t CastDirection(const NavLayerTable& table, const NavDirectionCastRequest& request, NavCastResults* results);

// ---------------------------------------------------------------------------
// Nearest boundary edge, open angles, faces in a radius

struct NavEdgeQuery {
  int32_t face = -1;
  Vector4 position;
  Vector4 radius;  // the radius in all four lanes
};
struct NavEdgeResult {
  int32_t edge = -1;  // edge index in the face's layer
  float squaredDistance = 0.0f;
};
void InitNearestEdge(NavEdgeQuery* query);
// The nearest boundary half-edge of the faces connected to the query's face
// within the radius.
void FindNearestEdge(const NavLayerTable& table, const NavEdgeQuery& query, NavEdgeResult* result);

// Angles about the up axis: a direction (dx, 0, dz) has the angle
// atan2(dz, dx), in [-pi, pi].
struct NavAngleQuery {
  Vector4 position;
  int32_t face = -1;
  float radius = 0.0f;
  float halfWidth = 0.0f;
  Vector4 up;
  float width = 0.0f;
  const NavQueryFilter* cost = nullptr;
};
constexpr float AngleLowerBound = -3.14159265f;
constexpr float AngleUpperBound = 3.14159265f;
void InitAngleQuery(NavAngleQuery* query, const Float3& position, int32_t face, float radius, float halfWidth);
// Appends {from, to} pairs (float pairs) of the directions in which a move of
// the radius is clear; the whole turn is one pair (lower, upper bound).
void FindOpenAngles(const NavLayerTable& table, const NavAngleQuery& query, MiddlewareArray* out);

struct NavFaceRadiusQuery {
  int32_t face = -1;
  Vector4 position;
  float radius = 0.0f;
  Vector4 up;
};
void InitFaceRadiusQuery(NavFaceRadiusQuery* query);
// Visits the faces connected to the query's face whose nearest point lies
// within the radius, nearest-first by graph order, until the visitor stops.
void CollectFacesInRadius(const NavLayerTable& table, const NavFaceRadiusQuery& query, NavFaceVisitor* visitor);

// ---------------------------------------------------------------------------
// Random points

// The library's random state: two words that every draw advances. Equal
// states give equal draws.
struct NavRandomSeed {
  uint32_t words[2] = {0, 0};
};
// Both words set to `value`.
void SeedRandom(NavRandomSeed* seed, uint32_t value);
// A float in [0, 1) with 24 random bits; one step of the state.
float NextRandomUnit(NavRandomSeed* seed);

// The area of a face's plain polygon (its fan of corner triangles) in the
// first lane, 0 in the others.
Vector4 GetFaceArea(const NavMeshLayer& layer, int32_t faceIndex);
// A uniformly random point of a face (a fan triangle by area, then a point
// of it): three steps of the state. False for a face without three corners.
bool RandomPointInFace(const NavMeshLayer& layer, int32_t faceIndex, NavRandomSeed* seed, Vector4* out);

// The faces a point-in-radius search looks at, at most; a flood that reaches
// more stops there, so the work stays bounded however fine the mesh is.
constexpr int32_t PointInRadiusMaxFaces = 512;
// Draws of each kind before a point-in-radius search gives up.
constexpr int32_t PointInRadiusDraws = 32;

// A random point of the mesh whose x-z distance from `position` is at most
// `radius` (first lane), on a face the query's filter accepts that is
// reached from the face at `position` over faces within `reach` (first
// lane) of it. The start face is the query filter's nearest face within
// the radius of the position (the query's position and extents are not
// read). Draws come from `seed` only: a point of the disc, kept when an
// accepted face holds it, and, should that keep missing, a point of an
// accepted face by area, kept when it lies in the disc; each at most
// PointInRadiusDraws times. A radius not above 0 answers the start face's
// nearest point. False (out untouched) when no accepted face is in reach
// or every draw missed.
bool FindPointInRadius(const NavLayerTable& table, const NavQueryInterface* query, const NavPointQuery& filter,
                       const Vector4& up, const Vector4& position, const Vector4& reach, const Vector4& radius,
                       NavRandomSeed* seed, Vector4* outPoint, int32_t* outFace);

// ---------------------------------------------------------------------------
// Data resources and loaded objects

enum class NavClass : uint32_t { Mesh = 1, ObjectTable = 2, Mediator = 3 };

// A loaded mesh: its layers (owned).
class NavMeshData : public LibraryObject {
 public:
  ~NavMeshData() override;
  std::vector<NavMeshLayer*> layers;
};

// A navigation object of the mesh (a named place that paths may use, such
// as a link between two places): its 20-bit id, its record type (0 to 5),
// where it stands, four points (for a link-like object its start edge,
// then its end edge), a zero-terminated name, a flag byte, its id word (the
// category of a link-like object), two link words and a cost range.
constexpr int32_t NavObjectTypeCount = 6;
constexpr uint32_t NavObjectIdMask = 0xfffffu;
constexpr int32_t NavObjectNameSize = 32;
struct NavObjectRecord {
  uint32_t id = 0;
  uint32_t type = 0;
  Vector4 position;
  Vector4 points[4];
  char name[NavObjectNameSize] = {};
  uint32_t idWord = 0;
  int32_t firstLink = -1;
  uint32_t secondLink = 0;
  float costLow = 0.0f, costHigh = 0.0f;
  uint8_t flag = 0;
  uint8_t pad[3] = {};
};
static_assert(sizeof(NavObjectRecord) == 144, "object records are 144 bytes, no hidden padding");

// The loaded object table: the records and their lookups by id (the id's
// low 20 bits; of equal ids the first record counts).
class NavObjectData : public LibraryObject {
 public:
  std::vector<NavObjectRecord> records;
  // After the records changed: ids ordered, places among each type's.
  void Index();
  const NavObjectRecord* Find(uint32_t id) const;
  // The record's type, -1 for an unknown id.
  int32_t GetType(uint32_t id) const;
  // Its packed index: the low 24 bits its place among the records of its
  // type (in table order); -1 for an unknown id.
  int32_t GetIndex(uint32_t id) const;
  // The four points as rows: rows[0] the x of points 0..3, rows[1] the y,
  // rows[2] the z. False for an unknown id.
  bool GetPoints(uint32_t id, Vector4 rows[3]) const;
  // End points of a link-like object seen from `position`: the middle of
  // the edge one goes to first, then the middle of the edge one leaves.
  // A type 2 object is one way (from its start edge to its end edge), a
  // type 5 object both ways (towards the edge farther from the position).
  // False for an unknown id or another type.
  bool GetEndPointsType2(uint32_t id, const Vector4& position, Vector4* first, Vector4* second) const;
  bool GetEndPointsType5(uint32_t id, const Vector4& position, Vector4* first, Vector4* second) const;

 private:
  std::vector<uint32_t> byId_;   // record indices, ordered by id
  std::vector<int32_t> places_;  // per record: its place among its type's
};

// The object table blob LoadObject reads back (ids masked to 20 bits).
std::vector<uint8_t> WriteObjectBlob(const std::vector<NavObjectRecord>& records);

// What LoadObject answers: the object of one class, released with the
// container.
class NavLoadedContainer : public LibraryObject {
 public:
  ~NavLoadedContainer() override;
  LibraryObject* GetObject(NavClass cls) const;  // not counted for the caller
  LibraryObject* object = nullptr;
  NavClass cls = NavClass::Mesh;
};

// Reads one blob (a mesh, an object table or a mediator); null for anything
// malformed: every count and index is checked against the blob.
NavLoadedContainer* LoadObject(const void* blob, size_t size);

// The blob of a mesh's layers (base elements) that LoadObject reads back.
std::vector<uint8_t> WriteMeshBlob(const NavMeshData& mesh);

// A resource file: "NAVR", version 1, a blob count of 1 to 3, then each blob
// as {u32 size, bytes}. The blobs are mesh, object table, mediator; an empty
// blob stands for a missing one.
struct NavResourceBlobs {
  std::vector<uint8_t> blobs[3];
  bool Has(int i) const { return !blobs[i].empty(); }
};
bool ParseResource(const void* bytes, size_t size, NavResourceBlobs* out);
std::vector<uint8_t> WriteResource(const NavResourceBlobs& blobs);

// ---------------------------------------------------------------------------
// Mesh instances, sections, world, listeners, stepper

// The filters an instance has been told of: one entry per agent filter
// word, with two values of its own (the entry's value and limit).
struct NavFilterEntry {
  uint32_t word = 0;
  int32_t value = -1;
  float limit = 0.0f;
};
struct NavFilterTable {
  MiddlewareArray entries;  // NavFilterEntry
};
// The entry of a filter word, null when there is none.
const NavFilterEntry* FindFilterEntry(const NavFilterTable& table, uint32_t word);
// Adds the entry unless its word has one already; false when memory runs
// out.
bool AddFilterEntry(NavFilterTable* table, const NavFilterEntry& entry);

class NavMeshInstanceObject : public LibraryObject {
 public:
  explicit NavMeshInstanceObject(NavMeshData* mesh);  // takes a count
  ~NavMeshInstanceObject() override;
  NavMeshData* mesh;
  uint8_t configured = 0;
  NavFilterTable filters;
};

class NavSection : public LibraryObject {
 public:
  uint8_t disabled = 0;
  uint8_t ready = 1;
  uint32_t stateWord = 0;
  NavMeshInstanceObject* instance = nullptr;  // not counted
};

class NavWorldListener : public LibraryObject {
 public:
  virtual void OnLayersChanged() {}
  // Before the character step: the stepped objects' entries (agents among
  // them), so that a listener can ask their controllers to plan again.
  virtual void OnCharactersStep(void* const* /*entries*/, int32_t /*count*/) {}
};

struct NavWorldSettings {
  Vector4 up;
  float scale = 1.0f;
  uint8_t flag = 0;
};

class NavShape;
class NavMeshObject;

class NavLibraryWorld : public LibraryObject {
 public:
  NavLibraryWorld();
  ~NavLibraryWorld() override;
  NavLayerTable layerTable;
  std::vector<NavSection*> sections;  // counted
  std::vector<NavWorldListener*> listeners;  // not counted
  std::vector<NavShape*> shapes;  // counted
  std::vector<NavMeshObject*> meshObjects;  // counted
  NavQueryInterface query;
  NavQueryMediator* mediator = nullptr;  // counted
  NavWorldSettings settings;
  float worldFloat = 0.0f;
  uint8_t setUp = 0;
  // Step counters.
  int32_t prepared = 0, sectionUpdates = 0, characterSteps = 0, finished = 0;
  int32_t lastStepObjects = 0, lastFinishObjects = 0;
  float lastDeltaTime = 0.0f;
  int32_t queuedSteps = 0;  // steps run with a job queue
};

class NavStepper : public LibraryObject {
 public:
  explicit NavStepper(NavLibraryWorld* world) : world(world) {}
  NavLibraryWorld* world;
  uint32_t flags = 1;
  uint8_t started = 0;
};

// The section object of a mesh instance (counted for the caller).
NavSection* MakeSectionObject(NavMeshInstanceObject* instance);
void InitWorldSettings(NavWorldSettings* settings, const Float3& up, float scale, uint8_t flag);
NavLibraryWorld* CreateWorld(const NavWorldSettings& settings);
void ConfigureMeshInstance(NavMeshInstanceObject* instance);
// Copies the instance's layers into the world's layer table and adds the
// section (counted by the world); the mediator is kept counted.
bool AddMeshInstance(NavLibraryWorld* world, NavMeshInstanceObject* instance, NavSection* section,
                     NavQueryMediator* mediator, uint8_t flag);
void AddWorldListener(NavLibraryWorld* world, NavWorldListener* listener);
void RemoveWorldListener(NavLibraryWorld* world, NavWorldListener* listener);
uint8_t IsSectionReady(const NavSection* section);
const NavQueryInterface* GetQueryInterface(const NavLibraryWorld* world);

// Objects stepped by the world: asked to add their own entries.
class NavSteppedObject : public LibraryObject {
 public:
  virtual void GatherEntries(MiddlewareArray* gathered) { gathered->Append(&self, sizeof(void*)); }
  // One step of the world's character step.
  virtual void Step(NavLibraryWorld*, float) { ++steps; }
  void* self = this;
  int32_t steps = 0;
};

// The four steps of a frame; `queue` is the physics job queue or null.
void PrepareWorldStep(NavLibraryWorld* world, void* queue);
void UpdateWorldSections(NavLibraryWorld* world, void* queue);
void StepCharacters(NavLibraryWorld* world, float deltaTime, const MiddlewareArray& gathered,
                    const MiddlewareArray& objects, void* queue);
void FinishWorldStep(NavLibraryWorld* world, NavSteppedObject* const* objects, int32_t count, void* queue);

// ---------------------------------------------------------------------------
// Shapes: volumes described to the library by segments and spheres, placed
// into a world. Callers allocate them with LibraryAllocate (their class
// size) and give them back through Destroy, which returns the memory there.

// A 32-byte shape element: {point, point} for a segment, {point, radius}
// for a sphere (the radius in the first lane of b).
struct NavShapeElement {
  Vector4 a;
  Vector4 b;
};
static_assert(sizeof(NavShapeElement) == 32, "shape elements are 32 bytes");

class NavShape : public LibraryObject {
 public:
  // kind 0: the linked-volume shape; 1: the area shape.
  explicit NavShape(int32_t kind);
  ~NavShape() override;  // releases segments, then spheres
  // Shapes live in library memory: the last count gives it back there.
  void Destroy() override;
  // The shape's elements changed: the world rebuilds what depends on it.
  virtual void Changed() { ++changes; }
  // Called as the world prepares each step while the shape is placed.
  virtual void Update() { ++updates; }
  // Memory of the most derived object (what Destroy frees).
  virtual size_t ObjectSize() const { return sizeof(NavShape); }

  MiddlewareArray segments;  // NavShapeElement
  MiddlewareArray spheres;   // NavShapeElement
  int32_t kind;
  float value = 0.0f;
  // A blocker's geometry (a placed mesh object) and the stepper it was
  // built with; both counted, null for other shapes (SetShapeSource).
  NavMeshObject* geometry = nullptr;
  NavStepper* stepper = nullptr;
  int32_t changes = 0;
  int32_t updates = 0;
  // Where the shape stands: its rows (x, y, z axes, translation) and its
  // reference point in the world.
  Vector4 transform[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  Vector4 reference;
  NavLibraryWorld* world = nullptr;  // set while placed
};

// The area shape: a shape whose volume is also marked on the mesh while it
// is linked; unlinking clears the mark.
class NavLinkedShape : public NavShape {
 public:
  NavLinkedShape() : NavShape(1) {}
  ~NavLinkedShape() override;  // unlinks
  size_t ObjectSize() const override { return sizeof(NavLinkedShape); }
  void Link() { linked = 1; }
  void Unlink() { linked = 0; }
  uint8_t linked = 0;
};

// Makes the shape a blocker built from the geometry with the stepper
// (counts taken of both, the old ones released); null drops them.
void SetShapeSource(NavShape* shape, NavMeshObject* geometry, NavStepper* stepper);

// Places the shape into the world (the world takes a count); false when it
// is already placed, or memory runs out.
bool AddShape(NavLibraryWorld* world, NavShape* shape);
// Takes the shape out of the world it is placed in (the world's count
// goes); `value` is the removal's fade time, kept on the shape. Not placed
// there: nothing.
void RemoveShape(NavLibraryWorld* world, NavShape* shape, float value);
int32_t WorldShapeCount(const NavLibraryWorld* world);

// ---------------------------------------------------------------------------
// Mesh objects: a triangle mesh built once (vertices {x, y, z, w},
// triangles {i0, i1, i2, -1}) and shared by the objects placed from it,
// each with its own transform, in a world that holds a count of each.

class NavLibraryMesh : public LibraryObject {
 public:
  std::vector<Vector4> vertices;
  std::vector<int32_t> triangles;  // four per triangle
  Vector4 up;
};
// A counted mesh of the arrays; null when an index names no vertex.
NavLibraryMesh* BuildLibraryMesh(const Vector4* vertices, int32_t vertexCount, const int32_t* triangles,
                                 int32_t triangleCount, const Vector4& up);

class NavMeshObject : public LibraryObject {
 public:
  // Takes a count of the mesh.
  NavMeshObject(NavLibraryMesh* mesh, void* user);
  ~NavMeshObject() override;
  NavLibraryMesh* mesh;
  void* user;
  Matrix4 transform;
  int32_t transformChanges = 0;
  NavLibraryWorld* world = nullptr;  // set while placed
};
// False when the object is placed already.
bool AddMeshObject(NavLibraryWorld* world, NavMeshObject* object);
void RemoveMeshObject(NavLibraryWorld* world, NavMeshObject* object);
void SetObjectTransform(NavMeshObject* object, const Matrix4& transform);

// ---------------------------------------------------------------------------
// Mesh builder

class NavMeshBuilder {
 public:
  int32_t AddVertex(const Vector4& v);
  int32_t AddFace(const NavFace& face);
  int32_t AddEdge(const NavEdge& edge);
  int32_t EdgeCount() const { return static_cast<int32_t>(edges_.size()); }
  int32_t FaceCount() const { return static_cast<int32_t>(faces_.size()); }
  NavEdge& EdgeAt(int32_t i) { return edges_[static_cast<size_t>(i)]; }
  NavFace& FaceAt(int32_t i) { return faces_[static_cast<size_t>(i)]; }
  // Face and edge user words (stride 1 when set).
  void SetFaceUserWord(int32_t face, uint32_t word);
  void SetEdgeUserWord(int32_t edge, uint32_t word);
  // Edges keep a second user word (a usage counter, 0 to start).
  void KeepEdgeUsageWords() { edgeData_ = usageWords_ = true; }
  // A navigation object for the resource's object table.
  void AddObject(const NavObjectRecord& record) { objects_.push_back(record); }
  void ComputeBounds(float margin);
  Float3 BoundsMin() const { return min_; }
  Float3 BoundsMax() const { return max_; }
  // The mesh blob (one layer) and the mediator blob of its regions.
  std::vector<uint8_t> BuildMeshBlob() const;
  std::vector<uint8_t> BuildMediatorBlob() const;
  // A resource with both (and the object table when objects were added).
  std::vector<uint8_t> Build() const;

 private:
  std::vector<Vector4> vertices_;
  std::vector<NavFace> faces_;
  std::vector<NavEdge> edges_;
  std::vector<uint32_t> faceWords_;
  std::vector<uint32_t> edgeWords_;
  std::vector<NavObjectRecord> objects_;
  bool faceData_ = false;
  bool edgeData_ = false;
  bool usageWords_ = false;
  Float3 min_, max_;
};

}  // namespace engine::navmesh
