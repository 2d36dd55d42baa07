#pragma once
// The particle runtime's entry points of frame rendering: per view it kicks
// up to three pass jobs, runs a pass with the shared tables bound, draws the
// sorted lists of a pass kind (markers 56 and 57) and the special list
// (marker 59), and releases the frame's lists at the end of the frame. Also
// the particle view constants and the reset that drops every emitter.
#include <cstdint>

#include "effects/particles/draw_submission.h"
#include "effects/particles/upload_tables.h"
#include "engine/math.h"
#include "platform/render/render_device.h"
#include "render/frame/frame_journal.h"

namespace engine::platform {
class DeviceBuffer;
}  // namespace engine::platform

namespace engine {

inline constexpr uint32_t ParticleMarkerMain = 56;
inline constexpr uint32_t ParticleMarkerSecondary = 57;
inline constexpr uint32_t ParticleMarkerSpecial = 59;

// Render targets of the passes and their usages.
struct ParticleTarget {
  uint32_t id;
  uint32_t usage;
};
inline constexpr ParticleTarget ParticleTargetMain{43, 0x20001};
inline constexpr ParticleTarget ParticleTargetExtra{79, 0x80001};
inline constexpr ParticleTarget ParticleTargetAlternative{49, 0x40002};
inline constexpr ParticleTarget ParticleTargetSecondary{66, 1};

struct ParticleRenderView {
  int32_t slot = 0;         // 0..3
  uint32_t frameFlags = 0;  // bit 15: the secondary pass
  platform::RenderTargetSet mainTargets;
  platform::RenderTargetSet alternativeTargets;
  Matrix4 view;
  Matrix4 projection;
  float depthRange = 1.0f;
};

struct ParticleRenderSettings {
  bool extraTarget = false;      // target 79, when the device can
  bool deviceHasExtraTarget = true;
  bool secondaryPass = false;    // pass 1
  bool mainPassOff = false;
  bool globalOverride = false;   // pass 1 uses the pass-2 parameters
  float fieldOfViewScale = 1.0f;
  float depthScale = 1.0f;
  int32_t qualityLevel = 2;  // the mesh special pass needs 2 or more
  int32_t particleQuality = 2;  // the row of the quality table
  // Bits 0x08, 0x10 and 0x40 allow texture layers 2, 1 and 3 in the draw
  // constants.
  uint8_t featureSwitches = 0x58;
};

// Entry i: the half floats of sin and cos of i full turns / 8,192, sine in
// the low 16 bits. Built once, on first use.
inline constexpr int32_t HalfSinCosEntries = 8192;
const uint32_t* HalfSinCosTable();

namespace ParticleRender {

ParticleRenderSettings& Settings();
void SetDisabled(bool disabled);
bool IsDisabled();
void SetSortedSuppressed(bool suppressed);
void SetSpecialSuppressed(bool suppressed);
// A pass whose byte is set is neither set up nor submitted.
void SetPassDisabled(int32_t pass, bool disabled);
RenderPassJob& PassJob(int32_t pass);
int32_t KickCounter(int32_t slot);
int32_t DrawCounter(int32_t slot);

void KickPassJobs(const ParticleRenderView& view, bool useMainTargets);
// Uploads and binds the shared tables on the context (BindSharedTables,
// nothing for a pass of kind 2 or without a context), then enters the
// pass's recorded work.
void RunPass(int32_t pass, platform::CommandContext* context, int32_t passKind);
// The device copies of the tables every particle pass reads: two buffers
// each (alternated) of the instance table and of the emitter table, and one
// constant buffer of the constant block; made on the recorder device, none
// without one. Release gives them back.
void CreateSharedTableBuffers(platform::RenderDevice* device);
void ReleaseSharedTableBuffers();
// A dirty table goes to its other buffer (mapped, the whole table copied,
// unmapped; a failed map leaves it dirty for the next call); then the
// instance table's buffer is bound at slot 8 and the emitter table's at
// slot 9 of stages 0, 1, 4 and 3, and the constant block (its rows written
// and committed when dirty) at its binding. Nothing for a pass of kind 2.
void BindSharedTables(platform::CommandContext* context, int32_t passKind);
// The buffer of a shared table's current parity (instance or emitter
// table), null when none was made.
const platform::DeviceBuffer* SharedTableBuffer(TableKind kind);
// The context is the recorder's, null in a run without one: the draws go to
// the frame's effects target either way.
void DrawSortedPass(platform::CommandContext* context, const ParticleRenderView& view, int32_t passKind);
void DrawSpecialPass(platform::CommandContext* context, const ParticleRenderView& view, bool flag);
// Releases lists 1, 2 and 0, in that order.
void ReleaseFrameLists(platform::CommandContext* context);
BillboardDraw& FrameList(int32_t index);  // 0-2 the pass kinds, 3 the special list

struct ViewProjection {
  Matrix4 view;
  Matrix4 projection;
  Matrix4 adjusted;
  Float3 depth;  // xyScale, depthScale, (1 - depthScale) / depth range
};
ViewProjection GetViewProjection(const ParticleRenderView& view, const Matrix4* viewOverride,
                                 const Matrix4* projectionOverride);
// 14 rows: the three matrices transposed, a fixed row, the depth values.
void BuildParticleViewConstants(const ParticleRenderView& view, float out[14][4], const Matrix4* viewOverride,
                                const Matrix4* projectionOverride);

// The view constants (BuildParticleViewConstants) in a transient block of
// the context, tagged with their name hash, bound under the two binding
// hashes: the block (the caller releases it with the frame's other
// transient blocks), null when none can be had.
inline constexpr uint32_t ParticleViewConstantsHash = 0x70766373u;
inline constexpr uint32_t ParticleViewBindingHashes[2] = {0x70766231u, 0x70766232u};
platform::TransientBlock* BindParticleViewConstants(platform::CommandContext* context, const ParticleRenderView& view);
// Clears the shared tables' structured buffers at slots 9 and 8 for shader
// stages 0, 1, 4 and 3.
void UnbindParticleBuffers(platform::CommandContext* context);

// Drops every emitter and particle (children in later passes of the same
// reset) and resets the instance and emitter tables.
void ResetEmitters();
void ResetWorld();

}  // namespace ParticleRender

}  // namespace engine
