// The renderer's small services for other subsystems: the resolution scale
// setting, a texture drawn to the screen, the effect helpers' per-view time,
// the display modes as one text and the per-frame draw callbacks.
#include <cstdio>
#include <string>

#include "platform/os/displays.h"
#include "platform/render/render_device.h"
#include "render/frame/render_settings.h"
#include "render/frame/renderer.h"

namespace engine {
namespace {

constexpr uint32_t ViewBitsWithoutEffectTime = ViewBit2 | ViewSlot | ViewRenderTexture;  // bits 2, 3 and 6
constexpr uint32_t ScreenTexturePipeline = 0;
constexpr uint64_t ScreenTextureState = 0x400400001ull;
constexpr uint32_t ScreenTextureStencil = 255;

}  // namespace

void Renderer::SetResolutionScale(float x, float y) {
  RenderSettings& settings = GetRenderSettings();
  if (x == settings.resolutionScale[0] && y == settings.resolutionScale[1]) return;
  settings.resolutionScale[0] = x;
  settings.resolutionScale[1] = y;
  MutexLock lock(requestMutex);
  if (changeRequests != nullptr) changeRequests->resizePending = 1;
}

bool Renderer::AddDrawCallback(DrawCallback callback) {
  if (callback == nullptr) return false;
  MutexLock lock(drawCallbackLock_);
  if (drawCallbackCount_ >= MaxHooks) return false;
  for (int32_t i = 0; i < drawCallbackCount_; ++i)
    if (drawCallbacks_[i] == callback) return false;
  drawCallbacks_[drawCallbackCount_++] = callback;
  return true;
}

bool Renderer::RemoveDrawCallback(DrawCallback callback) {
  MutexLock lock(drawCallbackLock_);
  for (int32_t i = 0; i < drawCallbackCount_; ++i) {
    if (drawCallbacks_[i] != callback) continue;
    for (int32_t j = i + 1; j < drawCallbackCount_; ++j) drawCallbacks_[j - 1] = drawCallbacks_[j];
    drawCallbacks_[--drawCallbackCount_] = nullptr;
    return true;
  }
  return false;
}

int32_t Renderer::DrawCallbackCount() const {
  MutexLock lock(drawCallbackLock_);
  return drawCallbackCount_;
}

void Renderer::RunDrawCallbacks() {
  // Held while they run: a removal returns only once no run can call it.
  MutexLock lock(drawCallbackLock_);
  for (int32_t i = 0; i < drawCallbackCount_; ++i) drawCallbacks_[i]();
}

float Renderer::SumEffectTimes() {
  float last = 0.0f;
  for (uint32_t i = 0; i < viewSet_->viewCount; ++i) {
    ViewRecord* view = &viewSet_->views[i];
    if ((view->viewFlags & ViewBitsWithoutEffectTime) != 0) continue;
    ModuleStep(RenderStep::EffectViewTime, context_, view, static_cast<int32_t>(i));
    last = modules_->answers.effectViewTime;
  }
  return last;
}

void Renderer::DrawTextureToScreen(Texture* texture) {
  if (texture == nullptr) return;
  platform::PipelineOptions options;  // colour factors 1.0
  options.state = ScreenTextureState;
  options.stencil = ScreenTextureStencil;
  options.textures[0] = texture;
  context_->SetPipeline(ScreenTexturePipeline, options);
  // A strip of four vertices {x, y, u, v} over the texture's size.
  const float w = static_cast<float>(texture->Width());
  const float h = static_cast<float>(texture->Height());
  const float quad[16] = {0.0f, 0.0f, 0.0f, 0.0f, w, 0.0f, 1.0f, 0.0f, 0.0f, h, 0.0f, 1.0f, w, h, 1.0f, 1.0f};
  context_->DrawStrip(quad, 4);
}

EngineString DisplayModeText() {
  std::string text;
  bool first = true;
  for (const platform::DisplayAdapter& adapter : platform::GetDisplayAdapters()) {
    for (const platform::DisplayOutput& output : adapter.outputs) {
      for (const platform::DisplayMode& mode : output.modes) {
        char entry[64];
        std::snprintf(entry, sizeof(entry), "%dx%d %dHz", mode.width, mode.height, mode.refreshRate);
        if (!first) text += DisplayModeSeparator;
        first = false;
        text += entry;
        // An entry holding the separator would make the list ambiguous.
        if (std::string(entry).find(DisplayModeSeparator) != std::string::npos) return EngineString(text);
      }
    }
  }
  return EngineString(text);
}

}  // namespace engine
