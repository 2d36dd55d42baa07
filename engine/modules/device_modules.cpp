// The engine-core modules of the devices: window, rendering, input,
// network and audio. None has work yet: the program runs without a window,
// a render device or sound hardware.
#include "engine/modules/engine_modules.h"

namespace engine {

bool WindowModule::Init(ServiceRegistry*) { return true; }
void WindowModule::Shutdown(ServiceRegistry*) {}

bool RenderDeviceModule::Init(ServiceRegistry*) { return true; }
void RenderDeviceModule::Shutdown(ServiceRegistry*) {}

bool TextureManagerModule::Init(ServiceRegistry*) { return true; }
void TextureManagerModule::Shutdown(ServiceRegistry*) {}

bool ShaderLibraryModule::Init(ServiceRegistry*) { return true; }
void ShaderLibraryModule::Shutdown(ServiceRegistry*) {}

bool InputDeviceModule::Init(ServiceRegistry*) { return true; }
void InputDeviceModule::Shutdown(ServiceRegistry*) {}

bool NetworkSocketModule::Init(ServiceRegistry*) { return true; }
void NetworkSocketModule::Shutdown(ServiceRegistry*) {}

bool AudioDeviceModule::Init(ServiceRegistry*) { return true; }
void AudioDeviceModule::Shutdown(ServiceRegistry*) {}

}  // namespace engine
