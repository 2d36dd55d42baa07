#pragma once
#include <cstdio>

namespace engine {

// Lines on the texture and shader codecs of this machine, written to `out`: the
// instruction-set level and variant, the PSNR of a generated image in BC1,
// BC3 and ETC1, and how much of a compiled shader's size its blob keeps.
void PrintCodecReport(std::FILE* out);

}  // namespace engine
