#include "audio/audio_view.h"

#include "render/frame/render_camera.h"
#include "render/scene/scene_module.h"

namespace engine {

namespace {

const Matrix4* DefaultViewSource(int32_t index) {
  if (index != 0) return nullptr;
  const SceneFrontEnd* front = GetSceneFrontEnd();
  return front != nullptr && front->camera != nullptr ? &front->camera->world : nullptr;
}

AudioViewSource g_source = nullptr;

}  // namespace

const Matrix4* GetView(int32_t index) { return (g_source != nullptr ? g_source : &DefaultViewSource)(index); }

AudioViewSource SetAudioViewSource(AudioViewSource source) {
  AudioViewSource old = g_source;
  g_source = source;
  return old;
}

}  // namespace engine
