#include "effects/strands/strand_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "effects/particles/particle_looks.h"
#include "effects/runtime/gpu_particle_effect.h"
#include "effects/strands/strand_presets.h"
#include "engine/document/document_node.h"
#include "render/scenedraw/effect_draws.h"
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

// A view beside the first draws its strands through the context: the list
// uploaded and the constant block written. The first view's go to the
// frame's effects target alone.
TEST(StrandFrame, ASecondViewDrawUploadsTheListAndWritesTheConstantBlock) {
  platform::RenderDevice device{320, 200};
  platform::RenderDevice* previous = platform::SetRenderDevice(&device);
  StrandMesh profile;
  profile.materialId = 0;
  profile.vertices.resize(3);
  profile.indices = {0, 1, 2};
  StrandModel profileModel;
  profileModel.name = "profile";
  profileModel.materials = {EngineString("grass")};
  StrandFieldInputs inputs;
  inputs.profileModel = &profileModel;
  StrandField field{inputs};
  // The material comes from the profile mesh: give the field one.
  profileModel.nodes.push_back(StrandModelNode{Matrix4::Identity(), &profile});
  field.Build();
  Shape(field, 2, 5, 2);
  StrandFieldParams params;
  params.reverse = true;
  params.window0 = 0.1f;
  params.window1 = 0.7f;
  StrandViewTable views = OneView();
  views.count = 2;
  field.BeginFrame(views);
  StrandCell cell = Cell(0, 0);
  field.AppendCellInstances(params, 0, 3, cell, 0.0f);
  StrandCell second = Cell(0, 0);
  field.AppendCellInstances(params, 1, 3, second, 0.0f);
  field.Publish(views);
  platform::ConstantBuffer constants(StrandConstantRegisters * 16);
  const float sentinel[4] = {7.0f, 7.0f, 7.0f, 7.0f};
  constants.WriteRows(11, 1, sentinel);
  platform::TransientAllocator* transient = platform::GetTransientAllocator();
  const int32_t live = transient->LiveCount();
  const int32_t first = device.EventCount();
  EffectRecorder frame;
  SetEffectDrawTarget(&frame);
  std::vector<StrandCell> cells(4, Cell(0, 0));
  StrandGridBlock block;
  block.cells = &cells;
  EXPECT_EQ(field.Draw(params, block, device.Context(), &constants, 0, 1.0f), 2);
  SetEffectDrawTarget(nullptr);
  EXPECT_FALSE(frame.strips.empty());
  for (int32_t i = first; i < device.EventCount(); ++i) {
    EXPECT_NE(device.Events()[i].op, platform::ContextOp::DrawIndexedInstanced);
  }
  const int32_t before = device.EventCount();
  EXPECT_EQ(field.Draw(params, StrandGridBlock{}, device.Context(), &constants, 1, 1.0f), 2);
  EXPECT_EQ(transient->LiveCount(), live);  // the stream was freed
  bool tagged = false;
  int32_t draws = 0;
  for (int32_t i = before; i < device.EventCount(); ++i) {
    const platform::RenderEvent& e = device.Events()[i];
    if (e.op == platform::ContextOp::TransientAllocate && e.b == StrandInstanceTag) tagged = e.a == 2 * 8;
    if (e.op == platform::ContextOp::DrawIndexedInstanced) ++draws;
  }
  EXPECT_TRUE(tagged);
  EXPECT_EQ(draws, 2);
  // Register 0 of the last strand: points - K, segments; 2n + 1 registers.
  const float* regs = reinterpret_cast<const float*>(constants.Data());
  EXPECT_EQ(regs[0], 5.0f - StrandPointReserve);
  EXPECT_EQ(regs[1], 2.0f);
  EXPECT_EQ(regs[4 * 9 + 1], 4.0f);  // register 2n - 1: the last point's position
  EXPECT_EQ(regs[4 * 11], 7.0f);     // register 2n + 1 is not written
  // The reverse window of register 259.
  EXPECT_FLOAT_EQ(regs[4 * 259 + 0], StrandUnit - 0.7f);
  EXPECT_FLOAT_EQ(regs[4 * 259 + 1], StrandUnit - 0.1f);
  EXPECT_EQ(field.buffers[0].inUse, false);  // released
  EXPECT_EQ(field.buffers[2].inUse, false);
  platform::SetRenderDevice(previous);
}

// The frame's bands of a strand field take the image of the profile's
// material: across them the profile's texture coordinates, along them the
// image upright from root to tip, in white; a material without an image
// leaves the grass colours.
TEST(StrandFrame, TheFramesBandsTakeTheProfileMaterialsImage) {
  StrandMesh profile;
  profile.materialId = 0;
  profile.vertices.resize(3);
  profile.indices = {0, 1, 2};
  StrandModel profileModel;
  profileModel.name = "profile";
  profileModel.materials = {EngineString("grass")};
  profileModel.nodes.push_back(StrandModelNode{Matrix4::Identity(), &profile});
  StrandFieldInputs inputs;
  inputs.profileModel = &profileModel;
  StrandField field{inputs};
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
