// The render graph on a validated device: what a pass reads comes from the
// pass that wrote it, passes nobody reads are dropped, a pass reading what
// nothing wrote is refused, images are kept across frames and remade on a
// resize.
#include "render/scenedraw/render_graph.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "render/scenedraw/draw_helpers.h"
#include "render/shaders/blit_frag.spv.h"
#include "render/shaders/fullscreen_vert.spv.h"
#include "tests/support/validated_device.h"

namespace engine {
namespace {

namespace gpu = platform::gpu;

constexpr GraphTarget Lit{0x20001, 43};
constexpr GraphTarget Depth{0x4000001, 97};
constexpr GraphTarget Output{0, 0x7c};
constexpr GraphTarget Spare{1, 58};

class RenderGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = engine::testing::MakeValidatedDevice();
    ASSERT_NE(device, nullptr);
    graph = std::make_unique<RenderGraph>(device.get());
    ASSERT_TRUE(graph->DeclareTarget(Lit, {gpu::Format::Rgba8, GraphSize::Render, 0, 0, 1, "lit"}));
    ASSERT_TRUE(graph->DeclareTarget(Depth, {gpu::Format::Depth32, GraphSize::Render, 0, 0, 1, "depth"}));
    ASSERT_TRUE(graph->DeclareTarget(Output, {gpu::Format::Rgba8, GraphSize::Output, 0, 0, 1, "output"}));
    ASSERT_TRUE(graph->DeclareTarget(Spare, {gpu::Format::Rgba8, GraphSize::Fixed, 8, 8, 1, "spare"}));
    graph->SetFrameOutput(Output);
    ASSERT_TRUE(graph->SetSizes(16, 16, 16, 16));
    gpu::PipelineDesc blit = OneTargetDesc(kSpv_fullscreen_vert, sizeof(kSpv_fullscreen_vert), kSpv_blit_frag,
                                           sizeof(kSpv_blit_frag), gpu::Format::Rgba8);
    pipeline = device->CreatePipeline(blit);
    ASSERT_NE(pipeline, nullptr);
  }
  void TearDown() override {
    graph.reset();
    if (device != nullptr) device->DestroyPipeline(pipeline);
    engine::testing::ExpectNoValidationMessages(device.get());
  }

  // Clears a colour target to that red (and, but for the fixed-size spare
  // target, the depth).
  GraphPass Clear(const char* name, GraphTarget target, float red, std::vector<RenderStep> steps = {}) {
    GraphPass pass;
    pass.name = name;
    pass.steps = std::move(steps);
    const bool depth = target != Spare;
    pass.writes = {target};
    if (depth) pass.writes.push_back(Depth);
    pass.body = [this, target, red, depth] {
      gpu::PassDesc desc;
      desc.colours[0] = graph->ImageOf(target);
      desc.colourCount = 1;
      desc.clearColour = true;
      desc.clearValue[0] = red;
      desc.clearValue[3] = 1.0f;
      desc.depth = depth ? graph->ImageOf(Depth) : nullptr;
      desc.clearDepth = depth;
      ASSERT_TRUE(device->BeginPass(desc));
      device->EndPass();
    };
    return pass;
  }
  // Draws `source` into the output at `factor` of its colour (reading the
  // depth too, but for the spare target).
  GraphPass Copy(const char* name, GraphTarget source, float factor) {
    GraphPass pass;
    pass.name = name;
    pass.writes = {Output};
    pass.reads = {source};
    if (source != Spare) pass.reads.push_back(Depth);
    pass.body = [this, source, factor] {
      gpu::PassDesc desc;
      desc.colours[0] = graph->ImageOf(Output);
      desc.colourCount = 1;
      desc.clearColour = true;
      ASSERT_TRUE(device->BeginPass(desc));
      device->BindPipeline(pipeline);
      device->BindTexture(0, graph->ImageOf(source));
      const float constants[8] = {0, 0, 0, 0, factor, factor, factor, 1.0f};
      device->SetUniforms(constants, sizeof(constants));
      device->Draw(3);
      device->BindTexture(0, nullptr);
      device->EndPass();
    };
    return pass;
  }
  bool RunFrame(std::vector<GraphPass> passes) {
    graph->BeginFrame();
    for (GraphPass& pass : passes) {
      if (!graph->AddPass(std::move(pass))) return false;
    }
    if (!graph->Compile()) return false;
    EXPECT_TRUE(device->BeginFrame());
    const bool ran = graph->Execute();
    EXPECT_TRUE(device->EndFrame());
    return ran;
  }
  std::vector<uint8_t> Read(GraphTarget target) {
    std::vector<uint8_t> rgba;
    EXPECT_TRUE(device->ReadPixels(graph->ImageOf(target), &rgba));
    return rgba;
  }

  std::unique_ptr<gpu::Device> device;
  std::unique_ptr<RenderGraph> graph;
  gpu::Pipeline* pipeline = nullptr;
};

TEST_F(RenderGraphTest, PassReadsWhatAnEarlierPassWrote) {
  ASSERT_TRUE(RunFrame({Clear("lit", Lit, 1.0f), Copy("compose", Lit, 0.5f)}));
  EXPECT_EQ(graph->Kept(), (std::vector<std::string>{"lit", "compose"}));
  const std::vector<uint8_t> out = Read(Output);
  ASSERT_EQ(out.size(), 16u * 16u * 4u);
  for (size_t i = 0; i < out.size(); i += 4) {
    ASSERT_NEAR(out[i], 128, 2) << "pixel " << i / 4;
    ASSERT_EQ(out[i + 1], 0);
  }
  // The lit colour and the depth move from attachments to sampled reads
  // before the composition, which writes the output as an attachment.
  bool litToSampled = false, depthToSampled = false;
  for (const RenderGraph::Transition& t : graph->Transitions()) {
    if (t.pass == 1 && t.target == Lit) litToSampled = t.use == gpu::Sampled;
    if (t.pass == 1 && t.target == Depth) depthToSampled = t.use == gpu::Sampled;
  }
  EXPECT_TRUE(litToSampled);
  EXPECT_TRUE(depthToSampled);
}

TEST_F(RenderGraphTest, UnreadPassesAreDroppedAndUnwrittenReadsRefused) {
  // The spare clear writes what nobody reads: dropped, no image made.
  ASSERT_TRUE(RunFrame({Clear("lit", Lit, 1.0f), Clear("spare", Spare, 0.0f), Copy("compose", Lit, 1.0f)}));
  EXPECT_EQ(graph->Dropped(), (std::vector<std::string>{"spare"}));
  EXPECT_EQ(graph->ImageOf(Spare), nullptr);

  // A pass reading the lit image before the pass that writes it: refused
  // (logged), and the frame goes on without it.
  ASSERT_TRUE(RunFrame({Copy("early", Lit, 1.0f), Clear("lit", Lit, 1.0f), Copy("compose", Lit, 1.0f)}));
  EXPECT_EQ(graph->Refused(), (std::vector<std::string>{"early"}));
  EXPECT_EQ(graph->Kept(), (std::vector<std::string>{"lit", "compose"}));
  EXPECT_EQ(Read(Output)[0], 255);

  // Undeclared targets and passes past the bound are refused at once.
  GraphPass stray = Clear("stray", GraphTarget{9, 9}, 1.0f);
  graph->BeginFrame();
  EXPECT_FALSE(graph->AddPass(std::move(stray)));
  for (int32_t i = 0; i < RenderGraph::MaxPasses; ++i) EXPECT_TRUE(graph->AddPass(Clear("many", Lit, 0.0f)));
  EXPECT_FALSE(graph->AddPass(Clear("one too many", Lit, 0.0f)));
}

TEST_F(RenderGraphTest, PassesFollowTheStepsSeen) {
  // Enabled by the step seen: without the opaque step the lit pass does
  // not run and the composition, reading its image, is refused.
  graph->NoteStep(RenderStep::SceneDrawB);
  graph->NoteStep(RenderStep::CompositionMain);
  RenderStepSet steps = graph->TakeSteps();
  EXPECT_TRUE(graph->TakeSteps().Empty());
  graph->BeginFrame();
  graph->EnableSteps(steps);
  GraphPass compose = Copy("compose", Lit, 1.0f);
  compose.steps = {RenderStep::CompositionMain};
  ASSERT_TRUE(graph->AddPass(Clear("lit", Lit, 1.0f, {RenderStep::SceneDrawB})));
  ASSERT_TRUE(graph->AddPass(Clear("other", Lit, 0.5f, {RenderStep::SceneDrawA})));
  ASSERT_TRUE(graph->AddPass(compose));
  ASSERT_TRUE(graph->Compile());
  EXPECT_EQ(graph->Kept(), (std::vector<std::string>{"lit", "compose"}));

  steps.Clear();
  steps.Note(RenderStep::CompositionMain);
  graph->BeginFrame();
  graph->EnableSteps(steps);
  ASSERT_TRUE(graph->AddPass(Clear("lit", Lit, 1.0f, {RenderStep::SceneDrawB})));
  ASSERT_TRUE(graph->AddPass(compose));
  EXPECT_FALSE(graph->Compile());
  EXPECT_EQ(graph->Refused(), (std::vector<std::string>{"compose"}));
  EXPECT_FALSE(graph->OutputWritten());
}

TEST_F(RenderGraphTest, ImagesAreKeptAcrossFramesAndRemadeOnResize) {
  ASSERT_TRUE(RunFrame({Clear("lit", Lit, 1.0f), Copy("compose", Lit, 1.0f)}));
  const int64_t made = graph->ImagesMade();
  EXPECT_EQ(made, 3);  // lit, depth, output
  gpu::Image* lit = graph->ImageOf(Lit);
  ASSERT_TRUE(RunFrame({Clear("lit", Lit, 1.0f), Copy("compose", Lit, 1.0f)}));
  EXPECT_EQ(graph->ImagesMade(), made) << "no image made on the second frame of one size";
  EXPECT_EQ(graph->ImageOf(Lit), lit);

  // A new render size remakes what has that size and keeps the output.
  ASSERT_TRUE(graph->SetSizes(8, 8, 16, 16));
  EXPECT_EQ(graph->ImagesHeld(), 1);
  ASSERT_TRUE(RunFrame({Clear("lit", Lit, 1.0f), Copy("compose", Lit, 0.5f)}));
  EXPECT_EQ(graph->ImagesMade(), made + 2);
  EXPECT_EQ(device->ImageWidth(graph->ImageOf(Lit)), 8);
  EXPECT_EQ(device->ImageWidth(graph->ImageOf(Output)), 16);
  EXPECT_NEAR(Read(Output)[0], 128, 2);

  // Images no frame used for a while go.
  for (uint64_t i = 0; i <= RenderGraph::UnusedFrames + 1; ++i) {
    ASSERT_TRUE(RunFrame({Clear("spare", Spare, 1.0f), Copy("compose", Spare, 1.0f)}));
  }
  EXPECT_EQ(graph->ImageOf(Lit), nullptr);
  EXPECT_EQ(graph->ImageOf(Depth), nullptr);
  EXPECT_EQ(graph->ImagesHeld(), 2);  // spare, output
}

TEST_F(RenderGraphTest, TheGraphsMovesAloneCarryItsImagesBetweenPasses) {
  // Every pass of the frame gets its images moved by the graph, and the
  // device's passes over them record no barrier of their own: the frame's
  // start and end, one for each pass's moves.
  ASSERT_TRUE(RunFrame({Clear("lit", Lit, 1.0f), Copy("compose", Lit, 0.5f)}));
  EXPECT_EQ(device->LastFrame().barriers, 4);

  // A pass that draws over a target and samples it (a blur's way): the
  // graph gives it a layout for both, and the pass's own draws in it
  // wait for each other.
  GraphPass feedback;
  feedback.name = "over and read";
  feedback.reads = {Spare};
  feedback.loads = {Spare};
  feedback.writes = {Output};
  feedback.body = [this] {
    gpu::PassDesc over;
    over.colours[0] = graph->ImageOf(Spare);
    over.colourCount = 1;
    ASSERT_TRUE(device->BeginPass(over));
    device->EndPass();
    gpu::PassDesc out;
    out.colours[0] = graph->ImageOf(Output);
    out.colourCount = 1;
    out.clearColour = true;
    ASSERT_TRUE(device->BeginPass(out));
    device->BindPipeline(pipeline);
    device->BindTexture(0, graph->ImageOf(Spare));
    const float constants[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    device->SetUniforms(constants, sizeof(constants));
    device->Draw(3);
    device->BindTexture(0, nullptr);
    device->EndPass();
  };
  std::vector<GraphPass> passes;
  passes.push_back(Clear("spare", Spare, 1.0f));
  passes.push_back(std::move(feedback));
  ASSERT_TRUE(RunFrame(std::move(passes)));
  bool both = false;
  for (const RenderGraph::Transition& t : graph->Transitions()) {
    both = both || (t.pass == 1 && t.target == Spare && t.use == (gpu::Sampled | gpu::ColourTarget));
  }
  EXPECT_TRUE(both);
  // The spare image is 8 x 8, the output 16 x 16: its red covers the output.
  const std::vector<uint8_t> out = Read(Output);
  ASSERT_EQ(out.size(), 16u * 16u * 4u);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[out.size() - 4], 255);
}

// The graph's buffer order through two frames on the recording back end: a
// read waits for the last write unless a read of its kind already did, a
// write waits for the write and the reads before it, a frame begins with
// nothing to wait for, and each barrier decided is one BarrierBuffers in
// the frame's operations.
TEST(RenderGraphBufferTest, EachUseWaitsForWhatItMustAndNoMore) {
  gpu::DeviceOptions options;
  options.backend = gpu::Backend::Recording;
  std::unique_ptr<gpu::Device> device = gpu::Device::Create(options, nullptr);
  ASSERT_NE(device, nullptr);
  RenderGraph graph(device.get());
  gpu::Buffer* buffer = device->CreateDeviceBuffer(gpu::BufferKind::Storage, 256);
  ASSERT_NE(buffer, nullptr);
  struct Step {
    uint32_t use;
    uint32_t waitsFor;  // 0: no barrier
  };
  const std::vector<std::vector<Step>> frames = {
      {{gpu::BufferComputeWrite, gpu::BufferWrites},  // new to the order: any earlier write
       {gpu::BufferTransferRead, gpu::BufferComputeWrite},
       {gpu::BufferTransferRead, 0},
       {gpu::BufferShaderRead, gpu::BufferComputeWrite},  // the copy's wait made it visible to copies only
       {gpu::BufferTransferWrite, gpu::BufferComputeWrite | gpu::BufferTransferRead | gpu::BufferShaderRead}},
      {{gpu::BufferComputeRead, 0}, {gpu::BufferIndirectRead, 0},
       {gpu::BufferComputeWrite, gpu::BufferComputeRead | gpu::BufferIndirectRead}},
  };
  for (const std::vector<Step>& steps : frames) {
    ASSERT_TRUE(device->BeginFrame());
    graph.BeginFrame();
    GraphPass pass;
    pass.name = "buffers";
    pass.external = true;
    pass.buffers = {{buffer, steps[0].use}};
    pass.body = [&] {
      for (size_t s = 1; s < steps.size(); ++s) ASSERT_TRUE(graph.Buffers().Use({{buffer, steps[s].use}}));
    };
    ASSERT_TRUE(graph.AddPass(std::move(pass)));
    ASSERT_TRUE(graph.Compile());
    ASSERT_TRUE(graph.Execute());
    std::vector<uint32_t> expected, decided;
    for (const Step& step : steps) {
      if (step.waitsFor != 0) expected.push_back(step.waitsFor);
    }
    for (const BufferOrder::Barrier& barrier : graph.Buffers().Issued()) {
      EXPECT_EQ(barrier.buffer, buffer);
      EXPECT_EQ(barrier.pass, 0);
      decided.push_back(barrier.before);
    }
    EXPECT_EQ(decided, expected);
    ASSERT_TRUE(device->EndFrame());
    int32_t recorded = 0;
    for (const gpu::DeviceOp& op : device->FrameOperations()) recorded += op.op == gpu::Op::BarrierBuffers ? 1 : 0;
    EXPECT_EQ(recorded, static_cast<int32_t>(expected.size()));
  }
  // A graph that lost its barriers decides them still, and issues none.
  graph.SuppressBarriers(true);
  ASSERT_TRUE(device->BeginFrame());
  graph.BeginFrame();
  GraphPass pass;
  pass.name = "unordered";
  pass.external = true;
  pass.buffers = {{buffer, gpu::BufferComputeWrite}};
  pass.body = [&] { EXPECT_TRUE(graph.Buffers().Use({{buffer, gpu::BufferIndirectRead}})); };
  ASSERT_TRUE(graph.AddPass(std::move(pass)));
  ASSERT_TRUE(graph.Compile());
  ASSERT_TRUE(graph.Execute());
  EXPECT_EQ(graph.Buffers().Issued().size(), 1u);
  ASSERT_TRUE(device->EndFrame());
  for (const gpu::DeviceOp& op : device->FrameOperations()) EXPECT_NE(op.op, gpu::Op::BarrierBuffers);
  device->DestroyBuffer(buffer);
}

}  // namespace
}  // namespace engine
