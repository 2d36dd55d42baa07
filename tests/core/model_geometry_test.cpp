// Model files that carry their geometry: the shipped models, a written
// model read back, and damaged files refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/objects/attachment_demo.h"
#include "core/scene/model_file.h"
#include "core/scene/model_instance.h"
#include "engine/files.h"
#include "engine/log_capture.h"
#include "engine/run_report.h"
#include "../support/test_files.h"

namespace engine {
namespace {

// Exercises the model file reader and writer against files on disk. Two tests read the shipped
// models under the source folder's data/models. The others build one small model in memory with
// SampleModel, write it into the fixture's temporary folder and read it back, either whole or with
// chosen bytes changed. Those byte edits work from offsets computed from SampleModel's node order,
// name lengths, vertex counts and bone count, so a change there shifts the numbers in the damage
// tests too.
std::string ShippedModel(const char* name) { return std::string(GAME_SOURCE_DIR) + "/data/models/" + name + ".mdl"; }

// The node's rest place in the model.
Matrix4 RestWorld(const ModelResource& r, int32_t node) {
  // Multiplies from the node up to its root, the node's own matrix first, since translation sits
  // in the last row and points multiply from the left. A root's parent is -1, which ends the loop,
  // and passing -1 itself gives the identity.
  Matrix4 m = Matrix4::Identity();
  for (int32_t i = node; i >= 0; i = r.nodes[static_cast<size_t>(i)].parent) m = m * r.nodes[static_cast<size_t>(i)].rest;
  return m;
}

TEST(ShippedModels, LoadWithTheirMeshesTexturesAndSkeleton) {
  struct Row {
    const char* name;
    size_t nodes;
    int32_t meshNodes;
    int32_t triangles;
    uint32_t textureFormat;
    Float3 boxMin, boxMax;
  };
  // The mesh node and triangle counts are taken per node, so a mesh used by two nodes counts
  // twice. The texture format is compared just for meshes that have a texture.
  const Row rows[] = {
      {"crate", 3, 2, 24, 1, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.6f, 0.5f}},
      {"ground", 2, 1, 2, 7, {0, 0, 0}, {1, 0, 1}},
      {"lamp", 3, 2, 48, 3, {-0.2f, 0, -0.2f}, {0.75f, 3.0f, 0.2f}},
      {"walker", 13, 1, 156, 7, {-0.3f, 0, -0.12f}, {0.3f, 1.85f, 0.16f}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ModelResource r;
    std::string why;
    // An assertion, not an expectation: everything below reads the loaded nodes, so a failed load
    // ends the test here.
    ASSERT_TRUE(ReadModelFile(ShippedModel(row.name), &r, &why)) << why;
    ASSERT_EQ(r.nodes.size(), row.nodes);
    int32_t meshNodes = 0, triangles = 0;
    for (size_t i = 0; i < r.nodes.size(); ++i) {
      const ModelNodeTemplate& t = r.nodes[i];
      if (t.meshStreams == nullptr) continue;
      EXPECT_TRUE(t.hasMesh);
      ++meshNodes;
      const MeshStreams& m = *t.meshStreams;
      triangles += m.TriangleCount();
      if (m.texture != nullptr) {
        EXPECT_EQ(m.texture->format, row.textureFormat);
        EXPECT_GT(m.texture->levels.size(), 1u);  // a mip chain
      }
      for (const MeshVertex& v : m.vertices) {
        // Stored normals must already have unit length; the tolerance allows for rounding in the
        // stored floats.
        const float length = std::sqrt(v.normal.x * v.normal.x + v.normal.y * v.normal.y + v.normal.z * v.normal.z);
        EXPECT_NEAR(length, 1.0f, 1e-4f);
        // Summed in an int because the weights are bytes and a byte total would wrap past 255. A
        // skinned vertex must share out exactly 255, and a plain one must carry no weight at all.
        int weight = 0;
        for (uint8_t w : v.boneWeights) weight += w;
        EXPECT_EQ(weight, m.Skinned() ? 255 : 0);
      }
      if (!m.Skinned()) continue;
      EXPECT_NE(t.roleFlags & SceneNode::RoleSkinned, 0u);
      // The loop below uses one index for both lists, so their lengths have to agree first.
      ASSERT_EQ(m.inverseBind.size(), m.boneNodes.size());
      for (size_t b = 0; b < m.boneNodes.size(); ++b) {
        // Each bone's inverse bind matrix undoes its rest place.
        const int32_t bone = m.boneNodes[b];
        EXPECT_NE(r.nodes[static_cast<size_t>(bone)].roleFlags & SceneNode::RoleBone, 0u);
        // With this multiplication order the inverse bind matrix is applied first and the bone's
        // rest place second. For a bone resting at (0, 2, 0), a translation by (0, -2, 0) gives
        // the identity.
        EXPECT_TRUE((m.inverseBind[b] * RestWorld(r, bone)).NearlyEquals(Matrix4::Identity(), 1e-5f)) << b;
      }
    }
    EXPECT_EQ(meshNodes, row.meshNodes);
    EXPECT_EQ(triangles, row.triangles);
    EXPECT_NEAR(r.boxMin.x, row.boxMin.x, 1e-4f);
    EXPECT_NEAR(r.boxMin.y, row.boxMin.y, 1e-4f);
    EXPECT_NEAR(r.boxMin.z, row.boxMin.z, 1e-4f);
    EXPECT_NEAR(r.boxMax.x, row.boxMax.x, 1e-4f);
    EXPECT_NEAR(r.boxMax.y, row.boxMax.y, 1e-4f);
    EXPECT_NEAR(r.boxMax.z, row.boxMax.z, 1e-4f);

    // An instance's mesh nodes share the resource's streams.
    std::unique_ptr<ModelInstance> model(ModelInstance::FromResource(&r, Matrix4::Translation({1, 2, 3}), 7));
    // Compares the raw pointers, not the contents: an instance that made its own equal copy of a
    // mesh would fail.
    for (size_t i = 0; i < r.nodes.size(); ++i) {
      EXPECT_EQ(model->Nodes().At(static_cast<int32_t>(i))->meshStreams.get(), r.nodes[i].meshStreams.get());
    }
  }
}

// A small model of every kind of chunk: a textured mesh two nodes share
// and a mesh skinned to two bones.
ModelResource SampleModel() {
  ModelResource r;
  auto texture = std::make_shared<MeshTexture>();
  texture->format = 1;
  texture->width = 8;
  texture->height = 4;
  // Each level has its own length and fill byte, so a round trip that swapped, merged or cut
  // levels would show up in the comparison.
  texture->levels = {std::vector<uint8_t>(16, 0x5a), std::vector<uint8_t>(8, 0xa5)};
  auto plain = std::make_shared<MeshStreams>();
  // The vertices lie at x 0, 1 and 2, all with y 0.5 and z -1. The expected box in the round trip
  // test is worked out from that z and the offsets of the two nodes using the mesh.
  for (int i = 0; i < 3; ++i) {
    MeshVertex v;
    v.position = {float(i), 0.5f, -1.0f};
    v.normal = {0, 1, 0};
    v.u = 0.25f * i;
    v.v = 1.0f;
    plain->vertices.push_back(v);
  }
  plain->indices = {0, 1, 2};
  plain->baseColour[0] = 0.2f;
  plain->roughness = 0.9f;
  plain->texture = texture;
  auto skinned = std::make_shared<MeshStreams>();
  for (int i = 0; i < 4; ++i) {
    MeshVertex v;
    v.position = {0, float(i), 0};
    v.normal = {1, 0, 0};
    v.boneIndices[0] = 0;
    v.boneIndices[1] = 1;
    // The two weights add up to 255 for each i, as a skinned vertex needs: 255 and 0, 195 and 60,
    // 135 and 120, 75 and 180.
    v.boneWeights[0] = static_cast<uint8_t>(255 - 60 * i);
    v.boneWeights[1] = static_cast<uint8_t>(60 * i);
    skinned->vertices.push_back(v);
  }
  skinned->indices = {0, 1, 2, 2, 1, 3};
  // These are indices into the node list, so they rely on the order of the node calls below: bone1
  // is pushed fourth and bone2 fifth, giving 3 and 4.
  skinned->boneNodes = {3, 4};
  // Each undoes its bone's rest place from the root. bone1 rests at y 1, and bone2, a child of
  // bone1 with another step of 1, at y 2.
  skinned->inverseBind = {Matrix4::Translation({0, -1, 0}), Matrix4::Translation({0, -2, 0})};
  // Appends a node to r. The order of the calls is the node's index, so a parent has to be added
  // before its children name it.
  auto node = [&](const char* name, int32_t parent, const Matrix4& rest, uint32_t roles,
                  std::shared_ptr<const MeshStreams> mesh) {
    ModelNodeTemplate t;
    t.name = name;
    t.parent = parent;
    t.rest = rest;
    t.roleFlags = roles;
    // Read before the pointer is moved away on the next line; the other way round it would be
    // false for every node.
    t.hasMesh = mesh != nullptr;
    t.meshStreams = std::move(mesh);
    r.nodes.push_back(std::move(t));
  };
  node("root", -1, Matrix4::Identity(), 0, nullptr);
  node("a", 0, Matrix4::Translation({0, 0, 2}), 0, plain);
  node("b", 0, Matrix4::Translation({0, 0, -3}), 0, plain);
  node("bone1", 0, Matrix4::Translation({0, 1, 0}), SceneNode::RoleBone, nullptr);
  node("bone2", 3, Matrix4::Translation({0, 1, 0}), SceneNode::RoleBone, nullptr);
  node("skin", 0, Matrix4::Identity(), SceneNode::RoleSkinned, skinned);
  return r;
}

class ModelGeometryFile : public ::testing::Test {
 protected:
  // Puts the bytes into the test's folder and returns the path. Writing the same name again
  // replaces the earlier file, so a loop over cases can reuse one name. A failed write marks the
  // test as failed but still returns the path.
  std::string Write(const std::vector<uint8_t>& bytes, const std::string& name) {
    const std::string path = folder.Path(name + ".mdl");
    EXPECT_TRUE(WriteWholeFile(path, bytes.data(), bytes.size()));
    return path;
  }
  engine::testing::TempFolder folder{"model-geometry"};
};

// The run's streamed resource is a checked file: loaded by name as the run
// loads it, every single flipped byte of it is refused naming the file, and
// the same data in a version 1 file loads with the report naming it
// unchecked.
TEST_F(ModelGeometryFile, TheShippedStreamedModelIsCheckedAndAnOlderOneIsReportedUnchecked) {
  std::vector<uint8_t> base;
  ASSERT_TRUE(ReadWholeFile(ShippedModel("streamed"), &base));
  // Guards the read of the version byte at offset 4 below.
  ASSERT_GT(base.size(), 16u);
  EXPECT_EQ(base[4], ModelFileCheckedVersion);
  AttachmentDemoResult run = RunAttachmentDemo((std::string(GAME_SOURCE_DIR) + "/data/models").c_str(), "streamed");
  EXPECT_TRUE(run.loaded);
  EXPECT_EQ(run.streamedBytes, 48u);
  EXPECT_EQ(run.idleTicksToDrop, 4);

  // The file name must stay "streamed", because the demo runs further down look the model up by
  // that name in this folder.
  const std::string path = folder.Path("streamed.mdl");
  int refused = 0;
  for (size_t at = 0; at < base.size(); ++at) {
    std::vector<uint8_t> bytes = base;
    // Exclusive or with a nonzero value changes the byte whatever it held, so no copy can equal
    // the good file. The loop covers the header, the chunk table, the chunks and the checksum
    // alike.
    bytes[at] ^= 0x10;
    ASSERT_TRUE(WriteWholeFile(path, bytes.data(), bytes.size()));
    ModelResource r;
    std::string why;
    if (!ReadModelFile(path, &r, &why)) {
      ++refused;
      // A search anchored at position 0 that returns 0 means the message begins with the path.
      EXPECT_EQ(why.rfind(path, 0), 0u) << "byte " << at << ": " << why;
    }
  }
  // Refusals are counted and compared once at the end, so a byte that slips through fails the test
  // without stopping the loop.
  EXPECT_EQ(refused, static_cast<int>(base.size()));
  {
    std::vector<uint8_t> bytes = base;
    bytes[base.size() / 2] ^= 1;
    ASSERT_TRUE(WriteWholeFile(path, bytes.data(), bytes.size()));
    // Created before the run so that it is already listening when the load logs its message.
    LogCapture capture;
    run = RunAttachmentDemo(folder.Path().c_str(), "streamed");
    EXPECT_FALSE(run.loaded);
    EXPECT_TRUE(capture.Contains(path + ": damaged")) << "the run's load names the file";
  }

  // Version 1: the same table and streamed chunks, no model, no checksum.
  ASSERT_TRUE(WriteModelFile(path, {std::vector<uint8_t>(32, 1), std::vector<uint8_t>(16, 2)}, {0, 1}));
  // Takes and drops the lines gathered so far, so that the report searched below comes from the
  // run that follows.
  TakeRunReport();
  run = RunAttachmentDemo(folder.Path().c_str(), "streamed");
  EXPECT_TRUE(run.loaded);
  std::string report;
  for (const std::string& line : TakeRunReport()) report += line + "\n";
  EXPECT_NE(report.find("models: " + path + " read unchecked"), std::string::npos) << report;
}

TEST_F(ModelGeometryFile, AWrittenModelReadsBackAsItWas) {
  const ModelResource written = SampleModel();
  const std::string path = folder.Path("sample.mdl");
  std::string why;
  ASSERT_TRUE(WriteModelGeometryFile(path, written, &why)) << why;
  ModelResource r;
  ASSERT_TRUE(ReadModelFile(path, &r, &why)) << why;
  ASSERT_EQ(r.nodes.size(), written.nodes.size());
  for (size_t i = 0; i < r.nodes.size(); ++i) {
    const ModelNodeTemplate& a = written.nodes[i];
    const ModelNodeTemplate& b = r.nodes[i];
    EXPECT_EQ(a.name.View(), b.name.View());
    EXPECT_EQ(a.parent, b.parent);
    EXPECT_EQ(a.roleFlags, b.roleFlags);
    EXPECT_EQ(a.hasMesh, b.hasMesh);
    // Compared byte by byte, not within a tolerance: writing and reading must keep the exact bits
    // of every float.
    EXPECT_EQ(std::memcmp(&a.rest, &b.rest, sizeof(Matrix4)), 0) << i;
    // Both sides must agree on having a mesh, or the dereferences below could go through a null
    // pointer.
    ASSERT_EQ(a.meshStreams == nullptr, b.meshStreams == nullptr) << i;
    if (a.meshStreams == nullptr) continue;
    const MeshStreams& x = *a.meshStreams;
    const MeshStreams& y = *b.meshStreams;
    // Equal counts keep the byte comparison on the next line inside both arrays.
    ASSERT_EQ(x.vertices.size(), y.vertices.size());
    EXPECT_EQ(std::memcmp(x.vertices.data(), y.vertices.data(), x.vertices.size() * sizeof(MeshVertex)), 0);
    EXPECT_EQ(x.indices, y.indices);
    EXPECT_EQ(std::memcmp(x.baseColour, y.baseColour, sizeof x.baseColour), 0);
    EXPECT_EQ(x.roughness, y.roughness);
    EXPECT_EQ(x.boneNodes, y.boneNodes);
    // SampleModel leaves boundBones unset, so this is compared with the mesh's bone list: the
    // reader has to fill it in on the node.
    EXPECT_EQ(b.boundBones, x.boneNodes);
    ASSERT_EQ(x.inverseBind.size(), y.inverseBind.size());
    for (size_t k = 0; k < x.inverseBind.size(); ++k)
      EXPECT_EQ(std::memcmp(&x.inverseBind[k], &y.inverseBind[k], sizeof(Matrix4)), 0) << k;
    ASSERT_EQ(x.texture == nullptr, y.texture == nullptr);
    if (x.texture != nullptr) {
      EXPECT_EQ(x.texture->format, y.texture->format);
      EXPECT_EQ(x.texture->width, y.texture->width);
      EXPECT_EQ(x.texture->height, y.texture->height);
      EXPECT_EQ(x.texture->levels, y.texture->levels);
    }
  }
  // What one mesh was for two nodes it stays.
  EXPECT_EQ(r.nodes[1].meshStreams, r.nodes[2].meshStreams);
  // The box holds every vertex at its node's rest place.
  EXPECT_NEAR(r.boxMax.z, 1.0f, 1e-5f);
  // The top comes from the skinned mesh, whose last vertex has y 3 under a node with an identity
  // rest matrix.
  EXPECT_NEAR(r.boxMax.y, 3.0f, 1e-5f);
  // Mesh z -1 under node b at z -3 gives -4; the same mesh under node a at z 2 gives the upper
  // bound of 1.
  EXPECT_NEAR(r.boxMin.z, -4.0f, 1e-5f);
}

TEST_F(ModelGeometryFile, WriterRefusesWhatTheReaderWould) {
  ModelResource r = SampleModel();
  // The node holds its streams as const, so the bad bone goes into a copy that then replaces the
  // original.
  auto skinned = std::make_shared<MeshStreams>(*r.nodes[5].meshStreams);
  skinned->boneNodes[1] = 40;  // no such node
  r.nodes[5].meshStreams = skinned;
  std::string why;
  EXPECT_FALSE(WriteModelGeometryFile(folder.Path("bad.mdl"), r, &why));
  EXPECT_NE(why.find("names no node"), std::string::npos) << why;
  // A model without nodes is refused as well, matching the reader, which rejects a node count of
  // 0.
  EXPECT_FALSE(WriteModelGeometryFile(folder.Path("empty.mdl"), ModelResource(), &why));
}

TEST_F(ModelGeometryFile, DamagedFilesAreRefusedWithAMessageNamingThem) {
  const std::string good = folder.Path("good.mdl");
  std::string why;
  ASSERT_TRUE(WriteModelGeometryFile(good, SampleModel(), &why)) << why;
  std::vector<uint8_t> base;
  ASSERT_TRUE(ReadWholeFile(good, &base));
  // Reads four bytes with the lowest first, independent of the machine's own byte order.
  auto get32 = [&](size_t at) {
    return uint32_t(base[at]) | uint32_t(base[at + 1]) << 8 | uint32_t(base[at + 2]) << 16 | uint32_t(base[at + 3]) << 24;
  };
  // Chunks: 0 nodes, 1 the texture, 2 the shared mesh, 3 the skinned mesh.
  ASSERT_EQ(get32(8), 4u);
  // The chunk table starts at byte 16 with 16 bytes per entry, and an entry's first word is the
  // chunk's offset in the file. For chunk 2 that word is at byte 48.
  const auto chunk = [&](int i) { return static_cast<size_t>(get32(16 + 16 * static_cast<size_t>(i))); };
  const size_t nodes = chunk(0), texture = chunk(1), plain = chunk(2), skinned = chunk(3);
  const size_t node0 = nodes + 8;                 // "root": 2 + 4 name bytes, then its fields
  // A node record is a 2 byte name length, the name, then parent, role flags, a 64 byte rest
  // matrix and a mesh chunk index. For "root" that makes 2 + 4 + 4 + 4 + 64 + 4 = 82 bytes.
  const size_t node1 = node0 + 2 + 4 + 4 + 4 + 64 + 4;  // "a"
  const size_t plainVertices = plain + 40;        // no bones
  const size_t plainIndices = plainVertices + 3 * sizeof(MeshVertex);
  // Bones sit between the 40 byte mesh header and the vertices, each a 4 byte node index and a 64
  // byte matrix. Two bones push the vertices back by 136 bytes.
  const size_t skinnedVertices = skinned + 40 + 2 * 68;
  // Takes the bytes by value and returns the changed copy, so base stays good for the next case
  // and calls can be nested to change several places.
  const auto put32 = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  };
  const auto put8 = [](std::vector<uint8_t> b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  const uint32_t nan = 0x7fc00000u;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* fault;
  };
  // The checksum is not recomputed, yet each message must still name the specific fault. Some
  // values are exact limits: cutting 5 bytes removes the 4 byte checksum and one byte of the last
  // chunk, and an 8 by 4 texture has just four levels (8x4, 4x2, 2x1, 1x1), so 5 is too many. The
  // missing bone is set on the second skinned vertex because its second weight is 60; on the first
  // that weight is 0.
  const Case cases[] = {
      {"file cut in a chunk", std::vector<uint8_t>(base.begin(), base.end() - 5), "chunk outside the file"},
      {"no node chunk first", put32(base, nodes, 0x12345678), "no node chunk"},
      {"no nodes", put32(base, nodes + 4, 0), "0 nodes"},
      {"too many nodes", put32(base, nodes + 4, MaxModelNodes + 1), "nodes"},
      {"empty name", put8(put8(base, node0, 0), node0 + 1, 0), "name of 0 bytes"},
      {"long name", put8(base, node0, 200), "name of 200 bytes"},
      {"parent after the node", put32(base, node1 + 2 + 1, 4), "parent 4"},
      {"unknown roles", put32(base, node1 + 2 + 1 + 4, 0x40000000u), "role flags"},
      {"rest not finite", put32(base, node1 + 2 + 1 + 8, nan), "not finite"},
      {"mesh outside the table", put32(base, node1 + 2 + 1 + 8 + 64, 9), "outside the table"},
      {"mesh is the node chunk", put32(base, node1 + 2 + 1 + 8 + 64, 0), "outside the table"},
      {"mesh chunk is a texture", put32(base, node1 + 2 + 1 + 8 + 64, 1), "is no mesh chunk"},
      {"vertices above the bound", put32(base, plain + 4, MaxMeshVertices + 1), "vertices"},
      {"vertices past the chunk", put32(base, plain + 4, 1000), "where its counts need"},
      {"indices not triangles", put32(base, plain + 8, 4), "4 indices"},
      {"index past the vertices", put32(base, plainIndices + 4, 3), "past the vertices"},
      {"roughness above 1", put32(base, plain + 28, 0x40000000u), "roughness"},
      {"colour not finite", put32(base, plain + 12, nan), "not finite"},
      {"vertex not finite", put32(base, plainVertices + 12, nan), "not finite"},
      {"weight on a plain vertex", put8(base, plainVertices + 36, 1), "bone it does not have"},
      {"skinned weights short", put8(base, skinnedVertices + 36, 254), "weighs 254"},
      {"weight on a missing bone", put8(base, skinnedVertices + 40 + 32 + 1, 7), "bone it does not have"},
      {"too many bones", put32(base, skinned + 36, 300), "bones"},
      {"bone outside the nodes", put32(base, skinned + 40, 40), "names no node"},
      {"texture outside the table", put32(base, plain + 32, 77), "outside the table"},
      {"unknown texture format", put32(base, texture + 4, 5), "unknown format"},
      {"texture of width 0", put32(base, texture + 8, 0), "size outside"},
      {"texture too large", put32(base, texture + 12, 5000), "size outside"},
      {"no levels", put32(base, texture + 16, 0), "0 levels"},
      {"levels past the chain", put32(base, texture + 16, 5), "5 levels"},
      {"levels past the chunk", put32(base, texture + 8, 64), "shorter than its levels"},
  };
  for (const Case& c : cases) {
    ModelResource r;
    // A marker that shows a refused read leaves the caller's model as it was, with neither the
    // path nor the nodes touched.
    r.filePath = EngineString("before");
    const std::string path = Write(c.bytes, "damaged");
    EXPECT_FALSE(ReadModelFile(path, &r, &why)) << c.what;
    EXPECT_NE(why.find(path), std::string::npos) << c.what << ": " << why;
    EXPECT_NE(why.find(c.fault), std::string::npos) << c.what << ": " << why;
    EXPECT_EQ(r.filePath.View(), "before") << c.what;
    EXPECT_TRUE(r.nodes.empty()) << c.what;
  }
}


// A byte changed anywhere, even one inside a value that still reads, is
// refused by the checksum with a message naming the file; a file of the
// version before the checksum reads as it did, with a note; a path that is
// a folder or cannot be read is named as such.
TEST_F(ModelGeometryFile, ChangedBytesAreRefusedByTheChecksumAndOlderFilesReadWithANote) {
  const std::string good = folder.Path("good.mdl");
  std::string why;
  ASSERT_TRUE(WriteModelGeometryFile(good, SampleModel(), &why)) << why;
  std::vector<uint8_t> base;
  ASSERT_TRUE(ReadWholeFile(good, &base));
  ASSERT_EQ(base[4], ModelFileCheckedVersion);
  // A 16 byte header plus four table entries of 16 bytes, so the chunks begin at byte 80.
  const size_t chunksStart = 16 + 16 * 4;
  // The checksum is the last four bytes of the file.
  const size_t trailer = base.size() - 4;
  // Chunk 1 is the texture: its levels follow its 20 bytes of counts.
  const size_t level = (size_t(base[32]) | size_t(base[33]) << 8 | size_t(base[34]) << 16) + 20 + 3;
  struct Case {
    const char* what;
    std::vector<size_t> at;  // bytes whose lowest bit flips
  };
  std::vector<size_t> twenty;
  // Spreads the positions evenly and stops short of the checksum. The node records alone take
  // several hundred bytes, so the steps are wide enough that no position repeats; a byte flipped
  // twice would be back to its old value.
  for (size_t i = 0; i < 20; ++i) twenty.push_back(chunksStart + 40 + (trailer - chunksStart - 40) * i / 20);
  const Case cases[] = {
      {"twenty bytes across the chunks", twenty},
      {"a byte of a texture level", {level}},
      {"the checksum itself", {trailer + 2}},
      {"a byte of a vertex position", {chunksStart + (trailer - chunksStart) / 2}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = base;
    for (size_t at : c.at) bytes[at] ^= 1;
    const std::string path = Write(bytes, "flipped");
    ModelResource r;
    std::string note;
    EXPECT_FALSE(ReadModelFile(path, &r, &why, &note)) << c.what;
    // Just the path is checked here, since a flipped byte may also break a value that another
    // check refuses with its own words.
    EXPECT_EQ(why.rfind(path, 0), 0u) << c.what << ": " << why;
    EXPECT_TRUE(r.nodes.empty()) << c.what;
  }
  std::vector<uint8_t> bytes = base;
  // Texture level bytes carry no structure to check, so this change can be noticed by the checksum
  // alone, which makes the exact message predictable.
  bytes[level] ^= 1;
  ModelResource r;
  EXPECT_FALSE(ReadModelFile(Write(bytes, "flipped"), &r, &why));
  EXPECT_NE(why.find("damaged: its checksum does not match"), std::string::npos) << why;

  // The same model as a version 2 file: no checksum, read with a note.
  std::vector<uint8_t> older(base.begin(), base.end() - 4);
  // Dropping the trailing four bytes moves nothing else, so the chunk table's offsets still hold
  // and the version byte is all that needs changing.
  older[4] = ModelFileGeometryVersion;
  const std::string olderPath = Write(older, "older");
  std::string note;
  ASSERT_TRUE(ReadModelFile(olderPath, &r, &why, &note)) << why;
  EXPECT_EQ(r.nodes.size(), SampleModel().nodes.size());
  EXPECT_NE(note.find(olderPath), std::string::npos) << note;
  EXPECT_NE(note.find("version 2"), std::string::npos) << note;
  ModelResource checked;
  // Still holds the text from the older file; without clearing it, the check for an empty note
  // would prove nothing about this read.
  note.clear();
  ASSERT_TRUE(ReadModelFile(good, &checked, &why, &note)) << why;
  EXPECT_TRUE(note.empty()) << note;

  // Not a file, or not readable.
  std::filesystem::create_directory(folder.Path("folder.mdl"));
  EXPECT_FALSE(ReadModelFile(folder.Path("folder.mdl"), &r, &why));
  EXPECT_NE(why.find("is a folder, not a file"), std::string::npos) << why;
  EXPECT_FALSE(ReadModelFile(folder.Path("none.mdl"), &r, &why));
  EXPECT_NE(why.find("none.mdl is missing"), std::string::npos) << why;
  const std::string locked = Write(base, "locked");
  // If the mode could not be changed, the file would stay readable and the refusal below would
  // fail for the wrong reason.
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  if (geteuid() != 0) {  // the superuser reads whatever the mode says
    EXPECT_FALSE(ReadModelFile(locked, &r, &why));
    EXPECT_NE(why.find("cannot be read: Permission denied"), std::string::npos) << why;
  }
  // Runs on both paths, as the expectations above do not return early, so the file is not left
  // locked in the temporary folder.
  chmod(locked.c_str(), 0600);
}

}  // namespace
}  // namespace engine
