#include "platform/render/vulkan/vulkan_device.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "codecs/texture/block_decode.h"
#include "codecs/texture/texture_compress.h"
#include "platform/render/vulkan/block_allocator.h"
#include "render/shaders/capture_vert.spv.h"
#include "render/shaders/fullscreen_vert.spv.h"
#include "render/shaders/particle_arguments_comp.spv.h"
#include "render/shaders/particle_simulate_comp.spv.h"
#include "render/shaders/particle_frag.spv.h"
#include "render/shaders/particle_vert.spv.h"
#include "render/shaders/screen_vert.spv.h"
#include "render/shaders/tonemap_frag.spv.h"
#include "render/shaders/ui_frag.spv.h"
#include "tests/support/validated_device.h"

namespace engine::platform::gpu {
namespace {

TEST(BlockAllocatorTest, AlignsReusesAndJoinsFreedRanges) {
  BlockAllocator allocator;
  EXPECT_FALSE(allocator.Allocate(16, 16).Valid());  // no block yet
  const int32_t block = allocator.AddBlock(1024);
  const BlockRange a = allocator.Allocate(100, 1);
  const BlockRange b = allocator.Allocate(100, 256);
  const BlockRange c = allocator.Allocate(100, 64);
  ASSERT_TRUE(a.Valid() && b.Valid() && c.Valid());
  EXPECT_EQ(a.offset, 0u);
  EXPECT_EQ(b.offset, 256u);
  EXPECT_EQ(c.offset, 128u);  // the aligned gap before b
  EXPECT_FALSE(allocator.Allocate(1024, 1).Valid());
  EXPECT_FALSE(allocator.Allocate(8, 3).Valid());  // not a power of two
  EXPECT_FALSE(allocator.Free(BlockRange{block, 1, 100}));
  EXPECT_TRUE(allocator.Free(b));
  EXPECT_FALSE(allocator.Free(b));
  EXPECT_TRUE(allocator.Free(a));
  EXPECT_TRUE(allocator.Free(c));
  // Everything joined again: one range of the whole block.
  EXPECT_EQ(allocator.FreeRangeCount(block), 1);
  EXPECT_EQ(allocator.UsedBytes(block), 0u);
  EXPECT_EQ(allocator.Allocate(1024, 1024).offset, 0u);
}

class VulkanDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = engine::testing::MakeValidatedDevice();
    ASSERT_NE(device, nullptr);
  }
  void TearDown() override {
    engine::testing::ExpectNoValidationMessages(device.get());
  }

  // A pipeline that copies texture slot 3 over an RGBA8 target (alpha 0
  // shows the background).
  Pipeline* CopyPipeline() {
    PipelineDesc desc;
    desc.vertexCode = kSpv_fullscreen_vert;
    desc.vertexBytes = sizeof(kSpv_fullscreen_vert);
    desc.fragmentCode = kSpv_tonemap_frag;
    desc.fragmentBytes = sizeof(kSpv_tonemap_frag);
    desc.colourCount = 1;
    desc.colourFormats[0] = Format::Rgba8;
    return device->CreatePipeline(desc);
  }
  bool Copy(Pipeline* pipeline, Image* source, Image* target) {
    const float post[40] = {1, 0, 0, 0, 0, 0, 0, 1};  // the whole of tonemap.frag's block
    PassDesc pass;
    pass.colours[0] = target;
    pass.colourCount = 1;
    if (!device->BeginPass(pass)) return false;
    device->BindPipeline(pipeline);
    device->SetUniforms(post, sizeof(post));
    device->BindTexture(3, source);
    const bool drawn = device->Draw(3);
    device->EndPass();
    return drawn;
  }

  // The same copy recorded on a worker's list and run as a pass of the
  // frame.
  bool CopyThroughList(CommandList* list, Pipeline* pipeline, Image* source, Image* target) {
    PassDesc pass;
    pass.colours[0] = target;
    pass.colourCount = 1;
    const float post[40] = {1, 0, 0, 0, 0, 0, 0, 1};  // the whole of tonemap.frag's block
    if (!list->Begin(pass)) return false;
    list->BindPipeline(pipeline);
    list->SetUniforms(post, sizeof(post));
    list->BindTexture(3, source);
    const bool drawn = list->Draw(3);
    return list->End() && drawn && device->ExecutePass(pass, &list, 1);
  }

  std::unique_ptr<Device> device;
};

TEST_F(VulkanDeviceTest, ClearsTargetsAndRefusesBadResources) {
  Image* target = device->CreateImage(Format::Rgba8, 32, 16, 1, Sampled | ColourTarget);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(device->CreateImage(Format::Rgba8, 0, 16, 1, Sampled), nullptr);
  EXPECT_EQ(device->CreateImage(Format::Rgba8, 4, 4, 4, Sampled), nullptr);  // past the chain
  EXPECT_EQ(device->CreateImage(Format::Bc1, 8, 8, 1, ColourTarget), nullptr);
  EXPECT_EQ(device->CreateBuffer(BufferKind::Vertex, 0), nullptr);
  Buffer* buffer = device->CreateBuffer(BufferKind::Vertex, 64);
  const uint8_t bytes[16] = {};
  EXPECT_TRUE(device->Update(buffer, 48, bytes, 16));
  EXPECT_FALSE(device->Update(buffer, 49, bytes, 16));
  EXPECT_FALSE(device->UploadImage(target, 0, bytes, 16));  // not the level's size

  ASSERT_TRUE(device->BeginFrame());
  PassDesc pass;
  pass.colours[0] = target;
  pass.colourCount = 1;
  pass.clearColour = true;
  const float colour[4] = {0.25f, 0.5f, 1.0f, 1.0f};
  std::memcpy(pass.clearValue, colour, sizeof(colour));
  ASSERT_TRUE(device->BeginPass(pass));
  device->EndPass();
  ASSERT_TRUE(device->EndFrame());
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(device->ReadPixels(target, &pixels));
  ASSERT_EQ(pixels.size(), 32u * 16u * 4u);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    ASSERT_NEAR(pixels[i], 64, 1);
    ASSERT_NEAR(pixels[i + 1], 128, 1);
    ASSERT_EQ(pixels[i + 2], 255);
  }
  EXPECT_GE(device->LastFrame().gpuMilliseconds, 0.0);
  device->DestroyBuffer(buffer);
  device->DestroyImage(target);
}

// Where one memory type serves images and buffers alike, a buffer made
// after an image of that type was freed is still mapped (images and
// buffers keep blocks of their own).
TEST_F(VulkanDeviceTest, BuffersInBlocksFirstMadeForImagesAreMapped) {
  Image* image = device->CreateImage(Format::Rgba8, 256, 256, 1, Sampled);
  ASSERT_NE(image, nullptr);
  device->DestroyImage(image);  // its range is free again, in a block of its making
  Buffer* buffer = device->CreateBuffer(BufferKind::Storage, 256 * 256 * 4);
  ASSERT_NE(buffer, nullptr);
  ASSERT_NE(device->Mapped(buffer), nullptr);
  const uint32_t word = 0x12345678;
  ASSERT_TRUE(device->Update(buffer, 256 * 256 * 4 - 4, &word, 4));
  EXPECT_EQ(static_cast<const uint32_t*>(device->Mapped(buffer))[256 * 256 - 1], word);
  device->DestroyBuffer(buffer);
}

TEST_F(VulkanDeviceTest, CompressedTextureDrawsWithinTheCodecsErrorOfItsSource) {
  constexpr int32_t Size = 16;
  std::vector<uint8_t> source(Size * Size * 4);
  for (int32_t y = 0; y < Size; ++y) {
    for (int32_t x = 0; x < Size; ++x) {
      uint8_t* p = &source[static_cast<size_t>(y * Size + x) * 4];
      p[0] = static_cast<uint8_t>(x * 16), p[1] = static_cast<uint8_t>(y * 16), p[2] = 96, p[3] = 255;
    }
  }
  const TextureSurface surface{source.data(), Size, Size, Size * 4};
  std::vector<uint8_t> blocks(LevelBytes(Format::Bc1, Size, Size));
  EncodeBc1Blocks(&surface, blocks.data());
  // The codec's own error: its decoded blocks against the source.
  int32_t codecError = 0;
  for (int32_t b = 0; b < (Size / 4) * (Size / 4); ++b) {
    uint8_t decoded[16][4];
    DecodeBc1Block(&blocks[static_cast<size_t>(b) * 8], decoded);
    for (int32_t p = 0; p < 16; ++p) {
      const int32_t x = (b % (Size / 4)) * 4 + p % 4;
      const int32_t y = (b / (Size / 4)) * 4 + p / 4;
      for (int32_t c = 0; c < 3; ++c) {
        codecError = std::max(codecError, std::abs(decoded[p][c] - source[static_cast<size_t>(y * Size + x) * 4 + c]));
      }
    }
  }
  Image* texture = device->CreateImage(Format::Bc1, Size, Size, 1, Sampled);
  ASSERT_NE(texture, nullptr);
  ASSERT_TRUE(device->UploadImage(texture, 0, blocks.data(), blocks.size()));
  Image* target = device->CreateImage(Format::Rgba8, Size, Size, 1, Sampled | ColourTarget);
  Pipeline* pipeline = CopyPipeline();
  ASSERT_NE(pipeline, nullptr);
  ASSERT_TRUE(device->BeginFrame());
  ASSERT_TRUE(Copy(pipeline, texture, target));
  ASSERT_TRUE(device->EndFrame());
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(device->ReadPixels(target, &pixels));
  for (size_t i = 0; i < pixels.size(); i += 4) {
    for (size_t c = 0; c < 3; ++c) ASSERT_LE(std::abs(pixels[i + c] - source[i + c]), codecError + 1) << i;
  }
  device->DestroyPipeline(pipeline);
  device->DestroyImage(target);
  device->DestroyImage(texture);
}

// What a recorded frame still uses lives until the frame has run, though
// destroyed while it is recorded: a texture its draw reads, and the list
// of commands it executed.
TEST_F(VulkanDeviceTest, WhatAFrameUsesLivesUntilTheFrameHasRunThoughDestroyedDuringIt) {
  for (const bool throughList : {false, true}) {
    SCOPED_TRACE(throughList ? "drawn by a list" : "drawn by the device");
    Image* texture = device->CreateImage(Format::Rgba8, 4, 4, 1, Sampled);
    std::vector<uint8_t> red(4 * 4 * 4);
    for (size_t i = 0; i < red.size(); i += 4) red[i] = 255, red[i + 3] = 255;
    ASSERT_TRUE(device->UploadImage(texture, 0, red.data(), red.size()));
    Image* target = device->CreateImage(Format::Rgba8, 4, 4, 1, Sampled | ColourTarget);
    Pipeline* pipeline = CopyPipeline();
    CommandList* list = throughList ? device->CreateCommandList() : nullptr;
    const int64_t bytes = device->DeviceBytes();
    ASSERT_TRUE(device->BeginFrame());
    if (throughList) {
      ASSERT_NE(list, nullptr);
      ASSERT_TRUE(CopyThroughList(list, pipeline, texture, target));
      device->DestroyCommandList(list);  // its commands are part of the frame
    } else {
      ASSERT_TRUE(Copy(pipeline, texture, target));
    }
    device->DestroyImage(texture);  // still read by the recorded draw
    ASSERT_TRUE(device->EndFrame());
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(device->ReadPixels(target, &pixels));
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[1], 0);
    if (!throughList) {
      EXPECT_EQ(device->DeviceBytes(), bytes);  // back to the blocks, no new block
    }
    device->DestroyPipeline(pipeline);
    device->DestroyImage(target);
  }
}

// Frames recorded while the one before still runs: each frame draws a
// texture made, filled and destroyed for it alone (half of the frames
// through a list recorded for that frame) into one of three targets, and
// no frame waits for its own submission. A read-back gives the frame asked
// for (the one just ended, and the one before it, in another target); the
// textures' memory comes back once their frames have run, so the device's
// blocks stay as many as after the first frames; the two contexts take
// turns.
TEST_F(VulkanDeviceTest, FramesInFlightEachDrawTheirOwnPictureInFlatMemory) {
  constexpr int32_t Size = 8;
  constexpr int32_t TextureSize = 256;  // a quarter megabyte a frame: a leak of them shows as new blocks
  constexpr int32_t Frames = 160;
  const std::array<std::array<uint8_t, 3>, 6> colours = {
      {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}}};
  auto colourOf = [&](int32_t frame) { return colours[static_cast<size_t>(frame) % colours.size()]; };
  Image* targets[3] = {};
  for (Image*& target : targets) target = device->CreateImage(Format::Rgba8, Size, Size, 1, Sampled | ColourTarget);
  Pipeline* pipeline = CopyPipeline();
  CommandList* list = device->CreateCommandList();
  ASSERT_TRUE(list != nullptr && pipeline != nullptr);
  std::vector<uint8_t> texels(static_cast<size_t>(TextureSize * TextureSize) * 4);
  auto expectFrame = [&](Image* target, int32_t frame) {
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(device->ReadPixels(target, &pixels));
    const std::array<uint8_t, 3> want = colourOf(frame);
    for (int32_t c = 0; c < 3; ++c) {
      EXPECT_EQ(pixels[static_cast<size_t>(c)], want[static_cast<size_t>(c)]) << "frame " << frame << " channel " << c;
      EXPECT_EQ(pixels[pixels.size() - 4 + static_cast<size_t>(c)], want[static_cast<size_t>(c)]) << "frame " << frame;
    }
  };
  int64_t settled = 0;
  int32_t slots[2] = {};
  for (int32_t f = 0; f < Frames; ++f) {
    const std::array<uint8_t, 3> colour = colourOf(f);
    for (size_t i = 0; i < texels.size(); i += 4) {
      std::memcpy(&texels[i], colour.data(), 3);
      texels[i + 3] = 255;
    }
    Image* texture = device->CreateImage(Format::Rgba8, TextureSize, TextureSize, 1, Sampled);
    ASSERT_NE(texture, nullptr) << f;
    ASSERT_TRUE(device->UploadImage(texture, 0, texels.data(), texels.size()));  // ahead of the frame
    ASSERT_TRUE(device->BeginFrame());
    ++slots[device->FrameSlot()];
    Image* target = targets[f % 3];
    if (f % 2 == 0) {
      ASSERT_TRUE(Copy(pipeline, texture, target));
    } else {
      ASSERT_TRUE(CopyThroughList(list, pipeline, texture, target));
    }
    ASSERT_TRUE(device->EndFrame());
    device->DestroyImage(texture);  // a frame in flight still reads it
    if (f % 37 == 36) {
      expectFrame(target, f);
      expectFrame(targets[(f + 2) % 3], f - 1);
    }
    if (f == 8) settled = device->DeviceBytes();
  }
  expectFrame(targets[(Frames - 1) % 3], Frames - 1);
  EXPECT_EQ(device->DeviceBytes(), settled);
  EXPECT_EQ(slots[0], Frames / 2);
  EXPECT_EQ(slots[1], Frames / 2);
  device->DestroyCommandList(list);
  device->DestroyPipeline(pipeline);
  for (Image* target : targets) device->DestroyImage(target);
}

// Inside a pass no copy is recorded: an upload there into a new texture
// goes ahead of the frame (nothing waits for the queue) and the draw after
// it shows it; into a target the frame has drawn it is refused, since the
// copy ahead of the frame would run before that drawing.
TEST_F(VulkanDeviceTest, AnUploadInsideAPassGoesAheadOfTheFrameOrIsRefused) {
  constexpr int32_t Size = 4;
  Image* target = device->CreateImage(Format::Rgba8, Size, Size, 1, Sampled | ColourTarget);
  Image* drawn = device->CreateImage(Format::Rgba8, Size, Size, 1, Sampled | ColourTarget);
  Pipeline* pipeline = CopyPipeline();
  std::vector<uint8_t> green(Size * Size * 4);
  for (size_t i = 0; i < green.size(); i += 4) green[i + 1] = 255, green[i + 3] = 255;
  ASSERT_TRUE(device->BeginFrame());
  PassDesc clear;
  clear.colours[0] = drawn;
  clear.colourCount = 1;
  clear.clearColour = true;
  ASSERT_TRUE(device->BeginPass(clear));
  device->EndPass();
  PassDesc pass;
  pass.colours[0] = target;
  pass.colourCount = 1;
  ASSERT_TRUE(device->BeginPass(pass));
  Image* texture = device->CreateImage(Format::Rgba8, Size, Size, 1, Sampled);
  ASSERT_TRUE(device->UploadImage(texture, 0, green.data(), green.size()));
  EXPECT_FALSE(device->UploadImage(drawn, 0, green.data(), green.size()));
  device->BindPipeline(pipeline);
  const float post[40] = {1, 0, 0, 0, 0, 0, 0, 1};  // the whole of tonemap.frag's block
  device->SetUniforms(post, sizeof(post));
  device->BindTexture(3, texture);
  ASSERT_TRUE(device->Draw(3));
  device->EndPass();
  ASSERT_TRUE(device->EndFrame());
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(device->ReadPixels(target, &pixels));
  EXPECT_EQ(pixels[0], 0);
  EXPECT_EQ(pixels[1], 255);
  device->DestroyImage(texture);
  device->DestroyImage(drawn);
  device->DestroyImage(target);
  device->DestroyPipeline(pipeline);
}

// A device buffer read back gives what the frames before copied into it;
// a mapped buffer a frame wrote is seen by the host after Finish.
TEST_F(VulkanDeviceTest, ReadBufferAndFinishSeeWhatTheFramesWrote) {
  Buffer* local = device->CreateDeviceBuffer(BufferKind::Storage, 64);
  Buffer* mapped = device->CreateBuffer(BufferKind::Storage, 64);
  ASSERT_TRUE(local != nullptr && mapped != nullptr);
  const uint32_t words[4] = {1, 2, 3, 4};
  ASSERT_TRUE(device->Update(local, 16, words, sizeof(words)));
  for (uint32_t value : {7u, 9u}) {
    ASSERT_TRUE(device->BeginFrame());
    ASSERT_TRUE(device->FillBuffer(local, 0, 16, value));
    ASSERT_TRUE(device->CopyBuffer(local, 0, mapped, 32, 16));
    ASSERT_TRUE(device->EndFrame());
  }
  uint32_t back[8] = {};
  EXPECT_FALSE(device->ReadBuffer(local, 40, 32, back));  // past the end
  ASSERT_TRUE(device->ReadBuffer(local, 0, 32, back));
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(back[i], 9u) << i;
    EXPECT_EQ(back[4 + i], words[i]) << i;
  }
  ASSERT_TRUE(device->BeginFrame());
  ASSERT_TRUE(device->FillBuffer(mapped, 32, 16, 11u));
  EXPECT_FALSE(device->Finish());  // not inside a frame
  ASSERT_TRUE(device->EndFrame());
  ASSERT_TRUE(device->Finish());
  EXPECT_EQ(static_cast<const uint32_t*>(device->Mapped(mapped))[8], 11u);
  device->DestroyBuffer(local);
  device->DestroyBuffer(mapped);
}

TEST_F(VulkanDeviceTest, QueriesAnswerAFrameLaterAndIndirectDrawsReadTheirArguments) {
  constexpr int32_t Size = 16;
  Image* texture = device->CreateImage(Format::Rgba8, 4, 4, 1, Sampled);
  const std::vector<uint8_t> green = [] {
    std::vector<uint8_t> p(4 * 4 * 4);
    for (size_t i = 0; i < p.size(); i += 4) p[i + 1] = 255, p[i + 3] = 255;
    return p;
  }();
  ASSERT_TRUE(device->UploadImage(texture, 0, green.data(), green.size()));
  Image* target = device->CreateImage(Format::Rgba8, Size, Size, 1, Sampled | ColourTarget);
  Pipeline* pipeline = CopyPipeline();
  Buffer* indices = device->CreateBuffer(BufferKind::Index, 12);
  const uint32_t triangle[3] = {0, 1, 2};
  device->Update(indices, 0, triangle, sizeof(triangle));
  Buffer* arguments = device->CreateBuffer(BufferKind::Indirect, 20);
  const uint32_t draw[5] = {3, 1, 0, 0, 0};  // index count, instances, first index, vertex offset, first instance
  device->Update(arguments, 0, draw, sizeof(draw));
  Query* samples = device->CreateQuery(QueryKind::Samples);
  Query* timer = device->CreateQuery(QueryKind::Timer);
  ASSERT_TRUE(samples != nullptr && timer != nullptr);

  ASSERT_TRUE(device->BeginFrame());
  EXPECT_FALSE(device->BeginQuery(samples));  // sample queries live inside a pass
  ASSERT_TRUE(device->BeginQuery(timer));
  PassDesc pass;
  pass.colours[0] = target;
  pass.colourCount = 1;
  ASSERT_TRUE(device->BeginPass(pass));
  ASSERT_TRUE(device->BeginQuery(samples));
  device->BindPipeline(pipeline);
  const float post[40] = {1, 0, 0, 0, 0, 0, 0, 1};  // the whole of tonemap.frag's block
  device->SetUniforms(post, sizeof(post));
  device->BindTexture(3, texture);
  device->BindIndexBuffer(indices, 0);
  EXPECT_FALSE(device->DrawIndexedIndirect(arguments, 4));  // the arguments would run past the buffer
  ASSERT_TRUE(device->DrawIndexedIndirect(arguments, 0));
  ASSERT_TRUE(device->EndQuery(samples));
  device->EndPass();
  ASSERT_TRUE(device->EndQuery(timer));
  ASSERT_TRUE(device->EndFrame());
  uint64_t value = 0;
  EXPECT_FALSE(device->Result(samples, &value));  // not before the next frame
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(device->ReadPixels(target, &pixels));
  EXPECT_EQ(pixels[1], 255);
  EXPECT_EQ(pixels[(Size * Size - 1) * 4 + 1], 255);

  ASSERT_TRUE(device->BeginFrame());
  ASSERT_TRUE(device->Result(samples, &value));
  EXPECT_EQ(value, static_cast<uint64_t>(Size * Size));
  ASSERT_TRUE(device->Result(timer, &value));
  EXPECT_GT(value, 0u);
  ASSERT_TRUE(device->EndFrame());
  device->DestroyQuery(samples);
  device->DestroyQuery(timer);
  device->DestroyBuffer(arguments);
  device->DestroyBuffer(indices);
  device->DestroyPipeline(pipeline);
  device->DestroyImage(target);
  device->DestroyImage(texture);
}

TEST_F(VulkanDeviceTest, ListsRecordedOnWorkersRunInTheOrderGiven) {
  auto solid = [&](uint8_t r, uint8_t g) {
    Image* image = device->CreateImage(Format::Rgba8, 1, 1, 1, Sampled);
    const uint8_t pixel[4] = {r, g, 0, 255};
    EXPECT_TRUE(device->UploadImage(image, 0, pixel, 4));
    return image;
  };
  Image* red = solid(255, 0);
  Image* green = solid(0, 255);
  Image* target = device->CreateImage(Format::Rgba8, 8, 8, 1, Sampled | ColourTarget);
  Pipeline* pipeline = CopyPipeline();
  CommandList* lists[2] = {device->CreateCommandList(), device->CreateCommandList()};
  ASSERT_TRUE(lists[0] != nullptr && lists[1] != nullptr);
  PassDesc pass;
  pass.colours[0] = target;
  pass.colourCount = 1;
  pass.clearColour = true;
  const float post[40] = {1, 0, 0, 0, 0, 0, 0, 1};  // the whole of tonemap.frag's block
  // Each list covers the whole target with its colour; the last one run shows.
  for (bool redLast : {false, true}) {
    ASSERT_TRUE(device->BeginFrame());
    std::thread workers[2];
    for (int32_t i = 0; i < 2; ++i) {
      workers[i] = std::thread([&, i] {
        CommandList* list = lists[i];
        ASSERT_TRUE(list->Begin(pass));
        list->BindPipeline(pipeline);
        list->SetUniforms(post, sizeof(post));
        list->BindTexture(3, i == 0 ? red : green);
        list->Draw(3);
        ASSERT_TRUE(list->End());
      });
    }
    for (std::thread& worker : workers) worker.join();
    CommandList* order[2] = {redLast ? lists[1] : lists[0], redLast ? lists[0] : lists[1]};
    ASSERT_TRUE(device->ExecutePass(pass, order, 2));
    EXPECT_FALSE(device->ExecutePass(pass, order, 2));  // a list runs once
    ASSERT_TRUE(device->EndFrame());
    EXPECT_EQ(device->LastFrame().draws, 2);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(device->ReadPixels(target, &pixels));
    EXPECT_EQ(pixels[0], redLast ? 255 : 0) << redLast;
    EXPECT_EQ(pixels[1], redLast ? 0 : 255) << redLast;
  }
  for (CommandList* list : lists) device->DestroyCommandList(list);
  device->DestroyPipeline(pipeline);
  device->DestroyImage(target);
  device->DestroyImage(green);
  device->DestroyImage(red);
}

TEST_F(VulkanDeviceTest, StreamOutputCapturesWhatFitsAndCountsWhatWasNeeded) {
  if (!device->HasStreamOutput()) GTEST_SKIP() << "the device has no stream output";
  PipelineDesc desc;
  desc.vertexCode = kSpv_capture_vert;
  desc.vertexBytes = sizeof(kSpv_capture_vert);
  desc.hasDepth = true;
  desc.stateWord = state::MeshInput | state::DepthTest | state::DepthWrite;
  Pipeline* pipeline = device->CreatePipeline(desc);
  ASSERT_NE(pipeline, nullptr);
  Image* depth = device->CreateImage(Format::Depth32, 4, 4, 1, Sampled | DepthTarget);
  float vertexBytes[4][10] = {};
  const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  for (int32_t v = 0; v < 4; ++v) std::memcpy(vertexBytes[v], corners[v], sizeof(corners[v]));
  Buffer* vertices = device->CreateBuffer(BufferKind::Vertex, sizeof(vertexBytes));
  device->Update(vertices, 0, vertexBytes, sizeof(vertexBytes));
  Buffer* indices = device->CreateBuffer(BufferKind::Index, 24);
  const uint32_t quad[6] = {0, 1, 2, 2, 1, 3};
  device->Update(indices, 0, quad, sizeof(quad));
  Buffer* stream = device->CreateBuffer(BufferKind::Stream, 3 * 16);  // room for one triangle of two
  Query* primitives = device->CreateQuery(QueryKind::StreamPrimitives);
  ASSERT_TRUE(stream != nullptr && primitives != nullptr);
  // SceneConstants: view-projection identity, world a move by (1, 2, 3).
  std::vector<float> block(168, 0.0f);
  for (int32_t m = 0; m < 2; ++m) {
    for (int32_t i = 0; i < 4; ++i) block[static_cast<size_t>(m * 16 + i * 5)] = 1.0f;
  }
  block[16 + 12] = 1.0f, block[16 + 13] = 2.0f, block[16 + 14] = 0.25f;

  ASSERT_TRUE(device->BeginFrame());
  PassDesc pass;
  pass.depth = depth;
  pass.clearDepth = true;
  ASSERT_TRUE(device->BeginPass(pass));
  device->BindPipeline(pipeline);
  device->SetUniforms(block.data(), block.size() * 4);
  device->BindVertexBuffer(vertices, 0);
  device->BindIndexBuffer(indices, 0);
  ASSERT_TRUE(device->BeginQuery(primitives));
  ASSERT_TRUE(device->BeginStreamOutput(stream, 0));
  ASSERT_TRUE(device->DrawIndexed(6, 0, 0));
  ASSERT_TRUE(device->EndStreamOutput());
  ASSERT_TRUE(device->EndQuery(primitives));
  device->EndPass();
  ASSERT_TRUE(device->EndFrame());
  ASSERT_TRUE(device->Finish());  // the host sees what the frame wrote once it has finished
  const auto* captured = static_cast<const float*>(device->Mapped(stream));
  for (int32_t v = 0; v < 3; ++v) {
    EXPECT_FLOAT_EQ(captured[v * 4 + 0], corners[quad[v]][0] + 1.0f) << v;
    EXPECT_FLOAT_EQ(captured[v * 4 + 1], corners[quad[v]][1] + 2.0f) << v;
    EXPECT_FLOAT_EQ(captured[v * 4 + 2], 0.25f) << v;
  }
  ASSERT_TRUE(device->BeginFrame());
  uint64_t counts = 0;
  ASSERT_TRUE(device->Result(primitives, &counts));
  EXPECT_EQ(counts >> 32, 1u);           // written
  EXPECT_EQ(counts & 0xffffffffu, 2u);  // needed
  ASSERT_TRUE(device->EndFrame());
  device->DestroyQuery(primitives);
  for (Buffer* buffer : {stream, indices, vertices}) device->DestroyBuffer(buffer);
  device->DestroyImage(depth);
  device->DestroyPipeline(pipeline);
}

// Three particles on a live list, one at the end of its life: a one-group
// dispatch sizes the simulation, which runs from those arguments, a copy
// puts the survivors' count into the indirect draw, and the draw reads the
// list the simulation wrote. Each step reads what the one before wrote.
TEST_F(VulkanDeviceTest, DispatchesCopiesAndFillsFeedEachOtherAndTheDraws) {
  struct Particle {
    float position[4], velocity[4], colour[4], shape[4];
  };
  constexpr int32_t Size = 32;
  constexpr float Step = 0.1f;
  Particle particles[3] = {};
  const float xs[3] = {-0.5f, 0.0f, 0.5f};
  for (int32_t i = 0; i < 3; ++i) {
    particles[i] = Particle{{xs[i], 0.0f, 0.5f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {1, 1, 1, 1}, {0.1f, 0.1f, 0, 0}};
  }
  particles[1].position[3] = 0.95f;  // its last step
  // The lists in one buffer: the free list at word 0, the live list read
  // at 4, the one written at 8 (a stale count the sizing clears), then the
  // sorted count.
  Buffer* lists = device->CreateBuffer(BufferKind::Storage, 13 * 4);
  const uint32_t listWords[13] = {5, 0, 0, 0, 3, 0, 1, 2, 7, 0, 0, 0, 0};
  device->Update(lists, 0, listWords, sizeof(listWords));
  // The emitters' tables: record 0 white over the life, its size and speed
  // curves all ones, no force of its own.
  constexpr size_t TableWords = 145408;
  std::vector<uint32_t> tableWords(TableWords, 0u);
  const float one = 1.0f;
  std::memcpy(&tableWords[32], &one, 4);
  std::memcpy(&tableWords[34], &one, 4);
  std::fill(tableWords.begin() + 10240, tableWords.begin() + 10240 + 256, 0xffffffffu);
  for (size_t i = 75776; i < 75776 + 256; ++i) std::memcpy(&tableWords[i], &one, 4);
  Buffer* tables = device->CreateBuffer(BufferKind::Storage, TableWords * 4);
  device->Update(tables, 0, tableWords.data(), TableWords * 4);
  Buffer* pool = device->CreateBuffer(BufferKind::Storage, sizeof(particles));
  device->Update(pool, 0, particles, sizeof(particles));
  // The draw, the dispatch and the sorted draw; two quads an instance (the
  // shader lays 64: those past the live count get no area).
  Buffer* arguments = device->CreateBuffer(BufferKind::Indirect, 52);
  const uint32_t draw[13] = {12, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0};
  device->Update(arguments, 0, draw, sizeof(draw));
  Buffer* indices = device->CreateBuffer(BufferKind::Index, 48);
  const uint32_t corners[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
  device->Update(indices, 0, corners, sizeof(corners));
  Pipeline* sizing = device->CreateComputePipeline(kSpv_particle_arguments_comp, sizeof(kSpv_particle_arguments_comp));
  Pipeline* simulate = device->CreateComputePipeline(kSpv_particle_simulate_comp, sizeof(kSpv_particle_simulate_comp));
  PipelineDesc desc;
  desc.vertexCode = kSpv_particle_vert;
  desc.vertexBytes = sizeof(kSpv_particle_vert);
  desc.fragmentCode = kSpv_particle_frag;
  desc.fragmentBytes = sizeof(kSpv_particle_frag);
  desc.colourCount = 1;
  desc.colourFormats[0] = Format::Rgba8;
  desc.stateWord = state::BlendAdd;
  Pipeline* quads = device->CreatePipeline(desc);
  ASSERT_TRUE(sizing != nullptr && simulate != nullptr && quads != nullptr);
  Image* target = device->CreateImage(Format::Rgba8, Size, Size, 1, Sampled | ColourTarget);

  ASSERT_TRUE(device->BeginFrame());
  EXPECT_FALSE(device->Dispatch(1, 1, 1));  // no compute pipeline bound
  ASSERT_TRUE(device->FillBuffer(lists, 0, 4, 0));
  EXPECT_FALSE(device->FillBuffer(lists, 50, 4, 0));
  const uint32_t bases[4] = {0, 4, 8, 12};
  device->BindPipeline(sizing);
  device->SetUniforms(bases, sizeof(bases));
  device->BindStorageAt(0, arguments);
  device->BindStorageAt(1, lists);
  ASSERT_TRUE(device->Dispatch(1, 1, 1));
  device->BindPipeline(simulate);
  std::vector<float> step(28, 0.0f);
  for (int32_t i = 0; i < 4; ++i) step[static_cast<size_t>(i * 5)] = 1.0f;
  step[17] = -10.0f, step[19] = Step;  // the world's pull and the step
  std::memcpy(&step[20], bases, sizeof(bases));
  device->SetUniforms(step.data(), step.size() * 4);
  device->BindStorageAt(0, pool);
  device->BindStorageAt(2, tables);
  EXPECT_FALSE(device->DispatchIndirect(arguments, 44));  // past the end
  ASSERT_TRUE(device->DispatchIndirect(arguments, 20));
  EXPECT_FALSE(device->CopyBuffer(lists, 32, arguments, 50, 4));
  // The survivors as the draw's instances: more than the one the sizing
  // gave, whose quads past the count draw nothing.
  ASSERT_TRUE(device->CopyBuffer(lists, 32, arguments, 4, 4));
  PassDesc pass;
  pass.colours[0] = target;
  pass.colourCount = 1;
  pass.clearColour = true;
  ASSERT_TRUE(device->BeginPass(pass));
  EXPECT_FALSE(device->Dispatch(1, 1, 1));  // not inside a pass
  device->BindPipeline(quads);
  std::vector<float> constants(32, 0.0f);
  for (int32_t i = 0; i < 4; ++i) constants[static_cast<size_t>(i * 5)] = 1.0f;
  constants[16] = 1.0f, constants[21] = 1.0f;  // right (1, 0, 0), up (0, 1, 0)
  const uint32_t mode[4] = {0, 8, 0, 0};        // the live list written
  std::memcpy(&constants[28], mode, sizeof(mode));
  device->SetUniforms(constants.data(), constants.size() * 4);
  device->BindStorageAt(0, pool);
  device->BindStorageAt(1, lists);
  device->BindIndexBuffer(indices, 0);
  ASSERT_TRUE(device->DrawIndexedIndirect(arguments, 0));
  device->EndPass();
  ASSERT_TRUE(device->EndFrame());
  EXPECT_EQ(device->LastFrame().dispatches, 2);
  ASSERT_TRUE(device->Finish());

  auto words = [&](Buffer* b) { return static_cast<const int32_t*>(device->Mapped(b)); };
  EXPECT_EQ(words(lists)[8], 2);
  EXPECT_EQ(words(lists)[0], 1);
  EXPECT_EQ(words(lists)[1], 1);  // the spent particle's slot
  EXPECT_EQ(words(arguments)[1], 2);
  EXPECT_EQ(words(arguments)[5], 1);
  const auto* moved = static_cast<const Particle*>(device->Mapped(pool));
  for (int32_t i : {0, 2}) {
    EXPECT_FLOAT_EQ(moved[i].position[1], -0.5f * 10.0f * Step * Step) << i;
    EXPECT_FLOAT_EQ(moved[i].velocity[1], -10.0f * Step) << i;
    EXPECT_NEAR(moved[i].position[3], Step, 1e-6f) << i;
  }
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(device->ReadPixels(target, &pixels));
  auto red = [&](float x, float y) {
    const int32_t column = static_cast<int32_t>((x + 1.0f) * 0.5f * Size);
    const int32_t row = static_cast<int32_t>((1.0f - (y + 1.0f) * 0.5f) * Size);
    return pixels[static_cast<size_t>(row * Size + column) * 4];
  };
  EXPECT_EQ(red(-0.5f, -0.05f), 255);  // white over the whole life
  EXPECT_EQ(red(0.5f, -0.05f), 255);
  EXPECT_EQ(red(0.0f, -0.05f), 0);  // the spent one is not drawn
  EXPECT_EQ(red(-0.5f, 0.5f), 0);

  for (Buffer* b : {pool, lists, tables, arguments, indices}) device->DestroyBuffer(b);
  for (Pipeline* p : {sizing, simulate, quads}) device->DestroyPipeline(p);
  device->DestroyImage(target);
}

// A mask drawn into the stencil alone (its left half) gates a full-screen
// draw that passes where the stencil equals 1; a stencil clear sets the
// whole target at once.
TEST_F(VulkanDeviceTest, StencilMasksGateDrawsAndClearsSetThem) {
  constexpr int32_t Size = 16;
  Image* target = device->CreateImage(Format::Rgba8, Size, Size, 1, Sampled | ColourTarget);
  Image* depth = device->CreateImage(Format::Depth32Stencil8, Size, Size, 1, Sampled | DepthTarget);
  ASSERT_TRUE(target != nullptr && depth != nullptr);
  PipelineDesc desc;
  desc.vertexCode = kSpv_screen_vert;
  desc.vertexBytes = sizeof(kSpv_screen_vert);
  desc.fragmentCode = kSpv_ui_frag;
  desc.fragmentBytes = sizeof(kSpv_ui_frag);
  desc.colourCount = 1;
  desc.colourFormats[0] = Format::Rgba8;
  desc.hasDepth = true;
  desc.depthFormat = Format::Depth32Stencil8;
  desc.stateWord = state::ScreenInput | state::NoColour | state::StencilAlways | state::StencilReplace;
  Pipeline* mask = device->CreatePipeline(desc);
  desc.vertexCode = kSpv_fullscreen_vert;
  desc.vertexBytes = sizeof(kSpv_fullscreen_vert);
  desc.stateWord = state::StencilEqual;
  Pipeline* fill = device->CreatePipeline(desc);
  ASSERT_TRUE(mask != nullptr && fill != nullptr);
  const float half = Size / 2;
  const float rect[6][4] = {{0, 0, 0, 0}, {half, 0, 0, 0}, {0, Size, 0, 0},
                            {0, Size, 0, 0}, {half, 0, 0, 0}, {half, Size, 0, 0}};
  Buffer* vertices = device->CreateBuffer(BufferKind::Vertex, sizeof(rect));
  device->Update(vertices, 0, rect, sizeof(rect));
  // UiConstants: target size, multiply, add, colour (green), no clip, solid.
  const float ui[56] = {Size, Size, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};

  struct Case {
    bool drawMask;
    uint32_t clearTo;
    int32_t greenColumns;  // from the left
  };
  for (const Case& c : {Case{true, 0, Size / 2}, Case{false, 1, Size}, Case{false, 0, 0}}) {
    ASSERT_TRUE(device->BeginFrame());
    PassDesc pass;
    pass.colours[0] = target;
    pass.colourCount = 1;
    pass.clearColour = true;
    pass.depth = depth;
    pass.clearDepth = true;
    pass.clearStencil = true;
    pass.stencilValue = c.clearTo;
    ASSERT_TRUE(device->BeginPass(pass));
    device->SetUniforms(ui, sizeof(ui));
    if (c.drawMask) {
      device->BindPipeline(mask);
      device->SetStencil(1, 0xff, 0xff);
      device->BindVertexBuffer(vertices, 0);
      ASSERT_TRUE(device->Draw(6));
    }
    device->BindPipeline(fill);
    device->SetStencil(1, 0xff, 0);
    ASSERT_TRUE(device->Draw(3));
    device->EndPass();
    ASSERT_TRUE(device->EndFrame());
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(device->ReadPixels(target, &pixels));
    for (int32_t y = 0; y < Size; ++y) {
      for (int32_t x = 0; x < Size; ++x) {
        ASSERT_EQ(pixels[static_cast<size_t>(y * Size + x) * 4 + 1], x < c.greenColumns ? 255 : 0)
            << x << "," << y << " clear " << c.clearTo << " mask " << c.drawMask;
      }
    }
  }
  device->DestroyBuffer(vertices);
  device->DestroyPipeline(mask);
  device->DestroyPipeline(fill);
  device->DestroyImage(depth);
  device->DestroyImage(target);
}

// Each draw colours one pixel of its own by its own constants, with blocks
// large enough that a frame's draws need several times the first chunk of
// constants, on the frame's command buffer and on a worker's list alike:
// every pixel shows its own draw's colour. A block past the largest size is
// refused, and so is the draw after it.
TEST_F(VulkanDeviceTest, ConstantsPastTheRingStayWithTheirDraws) {
  constexpr int32_t Size = 20;
  constexpr size_t BlockBytes = 16 * 1024;  // 400 draws: 6.4 MB of constants
  Image* target = device->CreateImage(Format::Rgba8, Size, Size, 1, Sampled | ColourTarget);
  PipelineDesc desc;
  desc.vertexCode = kSpv_screen_vert;
  desc.vertexBytes = sizeof(kSpv_screen_vert);
  desc.fragmentCode = kSpv_ui_frag;
  desc.fragmentBytes = sizeof(kSpv_ui_frag);
  desc.colourCount = 1;
  desc.colourFormats[0] = Format::Rgba8;
  desc.stateWord = state::ScreenInput;
  Pipeline* pipeline = device->CreatePipeline(desc);
  ASSERT_TRUE(target != nullptr && pipeline != nullptr);
  // A square of two triangles over each pixel, in pixel order.
  std::vector<float> quads;
  for (int32_t y = 0; y < Size; ++y) {
    for (int32_t x = 0; x < Size; ++x) {
      const float x0 = static_cast<float>(x), y0 = static_cast<float>(y), x1 = x0 + 1, y1 = y0 + 1;
      const float corners[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x0, y1}, {x1, y0}, {x1, y1}};
      for (const auto& c : corners) quads.insert(quads.end(), {c[0], c[1], 0.0f, 0.0f});
    }
  }
  Buffer* vertices = device->CreateBuffer(BufferKind::Vertex, quads.size() * sizeof(float));
  ASSERT_TRUE(device->Update(vertices, 0, quads.data(), quads.size() * sizeof(float)));
  // UiConstants: target size, multiply, add, the pixel's colour, no clip,
  // solid; the rest of the block is padding.
  auto colourOf = [](int32_t i) {
    return std::array<uint8_t, 3>{static_cast<uint8_t>(i % Size * 12), static_cast<uint8_t>(i / Size * 12),
                                  static_cast<uint8_t>(255 - i % 7 * 30)};
  };
  std::vector<float> block(BlockBytes / sizeof(float), 0.0f);
  auto fill = [&](int32_t i) {
    const std::array<uint8_t, 3> c = colourOf(i);
    const float head[24] = {Size, Size, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1,
                            0, 0, 0, 0, 0, 0, 0, 0};
    std::copy(std::begin(head), std::end(head), block.begin());
  };
  const std::vector<uint8_t> tooLarge(65536 + 16, 0);
  CommandList* list = device->CreateCommandList();
  ASSERT_NE(list, nullptr);
  PassDesc pass;
  pass.colours[0] = target;
  pass.colourCount = 1;
  pass.clearColour = true;
  for (bool onList : {false, true}) {
    ASSERT_TRUE(device->BeginFrame());
    // Draws one pixel; false when the draw was refused.
    auto draw = [&](auto* to, int32_t i) {
      fill(i);
      EXPECT_TRUE(to->SetUniforms(block.data(), BlockBytes)) << i;
      to->BindVertexBuffer(vertices, static_cast<size_t>(i) * 6 * 4 * sizeof(float));
      return to->Draw(6);
    };
    auto record = [&](auto* to) {
      to->BindPipeline(pipeline);
      for (int32_t i = 0; i < Size * Size; ++i) ASSERT_TRUE(draw(to, i)) << i;
      // A refused block leaves the next draw without constants: refused.
      EXPECT_FALSE(to->SetUniforms(tooLarge.data(), tooLarge.size()));
      to->BindVertexBuffer(vertices, 0);
      EXPECT_FALSE(to->Draw(6));
    };
    if (onList) {
      ASSERT_TRUE(list->Begin(pass));
      record(list);
      ASSERT_TRUE(list->End());
      ASSERT_TRUE(device->ExecutePass(pass, &list, 1));
    } else {
      ASSERT_TRUE(device->BeginPass(pass));
      record(device.get());
      device->EndPass();
    }
    ASSERT_TRUE(device->EndFrame());
    EXPECT_EQ(device->LastFrame().draws, Size * Size);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(device->ReadPixels(target, &pixels));
    int32_t wrong = 0;
    for (int32_t i = 0; i < Size * Size; ++i) {
      const std::array<uint8_t, 3> c = colourOf(i);
      for (int32_t k = 0; k < 3; ++k) {
        if (std::abs(pixels[static_cast<size_t>(i) * 4 + k] - c[k]) > 1) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << (onList ? "on a list" : "on the frame");
  }
  device->DestroyCommandList(list);
  device->DestroyBuffer(vertices);
  device->DestroyPipeline(pipeline);
  device->DestroyImage(target);
}

// A device buffer is filled through copies in the order of the updates: one
// before the frame reaches its first pass, one between two passes reaches
// the second only; the host has no pointer to it and no copy runs inside a
// pass.
TEST_F(VulkanDeviceTest, DeviceBuffersTakeTheirUpdatesInOrder) {
  constexpr int32_t Size = 8;
  PipelineDesc desc;
  desc.vertexCode = kSpv_screen_vert;
  desc.vertexBytes = sizeof(kSpv_screen_vert);
  desc.fragmentCode = kSpv_ui_frag;
  desc.fragmentBytes = sizeof(kSpv_ui_frag);
  desc.colourCount = 1;
  desc.colourFormats[0] = Format::Rgba8;
  desc.stateWord = state::ScreenInput;
  Pipeline* pipeline = device->CreatePipeline(desc);
  Image* targets[2] = {device->CreateImage(Format::Rgba8, Size, Size, 1, Sampled | ColourTarget),
                       device->CreateImage(Format::Rgba8, Size, Size, 1, Sampled | ColourTarget)};
  Buffer* vertices = device->CreateDeviceBuffer(BufferKind::Vertex, 6 * 4 * sizeof(float));
  ASSERT_TRUE(pipeline != nullptr && targets[0] != nullptr && targets[1] != nullptr && vertices != nullptr);
  EXPECT_EQ(device->Mapped(vertices), nullptr);
  // The left or the right half of the target.
  auto half = [](bool right) {
    const float x0 = right ? Size / 2 : 0, x1 = right ? Size : Size / 2, y1 = Size;
    return std::vector<float>{x0, 0, 0, 0, x1, 0, 0, 0, x0, y1, 0, 0, x0, y1, 0, 0, x1, 0, 0, 0, x1, y1, 0, 0};
  };
  // UiConstants: target size, multiply, add, white, no clip, solid.
  const float ui[56] = {Size, Size, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<float> left = half(false), right = half(true);
  ASSERT_TRUE(device->Update(vertices, 0, left.data(), left.size() * sizeof(float)));
  ASSERT_TRUE(device->BeginFrame());
  for (int32_t t = 0; t < 2; ++t) {
    if (t == 1) {
      ASSERT_TRUE(device->Update(vertices, 0, right.data(), right.size() * sizeof(float)));
    }
    PassDesc pass;
    pass.colours[0] = targets[t];
    pass.colourCount = 1;
    pass.clearColour = true;
    ASSERT_TRUE(device->BeginPass(pass));
    EXPECT_FALSE(device->Update(vertices, 0, right.data(), right.size() * sizeof(float)));
    device->BindPipeline(pipeline);
    ASSERT_TRUE(device->SetUniforms(ui, sizeof(ui)));
    device->BindVertexBuffer(vertices, 0);
    ASSERT_TRUE(device->Draw(6));
    device->EndPass();
  }
  ASSERT_TRUE(device->EndFrame());
  for (int32_t t = 0; t < 2; ++t) {
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(device->ReadPixels(targets[t], &pixels));
    for (int32_t x = 0; x < Size; ++x) {
      const bool lit = (x >= Size / 2) == (t == 1);
      EXPECT_EQ(pixels[static_cast<size_t>(Size / 2 * Size + x) * 4], lit ? 255 : 0) << "target " << t << " x " << x;
    }
  }
  device->DestroyBuffer(vertices);
  for (Image* target : targets) device->DestroyImage(target);
  device->DestroyPipeline(pipeline);
}

TEST_F(VulkanDeviceTest, ALostDeviceRefusesEverythingAfterwards) {
  Image* target = device->CreateImage(Format::Rgba8, 4, 4, 1, Sampled | ColourTarget);
  ASSERT_TRUE(device->BeginFrame());
  device->DestroyImage(target);
  device->SimulateLossOnNextSubmit();
  EXPECT_FALSE(device->EndFrame());
  EXPECT_TRUE(device->IsLost());
  EXPECT_FALSE(device->BeginFrame());
  EXPECT_EQ(device->CreateImage(Format::Rgba8, 4, 4, 1, Sampled), nullptr);
  EXPECT_EQ(device->CreateBuffer(BufferKind::Index, 16), nullptr);
}

TEST(VulkanDeviceCreateTest, NoDriverGivesNoDeviceAndAReason) {
  const char* previous = std::getenv("VK_DRIVER_FILES");
  const std::string kept = previous != nullptr ? previous : "";
  setenv("VK_DRIVER_FILES", "/nonexistent/driver.json", 1);
  std::string why;
  std::unique_ptr<Device> device = Device::Create(DeviceOptions{}, &why);
  if (previous != nullptr) {
    setenv("VK_DRIVER_FILES", kept.c_str(), 1);
  } else {
    unsetenv("VK_DRIVER_FILES");
  }
  EXPECT_EQ(device, nullptr);
  EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace engine::platform::gpu
