#pragma once
// Billboard particles reach the GPU as one 132-byte instance record per
// draw item in transient memory (tag 0x54524150), split into batches where
// the draw state changes, one indexed instanced draw per batch (18 indices,
// or 36 for particles with flag 0x4000). Mesh particles use 56-byte records.
#include <cstdint>
#include <vector>

#include "effects/particles/frame_steps.h"
#include "render/scenedraw/effect_draws.h"

namespace engine::platform {
class CommandContext;
class ConstantBuffer;
class DeviceBuffer;
class Texture;
struct TransientBlock;
}  // namespace engine::platform

namespace engine {

inline constexpr uint32_t ParticleAllocationTag = 0x54524150u;
inline constexpr uint32_t BillboardStride = 132;
inline constexpr uint32_t MeshParticleStride = 56;
inline constexpr int32_t MaxDrawItems = 8000;

struct BillboardBatch {
  platform::Texture* modeTexture = nullptr;
  platform::Texture* textures[3] = {};
  uint32_t flags = 0;          // the particle's renderFlags | 0x59
  uint32_t particleFlags = 0;  // the first particle's flags word
  int32_t start = 0;
  int32_t count = 0;
};

// The depth band (world units) over which a particle drawn by the scene
// renderer fades out in front of the surface behind it.
inline constexpr float ParticleSoftBand = 0.2f;

struct BillboardDraw {
  platform::TransientBlock* block = nullptr;
  std::vector<BillboardBatch> batches;
  int32_t items = 0;
  // Per record, its particle's render velocity: what a stretched particle's
  // quad streaks along when issued to the effects (the records carry none).
  std::vector<Float3> velocities;
  // Per record, its particle's first layer on the sheet frame: how far its
  // scroll has moved it (frames, wrapped to 0..1) and its scale pair (the
  // records carry neither).
  struct SheetPlace {
    Float2 scroll{};
    Float2 scale{1.0f, 1.0f};
  };
  std::vector<SheetPlace> sheetPlaces;
  // The view constants a draw on a command context bound (released with
  // the draw).
  platform::TransientBlock* constants = nullptr;
};

// Where a particle's first layer lies on its sheet frame now: its scroll
// pair (frames a second) times the seconds it has lived, wrapped to 0..1,
// and its scale pair; a layer that is not set up, or values that are no
// number, leave the frame unmoved and unscaled.
BillboardDraw::SheetPlace FirstLayerSheetPlace(const ParticleRecord& p);

// The per-kind statistics counters (items built, draws issued).
struct ParticleDrawStats {
  int32_t items[4] = {};
  int32_t draws[4] = {};
};
ParticleDrawStats& GetParticleDrawStats();

// The items of a draw: the merged per-worker lists of the kind (modes 0 and
// 1) or every view's list in order (mode 2), at most 8,000.
void CollectBillboardItems(std::vector<WorkerDrawLists>& workers, int32_t kind, int32_t mode, SortedDrawList& out);
// Writes the records and batches; false (nothing kept) when there is no item
// or the memory cannot be had.
bool BuildBillboardInstances(BillboardDraw& draw, platform::CommandContext* context, const SortedDrawList& items,
                             int32_t kind, int32_t mode);
// The draw's billboards to the frame's effects target, its batches counted.
void DrawBillboardBatches(const BillboardDraw& draw, int32_t kind);
// The index patterns of a billboard: two quads, or four with flag 0x4000.
inline constexpr uint32_t BillboardIndicesShort = 18;
inline constexpr uint32_t BillboardIndicesLong = 36;
struct ParticleRenderView;
// The draw's batches on a command context: the view's particle constants
// written and bound (kept in the draw's `constants`), the pass state of the
// mode, the first texture at slot 2 (modes 0 and 1) and the second at slot
// 10; per batch its pipeline state (option from flag bits 0x2 and 0x4, state
// bit 0 from 0x800, bit 1 from 0x4000), its four textures at slots 0, 1, 3
// and 4 and one indexed instanced draw of its records (36 indices with
// 0x4000, else 18; stride 132), counted; then slots 10 and 2 unbound.
// Nothing for an empty draw. The frame's passes issue billboards to the
// effects target instead (DrawBillboardBatches); nothing of them calls it.
void SubmitBillboardBatches(platform::CommandContext* context, BillboardDraw& draw, const ParticleRenderView& view,
                            platform::Texture* firstTexture, platform::Texture* secondTexture, int32_t mode,
                            int32_t kind);
// Gives the draw's transient memory back.
void ReleaseBillboardDraw(platform::CommandContext* context, BillboardDraw& draw);

// A mesh that particles of geometry kind 2 are drawn with. The particle
// mesh sources fill the table; the draw keeps the device side (the three
// vertex streams are made from the source's data on first use).
struct ParticleMeshSource {
  static constexpr uint32_t ElementSize = 16;
  // Each stream: triangleCount x variantCount x 3 elements of 16 bytes.
  const uint8_t* streamData[3] = {};
  uint32_t triangleCount = 0;
  uint32_t variantCount = 1;
  float rows[4][4] = {};  // three transform rows, then the source's extra row
  platform::Texture* textures[3] = {};
  platform::ConstantBuffer* constants = nullptr;
  platform::DeviceBuffer* streams[3] = {};
  std::vector<const ParticleDrawItem*> items;  // the items of the latest collection
};
// Constant rows of a source's block: the particle view constants, then the
// source's four rows.
inline constexpr uint32_t MeshSourceConstantRows = 14 + 4;
std::vector<ParticleMeshSource*>& GetParticleMeshSources();
// Null for an index outside the table.
ParticleMeshSource* GetParticleMeshSource(int32_t index);
// Gives the device side of every source back (the device goes, or the
// sources do).
void ReleaseParticleMeshStreams();

// The mesh particles of one list as instance records for the command
// context: per source, its records in one transient block, in batches where
// the render flags change. The frame draws mesh particles with the scene's
// meshes (AddMeshParticlesToFrame); nothing of the frame's passes calls
// these.
struct MeshParticleBatch {
  uint32_t flags = 0;  // the particle's renderFlags
  int32_t start = 0;
  int32_t count = 0;
};
struct MeshParticleDraw {
  int32_t source = -1;
  std::vector<MeshParticleBatch> batches;
  platform::TransientBlock* block = nullptr;
  int32_t count = 0;
};
struct MeshParticleList {
  std::vector<MeshParticleDraw> draws;
};

struct ParticleRenderView;

namespace ParticleDrawList {
// Per source in table order: the items of the workers' lists of `kind` that
// draw that source, of the special pass when mode is 2, whose sorted bit
// equals `sorted` (8,000 at most over all sources; by descending key when
// sorted); then one 56-byte record per item in transient memory, in batches
// where the render flags change. A source whose memory cannot be had is
// dropped.
void Collect(MeshParticleList& list, platform::CommandContext* context, std::vector<WorkerDrawLists>& workers,
             int32_t kind, int32_t mode, bool sorted);
// Every draw of the list: the source's constant block (the view constants,
// then its four rows), its streams made on first use and bound at slots
// 5-7, its textures, then one instanced draw per batch (stride 56, 3 x the
// source's triangles) from the batch's own first record in the block.
void Submit(const MeshParticleList& list, platform::RenderDevice* device, platform::CommandContext* context,
            const ParticleRenderView& view, const Matrix4* viewOverride, const Matrix4* projectionOverride,
            int32_t kind);
// Gives the list's transient memory back and forgets the sources' items.
void Release(platform::CommandContext* context, MeshParticleList& list);
}  // namespace ParticleDrawList

// The records, for the writers and their tests.
void WriteBillboardRecord(uint8_t* out, const ParticleDrawItem& item, int32_t mode, float globalTime);

// The camera-facing quad a billboard record gives the scene renderer: its
// position, half sizes, pivot and turn, the premultiplied colour (the
// colour bytes times the intensity) and alpha; kind 2 (the added list)
// adds its light; kind 1 (the second target's list, coverage rather than
// colour) is a veil that darkens what is behind it by its alpha. False for
// a record that covers nothing.
bool BillboardFromRecord(const uint8_t* record, int32_t kind, EffectBillboard* out);
// Every record of the draw, to the effects' draw target (none: nothing), as its
// emitter's look gives it (ParticleLooks, by the record's settings slot):
// the sheet's image and the frame of the particle's first layer, moved and
// scaled within the frame as that layer is, or a round puff without one; soft over the look's depth where its batch has the soft
// switch (0x4000), hard otherwise; an axis-oriented particle (0x1000) fixed
// across its render axis, a stretched one (0x2000) along its velocity.
// Returns how many the target took.
int32_t AddBillboardsToFrame(const BillboardDraw& draw, int32_t kind, EffectDrawTarget* frame);
void WriteMeshParticleRecord(uint8_t* out, const ParticleDrawItem& item);

}  // namespace engine
