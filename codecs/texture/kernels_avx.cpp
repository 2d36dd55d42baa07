// The texture kernels built for one instruction set (flags set by the build).
#define TEXTURE_VARIANT avx
#define TEXTURE_LANES 8
#define TEXTURE_FUSED 0
#include "codecs/texture/kernel_body.inc"
