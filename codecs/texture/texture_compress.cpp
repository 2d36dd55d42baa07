// The texture compression front end: instruction-set level, dispatch to the
// kernel variants, and the settings presets.
#include "codecs/texture/texture_compress.h"

#include <cpuid.h>

#include <atomic>
#include <cstdlib>

#include "codecs/texture/kernel_variants.h"
#include "engine/log.h"

namespace engine {

namespace {

// Picks the kernel variant for the running processor and hands each encoding call to it. CPUID and
// XCR0 bits become a level, the level is cached in one process-wide atomic, and VariantForLevel
// turns it into the kernel table whose function pointer is called. The level is ensured on each
// dispatch, so callers need no set-up call. The second half fills settings records from constant
// preset tables, and the BC7 entry point refuses a record that would try no mode before it reaches
// a kernel.
constexpr uint32_t Bit(int n) { return 1u << n; }

// -1 until the first compression call detects the level.
std::atomic<int32_t> cachedInstructionSetLevel{-1};

}  // namespace

// Works on the passed registers alone, so any processor can be simulated. Tests run from the
// highest level down and the first match wins. A processor with AVX2 but no FMA, for example, ends
// at 3 at most and so gets the AVX variant.
int32_t ComputeInstructionSetLevel(const CpuidRegisters& r) {
  const uint32_t ecx = r.leaf1Ecx;
  const uint32_t edx = r.leaf1Edx;
  // Leaf 7 exists only when leaf 0 reports it.
  const uint32_t ebx7 = r.maxLeaf >= 7 ? r.leaf7Ebx : 0;
  // The AVX2 variant executes fused multiply-adds: without FMA it must not run.
  const bool fma = (ecx & Bit(12)) != 0;
  // A processor may have AVX while the operating system does not save the wide registers. Without
  // this bit XCR0 is unknown, so the result cannot exceed 1.
  if (ecx & Bit(27)) {  // OSXSAVE: XCR0 can be read
    // Bits 5 and 16 of leaf 7 are AVX2 and AVX-512F. The XCR0 mask 0xE6 wants the SSE, AVX, opmask
    // and both upper ZMM states enabled together.
    if ((ebx7 & 0x10020u) == 0x10020u && (r.xcr0 & 0xE6u) == 0xE6u && fma) {
      // Level 6 needs bits 17, 28, 30 and 31 (DQ, CD, BW, VL), level 5 needs bits 26 to 28 (PF,
      // ER, CD). A processor with neither set falls through to the AVX tests and can still reach
      // 4.
      if ((ebx7 & 0xD0020000u) == 0xD0020000u) return 6;
      if ((ebx7 & (Bit(26) | Bit(27) | Bit(28))) == (Bit(26) | Bit(27) | Bit(28))) return 5;
    }
    // XCR0 bits 1 and 2 are the XMM and YMM states. AVX instructions fault if the system has not
    // enabled both.
    if ((ecx & (Bit(27) | Bit(28))) == (Bit(27) | Bit(28)) && (r.xcr0 & 6u) == 6u) {
      // Bits 29 and 30 are F16C and RDRAND. Both are required before AVX2 is even considered, so
      // AVX2 with FMA but without RDRAND gives 2.
      if ((ecx & 0x60000000u) == 0x60000000u) return ((ebx7 & Bit(5)) && fma) ? 4 : 3;
      return 2;
    }
  }
  if (ecx & Bit(19)) return 1;
  if (edx & Bit(26)) return 0;
  return -1;
}

CpuidRegisters ReadCpuidRegisters() {
  // Zeroed first, so a leaf that cannot be read counts as having no features.
  CpuidRegisters r{};
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d)) r.maxLeaf = a;
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    r.leaf1Ecx = c;
    r.leaf1Edx = d;
  }
  // __cpuid_count does not check the highest supported leaf itself, unlike __get_cpuid, hence this
  // guard.
  if (r.maxLeaf >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    r.leaf7Ebx = b;
  }
  // XGETBV raises an invalid-opcode fault when OSXSAVE is clear.
  if (r.leaf1Ecx & Bit(27)) {
    uint32_t lo = 0, hi = 0;
    // ECX = 0 selects XCR0, returned in EDX:EAX. The high half is dropped because the level tests
    // look only at the low eight bits.
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    r.xcr0 = lo;
  }
  return r;
}

int32_t DetectInstructionSetLevel() {
  const int32_t level = ComputeInstructionSetLevel(ReadCpuidRegisters());
  if (level < 0) std::abort();  // no SSE2: nothing here can run
  return level;
}

void EnsureInstructionSetLevel() {
  // Threads racing here may each run the detection, but they store the same value. Relaxed order
  // is enough because no other data is published through this atomic.
  if (cachedInstructionSetLevel.load(std::memory_order_relaxed) == -1) {
    cachedInstructionSetLevel.store(DetectInstructionSetLevel(), std::memory_order_relaxed);
  }
}

int32_t GetInstructionSetLevel() {
  EnsureInstructionSetLevel();
  return cachedInstructionSetLevel.load(std::memory_order_relaxed);
}

// A negative level also maps to SSE2, so callers must rule it out first. Levels 2 and 3 share the
// AVX variant.
TextureVariant VariantForLevel(int32_t level) {
  if (level >= 4) return TextureVariant::Avx2;
  if (level >= 2) return TextureVariant::Avx;
  if (level >= 1) return TextureVariant::Sse41;
  return TextureVariant::Sse2;
}

const char* TextureVariantName(TextureVariant variant) {
  switch (variant) {
    case TextureVariant::Avx2: return "AVX2";
    case TextureVariant::Avx: return "AVX";
    case TextureVariant::Sse41: return "SSE4.1";
    case TextureVariant::Sse2: return "SSE2";
  }
  return "?";
}

// Must agree with TEXTURE_LANES in the kernel sources, which is 8 for AVX and 4 for SSE4.1.
int TextureVariantLanes(TextureVariant variant) {
  return variant == TextureVariant::Avx2 || variant == TextureVariant::Avx ? 8 : 4;
}

// These thresholds mirror VariantForLevel; change both together.
bool CanRunTextureVariant(TextureVariant variant) {
  const int32_t level = GetInstructionSetLevel();
  switch (variant) {
    case TextureVariant::Avx2: return level >= 4;
    case TextureVariant::Avx: return level >= 2;
    case TextureVariant::Sse41: return level >= 1;
    case TextureVariant::Sse2: return level >= 0;
  }
  return false;
}

// The processor is not checked. Ask CanRunTextureVariant before running a kernel from a table
// chosen by hand. A value outside the enum gets the SSE2 table.
const TextureKernels& GetTextureKernels(TextureVariant variant) {
  switch (variant) {
    case TextureVariant::Avx2: return texture_simd::avx2::Kernels();
    case TextureVariant::Avx: return texture_simd::avx::Kernels();
    case TextureVariant::Sse41: return texture_simd::sse41::Kernels();
    case TextureVariant::Sse2: break;
  }
  return texture_simd::sse2::Kernels();
}

namespace {

const TextureKernels& DispatchKernels() {
  EnsureInstructionSetLevel();
  const int32_t level = cachedInstructionSetLevel.load(std::memory_order_relaxed);
  // VariantForLevel would turn a negative level into SSE2, so it is stopped before that.
  if (level < 0) std::abort();
  return GetTextureKernels(VariantForLevel(level));
}

}  // namespace

void DispatchBc1Kernel(const TextureSurface* surface, uint8_t* output) { DispatchKernels().bc1(surface, output); }
void DispatchBc3Kernel(const TextureSurface* surface, uint8_t* output) { DispatchKernels().bc3(surface, output); }
// Calling this directly skips the no-mode refusal, which lives in EncodeBc7Blocks.
void DispatchBc7Kernel(const TextureSurface* surface, uint8_t* output, const Bc7Options* settings) {
  DispatchKernels().bc7(surface, output, settings);
}
void DispatchBc6hKernel(const TextureSurface* surface, uint8_t* output, const Bc6hOptions* settings) {
  DispatchKernels().bc6h(surface, output, settings);
}
void DispatchEtc1Kernel(const TextureSurface* surface, uint8_t* output, const Etc1Options* settings) {
  DispatchKernels().etc1(surface, output, settings);
}

void EncodeBc1Blocks(const TextureSurface* surface, uint8_t* output) { DispatchBc1Kernel(surface, output); }

void EncodeBc1Blocks(const TextureSurface* surface, uint8_t* output, const Bc1Options* settings) {
  DispatchKernels().bc1Options(surface, output, settings);
}

void EncodeBc3Blocks(const TextureSurface* surface, uint8_t* output) { DispatchBc3Kernel(surface, output); }

void EncodeEtc1Blocks(const TextureSurface* surface, uint8_t* output, const Etc1Options* settings) {
  DispatchEtc1Kernel(surface, output, settings);
}

bool Bc7OptionsTryAnyMode(const Bc7Options& o) {
  // The encoder runs a group only when its flag is exactly 1 (and reads the
  // counts and channels as clamped below): the two-subset group tries nothing
  // when its three candidate counts are 0, modes 4 and 5 nothing when the
  // first rotated channel is past the last channel.
  const bool partitioned = o.mode1Partitions > 0 || o.mode3Partitions > 0 || o.mode7Partitions > 0;
  // Only exactly 3 means three channels; any other value counts as 4.
  const int32_t channels = o.channels == 3 ? 3 : 4;
  const int32_t firstRotated = o.firstRotatedChannel < 0 ? 0 : o.firstRotatedChannel;
  // With firstRotatedChannel 3, four channels leave alpha to rotate (3 < 4), but three channels
  // leave nothing (3 < 3 fails), so modes 4 and 5 alone would not count.
  return o.tryModes0And2 == 1 || (o.tryModes1And3And7 == 1 && partitioned) ||
         (o.tryModes4And5 == 1 && firstRotated < channels) || o.tryMode6 == 1;
}

namespace {

// A record that tries no mode would fill the output with zero blocks (black
// and transparent when decoded): refuse it, so a forgotten preset call shows.
constinit LogSite kBc7NoMode(5, "codecs",
                             "BC7 settings try no mode (tryModes0And2, tryModes1And3And7, tryModes4And5 "
                             "and tryMode6 are off or have nothing to try; start from a SetBc7*Effort "
                             "preset): nothing written");

}  // namespace

void EncodeBc7Blocks(const TextureSurface* surface, uint8_t* output, const Bc7Options* settings) {
  // A null record is not reported here; it goes on to the kernel unchanged.
  if (settings != nullptr && !Bc7OptionsTryAnyMode(*settings)) {
    kBc7NoMode.Log();
    return;
  }
  DispatchBc7Kernel(surface, output, settings);
}

void EncodeBc6hBlocks(const TextureSurface* surface, uint8_t* output, const Bc6hOptions* settings) {
  DispatchBc6hKernel(surface, output, settings);
}

// ---------------------------------------------------------------------------
// Presets.

namespace {

struct Bc7Preset {
  // In order: modes 0 and 2, modes 1, 3 and 7, modes 4 and 5, mode 6.
  uint8_t flags[4];
  int32_t refine[7];  // modes 0-6
  int32_t refineMode7;  // -1: not stored
  uint8_t skipMode2;
  int32_t mode1, mode3, mode7, firstRotated, rotatedRefine, channels;
};

void ApplyBc7Preset(Bc7Options* o, const Bc7Preset& p) {
  if (o == nullptr) return;
  o->tryModes0And2 = p.flags[0];
  o->tryModes1And3And7 = p.flags[1];
  o->tryModes4And5 = p.flags[2];
  o->tryMode6 = p.flags[3];
  for (int m = 0; m < 7; ++m) o->refineIterations[m] = p.refine[m];
  // A negative entry leaves refineIterations[7] as the caller had it, so the opaque presets do not
  // define every field of a record.
  if (p.refineMode7 >= 0) o->refineIterations[7] = p.refineMode7;
  o->skipMode2 = p.skipMode2;
  o->mode1Partitions = p.mode1;
  o->mode3Partitions = p.mode3;
  o->mode7Partitions = p.mode7;
  o->firstRotatedChannel = p.firstRotated;
  o->rotatedChannelRefineIterations = p.rotatedRefine;
  o->channels = p.channels;
}

// Rows 0 to 4 are opaque efforts 1 to 5, rows 5 to 9 the alpha ones; the setters index by
// position. A count matters only if its group flag is 1: row 5 has four mode 7 partitions but flag
// 0 for that group, so they are not tried.
constexpr Bc7Preset Bc7Presets[10] = {
    // Opaque: mode 7's refinement is never read and keeps the caller's value.
    {{0, 0, 0, 1}, {2, 2, 2, 1, 2, 2, 1}, -1, 1, 3, 1, 0, 0, 0, 3},
    {{0, 1, 0, 1}, {2, 2, 2, 1, 2, 2, 1}, -1, 1, 3, 1, 0, 0, 0, 3},
    {{0, 1, 0, 1}, {2, 2, 2, 1, 2, 2, 2}, -1, 1, 12, 4, 0, 0, 0, 3},
    {{1, 1, 1, 1}, {2, 2, 2, 2, 2, 2, 2}, -1, 1, 12, 8, 0, 0, 2, 3},
    {{1, 1, 1, 1}, {4, 4, 4, 4, 4, 4, 4}, -1, 0, 64, 64, 0, 0, 4, 3},
    // With alpha.
    {{0, 0, 1, 1}, {2, 1, 2, 1, 1, 1, 2}, 2, 1, 0, 0, 4, 3, 1, 4},
    {{0, 1, 1, 1}, {2, 1, 2, 1, 2, 2, 2}, 2, 1, 0, 0, 4, 3, 2, 4},
    {{0, 1, 1, 1}, {2, 1, 2, 1, 2, 2, 2}, 2, 1, 4, 4, 8, 3, 2, 4},
    {{1, 1, 1, 1}, {2, 2, 2, 2, 2, 2, 2}, 2, 1, 12, 8, 8, 0, 2, 4},
    {{1, 1, 1, 1}, {4, 4, 4, 4, 4, 4, 4}, 4, 0, 64, 64, 64, 0, 4, 4},
};

struct Bc6hPreset {
  uint8_t exhaustive, fastMode1;
  int32_t oneRegion, twoRegion, partitions;
};

// Rows are efforts 1 to 5. The last two differ only in the two-region partitions, 10 against 32.
constexpr Bc6hPreset Bc6hPresets[5] = {
    {0, 1, 0, 0, 0}, {0, 1, 0, 1, 2}, {0, 0, 2, 2, 4}, {1, 0, 2, 2, 10}, {1, 0, 2, 2, 32}};

void ApplyBc6hPreset(Bc6hOptions* o, const Bc6hPreset& p) {
  if (o == nullptr) return;
  o->exhaustiveModes = p.exhaustive;
  o->fastMode1 = p.fastMode1;
  o->oneRegionRefineIterations = p.oneRegion;
  o->twoRegionRefineIterations = p.twoRegion;
  o->twoRegionPartitions = p.partitions;
}

}  // namespace

void SetBc7OpaqueEffort1(Bc7Options* o) { ApplyBc7Preset(o, Bc7Presets[0]); }
void SetBc7OpaqueEffort2(Bc7Options* o) { ApplyBc7Preset(o, Bc7Presets[1]); }
void SetBc7OpaqueEffort3(Bc7Options* o) { ApplyBc7Preset(o, Bc7Presets[2]); }
void SetBc7OpaqueEffort4(Bc7Options* o) { ApplyBc7Preset(o, Bc7Presets[3]); }
void SetBc7OpaqueEffort5(Bc7Options* o) { ApplyBc7Preset(o, Bc7Presets[4]); }
void SetBc7AlphaEffort1(Bc7Options* o) { ApplyBc7Preset(o, Bc7Presets[5]); }
void SetBc7AlphaEffort2(Bc7Options* o) { ApplyBc7Preset(o, Bc7Presets[6]); }
void SetBc7AlphaEffort3(Bc7Options* o) { ApplyBc7Preset(o, Bc7Presets[7]); }
void SetBc7AlphaEffort4(Bc7Options* o) { ApplyBc7Preset(o, Bc7Presets[8]); }
void SetBc7AlphaEffort5(Bc7Options* o) { ApplyBc7Preset(o, Bc7Presets[9]); }
void SetBc6hEffort1(Bc6hOptions* o) { ApplyBc6hPreset(o, Bc6hPresets[0]); }
void SetBc6hEffort2(Bc6hOptions* o) { ApplyBc6hPreset(o, Bc6hPresets[1]); }
void SetBc6hEffort3(Bc6hOptions* o) { ApplyBc6hPreset(o, Bc6hPresets[2]); }
void SetBc6hEffort4(Bc6hOptions* o) { ApplyBc6hPreset(o, Bc6hPresets[3]); }
void SetBc6hEffort5(Bc6hOptions* o) { ApplyBc6hPreset(o, Bc6hPresets[4]); }
void SetEtc1Effort1(Etc1Options* o) {
  if (o != nullptr) o->groupingCandidates = 6;
}
void SetBc1Effort1(Bc1Options* o) {
  // Replaces the whole record, in field order: three refinements and the three optional searches
  // off.
  if (o != nullptr) *o = Bc1Options{3, 0, 0, 0};
}
void SetBc1Effort2(Bc1Options* o) {
  if (o != nullptr) *o = Bc1Options{4, 1, 1, 1};
}

}  // namespace engine

namespace engine::texture_simd {

// Like GetTextureKernels, this does not check that the processor can run the variant.
const Etc1Probes& GetEtc1Probes(TextureVariant variant) {
  switch (variant) {
    case TextureVariant::Avx2: return avx2::Probes();
    case TextureVariant::Avx: return avx::Probes();
    case TextureVariant::Sse41: return sse41::Probes();
    case TextureVariant::Sse2: break;
  }
  return sse2::Probes();
}

const Bc7Probes& GetBc7Probes(TextureVariant variant) {
  switch (variant) {
    case TextureVariant::Avx2: return avx2::Bc7ProbeTable();
    case TextureVariant::Avx: return avx::Bc7ProbeTable();
    case TextureVariant::Sse41: return sse41::Bc7ProbeTable();
    case TextureVariant::Sse2: break;
  }
  return sse2::Bc7ProbeTable();
}

const Bc6hProbes& GetBc6hProbes(TextureVariant variant) {
  switch (variant) {
    case TextureVariant::Avx2: return avx2::Bc6hProbeTable();
    case TextureVariant::Avx: return avx::Bc6hProbeTable();
    case TextureVariant::Sse41: return sse41::Bc6hProbeTable();
    case TextureVariant::Sse2: break;
  }
  return sse2::Bc6hProbeTable();
}

}  // namespace engine::texture_simd
