#pragma once
// The size of the frame the UI and the effects are drawn over, taken from
// its owner: the program's renderer's output (the window's drawable size,
// or the headless frame size), whichever device draws the frames. Only
// where no renderer runs (a tool or test over the recorder alone) is it the
// recorder's output surface.
#include <cstdint>

namespace engine {

struct FrameOutputSize {
  int32_t width = 0;
  int32_t height = 0;
};

// False (the size left at 0 x 0) with neither a renderer nor a recorder.
bool GetFrameOutputSize(FrameOutputSize* size);

}  // namespace engine
