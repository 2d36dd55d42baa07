/*
 * Keeps the layers of a navigation mesh, answers geometric questions about their faces and edges,
 * and hands finished paths out corner by corner. Layer reads go through lookups that choose
 * between base, copied and added arrays, whose memory comes from a replaceable allocator.
 * RebuildSearchIndex derives world corners, windings and a face grid from a layer, and the face
 * queries read these in place of the layer where the index covers the face. Code that adds user
 * half-edges must have the links gathered again, by RefreshLinks or UpdateLayerConnections, before
 * a search can see them. A path is copied into a buffer first and then stepped through by its
 * cursor.
 */
#include "platform/navmesh/navmesh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/geometry.h"
#include "platform/navmesh/navmesh_internal.h"

namespace engine::navmesh {

// ---------------------------------------------------------------------------
// Allocator and counted objects

namespace {
// Counts calls to LibraryAllocate, failed ones included; frees do not lower it.
std::atomic<uint64_t> g_allocations{0};

// The pair in use: the heap's, or the one pair the program hands over.
struct MemoryFunctions {
  // A null allocate stands for the heap: LibraryAllocate tests it for each block and then uses
  // std::malloc.
  LibraryAllocateFunction allocate;
  LibraryFreeFunction free;
};
// Constant initialization makes both pairs usable before dynamic initializers run, so a static
// object elsewhere may already allocate.
constinit const MemoryFunctions HeapFunctions{nullptr, nullptr};
constinit MemoryFunctions g_handedOver{nullptr, nullptr};
// Readers take one pointer to a whole pair, so they can't combine the allocate of one pair with
// the free of another.
std::atomic<const MemoryFunctions*> g_memory{&HeapFunctions};
std::atomic<int32_t> g_handOverState{0};  // 0 none, 1 being written, 2 kept

// Each block starts with its size and the free function it goes back to
// (0: the heap), 16 bytes that keep the caller's part 16-byte aligned.
constexpr size_t BlockHead = 16;
}  // namespace

// A null in either argument switches back to the heap but keeps the stored pair, so the same pair
// can be handed over again later. A different pair is refused with false, and whatever was in use
// stays in use.
bool SetLibraryMemoryFunctions(LibraryAllocateFunction allocate, LibraryFreeFunction free) {
  if (allocate == nullptr || free == nullptr) {
    g_memory.store(&HeapFunctions, std::memory_order_release);
    return true;
  }
  // The first pair is kept for the process (a thread may still be reading
  // it); a later call may only hand over the same pair again.
  int32_t state = 0;
  // Only one thread can move the state from 0 to 1, and that thread alone writes g_handedOver.
  // Others spin until the state is 2, so they never compare against a half-written pair.
  if (g_handOverState.compare_exchange_strong(state, 1, std::memory_order_acq_rel)) {
    g_handedOver = MemoryFunctions{allocate, free};
    // The release store pairs with the acquire load in the wait below, which makes the written
    // pair visible to the waiting thread.
    g_handOverState.store(2, std::memory_order_release);
  } else {
    while (g_handOverState.load(std::memory_order_acquire) != 2) {
    }
    if (g_handedOver.allocate != allocate || g_handedOver.free != free) return false;
  }
  g_memory.store(&g_handedOver, std::memory_order_release);
  return true;
}

// Returns a pointer 16 bytes into the real block. For size 40 the allocator is asked for 56 bytes,
// head[0] holds 40, and head[1] holds the free function or 0. Null is returned when the size would
// overflow or the allocator fails.
void* LibraryAllocate(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // Without this test a size within 15 bytes of SIZE_MAX would wrap to a tiny request once the
  // head is added.
  if (size > SIZE_MAX - BlockHead) return nullptr;
  // Loaded once, so the allocate called and the free recorded belong together even if another
  // thread switches pairs meanwhile.
  const MemoryFunctions* memory = g_memory.load(std::memory_order_acquire);
  void* block = memory->allocate != nullptr ? memory->allocate(size + BlockHead) : std::malloc(size + BlockHead);
  if (block == nullptr) return nullptr;
  auto* head = static_cast<uint64_t*>(block);
  head[0] = size;
  head[1] = memory->allocate != nullptr ? reinterpret_cast<uintptr_t>(memory->free) : 0;
  return static_cast<char*>(block) + BlockHead;
}

// The block goes back to the function recorded in its head, not to the pair in use now, so blocks
// made before a switch are still freed correctly. The size argument is ignored; the head supplies
// it, and the free function gets the full size including the 16 bytes.
void LibraryFree(void* block, size_t) {
  if (block == nullptr) return;
  auto* head = reinterpret_cast<uint64_t*>(static_cast<char*>(block) - BlockHead);
  const auto free = reinterpret_cast<LibraryFreeFunction>(static_cast<uintptr_t>(head[1]));
  if (free != nullptr) {
    free(head, static_cast<size_t>(head[0]) + BlockHead);
  } else {
    std::free(head);
  }
}

uint64_t LibraryAllocationCount() { return g_allocations.load(std::memory_order_relaxed); }

LibraryObject::~LibraryObject() = default;

namespace {
// Adds delta to the low half of the word by compare-exchange; false when the
// object is not counted (or a release finds the count at 0). `after` gets the
// new count.
bool ChangeCount(LibraryObject* object, int32_t delta, uint32_t* after) {
  // An object with a zero sizeField, or a zero upper half of the reference word, is not counted:
  // adding and releasing leave it untouched and it is never destroyed from here.
  if (object == nullptr || object->sizeField == 0) return false;
  uint32_t word = __atomic_load_n(&object->referenceWord, __ATOMIC_RELAXED);
  for (;;) {
    if ((word >> 16) == 0 || (delta < 0 && (word & 0xffffu) == 0)) return false;
    // Masking keeps the upper half out of the arithmetic. For the word 0x00200001 and delta -1 the
    // low half becomes 0 and the result is 0x00200000.
    const uint32_t next = (word & 0xffff0000u) | ((word + static_cast<uint32_t>(delta)) & 0xffffu);
    // A failed exchange reloads word with the current value, so the loop repeats its checks on
    // fresh data before it tries again.
    if (__atomic_compare_exchange_n(&object->referenceWord, &word, next, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
      *after = next & 0xffffu;
      return true;
    }
  }
}
}  // namespace

void AddLibraryReference(LibraryObject* object) {
  uint32_t after;
  ChangeCount(object, 1, &after);
}

// Destroy runs only for the call that took the count from 1 to 0. A release that finds 0 changes
// nothing, so it can't destroy the object a second time.
void ReleaseLibraryReference(LibraryObject* object) {
  uint32_t after;
  if (ChangeCount(object, -1, &after) && after == 0) object->Destroy();
}

uint32_t LibraryReferenceCount(const LibraryObject* object) {
  return object != nullptr ? (__atomic_load_n(&object->referenceWord, __ATOMIC_RELAXED) & 0xffffu) : 0;
}

// ---------------------------------------------------------------------------
// Library arrays

bool MiddlewareArray::Reserve(int32_t capacity, int32_t elementSize) {
  // Reserve only grows. On failure the old block, count and capacity are left as they were.
  if (capacity <= Capacity()) return true;
  // Keeps the byte size within a signed 32-bit range: with 16-byte elements the largest capacity
  // is 134217727. The max avoids a division by zero.
  if (capacity < 0 || capacity > 0x7fffffff / std::max(elementSize, 1)) return false;
  void* fresh = LibraryAllocate(static_cast<size_t>(capacity) * static_cast<size_t>(elementSize));
  if (fresh == nullptr) return false;
  if (count > 0) std::memcpy(fresh, data, static_cast<size_t>(count) * static_cast<size_t>(elementSize));
  // The old block goes only after its elements were copied, and only if the array owns it;
  // borrowed storage stays with its owner.
  if (Owned() && data != nullptr) LibraryFree(data, static_cast<size_t>(Capacity()) * static_cast<size_t>(elementSize));
  data = fresh;
  // Written without NotOwnedBit, so from here on the array owns its block even if it started on
  // borrowed memory.
  capacityWord = static_cast<uint32_t>(capacity);
  return true;
}

// Capacity goes 4, 8, 16 and so on by doubling, which keeps repeated appends cheap. The returned
// slot is zeroed and already counted; the pointer holds only until the array next changes its
// block. Null means that nothing was added.
void* MiddlewareArray::Grow(int32_t elementSize) {
  if (count >= Capacity() && !Reserve(std::max(4, Capacity() * 2), elementSize)) return nullptr;
  char* slot = static_cast<char*>(data) + static_cast<size_t>(count) * static_cast<size_t>(elementSize);
  std::memset(slot, 0, static_cast<size_t>(elementSize));
  ++count;
  return slot;
}

// The element must not lie inside this array, because Grow may free the old block before the copy
// reads it.
bool MiddlewareArray::Append(const void* element, int32_t elementSize) {
  void* slot = Grow(elementSize);
  if (slot == nullptr) return false;
  std::memcpy(slot, element, static_cast<size_t>(elementSize));
  return true;
}

// Returns the position just past the appended elements, not their start. With count 3, capacity 4
// and n 5 it reserves max(8, 8) = 8, fills slots 3 to 7 and returns the address of slot 8.
void* MiddlewareArray::AppendRange16(const void* elements, int32_t n) {
  if (n < 0) return nullptr;
  if (count + n > Capacity() && !Reserve(std::max(2 * Capacity(), count + n), 16)) return nullptr;
  char* at = static_cast<char*>(data) + static_cast<size_t>(count) * 16;
  if (n > 0) std::memcpy(at, elements, static_cast<size_t>(n) * 16);
  count += n;
  return at + static_cast<size_t>(n) * 16;
}

// Unlike Reserve this does not carry over the old elements, since they are about to be
// overwritten, and it allocates exactly source.count. A block that is already large enough is
// reused, and a failed allocation leaves the array unchanged.
bool MiddlewareArray::CopyFrom(const MiddlewareArray& source, int32_t elementSize) {
  if (&source == this) return true;
  if (Capacity() < source.count) {
    void* fresh = LibraryAllocate(static_cast<size_t>(source.count) * static_cast<size_t>(elementSize));
    if (fresh == nullptr) return false;
    if (Owned() && data != nullptr) LibraryFree(data, static_cast<size_t>(Capacity()) * static_cast<size_t>(elementSize));
    data = fresh;
    capacityWord = static_cast<uint32_t>(source.count);
  }
  if (source.count > 0) std::memcpy(data, source.data, static_cast<size_t>(source.count) * static_cast<size_t>(elementSize));
  count = source.count;
  return true;
}

// Borrowed memory is merely forgotten. Afterwards the array is empty and marked as not owning, so
// a second Free does nothing and a later Reserve starts afresh.
void MiddlewareArray::Free(int32_t elementSize) {
  if (Owned() && data != nullptr) LibraryFree(data, static_cast<size_t>(Capacity()) * static_cast<size_t>(elementSize));
  data = nullptr;
  count = 0;
  capacityWord = NotOwnedBit;
}

// ---------------------------------------------------------------------------
// Layers

NavMeshLayer::~NavMeshLayer() {
  faces.Free(sizeof(NavFace));
  edges.Free(sizeof(NavEdge));
  vertices.Free(sizeof(Vector4));
  faceUserData.Free(4);
  edgeUserData.Free(4);
  edgeRemap.Free(4);
  faceRemap.Free(4);
  copiedFaces.Free(sizeof(NavFace));
  copiedEdges.Free(sizeof(NavEdge));
  addedFaces.Free(sizeof(NavFace));
  addedEdges.Free(sizeof(NavEdge));
  addedVertices.Free(sizeof(Vector4));
  faceFlagBytes.Free(1);
  copiedFaceUserData.Free(4);
  copiedEdgeUserData.Free(4);
  addedFaceUserData.Free(4);
  addedEdgeUserData.Free(4);
  delete searchIndex;
}

namespace {
// Resolves an index over three stores. With baseCount 100, index 103 reads added[3]; index 7 reads
// copied[2] if remap[7] is 2, or base[7] if remap[7] is -1.
template <class T>
const T& LookUp(int32_t index, int32_t baseCount, const MiddlewareArray& base, const MiddlewareArray& remap,
                const MiddlewareArray& copied, const MiddlewareArray& added) {
  if (index >= baseCount) return added.At<T>(index - baseCount);
  // An empty remap counts as the identity, so the copied array must then hold an entry for each
  // base index that is looked up.
  const int32_t r = remap.count != 0 ? remap.At<int32_t>(index) : index;
  return r != -1 ? copied.At<T>(r) : base.At<T>(index);
}
}  // namespace

const NavFace& NavMeshLayer::Face(int32_t index) const {
  return LookUp<NavFace>(index, baseFaceCount, faces, faceRemap, copiedFaces, addedFaces);
}

const NavEdge& NavMeshLayer::Edge(int32_t index) const {
  return LookUp<NavEdge>(index, baseEdgeCount, edges, edgeRemap, copiedEdges, addedEdges);
}

// Vertices have no remap: a base vertex is read straight from the base array, and the added ones
// follow it.
Vector4 NavMeshLayer::Vertex(int32_t index) const {
  return index >= baseVertexCount ? addedVertices.At<Vector4>(index - baseVertexCount) : vertices.At<Vector4>(index);
}

// Returns the first of the stride words a face has, found by the same choice of store as LookUp.
// With stride 2 and a remapped index of 3 that is word 6. A stride of 0 means there is no user
// data and gives 0.
uint32_t NavMeshLayer::FaceUserWord(int32_t index) const {
  if (faceUserStride == 0) return 0;
  const int32_t s = faceUserStride;
  if (index >= baseFaceCount) return addedFaceUserData.At<uint32_t>((index - baseFaceCount) * s);
  const int32_t r = faceRemap.count != 0 ? faceRemap.At<int32_t>(index) : index;
  return r != -1 ? copiedFaceUserData.At<uint32_t>(r * s) : faceUserData.At<uint32_t>(index * s);
}

uint32_t NavMeshLayer::EdgeUserWord(int32_t index) const {
  if (edgeUserStride == 0) return 0;
  const int32_t s = edgeUserStride;
  if (index >= baseEdgeCount) return addedEdgeUserData.At<uint32_t>((index - baseEdgeCount) * s);
  const int32_t r = edgeRemap.count != 0 ? edgeRemap.At<int32_t>(index) : index;
  return r != -1 ? copiedEdgeUserData.At<uint32_t>(r * s) : edgeUserData.At<uint32_t>(index * s);
}

// The first three transform entries are the images of the axes and the fourth is the translation;
// p.w plays no part.
Float3 NavMeshLayer::ToWorld(const Vector4& p) const {
  const Vector4 w = transform[0] * p.x + transform[1] * p.y + transform[2] * p.z + transform[3];
  return {w.x, w.y, w.z};
}

// The result is either buffer or a pointer into the search index, so callers must read through the
// returned pointer and not assume that buffer was filled. A pointer into the index holds only
// until that index is replaced. At most max corners are reported.
const Float3* FaceCornersIn(const NavMeshLayer& layer, int32_t face, Float3* buffer, int32_t max, int32_t* count) {
  // The index holds the world corners of the mesh's own edges: read there,
  // no corner is transformed again (the nearest-face search measures many
  // faces a query), and the face's record there names them without the
  // layer's face record being looked up.
  const LayerSearchIndex* index = layer.searchIndex;
  if (index != nullptr && face < index->indexedFaces) {
    const LayerSearchIndex::FaceRecord& r = index->faceRecords[static_cast<size_t>(face)];
    const int32_t n = std::min<int32_t>(r.edgeCount, max);
    // Faces whose edges reach past the base edges or past the indexed ones take the slower path
    // below.
    if (r.firstEdge >= 0 && r.firstEdge + n <= std::min(layer.baseEdgeCount, index->indexedEdges)) {
      *count = std::max(n, 0);
      return index->CornersOf(r);
    }
  }
  const NavFace& f = layer.Face(face);
  const int32_t n = std::min<int32_t>(f.edgeCount, max);
  // A face's edges are consecutive and each contributes its start vertex, so the corners come in
  // edge order.
  for (int32_t k = 0; k < n; ++k) buffer[k] = layer.VertexWorld(layer.Edge(f.firstEdge + k).startVertex);
  *count = std::max(n, 0);
  return buffer;
}

int32_t FaceCorners(const NavMeshLayer& layer, int32_t face, Float3* out, int32_t max) {
  int32_t n = 0;
  const Float3* c = FaceCornersIn(layer, face, out, max, &n);
  // The corners may already have been written to out; they are copied only when they came from the
  // index.
  if (c != out) std::copy_n(c, n, out);
  return n;
}

namespace {
// Sums the cross products of neighbouring corners in the xz plane, which is twice the signed area;
// only the sign matters, so it isn't halved. A face with no area counts as 1.
int32_t ComputeWinding(const NavMeshLayer& layer, int32_t face) {
  Float3 c[MaxFaceCorners];
  const int32_t n = FaceCorners(layer, face, c, MaxFaceCorners);
  float area = 0;
  for (int32_t k = 0; k < n; ++k) {
    const Float3& a = c[k];
    const Float3& b = c[(k + 1) % n];
    area += Cross2(a.x, a.z, b.x, b.z);
  }
  return area >= 0 ? 1 : -1;
}
}  // namespace

int32_t FaceWinding(const NavMeshLayer& layer, int32_t face) {
  const LayerSearchIndex* index = layer.searchIndex;
  if (index != nullptr && face < index->indexedFaces) return index->faceRecords[static_cast<size_t>(face)].winding;
  return ComputeWinding(layer, face);
}

// Holds for convex faces: the point must be on the inner side of each edge. Multiplying by the
// winding lets one test serve both corner orders.
bool FaceContainsXZ(const NavMeshLayer& layer, int32_t face, float x, float z) {
  Float3 buffer[MaxFaceCorners];
  int32_t n = 0;
  const Float3* c = FaceCornersIn(layer, face, buffer, MaxFaceCorners, &n);
  if (n < 3) return false;
  const float w = static_cast<float>(FaceWinding(layer, face));
  for (int32_t k = 0; k < n; ++k) {
    const Float3& a = c[k];
    const Float3& b = c[(k + 1) % n];
    // The tolerance applies to the cross product, which grows with edge length: it allows about
    // 1e-5 units outside an edge of length 1, but 1e-6 outside one of length 10. Points on an edge
    // count as contained.
    if (w * Cross2(b.x - a.x, b.z - a.z, x - a.x, z - a.z) < -1e-5f) return false;
  }
  return true;
}

// The position need not lie inside the face; the plane is simply extended to it. With a first
// corner at height 2, a normal of (-0.5, 1, 0) and x 4 units further on, the height is 2 - (-2) /
// 1 = 4.
float FaceHeightAt(const NavMeshLayer& layer, int32_t face, float x, float z) {
  Float3 buffer[MaxFaceCorners];
  int32_t n = 0;
  const Float3* c = FaceCornersIn(layer, face, buffer, MaxFaceCorners, &n);
  if (n == 0) return 0.0f;
  if (n >= 3) {
    // Plane through the first corner with the polygon's Newell normal.
    const Float3 normal = NewellNormal(c, n);
    if (std::fabs(normal.y) > 1e-6f) return c[0].y - (normal.x * (x - c[0].x) + normal.z * (z - c[0].z)) / normal.y;
  }
  // A face that is upright, degenerate or has fewer than three corners gives no height by its
  // plane, so the mean corner height is used.
  float sum = 0;
  for (int32_t k = 0; k < n; ++k) sum += c[k].y;
  return sum / static_cast<float>(n);
}

// For a from (0,0,0) to (10,0,0) and p at (13,2,0) the raw parameter 1.3 is clamped to 1, which
// gives b. A segment of zero length gives a and parameter 0.
Float3 ClosestOnSegment(const Float3& p, const Float3& a, const Float3& b, float* t) {
  const Float3 ab = b - a;
  const float len2 = LengthSquared(ab);
  float s = len2 > 0 ? Dot(p - a, ab) / len2 : 0.0f;
  s = std::clamp(s, 0.0f, 1.0f);
  if (t != nullptr) *t = s;
  return a + ab * s;
}

float SegmentSegmentDistanceSqXZ(const Float3& p, const Float3& q, const Float3& a, const Float3& b, float* tOnPq) {
  // Crossing segments are at distance 0.
  const float d1x = q.x - p.x, d1z = q.z - p.z, d2x = b.x - a.x, d2z = b.z - a.z;
  const float denom = Cross2(d1x, d1z, d2x, d2z);
  // Parallel or zero-length segments have no single crossing and would divide by nearly zero; the
  // end point tests below handle them.
  if (std::fabs(denom) > 1e-12f) {
    const float s = Cross2(a.x - p.x, a.z - p.z, d2x, d2z) / denom;
    const float u = Cross2(a.x - p.x, a.z - p.z, d1x, d1z) / denom;
    if (s >= 0 && s <= 1 && u >= 0 && u <= 1) {
      if (tOnPq != nullptr) *tOnPq = s;
      return 0.0f;
    }
  }
  auto flat = [](const Float3& v) { return Float3{v.x, 0, v.z}; };
  const Float3 fp = flat(p), fq = flat(q), fa = flat(a), fb = flat(b);
  // Segments that don't cross are closest at one of the four ends, so each end is measured against
  // the other segment. For p (0,0), q (10,0), a (4,3) and b (6,3) in xz the result is 9 with
  // parameter 0.4: b is equally near, but the strict comparison keeps the first.
  float best = 1e30f, bestT = 0;
  float t = 0;
  Float3 c = ClosestOnSegment(fa, fp, fq, &t);
  if (float d = LengthSquared(c - fa); d < best) best = d, bestT = t;
  c = ClosestOnSegment(fb, fp, fq, &t);
  if (float d = LengthSquared(c - fb); d < best) best = d, bestT = t;
  c = ClosestOnSegment(fp, fa, fb);
  if (float d = LengthSquared(c - fp); d < best) best = d, bestT = 0;
  c = ClosestOnSegment(fq, fa, fb);
  if (float d = LengthSquared(c - fq); d < best) best = d, bestT = 1;
  if (tOnPq != nullptr) *tOnPq = bestT;
  return best;
}

void RebuildSearchIndex(NavMeshLayer* layer) {
  delete layer->searchIndex;
  // Cleared before the build, since FaceCorners below consults the layer's index and must find
  // none rather than the deleted one.
  layer->searchIndex = nullptr;
  auto* index = new LayerSearchIndex();
  const int32_t n = layer->FaceCount();
  index->indexedFaces = n;
  // The edges first: their world ends are the faces' corners. Each corner
  // is shared by several edges, so the world points are made once.
  const int32_t edges = layer->EdgeCount();
  const int32_t vertexCount = layer->VertexCount();
  std::vector<Float3> world(static_cast<size_t>(std::max(vertexCount, 0)));
  for (int32_t v = 0; v < vertexCount; ++v) world[static_cast<size_t>(v)] = layer->VertexWorld(v);
  auto worldOf = [&](int32_t v) { return v >= 0 && v < vertexCount ? world[static_cast<size_t>(v)] : layer->VertexWorld(v); };
  index->indexedEdges = edges;
  index->edgeMiddle.resize(static_cast<size_t>(edges));
  index->edgeStart.resize(static_cast<size_t>(edges));
  index->edgeEnd.resize(static_cast<size_t>(edges));
  index->edgeBeyond.resize(static_cast<size_t>(edges));
  index->edgeLength.resize(static_cast<size_t>(edges));
  for (int32_t e = 0; e < edges; ++e) {
    const NavEdge& edge = layer->Edge(e);
    const Float3 a = worldOf(edge.startVertex), b = worldOf(edge.endVertex);
    index->edgeMiddle[static_cast<size_t>(e)] = (a + b) * 0.5f;
    index->edgeStart[static_cast<size_t>(e)] = a;
    index->edgeEnd[static_cast<size_t>(e)] = b;
    index->edgeLength[static_cast<size_t>(e)] = Distance(a, b);
    // An edge leads somewhere only if it names both an opposite edge and a face within this layer;
    // otherwise -1 is stored, as for a border.
    const bool linked = edge.oppositeEdge >= 0 && edge.oppositeFace != 0xffffffffu &&
                        static_cast<int32_t>(IdIndex(edge.oppositeFace)) < n;
    index->edgeBeyond[static_cast<size_t>(e)] = linked ? static_cast<int32_t>(IdIndex(edge.oppositeFace)) : -1;
  }
  index->faceRecords.resize(static_cast<size_t>(n));
  float minX = 1e30f, minZ = 1e30f, maxX = -1e30f, maxZ = -1e30f, sumSize = 0;
  Float3 corners[MaxFaceCorners];
  for (int32_t f = 0; f < n; ++f) {
    const NavFace& face = layer->Face(f);
    index->faceRecords[static_cast<size_t>(f)].firstEdge = face.firstEdge;
    index->faceRecords[static_cast<size_t>(f)].edgeCount = face.edgeCount;
    const Float3* c = corners;
    int32_t k = 0;
    // The sum is taken in 64 bits so that a large firstEdge can't overflow past the check. When
    // the range fits, the edge starts already stored are the corners and nothing has to be copied.
    if (face.firstEdge >= 0 && static_cast<int64_t>(face.firstEdge) + std::min<int32_t>(face.edgeCount, MaxFaceCorners) <= edges) {
      c = index->edgeStart.data() + face.firstEdge;
      k = std::max(std::min<int32_t>(face.edgeCount, MaxFaceCorners), 0);
    } else {
      k = FaceCorners(*layer, f, corners, MaxFaceCorners);
    }
    float area = 0;
    for (int32_t i = 0; i < k; ++i) {
      const Float3& q = c[i + 1 == k ? 0 : i + 1];
      area += Cross2(c[i].x, c[i].z, q.x, q.z);
    }
    const LayerSearchIndex::FaceBox box = LayerSearchIndex::BoxOfCorners(c, k);
    LayerSearchIndex::FaceRecord& record = index->faceRecords[static_cast<size_t>(f)];
    // Every corner of the face among the indexed edges' starts.
    const bool whole = c != corners && k > 0 && k == face.edgeCount;
    bool closed = whole;
    // Closed means that each edge ends exactly, bit for bit, where the next one starts, the last
    // leading back to the first.
    for (int32_t i = 0; i < k && closed; ++i)
      closed = std::memcmp(&index->edgeEnd[static_cast<size_t>(face.firstEdge + i)], &c[i + 1 == k ? 0 : i + 1], sizeof(Float3)) == 0;
    record.closed = closed;
    record.inlined = whole && k <= LayerSearchIndex::InlineCorners;
    if (record.inlined) {
      std::copy_n(c, k, record.corners);
      // Spare slots repeat the first corner, so a minimum or maximum taken over the whole array
      // still gives the face's own box.
      std::fill(record.corners + k, record.corners + LayerSearchIndex::InlineCorners, c[0]);
    } else {
      // A face that isn't inlined keeps its box in the same slots, in the order x0, z0, x1, z1;
      // the inlined flag tells which layout applies.
      record.corners[0] = {box.x0, box.z0, box.x1};
      record.corners[1] = {box.z1, 0, 0};
    }
    minX = std::min(minX, box.x0), minZ = std::min(minZ, box.z0), maxX = std::max(maxX, box.x1), maxZ = std::max(maxZ, box.z1);
    sumSize += std::max(box.x1 - box.x0, box.z1 - box.z0);
    record.winding = static_cast<int8_t>(area >= 0 ? 1 : -1);
  }
  // Without faces the limits would still be the huge starting values, and the grid size would be
  // computed from them.
  if (n == 0) minX = minZ = maxX = maxZ = 0;
  index->minX = minX;
  index->minZ = minZ;
  // Cells are twice the average longer side of the face boxes: 100 faces whose sides sum to 300
  // give a cell of 6. The lower bound avoids a zero cell size when the faces have no extent.
  index->cell = std::max(n > 0 ? sumSize / static_cast<float>(n) * 2.0f : 1.0f, 1e-3f);
  index->nx = CellOf(maxX, minX, index->cell, 1024) + 1;
  index->nz = CellOf(maxZ, minZ, index->cell, 1024) + 1;
  // Where the limit of 1024 cells holds the grid down, the cells are widened until it spans the
  // mesh: an extent of 12288 needs 12288 / 1024 * 1.0001 = 12.0012. The small factor keeps the far
  // border inside the last cell.
  index->cell = std::max({index->cell, (maxX - minX) / static_cast<float>(index->nx) * 1.0001f,
                          (maxZ - minZ) / static_cast<float>(index->nz) * 1.0001f});
  const size_t cells = static_cast<size_t>(index->nx) * static_cast<size_t>(index->nz);
  std::vector<int32_t> counts(cells + 1, 0);
  auto cellRange = [&](int32_t f, int32_t* x0, int32_t* z0, int32_t* x1, int32_t* z1) {
    const LayerSearchIndex::FaceBox b = index->faceRecords[static_cast<size_t>(f)].Box();
    *x0 = CellOf(b.x0, index->minX, index->cell, index->nx);
    *z0 = CellOf(b.z0, index->minZ, index->cell, index->nz);
    *x1 = CellOf(b.x1, index->minX, index->cell, index->nx);
    *z1 = CellOf(b.z1, index->minZ, index->cell, index->nz);
  };
  // A face is entered in each cell its box touches, so a large face appears several times. The
  // first pass counts the entries and the second writes them; both must use the same cellRange or
  // entries would land in the wrong cells.
  for (int32_t f = 0; f < n; ++f) {
    int32_t x0, z0, x1, z1;
    cellRange(f, &x0, &z0, &x1, &z1);
    for (int32_t z = z0; z <= z1; ++z)
      for (int32_t x = x0; x <= x1; ++x) ++counts[static_cast<size_t>(z * index->nx + x)];
  }
  index->cellStart.assign(cells + 1, 0);
  // Running sums turn counts into ranges: counts 2, 0, 3 give starts 0, 2, 2, 5, and the faces of
  // cell 2 are entries 2 to 4.
  for (size_t i = 0; i < cells; ++i) index->cellStart[i + 1] = index->cellStart[i] + counts[i];
  index->cellFaces.resize(static_cast<size_t>(index->cellStart[cells]));
  // A copy of the starts serves as write positions, leaving cellStart intact. Faces are visited in
  // order, so each cell lists them by rising index.
  std::vector<int32_t> fill(index->cellStart.begin(), index->cellStart.end() - 1);
  for (int32_t f = 0; f < n; ++f) {
    int32_t x0, z0, x1, z1;
    cellRange(f, &x0, &z0, &x1, &z1);
    const LayerSearchIndex::FaceBox b = index->faceRecords[static_cast<size_t>(f)].Box();
    for (int32_t z = z0; z <= z1; ++z)
      for (int32_t x = x0; x <= x1; ++x) {
        LayerSearchIndex::CellFace& entry = index->cellFaces[static_cast<size_t>(fill[static_cast<size_t>(z * index->nx + x)]++)];
        entry.face = f;
        // Low sides round down and high sides up, so the coarse box never leaves out part of the
        // face: steps 12.3 to 40.2 are stored as 12 and 41.
        entry.box[0] = static_cast<uint8_t>(std::floor(CellSteps(b.x0, index->minX, index->cell, x)));
        entry.box[1] = static_cast<uint8_t>(std::floor(CellSteps(b.z0, index->minZ, index->cell, z)));
        entry.box[2] = static_cast<uint8_t>(std::ceil(CellSteps(b.x1, index->minX, index->cell, x)));
        entry.box[3] = static_cast<uint8_t>(std::ceil(CellSteps(b.z1, index->minZ, index->cell, z)));
      }
  }
  IndexLinks(*layer, index);
  layer->searchIndex = index;
}

namespace {
// Compares bits, not values, so 0 and -0 differ. A needless mismatch merely costs a full rebuild.
bool SameBits(const Float3& a, const Float3& b) { return std::memcmp(&a, &b, sizeof(Float3)) == 0; }

// Everything in an index follows from the faces' edge ranges, the edges'
// world end points and the faces beyond them (and the links, gathered
// apart). An index that holds exactly the layer's is the one a rebuild
// would make.
bool IndexFitsLayer(const LayerSearchIndex& index, const NavMeshLayer& layer) {
  const int32_t n = layer.FaceCount(), edges = layer.EdgeCount();
  // Checked first, because the loops below use the layer's counts to index the index's arrays.
  if (index.indexedFaces != n || index.indexedEdges != edges) return false;
  for (int32_t f = 0; f < n; ++f) {
    const NavFace& face = layer.Face(f);
    if (index.faceRecords[static_cast<size_t>(f)].firstEdge != face.firstEdge ||
        index.faceRecords[static_cast<size_t>(f)].edgeCount != face.edgeCount)
      return false;
  }
  for (int32_t e = 0; e < edges; ++e) {
    const NavEdge& edge = layer.Edge(e);
    const bool linked = edge.oppositeEdge >= 0 && edge.oppositeFace != 0xffffffffu &&
                        static_cast<int32_t>(IdIndex(edge.oppositeFace)) < n;
    const auto i = static_cast<size_t>(e);
    if (index.edgeBeyond[i] != (linked ? static_cast<int32_t>(IdIndex(edge.oppositeFace)) : -1) ||
        !SameBits(index.edgeStart[i], layer.VertexWorld(edge.startVertex)) ||
        !SameBits(index.edgeEnd[i], layer.VertexWorld(edge.endVertex)))
      return false;
  }
  return true;
}
}  // namespace

// Gives the same result as a full rebuild but takes over the other layer's index when it fits. If
// that layer has no index, shares this one or differs in geometry, the full rebuild runs.
void RebuildSearchIndex(NavMeshLayer* layer, const NavMeshLayer& like) {
  if (like.searchIndex == nullptr || like.searchIndex == layer->searchIndex ||
      !IndexFitsLayer(*like.searchIndex, *layer)) {
    RebuildSearchIndex(layer);
    return;
  }
  // The regions, when built, cost far more to build than to copy.
  LayerSearchIndex* index = CopyRegionsOf(*like.searchIndex);
  // The fit test does not compare links, so they are gathered from this layer rather than taken
  // from the copy.
  IndexLinks(*layer, index);
  delete layer->searchIndex;
  layer->searchIndex = index;
}

void IndexLinks(const NavMeshLayer& layer, LayerSearchIndex* index) {
  // Without links both arrays stay empty, so linkStart has faces + 1 entries only when at least
  // one link exists.
  index->linkStart.clear();
  index->links.clear();
  const int32_t faces = layer.FaceCount();
  // User half-edges are added ones; the face a half-edge leaves is the one
  // its opposite leads to.
  std::vector<std::pair<int32_t, LayerSearchIndex::Link>> found;
  for (int32_t e = layer.baseEdgeCount; e < layer.EdgeCount(); ++e) {
    const NavEdge& edge = layer.Edge(e);
    if ((edge.flags & UserEdgeFlag) == 0 || edge.oppositeEdge < 0 || edge.oppositeEdge >= layer.EdgeCount() ||
        edge.oppositeFace == 0xffffffffu)
      continue;
    const NavEdge& other = layer.Edge(edge.oppositeEdge);
    // The two half-edges must name each other. A half-edge without a partner, such as AddUserEdges
    // makes, is passed over.
    if ((other.flags & UserEdgeFlag) == 0 || other.oppositeEdge != e || other.oppositeFace == 0xffffffffu) continue;
    const auto from = static_cast<int32_t>(IdIndex(other.oppositeFace));
    const auto to = static_cast<int32_t>(IdIndex(edge.oppositeFace));
    if (from >= faces || to >= faces) continue;
    found.push_back({from, {e, to, layer.VertexWorld(edge.startVertex), layer.VertexWorld(edge.endVertex),
                            layer.VertexWorld(other.startVertex), layer.VertexWorld(other.endVertex)}});
  }
  if (found.empty()) return;
  // Stable, so links leaving the same face keep the order of their edges.
  std::stable_sort(found.begin(), found.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  index->linkStart.assign(static_cast<size_t>(faces) + 1, 0);
  // Counting one place ahead lets the sums below yield start positions: with four faces and links
  // leaving faces 1, 1 and 3, linkStart becomes 0, 0, 2, 2, 3.
  for (const auto& [from, link] : found) ++index->linkStart[static_cast<size_t>(from) + 1];
  for (size_t f = 0; f < static_cast<size_t>(faces); ++f) index->linkStart[f + 1] += index->linkStart[f];
  index->links.reserve(found.size());
  for (const auto& entry : found) index->links.push_back(entry.second);
}

uint32_t GetLayerCount(const NavLayerTable& table) { return static_cast<uint32_t>(table.entries.count); }

// The mean of the corners, not the centroid of the area, so closely spaced corners pull it towards
// them.
void GetFaceCentre(const NavMeshLayer& layer, uint32_t faceIndex, Vector4* out) {
  Float3 c[MaxFaceCorners];
  const int32_t n = FaceCorners(layer, static_cast<int32_t>(faceIndex), c, MaxFaceCorners);
  Float3 sum{};
  for (int32_t k = 0; k < n; ++k) sum += c[k];
  if (n > 0) sum *= 1.0f / static_cast<float>(n);
  *out = Float3ToVector4(sum);
}

// Returns the id unchanged if its layer exists and has that face, and 0xffffffff otherwise. A
// caller can therefore test a stored id before using it.
uint32_t ResolveFaceId(const NavLayerTable& table, uint32_t id) {
  if (id == 0xffffffffu) return id;
  const NavMeshLayer* layer = table.LayerAt(IdLayer(id));
  if (layer == nullptr || static_cast<int32_t>(IdIndex(id)) >= layer->FaceCount()) return 0xffffffffu;
  return id;
}


// Works in three dimensions, while strictlyInside refers to the view from above. That flag, when
// asked for, is written on each path and is false for a face with fewer than three corners.
void ClosestPointOnFace(const NavMeshLayer& layer, int32_t faceIndex, const Float3& point, Float3* out,
                        bool* strictlyInside) {
  Float3 buffer[MaxFaceCorners];
  int32_t n = 0;
  const Float3* c = FaceCornersIn(layer, faceIndex, buffer, MaxFaceCorners, &n);
  if (strictlyInside != nullptr) *strictlyInside = false;
  if (n == 0) {
    *out = point;
    return;
  }
  if (n < 3) {
    *out = n == 1 ? c[0] : ClosestOnSegment(point, c[0], c[1]);
    return;
  }
  // A level face with the point strictly inside it seen from above: the
  // nearest point lies straight below or above (most points located lie
  // in the face they are looked for in).
  bool level = true;
  for (int32_t k = 1; k < n && level; ++k) level = c[k].y == c[0].y;
  // The inside test is skipped for a sloped face unless the caller wants the answer, as only a
  // level face can use the shortcut.
  const bool holds = (level || strictlyInside != nullptr) && HoldsStrictlyXZ(c, n, point.x, point.z);
  if (strictlyInside != nullptr) *strictlyInside = holds;
  if (level && holds) {
    *out = {point.x, c[0].y, point.z};
    return;
  }
  float best = 1e30f;
  // Splits the face into a fan around its first corner: five corners give the triangles 0-1-2,
  // 0-2-3 and 0-3-4. The nearest point over the fan is the answer for a convex face.
  for (int32_t j = 1; j + 1 < n; ++j) {
    const Float3 q = ClosestPointOnTriangle(point, c[0], c[j], c[j + 1]);
    const float d = LengthSquared(q - point);
    if (d < best) best = d, *out = q;
  }
}

// ---------------------------------------------------------------------------
// User half-edges

namespace {
int32_t g_connectionUpdates = 0;

// The searches read the links from the layer's index.
void RefreshLinks(NavMeshLayer* layer) {
  if (layer->searchIndex == nullptr) {
    RebuildSearchIndex(layer);
  } else {
    // With an index present only its links are renewed. Its edge and face tables keep their old
    // extent, so changed geometry needs RebuildSearchIndex.
    IndexLinks(*layer, layer->searchIndex);
  }
}

void ZeroWords(MiddlewareArray* words, int32_t count) {
  const uint32_t zero = 0;
  for (int32_t i = 0; i < count; ++i) words->Append(&zero, 4);
}
}  // namespace

// Adds one-way half-edges with no partner, both ends placed on the first corner of the leaving
// face. Entries with a face out of range are skipped, so the count returned can be below the count
// given, and positions then no longer match the input.
int32_t AddUserEdges(NavMeshLayer* layer, const int32_t* from, const int32_t* to, int32_t count, uint32_t word) {
  if (layer == nullptr || from == nullptr || to == nullptr) return 0;
  // The first user edge brings in user data. Edges that already exist get a zero word each, in all
  // three stores, so that lookups by index times stride stay aligned.
  if (layer->edgeUserStride == 0) {
    layer->edgeUserStride = 1;
    ZeroWords(&layer->edgeUserData, layer->baseEdgeCount);
    ZeroWords(&layer->copiedEdgeUserData, layer->copiedEdges.count);
    ZeroWords(&layer->addedEdgeUserData, layer->addedEdgeCount);
  }
  int32_t added = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (from[i] < 0 || from[i] >= layer->FaceCount() || to[i] < 0 || to[i] >= layer->FaceCount()) continue;
    const NavFace& face = layer->Face(from[i]);
    NavEdge edge;
    edge.startVertex = edge.endVertex = face.edgeCount > 0 ? layer->Edge(face.firstEdge).startVertex : 0;
    edge.oppositeEdge = -1;
    edge.oppositeFace = static_cast<uint32_t>(to[i]);
    edge.flags = UserEdgeFlag;
    if (!layer->addedEdges.Append(&edge, sizeof(NavEdge))) break;
    ++layer->addedEdgeCount;
    layer->addedEdgeUserData.Append(&word, 4);
    // Only the first word of an edge is the caller's; with a stride of 3 the edge gets word, 0, 0.
    for (int32_t k = 1; k < layer->edgeUserStride; ++k) ZeroWords(&layer->addedEdgeUserData, 1);
    ++added;
  }
  return added;
}

// Entries come in pairs, 0 with 1 and 2 with 3, forming the two directions of a link. Entry i runs
// from ends[2 * i] to ends[2 * i + 1], stored as new vertices of the layer, so they are in the
// layer's own space.
int32_t AddUserEdgeSegments(NavMeshLayer* layer, const int32_t* from, const int32_t* to, const Vector4* ends,
                            int32_t count, uint32_t word) {
  if (layer == nullptr || from == nullptr || to == nullptr || ends == nullptr) return 0;
  if (layer->edgeUserStride == 0) {
    layer->edgeUserStride = 1;
    ZeroWords(&layer->edgeUserData, layer->baseEdgeCount);
    ZeroWords(&layer->copiedEdgeUserData, layer->copiedEdges.count);
    ZeroWords(&layer->addedEdgeUserData, layer->addedEdgeCount);
  }
  int32_t added = 0;
  int32_t pairFirst = -1;  // the index of the pair's first half-edge
  for (int32_t i = 0; i < count; ++i) {
    const bool second = (i & 1) != 0;
    if (from[i] < 0 || from[i] >= layer->FaceCount() || to[i] < 0 || to[i] >= layer->FaceCount()) {
      // If the first of a pair is skipped, its partner must not be tied to an edge from an earlier
      // pair; it is then added without an opposite.
      if (!second) pairFirst = -1;
      continue;
    }
    NavEdge edge;
    // Read before the appends, so it is the index the first new vertex will get: with 50 vertices
    // the edge runs from 50 to 51.
    edge.startVertex = layer->VertexCount();
    edge.endVertex = edge.startVertex + 1;
    edge.oppositeEdge = -1;
    edge.oppositeFace = static_cast<uint32_t>(to[i]);
    edge.flags = UserEdgeFlag;
    if (!layer->addedVertices.Append(&ends[2 * i], sizeof(Vector4)) ||
        !layer->addedVertices.Append(&ends[2 * i + 1], sizeof(Vector4)) ||
        !layer->addedEdges.Append(&edge, sizeof(NavEdge)))
      break;
    // Taken before the count goes up: with 200 base edges and 5 added ones the new edge is 205.
    // Subtracting baseEdgeCount below gives its place in addedEdges.
    const int32_t index = layer->baseEdgeCount + layer->addedEdgeCount;
    ++layer->addedEdgeCount;
    layer->addedEdgeUserData.Append(&word, 4);
    for (int32_t k = 1; k < layer->edgeUserStride; ++k) ZeroWords(&layer->addedEdgeUserData, 1);
    if (!second) {
      pairFirst = index;
    } else if (pairFirst >= 0) {
      layer->addedEdges.At<NavEdge>(pairFirst - layer->baseEdgeCount).oppositeEdge = index;
      layer->addedEdges.At<NavEdge>(index - layer->baseEdgeCount).oppositeEdge = pairFirst;
    }
    ++added;
  }
  RefreshLinks(layer);
  return added;
}

namespace {
// Slab test of the segment against the box.
bool SegmentMeetsBox(const Float3& a, const Float3& b, const Float3& lo, const Float3& hi) {
  float t0 = 0.0f, t1 = 1.0f;
  const float start[3] = {a.x, a.y, a.z}, delta[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
  const float low[3] = {lo.x, lo.y, lo.z}, high[3] = {hi.x, hi.y, hi.z};
  for (int k = 0; k < 3; ++k) {
    // A segment that doesn't move along this axis is either within the slab for its whole length
    // or not at all, and dividing by its delta would be meaningless.
    if (std::fabs(delta[k]) < 1e-12f) {
      if (start[k] < low[k] || start[k] > high[k]) return false;
      continue;
    }
    float u0 = (low[k] - start[k]) / delta[k], u1 = (high[k] - start[k]) / delta[k];
    if (u0 > u1) std::swap(u0, u1);
    t0 = std::max(t0, u0);
    t1 = std::min(t1, u1);
    if (t0 > t1) return false;
  }
  return true;
}
}  // namespace

// Indices are appended to what out already holds; with a null out the edges are only counted. A
// failed append ends the search, so the count matches the indices stored.
int32_t CollectUserEdgesInBox(const NavMeshLayer& layer, const Float3& boxMin, const Float3& boxMax,
                              MiddlewareArray* out) {
  int32_t found = 0;
  for (int32_t e = layer.baseEdgeCount; e < layer.EdgeCount(); ++e) {
    const NavEdge& edge = layer.Edge(e);
    if ((edge.flags & UserEdgeFlag) == 0) continue;
    if (!SegmentMeetsBox(layer.VertexWorld(edge.startVertex), layer.VertexWorld(edge.endVertex), boxMin, boxMax))
      continue;
    if (out != nullptr && !out->Append(&e, sizeof(int32_t))) break;
    ++found;
  }
  return found;
}

void GetLayerBounds(const NavMeshLayer& layer, Float3* boxMin, Float3* boxMax) {
  Float3 lo{0, 0, 0}, hi{0, 0, 0};
  for (int32_t v = 0; v < layer.VertexCount(); ++v) {
    const Float3 p = layer.VertexWorld(v);
    // The first vertex replaces the zero start values, which would otherwise stretch the box to
    // the origin. They remain only for a layer without vertices.
    if (v == 0) lo = hi = p;
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  *boxMin = lo;
  *boxMax = hi;
}

// The counterpart of CollectUserEdgesInBox: it walks the whole edge range and leaves user
// half-edges out, with the same rules for out.
int32_t CollectEdgesInBox(const NavMeshLayer& layer, const Float3& boxMin, const Float3& boxMax, MiddlewareArray* out) {
  int32_t found = 0;
  for (int32_t e = 0; e < layer.EdgeCount(); ++e) {
    const NavEdge& edge = layer.Edge(e);
    if ((edge.flags & UserEdgeFlag) != 0) continue;
    if (!SegmentMeetsBox(layer.VertexWorld(edge.startVertex), layer.VertexWorld(edge.endVertex), boxMin, boxMax))
      continue;
    if (out != nullptr && !out->Append(&e, sizeof(int32_t))) break;
    ++found;
  }
  return found;
}

// Call this after changing user half-edges by hand, so that searches see their links. Only the
// layer is used; the table and the number are ignored, and a null layer isn't counted.
void UpdateLayerConnections(NavLayerTable*, NavMeshLayer* layer, int32_t) {
  if (layer == nullptr) return;
  RefreshLinks(layer);
  ++g_connectionUpdates;
}

int32_t LayerConnectionUpdates() { return g_connectionUpdates; }

// ---------------------------------------------------------------------------
// Path buffers

void InitPathBuffer(NavPathBuffer* buffer) {
  // The old array is overwritten, not freed, so a buffer that holds corners must go through
  // FreePathBuffer first.
  buffer->corners = MiddlewareArray{};
  buffer->cursor = 0;
}

bool CopyPathToBuffer(const NavLibraryPath& path, NavPathBuffer* buffer) {
  // Emptied before Reserve, which then has no old corners to carry over; if it fails, the buffer
  // is left as an empty path.
  buffer->corners.count = 0;
  buffer->cursor = 0;
  if (!buffer->corners.Reserve(path.corners.count, sizeof(NavCorner))) return false;
  for (int32_t i = 0; i < path.corners.count; ++i) buffer->corners.At<NavCorner>(i) = path.corners.At<NavCorner>(i);
  buffer->corners.count = path.corners.count;
  return true;
}

void FreePathBuffer(NavPathBuffer* buffer) {
  buffer->corners.Free(sizeof(NavCorner));
  buffer->cursor = 0;
}

// Moves one corner ahead and fills out for that step. It answers 0 when another corner follows, 1
// for the last step and 3 when no step is left, in which case out and the cursor stay unchanged. A
// path of three corners gives 0, 1, 3.
int32_t NextCornerVector(NavPathBuffer* buffer, NavCornerStepRecord* out) {
  const int32_t i = buffer->cursor;
  const int32_t n = buffer->corners.count;
  if (i + 1 >= n) return 3;
  const NavCorner& at = buffer->corners.At<NavCorner>(i);
  const NavCorner& next = buffer->corners.At<NavCorner>(i + 1);
  out->v1 = at.position;
  out->v2 = next.position;
  out->v3 = next.position;
  const float dx = next.position.x - at.position.x, dy = next.position.y - at.position.y,
              dz = next.position.z - at.position.z;
  // The w of v3 carries the length of the step, while v2 keeps the corner's position as it was
  // stored.
  out->v3.w = std::sqrt(dx * dx + dy * dy + dz * dz);
  out->turn = 0.0f;
  if (next.flags != 0) {
    NavCornerStepEntry entry;
    entry.position = next.position;
    // Points into the buffer's own corner, so the entry holds only until the buffer is refilled or
    // freed.
    entry.id = &next.flags;
    // Entries gather over successive calls, since nothing here clears them. If there is no memory
    // the entry is dropped and the step still counts.
    if (out->entries.Reserve(out->entries.count + 1, sizeof(NavCornerStepEntry))) {
      out->entries.At<NavCornerStepEntry>(out->entries.count) = entry;
      ++out->entries.count;
    }
  }
  buffer->cursor = i + 1;
  // The last step has no following corner, so v4 is not written and turn stays 0.
  if (i + 2 >= n) return 1;
  const NavCorner& after = buffer->corners.At<NavCorner>(i + 2);
  out->v4 = after.position;
  const float ex = after.position.x - next.position.x, ez = after.position.z - next.position.z;
  // The signed angle in the xz plane between this step and the next, from -pi to pi. Going along
  // +x and then along +z gives atan2(1, 0), a quarter turn; going straight on gives 0.
  out->turn = std::atan2(dx * ez - dz * ex, dx * ex + dz * ez);
  return 0;
}

}  // namespace engine::navmesh
