#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>

#include "engine/jobs/core_job.h"
#include "platform/navmesh/navmesh.h"
#include "platform/navmesh/navmesh_agents.h"
#include "platform/navmesh/navmesh_build.h"
#include "platform/navmesh/navmesh_carve.h"
#include "platform/navmesh/navmesh_internal.h"

namespace engine::navmesh {
namespace {

class Counted : public LibraryObject {
 public:
  explicit Counted(bool* destroyed) : destroyed_(destroyed) {}
  ~Counted() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

TEST(NavLibraryObject, CountsOnlyTheLowHalfAndOnlyWhenCountingIsOn) {
  bool destroyed = false;
  auto* object = new Counted(&destroyed);
  object->referenceWord = OwnObjectWord;
  AddLibraryReference(object);
  EXPECT_EQ(object->referenceWord, 0xffff0002u);
  ReleaseLibraryReference(object);
  EXPECT_FALSE(destroyed);
  ReleaseLibraryReference(object);
  EXPECT_TRUE(destroyed) << "the release that ends the count destroys";

  bool kept = false;
  Counted uncounted(&kept);
  uncounted.referenceWord = 0x00000001u;  // counting off
  ReleaseLibraryReference(&uncounted);
  Counted sizeless(&kept);
  sizeless.sizeField = 0;
  ReleaseLibraryReference(&sizeless);
  EXPECT_FALSE(kept);
  EXPECT_EQ(sizeless.referenceWord, LibraryObjectWord);
}

TEST(NavLibraryArray, BorrowedStorageIsReusedAndNeverFreed) {
  int32_t borrowed[5] = {1, 2, 3, 4, 5};
  MiddlewareArray array;
  array.data = borrowed;
  array.count = 2;
  array.capacityWord = NotOwnedBit | 5;
  ASSERT_TRUE(array.Reserve(5, 4));
  EXPECT_EQ(array.data, borrowed);
  EXPECT_EQ(array.capacityWord, NotOwnedBit | 5) << "bit 31 kept";
  ASSERT_TRUE(array.Reserve(6, 4));
  EXPECT_NE(array.data, borrowed);
  EXPECT_TRUE(array.Owned());
  EXPECT_EQ(array.At<int32_t>(1), 2) << "elements moved to the new storage";
  array.Free(4);
  EXPECT_EQ(array.capacityWord, NotOwnedBit);
  EXPECT_EQ(borrowed[4], 5);
}

// A face whose edges run round `vertices` in order, closing on the first.
void AddClosedFace(NavMeshBuilder& builder, const int32_t* vertices, int32_t count, int16_t region = -1) {
  NavFace face;
  face.firstEdge = builder.EdgeCount();
  face.edgeCount = static_cast<int16_t>(count);
  face.region = region;
  builder.AddFace(face);
  for (int32_t k = 0; k < count; ++k) {
    NavEdge e;
    e.startVertex = vertices[k];
    e.endVertex = vertices[(k + 1) % count];
    builder.AddEdge(e);
  }
}

// One quad as a mesh blob, for the loader.
std::vector<uint8_t> QuadResource() {
  NavMeshBuilder builder;
  for (const Vector4& v : {Vector4{0, 0, 0, 0}, Vector4{1, 0, 0, 0}, Vector4{1, 0, 1, 0}, Vector4{0, 0, 1, 0}})
    builder.AddVertex(v);
  const int32_t corners[4] = {0, 1, 2, 3};
  AddClosedFace(builder, corners, 4, 0);
  return builder.Build();
}

TEST(NavResourceLoader, LoadsWhatTheBuilderWroteAndRejectsDamage) {
  const std::vector<uint8_t> bytes = QuadResource();
  NavResourceBlobs blobs;
  ASSERT_TRUE(ParseResource(bytes.data(), bytes.size(), &blobs));
  ASSERT_TRUE(blobs.Has(0));
  EXPECT_FALSE(blobs.Has(1));
  NavLoadedContainer* container = LoadObject(blobs.blobs[0].data(), blobs.blobs[0].size());
  ASSERT_NE(container, nullptr);
  auto* mesh = static_cast<NavMeshData*>(container->GetObject(NavClass::Mesh));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(container->GetObject(NavClass::Mediator), nullptr);
  ASSERT_EQ(mesh->layers.size(), 1u);
  EXPECT_EQ(mesh->layers[0]->baseFaceCount, 1);
  EXPECT_EQ(mesh->layers[0]->faceRemap.count, 1) << "copy-on-write remap, nothing copied";
  EXPECT_EQ(mesh->layers[0]->faceRemap.At<int32_t>(0), -1);
  ReleaseLibraryReference(container);

  // Damage: each case must be refused without reading out of bounds.
  struct Case {
    const char* what;
    size_t offset;  // into the mesh blob
    uint32_t value;
  };
  const std::vector<uint8_t>& mesh0 = blobs.blobs[0];
  const size_t faces = 4 + 4 + 20 + 64;  // magic, layer count, counts, transform
  const size_t edges = faces + 16;
  const Case cases[] = {
      {"layer count 0", 4, 0},
      {"huge face count", 8, 0x7fffffff},
      {"negative vertex count", 16, 0xffffffff},
      {"user stride too large", 20, 99},
      {"face edges beyond the edges", faces + 8, 9},
      {"first edge negative", faces, 0xffffffff},
      {"vertex out of range", edges, 7},
      {"opposite edge out of range", edges + 8, 4},
      {"opposite face out of range", edges + 12, 3},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> broken = mesh0;
    std::memcpy(broken.data() + c.offset, &c.value, 4);
    EXPECT_EQ(LoadObject(broken.data(), broken.size()), nullptr) << c.what;
  }
  for (size_t cut = 0; cut < mesh0.size(); cut += 7)
    EXPECT_EQ(LoadObject(mesh0.data(), cut), nullptr) << "truncated at " << cut;
  EXPECT_FALSE(ParseResource(bytes.data(), bytes.size() - 1, &blobs));
}


TEST(NavObjectTableLoader, ReadsWhatWasWrittenAndRefusesDamagedRecords) {
  std::vector<NavObjectRecord> records(3);
  records[0].id = 0xfff00007u;  // bits above the 20-bit id are not kept
  records[0].type = 5;
  records[1].id = 3;
  records[1].type = 2;
  records[2].id = 7;  // a second record of id 7: the first one counts
  records[2].type = 2;
  std::strcpy(records[0].name, "gate");
  const std::vector<uint8_t> blob = WriteObjectBlob(records);
  NavLoadedContainer* container = LoadObject(blob.data(), blob.size());
  ASSERT_NE(container, nullptr);
  const auto* objects = static_cast<NavObjectData*>(container->GetObject(NavClass::ObjectTable));
  ASSERT_NE(objects, nullptr);
  EXPECT_EQ(objects->GetType(7), 5);
  EXPECT_STREQ(objects->Find(7)->name, "gate");
  EXPECT_EQ(objects->GetIndex(3), 0);
  EXPECT_EQ(objects->GetIndex(7), 0);
  EXPECT_EQ(objects->GetType(4), -1);
  ReleaseLibraryReference(container);

  struct Case {
    const char* what;
    void (*damage)(NavObjectRecord*);
  };
  const Case cases[] = {
      {"a type beyond 5", [](NavObjectRecord* r) { r->type = 6; }},
      {"a name without its end", [](NavObjectRecord* r) { std::memset(r->name, 'a', sizeof(r->name)); }},
      {"a point that is no number", [](NavObjectRecord* r) { r->points[3].z = std::nanf(""); }},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> broken = blob;
    NavObjectRecord record;
    std::memcpy(&record, broken.data() + 8 + sizeof(NavObjectRecord), sizeof(record));
    k.damage(&record);
    std::memcpy(broken.data() + 8 + sizeof(NavObjectRecord), &record, sizeof(record));
    EXPECT_EQ(LoadObject(broken.data(), broken.size()), nullptr) << k.what;
  }
  EXPECT_EQ(LoadObject(blob.data(), blob.size() - 1), nullptr) << "a record cut short";
}

// Two unit quads with a gap between them: x 0..1 and x 3..4, z 0..1.
std::vector<uint8_t> TwoQuadsResource() {
  NavMeshBuilder builder;
  for (float x0 : {0.0f, 3.0f}) {
    const int32_t first = static_cast<int32_t>(builder.EdgeCount());
    int32_t v[4];
    for (int k = 0; k < 4; ++k) {
      const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      v[k] = builder.AddVertex({x0 + corners[k][0], 0, corners[k][1], 0});
    }
    NavFace face;
    face.firstEdge = first;
    face.edgeCount = 4;
    builder.AddFace(face);
    for (int k = 0; k < 4; ++k) {
      NavEdge e;
      e.startVertex = v[k];
      e.endVertex = v[(k + 1) % 4];
      builder.AddEdge(e);
    }
  }
  return builder.Build();
}

// A mesh blob loaded into a world of its own, all released with it.
struct OneMeshWorld {
  explicit OneMeshWorld(const std::vector<uint8_t>& bytes) {
    NavResourceBlobs blobs;
    if (!ParseResource(bytes.data(), bytes.size(), &blobs) || !blobs.Has(0)) return;
    container = LoadObject(blobs.blobs[0].data(), blobs.blobs[0].size());
    if (container == nullptr) return;
    NavWorldSettings settings;
    InitWorldSettings(&settings, {0, 1, 0}, 1.0f, 0);
    world = CreateWorld(settings);
    instance = new NavMeshInstanceObject(static_cast<NavMeshData*>(container->GetObject(NavClass::Mesh)));
    placed = AddMeshInstance(world, instance, nullptr, nullptr, 0);
  }
  ~OneMeshWorld() {
    if (instance != nullptr) ReleaseLibraryReference(instance);
    if (world != nullptr) ReleaseLibraryReference(world);
    if (container != nullptr) ReleaseLibraryReference(container);
  }
  OneMeshWorld(const OneMeshWorld&) = delete;
  OneMeshWorld& operator=(const OneMeshWorld&) = delete;
  NavLoadedContainer* container = nullptr;
  NavMeshInstanceObject* instance = nullptr;
  NavLibraryWorld* world = nullptr;
  bool placed = false;
};

class NavLinkSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    mesh = std::make_unique<OneMeshWorld>(TwoQuadsResource());
    ASSERT_TRUE(mesh->placed);
    world = mesh->world;
    layer = world->layerTable.LayerAt(0);
    // A link from the first quad's edge at x = 0.9 to the second's at 3.1.
    const int32_t from[2] = {0, 1}, to[2] = {1, 0};
    const Vector4 ends[4] = {{0.9f, 0, 0.2f, 0}, {0.9f, 0, 0.8f, 0}, {3.1f, 0, 0.2f, 0}, {3.1f, 0, 0.8f, 0}};
    ASSERT_EQ(AddUserEdgeSegments(layer, from, to, ends, 2, Tag), 2);
  }
  bool Plan(const NavQueryFilter* filter, NavLibraryPath* path) {
    NavLibraryPathRequest request;
    InitPathRequest(&request, 1);
    request.start = {0.5f, 0, 0.5f, 0};
    request.startFace = 0;
    request.goalPositions.At<Vector4>(0) = {3.5f, 0, 0.5f, 0};
    request.goalFaces.At<int32_t>(0) = 1;
    request.cost = filter;
    const bool found = FindPath(world->layerTable, request, path);
    FreePathRequest(&request);
    return found;
  }

  static constexpr uint32_t Tag = 0x7f800004u;
  std::unique_ptr<OneMeshWorld> mesh;
  NavLibraryWorld* world = nullptr;
  NavMeshLayer* layer = nullptr;
};

class LinkGate final : public NavQueryFilter {
 public:
  explicit LinkGate(bool links) : links_(links) {}
  bool AcceptFace(const NavMeshLayer&, int32_t) const override { return true; }
  float FaceCost(const NavMeshLayer&, int32_t, int32_t edge, float base) const override {
    lastEdge = edge;
    return base;
  }
  bool AcceptLink(const NavMeshLayer&, int32_t, int32_t) const override { return links_; }
  mutable int32_t lastEdge = -2;

 private:
  bool links_;
};

TEST_F(NavLinkSearch, PathsCrossALinkTheFilterAcceptsAndNotOneCutOff) {
  const LinkGate open(true), shut(false);
  struct Case {
    const char* what;
    const NavQueryFilter* filter;
    bool found;
  };
  const Case cases[] = {{"no filter", nullptr, true}, {"accepted", &open, true}, {"refused", &shut, false}};
  for (const Case& k : cases) {
    NavLibraryPath path;
    ASSERT_EQ(Plan(k.filter, &path), k.found) << k.what;
    if (!k.found) {
      EXPECT_EQ(path.corners.count, 0) << k.what;
      continue;
    }
    ASSERT_EQ(path.corners.count, 4) << k.what << ": start, where it leaves, where it arrives, goal";
    const NavCorner& leave = path.corners.At<NavCorner>(1);
    const NavCorner& arrive = path.corners.At<NavCorner>(2);
    EXPECT_EQ(leave.kind, UserEdgeFlag) << k.what;
    EXPECT_EQ(leave.flags, Tag) << k.what;
    EXPECT_EQ(leave.face, 0) << k.what << ": the face left";
    EXPECT_NEAR(leave.position.x, 0.9f, 1e-5f) << k.what;
    EXPECT_NEAR(arrive.position.x, 3.1f, 1e-5f) << k.what;
    EXPECT_NEAR(path.corners.At<NavCorner>(3).data.x, 3.0f, 1e-4f) << k.what << ": the length includes the crossing";
    EXPECT_EQ(path.corridor.count, 1) << k.what;
    NavTraversal t;
    ASSERT_TRUE(GetCornerTraversal(world->layerTable, path, 1, &t)) << k.what;
    EXPECT_EQ(t.tag, Tag);
    EXPECT_NEAR(t.points[1].z, 0.6f, 1e-5f) << "the side: the segment left";
    EXPECT_FALSE(GetCornerTraversal(world->layerTable, path, 0, &t)) << "not a link corner";
    FreePath(&path);
  }
  EXPECT_EQ(open.lastEdge, layer->baseEdgeCount) << "the crossing is priced with the link's half-edge";

  // Disconnected (as unregistering does): no way over.
  for (int32_t e = layer->baseEdgeCount; e < layer->EdgeCount(); ++e) {
    NavEdge& edge = layer->addedEdges.At<NavEdge>(e - layer->baseEdgeCount);
    edge.oppositeEdge = -1;
    edge.oppositeFace = 0xffffffffu;
  }
  UpdateLayerConnections(&world->layerTable, layer, layer->EdgeCount());
  NavLibraryPath path;
  EXPECT_FALSE(Plan(nullptr, &path));
  FreePath(&path);
}

TEST_F(NavLinkSearch, FacesWithoutCornersAreNeverTheNearest) {
  // What the link build adds: a face without corners.
  const NavFace none{};
  ASSERT_TRUE(layer->addedFaces.Append(&none, sizeof(NavFace)));
  ++layer->addedFaceCount;
  NavPointQuery query;
  query.position = {2.0f, 0.5f, 0.5f, 0};  // over the gap, above the floor
  query.extents = {1.5f, 1.0f, 1.5f, 0};
  Vector4 at;
  const int32_t face = world->query.FindNearest(query, &at);
  EXPECT_TRUE(face == 0 || face == 1) << face;
  EXPECT_NEAR(at.y, 0.0f, 1e-6f);
}

// A fine grid of quarter-metre quads, each with corners of its own (so
// neighbours meet along coincident edges), the far half raised a step.
std::vector<uint8_t> FineGridResource(int32_t n) {
  NavMeshBuilder builder;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      const float x0 = 0.25f * static_cast<float>(i), z0 = 0.25f * static_cast<float>(j);
      const float y = i >= n / 2 ? 0.3f : 0.0f;
      int32_t v[4];
      const float corners[4][2] = {{0, 0}, {0.25f, 0}, {0.25f, 0.25f}, {0, 0.25f}};
      for (int k = 0; k < 4; ++k) v[k] = builder.AddVertex({x0 + corners[k][0], y, z0 + corners[k][1], 0});
      AddClosedFace(builder, v, 4);
    }
  }
  return builder.Build();
}

// Accepts every face: a query with it measures every face in the box.
class AnyFace final : public NavPointFilter {
 public:
  bool Accept(const NavMeshLayer*, int32_t, uint32_t) const override { return true; }
};

TEST(NavNearestFace, TheBoundFromThePointsCellKeepsTheAnswer) {
  const OneMeshWorld loaded(FineGridResource(16));
  ASSERT_TRUE(loaded.placed);
  NavLibraryWorld* world = loaded.world;
  const AnyFace any;
  int32_t compared = 0;
  // Points inside faces, on shared edges and corners, beside the mesh and
  // above it, up to the step and over it.
  for (float y : {0.0f, 0.2f, 0.6f}) {
    for (int32_t a = -3; a <= 36; ++a) {
      for (int32_t b = -3; b <= 36; ++b) {
        NavPointQuery query;
        query.position = {0.125f * static_cast<float>(a), y, 0.125f * static_cast<float>(b), 0};
        query.extents = {0.5f, 0.5f, 0.5f, 0};
        Vector4 at{}, measured{};
        const int32_t face = world->query.FindNearest(query, &at);
        query.filter = &any;
        const int32_t expected = world->query.FindNearest(query, &measured);
        ASSERT_EQ(face, expected) << query.position.x << " " << y << " " << query.position.z;
        if (face < 0) continue;
        ++compared;
        EXPECT_EQ(at.x, measured.x);
        EXPECT_EQ(at.y, measured.y);
        EXPECT_EQ(at.z, measured.z);
      }
    }
  }
  EXPECT_GT(compared, 3000);
}

// Polygons of 3 to 6 corners, each alone in its 2 m square, level and
// sloped (the index holds the small ones' corners in their records and
// only the bounds of the rest).
std::vector<uint8_t> PolygonsResource() {
  NavMeshBuilder builder;
  for (int32_t corners = 3; corners <= 6; ++corners) {
    for (int32_t sloped = 0; sloped < 2; ++sloped) {
      const float cx = 2.0f * static_cast<float>(corners - 3) + 1.0f, cz = 2.0f * static_cast<float>(sloped) + 1.0f;
      int32_t v[6];
      for (int32_t k = 0; k < corners; ++k) {
        const float angle = 0.3f + 6.2831853f * static_cast<float>(k) / static_cast<float>(corners);
        const float x = cx + 0.8f * std::cos(angle), z = cz + 0.7f * std::sin(angle);
        v[k] = builder.AddVertex({x, sloped != 0 ? 0.25f * x - 0.1f * z : 0.5f, z, 0});
      }
      AddClosedFace(builder, v, corners);
    }
  }
  return builder.Build();
}

TEST(NavNearestFace, TheIndexAnswersAsTheLayersOwnCornersDo) {
  const OneMeshWorld loaded(PolygonsResource());
  ASSERT_TRUE(loaded.placed);
  NavLibraryWorld* world = loaded.world;
  NavMeshLayer* layer = world->layerTable.LayerAt(0);
  ASSERT_NE(layer, nullptr);
  ASSERT_NE(layer->searchIndex, nullptr);
  LayerSearchIndex* index = layer->searchIndex;
  int32_t found = 0;
  // Inside each polygon, on and near its sides and corners, and beside it.
  for (int32_t a = -2; a <= 82; ++a) {
    for (int32_t b = -2; b <= 42; ++b) {
      NavPointQuery query;
      query.position = {0.1f * static_cast<float>(a), 0.4f, 0.1f * static_cast<float>(b), 0};
      query.extents = {0.3f, 1.0f, 0.3f, 0};
      Vector4 at{}, plain{};
      const int32_t face = world->query.FindNearest(query, &at);
      layer->searchIndex = nullptr;  // the faces read from the layer alone
      const int32_t expected = world->query.FindNearest(query, &plain);
      layer->searchIndex = index;
      ASSERT_EQ(face, expected) << query.position.x << " " << query.position.z;
      if (face < 0) continue;
      ++found;
      EXPECT_EQ(std::memcmp(&at, &plain, sizeof(Vector4)), 0) << query.position.x << " " << query.position.z;
      const auto f = static_cast<int32_t>(IdIndex(static_cast<uint32_t>(face)));
      EXPECT_NEAR(FaceHeightAt(*layer, f, at.x, at.z), at.y, 1e-5f) << "on the face's plane";
    }
  }
  EXPECT_GT(found, 1000);
}

// Refuses the faces whose bit is set in `refused`.
class FaceGate final : public NavPointFilter {
 public:
  explicit FaceGate(uint32_t refused) : refused_(refused) {}
  bool Accept(const NavMeshLayer*, int32_t face, uint32_t) const override { return ((refused_ >> face) & 1u) == 0; }

 private:
  uint32_t refused_;
};

class NavPointInRadius : public NavLinkSearch {
 protected:
  // From the middle of the first quad.
  bool Find(float radius, const FaceGate* gate, uint32_t seedValue, Vector4* point, int32_t* face,
            NavRandomSeed* state = nullptr) {
    NavPointQuery part;
    part.filter = gate;
    NavRandomSeed seed;
    SeedRandom(&seed, seedValue);
    const Vector4 r{radius, radius, radius, radius};
    const bool found = FindPointInRadius(world->layerTable, &world->query, part, {0, 1, 0, 0}, {0.5f, 0.0f, 0.5f, 0},
                                         r, r, &seed, point, face);
    if (state != nullptr) *state = seed;
    return found;
  }
};

TEST_F(NavPointInRadius, PointsLieOnReachedAcceptedFacesWithinTheRadius) {
  struct Case {
    const char* what;
    float radius;
    uint32_t refused;
    bool found;
  };
  // The second quad lies inside a radius of 3.5 but is not joined to the
  // first: no point of it is reached.
  const Case cases[] = {{"small", 0.3f, 0, true},
                        {"wider than the face", 3.5f, 0, true},
                        {"every face refused", 3.5f, 0x3u, false},
                        {"the face there refused", 0.3f, 0x1u, false}};
  for (const Case& k : cases) {
    const FaceGate gate(k.refused);
    for (uint32_t s = 0; s < 40; ++s) {
      Vector4 p{-7, -7, -7, -7};
      int32_t face = -2;
      ASSERT_EQ(Find(k.radius, &gate, s, &p, &face), k.found) << k.what << " seed " << s;
      if (!k.found) {
        EXPECT_EQ(p.x, -7.0f) << k.what << ": nothing written";
        EXPECT_EQ(face, -2) << k.what;
        continue;
      }
      EXPECT_EQ(face, 0) << k.what;
      EXPECT_LE(std::hypot(p.x - 0.5f, p.z - 0.5f), k.radius + 1e-5f) << k.what;
      EXPECT_GE(p.x, 0.0f) << k.what;
      EXPECT_LE(p.x, 1.0f) << k.what;
      EXPECT_GE(p.z, 0.0f) << k.what;
      EXPECT_LE(p.z, 1.0f) << k.what;
      EXPECT_EQ(p.y, 0.0f) << k.what << ": on the face";
    }
  }

  // A radius of 0 answers the point of the face there.
  Vector4 p;
  int32_t face = -1;
  ASSERT_TRUE(Find(0.0f, nullptr, 1, &p, &face));
  EXPECT_EQ(face, 0);
  EXPECT_FLOAT_EQ(p.x, 0.5f);
  EXPECT_FLOAT_EQ(p.y, 0.0f);
  EXPECT_FLOAT_EQ(p.z, 0.5f);
}

TEST_F(NavPointInRadius, TheSameSeedDrawsTheSamePoint) {
  Vector4 a, b, c;
  int32_t fa, fb, fc;
  NavRandomSeed sa, sb;
  ASSERT_TRUE(Find(0.4f, nullptr, 12345u, &a, &fa, &sa));
  ASSERT_TRUE(Find(0.4f, nullptr, 12345u, &b, &fb, &sb));
  ASSERT_TRUE(Find(0.4f, nullptr, 54321u, &c, &fc));
  EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
  EXPECT_EQ(fa, fb);
  EXPECT_EQ(std::memcmp(&sa, &sb, sizeof(sa)), 0) << "and leaves the state alike";
  EXPECT_NE(std::memcmp(&a, &c, sizeof(a)), 0) << "another seed, another point";
}

TEST(NavRandomPoints, FacePointsStayInTheFaceAndTheStateAdvances) {
  const std::vector<uint8_t> bytes = TwoQuadsResource();
  NavResourceBlobs blobs;
  ASSERT_TRUE(ParseResource(bytes.data(), bytes.size(), &blobs));
  NavLoadedContainer* container = LoadObject(blobs.blobs[0].data(), blobs.blobs[0].size());
  ASSERT_NE(container, nullptr);
  const NavMeshLayer& layer = *static_cast<NavMeshData*>(container->GetObject(NavClass::Mesh))->layers[0];
  EXPECT_FLOAT_EQ(GetFaceArea(layer, 1).x, 1.0f);
  NavRandomSeed seed;
  SeedRandom(&seed, 0);
  float lowest = 1.0f, highest = 0.0f;
  for (int32_t i = 0; i < 200; ++i) {
    const NavRandomSeed before = seed;
    Vector4 p;
    ASSERT_TRUE(RandomPointInFace(layer, 1, &seed, &p));
    EXPECT_NE(std::memcmp(&before, &seed, sizeof(seed)), 0);
    EXPECT_GE(p.x, 3.0f);
    EXPECT_LE(p.x, 4.0f);
    EXPECT_GE(p.z, 0.0f);
    EXPECT_LE(p.z, 1.0f);
    lowest = std::min(lowest, p.z), highest = std::max(highest, p.z);
  }
  EXPECT_LT(lowest, 0.2f) << "both fan triangles are drawn from";
  EXPECT_GT(highest, 0.8f);
  ReleaseLibraryReference(container);
}


// Counts the faces it is asked about; accepts them all.
class CountingGate final : public NavPointFilter {
 public:
  bool Accept(const NavMeshLayer*, int32_t, uint32_t) const override {
    ++asked;
    return true;
  }
  mutable int32_t asked = 0;
};

TEST(NavPointInRadiusBound, AFloodOverMoreFacesThanTheBoundStopsThere) {
  // A strip of 1,200 joined unit quads along x.
  constexpr int32_t Quads = 1200;
  NavMeshBuilder builder;
  for (int32_t i = 0; i < Quads; ++i) {
    const float x = static_cast<float>(i);
    int32_t v[4];
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) v[k] = builder.AddVertex({x + corners[k][0], 0, corners[k][1], 0});
    NavFace face;
    face.firstEdge = builder.EdgeCount();
    face.edgeCount = 4;
    builder.AddFace(face);
    for (int k = 0; k < 4; ++k) {
      NavEdge e;
      e.startVertex = v[k];
      e.endVertex = v[(k + 1) % 4];
      if (k == 1 && i + 1 < Quads) e.oppositeFace = static_cast<uint32_t>(i + 1), e.oppositeEdge = 4 * (i + 1) + 3;
      if (k == 3 && i > 0) e.oppositeFace = static_cast<uint32_t>(i - 1), e.oppositeEdge = 4 * (i - 1) + 1;
      builder.AddEdge(e);
    }
  }
  const OneMeshWorld loaded(builder.Build());
  ASSERT_TRUE(loaded.placed);
  NavLibraryWorld* world = loaded.world;

  const CountingGate gate;
  NavPointQuery part;
  part.filter = &gate;
  NavRandomSeed seed;
  SeedRandom(&seed, 7);
  const Vector4 r{2000.0f, 2000.0f, 2000.0f, 2000.0f};
  Vector4 p;
  int32_t face = -1;
  ASSERT_TRUE(FindPointInRadius(world->layerTable, &world->query, part, {0, 1, 0, 0}, {0.5f, 0, 0.5f, 0}, r, r,
                                &seed, &p, &face));
  EXPECT_GT(gate.asked, PointInRadiusMaxFaces / 2) << "the flood went on past the start";
  EXPECT_LE(gate.asked, PointInRadiusMaxFaces + 8) << "the start face's search and the bounded flood only";
  EXPECT_LT(IdIndex(static_cast<uint32_t>(face)), static_cast<uint32_t>(PointInRadiusMaxFaces + 1))
      << "a face the bounded flood reached";
}


// A 6 x 6 m floor of unit squares, each cut into two triangles along the
// diagonal from (x, z) to (x + 1, z + 1), with the squares under a box
// [2, 4] x [2, 4] left out: as the generator makes it from a soup.
class NavFloorPaths : public ::testing::Test {
 protected:
  static bool InBox(float x, float z) { return x > 2.0f && x < 4.0f && z > 2.0f && z < 4.0f; }
  void SetUp() override {
    NavGenerationGeometry soup;
    for (int z = 0; z <= 6; ++z)
      for (int x = 0; x <= 6; ++x) soup.vertices.push_back({float(x), 0, float(z), 0});
    auto v = [](int x, int z) { return z * 7 + x; };
    for (int z = 0; z < 6; ++z) {
      for (int x = 0; x < 6; ++x) {
        if (InBox(float(x) + 0.5f, float(z) + 0.5f)) continue;
        soup.triangles.push_back({v(x, z), v(x + 1, z), v(x + 1, z + 1), 0});
        soup.triangles.push_back({v(x, z), v(x + 1, z + 1), v(x, z + 1), 0});
        const float t[2][3][2] = {{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 1}, {0, 1}}};
        for (const auto& tri : t) {
          std::array<Float3, 3> c;
          for (int k = 0; k < 3; ++k) c[size_t(k)] = {float(x) + tri[k][0], 0, float(z) + tri[k][1]};
          triangles.push_back(c);
        }
      }
    }
    NavGeneratorInput* input = CreateGeneratorInput();
    mesh = GenerateMesh(*input, soup);
    ReleaseLibraryReference(input);
    graph = CreateSearchGraph(mesh);
    layer = graph->layerTable.LayerAt(0);
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->FaceCount(), static_cast<int32_t>(triangles.size()));
  }
  void TearDown() override {
    ReleaseLibraryReference(graph);
    ReleaseLibraryReference(mesh);
  }
  // The faces whose closed triangle holds the point.
  std::vector<int32_t> FacesAt(float x, float z) const {
    std::vector<int32_t> out;
    for (size_t f = 0; f < triangles.size(); ++f) {
      const auto& c = triangles[f];
      bool inside = true;
      for (int k = 0; k < 3; ++k) {
        const Float3& a = c[size_t(k)];
        const Float3& b = c[size_t((k + 1) % 3)];
        inside = inside && (b.x - a.x) * (z - a.z) - (b.z - a.z) * (x - a.x) >= -1e-6f;
      }
      if (inside) out.push_back(static_cast<int32_t>(f));
    }
    return out;
  }
  // True when the segment runs through no point inside the box.
  static bool Clear(const Float3& a, const Float3& b) {
    for (int i = 1; i < 64; ++i) {
      const float t = float(i) / 64.0f;
      if (InBox(a.x + (b.x - a.x) * t, a.z + (b.z - a.z) * t)) return false;
    }
    return !InBox((a.x + b.x) * 0.5f, (a.z + b.z) * 0.5f);
  }
  // `faceByFace`: a distance limit leaves the request to the search over
  // faces instead of the regions.
  bool Plan(const Float3& from, int32_t startFace, const Float3& to, int32_t goalFace, bool faceByFace,
            NavLibraryPath* path) const {
    NavLibraryPathRequest request;
    InitPathRequest(&request, 1);
    if (faceByFace) request.maxDistance = 100.0f;
    request.start = Float3ToVector4(from);
    request.startFace = startFace;
    request.goalPositions.At<Vector4>(0) = Float3ToVector4(to);
    request.goalFaces.At<int32_t>(0) = goalFace;
    const bool found = FindPath(graph->layerTable, request, path);
    FreePathRequest(&request);
    return found;
  }
  // The corridor's edges lead face to face from the start face to the goal's.
  bool CorridorLeads(const NavLibraryPath& path, int32_t from, int32_t to) const {
    int32_t face = from;
    for (int32_t i = 0; i < path.corridor.count; ++i) {
      const auto e = static_cast<int32_t>(IdIndex(path.corridor.At<uint32_t>(i)));
      const NavFace& f = layer->Face(face);
      if (e < f.firstEdge || e >= f.firstEdge + f.edgeCount) return false;
      face = static_cast<int32_t>(IdIndex(layer->Edge(e).oppositeFace));
    }
    return face == to;
  }

  NavMeshData* mesh = nullptr;
  NavLibraryWorld* graph = nullptr;
  NavMeshLayer* layer = nullptr;
  std::vector<std::array<Float3, 3>> triangles;
};

TEST_F(NavFloorPaths, EndsOnEdgesAndVerticesGiveTheShortestPathWithoutRepeatedCorners) {
  struct Case {
    const char* what;
    float x0, z0, x1, z1;
    float shortest;  // worked out by hand over the box's corners
  };
  const float r5 = std::sqrt(5.0f), r10 = std::sqrt(10.0f);
  const Case cases[] = {
      {"edge to edge, straight", 1.0f, 0.5f, 3.0f, 1.5f, r5},
      {"vertex to vertex along grid lines", 1.0f, 1.0f, 5.0f, 1.0f, 4.0f},
      {"vertex to vertex past a box corner", 0.0f, 0.0f, 6.0f, 6.0f, 2.0f * std::sqrt(20.0f)},
      {"diagonal edges past a box corner", 0.5f, 0.5f, 5.5f, 5.5f, 2.0f * std::sqrt(14.5f)},
      {"inside faces around the box", 0.7f, 3.2f, 5.3f, 2.8f, std::sqrt(3.13f) + 2.0f + std::sqrt(2.33f)},
      {"inside faces close to the box", 1.5f, 2.7f, 4.5f, 3.3f, std::sqrt(0.74f) + 2.0f + std::sqrt(1.94f)},
      {"box side to box side", 2.0f, 3.0f, 4.0f, 3.0f, 4.0f},
      {"box corner to box corner", 2.0f, 2.0f, 4.0f, 4.0f, 4.0f},
      {"vertices in line with two box corners", 1.0f, 5.0f, 5.0f, 1.0f, 2.0f * r10},
      {"face to a vertex", 0.4f, 0.2f, 3.0f, 1.0f, std::sqrt(6.76f + 0.64f)},
      {"inside faces, two ways round", 5.9f, 0.1f, 0.1f, 4.5f, std::sqrt(18.82f) + std::sqrt(9.86f)},
      {"vertex to an edge across the floor", 6.0f, 0.0f, 0.0f, 4.5f, std::sqrt(20.0f) + std::sqrt(10.25f)},
  };
  for (const Case& k : cases) {
    const Float3 from{k.x0, 0, k.z0}, to{k.x1, 0, k.z1};
    const std::vector<int32_t> starts = FacesAt(k.x0, k.z0), goals = FacesAt(k.x1, k.z1);
    ASSERT_FALSE(starts.empty()) << k.what;
    ASSERT_FALSE(goals.empty()) << k.what;
    // Whichever face touching the point the caller names, by either search.
    for (int32_t s : starts) {
      for (int32_t g : goals) {
        for (bool faceByFace : {false, true}) {
        SCOPED_TRACE(testing::Message() << k.what << ", faces " << s << " to " << g << (faceByFace ? ", face by face" : ""));
        NavLibraryPath path;
        ASSERT_TRUE(Plan(from, s, to, g, faceByFace, &path));
        ASSERT_GE(path.corners.count, 2);
        float length = 0;
        for (int32_t i = 1; i < path.corners.count; ++i) {
          const Float3 a = Vector4ToFloat3(path.corners.At<NavCorner>(i - 1).position);
          const Float3 b = Vector4ToFloat3(path.corners.At<NavCorner>(i).position);
          EXPECT_GT(Distance(a, b), 1e-4f) << "corner " << i << " repeats the one before";
          EXPECT_TRUE(Clear(a, b)) << "leg " << i;
          length += Distance(a, b);
        }
        EXPECT_NEAR(length, k.shortest, k.shortest * 0.005f);
        EXPECT_GE(length, k.shortest * 0.9999f);
        EXPECT_NEAR(path.corners.At<NavCorner>(path.corners.count - 1).data.x, length, 1e-3f);
        const Float3 end = Vector4ToFloat3(path.corners.At<NavCorner>(path.corners.count - 1).position);
        EXPECT_LT(Distance(end, to), 1e-4f);
        EXPECT_TRUE(CorridorLeads(path, s, g));
        FreePath(&path);
        }
      }
    }
  }
}

// Faces round `corners` (the builder's vertices), each edge linked to the
// one running back over the same two corners.
void AddLinkedFaces(NavMeshBuilder& builder, const std::vector<std::vector<int32_t>>& corners) {
  std::map<std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>> edgeOf;  // (from, to) -> (face, edge)
  int32_t edges = 0;
  for (size_t f = 0; f < corners.size(); ++f)
    for (size_t k = 0; k < corners[f].size(); ++k) edgeOf[{corners[f][k], corners[f][(k + 1) % corners[f].size()]}] = {int32_t(f), edges++};
  for (size_t f = 0; f < corners.size(); ++f) {
    NavFace face;
    face.firstEdge = builder.EdgeCount();
    face.edgeCount = int32_t(corners[f].size());
    builder.AddFace(face);
    for (size_t k = 0; k < corners[f].size(); ++k) {
      NavEdge e;
      e.startVertex = corners[f][k];
      e.endVertex = corners[f][(k + 1) % corners[f].size()];
      const auto back = edgeOf.find({e.endVertex, e.startVertex});
      if (back != edgeOf.end()) e.oppositeFace = uint32_t(back->second.first), e.oppositeEdge = back->second.second;
      builder.AddEdge(e);
    }
  }
}

// A 136 x 136 m floor with square blocks left out, of unit quads and, in
// a checker of 8 m squares, of quads cut into two triangles (where which
// neighbours join first decides the regions), loaded twice: enough faces
// for the region build to hand its areas to workers.
class NavRegionWorkers : public ::testing::Test {
 protected:
  static constexpr int32_t N = 136;
  static bool Blocked(int32_t x, int32_t z) { return (x % 17 >= 9 && x % 17 < 13 && z % 11 >= 3 && z % 11 < 8) || (x == 60 && z > 20); }
  static bool Cut(int32_t x, int32_t z) { return (x / 8 + z / 8) % 2 == 0; }
  void SetUp() override {
    NavMeshBuilder builder;
    for (int32_t z = 0; z <= N; ++z)
      for (int32_t x = 0; x <= N; ++x) builder.AddVertex({float(x), 0, float(z), 0});
    // Each face's corners; then every edge linked to the one running back
    // over the same two corners.
    std::vector<std::vector<int32_t>> corners;
    id.assign(size_t(N * N), -1);
    for (int32_t z = 0; z < N; ++z)
      for (int32_t x = 0; x < N; ++x) {
        if (Blocked(x, z)) continue;
        const int32_t v00 = z * (N + 1) + x, v10 = v00 + 1, v11 = v00 + N + 2, v01 = v00 + N + 1;
        id[size_t(z * N + x)] = int32_t(corners.size());
        free.push_back({x, z});
        if (Cut(x, z)) {
          corners.push_back({v00, v10, v11});
          corners.push_back({v00, v11, v01});
        } else {
          corners.push_back({v00, v10, v11, v01});
        }
      }
    AddLinkedFaces(builder, corners);
    const auto faces = int32_t(corners.size());
    bytes = builder.Build();
    for (Loaded& l : loaded) {
      l.mesh = std::make_unique<OneMeshWorld>(bytes);
      ASSERT_TRUE(l.mesh->placed);
      l.world = l.mesh->world;
      l.layer = l.world->layerTable.LayerAt(0);
      ASSERT_NE(l.layer, nullptr);
      ASSERT_EQ(l.layer->FaceCount(), faces);
      ASSERT_NE(l.layer->searchIndex, nullptr);
    }
  }
  // The face holding a point of a free cell: of a cut cell, the first
  // triangle below its diagonal, the second above.
  int32_t FaceOf(const Vector4& p) const {
    const auto x = int32_t(p.x), z = int32_t(p.z);
    const int32_t first = id[size_t(z * N + x)];
    return Cut(x, z) && p.z - float(z) > p.x - float(x) ? first + 1 : first;
  }
  // Everything of the regions a path search reads, bit for bit.
  static void ExpectSameRegions(const LayerSearchIndex& a, const LayerSearchIndex& b) {
    ASSERT_EQ(a.regionCount, b.regionCount);
    EXPECT_EQ(a.regionOfFace, b.regionOfFace);
    EXPECT_EQ(a.regionPortalStart, b.regionPortalStart);
    ASSERT_EQ(a.regionPortals.size(), b.regionPortals.size());
    for (size_t i = 0; i < a.regionPortals.size(); ++i) {
      const LayerSearchIndex::RegionPortal &p = a.regionPortals[i], &q = b.regionPortals[i];
      EXPECT_TRUE(p.to == q.to && p.leftPoint == q.leftPoint && p.rightPoint == q.rightPoint &&
                  std::memcmp(&p.left, &q.left, sizeof(Float3)) == 0 && std::memcmp(&p.right, &q.right, sizeof(Float3)) == 0)
          << "portal " << i;
    }
    EXPECT_EQ(a.regionsAtPointStart, b.regionsAtPointStart);
    EXPECT_EQ(a.regionsAtPoint, b.regionsAtPoint);
    EXPECT_EQ(a.portalSide, b.portalSide);
    EXPECT_EQ(a.regionsConvex, b.regionsConvex);
    EXPECT_EQ(a.minLinkedEdge, b.minLinkedEdge);
  }
  struct Loaded {
    std::unique_ptr<OneMeshWorld> mesh;
    NavLibraryWorld* world = nullptr;
    NavMeshLayer* layer = nullptr;
  };
  std::vector<uint8_t> bytes;
  std::vector<int32_t> id;  // a face of each cell, -1 where blocked
  std::vector<std::pair<int32_t, int32_t>> free;
  Loaded loaded[2];
};

TEST_F(NavRegionWorkers, RegionsAndPathsBuiltOnWorkersAreTheSerialOnes) {
  const NavMeshLayer& layer = *loaded[0].layer;
  const int32_t faces = layer.FaceCount();
  ASSERT_GE(faces, RegionWorkersFromFaces);
  ASSERT_GE(RegionAreas(faces), 16) << "areas for every worker";
  ThreadPool pool("region workers", 4, 0, 256, -1, 0, false);
  // Built straight into copies of the unbuilt index: on this thread alone,
  // then on the workers several times (whichever slot takes which area).
  LayerSearchIndex serial(*layer.searchIndex);
  BuildRegions(layer, &serial, nullptr);
  ASSERT_GT(serial.regionCount, 1);
  EXPECT_LT(serial.regionCount, faces / 20) << "the quads joined into few regions";
  ASSERT_TRUE(serial.regionsConvex);
  for (int32_t run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    LayerSearchIndex parallel(*layer.searchIndex);
    BuildRegions(layer, &parallel, &pool);
    ExpectSameRegions(serial, parallel);
  }
  // The first path search of each loaded copy builds its regions, the one
  // on the workers, the other without: the same paths, corner for corner.
  std::mt19937 rng(5);
  std::uniform_int_distribution<size_t> pick(0, free.size() - 1);
  std::uniform_real_distribution<float> inside(0.1f, 0.9f);
  for (int32_t q = 0; q < 48; ++q) {
    const auto [x0, z0] = free[pick(rng)];
    const auto [x1, z1] = free[pick(rng)];
    const Vector4 from{float(x0) + inside(rng), 0, float(z0) + inside(rng), 0};
    const Vector4 to{float(x1) + inside(rng), 0, float(z1) + inside(rng), 0};
    NavLibraryPath paths[2];
    for (int32_t i = 0; i < 2; ++i) {
      NavLibraryPathRequest request;
      InitPathRequest(&request, 1);
      request.start = from;
      request.startFace = FaceOf(from);
      request.goalPositions.At<Vector4>(0) = to;
      request.goalFaces.At<int32_t>(0) = FaceOf(to);
      request.workers = i == 0 ? &pool : nullptr;
      ASSERT_TRUE(FindPath(loaded[i].world->layerTable, request, &paths[i])) << "query " << q;
      FreePathRequest(&request);
    }
    ASSERT_EQ(paths[0].corners.count, paths[1].corners.count) << "query " << q;
    EXPECT_EQ(std::memcmp(paths[0].corners.data, paths[1].corners.data, sizeof(NavCorner) * size_t(paths[0].corners.count)), 0)
        << "query " << q;
    ASSERT_EQ(paths[0].corridor.count, paths[1].corridor.count) << "query " << q;
    EXPECT_EQ(std::memcmp(paths[0].corridor.data, paths[1].corridor.data, 4 * size_t(paths[0].corridor.count)), 0) << "query " << q;
    for (NavLibraryPath& p : paths) FreePath(&p);
  }
  for (const Loaded& l : loaded) ASSERT_TRUE(l.layer->searchIndex->regionsOnce.built.load());
  ExpectSameRegions(*loaded[1].layer->searchIndex, *loaded[0].layer->searchIndex);
  ExpectSameRegions(serial, *loaded[0].layer->searchIndex);
}

// A mesh made elsewhere leaves a seam where a long edge meets two short
// ones: a face whose corners all lie on that line. The regions take it
// into the region beyond its longest edge (their search stays in use), and
// paths across it, through a corner of a block beyond, are the shortest
// with a corridor that leads face to face over the seam.
TEST(NavRegionSeams, AFaceOfOneLineJoinsTheRegionBeyondItsLongestEdge) {
  // x-z corners: a 2 x 4 m room on the left, the seam along x = 2, and on
  // the right a 2 x 1 m strip below a 1 x 3 m one (a block at x 3..4, z 1..4).
  const float at[][2] = {{0, 0}, {2, 0}, {2, 4}, {0, 4}, {2, 1}, {4, 0}, {4, 1}, {3, 1}, {3, 4}};
  const std::vector<std::vector<int32_t>> corners = {
      {0, 1, 2, 3},     // the room
      {2, 1, 4},        // the seam: (2, 4) (2, 0) (2, 1)
      {1, 5, 6, 7, 4},  // the strip below
      {4, 7, 8, 2},     // the strip beside the block
  };
  constexpr int32_t Room = 0, Seam = 1, Below = 2, Beside = 3;
  NavMeshBuilder builder;
  for (const auto& c : at) builder.AddVertex({c[0], 0, c[1], 0});
  AddLinkedFaces(builder, corners);
  OneMeshWorld mesh(builder.Build());
  ASSERT_TRUE(mesh.placed);
  const NavMeshLayer* layer = mesh.world->layerTable.LayerAt(0);
  ASSERT_NE(layer, nullptr);
  ASSERT_NE(layer->searchIndex, nullptr);
  LayerSearchIndex regions(*layer->searchIndex);
  BuildRegions(*layer, &regions, nullptr);
  ASSERT_TRUE(regions.regionsConvex) << "the seam leaves the regions convex";
  EXPECT_EQ(regions.regionOfFace[Seam], regions.regionOfFace[Room]);
  EXPECT_NE(regions.regionOfFace[Below], regions.regionOfFace[Room]);

  struct Case {
    const char* what;
    Float3 from, to;
    int32_t fromFace, toFace;
    float shortest;
  };
  const Case cases[] = {
      {"straight over the seam", {0.5f, 0, 0.5f}, {3.5f, 0, 0.5f}, Room, Below, 3.0f},
      {"round the block's corner", {0.5f, 0, 3.5f}, {3.9f, 0, 0.5f}, Room, Below,
       std::sqrt(2.5f * 2.5f + 2.5f * 2.5f) + std::sqrt(0.9f * 0.9f + 0.5f * 0.5f)},
      {"back over the seam", {2.5f, 0, 3.5f}, {0.5f, 0, 0.5f}, Beside, Room, std::sqrt(4.0f + 9.0f)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    NavLibraryPathRequest request;
    InitPathRequest(&request, 1);
    request.start = Float3ToVector4(k.from);
    request.startFace = k.fromFace;
    request.goalPositions.At<Vector4>(0) = Float3ToVector4(k.to);
    request.goalFaces.At<int32_t>(0) = k.toFace;
    NavLibraryPath path;
    ASSERT_TRUE(FindPath(mesh.world->layerTable, request, &path));
    FreePathRequest(&request);
    float length = 0;
    for (int32_t i = 1; i < path.corners.count; ++i)
      length += Distance(Vector4ToFloat3(path.corners.At<NavCorner>(i - 1).position), Vector4ToFloat3(path.corners.At<NavCorner>(i).position));
    EXPECT_NEAR(length, k.shortest, 1e-3f);
    // The corridor's edges lead from the start's face over the seam to the goal's.
    int32_t face = k.fromFace;
    bool seam = false;
    for (int32_t i = 0; i < path.corridor.count; ++i) {
      const auto e = static_cast<int32_t>(IdIndex(path.corridor.At<uint32_t>(i)));
      const NavFace& f = layer->Face(face);
      ASSERT_TRUE(e >= f.firstEdge && e < f.firstEdge + f.edgeCount) << "edge " << i << " of face " << face;
      face = static_cast<int32_t>(IdIndex(layer->Edge(e).oppositeFace));
      seam = seam || face == Seam;
    }
    EXPECT_EQ(face, k.toFace);
    EXPECT_TRUE(seam);
    FreePath(&path);
  }
}

}  // namespace
}  // namespace engine::navmesh

namespace engine::navmesh {
namespace {

// A floor square under a unit box: the box cuts what it stands on, at its
// foot or through its height; a floor above its top or below its foot is
// left whole.
TEST(NavmeshCarveTest, AnObstacleCutsTheFloorItStandsOn) {
  const Float3 outline[] = {{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f}};
  CarvePrism prism;
  ASSERT_TRUE(MakeGrownPrism(outline, 4, 0.0f, 0.0f, 1.0f, &prism));
  struct Case {
    float floorY;
    bool cut;
  };
  for (const Case c : {Case{0.0f, true}, Case{0.5f, true}, Case{1.5f, false}, Case{-0.5f, false}}) {
    SCOPED_TRACE(c.floorY);
    const CarvePolygon floor = {{-0.25f, c.floorY, -0.25f}, {-0.25f, c.floorY, 0.25f},
                                {0.25f, c.floorY, 0.25f}, {0.25f, c.floorY, -0.25f}};
    std::vector<CarvePolygon> left;
    SubtractPrism(floor, prism, &left);
    float area = 0.0f;
    for (const CarvePolygon& piece : left) area += std::fabs(CarveArea2(piece)) * 0.5f;
    EXPECT_NEAR(area, c.cut ? 0.0f : 0.25f, 1e-4f);
  }
}

}  // namespace
}  // namespace engine::navmesh

namespace engine::navmesh {
namespace {

// A turned box's hull has its six faces wherever it stands: far from the
// origin a face's offset is large, and a side test made there would read the
// face's own corners as off it and lose the face.
TEST(NavConvexHull, ATurnedBoxKeepsItsSixFacesFarFromTheOrigin) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> turn(0.0f, 6.283f), place(5000.0f, 20000.0f);
  int wrong = 0;
  for (int n = 0; n < 500; ++n) {
    const float a = n == 0 ? 0.0f : turn(rng), c = std::cos(a), s = std::sin(a);
    const float ox = n == 0 ? 0.0f : place(rng), oz = n == 0 ? 0.0f : place(rng);
    auto world = [&](float x, float y, float z) { return Vector4{c * x - s * z + ox, y, s * x + c * z + oz, 0.0f}; };
    std::vector<Vector4> corners;
    for (int i = 0; i < 8; ++i) corners.push_back(world((i & 1) ? 1.3f : -1.3f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.1f : -0.9f));
    std::vector<Vector4> planes;
    BuildConvexHullPlanes(corners.data(), 8, &planes);
    // The centre lies inside every face; a point past the +x face outside one.
    const Vector4 centre = world(0.0f, 0.0f, 0.1f), past = world(1.6f, 0.0f, 0.1f);
    int inside = 0, pastOutside = 0;
    for (const Vector4& p : planes) {
      inside += p.x * centre.x + p.y * centre.y + p.z * centre.z + p.w < -0.5f;
      pastOutside += p.x * past.x + p.y * past.y + p.z * past.z + p.w > 0.1f;
    }
    wrong += planes.size() != 6u || inside != 6 || pastOutside != 1;
  }
  EXPECT_EQ(wrong, 0) << "of 500 turned boxes";
}

}  // namespace
}  // namespace engine::navmesh
