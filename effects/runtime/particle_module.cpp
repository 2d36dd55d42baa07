#include "effects/particles/gpu_particle_system.h"
#include "effects/particles/mesh_sources.h"
#include "effects/particles/particle_device_resources.h"
#include "effects/runtime/particle_module.h"

#include <algorithm>
#include <cstring>

#include "core/jobs/job_node.h"
#include "core/jobs/thread_pools.h"
#include "effects/particles/emitter_table.h"
#include "effects/particles/frame_steps.h"
#include "effects/particles/particle_rays.h"
#include "effects/records/effect_values.h"
#include "effects/runtime/effect_script_classes.h"
#include "physics/physics_runtime.h"
#include "engine/document/document_node.h"
#include "engine/files.h"
#include "engine/log.h"
#include "render/scene/model_instance.h"
#include "render/scene/scene_lighting.h"

namespace engine {

namespace {

constinit LogSite g_noSheetTexture(5, "effects", "texture sheet of '{}' names no texture");
constinit LogSite g_unknownSheet(5, "effects", "no texture sheet is named '{}'");
constinit LogSite g_noBones(5, "effects", "no bones for '{}'");

constexpr const char* BoneSetSeparator = "::";
constexpr const char* SheetDocumentPath = "config/texture_sheets.txt";

std::vector<TextureSheet> g_sheets;
EngineString g_kindTextures[4];

struct BoneSet {
  EngineString key;
  std::vector<Matrix4> matrices;
};
std::vector<BoneSet> g_boneSets;
ModelByName g_modelByName = nullptr;
float g_loadFactor = 0.0f;
bool g_started = false;

void DrawParticles() {}
ParticleDrawHook g_drawHook = nullptr;

void WriteLayout(TextureSheet& sheet, const SheetLayout& layout) {
  GetParticleTable(TableKind::E).Write(sheet.parameters, &layout, sizeof(layout));
}

int32_t KindOf(std::string_view category) {
  for (int32_t k = 0; k < 4; ++k) {
    if (category == SheetCategories[k]) return k;
  }
  return -1;
}

int32_t IntMember(const DocumentTable& table, std::string_view key, int32_t fallback) {
  int32_t value = fallback;
  const DocumentNode child = table.GetChild(key);
  if (child.HasValue()) child.ReadInt(value);
  return value;
}

}  // namespace

namespace TextureSheets {

TextureSheet* Add(std::string_view name, std::string_view texture, int32_t kind, float frameCount) {
  TextureSheet sheet;
  sheet.name = name;
  sheet.texture = texture;
  sheet.kind = kind;
  sheet.frameCount = frameCount;
  struct SheetSlot : UploadSlot {
    ParticleUploadTable* GetTable() const override { return &GetParticleTable(TableKind::E); }
  } slot;
  if (slot.Allocate()) sheet.parameters = slot.handle;
  slot.handle = NoTableSlot;  // the sheet keeps the block
  g_sheets.push_back(static_cast<TextureSheet&&>(sheet));
  return &g_sheets.back();
}

void Clear() {
  ParticleUploadTable& table = GetParticleTable(TableKind::E);
  for (TextureSheet& sheet : g_sheets) {
    struct SheetSlot : UploadSlot {
      ParticleUploadTable* GetTable() const override { return &GetParticleTable(TableKind::E); }
    } slot;
    slot.handle = sheet.parameters;
    table.ReleaseSlot(slot);
  }
  g_sheets.clear();
}

void LoadFromText(const char* text, bool development) {
  Clear();
  g_sheets.reserve(512);
  TextureSheet* first = Add(DefaultSheetName, DefaultSheetName, 0, 1.0f);
  WriteLayout(*first, SheetLayout{});
  if (text == nullptr) return;
  DocumentNode root;
  DocumentTextError error;
  if (!ParseDocumentText(text, root, error)) return;
  const DocumentTable categories = root.GetTable();
  for (int32_t c = 0; c < categories.GetCount(); ++c) {
    const int32_t kind = KindOf(categories.GetKeyAt(c).View());
    const DocumentTable entries = categories.GetEntry(c);
    for (int32_t e = 0; e < entries.GetCount(); ++e) {
      const std::string_view name = entries.GetKeyAt(e).View();
      const DocumentTable entry = entries.GetEntry(e);
      EngineString texture = entry.GetString("texture");
      if (texture.Empty()) {
        texture = name;
        if (development) g_noSheetTexture.Log({DefaultSheetName});
      } else if (development && kind >= 0 && kind <= 3) {
        g_kindTextures[kind] = texture;
      }
      // Columns and rows below 1 count as 1.
      const int32_t columns = std::max(IntMember(entry, "columns", 1), 1);
      const int32_t rows = std::max(IntMember(entry, "rows", 1), 1);
      // A frame count below 1 (none given, or none a sheet can have) is
      // the sheet's cells; a negative one made a last frame below the first.
      float frames = static_cast<float>(IntMember(entry, "frames", 0));
      if (frames < 1.0f) frames = static_cast<float>(rows) * static_cast<float>(columns);
      frames = std::min(frames, SheetFrameCap);
      TextureSheet* sheet = Add(name, texture.View(), kind, frames);
      SheetLayout layout;
      const DocumentNode vector = entry.GetChild("vector");
      if (vector.HasValue()) vector.ReadAs(Float2NodeType, &layout.vector);
      layout.first = entry.GetFloat("first", 1.0f);
      layout.second = entry.GetFloat("second", 1.0f);
      layout.inverseColumns = 1.0f / static_cast<float>(columns);
      layout.inverseRows = 1.0f / static_cast<float>(rows);
      layout.columns = columns;
      layout.lastFrame = static_cast<int32_t>(frames) - 1;
      const DocumentTable matrix = entry.GetTable("matrix");
      for (int32_t r = 0; r < 4 && matrix.IsTable(); ++r) {
        const DocumentArray row = matrix.GetChildAt(r).GetArray();
        for (int32_t k = 0; k < 4 && k < row.GetCount(); ++k) row.GetElement(k).ReadFloat(layout.matrix[r * 4 + k]);
      }
      WriteLayout(*sheet, layout);
    }
  }
}

void Load() {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(SheetDocumentPath, &bytes)) {
    LoadFromText(nullptr, false);
    return;
  }
  const EngineString text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  LoadFromText(text.CStr(), false);
}

int32_t Resolve(std::string_view name, int32_t kind, bool development) {
  int32_t remembered = -1;
  for (size_t i = 0; i < g_sheets.size(); ++i) {
    if (g_sheets[i].name != name) continue;
    if (g_sheets[i].kind == kind) return static_cast<int32_t>(i);
    remembered = static_cast<int32_t>(i);
  }
  if (remembered >= 0) return remembered;
  if (development) {
    if (!name.empty()) g_unknownSheet.Log({name});
    if (kind == 0 || kind == 1) return 0;
  }
  const int32_t index = Count();
  TextureSheet* sheet = Add(name, name, kind, 1.0f);
  WriteLayout(*sheet, SheetLayout{});
  return index;
}

int32_t Resolve(NamedIndex& reference, int32_t kind, bool development) {
  reference.index = Resolve(reference.name.name.View(), kind, development);
  return reference.index;
}

bool CopyFrameCount(const NamedIndex& reference, float* frameCount) {
  const TextureSheet* sheet = At(reference.index);
  if (sheet == nullptr || frameCount == nullptr) return false;
  *frameCount = sheet->frameCount;
  return true;
}

int32_t Count() { return static_cast<int32_t>(g_sheets.size()); }

const TextureSheet* At(int32_t index) {
  return index >= 0 && index < Count() ? &g_sheets[static_cast<size_t>(index)] : nullptr;
}

const EngineString& KindTextureName(int32_t kind) {
  static const EngineString none;
  return kind >= 0 && kind < 4 ? g_kindTextures[kind] : none;
}

SheetLayout LayoutOf(int32_t index) {
  SheetLayout layout;
  const TextureSheet* sheet = At(index);
  if (sheet == nullptr) return layout;
  const uint8_t* block = GetParticleTable(TableKind::E).SlotData(sheet->parameters);
  if (block != nullptr) std::memcpy(&layout, block, sizeof(layout));
  return layout;
}

}  // namespace TextureSheets

// ----- bone sets ---------------------------------------------------------------------

void SetModelByName(ModelByName lookup) { g_modelByName = lookup; }

int32_t GetBoneSet(const ModelInstance* model, std::string_view modelName, std::string_view prefix) {
  if (model == nullptr) return -1;
  EngineString key;
  if (!modelName.empty()) {
    key = modelName;
    model = g_modelByName != nullptr ? g_modelByName(modelName) : nullptr;
    if (model == nullptr) return -1;
  } else {
    key = model->name;
  }
  key.Append(BoneSetSeparator);
  key.Append(prefix);
  for (size_t i = 0; i < g_boneSets.size(); ++i) {
    if (g_boneSets[i].key == key) return static_cast<int32_t>(i);
  }
  ModelInstance* tree = const_cast<ModelInstance*>(model);
  const SceneNode* root = tree->OwnNode();
  Matrix4 inverse;
  if (root == nullptr || !Matrix4::Invert(&inverse, root->world)) inverse = Matrix4{};
  BoneSet set;
  set.key = key;
  for (int32_t i = 0; i < tree->Nodes().Count(); ++i) {
    const SceneNode* node = tree->Nodes().At(i);
    if (node == root) continue;
    if (!prefix.empty() && !node->name.StartsWith(prefix)) continue;
    set.matrices.push_back(node->world * inverse);
  }
  if (set.matrices.empty()) {
    g_noBones.Log({key.View()});
    return -1;
  }
  g_boneSets.push_back(static_cast<BoneSet&&>(set));
  return static_cast<int32_t>(g_boneSets.size() - 1);
}

bool NextBoneMatrix(int32_t set, uint32_t* cursor, Matrix4* out) {
  if (set < 0 || static_cast<size_t>(set) >= g_boneSets.size() || cursor == nullptr || out == nullptr) return false;
  const std::vector<Matrix4>& matrices = g_boneSets[static_cast<size_t>(set)].matrices;
  if (matrices.empty()) return false;
  const uint32_t count = static_cast<uint32_t>(matrices.size());
  if (*cursor >= count) *cursor = 0;
  *out = matrices[*cursor];
  *cursor = *cursor + 1 >= count ? 0 : *cursor + 1;
  return true;
}

bool GetBoneMatrix(int32_t set, int32_t index, Matrix4* out) {
  if (set < 0 || static_cast<size_t>(set) >= g_boneSets.size() || out == nullptr) return false;
  const std::vector<Matrix4>& matrices = g_boneSets[static_cast<size_t>(set)].matrices;
  if (index < 0 || static_cast<size_t>(index) >= matrices.size()) return false;  // bounded, unlike a raw index
  *out = matrices[static_cast<size_t>(index)];
  return true;
}

int32_t GetBoneCount(int32_t set) {
  return set >= 0 && static_cast<size_t>(set) < g_boneSets.size()
             ? static_cast<int32_t>(g_boneSets[static_cast<size_t>(set)].matrices.size())
             : 0;
}

// ----- scratch -----------------------------------------------------------------------

ScratchMemory MeasureScratchMemory() {
  ScratchMemory memory;
  for (WorkerDrawLists& worker : GetWorkerDrawLists()) {
    memory.bytes += static_cast<int64_t>(sizeof(WorkerDrawLists));
    for (auto& kind : worker.lists) {
      memory.bytes += static_cast<int64_t>(kind.capacity() * sizeof(std::vector<ParticleDrawItem>));
      for (auto& list : kind) {
        memory.bytes += static_cast<int64_t>(list.capacity() * sizeof(ParticleDrawItem));
        memory.elements += static_cast<int64_t>(list.capacity());
      }
    }
  }
  return memory;
}

// ----- the module --------------------------------------------------------------------

ParticleDrawHook GetParticleDrawHook() { return g_drawHook; }

namespace {

// The program's collision world answers the particles' rays.
void CastOnPhysicsWorld(const Float3& from, const Float3& to, const RayCollisionFilter& filter, std::string_view,
                        ParticleRayHit* hit) {
  CastOnQueryWorld(PhysicsScene::GetQueryWorld(), from, to, filter, hit);
}

}  // namespace

bool ParticleModule::Init() {
  if (!ParticleRays::Init()) return false;
  ParticleRays::SetSegmentCaster(&CastOnPhysicsWorld);
  for (EffectScriptClassId id : {EffectScriptClassId::ParticleSystemHandle, EffectScriptClassId::ParticleHookA,
                                 EffectScriptClassId::ParticleHookB, EffectScriptClassId::ParticleHookC}) {
    AnnounceEffectScriptClass(id);
  }
  const int32_t workers = WorkerPool != nullptr ? std::max(WorkerPool->GetWorkerCount(), 1) : 1;
  ResizeWorkerDrawLists(workers, 0);
  TextureSheets::Load();
  GetGpuParticleSystem().OnModuleStart();
  g_drawHook = &DrawParticles;
  g_started = true;
  return true;
}

void ParticleModule::Shutdown() {
  for (EffectScriptClassId id : {EffectScriptClassId::ParticleSystemHandle, EffectScriptClassId::ParticleHookA,
                                 EffectScriptClassId::ParticleHookB, EffectScriptClassId::ParticleHookC}) {
    WithdrawEffectScriptClass(id);
  }
  g_drawHook = nullptr;
  GetGpuParticleSystem().ReleaseAll();
  GetGpuParticleSystem().OnModuleStop();
  ReleaseParticleDrawResources();
  MeshSource::ReleaseAll();
  g_boneSets.clear();
  TextureSheets::Clear();
  GetEmitterTable().Clear();
  ParticleRays::SetSegmentCaster(nullptr);
  ParticleRays::Shutdown();
  GetWorkerDrawLists().clear();
  GetWorkerDrawLists().shrink_to_fit();
  g_started = false;
}

void SampleParticleLighting(const Float3* position, const Float3* direction, Float3* colour, float* value, int32_t) {
  if (position == nullptr) return;
  if (value != nullptr) *value = SampleAmbientValue(*position);
  if (colour == nullptr) return;
  const Float3 sample = SampleAmbientLight(*position, direction != nullptr ? *direction : Float3{});
  *colour = Float3{std::max(sample.x, 0.0f), std::max(sample.y, 0.0f), std::max(sample.z, 0.0f)};
}

ClampedValueTable& GetClampedValueTable() {
  static ClampedValueTable table;
  return table;
}

float GetClampedTableValue(int32_t index) {
  const ClampedValueTable& table = GetClampedValueTable();
  const int32_t count = std::min(table.count, ClampedValueTable::Capacity);
  if (index < 0 || index >= count) return table.lower;
  const float value = table.values[index];
  if (!(value > table.lower)) return table.lower;  // NaN reads as the lower bound too
  return std::min(value, table.upper);
}

void ParticleModule::SetLoadFactor(float factor) { g_loadFactor = factor; }
float ParticleModule::GetLoadFactor() { return g_loadFactor; }

}  // namespace engine
