#pragma once
// The navigation module's start-up and shutdown: the class slots of its 33
// script classes, the handlers of the four tracking classes, the four timed
// object registries, the edge watch's class, cache and world hooks, and the
// table of library objects by name.
#include <cstdint>

#include "core/jobs/object_list_job.h"
#include "engine/array.h"
#include "engine/weak_ref.h"
#include "engine/hash_map.h"
#include "world/navigation/nav_records.h"

namespace engine::navmesh {
class LibraryObject;
}  // namespace engine::navmesh

namespace engine {

class ScriptEnvironment;
class ScriptClass;
enum class NavRegistrar : uint8_t;

// One script class of the module: its name hash (set on first use) and a
// weak reference to the class once the environment built it.
struct ScriptClassSlot {
  uint32_t nameHash = 0;
  WeakRef classRef;
  int32_t once = 0;
  uint32_t constantHash = 0;

  // The hash, stored into the slot on first use.
  uint32_t Hash();
  ScriptClass* Class() const { return classRef.GetAs<ScriptClass>(); }
  // Unregisters the class's handlers and drops the class reference; nothing
  // without an environment.
  static void Release(ScriptClassSlot* slot);
  static void ReleaseFrom(ScriptEnvironment* environment, ScriptClassSlot* slot);
};

inline constexpr int32_t NavClassCount = 33;
// The module's class hashes, by their number 1..33 (index 0 unused).
extern const uint32_t NavClassHashes[NavClassCount + 1];
inline constexpr uint32_t NavTrackerClass = 0xc0c43ce8u;
inline constexpr uint32_t NavObserverClass = 0x6ddcfdd6u;
inline constexpr uint32_t NavMarkerClass = 0x5ad96cc2u;
inline constexpr uint32_t NavMarkerPairClass = 0x3ff22b7cu;
inline constexpr uint32_t NavRegisteredItemClass = 0xa78320c3u;

// The slot of class number `number` (1..33), or of a class hash; null when
// the module has no such class.
ScriptClassSlot* NavClassSlot(int32_t number);
ScriptClassSlot* FindNavClassSlot(uint32_t hash);

void NavLibraryRecordStep(NavLibraryRecord* record);
void NavEdgeWatchStep(NavRegisteredRecord* record);

// The edge watch's cache: the edge sets of the watched volumes by shape
// name (the map holds one count of each) and the edges collected at world
// loads (NavEdge).
struct NavEdgeCache {
  EngineStringMapOf<NavItemsHandle> shapes;
  EngineArray edges;
  int32_t loads = 0;
  // Releases every set and empties the map.
  void ClearShapes();
  ~NavEdgeCache() {
    ClearShapes();
    edges.Free();
  }
};

// The navigation's object registries: a list job of one object kind with one
// update per object.
template <class T>
using NavObjectRegistry = ObjectRegistry<T>;

// The module's globals from init to shutdown (null outside).
struct NavModuleGlobals {
  ObjectRegistry<NavLibraryRecord>* registry1 = nullptr;
  ObjectRegistry<NavPathFollower>* registry2 = nullptr;
  ObjectRegistry<NavLibraryClient>* registry3 = nullptr;
  ObjectRegistry<NavRegisteredRecord>* registry4 = nullptr;
  NavEdgeCache* edgeCache = nullptr;
  // Library objects by name; their counts are the table's.
  EngineStringMap* libraryObjects = nullptr;
  // Library objects whose count goes at the end of the frame
  // (navmesh::LibraryObject*; each entry holds one count).
  EngineArray deferredReleases;
  // The world record the module made (null when one was installed before).
  NavWorldState* world = nullptr;
  // What the start-up registered with the script environment.
  int32_t bodyHandlers = 0, trackingHandlers = 0, edgeWatchHandlers = 0, binders = 0;
  int32_t outlineHandlers = 0, outlineBinders = 0, featureHandlers = 0;
};
NavModuleGlobals& GetNavModuleGlobals();

// The fixed node that registries 2 and 4 run after each frame (the entity
// core's second node); null for none.
void SetNavFixedJobNode(CoreJobNode* node);
CoreJobNode* GetNavFixedJobNode();
// The navigation's per-frame jobs read the entities' world matrices (a path
// follower steers by the followed entity's, which the entity update writes
// on another worker): each runs after the entity update (the entity worlds'
// end node), the frame's update node and the fixed node, where they exist.
void OrderNavJobAfterEntityUpdate(CoreJobNode* node);

bool NavModuleInit();
void NavModuleShutdown();
// The bulk of the module's own start-up, and its shutdown.
bool NavModuleInitBody();
void NavModuleShutdownBody();
bool RegisterNavClassHandlers();
void UnregisterNavClassHandlers();
// The world sub-init: the module's named handler and the two rebuild
// triggers (before and after each frame graph); its shutdown also lets the
// script world object go.
inline constexpr const char* NavHandlerName = "navigation";
bool InitNavWorld();
void ShutdownNavWorld();
bool InitNavEdgeWatch();
void ShutdownNavEdgeWatch();
// The start-ups of the features whose start-up registers their classes
// only (true: they cannot fail); the blockers' shutdowns unregister theirs,
// the module's shutdown those of the others.
bool InitNavFeatureClasses(NavRegistrar feature);
bool InitNavBlockerA();
bool InitNavBlockerB();
void ShutdownNavBlockerA();
void ShutdownNavBlockerB();
// The world-unload step: empties the tables of library objects by name
// (the module's table and the tracked objects' meshes by name).
void ClearNavLibraryObjectTable();
// Hands one count of a library object to the module, to be dropped by the
// per-frame flush (after the frame that still uses the object). False
// (the count dropped at once) for a null object, outside the module's
// init and shutdown, or when memory runs out. Main thread.
bool DeferNavLibraryRelease(navmesh::LibraryObject* object);
// The module's per-frame function, on the frame's per-frame list from the
// module's start-up to its shutdown (which flushes what is left): drops the
// count of each deferred object (the last count destroys it) and empties
// the table.
void FlushNavDeferredReleases();
int32_t NavDeferredReleaseCount();
void OnNavWorldLoaded();
void OnNavWorldUnloaded();

}  // namespace engine
