// The drawing device's kept operations and its recording back end: the
// same calls keep the same operations, refusals among them, on the Vulkan
// device and on the recording one; what the recording back end hands back.
#include "platform/render/vulkan/recording_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "render/shaders/fullscreen_vert.spv.h"
#include "render/shaders/particle_simulate_comp.spv.h"
#include "render/shaders/tonemap_frag.spv.h"
#include "tests/support/validated_device.h"

namespace engine::platform::gpu {
namespace {

std::unique_ptr<Device> MakeRecording() {
  DeviceOptions options;
  options.backend = Backend::Recording;
  return Device::Create(options, nullptr);
}

// A frame's worth of calls, a few of them refused on purpose; the kept
// operations of the frame.
std::vector<DeviceOp> CallsWithRefusals(Device& d) {
  const std::vector<uint8_t> texels(64, 128);
  const std::vector<uint32_t> words(64, 7);
  const float block[64] = {1, 0, 0, 0, 0, 0, 0, 1};
  Image* target = d.CreateImage(Format::Rgba8, 16, 16, 1, ColourTarget | Sampled);
  EXPECT_EQ(d.CreateImage(Format::Rgba8, 16, 16, 9, Sampled), nullptr);  // past the chain
  Image* texture = d.CreateImage(Format::Rgba8, 4, 4, 1, Sampled);
  d.UploadImage(texture, 0, texels.data(), 64);
  d.UploadImage(texture, 0, texels.data(), 60);  // not the level's size
  Buffer* storage = d.CreateDeviceBuffer(BufferKind::Storage, 256);
  d.Update(storage, 0, words.data(), 64);
  d.Update(storage, 250, words.data(), 64);  // past the end
  PipelineDesc desc;
  desc.vertexCode = kSpv_fullscreen_vert;
  desc.vertexBytes = sizeof(kSpv_fullscreen_vert);
  desc.fragmentCode = kSpv_tonemap_frag;
  desc.fragmentBytes = sizeof(kSpv_tonemap_frag);
  desc.colourCount = 1;
  desc.colourFormats[0] = Format::Rgba8;
  Pipeline* copy = d.CreatePipeline(desc);
  Pipeline* simulate = d.CreateComputePipeline(kSpv_particle_simulate_comp, sizeof(kSpv_particle_simulate_comp));
  CommandList* list = d.CreateCommandList();
  d.Draw(3);  // outside a frame

  d.BeginFrame();
  d.BindPipeline(simulate);
  d.SetUniforms(block, 4);
  d.Dispatch(1, 1, 1);  // a block shorter than the shader reads
  d.FillBuffer(storage, 0, 64, 0);
  d.CopyBuffer(storage, 0, storage, 32, 64);  // overlapping
  PassDesc pass;
  pass.colours[0] = target;
  pass.colourCount = 1;
  pass.clearColour = true;
  pass.clearValue[2] = 1.0f;
  d.BeginPass(pass);
  d.BindPipeline(copy);
  d.BindTexture(3, texture);
  d.SetUniforms(block, sizeof(block));
  d.Draw(3);
  d.Dispatch(1, 1, 1);  // inside a pass
  d.EndPass();
  list->Begin(pass);
  list->BindPipeline(copy);
  list->BindTexture(3, texture);
  list->SetUniforms(block, sizeof(block));
  list->Draw(3);
  list->End();
  d.ExecutePass(pass, &list, 1);
  d.EndFrame();
  std::vector<DeviceOp> kept = d.FrameOperations();
  d.Finish();
  d.DestroyCommandList(list);
  d.DestroyPipeline(simulate);
  d.DestroyPipeline(copy);
  d.DestroyBuffer(storage);
  d.DestroyImage(texture);
  d.DestroyImage(target);
  return kept;
}

TEST(RecordingDeviceTest, TheSameCallsKeepTheSameOperationsAndRefusalsOnBothBackEnds) {
  std::unique_ptr<Device> vulkan = engine::testing::MakeValidatedDevice();
  ASSERT_NE(vulkan, nullptr);
  vulkan->KeepOperations(true);
  std::unique_ptr<Device> recording = MakeRecording();
  const std::vector<DeviceOp> executed = CallsWithRefusals(*vulkan);
  const std::vector<DeviceOp> recorded = CallsWithRefusals(*recording);
  EXPECT_EQ(FirstDifference(executed, recorded), "");
  ASSERT_EQ(executed.size(), recorded.size());
  std::vector<std::string> refusedHere, refusedThere;
  for (size_t i = 0; i < executed.size(); ++i) {
    if (executed[i].refused) refusedHere.push_back(OpName(executed[i].op));
    if (recorded[i].refused) refusedThere.push_back(OpName(recorded[i].op));
  }
  const std::vector<std::string> expected = {"UploadImage", "Update", "Draw", "Dispatch", "CopyBuffer", "Dispatch"};
  EXPECT_EQ(refusedHere, expected);
  EXPECT_EQ(refusedThere, expected);
  // The short block is counted as a block refusal on both.
  EXPECT_EQ(recording->BlockRefusals(), 1) << recording->FirstBlockRefusal();
  EXPECT_EQ(vulkan->BlockRefusals(), 1);
  EXPECT_EQ(recording->FirstBlockRefusal(), vulkan->FirstBlockRefusal());
  // The list's operations come where its pass ran, after ExecutePass.
  size_t at = 0;
  while (at < recorded.size() && recorded[at].op != Op::ExecutePass) ++at;
  ASSERT_LT(at + 2, recorded.size());
  EXPECT_EQ(recorded[at + 1].op, Op::ListBegin);
  EXPECT_EQ(recorded.back().op, Op::EndFrame);
  EXPECT_EQ(recorded[recorded.size() - 2].op, Op::ListEnd);
  EXPECT_EQ(vulkan->ValidationMessages(), 0) << vulkan->FirstMessage();
}

// Handles are numbered per kind in the order they were made, a destroyed
// one's number not given again; byte blocks are told by their bytes; the
// lists' operations follow their pass in the order it ran them, and a list
// begun again drops what never ran; a frame's list runs from the end of
// the frame before to its EndFrame. What the back end hands back: host
// memory behind host-visible buffers only, no read-back, no query answer.
TEST(RecordingDeviceTest, KeptOperationsAndWhatTheRecordingBackEndHandsBack) {
  std::unique_ptr<Device> d = MakeRecording();
  ASSERT_TRUE(d->KeepsOperations());
  Image* a = d->CreateImage(Format::Rgba8, 8, 8, 1, ColourTarget);
  Buffer* host = d->CreateBuffer(BufferKind::Storage, 16);
  Buffer* local = d->CreateDeviceBuffer(BufferKind::Storage, 16);
  Image* b = d->CreateImage(Format::Rgba8, 8, 8, 1, ColourTarget);
  d->DestroyImage(a);
  Image* c = d->CreateImage(Format::Rgba8, 8, 8, 1, ColourTarget | Sampled);
  const uint32_t one[4] = {1, 2, 3, 4}, other[4] = {1, 2, 3, 5};
  ASSERT_TRUE(d->Update(host, 0, one, sizeof(one)));
  ASSERT_NE(d->Mapped(host), nullptr);
  EXPECT_EQ(static_cast<const uint32_t*>(d->Mapped(host))[3], 4u);
  EXPECT_EQ(d->Mapped(local), nullptr);
  Query* samples = d->CreateQuery(QueryKind::Samples);
  CommandList* first = d->CreateCommandList();
  CommandList* second = d->CreateCommandList();
  PassDesc pass;
  pass.colours[0] = b;
  pass.colourCount = 1;
  for (int32_t frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(d->BeginFrame());
    d->SetUniforms(one, sizeof(one));
    d->SetUniforms(one, sizeof(one));
    d->SetUniforms(other, sizeof(other));
    ASSERT_TRUE(first->Begin(pass));
    first->BindTexture(0, c);
    ASSERT_TRUE(first->Begin(pass) == false);  // still recording
    ASSERT_TRUE(first->End());
    ASSERT_TRUE(second->Begin(pass));
    second->Draw(3);  // no pipeline: refused, kept all the same
    ASSERT_TRUE(second->End());
    CommandList* order[2] = {second, first};
    ASSERT_TRUE(d->ExecutePass(pass, order, 2));
    ASSERT_TRUE(d->BeginPass(pass));
    ASSERT_TRUE(d->BeginQuery(samples));
    ASSERT_TRUE(d->EndQuery(samples));
    d->EndPass();
    ASSERT_TRUE(d->EndFrame());
    uint64_t answer = 0;
    EXPECT_FALSE(d->Ready(samples));
    EXPECT_FALSE(d->Result(samples, &answer));
  }
  std::vector<uint8_t> pixels = {9};
  EXPECT_FALSE(d->ReadPixels(c, &pixels));
  EXPECT_EQ(pixels, std::vector<uint8_t>{9});
  uint32_t read = 0;
  EXPECT_FALSE(d->ReadBuffer(host, 0, 4, &read));

  std::vector<std::string> texts;
  for (const DeviceOp& op : d->FrameOperations()) texts.push_back(op.Text());
  const std::string oneHash = std::to_string(d->FrameOperations()[1].args[1]);
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(texts[0], "BeginFrame()");
  EXPECT_EQ(texts[2], "SetUniforms(16, " + oneHash + ")");
  EXPECT_NE(texts[3], texts[2]);
  // The pass runs the second list first, each list with what it recorded
  // since its last Begin (a Begin refused while recording drops nothing).
  const DeviceOp& execute = d->FrameOperations()[4];
  ASSERT_EQ(execute.op, Op::ExecutePass);
  EXPECT_EQ(std::vector<int64_t>(execute.args.end() - 3, execute.args.end()), (std::vector<int64_t>{2, 2, 1}));
  std::vector<std::string> listed;
  for (size_t i = 5; i < 13 && i < d->FrameOperations().size(); ++i) {
    const DeviceOp& op = d->FrameOperations()[i];
    listed.push_back(std::string(OpName(op.op)) + (op.refused ? " refused" : ""));
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"ListBegin", "Draw refused", "ListEnd", "ListBegin", "BindTexture",
                                               "ListBegin refused", "ListEnd", "BeginPass"}));
  EXPECT_EQ(texts[9], "BindTexture(0, 3)");  // image c, made third
  EXPECT_EQ(texts.back(), "EndFrame()");
  EXPECT_EQ(d->LastFrame().draws, 0);
  d->DestroyCommandList(first);
  d->DestroyCommandList(second);
  d->DestroyQuery(samples);
  d->DestroyImage(b);
  d->DestroyImage(c);
  d->DestroyBuffer(host);
  d->DestroyBuffer(local);
}

}  // namespace
}  // namespace engine::platform::gpu
