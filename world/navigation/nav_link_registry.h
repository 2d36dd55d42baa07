#pragma once
// Navigation links as scripts use them: registration into the loaded mesh
// (the link build adds its user half-edges, each tagged with the link's
// tag MakeLinkTag(index)), unregistration that disconnects exactly those
// half-edges, the registry of live links by index, the links' edge records,
// the listener of changed link states and the two callbacks through which
// links follow the world's mesh instance. Main thread only.
#include <cstdint>
#include <vector>

#include "engine/array.h"
#include "platform/navmesh/navmesh.h"
#include "platform/navmesh/navmesh_build.h"
#include "world/navigation/nav_records.h"

namespace engine {

class NavMeshInstance;

// Registration indices are 20 bits wide (link tags).
inline constexpr int32_t NavMaxLinkRegistrations = 0x100000;

// The world listener of a mesh instance that keeps the sorted indices of
// links whose state changed.
class NavLinkListener : public nav::NavWorldListener {
 public:
  NavLinkListener() { referenceWord = nav::OwnObjectWord; }
  ~NavLinkListener() override { changed.Free(); }
  // Keeps k once, in order (as unsigned values).
  void Insert(int32_t k);
  // Whether a corner of the path crosses a link whose index is listed.
  bool PathUsesChanged(const nav::NavLibraryPath& path) const;
  // Agents' controllers that are not planning and whose path crosses a
  // listed link plan again; then the list empties.
  void ReplanAffected(void* const* entries, int32_t count);
  void OnCharactersStep(void* const* entries, int32_t count) override { ReplanAffected(entries, count); }
  EngineArray changed;  // i32, sorted
};

// False (level 5 and a script error when a VM runs) for a link registered
// already, without a loaded mesh, or beyond NavMaxLinkRegistrations.
bool NavLinkRegister(NavVolumeRecord* link);
void NavLinkUnregister(NavVolumeRecord* link);
inline bool NavLinkIsRegistered(const NavVolumeRecord* link) { return link != nullptr && link->id != -1; }
void NavLinkMarkStateChanged(NavVolumeRecord* link, int32_t state);

// End objects A..D (k 0..3): a live object with a 3-float point (a script
// vector) is kept and its point becomes input point k; anything else is
// refused as above. The getter answers the reference (counted copy).
bool NavLinkSetEndObject(NavVolumeRecord* link, int32_t k, const ScriptRef& object);
void NavLinkGetEndObject(const NavVolumeRecord* link, int32_t k, ScriptRef* out);
// Places the resolved points: the input points moved to the object's
// point, pushed apart by the loaded mesh's agent radius.
bool NavLinkSetTargetFromObject(NavVolumeRecord* link, const ScriptRef& object);
Float3 NavLinkResolvedPoint(const NavVolumeRecord* link, int32_t k);
// The settings object's first 16 payload bytes; false without a live one.
bool NavLinkGetSettings(const NavVolumeRecord* link, uint8_t out[16]);
void NavLinkSetSettingsObject(NavVolumeRecord* link, const ScriptRef& object);

struct NavLinkRegistry {
  // The live link of that entry, or null.
  static NavVolumeRecord* Get(int32_t index);
  static int32_t Count();
  static std::vector<nav::NavLinkEdgeRecord>& GetEdgeRecords();
  static NavLinkListener* Listener();
  // A listener that goes with its instance is no longer told of changes.
  static void ForgetListener(NavLinkListener* listener);
};

struct NavLinks {
  // The world's instance-added and instance-removed callbacks.
  static void OnInstanceAdded(NavMeshInstance* instance);
  static void OnInstanceRemoved(NavMeshInstance* instance);
};

// The link sub-init: the two callbacks into the module's world; always true.
bool NavModuleInitLinks();
void NavModuleShutdownLinks();

}  // namespace engine
