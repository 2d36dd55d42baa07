#pragma once
// The navigation world's mesh from scene geometry: the geometry source
// component, the module's rebuild settings, the geometry providers and box
// volumes other modules fill, and the names the stored data goes under.
//
// A rebuild gathers the script meshes, the providers' records, the scene's
// meshes and the box volumes, derives the build digest and then takes a
// stored build whose digest matches (kept by the world or read from a data
// file) or builds anew and stores the result; either way the world's
// loaded mesh is replaced. See NavWorldState::Rebuild.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/string.h"
#include "engine/script/values/script_object.h"
#include "world/navbuild/nav_build_document.h"
#include "world/navbuild/nav_geometry.h"
#include "world/navigation/nav_records.h"

namespace engine {

class Scene;

// The scene component the world's mesh is built from: the build settings
// (their flag false lets stored builds serve), the script object the
// world's rebuild members are given, and its name.
struct NavGeometrySource {
  EngineString name;
  NavBuildSettings settings;
  ScriptRef scriptObject;

  // Rebuild at once, or leave it to the triggers while the world is enabled.
  void OnAttach();
  void OnChanged();
  // The world forgets the source (and drops its mesh when built from it).
  void OnDetach();
};

// The rebuild's module settings.
struct NavRebuildSettings {
  EngineString dataFolder;            // empty: no data files are read or written
  bool buildWhenNothingFits = false;  // build when no stored data serves
  bool firstSuffix = true;            // the process's data file suffix
  bool forbidFallback = false;        // attaching a source never takes unmatched data
};
NavRebuildSettings& GetNavRebuildSettings();
// The two program settings behind the first two (built by the module's
// globals run) and their copy into the rebuild settings at start-up.
inline constexpr const char* NavDataFolderName = "navigation.dataFolder";
inline constexpr const char* NavBuildWhenNothingFitsName = "navigation.buildWhenNothingFits";
class GlobalsRun;
void BuildNavigationGlobals(GlobalsRun& run);
void ApplyNavRebuildVariables();

// The two constant names of the world's data table.
inline constexpr const char* NavPrimaryDataName = "navigation.primary";
inline constexpr const char* NavBuiltDataName = "navigation.built";
inline constexpr const char* NavDataSuffixes[2] = {".navdata", ".navdata.alt"};
// Stored data files larger than this are not read.
inline constexpr int64_t NavMaxDataFileBytes = int64_t{256} << 20;

// A box volume the rebuild gathers as an include volume and a seed.
struct NavBoxVolume {
  Float3 center;
  Float3 halfExtents;
  Float3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};
static_assert(sizeof(NavBoxVolume) == 60, "box volumes are 60 bytes");
// The module's box list (other modules fill it; main thread).
std::vector<NavBoxVolume>& GetNavBoxList();
// The eight corners, x fastest, then y, then z (low side first).
void NavBoxCorners(const NavBoxVolume& box, Float3 out[8]);
// The entry's vertices and triangles: the corners and the box's twelve
// triangles over them.
void NavBoxTriangles(const NavBoxVolume& box, NavGeometryEntry* out);

// Providers append geometry records to every rebuild's gathering.
using NavGeometryProvider = void (*)(std::vector<NavGeometryItem>* records);
bool AddNavGeometryProvider(NavGeometryProvider provider);
void RemoveNavGeometryProvider(NavGeometryProvider provider);

// The scene the triggers and sources rebuild from and its name (the
// global scene and "scene" unless set).
void SetNavRebuildScene(Scene* scene, std::string_view name);
Scene* GetNavRebuildScene();

// A geometry record of a script mesh: its world vertices and the corners of
// every used triangle. False for a dead or foreign object.
bool NavGeometryFromScriptMesh(const ScriptRef& mesh, int32_t kind, NavGeometryItem* out);

// What the last rebuild did (for the start-up report and tests).
struct NavRebuildReport {
  int32_t records = 0;  // gathered records beside the scene's meshes
  bool reused = false;  // stored data served
  bool built = false;   // a build ran
  bool written = false; // a data file was written
  bool loaded = false;  // the world has a loaded mesh afterwards
};
const NavRebuildReport& GetLastNavRebuildReport();

}  // namespace engine
