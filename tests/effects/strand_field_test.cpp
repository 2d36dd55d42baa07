/*
 * Tests a strand field from its meshes to its textures. BuildStrand turns a mesh into a line of
 * points, and Build does this for a whole strand model, then works out segments, spacing and
 * profile. CreateEventSinks attaches sinks to the owner's group objects, and CreateTextures makes
 * the cell and aux pair by name or from an image. RebuildStrandField passes the old field's
 * textures, clock and list place to a new one. Fields, models and objects are linked by raw
 * pointers, so the order of release and deletion matters.
 */
#include "effects/strands/strand_field.h"

#include <gtest/gtest.h>

#include <cmath>

#include "effects/particles/particle_math.h"
#include "engine/log_capture.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"

namespace engine {
namespace {

// The top byte of colour is what a vertex weighs in a mesh with colours; the default 0xff weighs
// 1.
StrandMeshVertex V(float x, float y, float u, float v, uint32_t colour = 0xffffffffu) {
  StrandMeshVertex vertex;
  vertex.position = Float3{x, y, 0.0f};
  vertex.u = u;
  vertex.v = v;
  vertex.colour = colour;
  return vertex;
}

StrandMesh MeshOf(std::vector<StrandMeshVertex> vertices, int32_t triangles = 2) {
  StrandMesh mesh;
  mesh.vertices = std::move(vertices);
  mesh.indices.assign(static_cast<size_t>(triangles) * 3, 0);
  return mesh;
}

// A band of vertex pairs across the strand (v 0 and 1 at each u), listed out
// of order along it.
StrandMesh Band() {
  // The pair at u 0.5 comes first, then 0 and 1, so the points must be sorted by u to run along x
  // = 0, 1, 2.
  return MeshOf({V(1, 0, 0.5f, 0), V(1, 1, 0.5f, 1), V(0, 0, 0, 0), V(0, 1, 0, 1), V(2, 0, 1, 0), V(2, 1, 1, 1)});
}

TEST(StrandField, PairsMergeSortAlongAndGetMirroredEnds) {
  const StrandMesh band = Band();
  StrandField field(StrandFieldInputs{});
  field.BuildStrand(StrandModelNode{Matrix4::Translation(Float3{0, 0, 5}), &band}, "strands");
  ASSERT_EQ(field.strands.size(), 1u);
  const Strand& strand = field.strands[0];
  ASSERT_EQ(strand.points.size(), 5u);
  // The points at -1 and 3 are added by mirroring the neighbour about each end: 2 x 0 - 1 = -1 and
  // 2 x 2 - 1 = 3.
  const float xs[] = {-1, 0, 1, 2, 3};
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_FLOAT_EQ(strand.points[k].position.x, xs[k]) << k;
    EXPECT_FLOAT_EQ(strand.points[k].position.y, 0.5f) << k;
    EXPECT_FLOAT_EQ(strand.points[k].position.z, 5.0f) << k;
    EXPECT_FLOAT_EQ(strand.points[k].weight, 2.0f) << k;  // two vertices, no colours
    // Across the band (+y) crossed with the way along it (+x).
    EXPECT_FLOAT_EQ(strand.points[k].side.z, -1.0f) << k;
  }
  EXPECT_FLOAT_EQ(strand.length, 2.0f);  // the added ends do not count
  // Points 1 and 3 are the first and last real ones, and along runs from 0 to 1 between them.
  EXPECT_FLOAT_EQ(strand.points[1].along, 0.0f);
  EXPECT_FLOAT_EQ(strand.points[3].along, 1.0f);
}

// The mean is taken step by step as vertices arrive, so their order matters: 0, 4, 8 gives 5,
// while 8, 4, 0 would give 3. The weight is the sum of the top colour bytes over 255, here 1 +
// 128/255 + 1.
TEST(StrandField, MergedPositionsAreARunningMeanAndColoursWeigh) {
  StrandMesh mesh = MeshOf({V(0, 0, 0, 0, 0xffffffffu), V(4, 0, 0, 1, 0x80ffffffu), V(8, 0, 0, 2, 0xffffffffu),
                            V(0, 3, 1, 0, 0xffffffffu)});
  mesh.hasColours = true;
  StrandField field(StrandFieldInputs{});
  field.BuildStrand(StrandModelNode{Matrix4::Identity(), &mesh}, "strands");
  ASSERT_EQ(field.strands.size(), 1u);
  const StrandPoint& merged = field.strands[0].points[1];
  EXPECT_FLOAT_EQ(merged.position.x, 5.0f);  // ((0 + 4) / 2 + 8) / 2, not 4
  EXPECT_NEAR(merged.weight, 2.0f + 128.0f / 255.0f, 1e-5f);
}

// The first two cases give no strand: one has a single triangle, the other has one u value and so
// merges into one point. The last two are logged yet kept: 130 points are cut to 124 and two ends
// make 126, and two lone vertices with their ends make 4.
TEST(StrandField, RejectedMeshesAreLoggedAndSkipped) {
  struct Case {
    StrandMesh mesh;
    size_t strands;
    size_t points;
    const char* log;
  };
  std::vector<StrandMeshVertex> many;
  for (int32_t i = 0; i < 130; ++i) many.push_back(V(static_cast<float>(i), 0, static_cast<float>(i), 0));
  Case cases[] = {
      {MeshOf({V(0, 0, 0, 0), V(1, 0, 1, 0), V(2, 0, 2, 0)}, 1), 0, 0, "two triangles"},
      {MeshOf({V(0, 0, 0.3f, 0), V(1, 0, 0.3f, 1), V(2, 0, 0.3f, 2)}), 0, 0, "fewer than two points"},
      {MeshOf(many), 1, 126, "first 124 points"},
      {MeshOf({V(0, 0, 0, 0), V(1, 0, 1, 0)}), 1, 4, "no direction"},  // lone vertices: no side
  };
  for (Case& c : cases) {
    LogCapture capture;
    StrandField field(StrandFieldInputs{});
    field.BuildStrand(StrandModelNode{Matrix4::Identity(), &c.mesh}, "strands");
    ASSERT_EQ(field.strands.size(), c.strands) << c.log;
    if (c.strands != 0) {
      EXPECT_EQ(field.strands[0].points.size(), c.points) << c.log;
    }
    EXPECT_TRUE(capture.Contains(c.log)) << c.log;
  }
  StrandField field(StrandFieldInputs{});
  field.BuildStrand(StrandModelNode{}, "strands");  // a node without a mesh
  EXPECT_TRUE(field.strands.empty());
}

// Band length 2 over segment length 0.5 gives 4 segments on each of two strands, 8 in all, and a
// spacing of 0.5 / 2 = 0.25. A segment length of 0 falls back to one segment per strand, and a
// tiny one stops at 32768 in all, 16384 a strand; in both, the spacing is held at MinSpacing. The
// reversed case starts with a phase of 200.
TEST(StrandField, BuildCountsSegmentsSpacingAndTakesTheLastProfileMesh) {
  const StrandMesh band = Band();  // length 2
  StrandModel strands;
  strands.name = "strands";
  // The middle node has no mesh and adds no strand.
  strands.nodes = {StrandModelNode{Matrix4::Identity(), &band}, StrandModelNode{}, StrandModelNode{Matrix4::Identity(), &band}};
  const StrandMesh first = MeshOf({V(9, 9, 0, 0)}, 1);
  StrandMesh last = MeshOf({V(1, 2, 0.25f, 0.75f), V(3, 4, 0, 0), V(5, 6, 1, 1)}, 1);
  last.indices = {2, 1, 0};
  StrandModel profile;
  profile.name = "profile";
  // The last node with a mesh wins; the empty one after it does not count.
  profile.nodes = {StrandModelNode{Matrix4::Identity(), &first}, StrandModelNode{Matrix4::Identity(), &last},
                   StrandModelNode{}};
  struct Case {
    float segmentLength;
    bool reverse;
    int32_t total, perStrand;
    float spacing, phase;
  };
  for (const Case c : {Case{0.5f, false, 8, 4, 0.25f, 0.0f}, Case{0.0f, true, 2, 1, StrandField::MinSpacing, 200.0f},
                       Case{1e-30f, false, 32768, 16384, StrandField::MinSpacing, 0.0f}}) {
    StrandFieldInputs inputs;
    inputs.strandModel = &strands;
    inputs.profileModel = &profile;
    inputs.segmentLength = c.segmentLength;
    inputs.reverse = c.reverse;
    // The scale applies to x and y only: vertex (1, 2) becomes (2, 4) while its u and v are kept.
    inputs.profileScale = 2.0f;
    StrandField field(inputs);
    field.Build();
    ASSERT_EQ(field.strands.size(), 2u);
    EXPECT_EQ(field.totalSegments, c.total) << c.segmentLength;
    EXPECT_EQ(field.segmentsPerStrand, c.perStrand) << c.segmentLength;
    EXPECT_FLOAT_EQ(field.spacing, c.spacing) << c.segmentLength;
    EXPECT_EQ(field.phase, c.phase);
    ASSERT_EQ(field.profileVertices.size(), 3u);
    EXPECT_EQ(field.profileVertices[0].x, 2.0f);
    EXPECT_EQ(field.profileVertices[0].y, 4.0f);
    EXPECT_EQ(field.profileVertices[0].u, 0.25f);
    EXPECT_EQ(field.profileVertices[0].v, 0.75f);
    EXPECT_EQ(field.profileIndices, (std::vector<uint16_t>{2, 1, 0}));
    EXPECT_TRUE(field.IsReady());
  }

  // No profile mesh: logged, never ready; no strand model: no strands.
  StrandModel bare;
  bare.name = "bare";
  bare.nodes = {StrandModelNode{}};
  StrandFieldInputs inputs;
  inputs.profileModel = &bare;
  LogCapture capture;
  StrandField field(inputs);
  field.Build();
  EXPECT_TRUE(capture.Contains("profile model 'bare'"));
  EXPECT_TRUE(field.strands.empty());
  EXPECT_FALSE(field.IsReady());
}

// An owner whose current layer (the last of the stack) lists a usable
// group "hits", a group "mixed" with an object that takes no events, and
// nothing named "absent".
struct SinkOwner {
  StrandGroupObject a{EngineString("a"), StrandEventObjectKind};
  StrandGroupObject b{EngineString("b"), StrandEventObjectKind};
  StrandGroupObject lamp{EngineString("lamp"), 2};
  StrandObjectGroup hits{EngineString("hits"), {&a, &b}};
  StrandObjectGroup mixed{EngineString("mixed"), {&a, &lamp}};
  StrandOwnerModel model;
  std::vector<int32_t> layers{0, 1};
  SinkOwner() {
    model.name = EngineString("owner");
    // This list is indexed by layer and gives an index into groupLists. The stack ends in layer 1,
    // whose entry 0 selects the list with mixed and hits; layer 0 has no groups.
    model.layerGroupLists = {StrandOwnerModel::NoGroups, 0};
    model.groupLists = {{&mixed, &hits}};
  }
  // The inputs point at this owner's model and layer stack, so the owner must outlive a field that
  // still uses them.
  StrandFieldInputs Inputs(const char* main, std::vector<EngineString> more) {
    StrandFieldInputs inputs;
    inputs.mainGroupName = EngineString(main);
    inputs.groupNames = std::move(more);
    inputs.ownerModel = &model;
    inputs.layerStack = &layers;
    return inputs;
  }
};

// Sinks line up with the names, main group first, and a group that cannot be used leaves a null in
// its slot. One unfit object rules out its whole group: a is also in mixed but keeps the sink of
// hits.
TEST(StrandField, EventSinksFollowTheGroupNamesAndLetGoOfTheirObjects) {
  SinkOwner owner;
  LogCapture capture;
  auto* field = new StrandField(owner.Inputs("hits", {EngineString("absent"), EngineString("mixed")}));
  CreateEventSinksFor(&field);
  ASSERT_EQ(field->eventSinks.size(), 3u);
  ASSERT_NE(field->eventSinks[0], nullptr);
  EXPECT_EQ(field->eventSinks[1], nullptr);  // a missing group: no log
  EXPECT_EQ(field->eventSinks[2], nullptr);
  EXPECT_TRUE(capture.Contains("object 'lamp' of group 'mixed'"));
  EXPECT_EQ(owner.a.sink, field->eventSinks[0]);
  EXPECT_EQ(owner.b.sink, field->eventSinks[0]);
  EXPECT_EQ(owner.lamp.sink, nullptr);
  field->CreateEventSinks();  // made once
  EXPECT_EQ(field->eventSinks.size(), 3u);
  EXPECT_EQ(field->GetOwnerModelName()->View(), "owner");
  // Deleting the field clears the sink pointers it set in the objects, which would otherwise
  // dangle.
  delete field;
  EXPECT_EQ(owner.a.sink, nullptr);
  EXPECT_EQ(owner.b.sink, nullptr);

  // No main group, a layer without groups, no layer at all: no sinks.
  StrandField none(owner.Inputs("", {EngineString("hits")}));
  none.CreateEventSinks();
  EXPECT_TRUE(none.eventSinks.empty());
  owner.layers = {1, 0};
  StrandField otherLayer(owner.Inputs("hits", {}));
  otherLayer.CreateEventSinks();
  ASSERT_EQ(otherLayer.eventSinks.size(), 1u);
  EXPECT_EQ(otherLayer.eventSinks[0], nullptr);
  owner.layers.clear();
  StrandField noLayer(owner.Inputs("hits", {}));
  noLayer.CreateEventSinks();
  EXPECT_EQ(noLayer.eventSinks[0], nullptr);
  CreateEventSinksFor(nullptr);
}

TEST(StrandField, ARebuiltFieldTakesTheOldOnesTexturesPlaceAndSinks) {
  SinkOwner owner;
  platform::RenderDevice device;
  StrandFieldList list;
  auto* first = new StrandField(owner.Inputs("hits", {}));
  auto* other = new StrandField(StrandFieldInputs{});
  list.Add(other);
  list.Add(first);
  first->CreateEventSinks();
  first->CreateTextures(&device, 1, nullptr);
  platform::Texture* cells = first->cellTexture;
  first->clock = 90.0f;  // the cells' growth states began on this clock
  // The rebuild takes over first, which is not used or deleted here after this call; its texture
  // pointer was saved beforehand for the comparison.
  StrandField* rebuilt = RebuildStrandField(first, owner.Inputs("hits", {}), list);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->cellTexture, cells);
  EXPECT_EQ(rebuilt->clock, 90.0f);
  ASSERT_EQ(rebuilt->eventSinks.size(), 1u);
  EXPECT_EQ(owner.a.sink, rebuilt->eventSinks[0]);  // the old sink let go first
  const std::vector<StrandField*> listed = list.Snapshot();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], other);
  EXPECT_EQ(listed[1], rebuilt);
  EXPECT_EQ(RebuildStrandField(nullptr, StrandFieldInputs{}, list), nullptr);
  // The list holds raw pointers, so both fields leave it before they are deleted.
  list.Remove(rebuilt);
  list.Remove(other);
  EXPECT_EQ(list.Count(), 0);
  rebuilt->ReleaseTextures(&device);
  delete rebuilt;
  delete other;
}

TEST(StrandField, CellImagePacksHalfValueAndVariant) {
  StrandField field(StrandFieldInputs{});
  // A new field: every buffer empty and free, no write buffer, no events.
  for (int32_t b = 0; b < StrandField::BufferCount; ++b) {
    EXPECT_EQ(field.buffers[b].entries[StrandInstanceBuffer::Capacity - 1].instance, -1);
    EXPECT_EQ(field.buffers[b].batchCount, 0u);
    EXPECT_FALSE(field.buffers[b].inUse);
    EXPECT_EQ(field.buffers[b].publishCount, 0u);
  }
  EXPECT_EQ(field.writeBuffer[0], -1);
  EXPECT_EQ(field.writeBuffer[1], -1);
  EXPECT_EQ(field.eventBits.size(), 4096u);
  EXPECT_TRUE(field.enabled && field.viewEnabled[0] && field.viewEnabled[1]);

  std::vector<StrandCell> cells(6);  // 3 columns, 2 rows
  cells[1] = StrandCell{2.5f, 7};
  cells[5] = StrandCell{-0.5f, 255};
  cells[3] = StrandCell{std::nanf(""), 1};
  StrandCellImage image;
  ASSERT_TRUE(BuildStrandCellImage(&field, 3, 2, cells, &image));
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  // A pixel is the half float in the top 16 bits, the variant in the next 8 and 0xff below: 2.5 is
  // 0x4100, so with variant 7 the pixel is 0x410007ff. The NaN cell gives 0 as a whole, its
  // variant 1 included.
  const uint32_t expected[] = {0, (uint32_t{FloatToHalf(2.5f)} << 16) | 0x07ffu, 0, 0, 0,
                               (uint32_t{FloatToHalf(-0.5f)} << 16) | 0xffffu};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(image.pixels[i], expected[i]) << i;
  EXPECT_FALSE(BuildStrandCellImage(nullptr, 3, 2, cells, &image));
  EXPECT_FALSE(BuildStrandCellImage(&field, 4, 2, cells, &image));  // fewer cells than the grid
  EXPECT_FALSE(BuildStrandCellImage(&field, 0, 2, cells, &image));
}

TEST(StrandField, TexturesComeFromTheImageOrByNameAndMoveToARebuiltField) {
  platform::RenderDevice device;
  platform::TextureRegister* textures = platform::GetTextureRegister();
  const int32_t before = textures->TextureCount();
  StrandField field(StrandFieldInputs{});
  field.CreateTextures(&device, -1, nullptr);
  EXPECT_EQ(field.cellTexture, nullptr);

  field.CreateTextures(nullptr, 3, nullptr);  // the register's, with or without a device
  ASSERT_NE(field.cellTexture, nullptr);
  field.CreateTextures(&device, 3, nullptr);
  ASSERT_NE(field.cellTexture, nullptr);
  ASSERT_NE(field.auxTexture, nullptr);
  EXPECT_EQ(field.cellTexture->Usage(), StrandField::NamedCellUsage);
  EXPECT_EQ(field.auxTexture->Usage(), StrandField::AuxUsage);
  EXPECT_EQ(std::string(field.auxTexture->Name()), std::string(field.cellTexture->Name()) + "_aux");

  std::vector<StrandCell> cells(4, StrandCell{1.0f, 2});
  StrandCellImage image;
  ASSERT_TRUE(BuildStrandCellImage(&field, 2, 2, cells, &image));
  field.CreateTextures(&device, 3, &image);  // the old pair goes first
  // Only the new cell and aux pair is left in the register, though CreateTextures has run several
  // times.
  EXPECT_EQ(textures->TextureCount(), before + 2);
  ASSERT_NE(field.cellTexture, nullptr);
  EXPECT_EQ(field.cellTexture->Usage(), StrandField::ImageCellUsage);
  EXPECT_EQ(field.cellTexture->Width(), 2);
  EXPECT_EQ(field.cellTexture->Format(), StrandCellImage::PixelFormat);
  EXPECT_EQ(field.cellTexture->StorageBytes(), 16u);

  StrandField rebuilt(StrandFieldInputs{});
  // Taking moves the pair and leaves null behind, so a texture has one owner and is released once.
  rebuilt.TakeTextures(field);
  EXPECT_EQ(field.cellTexture, nullptr);
  ASSERT_NE(rebuilt.cellTexture, nullptr);
  rebuilt.ReleaseTextures(&device);
  EXPECT_EQ(textures->TextureCount(), before);
}

}  // namespace
}  // namespace engine
