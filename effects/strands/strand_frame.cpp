/*
 * Lists, once a frame, the strand segments near each view's camera, and later draws the newest
 * finished list as thin bands turned to the eye. UpdateStrandField drives the first half: it moves
 * the phase, claims a buffer per rendered view, walks the cells around the camera to fill it, then
 * publishes it. Draw is the second half: it acquires a published buffer, builds strips from its
 * entries and releases it. Both halves meet in the buffers' inUse and publishCount, changed only
 * under the field's lock, so the filling itself runs unlocked. The constant writers at the end
 * pack the same settings into shader registers.
 */
#include "effects/strands/strand_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/particles/particle_looks.h"
#include "effects/particles/particle_math.h"
#include "effects/records/particle_state_records.h"
#include "effects/strands/strand_presets.h"
#include "engine/log.h"
#include "engine/time.h"
#include "platform/render/texture.h"
#include "platform/render/texture_register.h"
#include "render/scenedraw/effect_draws.h"

namespace engine {

namespace {

constinit LogSite g_bufferFull(3, "effects", "strand field '{}' ('{}'): the instance list is full");
constinit LogSite g_noMaterial(5, "effects", "strand field profile '{}': its material is not loaded");

// All zero until FillStrandNoise runs; every segment then gets the same factor, 1 - randomSpread,
// in AppendCellEvents.
uint8_t g_noise[256];
RandomGenerator g_random;
StrandViewTable g_views;

// A divisor kept at least EPS away from zero (its sign kept).
float Safe(float d) { return std::fabs(d) >= StrandEps ? d : (d < 0.0f ? -StrandEps : StrandEps); }

// Maps each byte from 0..255 to -1..1. No byte gives exactly 0: 127 comes out near -0.004 and 128
// near 0.004, so the result is not of unit length and the caller normalizes it.
Float3 UnpackDirection(const uint8_t packed[3]) {
  return Float3{packed[0] * StrandByteUnit * 2.0f - 1.0f, packed[1] * StrandByteUnit * 2.0f - 1.0f,
                packed[2] * StrandByteUnit * 2.0f - 1.0f};
}

}  // namespace

// Rows follow z and columns follow x. A point outside the grid gets the nearest border cell, and a
// grid with no rows or columns gives 0, because std::clamp needs an upper bound that is not below
// the lower one.
void StrandGrid::CellAt(const Float3& p, int32_t* row, int32_t* column) const {
  // With originZ 1 and rowCellSize 4, z = 10 gives floor(2.25), row 2. The lower bound on the size
  // keeps a zero cell size from dividing by zero.
  const int32_t r = static_cast<int32_t>(std::floor((p.z - originZ) / std::max(rowCellSize, StrandEps)));
  const int32_t c = static_cast<int32_t>(std::floor((p.x - originX) / std::max(columnCellSize, StrandEps)));
  *row = std::clamp(r, 0, std::max(rows, 1) - 1);
  *column = std::clamp(c, 0, std::max(columns, 1) - 1);
}

// Sets every field of the params, so none of the struct's defaults survive. Values are copied
// unchecked; zero periods, equal distances and zero steps are dealt with where they are divided
// by.
void FillStrandFieldParams(const ParticleStateModuleDescriptor& d, StrandFieldParams* out) {
  StrandFieldParams& p = *out;
  p.period = d.phaseDivisor;
  p.reverse = d.reversePhase;
  p.strandFlag = d.toggleE;
  p.verticalSpacing = d.amountC;
  p.rampStart = d.amountD;
  p.rampEnd = d.amountE;
  p.fadeStart = d.amountF;
  p.viewRadius = d.amountG;
  p.growth = d.flaggedRanges.flag;
  p.growthRanges[0] = d.flaggedRanges.rangeA;
  p.growthRanges[1] = d.flaggedRanges.rangeB;
  p.value = d.flaggedAmounts.amountK;
  p.step = d.flaggedAmounts.amountL;
  p.width0 = d.sixFactors.factorB;
  p.nearFadeFraction = d.sixFactors.factorC;
  p.width1 = d.sixFactors.factorD;
  p.width2 = d.sixFactors.factorE;
  p.strandFactor = d.sixFactors.factorF;
  p.window0 = d.amountH;
  p.window1 = d.amountI;
  p.randomSpread = d.amountJ;
  p.tuning[0] = d.extendedRange.min;
  p.tuning[1] = d.extendedRange.max;
  p.tuning[2] = d.extendedRange.rangeExtra;
  p.tuning[3] = d.paramA.constantValue;
  // The three pairs hold two vectors side by side: the constantValue members make vectorA, the
  // valueB members vectorB.
  p.vectorA = Float3{d.pairA.constantValue, d.pairB.constantValue, d.pairC.constantValue};
  p.vectorB = Float3{d.pairA.valueB, d.pairB.valueB, d.pairC.valueB};
}

StrandViewTable& GetStrandViews() { return g_views; }

// A slot outside the table is ignored. The count only grows here, so a view is taken out of
// service by setting bit 3 of its flags, not by leaving it unset.
void SetStrandView(int32_t slot, const StrandView& view) {
  if (slot < 0 || slot >= StrandViewTable::MaxViews) return;
  g_views.views[slot] = view;
  // Setting slot 1 alone makes the count 2, and slot 0 then takes part with whatever it holds; a
  // default view has no flags set and so counts as rendered.
  g_views.count = std::max(g_views.count, slot + 1);
}

const uint8_t* StrandNoiseTable() { return g_noise; }
RandomGenerator& StrandRandom() { return g_random; }

// Seeds the shared generator too, so a call also restarts the sequence that growth durations are
// drawn from.
void FillStrandNoise(uint32_t seed) {
  g_random.Seed(seed);
  // The cast truncates, so 0.5 becomes 128. The cap at 255 keeps a draw of 1.0 from reaching 256,
  // which does not fit a byte.
  for (uint8_t& byte : g_noise) byte = static_cast<uint8_t>(std::min(255.0f, g_random.NextFloat() * 256.0f));
}

// ----- the frame ----------------------------------------------------------------------------

void StrandField::AdvancePhase(const StrandFieldParams& params, float frameTime) {
  // The clock runs on frame time alone, whatever the period or direction; growth compares its
  // start times with it.
  clock += frameTime;
  const float d = frameTime / Safe(params.period);
  if (params.reverse) {
    phase -= d;
    // A wrap jumps to the opposite limit and drops the overshoot instead of carrying it over.
    if (phase < 0.0f) phase = PhaseLimit;
  } else {
    phase += d;
    if (phase > PhaseLimit) phase = 0.0f;
  }
}

// Claims a write buffer for each rendered view and empties the event sinks, so a sink holds the
// events of one frame only. Must be paired with Publish, which gives the buffers back.
void StrandField::BeginFrame(const StrandViewTable& views) {
  MutexLock hold(lock);
  for (StrandEventSink* sink : eventSinks) {
    // The sinks are reset once for all views, before any cell is visited; events from both views
    // then collect in the same sinks.
    if (sink != nullptr) sink->count = 0;
  }
  for (int32_t v = 0; v < std::min(views.count, StrandViewTable::MaxViews); ++v) {
    if ((views.views[v].flags & (1u << 3)) != 0) continue;
    int32_t chosen = -1;
    // View v owns buffers 2v and 2v + 1: view 1 has 2 and 3.
    for (int32_t b = 2 * v; b < 2 * v + 2; ++b) {
      if (buffers[b].inUse) continue;
      // Of the free buffers the one published less often is the older, so with counts 7 and 8 the
      // buffer at 7 is overwritten and the draw can still take the newer list.
      if (chosen < 0 || buffers[b].publishCount < buffers[chosen].publishCount) chosen = b;
    }
    // Stays -1 when both buffers are in use; the view is then skipped this frame and the draw
    // keeps to an earlier list.
    writeBuffer[v] = chosen;
    if (chosen >= 0) {
      buffers[chosen].inUse = true;
      buffers[chosen].batchCount = 0;
    }
  }
}

// Needs the same view flags that BeginFrame saw: a view that gains bit 3 in between is passed over
// here and its buffer stays in use.
void StrandField::Publish(const StrandViewTable& views) {
  MutexLock hold(lock);
  for (int32_t v = 0; v < std::min(views.count, StrandViewTable::MaxViews); ++v) {
    if ((views.views[v].flags & (1u << 3)) != 0 || writeBuffer[v] < 0) continue;
    StrandInstanceBuffer& buffer = buffers[writeBuffer[v]];
    buffer.inUse = false;
    // The count ranks the two buffers by age and, once above 0, tells the draw that the buffer has
    // been filled at least once.
    ++buffer.publishCount;
    writeBuffer[v] = -1;
  }
}

// The slower path of AppendCellInstances, taken for growth or for events at height 0. The caller
// has checked that S more entries fit. Writes one entry per segment, updates the cell's growth
// mask and event bits, and emits at most one event per strand.
bool StrandField::AppendCellEvents(const StrandFieldParams& params, StrandInstanceBuffer& buffer, int32_t m,
                                   StrandCell& cell, bool simple) {
  const int32_t N = static_cast<int32_t>(strands.size());
  const int32_t S = segmentsPerStrand;
  const bool growth = params.growth;
  StrandInstanceEntry* entries = buffer.entries + static_cast<size_t>(buffer.batchCount) * S;
  // The top bit of growthStart is the half float's sign bit, free because start times are not
  // negative. Clear means growing, set means shrinking.
  bool growing = (cell.growthStart & 0x8000u) == 0;
  if (growth) {
    const float t0 = HalfToFloat(static_cast<uint16_t>(cell.growthStart & 0x7fffu));
    const float t1 = HalfToFloat(cell.growthDuration);
    // The cell changes direction when its period is over: start 10 and duration 2 flip it once the
    // clock passes 12.
    if (t0 + t1 < clock) {
      // Picks the range for the period about to begin, not the one just ended: a cell that was
      // growing takes range 1, for shrinking.
      const int32_t range = growing ? 1 : 0;
      const Float2 r = params.growthRanges[range];
      const float duration = r.x + StrandRandom().NextFloat() * (r.y - r.x);
      uint16_t start = FloatToHalf(clock);
      if (growing) start = static_cast<uint16_t>(start | 0x8000u);
      cell.growthStart = start;
      cell.growthDuration = FloatToHalf(duration);
      growing = !growing;
    }
  }
  if (static_cast<int32_t>(touched.size()) != N) touched.assign(static_cast<size_t>(N), 0);
  // The marks are scratch space shared by all cells, so they must be cleared for each one.
  std::fill(touched.begin(), touched.end(), 0);
  const uint8_t* noise = StrandNoiseTable();
  // Spreads the strands' bits over the 64-bit growth mask. With 4 strands the stride is 16, so
  // segment 3 of strand 1 uses bit 19; bits stay distinct while S is not above the stride.
  const int32_t stride = N > 0 ? 64 / N : 0;
  const float phaseStep = spacing / static_cast<float>(std::max(N * S, 1));
  int32_t hidden = 0;
  for (int32_t i = 0; i < S; ++i) {
    StrandInstanceEntry& entry = entries[i];
    // Packs cell and segment into one number that the draw takes apart again with / S and % S:
    // cell 5, segment 3 with S = 8 is 43.
    entry.instance = m * S + i;
    float phaseJ = phase;
    for (int32_t j = 0; j < N; ++j) {
      // Advanced before any skip below, so later strands keep their own phase offset whatever
      // happens to this one.
      phaseJ += phaseStep;
      // A strand that already has its event needs no more work in this cell, except with growth,
      // where each segment's mask bit must still be updated.
      if (touched[static_cast<size_t>(j)] != 0 && !growth) continue;
      const int32_t bit = (i + j * stride) % 64;
      float g = StrandDefaultG;
      if (!(simple && !growth)) {
        const float k = StrandByteUnit;
        const float v = (spacing * cell.variant * k + phaseJ + static_cast<float>(i) / static_cast<float>(S)) *
                        (1.0f + (2.0f * noise[i % 256] * k - 1.0f) * params.randomSpread) / Safe(spacing);
        // One minus the fraction of v, so g falls from 1 towards 0 and jumps back as the phase
        // rises. With spacing 1, variant 0, phaseJ 0.25, segment 2 of 4 and no spread, v is 0.75
        // and g is 0.25.
        g = 1.0f - (v - std::floor(v));
      }
      if (growth) {
        const uint64_t maskBit = uint64_t{1} << bit;
        // Only segments in the lower half of g change in a frame; the others keep the mask bit
        // they had, which makes growth and shrinking gradual.
        if (g < StrandGrowthThreshold) {
          if (growing) {
            cell.growthMask |= maskBit;
          } else {
            cell.growthMask &= ~maskBit;
          }
        }
        if ((cell.growthMask & maskBit) == 0) {
          ++hidden;
          entry.instance = -1;
          continue;
        }
      }
      if (!simple && touched[static_cast<size_t>(j)] == 0) {
        const int64_t b = static_cast<int64_t>(totalSegments) * m + i;
        if (b < 0 || b >= StrandEventBitCount) continue;  // past the event bits: no events
        // Bit b lives in word b / 32: 70 is bit 6 of word 2.
        uint32_t& word = eventBits[static_cast<size_t>(b >> 5)];
        const uint32_t mask = 1u << (b & 31);
        if (g > StrandEventThreshold) {
          // The event needs both g above the threshold and a clear bit; setting the bit then holds
          // back further events until a g at or below the threshold clears it.
          if ((word & mask) == 0) {
            word |= mask;
            touched[static_cast<size_t>(j)] = 1;
          }
        } else {
          word &= ~mask;
        }
      }
    }
  }
  if (!simple) {
    for (int32_t j = 0; j < N; ++j) {
      if (touched[static_cast<size_t>(j)] == 0) continue;
      const std::vector<StrandPoint>& points = strands[static_cast<size_t>(j)].points;
      if (points.empty()) continue;
      // Point 1 is the strand's first own point, since point 0 is an added end point; a strand
      // with a single point uses that one.
      const Float3 at = points[points.size() > 1 ? 1 : 0].position + cell.position;
      Float3 direction = UnpackDirection(cell.direction);
      if (LengthSquared(direction) >= StrandEps) direction = Normalize(direction);
      // A sink index past the sinks emits nothing.
      if (cell.sinkIndex >= eventSinks.size()) continue;
      StrandEventSink* sink = eventSinks[cell.sinkIndex];
      // A full sink drops further events silently.
      if (sink != nullptr && sink->count < StrandEventSink::Capacity) sink->events[sink->count++] = StrandEvent{at, direction};
    }
  }
  // When everything is hidden the batch is not counted and the next cell writes over its entries.
  // The result is still true, because false would be taken for a full list.
  if (hidden < S * N) ++buffer.batchCount;
  return true;
}

bool VisitStrandGridCells(StrandField* field, const StrandGridBlock& block, const StrandFieldParams& params,
                          const StrandViewTable& views) {
  if (block.grid == nullptr || block.cells == nullptr) return false;
  const StrandGrid& grid = *block.grid;
  const float radius = params.viewRadius;
  for (int32_t i = 0; i < std::min(views.count, StrandViewTable::MaxViews); ++i) {
    const StrandView& view = views.views[i];
    if ((view.flags & (1u << 3)) != 0) continue;
    // Centres the searched block half a radius ahead of the camera, where most of the visible
    // cells lie.
    const Float3 p = view.position + view.forward * (radius * StrandAheadFactor);
    int32_t row = 0, column = 0;
    grid.CellAt(p, &row, &column);
    // With radius 30 and rows of 4 the reach is 7, giving up to 15 rows; the grid's edges cut the
    // block short.
    const int32_t rowReach = static_cast<int32_t>(radius / std::max(grid.rowCellSize, StrandEps));
    const int32_t columnReach = static_cast<int32_t>(radius / std::max(grid.columnCellSize, StrandEps));
    VisitStrandCell(field, i, block, params, std::max(0, row - rowReach), std::min(grid.rows, row + rowReach + 1),
                    std::max(0, column - columnReach), std::min(grid.columns, column + columnReach + 1), view);
  }
  return true;
}

// Tests each cell of the block against the radius and the view volume, and appends those that
// pass. Returns at once when the view has no write buffer, so a failed append further down means a
// full list.
void VisitStrandCell(StrandField* field, int32_t view, const StrandGridBlock& block, const StrandFieldParams& params,
                     int32_t rowBegin, int32_t rowEnd, int32_t columnBegin, int32_t columnEnd,
                     const StrandView& camera) {
  if (field == nullptr || view < 0 || view >= StrandViewTable::MaxViews || field->writeBuffer[view] < 0) return;
  std::vector<StrandCell>& cells = *block.cells;
  const int32_t columns = block.grid->columns;
  const float radius2 = params.viewRadius * params.viewRadius;
  const float s = params.verticalSpacing;
  bool failed = false;
  for (int32_t row = rowBegin; row < rowEnd; ++row) {
    for (int32_t column = columnBegin; column < columnEnd; ++column) {
      const int64_t m = static_cast<int64_t>(column) + static_cast<int64_t>(row) * columns;
      if (m < 0 || m >= static_cast<int64_t>(cells.size())) continue;
      StrandCell& cell = cells[static_cast<size_t>(m)];
      if (cell.IsEmpty()) continue;
      // The distance is horizontal only; height is left to the repeats and the volume test.
      const float dx = cell.position.x - camera.position.x, dz = cell.position.z - camera.position.z;
      if (dx * dx + dz * dz > radius2) continue;
      float offset = 0.0f;
      if (s != 0.0f) {
        // Starts the repeats about two spacings below the camera, but never below the cell itself.
        // With spacing 10, the cell at 0 and the camera at 57, floor(5.7 - 2) gives offset 30, and
        // the steps run 30 to 70 because 80 is two or more spacings above.
        offset = std::floor((camera.position.y - cell.position.y) / s - StrandHeightSteps) * s;
        // Written as a negated test so that a NaN also becomes 0.
        if (!(offset > 0.0f)) offset = 0.0f;
      }
      bool appended = false;
      for (int32_t step = 0; step < 1024; ++step) {
        if (s != 0.0f && (cell.position.y + offset - camera.position.y) / s >= StrandHeightSteps) break;
        const Float3 lo{cell.bounds[0], cell.bounds[1] + offset, cell.bounds[2]};
        const Float3 hi{cell.bounds[3], cell.bounds[4] + offset, cell.bounds[5]};
        if (!camera.volume.Contains(lo, hi)) {
          // The visible steps form one run, so the first miss after a hit ends the column, while
          // misses before any hit go on searching.
          if (appended) break;
        } else if (field->AppendCellInstances(params, view, static_cast<int32_t>(m), cell, offset)) {
          appended = true;
        } else {
          failed = true;
          appended = false;
        }
        if (s == 0.0f) break;
        offset += s;
      }
    }
  }
  // Logged once for the whole visit and at most once per period, since a full list would fail
  // again for each cell and frame.
  if (failed && Stopwatch::HasElapsed(&field->failureStamp, StrandLogPeriodMs)) {
    Stopwatch::Reset(&field->failureStamp);
    g_bufferFull.Log({field->StrandModelName(), field->ProfileModelName()});
  }
}

// The order matters: the visit reads the new phase and clock and needs the buffers claimed by
// BeginFrame. Publish runs even when the visit finds no grid, or the claimed buffers would stay in
// use.
void UpdateStrandField(StrandField& field, const StrandGridBlock& block, const StrandFieldParams& params,
                       const StrandViewTable& views, float frameTime) {
  field.AdvancePhase(params, frameTime);
  field.BeginFrame(views);
  VisitStrandGridCells(&field, block, params, views);
  field.Publish(views);
}

// ----- drawing --------------------------------------------------------------------------------

StrandInstanceBuffer* StrandField::AcquireForDraw(int32_t slot) {
  if (slot < 0 || slot >= StrandViewTable::MaxViews) return nullptr;
  MutexLock hold(lock);
  if (!viewEnabled[slot] || !enabled) return nullptr;
  int32_t chosen = -1;
  for (int32_t b = 2 * slot; b < 2 * slot + 2; ++b) {
    if (buffers[b].inUse || buffers[b].publishCount == 0) continue;
    // Takes the newer list, the reverse of BeginFrame's choice. If that list is empty nothing is
    // drawn; the older one is not used instead.
    if (chosen < 0 || buffers[b].publishCount > buffers[chosen].publishCount) chosen = b;
  }
  if (chosen < 0 || buffers[chosen].batchCount == 0) return nullptr;
  buffers[chosen].inUse = true;
  return &buffers[chosen];
}

// Each buffer from AcquireForDraw must come back here, or BeginFrame can no longer choose it.
void StrandField::ReleaseDraw(StrandInstanceBuffer* buffer) {
  if (buffer == nullptr) return;
  MutexLock hold(lock);
  buffer->inUse = false;
}

namespace {

// The place `share` of the way along a strand's own points (the added end
// points left out).
Float3 AlongStrand(const std::vector<StrandPoint>& points, float share) {
  const size_t n = points.size();
  // Fewer than four points leave no step between own points, so the middle point stands for the
  // whole strand.
  if (n < 4) return n > 0 ? points[n / 2].position : Float3{};
  const size_t first = 1, last = n - 2;
  float total = 0.0f;
  for (size_t k = first; k < last; ++k) total += Length(points[k + 1].position - points[k].position);
  // The share is of length, not of point count: with steps of 1 and 3, share 0.5 is 2 units along,
  // a third of the way into the second step.
  float left = std::clamp(share, 0.0f, 1.0f) * total;
  for (size_t k = first; k < last; ++k) {
    const Float3 step = points[k + 1].position - points[k].position;
    const float length = Length(step);
    // The last step takes whatever is left, so rounding in the sum cannot run past the end.
    if (left <= length || k + 1 == last) {
      return points[k].position + step * (length > 0.0f ? std::min(left / length, 1.0f) : 0.0f);
    }
    left -= length;
  }
  return points[last].position;
}

}  // namespace

int32_t AddStrandsToFrame(const StrandField& field, const StrandInstanceBuffer& buffer, const StrandGridBlock& block,
                          const Float3& eye, EffectDrawTarget* out) {
  if (out == nullptr || block.cells == nullptr || field.strands.empty()) return 0;
  // At least 1, because the entries are divided by S below.
  const int32_t S = std::max(field.segmentsPerStrand, 1);
  const size_t listed = std::min<size_t>(static_cast<size_t>(buffer.batchCount) * static_cast<size_t>(S),
                                         StrandInstanceBuffer::Capacity);
  const std::vector<StrandCell>& cells = *block.cells;
  // The image of the profile's material, across the band by the profile's
  // texture coordinates, along it upright (its bottom row at the root, its
  // top at the tip); without one the grass colours from root to tip.
  std::shared_ptr<const MeshTexture> image = FindEffectImage(field.MaterialName());
  float across[2] = {0.0f, 1.0f};
  if (!field.profileVertices.empty()) {
    across[0] = across[1] = field.profileVertices.front().u;
    for (const StrandProfileVertex& v : field.profileVertices) {
      across[0] = std::min(across[0], v.u);
      across[1] = std::max(across[1], v.u);
    }
  }
  const float root[4] = {0.18f, 0.42f, 0.12f, 1.0f};
  const float tip[4] = {0.55f, 0.78f, 0.3f, 1.0f};
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  int32_t added = 0;
  for (size_t e = 0; e < listed; ++e) {
    const int32_t instance = buffer.entries[e].instance;
    if (instance < 0) continue;  // hidden
    const size_t cell = static_cast<size_t>(instance / S);
    const int32_t segment = instance % S;
    if (cell >= cells.size() || cells[cell].IsEmpty()) continue;
    const Float3 base = cells[cell].position;
    // An entry names only a cell and a segment, so each one gives a strip for every strand of the
    // field.
    for (const Strand& strand : field.strands) {
      EffectStrip strip;
      strip.blend = EffectBlend::Alpha;
      strip.image = image;
      strip.ownView = true;
      for (int32_t end = 0; end < 2; ++end) {
        // The strip's two ends are the segment's borders: segment 3 of 4 runs from 0.75 to 1, and
        // neighbouring segments meet at the same share.
        const float share = static_cast<float>(segment + end) / static_cast<float>(S);
        // Squaring the share keeps the root still and bends the tip most; halfway up the sway is a
        // quarter of the tip's. The cell's position shifts the wave so that cells do not move in
        // step.
        const float sway = std::sin(field.phase * 2.0f + base.x * 0.7f + base.z * 0.3f) * StrandSway * share * share;
        const Float3 p = base + AlongStrand(strand.points, share) + Float3{sway, 0.0f, sway * 0.5f};
        // Across the strand and the line of sight.
        Float3 side = Cross(p - eye, Float3{0.0f, 1.0f, 0.0f});
        const float length = Length(side);
        // Half the band's width, narrowing from 0.02 at the root to 0.006 at the tip. Looking
        // straight along the vertical leaves no sideways direction, and the band collapses to zero
        // width instead of dividing by zero.
        side = length > 1e-6f ? side * (StrandBandWidth * 0.5f * (1.0f - 0.7f * share) / length) : Float3{};
        EffectVertex v;
        for (int32_t c = 0; c < 4; ++c) v.colour[c] = image != nullptr ? white[c] : root[c] + (tip[c] - root[c]) * share;
        v.uv[1] = 1.0f - share;
        v.position = p - side;
        v.uv[0] = across[0];
        strip.vertices.push_back(v);
        v.position = p + side;
        v.uv[0] = across[1];
        strip.vertices.push_back(v);
      }
      if (out->Strip(strip)) ++added;
    }
  }
  return added;
}

// Returns the number of strands drawn, 0 when no strip was taken. Every path after a successful
// acquire releases the buffer.
int32_t StrandField::Draw(const StrandGridBlock& block, int32_t slot) {
  if (slot < 0 || slot >= StrandViewTable::MaxViews) return 0;
  StrandInstanceBuffer* buffer = AcquireForDraw(slot);
  if (buffer == nullptr) return 0;
  // Without its profile's material the bands have nothing to be drawn
  // with: the list goes back unused.
  if (MaterialName().empty()) {
    g_noMaterial.Log({ProfileModelName()});
    lastDrawnInstances = lastDrawnStrands = 0;
    ReleaseDraw(buffer);
    return 0;
  }
  // Each view's list is drawn from its own camera, once: the first view's
  // with every view's effects, the others' in their view alone.
  EffectDrawTarget* frame = GetEffectDrawTarget();
  EffectDrawTarget* out = frame != nullptr ? frame->ForView(slot) : nullptr;
  const bool issued = AddStrandsToFrame(*this, *buffer, block, GetStrandViews().views[slot].position, out) > 0;
  lastDrawnInstances = issued ? static_cast<int32_t>(buffer->batchCount) * segmentsPerStrand : 0;
  lastDrawnStrands = issued ? static_cast<int32_t>(strands.size()) : 0;
  ReleaseDraw(buffer);
  return lastDrawnStrands;
}

namespace {

// A quotient that a degenerate descriptor (equal distances, a zero step)
// would make infinite is 0: the shader's fades then stay flat.
float Over(float a, float b) { return b != 0.0f && std::isfinite(a / b) ? a / b : 0.0f; }

// Keeps the integer's bit pattern, for a reader that takes the register as an integer; a numeric
// cast would turn 5 into 5.0, which has different bits.
float IntBits(int32_t value) {
  float bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

}  // namespace

int32_t FillStrandConstants(const StrandField& field, int32_t strand, Vector4* out) {
  if (strand < 0 || static_cast<size_t>(strand) >= field.strands.size()) return 0;
  const std::vector<StrandPoint>& points = field.strands[static_cast<size_t>(strand)].points;
  // At most 126 points: the strand's registers stay below the effect's.
  const int32_t n = std::min(static_cast<int32_t>(points.size()), (StrandEffectRegister - 1) / 2);
  out[0] = Vector4{static_cast<float>(n) - StrandPointBias, static_cast<float>(field.segmentsPerStrand), field.spacing,
                   Over(StrandUnit, field.spacing)};
  for (int32_t i = 0; i < n; ++i) {
    const StrandPoint& p = points[static_cast<size_t>(i)];
    // Each point takes two registers after register 0: point 3 goes to 7 and 8.
    out[1 + 2 * i] = Vector4{p.position.x, p.position.y, p.position.z, p.weight};
    out[2 + 2 * i] = Vector4{p.side.x, p.side.y, p.side.z, p.along};
  }
  return 2 * n + 1;
}

void StrandField::WriteDrawConstants(const StrandDrawState& state, const StrandFieldParams& params,
                                     const StrandGridBlock& block, int32_t registerCount, float viewScale,
                                     platform::Texture* divisorTexture, StrandConstantBlock* out) const {
  const float c = StrandUnit;
  Vector4* r = out->registers;
  // The upper limit keeps the strand's registers from running into the effect's, which start at
  // StrandEffectRegister.
  const int32_t strandRegisters = std::clamp(registerCount, 0, StrandEffectRegister);
  for (int32_t i = 0; i < strandRegisters && state.strandConstants != nullptr; ++i) r[i] = state.strandConstants[i];
  const float nearDistance = params.fadeStart;
  const float farDistance = params.viewRadius;
  const float f = farDistance * params.nearFadeFraction;
  // Reversed playback mirrors the window: 0.1 to 0.7 becomes 0.3 to 0.9, with a still the lower
  // end.
  const float a = params.reverse ? c - params.window1 : params.window0;
  const float b = params.reverse ? c - params.window0 : params.window1;
  const float w0 = params.width0, w1 = params.width1, w2 = params.width2;
  const float* m = state.materialFloats;
  Vector4* e = r + StrandEffectRegister;
  e[0] = Vector4{state.timeValue, m[0], f, Over(c, a)};
  // The last two values are the slope and offset of a distance fade, 1 at the near distance and 0
  // at the far one. For 25 and 30 they are -0.2 and 6; with equal distances they are 0 and 1, a
  // constant 1.
  e[1] = Vector4{state.mode == 1 ? 1.0f : 0.0f, state.mode == 0 ? c : 0.0f, -Over(c, farDistance - nearDistance),
                 Over(nearDistance, farDistance - nearDistance) + c};
  // Two straight pieces for the width, each as slope and offset: w0 to w1 from distance 0 to f,
  // then w1 to w2 from f to the far distance. They agree on w1 at f.
  e[2] = Vector4{Over(w1 - w0, f), w0, Over((w2 - w1) * c, farDistance - f),
                 w1 - Over((w2 - w1) * f * c, farDistance - f)};
  // After the window's ends comes a line that is 1 at b and 0 at 1: for b = 0.95 the slope is -20
  // and the offset 20.
  e[3] = Vector4{a, b, -Over(c, c - b), Over(b * c, c - b) + c};
  e[4] = Vector4{params.randomSpread, params.strandFactor, static_cast<float>(state.integers[0]),
                 static_cast<float>(state.integers[1])};
  e[5] = Vector4{state.drawFloat * StrandVectorScale, m[1], m[2], m[3]};
  e[6] = Vector4{m[4], m[5], m[6], m[7]};
  const StrandGrid* grid = block.grid;
  e[7] = Vector4{m[8], m[9], cellTexture != nullptr ? static_cast<float>(cellTexture->Width()) : 0.0f,
                 cellTexture != nullptr ? static_cast<float>(cellTexture->Height()) : 0.0f};
  e[8] = Vector4{m[10] * m[11], m[11] * m[12], m[12] * m[13], grid != nullptr ? grid->rowCellSize : 0.0f};
  e[9] = Vector4{grid != nullptr ? grid->originX : 0.0f, grid != nullptr ? grid->height : 0.0f,
                 grid != nullptr ? grid->originZ : 0.0f, grid != nullptr ? grid->columnCellSize : 0.0f};
  e[10] = Vector4{params.vectorA.x * StrandVectorScale, params.vectorA.y * StrandVectorScale,
                  params.vectorA.z * StrandVectorScale, IntBits(grid != nullptr ? grid->columns : 0)};
  e[11] = Vector4{params.vectorB.x * StrandVectorScale, params.vectorB.y * StrandVectorScale,
                  params.vectorB.z * StrandVectorScale, IntBits(segmentsPerStrand)};
  e[12] = Vector4{params.tuning[2], params.tuning[3], params.tuning[0], params.tuning[1]};
  // The register's textures have one layer each.
  e[13] = auxTexture != nullptr ? Vector4{static_cast<float>(auxTexture->Width()),
                                          static_cast<float>(auxTexture->Height()), 1.0f, params.value}
                                : Vector4{StrandAuxDefaults[0], StrandAuxDefaults[1], StrandAuxDefaults[2], params.value};
  Float3 lo{}, hi{};
  if (block.bounds != nullptr) {
    lo = Float3{block.bounds[0], block.bounds[1], block.bounds[2]};
    hi = Float3{block.bounds[3], block.bounds[4], block.bounds[5]};
  }
  // The negated minimum is added to a position before the scale in the next register, which maps
  // the bounds to 0..1; without bounds the scale is 0.
  e[14] = Vector4{-lo.x, -lo.y, -lo.z, IntBits(totalSegments)};
  const float steps = Over(c, params.step);
  // The clamp keeps the count inside int32_t, since casting a larger float is undefined; a step of
  // 0.25 gives 4.
  e[15] = Vector4{Over(StrandBoundsScale[0], hi.x - lo.x), Over(StrandBoundsScale[1], hi.y - lo.y),
                  Over(StrandBoundsScale[2], hi.z - lo.z),
                  IntBits(static_cast<int32_t>(std::clamp(steps, -2.0e9f, 2.0e9f)))};
  e[16] = Vector4{};
  float intensity = state.intensity;
  if (state.perViewScale && !params.strandFlag) {
    intensity *= std::clamp(viewScale, StrandViewScaleRange[0], StrandViewScaleRange[1]);
  }
  // The last two values form a ramp from 0 at rampStart to 1 at rampEnd: for 2 and 6 they are 0.25
  // and -0.5.
  e[17] = Vector4{intensity, state.divisorFlag ? Over(c, state.divisor) : StrandNoDivisorValue,
                  Over(c, params.rampEnd - params.rampStart), -Over(params.rampStart, params.rampEnd - params.rampStart)};
  platform::TextureRegister* textures = platform::GetTextureRegister();
  out->slotTextures[0] = state.texture != nullptr ? state.texture : textures->DefaultTexture(0);
  out->slotTextures[1] = state.divisorFlag ? divisorTexture : nullptr;
}

}  // namespace engine
