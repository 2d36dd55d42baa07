// The engine-core modules of the devices: window, rendering, input,
// network and audio. None has work yet but the texture manager's, which
// makes the run's register of named textures: the program runs without a
// window, a render device or sound hardware.
#include "engine/modules/engine_modules.h"

#include <new>

#include "platform/render/texture_register.h"

namespace engine {

namespace {

// The run's register of named textures: made before every module that
// names a texture and gone after them, so what the run made, it frees.
platform::TextureRegister* g_runTextures = nullptr;

}  // namespace

bool WindowModule::Init(ServiceRegistry*) { return true; }
void WindowModule::Shutdown(ServiceRegistry*) {}

bool RenderDeviceModule::Init(ServiceRegistry*) { return true; }
void RenderDeviceModule::Shutdown(ServiceRegistry*) {}

bool TextureManagerModule::Init(ServiceRegistry*) {
  if (g_runTextures != nullptr) return true;
  g_runTextures = new (std::nothrow) platform::TextureRegister();
  if (g_runTextures == nullptr) return false;
  platform::SetTextureRegister(g_runTextures);
  return true;
}

void TextureManagerModule::Shutdown(ServiceRegistry*) {
  if (g_runTextures == nullptr) return;
  // Another register installed since (a test's) stays installed.
  if (platform::GetTextureRegister() == g_runTextures) platform::SetTextureRegister(nullptr);
  delete g_runTextures;
  g_runTextures = nullptr;
}

bool ShaderLibraryModule::Init(ServiceRegistry*) { return true; }
void ShaderLibraryModule::Shutdown(ServiceRegistry*) {}

bool InputDeviceModule::Init(ServiceRegistry*) { return true; }
void InputDeviceModule::Shutdown(ServiceRegistry*) {}

bool NetworkSocketModule::Init(ServiceRegistry*) { return true; }
void NetworkSocketModule::Shutdown(ServiceRegistry*) {}

bool AudioDeviceModule::Init(ServiceRegistry*) { return true; }
void AudioDeviceModule::Shutdown(ServiceRegistry*) {}

}  // namespace engine
