/*
 * Turns the workers' particle draw items into packed byte records, groups them into batches by
 * draw flags and draws them. Billboards pass from CollectBillboardItems to
 * BuildBillboardInstances; after that DrawBillboardBatches decodes the records back into quads of
 * the frame, while SubmitBillboardBatches issues instanced draws from the same batches. Mesh
 * particles come from the same worker lists but go through ParticleDrawList, one draw per mesh
 * source. The writers, the decoder and the strides share one byte layout, so an offset must change
 * in all of them together. A draw holds its transient block until its release function runs.
 */
#include "effects/particles/draw_submission.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/jobs/frame_pacing.h"
#include "effects/particles/particle_draws.h"
#include "effects/particles/particle_looks.h"
#include "effects/particles/particle_math.h"
#include "effects/particles/particle_render.h"
#include "platform/render/device_services.h"
#include "platform/render/render_device.h"

namespace engine {

namespace {

constexpr float AngleUnit = 1.0f;

// Stores the low byte first on any host. A word made by Pack therefore lies reversed in memory:
// written at offset 12, its first argument is byte 15 and its last is byte 12.
void PutWord(uint8_t* out, size_t offset, uint32_t word) {
  out[offset + 0] = static_cast<uint8_t>(word);
  out[offset + 1] = static_cast<uint8_t>(word >> 8);
  out[offset + 2] = static_cast<uint8_t>(word >> 16);
  out[offset + 3] = static_cast<uint8_t>(word >> 24);
}

void PutFloat(uint8_t* out, size_t offset, float value) {
  uint32_t word;
  std::memcpy(&word, &value, 4);
  PutWord(out, offset, word);
}

// Four bytes, the first the most significant.
uint32_t Pack(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return (a & 0xffu) << 24 | (b & 0xffu) << 16 | (c & 0xffu) << 8 | (d & 0xffu);
}

// Takes radians and packs the sine into the low 16 bits and the cosine into the high 16. Angle 0
// gives 0x3c000000: sine 0, cosine 1.
uint32_t HalfSinCos(float angle) {
  return static_cast<uint32_t>(FloatToHalf(std::sin(angle))) | static_cast<uint32_t>(FloatToHalf(std::cos(angle))) << 16;
}

uint8_t FrameByte(float frame) {
  // The negated test sends NaN to 0 along with zero and negatives. Together with the cap at 255 it
  // keeps the cast in range, since converting an out-of-range float is undefined. Fractions are
  // cut: 3.9 becomes 3.
  if (!(frame > 0.0f)) return 0;
  return frame >= 255.0f ? 255 : static_cast<uint8_t>(frame);
}

uint32_t GetWord(const uint8_t* in, size_t offset) {
  return static_cast<uint32_t>(in[offset]) | static_cast<uint32_t>(in[offset + 1]) << 8 |
         static_cast<uint32_t>(in[offset + 2]) << 16 | static_cast<uint32_t>(in[offset + 3]) << 24;
}

float GetFloat(const uint8_t* in, size_t offset) {
  const uint32_t word = GetWord(in, offset);
  float value;
  std::memcpy(&value, &word, 4);
  return value;
}

}  // namespace

// Reads back the part of WriteBillboardRecord's layout that a quad needs. `out` is written only on
// success, so after a false return the caller still has its old value.
bool BillboardFromRecord(const uint8_t* record, int32_t kind, EffectBillboard* out) {
  if (record == nullptr || out == nullptr) return false;
  EffectBillboard b;
  b.position = Float3{GetFloat(record, 68), GetFloat(record, 72), GetFloat(record, 76)};
  b.halfWidth = std::fabs(GetFloat(record, 40));
  // The writer stores the height as scale times motionFactor, so either size can carry a sign;
  // only the magnitude counts here.
  b.halfHeight = std::fabs(GetFloat(record, 44));
  // Pivot bytes 0..255 across -1..1 (the first pivot byte is the word's top).
  b.pivot[0] = record[15] / 255.0f * 2.0f - 1.0f;
  b.pivot[1] = record[14] / 255.0f * 2.0f - 1.0f;
  // The sine in the low half, the cosine in the high half.
  const uint32_t turn = GetWord(record, 52);
  b.sine = HalfToFloat(static_cast<uint16_t>(turn & 0xffffu));
  b.cosine = HalfToFloat(static_cast<uint16_t>(turn >> 16));
  if (b.cosine == 0.0f && b.sine == 0.0f) b.cosine = 1.0f;  // a record without a turn
  const float intensity = GetFloat(record, 64);
  const float alpha = GetFloat(record, 48);
  // Colour bytes: the second byte of the word at 16 is red, then green, blue.
  const uint8_t bytes[3] = {record[18], record[17], record[16]};
  // Kind 1 has no colour of its own: with the premultiplied blend its alpha only darkens what lies
  // behind it. Kind 2 is the one that blends additively.
  for (int32_t c = 0; c < 3; ++c) b.colour[c] = kind == 1 ? 0.0f : bytes[c] / 255.0f * intensity;
  b.colour[3] = alpha;
  b.blend = kind == 2 ? EffectBlend::Additive : EffectBlend::Premultiplied;
  const bool finite = std::isfinite(b.position.x) && std::isfinite(b.position.y) && std::isfinite(b.position.z) &&
                      std::isfinite(b.halfWidth) && std::isfinite(b.halfHeight) && std::isfinite(intensity) &&
                      std::isfinite(alpha);
  // An all-zero record, which the writer leaves for an item without a particle, ends here because
  // its width is not above 0.
  if (!finite || !(b.halfWidth > 0.0f) || !(b.halfHeight > 0.0f) || !(alpha > 0.0f)) return false;
  *out = b;
  return true;
}

int32_t AddBillboardsToFrame(const BillboardDraw& draw, int32_t kind, EffectDrawTarget* frame) {
  if (draw.block == nullptr || frame == nullptr) return 0;
  // A negative item count becomes 0 before the cast, which would otherwise turn it into a huge
  // unsigned number. The block's size then limits the walk to whole records.
  const size_t count = std::min(static_cast<size_t>(std::max(draw.items, 0)), draw.block->bytes.size() / BillboardStride);
  int32_t added = 0;
  size_t batch = 0;
  // The look of the records' settings, found again only where the slot
  // changes (an emitter's particles lie together).
  uint32_t lookSlot = 0xffffffffu;
  ParticleLook look;
  bool hasLook = false;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* record = draw.block->bytes.data() + i * BillboardStride;
    EffectBillboard b;
    if (!BillboardFromRecord(record, kind, &b)) continue;
    // Batches lie in ascending order without gaps, so the cursor only moves forward. With batches
    // of 3 and 2 records, record 3 makes 0 + 3 <= 3 true and steps to the second. It is a loop
    // because records skipped above may have covered whole batches.
    while (batch < draw.batches.size() &&
           static_cast<size_t>(draw.batches[batch].start) + static_cast<size_t>(draw.batches[batch].count) <= i) {
      ++batch;
    }
    const uint32_t batchFlags = batch < draw.batches.size() ? draw.batches[batch].flags : 0u;
    // The low half holds slotIds[0]. Masked to 16 bits it can never equal the starting value
    // 0xffffffff, so the first decoded record always does a lookup.
    const uint32_t slot = GetWord(record, 80) & 0xffffu;
    if (slot != lookSlot) {
      lookSlot = slot;
      // Cleared before the lookup so that a slot without a look does not inherit the image or
      // alignment of the slot before it.
      look = ParticleLook{};
      hasLook = ParticleLooks::Find(slot, &look);
    }
    if (look.image != nullptr) {
      b.image = look.image;
      // The first layer's frame: the top byte of the word at 24.
      look.FrameRectangle(static_cast<float>(record[27]), b.frame);
      // sheetPlaces and velocities run parallel to the records and are indexed by the record's own
      // position, not by the number of quads added so far.
      if (i < draw.sheetPlaces.size()) {
        const BillboardDraw::SheetPlace& place = draw.sheetPlaces[i];
        b.sheetScroll[0] = place.scroll.x, b.sheetScroll[1] = place.scroll.y;
        b.sheetScale[0] = place.scale.x, b.sheetScale[1] = place.scale.y;
      }
    } else {
      // Without a sheet's image: a round puff of its colour.
      b.round = true;
    }
    // Only batches with 0x4000 get a soft edge. Its depth is the look's, held at 0 or more, or
    // ParticleSoftBand when the slot has no look.
    if ((batchFlags & 0x4000u) != 0) b.softness = hasLook ? std::max(look.softDepth, 0.0f) : ParticleSoftBand;
    const uint32_t flags = GetWord(record, 60);
    // 0x1000 wins when both facing bits are set. A particle with neither bit, or with 0x2000 but
    // no stored velocity, keeps the billboard's default facing.
    if ((flags & 0x1000u) != 0) {
      const Float3 axis{GetFloat(record, 0), GetFloat(record, 4), GetFloat(record, 8)};
      b.facing = EffectFacing::Fixed;
      OrientedQuadAxes(axis, look.alignReference, b.cosine, b.sine, &b.right, &b.up);
    } else if ((flags & 0x2000u) != 0 && i < draw.velocities.size()) {
      b.facing = EffectFacing::Along;
      b.up = draw.velocities[i];
    }
    if (frame->Billboard(b)) ++added;
  }
  return added;
}

ParticleDrawStats& GetParticleDrawStats() {
  static ParticleDrawStats stats;
  return stats;
}

BillboardDraw::SheetPlace FirstLayerSheetPlace(const ParticleRecord& p) {
  BillboardDraw::SheetPlace place;
  const LayerFrame& layer = p.layers[0];
  // Only a first layer of mode 0 scrolls or scales its sheet here; other modes keep the default
  // place.
  if (layer.mode != 0) return place;
  // Age runs 0..1 over the particle's life at ageRate a second.
  const float seconds = p.ageRate > 0.0f && std::isfinite(p.ageRate) ? std::max(p.age, 0.0f) / p.ageRate : 0.0f;
  // Age 0.5 at an ageRate of 0.25 is 2 seconds. A scroll of 0.7 a second has then moved 1.4, which
  // wraps to 0.4; a scroll of -0.7 gives -1.4, whose floor is -2, and wraps to 0.6.
  const float moved[2] = {layer.scroll.x * seconds, layer.scroll.y * seconds};
  float wrapped[2] = {0.0f, 0.0f};
  for (int k = 0; k < 2; ++k) {
    // Wrapped here: a long-lived scroll keeps its precision on the GPU.
    if (std::isfinite(moved[k])) wrapped[k] = moved[k] - std::floor(moved[k]);
  }
  place.scroll = Float2{wrapped[0], wrapped[1]};
  if (std::isfinite(layer.scale.x) && std::isfinite(layer.scale.y)) place.scale = layer.scale;
  return place;
}

// Fills one record of BillboardStride bytes; the last field starts at 128, so the stride must be
// at least 132. Clearing it first gives the bytes that no field covers a fixed value and makes an
// item without a particle an all-zero record.
void WriteBillboardRecord(uint8_t* out, const ParticleDrawItem& item, int32_t mode, float globalTime) {
  std::memset(out, 0, BillboardStride);
  const ParticleRecord* p = item.particle;
  if (p == nullptr) return;
  // Mode 1 draws from the second layer, all other modes from the first. The choice affects the
  // word at 28 and the first candidate float below; the alpha at 48 switches on the same mode.
  const LayerFrame& modeLayer = p->layers[mode == 1 ? 1 : 0];
  PutFloat(out, 0, p->renderAxis.x);
  PutFloat(out, 4, p->renderAxis.y);
  PutFloat(out, 8, p->renderAxis.z);
  PutWord(out, 12, Pack(p->pivot[0], p->pivot[1], p->layers[0].mode, p->layers[1].mode));
  // The colour takes the three lower bytes, so red, green and blue land at bytes 18, 17 and 16,
  // where BillboardFromRecord reads them.
  PutWord(out, 16, Pack(p->layers[2].mode, item.colour[0], item.colour[1], item.colour[2]));
  PutWord(out, 20, Pack((p->flags & 0x10000u) != 0 ? 0xff : 0, 0, p->layers[3].mode, p->layers[4].mode));
  PutWord(out, 24, Pack(FrameByte(p->layers[0].frame), FrameByte(p->layers[1].frame), FrameByte(p->layers[2].frame),
                        FrameByte(p->layers[4].frame)));
  PutWord(out, 28, Pack(modeLayer.mode, FrameByte(modeLayer.frame), 0, 0));
  PutWord(out, 32, Pack(FrameByte(p->layers[0].start), FrameByte(p->layers[1].start), FrameByte(p->layers[2].start), 0));
  // The three selected floats from the mode layer's frame, two particle
  // floats and a fourth that names one of them as it was; each choice sees
  // the replacements made before it.
  float candidates[4] = {modeLayer.frame, p->opacity, p->opacityOffset, 0.0f};
  const uint8_t* selectors = p->floatSelectors;
  // Saved before the loop, this fourth entry makes a swap possible. Selectors {1, 3, 2, 0} save
  // the frame here, then put the opacity in entry 0 and the saved frame in entry 1. With {1, 0, 2,
  // 0} entry 1 would copy entry 0 after its change, and both would hold the opacity.
  candidates[3] = candidates[selectors[3] & 3u];
  for (uint32_t k = 0; k < 3; ++k) {
    const uint32_t chosen = selectors[k] & 3u;
    if (chosen != k) candidates[k] = candidates[chosen];
  }
  PutFloat(out, 56, candidates[0]);
  PutFloat(out, 36, candidates[1]);
  PutFloat(out, 128, candidates[2]);
  PutFloat(out, 40, item.scale);
  // Only the height is scaled by motionFactor; a factor of 1 leaves the quad square.
  PutFloat(out, 44, item.scale * p->motionFactor);
  PutFloat(out, 48, mode == 1 ? item.secondAlpha : item.alpha);
  // Copied as it is, so the item's rotation must already be a half-float sine and cosine pair in
  // the order HalfSinCos packs them; BillboardFromRecord decodes it that way.
  PutWord(out, 52, item.rotation);
  PutWord(out, 60, p->flags);
  PutFloat(out, 64, item.intensity);
  PutFloat(out, 68, p->renderPosition.x);
  PutFloat(out, 72, p->renderPosition.y);
  PutFloat(out, 76, p->renderPosition.z);
  PutWord(out, 80, static_cast<uint32_t>(p->slotIds[0]) | static_cast<uint32_t>(p->slotIds[1]) << 16);
  PutFloat(out, 84, p->layers[0].rate * globalTime);
  PutFloat(out, 88, p->layers[1].rate * globalTime);
  PutFloat(out, 92, p->motionBase);
  PutFloat(out, 96, p->fade);
  for (int k = 0; k < 3; ++k) {
    const float angle = (globalTime * p->steerPhases[k] + p->rotation) * AngleUnit;
    // The first two turns go to 100 and 104. The third cannot follow at 108, because the floats
    // written below fill 108 to 123, so it goes to 124.
    PutWord(out, k == 2 ? 124 : 100 + 4 * static_cast<size_t>(k), HalfSinCos(angle));
  }
  PutFloat(out, 108, p->layers[2].rate * globalTime);
  PutFloat(out, 112, p->layers[4].rate * globalTime);
  PutFloat(out, 116, p->size);
  PutFloat(out, 120, p->secondSize);
}

// The mesh layout is separate from the billboard one: the same particle fields sit at other
// offsets, and the rotation is stored as the float's raw bits instead of a sine and cosine pair.
void WriteMeshParticleRecord(uint8_t* out, const ParticleDrawItem& item) {
  std::memset(out, 0, MeshParticleStride);
  const ParticleRecord* p = item.particle;
  if (p == nullptr) return;
  // The spatial spin's three angles, which the packed rotation below follows.
  PutFloat(out, 0, p->spinAngles.x);
  PutFloat(out, 4, p->spinAngles.y);
  PutFloat(out, 8, p->spinAngles.z);
  PutWord(out, 12, Pack((p->flags & 0x2000u) != 0 ? 0xff : 0, p->pivot[0], p->pivot[1], p->layers[0].mode));
  PutWord(out, 16, Pack(p->meshVariant, item.colour[0], item.colour[1], item.colour[2]));
  uint32_t rotation;
  std::memcpy(&rotation, &p->rotation, 4);
  PutWord(out, 20, rotation);
  PutWord(out, 24, p->flags);
  PutFloat(out, 28, item.intensity);
  PutFloat(out, 32, item.alpha);
  PutWord(out, 36, static_cast<uint32_t>(p->slotIds[0]) | static_cast<uint32_t>(p->slotIds[1]) << 16);
  PutFloat(out, 40, p->renderPosition.x);
  PutFloat(out, 44, p->renderPosition.y);
  PutFloat(out, 48, p->renderPosition.z);
  PutFloat(out, 52, item.scale);
}

void CollectBillboardItems(std::vector<WorkerDrawLists>& workers, int32_t kind, int32_t mode, SortedDrawList& out) {
  if (mode == 2) {
    GatherDrawLists(workers, kind, 0, out);
  } else {
    MergeDrawLists(workers, kind, 0, out);
  }
  // Mesh particles share the lists; they draw through their sources.
  int32_t kept = 0;
  // Compacts in place and keeps the order. `kept` never passes `i`, so no entry is overwritten
  // before it is read. Items without a particle stay in the list and later become all-zero
  // records.
  for (int32_t i = 0; i < out.count; ++i) {
    const ParticleRecord* p = out.items[i]->particle;
    if (p == nullptr || p->meshSourceId < 0) out.items[kept++] = out.items[i];
  }
  out.count = kept;
}

// A source's position in this list is the meshSourceId its particles carry, so moving entries
// would send particles to the wrong mesh. Null entries are allowed, and the walks over the list
// skip them.
std::vector<ParticleMeshSource*>& GetParticleMeshSources() {
  static std::vector<ParticleMeshSource*> sources;
  return sources;
}

ParticleMeshSource* GetParticleMeshSource(int32_t index) {
  std::vector<ParticleMeshSource*>& sources = GetParticleMeshSources();
  return index >= 0 && index < static_cast<int32_t>(sources.size()) ? sources[static_cast<size_t>(index)] : nullptr;
}

void ReleaseParticleMeshStreams() {
  ReleaseParticleMeshFrameStreams();
  for (ParticleMeshSource* source : GetParticleMeshSources()) {
    if (source == nullptr) continue;
    // Taken by reference so that the null is stored in the source itself; Submit then creates the
    // stream again when it next needs it.
    for (platform::DeviceBuffer*& stream : source->streams) {
      if (stream != nullptr) platform::ReleaseDeviceBuffer(stream);
      stream = nullptr;
    }
  }
}


namespace ParticleDrawList {

namespace {

// Larger keys come first. The comparison must stay strict, as std::sort requires; particles with
// equal keys come out in no fixed order.
bool DescendingKey(const ParticleDrawItem* a, const ParticleDrawItem* b) { return a->key > b->key; }

}  // namespace

// Works in two passes: the first gathers item pointers per source, the second writes them into one
// block per source. The pointers lead into the workers' own vectors, so those lists must not grow
// or be cleared until the records are written.
void Collect(MeshParticleList& list, platform::CommandContext* context, std::vector<WorkerDrawLists>& workers,
             int32_t kind, int32_t mode, bool sorted) {
  Release(context, list);
  std::vector<ParticleMeshSource*>& sources = GetParticleMeshSources();
  int32_t total = 0;
  for (size_t index = 0; index < sources.size(); ++index) {
    ParticleMeshSource* source = sources[index];
    if (source == nullptr) continue;
    source->items.clear();
    for (WorkerDrawLists& worker : workers) {
      const std::vector<ParticleDrawItem>* items = worker.List(kind, 0);
      if (items == nullptr) continue;
      for (const ParticleDrawItem& item : *items) {
        // The limit is shared by all sources. The break leaves only the innermost loop, but
        // `total` stays at the limit, so the later lists and sources add nothing either.
        if (total >= MaxDrawItems) break;
        const ParticleRecord* p = item.particle;
        if (p == nullptr || p->meshSourceId != static_cast<int32_t>(index)) continue;
        if (mode == 2 && (item.flags & 1u) == 0) continue;
        // An item belongs either to the sorted or to the unsorted collection, by its flag bit 1.
        // Drawing both takes two calls, each with its own list, because a call first releases what
        // its list held.
        if (((item.flags & 2u) != 0) != sorted) continue;
        source->items.push_back(&item);
        ++total;
      }
    }
    if (sorted) std::sort(source->items.begin(), source->items.end(), &DescendingKey);
    GetParticleDrawStats().items[kind & 3] += static_cast<int32_t>(source->items.size());
  }
  platform::TransientAllocator* allocator = platform::GetTransientAllocator();
  for (size_t index = 0; index < sources.size(); ++index) {
    ParticleMeshSource* source = sources[index];
    if (source == nullptr || source->items.empty()) continue;
    const int32_t count = static_cast<int32_t>(source->items.size());
    platform::TransientBlock* block =
        allocator->Allocate(context, static_cast<size_t>(count) * MeshParticleStride, ParticleAllocationTag);
    if (block == nullptr) continue;  // this source draws nothing this time
    MeshParticleDraw draw;
    draw.source = static_cast<int32_t>(index);
    draw.block = block;
    draw.count = count;
    for (int32_t i = 0; i < count; ++i) {
      const ParticleDrawItem& item = *source->items[static_cast<size_t>(i)];
      WriteMeshParticleRecord(block->bytes.data() + static_cast<size_t>(i) * MeshParticleStride, item);
      const uint32_t flags = item.particle->renderFlags;
      // Only neighbours join, which keeps the sorted order. Flags A, A, B, A give three batches,
      // starting at 0, 2 and 3 with counts 2, 1 and 1.
      if (draw.batches.empty() || draw.batches.back().flags != flags) {
        draw.batches.push_back(MeshParticleBatch{flags, i, 0});
      }
      ++draw.batches.back().count;
    }
    allocator->Finish(block);
    // The cast makes this a move, so the batch vector is handed over instead of copied.
    list.draws.push_back(static_cast<MeshParticleDraw&&>(draw));
  }
}

void Submit(const MeshParticleList& list, platform::RenderDevice* device, platform::CommandContext* context,
            const ParticleRenderView& view, const Matrix4* viewOverride, const Matrix4* projectionOverride,
            int32_t kind) {
  if (context == nullptr) return;
  for (const MeshParticleDraw& draw : list.draws) {
    ParticleMeshSource* source = GetParticleMeshSource(draw.source);
    if (source == nullptr) continue;
    if (source->constants != nullptr) {
      float rows[MeshSourceConstantRows][4];
      ParticleRender::BuildParticleViewConstants(view, rows, viewOverride, projectionOverride);
      // Copied after the view constants are built, so the source's own rows hold from row 14 on.
      // MeshSourceConstantRows must leave room for them after the first 14.
      std::memcpy(rows[14], source->rows, sizeof(source->rows));
      source->constants->WriteRows(0, MeshSourceConstantRows, rows);
      source->constants->Commit(context);
      platform::BindConstantBuffer(context, source->constants, 0);
    }
    // Multiplied in 64 bits so that the check against 0xffffffff below sees the true product
    // rather than a wrapped one. 1000 triangles in 4 variants need 12000 elements.
    const uint64_t elements = uint64_t{source->triangleCount} * source->variantCount * 3;
    for (int32_t s = 0; s < 3; ++s) {
      // Streams are created at the first submit that has a device and are kept for later frames,
      // until ReleaseParticleMeshStreams.
      if (source->streams[s] == nullptr && device != nullptr && elements > 0 && elements <= 0xffffffffu) {
        source->streams[s] = platform::CreateDeviceBuffer(device, 1, 0, 0, static_cast<uint32_t>(elements),
                                                          ParticleMeshSource::ElementSize, source->streamData[s]);
      }
      platform::BindStageResource(context, source->streams[s], 5 + s, 0);
    }
    for (int32_t t = 0; t < 3; ++t) context->BindShaderTexture(source->textures[t], t, 0);
    for (const MeshParticleBatch& batch : draw.batches) {
      // The two low bits win over 0x4: flags 0x5 give 1, 0x4 alone gives 3, and none of the three
      // gives 0.
      const int32_t primitive = (batch.flags & 0x3u) != 0 ? 1 : ((batch.flags & 0x4u) != 0 ? 3 : 0);
      platform::SetPipelineWithState(context, 2, primitive, (batch.flags & 0x80u) != 0 ? 1u : 0u, 0, 255);
      // An instance draws the triangles of one variant, although the streams hold variantCount
      // times as many. The batch's start is the index of its first record in the block.
      platform::DrawInstancedVertices(context, 3 * source->triangleCount, static_cast<uint32_t>(batch.count),
                                      MeshParticleStride, static_cast<uint32_t>(batch.start));
      ++GetParticleDrawStats().draws[kind & 3];
    }
  }
}

void Release(platform::CommandContext* context, MeshParticleList& list) {
  for (MeshParticleDraw& draw : list.draws) {
    if (draw.block != nullptr) platform::GetTransientAllocator()->Release(context, draw.block);
  }
  list.draws.clear();
  // This empties the gathered items of all sources, not just those in this list. Draws already
  // built do not need them, since their records and batches are complete.
  for (ParticleMeshSource* source : GetParticleMeshSources()) {
    if (source != nullptr) source->items.clear();
  }
}

}  // namespace ParticleDrawList


bool BuildBillboardInstances(BillboardDraw& draw, platform::CommandContext* context, const SortedDrawList& items,
                             int32_t kind, int32_t mode) {
  ReleaseBillboardDraw(context, draw);  // a list built twice keeps one block
  // Items past MaxDrawItems are dropped from the end of the list. On either early false the draw
  // stays empty, because it was released just above.
  const int32_t count = std::min(items.count, MaxDrawItems);
  if (count <= 0) return false;
  platform::TransientAllocator* allocator = platform::GetTransientAllocator();
  platform::TransientBlock* block =
      allocator->Allocate(context, static_cast<size_t>(count) * BillboardStride, ParticleAllocationTag);
  if (block == nullptr) return false;
  draw.block = block;
  draw.velocities.resize(static_cast<size_t>(count));
  draw.sheetPlaces.resize(static_cast<size_t>(count));
  // The records' moving layers and rotations run on the program's clock.
  const float globalTime = TotalTime;
  for (int32_t i = 0; i < count; ++i) {
    const ParticleDrawItem& item = *items.items[i];
    WriteBillboardRecord(block->bytes.data() + static_cast<size_t>(i) * BillboardStride, item, mode, globalTime);
    draw.velocities[static_cast<size_t>(i)] = item.particle != nullptr ? item.particle->renderVelocity : Float3{};
    draw.sheetPlaces[static_cast<size_t>(i)] =
        item.particle != nullptr ? FirstLayerSheetPlace(*item.particle) : BillboardDraw::SheetPlace{};
    const uint32_t renderFlags = item.particle != nullptr ? item.particle->renderFlags : 0u;
    // Setting the 0x59 bits in all flags makes them equal for the batch test: 0x800 and 0x801 both
    // become 0x859 and share a batch, while 0x4800 becomes 0x4859 and starts a new one.
    const uint32_t flags = renderFlags | 0x59u;
    // The stand-in particles carry no layer textures: batches break on the
    // draw flags outside 0x59.
    if (draw.batches.empty() || ((draw.batches.back().flags ^ flags) & ~0x59u) != 0) {
      BillboardBatch batch;
      batch.flags = flags;
      // Taken from the batch's first particle only. The particle flags do not break batches, so
      // later particles in the batch may carry different ones.
      batch.particleFlags = item.particle != nullptr ? item.particle->flags : 0u;
      batch.start = i;
      draw.batches.push_back(batch);
    }
    ++draw.batches.back().count;
  }
  allocator->Finish(block);
  block->indexPatterns = 2;  // the 18- and 36-index patterns
  draw.items = count;
  GetParticleDrawStats().items[kind & 3] += count;
  return true;
}

void DrawBillboardBatches(const BillboardDraw& draw, int32_t kind) {
  if (draw.items == 0) return;
  // The scene renderer draws the records as quads of the frame, each batch
  // once: nothing of them goes to the command context.
  AddBillboardsToFrame(draw, kind, GetEffectDrawTarget());
  GetParticleDrawStats().draws[kind & 3] += static_cast<int32_t>(draw.batches.size());
}

void SubmitBillboardBatches(platform::CommandContext* context, BillboardDraw& draw, const ParticleRenderView& view,
                            platform::Texture* firstTexture, platform::Texture* secondTexture, int32_t mode,
                            int32_t kind) {
  if (draw.items == 0 || context == nullptr) return;
  // A draw can be submitted several times after one build. Giving back the constants of the
  // previous submit keeps it from holding more than one such block.
  if (draw.constants != nullptr) platform::GetTransientAllocator()->Release(context, draw.constants);
  draw.constants = ParticleRender::BindParticleViewConstants(context, view);
  context->SetPipeline(static_cast<uint32_t>(mode), platform::PipelineOptions{});
  if (mode != 2) context->BindShaderTexture(firstTexture, 2, 0);
  context->BindShaderTexture(secondTexture, 10, 0);
  for (const BillboardBatch& batch : draw.batches) {
    const bool longPattern = (batch.flags & 0x4000u) != 0;
    // 0x800 becomes state bit 0 and 0x4000 becomes bit 1, so 0x4800 gives 3. The 0x4000 bit also
    // chooses the long index pattern, so state and index count always change together.
    const uint64_t state = ((batch.flags & 0x800u) != 0 ? 1u : 0u) | (longPattern ? 2u : 0u);
    platform::SetPipelineWithState(context, 0, static_cast<int32_t>(batch.flags & 0x6u), state, 0, 255);
    platform::Texture* const textures[4] = {batch.modeTexture, batch.textures[0], batch.textures[1], batch.textures[2]};
    // Slot 2 is left out because it holds firstTexture for the whole draw.
    const int32_t slots[4] = {0, 1, 3, 4};
    for (int32_t t = 0; t < 4; ++t) context->BindShaderTexture(textures[t], slots[t], 0);
    platform::DrawIndexedInstanced(context, longPattern ? BillboardIndicesLong : BillboardIndicesShort,
                                   static_cast<uint32_t>(batch.count), BillboardStride,
                                   static_cast<uint32_t>(batch.start));
    ++GetParticleDrawStats().draws[kind & 3];
  }
  // Clears the two slots bound once for all batches, so that draws recorded later do not pick up
  // these textures.
  context->BindShaderTexture(nullptr, 10, 0);
  context->BindShaderTexture(nullptr, 2, 0);
}

// Nulling both pointers lets this run again on an empty draw without releasing a block twice;
// BuildBillboardInstances relies on that when it calls this before each build.
void ReleaseBillboardDraw(platform::CommandContext* context, BillboardDraw& draw) {
  if (draw.block != nullptr) platform::GetTransientAllocator()->Release(context, draw.block);
  draw.block = nullptr;
  if (draw.constants != nullptr) platform::GetTransientAllocator()->Release(context, draw.constants);
  draw.constants = nullptr;
  draw.batches.clear();
  draw.velocities.clear();
  draw.sheetPlaces.clear();
  draw.items = 0;
}

}  // namespace engine
