#pragma once
// The particle module: the particle script classes, the per-worker scratch
// lists the emitter update fills, the texture sheet table, the bone sets
// emitters spawn at, and the load factor that thins out spawning.
#include <cstdint>
#include <string_view>
#include <vector>

#include "effects/particles/upload_tables.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {
class ModelInstance;
}

namespace engine {

struct NamedIndex;

// ----- texture sheets --------------------------------------------------------------

struct TextureSheet {
  EngineString texture;
  EngineString name;
  int32_t kind = 0;  // 0-3, -1 for another category
  float frameCount = 1.0f;
  ParticleTableHandle parameters = NoTableSlot;  // its block in the constant table (kind E)
};

// The 96-byte frame layout a sheet's block holds.
struct SheetLayout {
  Float2 vector{0.0f, 0.0f};
  float second = 1.0f;
  float first = 1.0f;
  float inverseColumns = 1.0f;
  float inverseRows = 1.0f;
  int32_t columns = 1;
  int32_t lastFrame = 0;
  float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
static_assert(sizeof(SheetLayout) == 96, "a sheet block is 96 bytes");

inline constexpr const char* DefaultSheetName = "default";
inline constexpr float SheetFrameCap = 256.0f;
// The member keys and category names of the settings document.
inline constexpr const char* SheetCategories[4] = {"sprites", "trails", "meshes", "decals"};

namespace TextureSheets {
// Loads the settings document text (null: no document, only sheet 0).
void LoadFromText(const char* text, bool development);
// Loads the sheet settings document: in development mode the development
// document when there is one, else the release document (none: only
// sheet 0). The development mode also logs what is missing.
void LoadFrom(std::string_view developmentPath, std::string_view releasePath, bool development);
// The release document of the data folder (the program has no development
// build).
void Load();
TextureSheet* Add(std::string_view name, std::string_view texture, int32_t kind, float frameCount);
// The index of the sheet for a name and kind (see the source); appends one
// for an unknown name of kind 2 or 3 (or outside development mode).
int32_t Resolve(std::string_view name, int32_t kind, bool development);
// The same for a sheet reference of the effect records: the index is
// stored in the reference as well as returned.
int32_t Resolve(NamedIndex& reference, int32_t kind, bool development);
// A resolved reference's sheet frame count into `*frameCount` (the emitter
// side's records keep it beside the reference); false, and nothing written,
// for an unresolved reference or an index past the table.
bool CopyFrameCount(const NamedIndex& reference, float* frameCount);
// The same for a sheet reference paired with settings whose second union
// carries a timing record (the planar and the short planar pairs): the
// sheet's count goes into that record's frame count, whichever alternative
// the union holds, so that the record read next takes the sheet's frames.
template <class NamedPair>
bool CopySheetFrameCount(NamedPair& pair) {
  return CopyFrameCount(pair.sheet, &pair.pair.second.custom.frameCount);
}
void Clear();
int32_t Count();
const TextureSheet* At(int32_t index);
const EngineString& KindTextureName(int32_t kind);
// The layout written into a sheet's block.
SheetLayout LayoutOf(int32_t index);
}  // namespace TextureSheets

// ----- bone sets ---------------------------------------------------------------------

// The set of bone matrices (relative to the model's root) of a model's bones
// whose names start with `prefix`; -1 when there is no model or no bone.
int32_t GetBoneSet(const ModelInstance* model, std::string_view modelName, std::string_view prefix);
// Copies matrix *cursor (wrapping at the count) and advances the cursor.
bool NextBoneMatrix(int32_t set, uint32_t* cursor, Matrix4* out);
bool GetBoneMatrix(int32_t set, int32_t index, Matrix4* out);
int32_t GetBoneCount(int32_t set);
// Resolves model names for GetBoneSet (the object model's lookup).
using ModelByName = const ModelInstance* (*)(std::string_view name);
void SetModelByName(ModelByName lookup);

// ----- per-worker scratch --------------------------------------------------------------

struct ScratchMemory {
  int64_t bytes = 0;
  int64_t elements = 0;
};
ScratchMemory MeasureScratchMemory();

// ----- lighting -----------------------------------------------------------------------

// The scene's light at a particle position: into `colour` the sample seen
// along `direction` (the plain sample without one), each channel at least
// 0; into `value` the light set's scalar. Either output may be null. Mode 1
// asks without the global probe setting (the scene's light set here takes
// no lookup flags).
void SampleParticleLighting(const Float3* position, const Float3* direction, Float3* colour, float* value,
                            int32_t mode);

// ----- the clamped value table -------------------------------------------------------------

// The render helpers' table of per-entry values, read clamped to its bounds.
struct ClampedValueTable {
  static constexpr int32_t Capacity = 64;
  float values[Capacity] = {};
  int32_t count = 0;
  float lower = 0.0f;
  float upper = 1.0f;
};
ClampedValueTable& GetClampedValueTable();
// Entry `index` clamped: at or below the lower bound gives the lower bound,
// others at most the upper bound. An index outside the table reads as the
// lower bound.
float GetClampedTableValue(int32_t index);

// ----- the module -------------------------------------------------------------------------

// The renderer's particle callback (installed by the module).
using ParticleDrawHook = void (*)();
ParticleDrawHook GetParticleDrawHook();

struct ParticleModule {
  static bool Init();
  static void Shutdown();
  static void SetLoadFactor(float factor);
  static float GetLoadFactor();
};

}  // namespace engine
