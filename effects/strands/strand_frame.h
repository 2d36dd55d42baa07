#pragma once
// The per-frame side of a strand field: the phase, the instance lists that
// the visible cells near each view's camera fill (double-buffered per view,
// two views), growth and strand events, and the draw of the published list
// as bands issued to the frame's effects target for its view.
#include <cstdint>
#include <vector>

#include "effects/particles/cull_proxy.h"
#include "effects/strands/strand_field.h"
#include "engine/random.h"

namespace engine {

class ParticleStateModuleDescriptor;
class EffectDrawTarget;

// The grid a preset's cells lie on: rows along z, columns along x from the
// origin; counts and cell sizes are never taken below 1 and EPS.
struct StrandGrid {
  int32_t rows = 0;
  int32_t columns = 0;
  float originX = 0.0f;  // grid word 3
  float originZ = 0.0f;  // grid word 5
  float height = 0.0f;   // grid word 7
  float rowCellSize = 1.0f;
  float columnCellSize = 1.0f;
  // The cell under a point, clamped into the grid.
  void CellAt(const Float3& p, int32_t* row, int32_t* column) const;
};

// What the strand descriptor gives the instancing and the drawing.
struct StrandFieldParams {
  float period = 0.0f;
  bool reverse = false;
  bool strandFlag = false;  // the draw's per-view-scale flag byte
  float verticalSpacing = 0.0f;
  float rampStart = 0.0f;
  float rampEnd = 1.0f;
  float fadeStart = 25.0f;
  float viewRadius = 30.0f;
  bool growth = false;
  Float2 growthRanges[2] = {{1.0f, 3.0f}, {1.0f, 3.0f}};  // 0 growing, 1 shrinking
  float value = 3.0f;
  float step = 0.05f;
  float width0 = 1.0f;
  float nearFadeFraction = 0.5f;
  float width1 = 1.0f;
  float width2 = 1.0f;
  float strandFactor = 1.0f;
  float window0 = 0.05f;
  float window1 = 0.95f;
  float randomSpread = 0.0f;
  float tuning[4] = {};
  Float3 vectorA;
  Float3 vectorB;
};
void FillStrandFieldParams(const ParticleStateModuleDescriptor& descriptor, StrandFieldParams* params);

// The render views the instancing serves: bit 3 of a view's flags means it
// is not rendered. Only views 0 and 1 have instance buffers.
struct StrandView {
  uint32_t flags = 0;
  Float3 position;
  Float3 forward{0.0f, 0.0f, 1.0f};
  CullVolume volume;
};
struct StrandViewTable {
  static constexpr int32_t MaxViews = 2;
  int32_t count = 0;
  StrandView views[MaxViews];
};
// The frame's views as frame rendering last set them.
StrandViewTable& GetStrandViews();
void SetStrandView(int32_t slot, const StrandView& view);

inline constexpr int32_t StrandEventBitCount = StrandField::EventBitWords * 32;
inline constexpr float StrandAheadFactor = 0.5f;
inline constexpr float StrandHeightSteps = 2.0f;  // K of the height repeats
inline constexpr float StrandByteUnit = 1.0f / 255.0f;
inline constexpr float StrandDefaultG = 1.0f;
inline constexpr float StrandGrowthThreshold = 0.5f;
inline constexpr float StrandEventThreshold = 0.9f;
inline constexpr float StrandEps = 1e-5f;
inline constexpr uint32_t StrandLogPeriodMs = 5000;

// The noise bytes shared by the instancing and the shaders, and the
// generator growth draws from.
const uint8_t* StrandNoiseTable();
RandomGenerator& StrandRandom();
// Fills the table from `seed` (the same seed, the same bytes).
void FillStrandNoise(uint32_t seed);

// The cells and grid an owner copied from its preset.
struct StrandGridBlock {
  const StrandGrid* grid = nullptr;
  std::vector<StrandCell>* cells = nullptr;
  const float* bounds = nullptr;  // six floats: min, max
};

// False without a grid block.
bool VisitStrandGridCells(StrandField* field, const StrandGridBlock& block, const StrandFieldParams& params,
                          const StrandViewTable& views);
void VisitStrandCell(StrandField* field, int32_t view, const StrandGridBlock& block, const StrandFieldParams& params,
                     int32_t rowBegin, int32_t rowEnd, int32_t columnBegin, int32_t columnEnd, const StrandView& camera);
// The whole per-frame pass, in order.
void UpdateStrandField(StrandField& field, const StrandGridBlock& block, const StrandFieldParams& params,
                       const StrandViewTable& views, float frameTime);

// ----- drawing
inline constexpr int32_t StrandConstantRegisters = 274;
inline constexpr int32_t StrandEffectRegister = 256;  // the effect's registers: 256 to 273
inline constexpr float StrandUnit = 1.0f;             // c of the constants
inline constexpr float StrandPointBias = 1.0f;        // K of register 0
inline constexpr float StrandVectorScale = 1.0f;      // of registers 261, 266 and 267
inline constexpr float StrandBoundsScale[3] = {1.0f, 1.0f, 1.0f};  // kx, ky, kz
inline constexpr float StrandViewScaleRange[2] = {0.0f, 4.0f};
inline constexpr float StrandNoDivisorValue = 1.0f;
inline constexpr float StrandAuxDefaults[3] = {1.0f, 1.0f, 1.0f};

// The draw parameters of the profile material (kind 42), with the two
// values the draw sets: its time value (the field's phase) and its
// per-view-scale flag (the descriptor's strand flag).
struct StrandDrawState {
  int32_t mode = 0;
  int32_t integers[2] = {1, 1};
  float scales[2] = {1.0f, 1.0f};
  bool divisorFlag = false;
  float divisor = 1.0f;
  float intensity = 1.0f;
  bool perViewScale = false;
  float timeValue = 0.0f;
  float drawFloat = 1.0f;
  const Vector4* strandConstants = nullptr;  // the strand's registers 0..n
  platform::Texture* texture = nullptr;
  float materialFloats[14] = {};
};

// The block of one strand's draw: its registers and the textures bound at
// slots 0 and 1 (null at slot 1 without the divisor flag).
struct StrandConstantBlock {
  Vector4 registers[StrandConstantRegisters];
  platform::Texture* slotTextures[2] = {};
};

// Strand k's registers: {point count - K, segments per strand, spacing,
// c / spacing}, then each point as two registers; the count written (2n +
// 1; 0 for a strand that is not there). `out` holds 2 x 126 + 1 registers.
int32_t FillStrandConstants(const StrandField& field, int32_t strand, Vector4* out);



// The scene renderer's share of a draw: each listed instance (a segment of
// a cell's strand) as a thin band facing the eye at `eye`, in the grass
// colours from root to tip, swaying with the field's phase, issued to
// `out`; the strips it took.
int32_t AddStrandsToFrame(const StrandField& field, const StrandInstanceBuffer& buffer, const StrandGridBlock& block,
                          const Float3& eye, EffectDrawTarget* out);
inline constexpr float StrandBandWidth = 0.04f;  // world units across
inline constexpr float StrandSway = 0.08f;       // of the tip, world units

// Called once per visible cell of every field: inline, so the common case
// (no growth, no height events) is a run of stores in the caller's loop.
inline bool StrandField::AppendCellInstances(const StrandFieldParams& params, int32_t view, int32_t m,
                                             StrandCell& cell, float heightOffset) {
  if (view < 0 || view >= StrandViewTable::MaxViews || writeBuffer[view] < 0) return false;
  StrandInstanceBuffer& buffer = buffers[writeBuffer[view]];
  const int32_t S = segmentsPerStrand;
  const uint32_t d = buffer.batchCount;
  if (static_cast<int64_t>(d + 1) * S > StrandInstanceBuffer::Capacity) return false;
  const bool simple = !(heightOffset == 0.0f && !eventSinks.empty());
  if (simple && !params.growth) {
    // Whole entries, so the loop is a run of plain stores.
    StrandInstanceEntry* __restrict out = buffer.entries + static_cast<size_t>(d) * S;
    const int32_t base = m * S;
    for (int32_t i = 0; i < S; ++i) out[i] = StrandInstanceEntry{base + i, 0};
    buffer.batchCount = d + 1;
    return true;
  }
  return AppendCellEvents(params, buffer, m, cell, simple);
}

}  // namespace engine
