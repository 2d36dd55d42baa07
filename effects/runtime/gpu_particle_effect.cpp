/*
 * Runs a strand field for each effect instance attached to a model whose name has a preset. The
 * instance owns one particle state, and that state owns the field built from the descriptor's two
 * models. States also sit as raw pointers in a live list, which the renderer's draw walks through
 * a settable function and the world-loading callback walks to apply presets again. Presets live in
 * one sorted table and are copied into the instance's grid, so the table must be loaded before an
 * instance attaches. Update and the draw both read that copy, never the table.
 */
#include "effects/runtime/gpu_particle_effect.h"

#include <algorithm>

#include "core/entity/world_callbacks.h"
#include "core/startup/named_handlers.h"
#include "effects/records/particle_state_records.h"
#include "effects/strands/strand_presets.h"
#include "engine/document/document_node.h"
#include "effects/types/effect_types.h"
#include "engine/log.h"
#include "platform/render/device_services.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "render/scene/model_instance.h"

namespace engine {

namespace {

constinit LogSite g_noPreset(3, "effects", "no GPU particle preset for '{}'");
constinit LogSite g_noRenderTexture(5, "effects", "the GPU particle render texture could not be made");

constexpr char RenderTextureName[] = "gpu particle render texture";
constexpr uint32_t RenderTextureUsage = 4144;

// The index of the preset of that resource name, -1 when none.
int32_t FindPresetIndex(std::string_view name) {
  // The binary search relies on the order that LoadGpuParticlePresets sorts into. It yields the
  // first name not less than the wanted one, so equality is still tested: with "a", "c" and "e"
  // loaded, "d" lands on "e" and gives -1, while "f" lands on the end and gives -1 too.
  const std::vector<GpuParticlePreset>& presets = GpuParticlePresets();
  const auto it = std::lower_bound(presets.begin(), presets.end(), name,
                                   [](const GpuParticlePreset& p, std::string_view n) { return p.resourceName.View() < n; });
  if (it == presets.end() || it->resourceName != name) return -1;
  return static_cast<int32_t>(it - presets.begin());
}

bool FindPreset(std::string_view name) { return FindPresetIndex(name) >= 0; }

class GpuParticleHandler : public NamedHandler {
 public:
  EngineString name;
};
GpuParticleHandler* g_handler = nullptr;

// Null until Init installs the module's hook, and null again after Shutdown; DrawGpuParticleStates
// tests it for each state.
GpuParticleStateDraw g_stateDraw = nullptr;
GpuParticleRenderResources g_renderResources;

}  // namespace

// Only the first three elements are set from the start values; the fourth keeps its zero
// initializer, so gridA starts as {1, 1, 1, 0}.
GpuParticleGrid::GpuParticleGrid() {
  for (int i = 0; i < 3; ++i) {
    gridA[i] = GpuGridAStart[i];
    gridC[i] = GpuGridCStart[i];
  }
}

std::vector<GpuParticlePreset>& GpuParticlePresets() {
  static std::vector<GpuParticlePreset> presets;
  return presets;
}

std::vector<GpuParticleState*>& LiveGpuParticleStates() {
  static std::vector<GpuParticleState*> states;
  return states;
}

namespace {

// The state's strand field, from the descriptor's models (none while one of
// them is not loaded).
void BuildStateField(GpuParticleState* state, const EffectDescriptorBase* base, const ModelInstance* model) {
  const auto* descriptor = dynamic_cast<const ParticleStateModuleDescriptor*>(base);
  if (state == nullptr || descriptor == nullptr) return;
  // The parameters are filled before the models are looked up, so a state whose models are missing
  // still holds its descriptor's values and merely has a null field.
  FillStrandFieldParams(*descriptor, &state->params);
  StrandFieldInputs inputs;
  FillStrandFieldInputs(*descriptor, inputs);
  inputs.owner = state->owner;
  inputs.strandModel = FindStrandModel(descriptor->nodeTreeRef.name.View());
  inputs.profileModel = FindStrandModel(descriptor->meshRef.name.View());
  if (inputs.strandModel == nullptr || inputs.profileModel == nullptr) return;
  (void)model;
  state->field = new StrandField(inputs);
  state->field->Build();
  // The list holds the same pointer as the state, without a share in its lifetime; DropStateField
  // has to take it out before the field is freed.
  StrandFieldList::Global().Add(state->field);
  state->field->CreateEventSinks();
}

// Does nothing for a state without a field, so it can be called on a state whose field was never
// built or was already handed on. Leaving the list comes first, so that nothing walking it meets a
// field that is being torn down.
void DropStateField(GpuParticleState* state) {
  if (state == nullptr || state->field == nullptr) return;
  StrandFieldList::Global().Remove(state->field);
  // The field leaves its textures to its owner.
  state->field->ReleaseTextures(platform::GetRenderDevice());
  delete state->field;
  state->field = nullptr;
}

}  // namespace

GpuParticleEffectInstance::~GpuParticleEffectInstance() {
  if (particleState != nullptr) {
    DropStateField(particleState);
    // Only this instance's state leaves the live list.
    std::vector<GpuParticleState*>& live = LiveGpuParticleStates();
    // The draw and the world-loading callback follow the pointers of this list, so the state must
    // be out of it before it is deleted.
    live.erase(std::remove(live.begin(), live.end(), particleState), live.end());
    delete particleState;
    particleState = nullptr;
  }
}

// Without a preset for the model's name, particleState stays null and the instance is inert: play,
// stop, hide, show and Update all test for that. The name is kept either way, since later preset
// lookups use it rather than the owner.
void GpuParticleEffectInstance::OnAttach(EffectOwner* owner, SceneNode*) {
  const ModelInstance* model = OwnerModel(owner);
  modelName = model != nullptr ? model->name : EngineString();
  if (!FindPreset(modelName.View())) {
    g_noPreset.Log({modelName.View()});
    return;
  }
  particleState = new GpuParticleState();
  particleState->owner = this;
  LiveGpuParticleStates().push_back(particleState);
  // The field has to exist before the preset is applied, because ApplyPreset makes textures and
  // event sinks only for a state that has one.
  BuildStateField(particleState, Descriptor(), model);
  ApplyPresetByName();
}

// Swaps in a freshly built state for the new descriptor. An existing field is passed to
// RebuildStrandField instead of being dropped, and the pointers to the old state in the live list
// and the grid are redirected before it is deleted.
void GpuParticleEffectInstance::Reset(CatalogueDescriptorRef newDescriptor) {
  SetDescriptor(static_cast<CatalogueDescriptorRef&&>(newDescriptor));
  if (particleState == nullptr) return;
  // Read now because the old state's field pointer is cleared below once the field is handed over;
  // a later test would take every rebuilt field for a missing one.
  const bool hadField = particleState->field != nullptr;
  auto* rebuilt = new GpuParticleState();
  rebuilt->owner = this;
  rebuilt->textures[0] = particleState->textures[0];
  rebuilt->textures[1] = particleState->textures[1];
  // The field is built again from the new descriptor, keeping its uploads.
  if (const auto* descriptor = dynamic_cast<const ParticleStateModuleDescriptor*>(Descriptor())) {
    FillStrandFieldParams(*descriptor, &rebuilt->params);
    if (particleState->field != nullptr) {
      StrandFieldInputs inputs;
      FillStrandFieldInputs(*descriptor, inputs);
      inputs.owner = this;
      inputs.strandModel = FindStrandModel(descriptor->nodeTreeRef.name.View());
      inputs.profileModel = FindStrandModel(descriptor->meshRef.name.View());
      rebuilt->field = RebuildStrandField(particleState->field, inputs, StrandFieldList::Global());
      // The old field now belongs to the rebuild; clearing the pointer keeps DropStateField from
      // releasing and deleting it a second time.
      particleState->field = nullptr;
    }
  }
  DropStateField(particleState);
  std::vector<GpuParticleState*>& live = LiveGpuParticleStates();
  const auto it = std::find(live.begin(), live.end(), particleState);
  // Replacing the entry in place keeps the state's position, and so the draw order, unchanged.
  if (it != live.end()) *it = rebuilt;
  // The grid must not keep the state that is freed here.
  if (grid.state == particleState) grid.state = rebuilt;
  delete particleState;
  particleState = rebuilt;
  // A state whose old descriptor's models were not loaded had no field to
  // build again: the new descriptor's field is made as at the start, with
  // the textures and sinks of the preset.
  if (!hadField) {
    BuildStateField(particleState, Descriptor(), nullptr);
    if (particleState->field != nullptr) ApplyPresetByName();
  }
  Tick();
}

void GpuParticleEffectInstance::OnPlay() {
  if (particleState != nullptr) particleState->enabled[0] = 1;
}

void GpuParticleEffectInstance::OnStop() {
  if (particleState != nullptr) particleState->enabled[0] = 0;
}

void GpuParticleEffectInstance::OnHide(int32_t reason, uint8_t) {
  // Reasons -1, 0 and 1 map to bytes 0, 1 and 2, so reason -1 writes the same byte as OnStop and
  // reason 1 writes enabled[2]. Other reasons are ignored, which keeps the index inside the array.
  // The state draws only while all three bytes are set, so a show for one reason does not undo a
  // hide for another.
  if (particleState != nullptr && reason >= -1 && reason <= 1) particleState->enabled[1 + reason] = 0;
}

void GpuParticleEffectInstance::OnShow(int32_t reason, uint8_t) {
  if (particleState != nullptr && reason >= -1 && reason <= 1) particleState->enabled[1 + reason] = 1;
}

void GpuParticleEffectInstance::OnDetach() {
  if (particleState != nullptr) particleState->textures[0] = particleState->textures[1] = nullptr;
  // The instance frees itself here, and its destructor frees the state and field. A caller must
  // not touch the pointer after detaching, and the instance must have been allocated with new.
  delete this;
}

void GpuParticleEffectInstance::ApplyPresetByName() {
  const int32_t index = FindPresetIndex(modelName.View());
  if (index >= 0) ApplyPreset(index);
}

// Copies the preset by value, so the grid stays valid when the table is replaced or emptied.
void GpuParticleEffectInstance::ApplyPreset(int32_t index) {
  const std::vector<GpuParticlePreset>& presets = GpuParticlePresets();
  if (index < 0 || static_cast<size_t>(index) >= presets.size()) return;
  const GpuParticlePreset& preset = presets[static_cast<size_t>(index)];
  std::copy(std::begin(preset.gridA), std::end(preset.gridA), grid.gridA);
  std::copy(std::begin(preset.gridB), std::end(preset.gridB), grid.gridB);
  std::copy(std::begin(preset.gridC), std::end(preset.gridC), grid.gridC);
  if (&grid.cells != &preset.cells) grid.cells = preset.cells;
  std::copy(std::begin(preset.block), std::end(preset.block), grid.block);
  grid.value = preset.value;
  grid.strandGrid = preset.strandGrid;
  if (&grid.strandCells != &preset.strandCells) grid.strandCells = preset.strandCells;
  std::copy(std::begin(preset.strandBounds), std::end(preset.strandBounds), grid.strandBounds);
  // Set even when the state has no field; Reset and this line keep it equal to particleState.
  grid.state = particleState;
  if (particleState != nullptr && particleState->field != nullptr) {
    StrandCellImage image;
    // The image is built from the grid's copy, so the strand cells above must already be in place.
    // If it cannot be built, the textures are left alone but the event sinks are still made.
    if (BuildStrandCellImage(particleState->field, grid.strandGrid.columns, grid.strandGrid.rows, grid.strandCells,
                             &image)) {
      particleState->field->CreateTextures(platform::GetRenderDevice(), index, &image);
    }
    CreateEventSinksFor(&particleState->field);
  }
  // The grid image and the state's textures made from it belong to the
  // particle state's field, which holds none yet.
}

void GpuParticleEffectInstance::Update(EffectOwner*, float frameTime) {
  if (particleState == nullptr || particleState->field == nullptr) return;
  UpdateStrandField(*particleState->field, GridBlock(), particleState->params, GetStrandViews(), frameTime);
}

// The block points into this instance's own grid, so it is valid only while the instance lives and
// shows whatever preset was applied last.
StrandGridBlock GpuParticleEffectInstance::GridBlock() {
  StrandGridBlock block;
  block.grid = &grid.strandGrid;
  block.cells = &grid.strandCells;
  block.bounds = grid.strandBounds;
  return block;
}

int32_t LoadGpuParticlePresets(const DocumentTable& root) {
  std::vector<GpuParticlePreset> presets;
  // The limit counts kept presets, not entries read: nameless or unreadable entries are skipped
  // without using up one of the 1024 places.
  for (int32_t i = 0; i < root.GetCount() && static_cast<int32_t>(presets.size()) < MaxGpuParticlePresets; ++i) {
    GpuParticlePreset preset;
    preset.resourceName = EngineString(root.GetKeyAt(i).View());
    if (preset.resourceName.Empty()) continue;
    if (!ReadStrandPreset(root.GetEntry(i), &preset.strandGrid, &preset.strandCells, preset.strandBounds)) continue;
    presets.push_back(std::move(preset));
  }
  std::sort(presets.begin(), presets.end(), [](const GpuParticlePreset& a, const GpuParticlePreset& b) {
    return a.resourceName.View() < b.resourceName.View();
  });
  // The table is replaced only once the new one is complete and sorted. Indexes and element
  // references taken from the old table no longer hold after this.
  GpuParticlePresets() = std::move(presets);
  return static_cast<int32_t>(GpuParticlePresets().size());
}

void ReleaseStrandFieldPresets() {
  // Presets are applied before the table is emptied, because the lookup by name needs it.
  // Afterwards an attach finds no preset until the next load.
  for (GpuParticleState* state : LiveGpuParticleStates()) {
    if (state != nullptr && state->owner != nullptr) state->owner->ApplyPresetByName();
  }
  GpuParticlePresets().clear();
}

bool InitStrandNoise() {
  // Any 32-bit seed will do; the table's address is the one at hand.
  FillStrandNoise(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(StrandNoiseTable())));
  UploadStrandNoise();
  // Removing first keeps a repeated start from registering the callback on top of the earlier one.
  RemoveWorldLoadingCallback(&ReleaseStrandFieldPresets);
  AddWorldLoadingCallback(&ReleaseStrandFieldPresets);
  return true;
}

void ShutdownStrandNoise() { RemoveWorldLoadingCallback(&ReleaseStrandFieldPresets); }

int32_t DrawStrandState(GpuParticleState* state, int32_t viewSlot) {
  // A state is skipped when it has no field or any of its enable bytes is zero. The owner is
  // needed as well, since the grid block comes from it.
  if (state == nullptr || state->field == nullptr || state->owner == nullptr || !state->Enabled()) return 0;
  return state->field->Draw(state->owner->GridBlock(), viewSlot);
}

void DrawStrandStateHook(GpuParticleState* state, uint32_t, platform::CommandContext*, int32_t viewSlot) {
  DrawStrandState(state, viewSlot);
}

bool GpuParticleModule::Init() {
  RegisterGpuParticleEffectType();
  InitStrandNoise();
  SetGpuParticleStateDraw(&DrawStrandStateHook);
  if (g_handler == nullptr) g_handler = new GpuParticleHandler();
  // The result is that of the handler registration alone; the effect type, noise and draw hook are
  // already in place if it fails.
  return NamedHandlerRegistry::Register(GpuParticleHandlerName, g_handler);
}

void GpuParticleModule::Shutdown() {
  ShutdownStrandNoise();
  // Only the module's own hook is cleared, so a draw function installed by someone else stays. The
  // handler below is likewise unregistered only if the registry still holds this one, and before
  // it is deleted.
  if (g_stateDraw == &DrawStrandStateHook) SetGpuParticleStateDraw(nullptr);
  if (NamedHandlerRegistry::Find(GpuParticleHandlerName) == g_handler) {
    NamedHandlerRegistry::Unregister(GpuParticleHandlerName);
  }
  delete g_handler;
  g_handler = nullptr;
}

void SetGpuParticleStateDraw(GpuParticleStateDraw draw) { g_stateDraw = draw; }

int32_t DrawGpuParticleStates(uint32_t passFlags, platform::CommandContext* context, int32_t viewSlot) {
  // Bit 3 has the value 8: flags of 8 or 12 return 0 at once, while 7 goes on to the states.
  if ((passFlags & (1u << 3)) != 0) return 0;
  int32_t drawn = 0;
  for (GpuParticleState* state : LiveGpuParticleStates()) {
    if (g_stateDraw != nullptr) g_stateDraw(state, passFlags, context, viewSlot);
    ++drawn;
  }
  return drawn;
}

void CreateGpuParticleRenderResources(platform::RenderDevice* device) {
  // Releasing first lets the renderer start again without leaving the earlier texture behind; with
  // a null device the call ends with nothing held.
  ReleaseGpuParticleRenderResources(device);
  if (device == nullptr) return;
  // Room for the strand constants and the strand draw block.
  g_renderResources.constants = platform::CreateConstantBuffer(device, StrandConstantRegisters * 16, 0, 0, false);
  g_renderResources.texture = platform::GetTextureRegister()->CreateTexture(RenderTextureName, RenderTextureUsage, 1, nullptr);
  if (g_renderResources.texture == nullptr) g_noRenderTexture.Log();
  // The render texture carries the strand noise.
  SetStrandNoiseTexture(g_renderResources.texture);
  UploadStrandNoise();
}

void ReleaseGpuParticleRenderResources(platform::RenderDevice* device) {
  g_renderResources.constants = nullptr;  // the device keeps its constant buffers
  // The noise code must let go of the texture before it is destroyed. The comparison leaves a
  // texture set from elsewhere in place.
  if (StrandNoiseTexture() == g_renderResources.texture) SetStrandNoiseTexture(nullptr);
  // The texture goes too: each renderer start makes a new one.
  if (g_renderResources.texture != nullptr && device != nullptr) {
    platform::GetTextureRegister()->DestroyTexture(g_renderResources.texture);
  }
  g_renderResources.texture = nullptr;
}

const GpuParticleRenderResources& GetGpuParticleRenderResources() { return g_renderResources; }

}  // namespace engine
