// The frame's end: the composed output (the graph's frame output) handed
// to the frame's last work (the window's present), the device frame ended,
// the frame's statistics and pass-group times kept, and the meshes no
// longer drawn dropped after a while.
#include <algorithm>
#include <iterator>

#include "render/scenedraw/scene_passes.h"
#include "render/scenedraw/texture_table.h"

namespace engine {

namespace gpu = platform::gpu;

namespace {

constexpr uint64_t UnusedFrames = 120;

}  // namespace

void SceneRenderer::CollectGroupTimers() {
  for (int32_t g = 0; g < PassGroupCount; ++g) {
    uint64_t nanoseconds = 0;
    if (groupPending_[g] && device_->Ready(groupTimers_[g]) && device_->Result(groupTimers_[g], &nanoseconds)) {
      groupMilliseconds_[g] = static_cast<double>(nanoseconds) * 1e-6;
      groupPending_[g] = false;
    }
  }
  std::fill(std::begin(groupBegun_), std::end(groupBegun_), false);
}

void SceneRenderer::KeepScaledCapture() {
  if (scaledCapturePicture_ == NoScenePicture) return;
  gpu::Image* source = scaledCapturePicture_ == MainScenePicture ? Output() : ExtraOutput(scaledCapturePicture_);
  if (source == nullptr) return;
  const int32_t width = device_->ImageWidth(source), height = device_->ImageHeight(source);
  // Remade at the picture's size: one of another shape, even of as many
  // pixels, would keep only the overlap.
  if (scaledCapture_ != nullptr &&
      (device_->ImageWidth(scaledCapture_) != width || device_->ImageHeight(scaledCapture_) != height ||
       device_->ImageFormat(scaledCapture_) != device_->ImageFormat(source))) {
    device_->DestroyImage(scaledCapture_);
    scaledCapture_ = nullptr;
  }
  if (scaledCapture_ == nullptr) scaledCapture_ = device_->CreateImage(device_->ImageFormat(source), width, height, 1, gpu::Sampled);
  scaledCaptured_ = scaledCapture_ != nullptr && device_->CopyImage(source, scaledCapture_, 0, 0);
}

bool SceneRenderer::EndSceneFrame(Frame& f, bool ran) {
  if (f.fullViewOpen) EndGroup(PassGroup::FullView);
  if (frameEnd_ && ran) frameEnd_(Output());
  scaledCaptured_ = false;
  if (ran) KeepScaledCapture();
  scaledCapturePicture_ = NoScenePicture;
  const bool ok = device_->EndFrame() && ran;
  const gpu::FrameStats& stats = device_->LastFrame();
  if (ok) {
    last_ = SceneFrameStats{stats.draws, stats.triangles, stats.gpuMilliseconds};
    last_.shadowCascades = f.shadows ? f.cascades.count : 0;
    lastViews_ = f.views;
    lastSharedViews_ = static_cast<int32_t>(f.sharedViews.size());
    // A group a timed frame did not run took none of it (the views beside
    // the main one run only on some frames), rather than its last time.
    if ((frame_ - 1) % GroupTimedEvery == 0) {
      for (int32_t g = 0; g < PassGroupCount; ++g) {
        if (!groupBegun_[g] && !groupPending_[g]) groupMilliseconds_[g] = 0.0;
      }
    }
    std::copy(std::begin(groupMilliseconds_), std::end(groupMilliseconds_), std::begin(last_.groupMilliseconds));
  }

  textures_->EndFrame();
  // Meshes no longer drawn go after a while.
  for (auto it = meshes_.begin(); it != meshes_.end();) {
    if (frame_ - it->second.lastFrame > UnusedFrames) {
      Release(&it->second);
      it = meshes_.erase(it);
    } else {
      ++it;
    }
  }
  return ok;
}

}  // namespace engine
