// Resources, the blob loader, the mesh builder and the world objects.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/navmesh/navmesh.h"
#include "platform/navmesh/navmesh_internal.h"

namespace engine::navmesh {

namespace {

// The low byte comes first in memory on a little-endian host, so 0x5256414e lies in the blob as 4e
// 41 56 52, which reads as the four letters in order. Writer and Reader both copy raw memory, so
// the two ends must share a byte order.
constexpr uint32_t ResourceMagic = 0x5256414e;  // "NAVR"
constexpr uint32_t MeshMagic = 0x48534d4e;      // "NMSH"
constexpr uint32_t ObjectMagic = 0x4a424f4e;    // "NOBJ"
constexpr uint32_t MediatorMagic = 0x44454d4e;  // "NMED"
constexpr uint32_t ResourceVersion = 1;
constexpr int32_t MaxUserStride = 8;
// An element's index has to fit the index bits of an id, because MakeId packs it beside the layer
// number. ReadMesh therefore refuses larger counts before it builds any id.
constexpr int32_t MaxElements = static_cast<int32_t>(IndexMask);

// A cursor over borrowed bytes, which must outlive it. A failed read sets the remaining size to 0,
// so later reads of real data fail too and callers can chain reads with || and test once. Values
// are copied with memcpy, so the source needs no alignment.
class Reader {
 public:
  Reader(const void* data, size_t size) : p_(static_cast<const uint8_t*>(data)), left_(size) {}
  bool Bytes(void* out, size_t n) {
    if (n > left_) return Fail();
    if (n != 0) std::memcpy(out, p_, n);
    p_ += n, left_ -= n;
    return true;
  }
  // The next n bytes into `out` (made for them, never zeroed first).
  bool Blob(std::vector<uint8_t>* out, size_t n) {
    if (n > left_) return Fail();
    // The size was checked just before, so a damaged length can neither read past the source nor
    // cause a large allocation.
    out->assign(p_, p_ + n);
    p_ += n, left_ -= n;
    return true;
  }
  bool U32(uint32_t* v) { return Bytes(v, 4); }
  bool I32(int32_t* v) { return Bytes(v, 4); }
  bool Fail() {
    failed_ = true;
    left_ = 0;
    return false;
  }
  // True when `count` elements of `size` bytes can still follow.
  bool Fits(int64_t count, int64_t size) const { return count >= 0 && count * size <= static_cast<int64_t>(left_); }
  size_t Left() const { return left_; }

 private:
  const uint8_t* p_;
  size_t left_;
  bool failed_ = false;
};

class Writer {
 public:
  void Bytes(const void* data, size_t n) {
    // An empty vector may hand over a null data pointer, which memcpy must not receive even for a
    // size of 0.
    if (n == 0) return;
    const size_t at = out.size();
    out.resize(at + n);
    std::memcpy(out.data() + at, data, n);
  }
  void U32(uint32_t v) { Bytes(&v, 4); }
  std::vector<uint8_t> out;
};

// Coordinates and transform entries of a mesh stay within this bound, so
// that no product of the searches overflows.
constexpr float MaxCoordinate = 1.0e6f;

// Both tests are needed: a NaN compares false with the bound and would pass the second one alone.
// Exactly 1.0e6 is still accepted.
bool Finite(const float* v, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i]) || std::fabs(v[i]) > MaxCoordinate) return false;
  return true;
}

// Fits runs before Reserve, so a damaged count is refused before memory is asked for. With 100
// bytes left, 7 elements of 16 bytes (112) fail and 6 (96) pass. A count of 0 succeeds and leaves
// the array as it was.
bool ReadArray(Reader& r, MiddlewareArray* array, int32_t count, int32_t elementSize) {
  if (!r.Fits(count, elementSize)) return false;
  if (count == 0) return true;
  if (!array->Reserve(count, elementSize)) return false;
  array->count = count;
  return r.Bytes(array->data, static_cast<size_t>(count) * static_cast<size_t>(elementSize));
}

bool FillRemap(MiddlewareArray* remap, int32_t count) {
  if (count == 0) return true;
  if (!remap->Reserve(count, 4)) return false;
  remap->count = count;
  std::fill_n(remap->Items<int32_t>(), count, -1);
  return true;
}

// Checks each stored index against the counts of its own layer, so that later code can follow
// faces to edges to vertices without testing again. It runs while opposite faces are still plain
// stored references, before ReadMesh puts the layer number into them.
bool ValidateLayer(const NavMeshLayer& layer) {
  const int32_t nf = layer.baseFaceCount, ne = layer.baseEdgeCount, nv = layer.baseVertexCount;
  for (int32_t f = 0; f < nf; ++f) {
    NavFace& face = layer.faces.At<NavFace>(f);
    // The sum is taken in 64 bits: a firstEdge near the int32 maximum plus a few corners would
    // overflow 32 bits and could slip under the edge count.
    if (face.edgeCount < 0 || face.edgeCount > MaxFaceCorners || face.firstEdge < 0 ||
        static_cast<int64_t>(face.firstEdge) + face.edgeCount > ne)
      return false;
    if (face.userEdgeCount < 0) return false;
    if (face.userEdgeCount == 0) {
      // With no user edges the stored start has no meaning and is not checked, so it is replaced
      // by -1 rather than kept as an arbitrary index.
      face.firstUserEdge = -1;
    } else if (face.firstUserEdge < 0 || static_cast<int64_t>(face.firstUserEdge) + face.userEdgeCount > ne) {
      return false;
    }
  }
  for (int32_t e = 0; e < ne; ++e) {
    const NavEdge& edge = layer.edges.At<NavEdge>(e);
    if (edge.startVertex < 0 || edge.startVertex >= nv || edge.endVertex < 0 || edge.endVertex >= nv) return false;
    // -1 stands for no opposite edge, and 0xffffffff below for no opposite face. Both are legal at
    // an outer border.
    if (edge.oppositeEdge < -1 || edge.oppositeEdge >= ne) return false;
    if (edge.oppositeFace != 0xffffffffu && static_cast<int32_t>(IdIndex(edge.oppositeFace)) >= nf) return false;
  }
  // A layer without vertices has no element 0 to take the address of. Otherwise the vertices are
  // checked as one run of floats, four to a vertex, w included.
  return nv == 0 || Finite(&layer.vertices.At<Vector4>(0).x, nv * 4);
}

// Reads the layers in the order WriteMeshBlob and BuildMeshBlob write them: five counts, the
// transform, faces, edges, vertices, then face and edge user words. Returns a complete mesh or
// null, never a partly read one.
NavMeshData* ReadMesh(Reader& r) {
  uint32_t layerCount = 0;
  if (!r.U32(&layerCount) || layerCount == 0 || layerCount > MaxLayers) return nullptr;
  auto* mesh = new NavMeshData();
  uint32_t complete = 0;
  // `complete` goes up only when an iteration reaches its end, since a break skips the increment.
  // Damage in the second of three layers leaves it at 1, and the comparison after the loop rejects
  // the mesh.
  for (uint32_t l = 0; l < layerCount; ++l, ++complete) {
    auto* layer = new NavMeshLayer();
    // The mesh owns the layer before anything is read into it, so deleting the mesh after a break
    // also frees the half-filled layer.
    mesh->layers.push_back(layer);
    int32_t nf, ne, nv, fs, es;
    if (!r.I32(&nf) || !r.I32(&ne) || !r.I32(&nv) || !r.I32(&fs) || !r.I32(&es)) break;
    // The limits on counts and strides come before the products nf * fs and ne * es, which size
    // the user data arrays below.
    if (nf < 0 || ne < 0 || nv < 0 || nf > MaxElements || ne > MaxElements || nv > MaxElements || fs < 0 ||
        fs > MaxUserStride || es < 0 || es > MaxUserStride) {
      r.Fail();
      break;
    }
    float m[16];
    if (!r.Bytes(m, sizeof(m)) || !Finite(m, 16)) {
      r.Fail();
      break;
    }
    for (int i = 0; i < 4; ++i) layer->transform[i] = {m[i * 4], m[i * 4 + 1], m[i * 4 + 2], m[i * 4 + 3]};
    layer->baseFaceCount = nf, layer->baseEdgeCount = ne, layer->baseVertexCount = nv;
    layer->faceUserStride = fs, layer->edgeUserStride = es;
    if (!ReadArray(r, &layer->faces, nf, sizeof(NavFace)) || !ReadArray(r, &layer->edges, ne, sizeof(NavEdge)) ||
        !ReadArray(r, &layer->vertices, nv, sizeof(Vector4)) ||
        !ReadArray(r, &layer->faceUserData, nf * fs, 4) || !ReadArray(r, &layer->edgeUserData, ne * es, 4) ||
        !ValidateLayer(*layer) || !FillRemap(&layer->faceRemap, nf) || !FillRemap(&layer->edgeRemap, ne)) {
      r.Fail();
      break;
    }
    for (int32_t e = 0; e < ne; ++e) {
      NavEdge& edge = layer->edges.At<NavEdge>(e);
      // The blob holds only the face's index; the layer number is added here. In layer 2 a stored
      // 7 becomes MakeId(2, 7). The border mark 0xffffffff must stay as it is, or a border would
      // turn into a link.
      if (edge.oppositeFace != 0xffffffffu) edge.oppositeFace = MakeId(l, IdIndex(edge.oppositeFace));
    }
  }
  // Bytes left after the last layer mean that the counts and the data disagree, so the blob is
  // rejected as a whole.
  if (complete != layerCount || r.Left() != 0) {
    delete mesh;
    return nullptr;
  }
  return mesh;
}

// The records must fill the rest of the blob exactly. Fits tests the count in 64 bits first, then
// the equality refuses trailing bytes.
NavObjectData* ReadObjects(Reader& r) {
  uint32_t count = 0;
  if (!r.U32(&count) || !r.Fits(count, sizeof(NavObjectRecord)) ||
      static_cast<size_t>(count) * sizeof(NavObjectRecord) != r.Left())
    return nullptr;
  auto* data = new NavObjectData();
  data->records.resize(count);
  if (count != 0) r.Bytes(data->records.data(), count * sizeof(NavObjectRecord));
  for (NavObjectRecord& record : data->records) {
    // A record of no known type, or a name without its end, is damage.
    if (record.type >= static_cast<uint32_t>(NavObjectTypeCount) ||
        std::memchr(record.name, 0, sizeof(record.name)) == nullptr || !Finite(&record.position.x, 3) ||
        !Finite(&record.points[0].x, 16) || !Finite(&record.costLow, 2)) {
      delete data;
      return nullptr;
    }
    // Ids are masked here, as in WriteObjectBlob and Find, so that stored and requested ids
    // compare equal whatever their upper bits hold. Index has to come after this loop.
    record.id &= NavObjectIdMask;
  }
  data->Index();
  return data;
}

// The 12 bytes of a link are two region numbers and a cost, so 5 links need exactly 60 more bytes.
// Each end must name a region below the count and each cost must be finite and not negative,
// otherwise the whole mediator is refused.
NavQueryMediator* ReadMediator(Reader& r) {
  int32_t regions = 0;
  uint32_t links = 0;
  if (!r.I32(&regions) || regions < 0 || regions > 0xffff || !r.U32(&links) ||
      !r.Fits(links, sizeof(NavQueryMediator::Link)) || static_cast<size_t>(links) * 12 != r.Left())
    return nullptr;
  auto* mediator = new NavQueryMediator();
  mediator->regionCount = regions;
  mediator->links.resize(links);
  if (links != 0) r.Bytes(mediator->links.data(), links * sizeof(NavQueryMediator::Link));
  for (const auto& link : mediator->links) {
    if (link.from < 0 || link.from >= regions || link.to < 0 || link.to >= regions || !std::isfinite(link.cost) ||
        link.cost < 0) {
      delete mediator;
      return nullptr;
    }
  }
  return mediator;
}

}  // namespace

NavMeshData::~NavMeshData() {
  for (NavMeshLayer* layer : layers) delete layer;
}

// The container gives up its reference here, so whoever wants the object for longer must hold a
// reference of their own.
NavLoadedContainer::~NavLoadedContainer() { ReleaseLibraryReference(object); }

// A request for another class gives null, which keeps a caller from casting the object to the
// wrong type.
LibraryObject* NavLoadedContainer::GetObject(NavClass wanted) const { return wanted == cls ? object : nullptr; }

// The first four bytes choose the reader, which consumes the rest. Null comes back for a null
// blob, an unknown magic or any damage the reader finds, and a container is made only once there
// is an object to put in it.
NavLoadedContainer* LoadObject(const void* blob, size_t size) {
  if (blob == nullptr) return nullptr;
  Reader r(blob, size);
  uint32_t magic = 0;
  if (!r.U32(&magic)) return nullptr;
  LibraryObject* object = nullptr;
  NavClass cls = NavClass::Mesh;
  if (magic == MeshMagic) {
    object = ReadMesh(r);
  } else if (magic == ObjectMagic) {
    object = ReadObjects(r), cls = NavClass::ObjectTable;
  } else if (magic == MediatorMagic) {
    object = ReadMediator(r), cls = NavClass::Mediator;
  }
  if (object == nullptr) return nullptr;
  auto* container = new NavLoadedContainer();
  container->object = object;
  container->cls = cls;
  return container;
}

// Splits a resource into its sized blobs, the reverse of WriteResource. One to three blobs are
// accepted and slots not stored stay empty, but slot 0, where Build puts the mesh, must be
// present. Everything is parsed into a local value first, so a failure leaves *out untouched.
bool ParseResource(const void* bytes, size_t size, NavResourceBlobs* out) {
  if (bytes == nullptr || out == nullptr) return false;
  Reader r(bytes, size);
  uint32_t magic = 0, version = 0, count = 0;
  if (!r.U32(&magic) || magic != ResourceMagic || !r.U32(&version) || version != ResourceVersion || !r.U32(&count) ||
      count == 0 || count > 3)
    return false;
  NavResourceBlobs blobs;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t blobSize = 0;
    if (!r.U32(&blobSize) || blobSize > r.Left()) return false;
    if (!r.Blob(&blobs.blobs[i], blobSize)) return false;
  }
  if (r.Left() != 0 || !blobs.Has(0)) return false;
  *out = std::move(blobs);
  return true;
}

std::vector<uint8_t> WriteResource(const NavResourceBlobs& blobs) {
  Writer w;
  w.U32(ResourceMagic);
  w.U32(ResourceVersion);
  // All three slots are written even when empty. An absent blob is just a size of 0, so the
  // position of a blob alone tells what it holds.
  w.U32(3);
  for (const auto& blob : blobs.blobs) {
    w.U32(static_cast<uint32_t>(blob.size()));
    w.Bytes(blob.data(), blob.size());
  }
  // `out` is a member of the local writer, so a plain return would copy the buffer; the move hands
  // it over.
  return std::move(w.out);
}

// ---------------------------------------------------------------------------
// Mesh builder

int32_t NavMeshBuilder::AddVertex(const Vector4& v) {
  vertices_.push_back(v);
  return static_cast<int32_t>(vertices_.size()) - 1;
}

int32_t NavMeshBuilder::AddFace(const NavFace& face) {
  faces_.push_back(face);
  // Every face gets a word at once, which keeps the words parallel to the faces. AddEdge does the
  // same for edges.
  faceWords_.push_back(0);
  return static_cast<int32_t>(faces_.size()) - 1;
}

int32_t NavMeshBuilder::AddEdge(const NavEdge& edge) {
  edges_.push_back(edge);
  edgeWords_.push_back(0);
  return static_cast<int32_t>(edges_.size()) - 1;
}

// `face` must be an index returned by AddFace. One call is enough to make BuildMeshBlob write a
// word for every face, with 0 for those never set.
void NavMeshBuilder::SetFaceUserWord(int32_t face, uint32_t word) {
  faceData_ = true;
  faceWords_[static_cast<size_t>(face)] = word;
}

void NavMeshBuilder::SetEdgeUserWord(int32_t edge, uint32_t word) {
  edgeData_ = true;
  edgeWords_[static_cast<size_t>(edge)] = word;
}

// The box starts inside out, so the first vertex sets both corners. Vertices from x = 2 to x = 5
// with a margin of 0.5 give 1.5 to 5.5. Without vertices the box is the margin around the origin
// instead of the huge start values.
void NavMeshBuilder::ComputeBounds(float margin) {
  Float3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
  for (const Vector4& v : vertices_) {
    lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
    hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
  }
  if (vertices_.empty()) lo = hi = {};
  min_ = lo - Float3{margin, margin, margin};
  max_ = hi + Float3{margin, margin, margin};
}

// Writes one layer with an identity transform, in the order ReadMesh expects. The strides in the
// header must match the arrays that follow, because the reader derives their sizes from them; a
// stride of 0 means that no words are written.
std::vector<uint8_t> NavMeshBuilder::BuildMeshBlob() const {
  Writer w;
  w.U32(MeshMagic);
  w.U32(1);
  const int32_t fs = faceData_ ? 1 : 0, es = usageWords_ ? 2 : edgeData_ ? 1 : 0;
  const int32_t head[5] = {FaceCount(), EdgeCount(), static_cast<int32_t>(vertices_.size()), fs, es};
  w.Bytes(head, sizeof(head));
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  w.Bytes(identity, sizeof(identity));
  w.Bytes(faces_.data(), faces_.size() * sizeof(NavFace));
  w.Bytes(edges_.data(), edges_.size() * sizeof(NavEdge));
  w.Bytes(vertices_.data(), vertices_.size() * sizeof(Vector4));
  if (fs != 0) w.Bytes(faceWords_.data(), faceWords_.size() * 4);
  if (es == 1) w.Bytes(edgeWords_.data(), edgeWords_.size() * 4);
  // With two words an edge, the builder's word goes first and the second starts at 0: a word of 7
  // is written as 7, 0.
  if (es == 2) {
    for (uint32_t word : edgeWords_) {
      const uint32_t pair[2] = {word, 0};
      w.Bytes(pair, sizeof(pair));
    }
  }
  return std::move(w.out);
}

// Writes the base counts of each layer, not the current lengths of its arrays, so elements past
// the base ones are left out.
std::vector<uint8_t> WriteMeshBlob(const NavMeshData& mesh) {
  Writer w;
  w.U32(MeshMagic);
  w.U32(static_cast<uint32_t>(mesh.layers.size()));
  for (const NavMeshLayer* layer : mesh.layers) {
    const int32_t nf = layer->baseFaceCount, ne = layer->baseEdgeCount, nv = layer->baseVertexCount;
    const int32_t head[5] = {nf, ne, nv, layer->faceUserStride, layer->edgeUserStride};
    w.Bytes(head, sizeof(head));
    for (const Vector4& row : layer->transform) w.Bytes(&row, sizeof(row));
    w.Bytes(layer->faces.data, static_cast<size_t>(nf) * sizeof(NavFace));
    // Opposite faces are stored by index: a loaded mesh is its own layer.
    for (int32_t e = 0; e < ne; ++e) {
      // A copy is changed, so the ids in the mesh stay valid while it is being written.
      NavEdge edge = layer->edges.At<NavEdge>(e);
      if (edge.oppositeFace != 0xffffffffu) edge.oppositeFace = IdIndex(edge.oppositeFace);
      w.Bytes(&edge, sizeof(edge));
    }
    w.Bytes(layer->vertices.data, static_cast<size_t>(nv) * sizeof(Vector4));
    w.Bytes(layer->faceUserData.data, static_cast<size_t>(nf) * static_cast<size_t>(layer->faceUserStride) * 4);
    w.Bytes(layer->edgeUserData.data, static_cast<size_t>(ne) * static_cast<size_t>(layer->edgeUserStride) * 4);
  }
  return std::move(w.out);
}

// The first pass finds a centre for each region, the second collects links, which need all
// centres. Links have a direction: an edge gives only the link from its own face's region, and the
// way back comes from an edge of the neighbour. Faces with a negative region take no part.
std::vector<uint8_t> NavMeshBuilder::BuildMediatorBlob() const {
  // Regions linked where a face of one region borders a face of another, at
  // the distance of their first faces' centres.
  int32_t regions = 0;
  // Region numbers index the arrays below, so the size is the highest number plus one: regions 0
  // and 4 make 5 entries. A region of -1 adds nothing.
  for (const NavFace& f : faces_) regions = std::max<int32_t>(regions, f.region + 1);
  std::vector<Float3> centre(static_cast<size_t>(regions));
  std::vector<int32_t> seen(static_cast<size_t>(regions), 0);
  for (const NavFace& f : faces_) {
    if (f.region < 0 || seen[static_cast<size_t>(f.region)] != 0 || f.edgeCount == 0) continue;
    seen[static_cast<size_t>(f.region)] = 1;
    Float3 sum{};
    for (int32_t k = 0; k < f.edgeCount; ++k) {
      const Vector4& v = vertices_[static_cast<size_t>(edges_[static_cast<size_t>(f.firstEdge + k)].startVertex)];
      sum += Float3{v.x, v.y, v.z};
    }
    // The mean of the face's corners, taken from the start vertex of each edge so that every
    // corner counts once. Corners at x = 0, 2, 2 and 0 give 1.
    centre[static_cast<size_t>(f.region)] = sum * (1.0f / static_cast<float>(f.edgeCount));
  }
  std::vector<NavQueryMediator::Link> links;
  for (const NavFace& f : faces_) {
    if (f.region < 0) continue;
    for (int32_t k = 0; k < f.edgeCount; ++k) {
      const NavEdge& e = edges_[static_cast<size_t>(f.firstEdge + k)];
      if (e.oppositeFace == 0xffffffffu) continue;
      const int32_t other = faces_[IdIndex(e.oppositeFace)].region;
      if (other < 0 || other == f.region) continue;
      bool known = false;
      // Two regions often meet along many edges; the search keeps a single link for each ordered
      // pair.
      for (const auto& l : links) known |= (l.from == f.region && l.to == other);
      if (!known)
        links.push_back({f.region, other,
                         Distance(centre[static_cast<size_t>(f.region)], centre[static_cast<size_t>(other)])});
    }
  }
  Writer w;
  w.U32(MediatorMagic);
  w.U32(static_cast<uint32_t>(regions));
  w.U32(static_cast<uint32_t>(links.size()));
  w.Bytes(links.data(), links.size() * sizeof(NavQueryMediator::Link));
  return std::move(w.out);
}

std::vector<uint8_t> NavMeshBuilder::Build() const {
  NavResourceBlobs blobs;
  blobs.blobs[0] = BuildMeshBlob();
  if (!objects_.empty()) blobs.blobs[1] = WriteObjectBlob(objects_);
  blobs.blobs[2] = BuildMediatorBlob();
  return WriteResource(blobs);
}

// ---------------------------------------------------------------------------
// Navigation objects

std::vector<uint8_t> WriteObjectBlob(const std::vector<NavObjectRecord>& records) {
  Writer w;
  w.U32(ObjectMagic);
  w.U32(static_cast<uint32_t>(records.size()));
  for (NavObjectRecord record : records) {
    // The record is a copy, so the caller's stays as it is. Masking the id and ending the name
    // here keep the blob acceptable to ReadObjects, which refuses a name without a terminator.
    record.id &= NavObjectIdMask;
    record.name[NavObjectNameSize - 1] = 0;
    w.Bytes(&record, sizeof(record));
  }
  return std::move(w.out);
}

// Builds the two tables that the lookups rely on, so it must run again whenever records are added,
// moved or given another id or type. The sort works on record numbers and leaves the records in
// place.
void NavObjectData::Index() {
  byId_.resize(records.size());
  for (size_t i = 0; i < records.size(); ++i) byId_[i] = static_cast<uint32_t>(i);
  std::stable_sort(byId_.begin(), byId_.end(), [this](uint32_t a, uint32_t b) {
    return (records[a].id & NavObjectIdMask) < (records[b].id & NavObjectIdMask);
  });
  places_.assign(records.size(), 0);
  int32_t next[NavObjectTypeCount] = {};
  for (size_t i = 0; i < records.size(); ++i) {
    const uint32_t type = records[i].type;
    // A record's place counts only earlier records of its own type: types 2, 5, 2 get places 0, 0,
    // 1. A type out of range gets -1 and does not touch the counters.
    places_[i] = type < static_cast<uint32_t>(NavObjectTypeCount) ? next[type]++ : -1;
  }
}

// A binary search over the sorted record numbers. Because the sort is stable and lower_bound stops
// at the first match, the earliest record wins when ids repeat. The pointer leads into `records`
// and lasts only as long as that vector is unchanged.
const NavObjectRecord* NavObjectData::Find(uint32_t id) const {
  id &= NavObjectIdMask;
  const auto at = std::lower_bound(byId_.begin(), byId_.end(), id,
                                   [this](uint32_t i, uint32_t key) { return (records[i].id & NavObjectIdMask) < key; });
  if (at == byId_.end() || (records[*at].id & NavObjectIdMask) != id) return nullptr;
  return &records[*at];
}

int32_t NavObjectData::GetType(uint32_t id) const {
  const NavObjectRecord* record = Find(id);
  return record != nullptr ? static_cast<int32_t>(record->type) : -1;
}

int32_t NavObjectData::GetIndex(uint32_t id) const {
  const NavObjectRecord* record = Find(id);
  // Find returns a pointer into `records`, so the difference is the record's number, which is also
  // its slot in places_.
  return record != nullptr ? places_[static_cast<size_t>(record - records.data())] : -1;
}

bool NavObjectData::GetPoints(uint32_t id, Vector4 rows[3]) const {
  const NavObjectRecord* record = Find(id);
  if (record == nullptr) return false;
  const Vector4* p = record->points;
  // The four points are turned into columns: row 0 holds their x values, row 1 y and row 2 z, and
  // w is dropped. This form lets four points be handled side by side.
  rows[0] = {p[0].x, p[1].x, p[2].x, p[3].x};
  rows[1] = {p[0].y, p[1].y, p[2].y, p[3].y};
  rows[2] = {p[0].z, p[1].z, p[2].z, p[3].z};
  return true;
}

namespace {
Vector4 Middle(const Vector4& a, const Vector4& b) {
  return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 0.0f};
}
float DistanceSquared(const Vector4& a, const Vector4& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}
}  // namespace

// The order of the ends is fixed by the record and does not depend on the position: first the
// middle of points 2 and 3, then that of points 0 and 1. Outputs are untouched when the result is
// false.
bool NavObjectData::GetEndPointsType2(uint32_t id, const Vector4&, Vector4* first, Vector4* second) const {
  const NavObjectRecord* record = Find(id);
  if (record == nullptr || record->type != 2) return false;
  *first = Middle(record->points[2], record->points[3]);
  *second = Middle(record->points[0], record->points[1]);
  return true;
}

bool NavObjectData::GetEndPointsType5(uint32_t id, const Vector4& position, Vector4* first, Vector4* second) const {
  const NavObjectRecord* record = Find(id);
  if (record == nullptr || record->type != 5) return false;
  const Vector4 start = Middle(record->points[0], record->points[1]);
  const Vector4 end = Middle(record->points[2], record->points[3]);
  // The end farther from the position goes to `first` and the nearer one to `second`. At equal
  // distance the start counts as the nearer. Squared distances give the same order without a root.
  const bool fromStart = DistanceSquared(position, start) <= DistanceSquared(position, end);
  *first = fromStart ? end : start;
  *second = fromStart ? start : end;
  return true;
}

// ---------------------------------------------------------------------------
// Mesh instances and world

NavMeshInstanceObject::NavMeshInstanceObject(NavMeshData* m) : mesh(m) { AddLibraryReference(mesh); }

NavMeshInstanceObject::~NavMeshInstanceObject() {
  filters.entries.Free(sizeof(NavFilterEntry));
  ReleaseLibraryReference(mesh);
}

const NavFilterEntry* FindFilterEntry(const NavFilterTable& table, uint32_t word) {
  for (int32_t i = 0; i < table.entries.count; ++i)
    if (table.entries.At<NavFilterEntry>(i).word == word) return &table.entries.At<NavFilterEntry>(i);
  return nullptr;
}

bool AddFilterEntry(NavFilterTable* table, const NavFilterEntry& entry) {
  // A word that is already in the table keeps its first entry and the call still succeeds, so
  // words stay unique and false means only that the append failed.
  if (FindFilterEntry(*table, entry.word) != nullptr) return true;
  return table->entries.Append(&entry, sizeof(NavFilterEntry));
}

NavSection* MakeSectionObject(NavMeshInstanceObject* instance) {
  auto* section = new NavSection();
  section->instance = instance;
  return section;
}

void InitWorldSettings(NavWorldSettings* settings, const Float3& up, float scale, uint8_t flag) {
  settings->up = Float3ToVector4(up);
  settings->scale = scale;
  settings->flag = flag;
}

NavLibraryWorld::NavLibraryWorld() : query(&layerTable) {}

NavLibraryWorld::~NavLibraryWorld() {
  // The layers are the world's own copies made by CopyLayer, so they are deleted outright, while
  // sections, shapes and mesh objects are shared and only released.
  for (int32_t i = 0; i < layerTable.entries.count; ++i) delete layerTable.entries.At<NavLayerEntry>(i).layer;
  layerTable.entries.Free(sizeof(NavLayerEntry));
  for (NavSection* s : sections) ReleaseLibraryReference(s);
  for (NavShape* shape : shapes) {
    // Cleared before the release, since a shape that someone else still holds lives on and must
    // not point to a destroyed world. The mesh objects below need the same order.
    shape->world = nullptr;
    ReleaseLibraryReference(shape);
  }
  for (NavMeshObject* object : meshObjects) {
    object->world = nullptr;
    ReleaseLibraryReference(object);
  }
  ReleaseLibraryReference(mediator);
}

NavLibraryWorld* CreateWorld(const NavWorldSettings& settings) {
  // A failed allocation of the world gives null instead of an exception, so callers have to test
  // the result.
  auto* world = new (std::nothrow) NavLibraryWorld();
  if (world != nullptr) world->settings = settings;
  return world;
}

void ConfigureMeshInstance(NavMeshInstanceObject* instance) {
  if (instance != nullptr) instance->configured = 1;
}

namespace {
bool CopyArray(const MiddlewareArray& from, MiddlewareArray* to, int32_t elementSize) {
  to->Free(elementSize);
  if (from.count == 0) return true;
  if (!to->Reserve(from.count, elementSize)) return false;
  std::memcpy(to->data, from.data, static_cast<size_t>(from.count) * static_cast<size_t>(elementSize));
  to->count = from.count;
  return true;
}

// Makes a world's own copy of a mesh layer, so that changes to it do not reach the shared mesh or
// other worlds using it. A failed array copy deletes the partial layer and returns null.
NavMeshLayer* CopyLayer(const NavMeshLayer& from, uint32_t layerIndex) {
  auto* layer = new NavMeshLayer();
  layer->baseFaceCount = from.baseFaceCount;
  layer->baseEdgeCount = from.baseEdgeCount;
  layer->baseVertexCount = from.baseVertexCount;
  layer->faceUserStride = from.faceUserStride;
  layer->edgeUserStride = from.edgeUserStride;
  std::copy(std::begin(from.transform), std::end(from.transform), layer->transform);
  bool ok = CopyArray(from.faces, &layer->faces, sizeof(NavFace)) &&
            CopyArray(from.edges, &layer->edges, sizeof(NavEdge)) &&
            CopyArray(from.vertices, &layer->vertices, sizeof(Vector4)) &&
            CopyArray(from.faceUserData, &layer->faceUserData, 4) &&
            CopyArray(from.edgeUserData, &layer->edgeUserData, 4) &&
            CopyArray(from.faceRemap, &layer->faceRemap, 4) && CopyArray(from.edgeRemap, &layer->edgeRemap, 4);
  if (!ok) {
    delete layer;
    return nullptr;
  }
  for (int32_t e = 0; e < layer->baseEdgeCount; ++e) {
    NavEdge& edge = layer->edges.At<NavEdge>(e);
    // Ids name a layer of the mesh and must now name the slot in the world's table. Face 7 of mesh
    // layer 0, copied into slot 3, becomes MakeId(3, 7).
    if (edge.oppositeFace != 0xffffffffu) edge.oppositeFace = MakeId(layerIndex, IdIndex(edge.oppositeFace));
  }
  // This comes last because the layer's arrays and ids must be final before an index is built over
  // them.
  RebuildSearchIndex(layer, from);
  return layer;
}
}  // namespace

bool AddMeshInstance(NavLibraryWorld* world, NavMeshInstanceObject* instance, NavSection* section,
                     NavQueryMediator* mediator, uint8_t) {
  if (world == nullptr || instance == nullptr || instance->mesh == nullptr) return false;
  for (const NavMeshLayer* from : instance->mesh->layers) {
    // The next free slot is also the layer number that CopyLayer writes into the ids, so the layer
    // must be appended at exactly this position before the next one is copied.
    const auto index = static_cast<uint32_t>(world->layerTable.entries.count);
    if (index >= MaxLayers) return false;
    NavMeshLayer* layer = CopyLayer(*from, index);
    if (layer == nullptr) return false;
    auto* entry = static_cast<NavLayerEntry*>(world->layerTable.entries.Grow(sizeof(NavLayerEntry)));
    if (entry == nullptr) {
      // The table does not own the copy until the entry is filled, so it has to be freed here.
      delete layer;
      return false;
    }
    entry->layer = layer;
  }
  if (section != nullptr) {
    AddLibraryReference(section);
    world->sections.push_back(section);
  }
  if (mediator != nullptr) {
    // The new reference is taken before the old one is released. If the same mediator is passed
    // again, the other order could destroy it in between.
    AddLibraryReference(mediator);
    ReleaseLibraryReference(world->mediator);
    world->mediator = mediator;
  }
  // Listeners are told once, after all layers, the section and the mediator are in place. The loop
  // walks the vector itself, so a listener must not add or remove listeners from within the call.
  for (NavWorldListener* l : world->listeners) l->OnLayersChanged();
  return true;
}

void AddWorldListener(NavLibraryWorld* world, NavWorldListener* listener) {
  if (world != nullptr && listener != nullptr) world->listeners.push_back(listener);
}

void RemoveWorldListener(NavLibraryWorld* world, NavWorldListener* listener) {
  if (world == nullptr) return;
  auto it = std::find(world->listeners.begin(), world->listeners.end(), listener);
  // Only the first match is erased, so a listener that was added twice must be removed twice.
  if (it != world->listeners.end()) world->listeners.erase(it);
}

uint8_t IsSectionReady(const NavSection* section) { return section != nullptr ? section->ready : 0; }

const NavQueryInterface* GetQueryInterface(const NavLibraryWorld* world) {
  // A world without layers gives null, so callers must expect that until the first mesh instance
  // is added.
  return world != nullptr && world->layerTable.entries.count > 0 ? &world->query : nullptr;
}

void PrepareWorldStep(NavLibraryWorld* world, void* queue) {
  ++world->prepared;
  if (queue != nullptr) ++world->queuedSteps;
  for (NavShape* shape : world->shapes)
    if (shape != nullptr) shape->Update();
}

void UpdateWorldSections(NavLibraryWorld* world, void*) { ++world->sectionUpdates; }

// Listeners see the whole gathered list before any object in it moves; then the objects step in
// list order. The entries are untyped pointers cast straight to NavSteppedObject, so they must
// have been stored as exactly that type. Null entries are skipped, and `objects` supplies only its
// count.
void StepCharacters(NavLibraryWorld* world, float deltaTime, const MiddlewareArray& gathered,
                    const MiddlewareArray& objects, void*) {
  ++world->characterSteps;
  world->lastDeltaTime = deltaTime;
  world->lastStepObjects = objects.count;
  for (NavWorldListener* listener : world->listeners)
    if (listener != nullptr) listener->OnCharactersStep(gathered.Items<void*>(), gathered.count);
  for (int32_t i = 0; i < gathered.count; ++i) {
    auto* object = static_cast<NavSteppedObject*>(gathered.At<void*>(i));
    if (object != nullptr) object->Step(world, deltaTime);
  }
}

void FinishWorldStep(NavLibraryWorld* world, NavSteppedObject* const*, int32_t count, void*) {
  ++world->finished;
  world->lastFinishObjects = count;
}

}  // namespace engine::navmesh
