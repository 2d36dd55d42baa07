#include "effects/strands/strand_frame.h"

#include <gtest/gtest.h>
#include "platform/render/texture_register.h"
#include "platform/render/texture.h"
#include <memory>

#include <algorithm>
#include <cstring>
#include <vector>

#include "effects/particles/particle_looks.h"
#include "effects/runtime/gpu_particle_effect.h"
#include "effects/strands/strand_presets.h"
#include "engine/document/document_node.h"
#include "engine/log_capture.h"
#include "render/scenedraw/effect_draws.h"
#include "render/scene_renderer_fixture.h"
#include "tests/support/effect_recorder.h"
#include "platform/render/device_services.h"
#include "platform/render/render_device.h"

namespace engine {
namespace {

// A field of `n` strands of `points` points each and S segments per strand.
void Shape(StrandField& field, int32_t n, int32_t points, int32_t segments) {
  field.strands.assign(static_cast<size_t>(n), Strand{});
  for (Strand& strand : field.strands) {
    strand.points.resize(static_cast<size_t>(points));
    for (int32_t i = 0; i < points; ++i) strand.points[static_cast<size_t>(i)].position = Float3{0, 1.0f * i, 0};
  }
  field.segmentsPerStrand = segments;
  field.totalSegments = segments;
  field.spacing = 0.5f;
}

// A one-triangle profile model whose library holds `material`.
struct Profile {
  explicit Profile(const char* material) {
    mesh.materialId = 0;
    mesh.vertices.resize(3);
    mesh.indices = {0, 1, 2};
    model.name = "profile";
    model.materials = {EngineString(material)};
    model.nodes.push_back(StrandModelNode{Matrix4::Identity(), &mesh});
  }
  StrandFieldInputs Inputs() const {
    StrandFieldInputs inputs;
    inputs.profileModel = &model;
    return inputs;
  }
  StrandMesh mesh;
  StrandModel model;
};

StrandViewTable OneView() {
  StrandViewTable views;
  views.count = 1;
  return views;
}

StrandCell Cell(float x, float z) {
  StrandCell cell;
  cell.value = 1.0f;
  cell.position = Float3{x, 0, z};
  cell.bounds[0] = x, cell.bounds[2] = z, cell.bounds[3] = x + 1, cell.bounds[4] = 1, cell.bounds[5] = z + 1;
  return cell;
}

TEST(StrandFrame, FastPathFullBufferAndHeightRepeats) {
  StrandField field{StrandFieldInputs{}};
  Shape(field, 2, 4, 8);
  StrandFieldParams params;
  const StrandViewTable views = OneView();
  field.BeginFrame(views);
  ASSERT_EQ(field.writeBuffer[0], 0);
  StrandCell cell = Cell(0, 0);
  ASSERT_TRUE(field.AppendCellInstances(params, 0, 5, cell, 0.0f));
  const StrandInstanceBuffer& buffer = field.buffers[0];
  ASSERT_EQ(buffer.batchCount, 1u);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(buffer.entries[i].instance, 5 * 8 + i);
  // A full buffer: nothing is written.
  field.buffers[0].batchCount = StrandInstanceBuffer::Capacity / 8;
  field.buffers[0].entries[StrandInstanceBuffer::Capacity - 1].instance = 77;
  EXPECT_FALSE(field.AppendCellInstances(params, 0, 6, cell, 0.0f));
  EXPECT_EQ(field.buffers[0].entries[StrandInstanceBuffer::Capacity - 1].instance, 77);
  EXPECT_EQ(field.buffers[0].batchCount, static_cast<uint32_t>(StrandInstanceBuffer::Capacity / 8));
  field.buffers[0].batchCount = 0;

  // With a sink the slow path runs: events at height offset 0 only.
  StrandObjectGroup group;
  field.eventSinks.push_back(new StrandEventSink(&group));
  params.randomSpread = 0.0f;
  int32_t eventsAtHeight = 0, eventsAtGround = 0;
  for (int frame = 0; frame < 40; ++frame) {
    field.phase = 0.025f * frame;
    field.eventSinks[0]->count = 0;
    ASSERT_TRUE(field.AppendCellInstances(params, 0, 1, cell, 3.0f));
    eventsAtHeight += field.eventSinks[0]->count;
    field.eventSinks[0]->count = 0;
    ASSERT_TRUE(field.AppendCellInstances(params, 0, 2, cell, 0.0f));
    eventsAtGround += field.eventSinks[0]->count;
  }
  EXPECT_EQ(eventsAtHeight, 0);
  EXPECT_GT(eventsAtGround, 0);
}

TEST(StrandFrame, GrowthHidesPairsAndEmptyBatchesDrop) {
  StrandField field{StrandFieldInputs{}};
  Shape(field, 1, 4, 4);
  StrandFieldParams params;
  params.growth = true;
  field.BeginFrame(OneView());
  StrandCell cell = Cell(0, 0);
  cell.growthStart = 0x8000u;  // shrinking, from time 0
  cell.growthDuration = 0x7bffu;  // a long state
  cell.growthMask = 0;
  ASSERT_TRUE(field.AppendCellInstances(params, 0, 0, cell, 0.0f));
  EXPECT_EQ(field.buffers[0].batchCount, 0u);  // every pair hidden: no batch
  EXPECT_EQ(field.buffers[0].entries[0].instance, -1);
}

TEST(StrandFrame, WritersAlternateAndDrawsTakeThePublished) {
  StrandField field{StrandFieldInputs{}};
  Shape(field, 1, 4, 2);
  StrandFieldParams params;
  StrandViewTable views = OneView();
  EXPECT_EQ(field.AcquireForDraw(0), nullptr);  // never published
  StrandCell cell = Cell(0, 0);
  field.BeginFrame(views);
  EXPECT_EQ(field.writeBuffer[0], 0);
  field.AppendCellInstances(params, 0, 0, cell, 0.0f);
  field.Publish(views);
  field.BeginFrame(views);
  EXPECT_EQ(field.writeBuffer[0], 1);  // the less published one
  field.Publish(views);
  field.BeginFrame(views);
  EXPECT_EQ(field.writeBuffer[0], 0);
  field.AppendCellInstances(params, 0, 0, cell, 0.0f);
  field.Publish(views);
  StrandInstanceBuffer* drawn = field.AcquireForDraw(0);
  ASSERT_EQ(drawn, &field.buffers[0]);  // the most published with batches
  field.BeginFrame(views);
  EXPECT_EQ(field.writeBuffer[0], 1);  // the drawn one is never written
  field.ReleaseDraw(drawn);
  views.views[0].flags = 1u << 3;  // a view that is not rendered gets nothing
  field.Publish(views);
  EXPECT_EQ(field.writeBuffer[0], 1);
  field.viewEnabled[0] = false;
  EXPECT_EQ(field.AcquireForDraw(0), nullptr);
}

// A strand's block: its point registers (2n + 1 of them, the longest
// strand filling 0 to 252), and the effect's registers from the descriptor,
// the grid and the draw state; the reverse flag turns the phase window, a
// missing auxiliary texture gives the defaults, and the divisor flag binds
// slot 1.
TEST(StrandFrame, TheDrawConstantsHoldTheStrandAndTheEffectsRegisters) {
  StrandField field{StrandFieldInputs{}};
  field.strands.resize(2);
  field.strands[0].points.resize(126);
  field.strands[1].points.resize(3);
  field.strands[1].points[2].position = Float3{1.0f, 2.0f, 3.0f};
  field.strands[1].points[2].along = 0.5f;
  field.segmentsPerStrand = 4;
  field.totalSegments = 12;
  field.spacing = 0.25f;
  StrandGrid grid;
  grid.columns = 9;
  grid.originX = -3.0f;
  grid.rowCellSize = 2.0f;
  const float bounds[6] = {-1.0f, 0.0f, -2.0f, 3.0f, 2.0f, 2.0f};
  StrandGridBlock block;
  block.grid = &grid;
  block.bounds = bounds;
  StrandFieldParams params;
  params.fadeStart = 10.0f;
  params.viewRadius = 30.0f;
  params.nearFadeFraction = 0.5f;
  params.width0 = 1.0f;
  params.width1 = 2.0f;
  params.width2 = 4.0f;
  params.window0 = 0.25f;
  params.window1 = 0.5f;
  params.step = 0.1f;
  params.rampStart = 1.0f;
  params.rampEnd = 3.0f;

  auto points = std::make_unique<Vector4[]>(StrandEffectRegister);
  EXPECT_EQ(FillStrandConstants(field, 0, points.get()), 253);
  EXPECT_EQ(FillStrandConstants(field, 2, points.get()), 0);
  ASSERT_EQ(FillStrandConstants(field, 1, points.get()), 7);
  EXPECT_FLOAT_EQ(points[0].x, 3.0f - StrandPointBias);
  EXPECT_FLOAT_EQ(points[0].w, 4.0f);  // c / spacing
  EXPECT_FLOAT_EQ(points[5].y, 2.0f);
  EXPECT_FLOAT_EQ(points[6].w, 0.5f);

  StrandDrawState state;
  state.timeValue = 7.0f;
  state.strandConstants = points.get();
  state.intensity = 2.0f;
  state.perViewScale = true;
  platform::Texture divisorTexture(1, "divisor", 0);
  struct Case {
    bool reverse;
    bool divisor;
    float a, b;
  };
  for (const Case& c : {Case{false, false, 0.25f, 0.5f}, Case{true, true, 0.5f, 0.75f}}) {
    SCOPED_TRACE(c.reverse);
    params.reverse = c.reverse;
    state.divisorFlag = c.divisor;
    state.divisor = 4.0f;
    auto out = std::make_unique<StrandConstantBlock>();
    field.WriteDrawConstants(state, params, block, 7, 3.0f, &divisorTexture, out.get());
    const Vector4* r = out->registers;
    EXPECT_FLOAT_EQ(r[5].y, 2.0f);  // the strand's registers
    EXPECT_FLOAT_EQ(r[256].x, 7.0f);
    EXPECT_FLOAT_EQ(r[256].z, 15.0f);  // f
    EXPECT_FLOAT_EQ(r[256].w, 1.0f / c.a);
    EXPECT_FLOAT_EQ(r[257].y, 1.0f);  // mode 0
    EXPECT_FLOAT_EQ(r[257].z, -1.0f / 20.0f);
    EXPECT_FLOAT_EQ(r[257].w, 10.0f / 20.0f + 1.0f);
    EXPECT_FLOAT_EQ(r[258].x, 1.0f / 15.0f);
    EXPECT_FLOAT_EQ(r[258].z, 2.0f / 15.0f);
    EXPECT_FLOAT_EQ(r[259].x, c.a);
    EXPECT_FLOAT_EQ(r[259].y, c.b);
    EXPECT_FLOAT_EQ(r[259].z, -1.0f / (1.0f - c.b));
    EXPECT_FLOAT_EQ(r[264].w, 2.0f);
    EXPECT_FLOAT_EQ(r[265].x, -3.0f);
    int32_t bits;
    std::memcpy(&bits, &r[266].w, 4);
    EXPECT_EQ(bits, 9);
    std::memcpy(&bits, &r[267].w, 4);
    EXPECT_EQ(bits, 4);
    EXPECT_FLOAT_EQ(r[269].x, StrandAuxDefaults[0]);  // no auxiliary texture
    EXPECT_FLOAT_EQ(r[269].w, params.value);
    EXPECT_FLOAT_EQ(r[270].z, 2.0f);
    std::memcpy(&bits, &r[270].w, 4);
    EXPECT_EQ(bits, 12);
    EXPECT_FLOAT_EQ(r[271].x, 1.0f / 4.0f);
    std::memcpy(&bits, &r[271].w, 4);
    EXPECT_EQ(bits, 10);
    EXPECT_FLOAT_EQ(r[273].x, 6.0f);  // the intensity times the view's scale
    EXPECT_FLOAT_EQ(r[273].y, c.divisor ? 0.25f : StrandNoDivisorValue);
    EXPECT_FLOAT_EQ(r[273].z, 0.5f);
    EXPECT_FLOAT_EQ(r[273].w, -0.5f);
    EXPECT_EQ(out->slotTextures[0], platform::GetTextureRegister()->DefaultTexture(0));
    EXPECT_EQ(out->slotTextures[1], c.divisor ? &divisorTexture : nullptr);
  }
  // Equal fade distances make no infinity.
  params.viewRadius = params.fadeStart;
  auto flat = std::make_unique<StrandConstantBlock>();
  field.WriteDrawConstants(state, params, block, 7, 1.0f, nullptr, flat.get());
  EXPECT_EQ(flat->registers[257].z, 0.0f);
}

TEST(StrandFrame, GridVisitWithoutSpacingAppendsACellOnce) {
  StrandField field{StrandFieldInputs{}};
  Shape(field, 1, 4, 2);
  StrandFieldParams params;
  params.viewRadius = 5.0f;
  StrandGrid grid;
  grid.rows = grid.columns = 4;
  std::vector<StrandCell> cells(16);
  cells[5] = Cell(1, 1);
  cells[15] = Cell(30, 30);  // out of reach
  float bounds[6] = {};
  StrandGridBlock block{&grid, &cells, bounds};
  const StrandViewTable views = OneView();
  EXPECT_FALSE(VisitStrandGridCells(&field, StrandGridBlock{}, params, views));
  field.BeginFrame(views);
  ASSERT_TRUE(VisitStrandGridCells(&field, block, params, views));
  EXPECT_EQ(field.buffers[0].batchCount, 1u);
  EXPECT_EQ(field.buffers[0].entries[0].instance, 5 * 2);
}

// Each view's strands are drawn on the device from its own list, each in
// its own view alone: a view's list holds every cell that view sees, so a
// cell in two lists is drawn once in each view, never twice in one.
class StrandPictureTest : public scene_test::SceneRendererTest {};

TEST_F(StrandPictureTest, EachViewDrawsItsOwnStrandsAndNotTheOthers) {
  using namespace scene_test;
  view.background[0] = view.background[1] = view.background[2] = 0.0f;
  ASSERT_TRUE(renderer->ResizeExtra(0, Size, Size, Size, Size));
  const Profile profile("grass");
  StrandField field{profile.Inputs()};
  field.Build();
  Shape(field, 1, 5, 2);
  // Cell 0 in the first view's list, cell 1 in view 1's; both cameras at
  // the main one's place.
  std::vector<StrandCell> cells{Cell(-0.3f, 1.5f), Cell(0.3f, 1.5f)};
  for (StrandCell& cell : cells) cell.position.y = -1.5f;
  StrandGridBlock block;
  block.cells = &cells;
  StrandViewTable views;
  views.count = 2;
  const StrandViewTable saved = GetStrandViews();
  for (int32_t v = 0; v < 2; ++v) SetStrandView(v, views.views[v]);
  StrandFieldParams params;
  field.BeginFrame(views);
  ASSERT_TRUE(field.AppendCellInstances(params, 0, 0, cells[0], 0.0f));
  ASSERT_TRUE(field.AppendCellInstances(params, 1, 1, cells[1], 0.0f));
  field.Publish(views);
  SetEffectDrawTarget(renderer->EffectTarget());
  EXPECT_EQ(field.Draw(block, 0), 1);
  EXPECT_EQ(field.Draw(block, 1), 1);
  SetEffectDrawTarget(nullptr);
  GetStrandViews() = saved;
  ASSERT_TRUE(renderer->Draw(view, {}, renderer->EffectTarget(), nullptr, {{&view, 0, 1}}));
  // The grass green a little up a cell's strand, a few pixels either side.
  auto green = [&](const std::vector<uint8_t>& out, const StrandCell& cell) {
    const Float2 at = Project(cell.position + Float3{0.0f, 1.2f, 0.0f});
    float most = 0.0f;
    for (int32_t y = static_cast<int32_t>(at.y) - 3; y <= static_cast<int32_t>(at.y) + 3; ++y) {
      for (int32_t x = static_cast<int32_t>(at.x) - 3; x <= static_cast<int32_t>(at.x) + 3; ++x) {
        most = std::max(most, Colour(At(out, x, y)).y);
      }
    }
    return most;
  };
  const std::vector<uint8_t> main = Read(renderer->Output());
  const std::vector<uint8_t> second = Read(renderer->ExtraOutput(0));
  EXPECT_GT(green(main, cells[0]), 0.2f) << "the first view's strands in the main view";
  EXPECT_LT(green(main, cells[1]), 0.02f) << "view 1's strands stay out of the main view";
  EXPECT_LT(green(second, cells[0]), 0.02f) << "the first view's strands stay out of view 1";
  EXPECT_GT(green(second, cells[1]), 0.2f) << "view 1's own strands in view 1";
}

// The frame's bands of a strand field take the image of the profile's
// material: across them the profile's texture coordinates, along them the
// image upright from root to tip, in white; a material without an image
// leaves the grass colours.
TEST(StrandFrame, TheFramesBandsTakeTheProfileMaterialsImage) {
  const Profile profile("grass");
  StrandField field{profile.Inputs()};
  field.Build();
  Shape(field, 1, 5, 2);
  field.profileVertices = {{0, 0, 0.25f, 0}, {0, 0, 0.75f, 1}, {0, 0, 0.5f, 0.5f}};
  std::vector<StrandCell> cells{Cell(0, 4)};
  StrandGridBlock block;
  block.cells = &cells;
  StrandInstanceBuffer& buffer = field.buffers[0];
  buffer.batchCount = 1;
  buffer.entries[0].instance = 0;  // cell 0, segment 0
  buffer.entries[1].instance = 1;  // cell 0, segment 1
  auto image = std::make_shared<MeshTexture>();
  for (bool registered : {true, false}) {
    RegisterEffectImage("grass", registered ? image : nullptr);
    EffectRecorder frame;
    ASSERT_EQ(AddStrandsToFrame(field, buffer, block, Float3{0, 1, 0}, &frame), 2);
    for (size_t s = 0; s < frame.strips.size(); ++s) {
      const EffectStrip& strip = frame.strips[s];
      ASSERT_EQ(strip.vertices.size(), 4u);
      EXPECT_EQ(strip.image, registered ? image : nullptr);
      for (size_t k = 0; k < 4; ++k) {
        const EffectVertex& v = strip.vertices[k];
        // Segment s of two: its ends at shares s / 2 and (s + 1) / 2.
        const float share = (static_cast<float>(s) + static_cast<float>(k / 2)) / 2.0f;
        EXPECT_FLOAT_EQ(v.uv[0], k % 2 == 0 ? 0.25f : 0.75f);
        EXPECT_FLOAT_EQ(v.uv[1], 1.0f - share);
        if (registered) {
          EXPECT_EQ(v.colour[1], 1.0f);
        } else {
          EXPECT_LT(v.colour[1], 0.9f);
        }
      }
    }
  }
  ClearEffectImages();
}

// A field whose profile material its library does not hold (a named
// material it lacks, or no profile at all) draws nothing and says so with
// the profile's name; the list it took is free again for the next draw.
TEST(StrandFrame, AMissingProfileMaterialDrawsNothing) {
  const Profile profile("grass");
  StrandFieldInputs named = profile.Inputs();
  named.materialName = EngineString("moss");
  for (const StrandFieldInputs& inputs : {named, StrandFieldInputs{}}) {
    StrandField field{inputs};
    field.Build();
    Shape(field, 1, 5, 2);
    std::vector<StrandCell> cells{Cell(0, 4)};
    StrandGridBlock block;
    block.cells = &cells;
    const StrandViewTable views = OneView();
    field.BeginFrame(views);
    ASSERT_TRUE(field.AppendCellInstances(StrandFieldParams{}, 0, 0, cells[0], 0.0f));
    field.Publish(views);
    EffectRecorder frame;
    SetEffectDrawTarget(&frame);
    LogCapture capture;
    EXPECT_EQ(field.Draw(block, 0), 0);
    SetEffectDrawTarget(nullptr);
    EXPECT_TRUE(frame.strips.empty());
    EXPECT_EQ(field.lastDrawnInstances, 0);
    ASSERT_EQ(capture.Count(), 1u);
    EXPECT_EQ(capture.Entries()[0].level, 5u);
    EXPECT_EQ(capture.Entries()[0].arguments, std::vector<std::string>{std::string(field.ProfileModelName())});
    StrandInstanceBuffer* again = field.AcquireForDraw(0);
    EXPECT_NE(again, nullptr) << "the list was released";
    field.ReleaseDraw(again);
  }
}

TEST(StrandFrame, NoiseAndPresetsOfTheWorld) {
  FillStrandNoise(1234);
  std::vector<uint8_t> first(StrandNoiseTable(), StrandNoiseTable() + 256);
  FillStrandNoise(99);
  FillStrandNoise(1234);
  EXPECT_EQ(std::vector<uint8_t>(StrandNoiseTable(), StrandNoiseTable() + 256), first);

  DocumentNode root;
  DocumentTextError error;
  const char* text =
      "crow = { rows = 2000 columns = 3 rowCellSize = 0 cells = { a = { value = 1 x = 4 minX = 4 maxX = 5 } } }\n";
  ASSERT_TRUE(ParseDocumentText(text, root, error));
  ASSERT_EQ(LoadGpuParticlePresets(root.GetTable()), 1);
  const GpuParticlePreset& preset = GpuParticlePresets()[0];
  EXPECT_EQ(preset.strandGrid.rows, MaxStrandGridSide);  // bounded
  EXPECT_GT(preset.strandGrid.rowCellSize, 0.0f);        // never a zero divisor
  EXPECT_EQ(preset.strandCells.size(), static_cast<size_t>(MaxStrandGridSide * 3));
  EXPECT_EQ(preset.strandBounds[0], 4.0f);
  ReleaseStrandFieldPresets();
  EXPECT_TRUE(GpuParticlePresets().empty());
}

}  // namespace
}  // namespace engine
