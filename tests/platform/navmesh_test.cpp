#include <gtest/gtest.h>

#include <cstring>

#include "platform/navmesh/navmesh.h"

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

// One quad as a mesh blob, for the loader.
std::vector<uint8_t> QuadResource() {
  NavMeshBuilder builder;
  for (const Vector4& v : {Vector4{0, 0, 0, 0}, Vector4{1, 0, 0, 0}, Vector4{1, 0, 1, 0}, Vector4{0, 0, 1, 0}})
    builder.AddVertex(v);
  NavFace face;
  face.edgeCount = 4;
  face.region = 0;
  builder.AddFace(face);
  for (int k = 0; k < 4; ++k) {
    NavEdge e;
    e.startVertex = k;
    e.endVertex = (k + 1) % 4;
    builder.AddEdge(e);
  }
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

}  // namespace
}  // namespace engine::navmesh
