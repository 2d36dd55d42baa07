#pragma once
// The frame's UI pass: the callbacks the UI host adds to draw the UI into
// the frame, and the render targets of the frame that UI textures may stand
// for, by id.
#include <cstdint>

namespace engine {

namespace platform {
class CommandContext;
class Texture;
}  // namespace platform

using UiRenderCallback = void (*)(platform::CommandContext* context, platform::Texture* frameTexture);

// Appends a callback (at most 16; false when full or null).
bool AddUiRenderCallback(UiRenderCallback callback);
// Removes the first matching entry; later entries move down.
bool RemoveUiRenderCallback(UiRenderCallback callback);
int32_t UiRenderCallbackCount();
// The UI pass: inside GPU marker 31, every callback in order, when the frame
// allows the UI (a frame count above 0 and bit 1 of the state clear).
void RunUiRenderCallbacks(platform::CommandContext* context, platform::Texture* frameTexture, uint32_t frameCount,
                          uint32_t stateFlags);

// Render targets by id (at most 32 registered at once).
bool RegisterFrameRenderTarget(int32_t id, platform::Texture* target);
void UnregisterFrameRenderTarget(int32_t id);
platform::Texture* GetFrameRenderTarget(int32_t id);

}  // namespace engine
