// The texture kernels built for one instruction set (flags set by the build).
#define TEXTURE_VARIANT sse41
#define TEXTURE_LANES 4
#define TEXTURE_FUSED 0
#include "codecs/texture/kernel_body.inc"
