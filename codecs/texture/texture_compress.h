#pragma once
// Texture block compression: surfaces of 8-bit RGBA pixels to BC1, BC3 and
// ETC1 blocks, on the best instruction set of the processor.
//
// Every kernel exists in four variants built from one source (AVX2 with FMA,
// AVX, SSE4.1, SSE2) and encodes a batch of 8 or 4 neighbouring blocks at
// once, one block per SIMD lane; each block's result depends on its own 16
// pixels only. The variant comes from the instruction-set level, detected
// once per process.
//
// Output layout: with B the block size (8 bytes BC1/ETC1, 16 bytes BC3),
// block (bx, by) lies at byte by * width * B/4 + bx * B, written as B/4
// little-endian 32-bit words; only the width/4 whole blocks of each of the
// height/4 whole block rows are written. The caller provides at least
// (height/4 - 1) * width * B/4 + (width/4) * B bytes when height >= 4.
#include <cstdint>

namespace engine {

struct TextureSurface {
  const uint8_t* pixels;  // first byte of the top-left pixel
  int32_t width;
  int32_t height;
  int32_t stride;  // bytes from one pixel row to the next; may be negative
};

// The BC7 encoder's settings record (its encoder calls it Bc7EncoderSettings).
struct Bc7Options {
  uint8_t tryModes0And2;
  uint8_t tryModes1And3And7;
  uint8_t tryModes4And5;
  uint8_t tryMode6;
  int32_t refineIterations[8];
  uint8_t skipMode2;
  int32_t mode1Partitions;
  int32_t mode3Partitions;
  int32_t mode7Partitions;
  int32_t firstRotatedChannel;
  int32_t rotatedChannelRefineIterations;
  int32_t channels;
};

struct Bc6hOptions {
  uint8_t exhaustiveModes;
  uint8_t fastMode1;
  int32_t oneRegionRefineIterations;
  int32_t twoRegionRefineIterations;
  int32_t twoRegionPartitions;
};

using Bc7EncoderSettings = Bc7Options;
// The BC6H encoder's name for its record.
using Bc6hSettings = Bc6hOptions;

// BC1 (and only BC1: the colour half of BC3 is always encoded at effort 1).
// Every candidate pair of endpoints is measured by the error of the block a
// decoder expands from it, and the least is kept.
struct Bc1Options {
  int32_t refineIterations;    // least-squares refinements while the error falls, 0 to 8
  uint8_t clusterFit;          // 1: every split of the pixels ordered along the axis
  uint8_t threeColourMode;     // 1: the three-colour palette too (never its transparent code)
  uint8_t endpointNeighbours;  // 1: endpoint codes one step away, while the error falls
};

struct Etc1Options {
  int32_t groupingCandidates;  // best-ranked groupings refined, 1 to 165
};

// Presets: each stores the fields of its effort level and nothing else.
void SetBc7OpaqueEffort1(Bc7Options* options);
void SetBc7OpaqueEffort2(Bc7Options* options);
void SetBc7OpaqueEffort3(Bc7Options* options);
void SetBc7OpaqueEffort4(Bc7Options* options);
void SetBc7OpaqueEffort5(Bc7Options* options);
void SetBc7AlphaEffort1(Bc7Options* options);
void SetBc7AlphaEffort2(Bc7Options* options);
void SetBc7AlphaEffort3(Bc7Options* options);
void SetBc7AlphaEffort4(Bc7Options* options);
void SetBc7AlphaEffort5(Bc7Options* options);
void SetBc6hEffort1(Bc6hOptions* options);
void SetBc6hEffort2(Bc6hOptions* options);
void SetBc6hEffort3(Bc6hOptions* options);
void SetBc6hEffort4(Bc6hOptions* options);
void SetBc6hEffort5(Bc6hOptions* options);
void SetEtc1Effort1(Etc1Options* options);
// BC1: effort 1 is what EncodeBc1Blocks without settings does (the axis
// fit, the single colour and three refinements); effort 2 adds the cluster
// fit, the endpoint neighbours and the three-colour palette.
void SetBc1Effort1(Bc1Options* options);
void SetBc1Effort2(Bc1Options* options);
// The BC6H encoder's names for its presets (quality 0 is effort 1).
inline void SetBc6hQuality0(Bc6hSettings* s) { SetBc6hEffort1(s); }
inline void SetBc6hQuality1(Bc6hSettings* s) { SetBc6hEffort2(s); }
inline void SetBc6hQuality2(Bc6hSettings* s) { SetBc6hEffort3(s); }
inline void SetBc6hQuality3(Bc6hSettings* s) { SetBc6hEffort4(s); }
inline void SetBc6hQuality4(Bc6hSettings* s) { SetBc6hEffort5(s); }

// The compression calls. A null surface, pixel pointer, output or settings
// record does nothing; a height below 4 writes nothing.
void EncodeBc1Blocks(const TextureSurface* surface, uint8_t* output);
void EncodeBc1Blocks(const TextureSurface* surface, uint8_t* output, const Bc1Options* settings);
void EncodeBc3Blocks(const TextureSurface* surface, uint8_t* output);
void EncodeEtc1Blocks(const TextureSurface* surface, uint8_t* output, const Etc1Options* settings);
// BC7: 16-byte blocks; the settings choose the modes tried (see the presets).
// A record that tries no mode (a zeroed one, say) is refused: one error is
// logged and the output is left as it was.
bool Bc7OptionsTryAnyMode(const Bc7Options& settings);
void EncodeBc7Blocks(const TextureSurface* surface, uint8_t* output, const Bc7Options* settings);
// BC6H (unsigned): 16-byte blocks from 8-byte pixels of three 16-bit
// half-float bit patterns (the fourth channel is never read).
void EncodeBc6hBlocks(const TextureSurface* surface, uint8_t* output, const Bc6hOptions* settings);

// The dispatchers the calls above go through: each ensures the level and runs
// this processor's variant of its kernel with the arguments unchanged.
void DispatchBc1Kernel(const TextureSurface* surface, uint8_t* output);
void DispatchBc3Kernel(const TextureSurface* surface, uint8_t* output);
void DispatchBc7Kernel(const TextureSurface* surface, uint8_t* output, const Bc7Options* settings);
void DispatchBc6hKernel(const TextureSurface* surface, uint8_t* output, const Bc6hOptions* settings);
void DispatchEtc1Kernel(const TextureSurface* surface, uint8_t* output, const Etc1Options* settings);

// Instruction-set level: 0 SSE2, 1 SSE4.1, 2 AVX, 3 AVX with F16C and RDRAND,
// 4 AVX2 with FMA, F16C and RDRAND, 5 and 6 AVX-512 (which run the AVX2
// variant).
using InstructionSetLevel = int32_t;  // the level, as the calls below return it
struct CpuidRegisters {
  uint32_t maxLeaf;   // leaf 0 EAX
  uint32_t leaf1Ecx;
  uint32_t leaf1Edx;
  uint32_t leaf7Ebx;  // only meaningful when maxLeaf >= 7
  uint32_t xcr0;      // only meaningful when leaf 1 reports OSXSAVE
};
// The level for the given registers, or -1 for a processor without SSE2.
int32_t ComputeInstructionSetLevel(const CpuidRegisters& registers);
// Reads this processor's registers (XGETBV only after OSXSAVE was seen).
CpuidRegisters ReadCpuidRegisters();
int32_t DetectInstructionSetLevel();  // aborts without SSE2
void EnsureInstructionSetLevel();
int32_t GetInstructionSetLevel();  // ensures, then returns the cached level

enum class TextureVariant : int32_t { Sse2 = 0, Sse41 = 1, Avx = 2, Avx2 = 3 };
constexpr int TextureVariantCount = 4;
const char* TextureVariantName(TextureVariant variant);
int TextureVariantLanes(TextureVariant variant);
// The variant that a level selects.
TextureVariant VariantForLevel(int32_t level);
// Whether this processor can run a variant (for tests and benchmarks that
// compare them).
bool CanRunTextureVariant(TextureVariant variant);

// The kernels of one variant, for comparing variants directly. They check
// nothing: a BC7 record that tries no mode writes zero blocks.
struct TextureKernels {
  void (*bc1)(const TextureSurface* surface, uint8_t* output);
  void (*bc3)(const TextureSurface* surface, uint8_t* output);
  void (*etc1)(const TextureSurface* surface, uint8_t* output, const Etc1Options* settings);
  void (*bc7)(const TextureSurface* surface, uint8_t* output, const Bc7Options* settings);
  void (*bc6h)(const TextureSurface* surface, uint8_t* output, const Bc6hOptions* settings);
  void (*bc1Options)(const TextureSurface* surface, uint8_t* output, const Bc1Options* settings);
};
const TextureKernels& GetTextureKernels(TextureVariant variant);

}  // namespace engine
