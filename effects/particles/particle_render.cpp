/*
 * Takes the particle runtime through a frame's rendering. For a view, KickPassJobs submits pass
 * jobs with their targets, RunPass binds the shared tables and finishes a pending job, and the two
 * draw functions turn the workers' draw lists into billboard batches under one lock.
 * CreateSharedTableBuffers has to come first for the tables to have device copies, and
 * ReleaseFrameLists ends the frame for the sorted lists. Switches, settings, billboard lists and
 * table copies are shared by all views. The view constants, a sine and cosine table and the
 * emitter resets are here too.
 */
#include "effects/particles/particle_render.h"

#include "effects/particles/gpu_particle_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "effects/particles/emitter_table.h"
#include "effects/particles/particle_draws.h"
#include "effects/particles/particle_math.h"
#include "effects/particles/upload_tables.h"
#include "engine/sync.h"
#include "platform/render/device_services.h"

namespace engine {

const uint32_t* HalfSinCosTable() {
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> entries(HalfSinCosEntries);
    for (int32_t i = 0; i < HalfSinCosEntries; ++i) {
      const double angle = 6.283185307179586 * i / HalfSinCosEntries;
      // Entry 0 has sine 0 and cosine 1, so it packs to 0x3C000000; entry 2048, a quarter turn,
      // has sine 1 and packs to 0x00003C00.
      entries[static_cast<size_t>(i)] = static_cast<uint32_t>(FloatToHalf(static_cast<float>(std::sin(angle)))) |
                                        static_cast<uint32_t>(FloatToHalf(static_cast<float>(std::cos(angle)))) << 16;
    }
    return entries;
  }();
  // The vector is static and is not resized after it is built, so the pointer stays valid for
  // later callers.
  return table.data();
}

namespace ParticleRender {

namespace {

// Stops KickPassJobs, RunPass and both draw functions. BindSharedTables does not look at it, so a
// direct call still uploads and binds.
bool g_disabled = false;
bool g_sortedSuppressed = false;
bool g_specialSuppressed = false;
bool g_passDisabled[4] = {};
int32_t g_kickCounters[4] = {};
int32_t g_drawCounters[4] = {};


// Held by DrawSortedPass and DrawSpecialPass from collecting items to the end of the draw, because
// the billboard lists and the static item lists are reused between calls.
Mutex& DrawLock() {
  static Mutex lock;
  return lock;
}

// Prepare is handed the address of a target set, so the sets are stored beside the jobs instead of
// on the stack of SetUp.
struct Passes {
  RenderPassJob jobs[4] = {RenderPassJob(2000), RenderPassJob(2001),
                                     RenderPassJob(2002), RenderPassJob(2003)};
  platform::RenderTargetSet targets[4];
};

Passes& GetPasses() {
  static Passes* passes = new Passes();  // jobs stay for the process
  return *passes;
}

BillboardDraw g_lists[4];

// The mask keeps the index inside the four counters: slot 3 stays 3, while 4 would share the
// counter of slot 0.
int32_t SlotOf(const ParticleRenderView& view) { return view.slot & 3; }

// A pass set up with its kind (0, or 3 for the secondary pass on its own
// target) and its flag.
void SetUp(int32_t pass, uint32_t flags, platform::Texture* first, platform::Texture* second,
           const platform::RenderTargetSet& colours, int32_t kind, bool flag) {
  Passes& passes = GetPasses();
  platform::RenderTargetSet& set = passes.targets[pass];
  // The whole set is copied first and then overridden. With no second texture, the second colour
  // target of the copied set stays as the view gave it.
  set = colours;
  set.flags = flags;
  set.colours[0] = first;
  if (second != nullptr) set.colours[1] = second;
  RenderPassJob& job = passes.jobs[pass];
  job.Prepare(pass, &set, nullptr);
  job.kind = kind;
  job.first = flag;
  job.Submit(nullptr, 0, nullptr);
}

}  // namespace

// One instance for the process, handed out by reference. KickPassJobs and GetViewProjection read
// it anew on each call, so a change takes effect from the next call.
ParticleRenderSettings& Settings() {
  static ParticleRenderSettings settings;
  return settings;
}

void SetDisabled(bool disabled) { g_disabled = disabled; }
bool IsDisabled() { return g_disabled; }
void SetSortedSuppressed(bool suppressed) { g_sortedSuppressed = suppressed; }
void SetSpecialSuppressed(bool suppressed) { g_specialSuppressed = suppressed; }
void SetPassDisabled(int32_t pass, bool disabled) { g_passDisabled[pass & 3] = disabled; }
// The index is masked like a view slot, so a number outside 0 to 3 wraps round: 5 gives job 1.
RenderPassJob& PassJob(int32_t pass) { return GetPasses().jobs[pass & 3]; }
int32_t KickCounter(int32_t slot) { return g_kickCounters[slot & 3]; }
int32_t DrawCounter(int32_t slot) { return g_drawCounters[slot & 3]; }
BillboardDraw& FrameList(int32_t index) { return g_lists[index & 3]; }

void KickPassJobs(const ParticleRenderView& view, bool useMainTargets) {
  // Cleared before the early return, so a disabled frame does not leave an older count behind.
  g_kickCounters[SlotOf(view)] = 0;
  // The passes and their targets are the front end's journal's, with or
  // without a recorder in the run.
  FrameJournal* journal = GetFrameJournal();
  if (g_disabled || journal == nullptr) return;
  const ParticleRenderSettings& settings = Settings();
  const platform::RenderTargetSet& colours = useMainTargets ? view.mainTargets : view.alternativeTargets;
  RenderTargetPool* pool = journal->Pool();
  platform::Texture* main = pool->Acquire(ParticleTargetMain.usage, ParticleTargetMain.id, false);
  platform::Texture* extra = nullptr;
  // Both the setting and the device must allow the extra target. Otherwise it stays null, and
  // SetUp keeps the second colour target of the view's set.
  if (settings.extraTarget && settings.deviceHasExtraTarget) {
    extra = pool->Acquire(ParticleTargetExtra.usage, ParticleTargetExtra.id, false);
  }
  // Pass 2 is set up ahead of passes 0 and 1, and with the view's main targets whatever
  // useMainTargets says.
  if (!g_passDisabled[2]) SetUp(2, 0x100, main, extra, view.mainTargets, 0, true);
  if (!settings.mainPassOff && !g_passDisabled[0]) {
    if (useMainTargets) {
      SetUp(0, 0x180, main, extra, view.mainTargets, 0, true);
    } else {
      platform::Texture* alternative =
          pool->Acquire(ParticleTargetAlternative.usage, ParticleTargetAlternative.id, false);
      SetUp(0, 0x180, alternative, nullptr, view.alternativeTargets, 0, false);
    }
  }
  // Needs the setting, bit 15 (0x8000) of the view's frame flags and the pass's own switch
  // together.
  if (settings.secondaryPass && (view.frameFlags & (1u << 15)) != 0 && !g_passDisabled[1]) {
    // With the override, pass 1 shares the targets, flags and kind of pass 2 and differs only in
    // its last argument. Without it, the pass gets its own target and kind 3.
    if (settings.globalOverride) {
      SetUp(1, 0x100, main, extra, view.mainTargets, 0, false);
    } else {
      platform::Texture* secondary = pool->Acquire(ParticleTargetSecondary.usage, ParticleTargetSecondary.id, false);
      SetUp(1, 0x180, secondary, nullptr, colours, 3, false);
    }
  }
}

namespace {

// The two buffers of each buffer-backed shared table and their parity.
struct SharedTableCopies {
  platform::DeviceBuffer* buffers[2] = {};
  // Index of the buffer that gets bound. The other one takes the next upload, so the bound copy is
  // not the one being written.
  int32_t parity = 0;
};
SharedTableCopies g_instanceCopies;  // the instance table
SharedTableCopies g_emitterCopies;   // the emitter table
platform::ConstantBuffer* g_constantCopy = nullptr;

constexpr uint32_t SharedTableBufferFlags = 4;

// Every kind other than C lands on the emitter copies, so callers must pass only B or C;
// SharedTableBuffer checks this before it asks.
SharedTableCopies& CopiesOf(TableKind kind) { return kind == TableKind::C ? g_instanceCopies : g_emitterCopies; }

void MakeCopies(platform::RenderDevice* device, TableKind kind) {
  const TableLayout& layout = LayoutOf(kind);
  SharedTableCopies& copies = CopiesOf(kind);
  for (platform::DeviceBuffer*& buffer : copies.buffers) {
    // Structured, usage 0, flags 4: the pair the particle device resources
    // describe for these two tables.
    buffer = platform::CreateDeviceBuffer(device, platform::StructuredBufferKind, 0, SharedTableBufferFlags,
                                          layout.resourceCount, 16, nullptr);
    if (buffer != nullptr) platform::SetDeviceBufferLabel(buffer, layout.name);
  }
  // A new pair starts at 0, so the first successful upload goes to buffer 1, the next to buffer 0,
  // and so on.
  copies.parity = 0;
}

// The stage bits of the shared tables' bindings, in binding order: stages 0,
// 1, 4 and 3.
constexpr uint32_t StageBits[4] = {0x1u, 0x2u, 0x10u, 0x8u};
// The sum of the four bits above: 0x1 + 0x2 + 0x10 + 0x8 = 0x1b. A stage added to StageBits is
// bound only if its bit is in this mask too.
constexpr uint32_t AllTableStages = 0x1bu;

// A dirty table into its other buffer, then the buffer of the current
// parity bound at `slot` of every stage whose bit is set.
void UploadAndBind(platform::CommandContext* context, TableKind kind, int32_t slot, uint32_t stages) {
  ParticleUploadTable& table = GetParticleTable(kind);
  SharedTableCopies& copies = CopiesOf(kind);
  if (table.IsDirty()) {
    const int32_t next = copies.parity ^ 1;
    platform::DeviceBuffer* buffer = copies.buffers[next];
    void* bytes = buffer != nullptr ? buffer->Map(0) : nullptr;
    if (bytes != nullptr) {
      // The copy is cut to the smaller of the buffer and the table (slots times slot size), so
      // neither side is overrun when their sizes differ.
      const size_t size = std::min(buffer->Size(), static_cast<size_t>(table.Layout().slots) *
                                                       static_cast<size_t>(table.Layout().slotSize));
      std::memcpy(bytes, table.ShadowData(), size);
      buffer->Unmap();
      // Parity moves only after the bytes are in place. If the map fails, the buffer bound below
      // is still the one from the last finished upload.
      copies.parity = next;
      table.ClearDirty();
    }
  }
  // Reached for a clean table as well: the upload is skipped, but the binding is made on each call
  // for the context passed in.
  const platform::DeviceBuffer* current = copies.buffers[copies.parity];
  if (current == nullptr) return;
  for (const uint32_t bit : StageBits) {
    if ((stages & bit) != 0) platform::BindStageResource(context, current, slot, StageOfBit(bit));
  }
}

}  // namespace

// Releases the earlier copies first, so it can be called again for a new device. A null device
// leaves no copies, and later binds then skip the tables.
void CreateSharedTableBuffers(platform::RenderDevice* device) {
  ReleaseSharedTableBuffers();
  if (device == nullptr) return;
  MakeCopies(device, TableKind::C);
  MakeCopies(device, TableKind::B);
  const TableLayout& constants = LayoutOf(TableKind::E);
  // The layout counts rows of 16 bytes, so 4 rows would make a buffer of 64 bytes.
  g_constantCopy = platform::CreateConstantBuffer(device, constants.resourceCount * 16, 0, 0, true);
}

void ReleaseSharedTableBuffers() {
  for (SharedTableCopies* copies : {&g_instanceCopies, &g_emitterCopies}) {
    for (platform::DeviceBuffer*& buffer : copies->buffers) {
      platform::ReleaseDeviceBuffer(buffer);
      // Cleared because UploadAndBind and SharedTableBuffer take a non-null pointer for a live
      // buffer.
      buffer = nullptr;
    }
    copies->parity = 0;
  }
  platform::ReleaseConstantBuffer(g_constantCopy);
  g_constantCopy = nullptr;
}

const platform::DeviceBuffer* SharedTableBuffer(TableKind kind) {
  if (kind != TableKind::B && kind != TableKind::C) return nullptr;
  const SharedTableCopies& copies = CopiesOf(kind);
  return copies.buffers[copies.parity];
}

void BindSharedTables(platform::CommandContext* context, int32_t passKind) {
  if (context == nullptr || passKind == 2) return;
  UploadAndBind(context, TableKind::C, 8, AllTableStages);
  UploadAndBind(context, TableKind::B, 9, AllTableStages);
  // By now the two structured tables are bound; without a constant buffer only the constant block
  // is left out.
  if (g_constantCopy == nullptr) return;
  ParticleUploadTable& constants = GetParticleTable(TableKind::E);
  const TableLayout& layout = constants.Layout();
  if (constants.IsDirty()) {
    g_constantCopy->WriteRows(0, layout.resourceCount, constants.ShadowData());
    g_constantCopy->Commit(context);
    constants.ClearDirty();
  }
  platform::BindConstantBufferWith(context, g_constantCopy, layout.bindValues[0], layout.bindValues[1]);
}

void RunPass(int32_t pass, platform::CommandContext* context, int32_t passKind) {
  if (g_disabled) return;
  // Bound before Finish so that the pass's work finds the tables in place. This happens even when
  // no job is pending.
  BindSharedTables(context, passKind);
  RenderPassJob& job = PassJob(pass);
  if (job.IsPending()) job.Finish();
}

void DrawSortedPass(platform::CommandContext* context, const ParticleRenderView& view, int32_t passKind) {
  // Kinds 0 to 2 index the sorted lists; 3 is turned away because that list belongs to
  // DrawSpecialPass.
  if (g_disabled || g_sortedSuppressed || passKind < 0 || passKind > 2) return;
  MutexLock lock(DrawLock());
  g_drawCounters[SlotOf(view)] = 0;
  BillboardDraw& list = g_lists[passKind];
  static SortedDrawList items;
  CollectBillboardItems(GetWorkerDrawLists(), passKind, passKind == 2 ? 2 : 0, items);
  BuildBillboardInstances(list, context, items, passKind, passKind == 1 ? 1 : 0);
  // Kind 2 also picks the secondary marker here, but the next line passes a null journal for it.
  const uint32_t marker = passKind == 0 ? ParticleMarkerMain : ParticleMarkerSecondary;
  JournalMarker journalMarker(passKind != 2 ? GetFrameJournal() : nullptr, marker);
  DrawBillboardBatches(list, passKind);
  // The scene renderer draws the mesh particles with the scene's meshes in
  // every view, once a frame (the first view's passes issue them): each
  // pass's list, and with the main pass's the special list's.
  if (SlotOf(view) == 0) {
    AddMeshParticlesToFrame(GetWorkerDrawLists(), passKind, GetEffectDrawTarget());
    if (passKind == 0) AddMeshParticlesToFrame(GetWorkerDrawLists(), 3, GetEffectDrawTarget());
  }
}

void DrawSpecialPass(platform::CommandContext* context, const ParticleRenderView&, bool) {
  if (g_disabled || g_specialSuppressed) return;
  MutexLock lock(DrawLock());
  BillboardDraw& list = g_lists[3];
  static SortedDrawList items;
  {
    // The special list is collected and submitted inside its marker.
    JournalMarker journalMarker(GetFrameJournal(), ParticleMarkerSpecial);
    CollectBillboardItems(GetWorkerDrawLists(), 3, 2, items);
    BuildBillboardInstances(list, context, items, 3, 2);
    DrawBillboardBatches(list, 3);
    // Its mesh particles went to the frame with the main sorted pass's.
  }
  // Released straight after its draw and still under the lock, whereas the sorted lists wait for
  // ReleaseFrameLists.
  ReleaseBillboardDraw(context, list);
}

// List 3 is left out because DrawSpecialPass has already released it.
void ReleaseFrameLists(platform::CommandContext* context) {
  for (int32_t index : {1, 2, 0}) ReleaseBillboardDraw(context, g_lists[index]);
}

ViewProjection GetViewProjection(const ParticleRenderView& view, const Matrix4* viewOverride,
                                 const Matrix4* projectionOverride) {
  ViewProjection out;
  out.view = viewOverride != nullptr ? *viewOverride : view.view;
  out.projection = projectionOverride != nullptr ? *projectionOverride : view.projection;
  const ParticleRenderSettings& settings = Settings();
  const float p00 = out.projection.m[0][0];
  // Scales the projection so that its first entry becomes the field of view setting: with p00 =
  // 1.5 and a setting of 1.2, xyScale is 0.8 and 1.5 * 0.8 = 1.2. A zero entry falls back to 1 to
  // avoid the division.
  const float xyScale = p00 != 0.0f ? settings.fieldOfViewScale / p00 : 1.0f;
  Matrix4 m;
  m.m[0][0] = xyScale;
  m.m[1][1] = xyScale;
  m.m[2][2] = settings.depthScale;
  // Scale and offset add up to 1: a depthScale of 0.9 gives an offset of 0.1, and 1 gives no
  // offset.
  m.m[3][2] = 1.0f - settings.depthScale;
  out.adjusted = out.projection * m;
  // A zero depth range counts as 1, since the offset is divided by it: 0.1 over a range of 100
  // gives 0.001.
  const float range = view.depthRange != 0.0f ? view.depthRange : 1.0f;
  out.depth = Float3{xyScale, settings.depthScale, (1.0f - settings.depthScale) / range};
  return out;
}

platform::TransientBlock* BindParticleViewConstants(platform::CommandContext* context,
                                                    const ParticleRenderView& view) {
  float rows[14][4] = {};
  BuildParticleViewConstants(view, rows, nullptr, nullptr);
  platform::TransientAllocator* allocator = platform::GetTransientAllocator();
  platform::TransientBlock* block = allocator->Allocate(context, sizeof(rows), ParticleViewConstantsHash);
  if (block == nullptr) return nullptr;
  // The 14 rows of four floats, 224 bytes, are copied before Finish is called on the block and
  // before the bind is recorded.
  std::memcpy(block->bytes.data(), rows, sizeof(rows));
  allocator->Finish(block);
  // Without a context nothing is bound, but the filled block is still returned and the caller
  // still has to release it.
  if (context != nullptr) {
    context->Record(platform::ContextOp::BindConstantBuffer, ParticleViewBindingHashes[0], ParticleViewBindingHashes[1],
                    0, block);
  }
  return block;
}

// Covers the same stages and slots that BindSharedTables fills; the constant block's binding is
// left as it is.
void UnbindParticleBuffers(platform::CommandContext* context) {
  for (int32_t slot : {9, 8}) {
    for (const uint32_t bit : StageBits) platform::BindStageResource(context, nullptr, slot, StageOfBit(bit));
  }
}

void BuildParticleViewConstants(const ParticleRenderView& view, float out[14][4], const Matrix4* viewOverride,
                                const Matrix4* projectionOverride) {
  const ViewProjection vp = GetViewProjection(view, viewOverride, projectionOverride);
  const Matrix4* matrices[3] = {&vp.view, &vp.projection, &vp.adjusted};
  for (int k = 0; k < 3; ++k) {
    for (int r = 0; r < 4; ++r) {
      // Row and column are swapped, so element [3][0] of a matrix lands in the fourth float of its
      // first row: out[0][3] for the view, out[4][3] for the projection and out[8][3] for the
      // adjusted one.
      for (int c = 0; c < 4; ++c) out[k * 4 + r][c] = matrices[k]->m[c][r];
    }
  }
  out[12][0] = 0.0f;
  out[12][1] = 0.5f;
  out[12][2] = 1.0f;
  out[12][3] = 2.0f;
  out[13][0] = vp.depth.x;
  out[13][1] = vp.depth.y;
  out[13][2] = vp.depth.z;
  out[13][3] = 0.0f;  // uploaded with the rest: never left unwritten
}

void ResetEmitters() {
  // The frame's draw items point into the rings that the reset empties.
  ResetWorkerDrawLists();
  GetEmitterTable().ResetForWorld();
  // Only the instance and emitter tables are reset; the constant block's table, kind E, keeps its
  // contents.
  GetParticleTable(TableKind::C).Reset(false);
  GetParticleTable(TableKind::B).Reset(false);
}

// Adds the GPU particle system to the emitter reset, so use ResetEmitters alone when the GPU
// particles should stay.
void ResetWorld() {
  ResetEmitters();
  GetGpuParticleSystem().Reset();
}

}  // namespace ParticleRender

}  // namespace engine
