/*
 * Answers audio view queries through a replaceable source function. With no source installed,
 * index 0 gives the world matrix of the renderer's active camera, or else of the front end's own
 * camera, and other indices give null.
 */
#include "audio/audio_view.h"

#include "render/frame/render_camera.h"
#include "render/frame/renderer.h"
#include "render/scene/scene_module.h"

namespace engine {

namespace {

const Matrix4* DefaultViewSource(int32_t index) {
  if (index != 0) return nullptr;
  // The camera the frame renders: the main view once one is set.
  const SceneFrontEnd* front = GetSceneFrontEnd();
  if (front == nullptr) return nullptr;
  const RenderCamera* camera = front->renderer != nullptr && front->renderer->activeCamera != nullptr
                                   ? front->renderer->activeCamera
                                   : front->camera;
  // The pointer leads into the camera itself, so it must not be kept beyond the camera's life.
  return camera != nullptr ? &camera->world : nullptr;
}

AudioViewSource g_source = nullptr;

}  // namespace

const Matrix4* GetAudioView(int32_t index) { return (g_source != nullptr ? g_source : &DefaultViewSource)(index); }

AudioViewSource SetAudioViewSource(AudioViewSource source) {
  AudioViewSource old = g_source;
  g_source = source;
  return old;
}

}  // namespace engine
