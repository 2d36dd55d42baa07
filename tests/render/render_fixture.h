#pragma once
// A recording device, the front end's journal, a view set and a renderer
// over the module's pass jobs, with the render settings and frame globals
// restored after each test.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/files.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "render/frame/frame_record.h"
#include "render/frame/output_capture.h"
#include "render/frame/render_settings.h"
#include "render/frame/renderer.h"
#include "render/scene/render_pass_jobs.h"

namespace engine::testing {

using platform::RenderEvent;
using platform::RenderEventKind;

// Every option of the render settings on.
inline void TurnEveryOptionOn(RenderSettings& s) {
  s.temporalAA = true;
  s.effectMask = true;
  s.viewSetPreparation = true;
  s.cascadeA = true;
  s.cascadeSplit = true;
  s.auxiliaryLighting = true;
  s.outputScaling = true;
  s.preOutput = true;
  s.viewIndex = true;
  s.pooledOverlay = true;
  s.clearTarget = true;
  s.sceneClear = true;
  s.fullScene = true;
  s.screenSpace = true;
  s.effectLighting = true;
  s.specialLighting = true;
  s.transparentClear = true;
  s.particleKick = true;
  s.resolveMode = 2;
}

// What the renderer's output stream handed on: its frames, the last
// picture and how often the factor (`factor`) was asked.
struct StreamSeen {
  int32_t frames = 0, width = 0, height = 0, pitch = 0, asked = 0;
  std::vector<uint8_t> pixels;
  const uint8_t* At(int32_t x, int32_t y) const {
    return pixels.data() + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * 4;
  }
};
inline void StreamInto(Renderer& renderer, StreamSeen* seen, int32_t factor) {
  renderer.SetStreamCallbacks(
      [seen](const uint8_t* pixels, int32_t pitch, int32_t w, int32_t h) {
        ++seen->frames;
        seen->width = w, seen->height = h, seen->pitch = pitch;
        seen->pixels.assign(pixels, pixels + static_cast<size_t>(pitch) * h);
      },
      [seen, factor] { return ++seen->asked, factor; });
}

// The width and height in a PNG file's header.
inline std::pair<uint32_t, uint32_t> PngSize(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ReadWholeFile(path.string().c_str(), &bytes));
  if (bytes.size() < 24) return {0, 0};
  auto word = [&](size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
  };
  return {word(16), word(20)};
}

// The whole picture of the last screenshot taken.
struct Picture {
  int32_t width = 0, height = 0, pitch = 0;
  std::vector<uint8_t> pixels;
  const uint8_t* At(int32_t x, int32_t y) const { return &pixels[static_cast<size_t>(y * pitch + x * 4)]; }
};
inline Picture g_picture;
inline bool KeepPicture(const CapturedImage& image) {
  g_picture.width = image.desc.width;
  g_picture.height = image.desc.height;
  g_picture.pitch = image.rowPitch;
  g_picture.pixels.assign(image.pixels, image.pixels + image.bytes);
  return true;
}

// Whether a line of `lines` (a run report's) holds `text`.
inline bool AnyLineHas(const std::vector<std::string>& lines, std::string_view text) {
  for (const std::string& line : lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

class RenderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSettings_ = GetRenderSettings();
    savedGlobals_ = GetRenderFrameGlobals();
    previous_ = platform::SetRenderDevice(&device);
    previousJournal_ = SetFrameJournal(&journal);
    previousTextures_ = platform::SetTextureRegister(&textures);
    renderer = std::make_unique<Renderer>(&device, &views, GetModuleRenderPassJobs(), &modules);
    camera.SetPosition({0.0f, 1.0f, -5.0f});
    camera.LookAlong({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
    renderer->activeCamera = &camera;
  }
  void TearDown() override {
    renderer.reset();
    SetFrameJournal(previousJournal_);
    platform::SetTextureRegister(previousTextures_);
    platform::SetRenderDevice(previous_);
    GetRenderSettings() = savedSettings_;
    GetRenderFrameGlobals() = savedGlobals_;
  }

  // One whole frame: the view set-up and the frame on the recording device.
  FrameReport Frame(uint32_t frameFlags = 1) {
    BeginFrame(++counter);
    views.Clear();
    views.frameParity = static_cast<int32_t>(counter);
    renderer->SetupViews(&views, false);
    if (extraViews) extraViews(views);
    renderer->RenderFrame(frameFlags);
    return EndFrame();
  }

  // The renderer's context's frame (its recorder's) and the journal's, as
  // the frame job runs them.
  void BeginFrame(uint32_t frame) {
    renderer->BeginContextFrame(frame);
    journal.BeginFrame(frame);
  }
  FrameReport EndFrame() {
    const FrameReport report = journal.EndFrame(renderer->Context()->ScopeDepth());
    renderer->EndContextFrame();
    return report;
  }

  // The renderer anew without a recorder, and none installed: the step
  // sequence runs on the renderer's own context, as in a run that makes no
  // recorder.
  void UseNoRecorder() {
    renderer = std::make_unique<Renderer>(nullptr, &views, GetModuleRenderPassJobs(), &modules);
    renderer->activeCamera = &camera;
    platform::SetRenderDevice(nullptr);
  }

  // One view alone, after the set-up, with an empty pass context.
  FrameReport View(int32_t index, uint32_t frameFlags = 0) {
    BeginFrame(++counter);
    renderer->passContext = ViewPassContext{};
    renderer->RenderView(frameFlags, index);
    // What the view keeps for a next frame is the caller's, as with the frame.
    RenderTargetPool::SetRetained(renderer->passContext.outputTarget, true);
    for (Texture* kept : renderer->passContext.temporalResults) RenderTargetPool::SetRetained(kept, true);
    return EndFrame();
  }

  FrameTree Tree() const { return BuildFrameTree(journal); }
  std::string Markers() const { return FormatMarkers(Tree().roots); }
  std::vector<std::pair<uint32_t, uint32_t>> Acquires() const {
    return AcquireRows(journal.Events(), journal.EventCount());
  }
  // The module steps recorded, in order.
  std::vector<RenderStep> Steps() const {
    std::vector<RenderStep> steps;
    for (int32_t i = 0; i < device.EventCount(); ++i) {
      if (device.Events()[i].kind == RenderEventKind::ModuleStep) {
        steps.push_back(static_cast<RenderStep>(device.Events()[i].a));
      }
    }
    return steps;
  }
  bool HasStep(RenderStep step) const {
    for (RenderStep s : Steps()) {
      if (s == step) return true;
    }
    return false;
  }
  int32_t CountOps(platform::ContextOp op) const {
    int32_t n = 0;
    for (int32_t i = 0; i < device.EventCount(); ++i) {
      const RenderEvent& e = device.Events()[i];
      n += e.kind == RenderEventKind::ContextOp && e.op == op ? 1 : 0;
    }
    return n;
  }

  platform::RenderDevice device{1280, 720};
  FrameJournal journal{1280, 720};
  // The engine's named textures, the test's own so each starts empty.
  platform::TextureRegister textures;
  ViewSet views;
  RenderCamera camera;
  RenderModules modules;
  std::unique_ptr<Renderer> renderer;
  uint32_t counter = 0;
  void (*extraViews)(ViewSet& views) = nullptr;

 private:
  RenderSettings savedSettings_;
  RenderFrameGlobals savedGlobals_;
  platform::RenderDevice* previous_ = nullptr;
  FrameJournal* previousJournal_ = nullptr;
  platform::TextureRegister* previousTextures_ = nullptr;
};

}  // namespace engine::testing
