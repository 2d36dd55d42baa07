#pragma once
// The seven bone-dynamics script classes: their native parts, instance
// hooks, the three registration paths and the class handlers.
//
// Native parts: the cloth, the sway controller, the transform watcher, the
// track player and the spring set are counted natives held by a holder
// (the holder owns one count); the jiggle-bone parameter set and the
// jiggle-bone component are embedded in the part. Instance hooks: the
// cloth, the sway controller and the track player point their `selfRef` at
// the new object; the spring set's hook does so too and installs the
// class's first object callable (SpringBoneSecondHook); the others do
// nothing.
//
// Registration paths: 1 points the class handle at the class, sets the
// three part callables, the hook and the binding table; 2 is the same
// without the handle; 3 sets the part callables only.
//
// Script thread only.
#include <cstddef>
#include <cstdint>

#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "script/jobbindings/native_class.h"

namespace engine {

class BoneSwayController;
class ClothSim;
class SpringBoneSet;
class SpringBoneSettings;
class TrackPlayer;
class TransformWatcher;
struct JiggleBoneParams;
class JiggleBoneComponent;

enum class BoneClass : uint8_t {
  Cloth = 0,
  JiggleParams,
  Sway,
  TransformWatcher,
  TrackPlayer,
  JiggleComponent,
  SpringSet,
};
inline constexpr int32_t BoneClassCount = 7;

inline constexpr uint32_t ClothClassHash = 0x256145b8u;
inline constexpr uint32_t JiggleParamsClassHash = 0xb488d957u;
inline constexpr uint32_t SwayControllerClassHash = 0x1ce4e3b7u;
inline constexpr uint32_t TransformWatcherClassHash = 0x58cf6544u;
inline constexpr uint32_t TrackPlayerClassHash = 0x0e8ad53eu;
inline constexpr uint32_t JiggleComponentClassHash = 0x790b100fu;
inline constexpr uint32_t SpringSetClassHash = 0x5633ef76u;

uint32_t BoneClassHash(BoneClass which);
// Built once on first use, shared by paths 1 and 2.
ScriptBindingTable* GetBoneBindingTable(BoneClass which);
// The class the class's handle holds (set by path 1).
ClassHandle& BoneClassHandle(BoneClass which);

void DefineBoneClass(BoneClass which, ScriptClass* scriptClass);       // path 1
void DefineBoneClassNoRef(BoneClass which, ScriptClass* scriptClass);  // path 2
void SetBoneClassCallbacks(BoneClass which, ScriptClass* scriptClass); // path 3

// The class's handler (path 1) under its hash; nothing without an
// environment.
void RegisterBoneClassHandler(ScriptEnvironment* environment, BoneClass which);
// Removes the handlers under the hash (when there is an environment) and
// releases the class handle.
void UnregisterBoneClassHandler(ScriptEnvironment* environment, BoneClass which);

// The natives behind script objects of the classes; null for objects of
// other classes, destroyed ones and null.
ClothSim* ClothOfScript(ScriptObject* object);
BoneSwayController* SwayOfScript(ScriptObject* object);
TransformWatcher* WatcherOfScript(ScriptObject* object);
TrackPlayer* TrackPlayerOfScript(ScriptObject* object);
SpringBoneSet* SpringSetOfScript(ScriptObject* object);
JiggleBoneParams* JiggleParamsOfScript(ScriptObject* object);
JiggleBoneComponent* JiggleComponentOfScript(ScriptObject* object);

// Each class's instance-size operation: the size the object reports for
// itself (the VM's part in front of the native part) plus the class's
// native part.
using BoneInstanceSizeOp = size_t (*)(const ScriptObject* object);
BoneInstanceSizeOp BoneInstanceSizeOperation(BoneClass which);

// The forwarding callables of the spring-set and time-controller classes:
// each passes the call on to the native of a live object of its class and
// does nothing for any other object.
// The set takes the settings and rebuilds its records; returns `settings`.
SpringBoneSettings* ForwardSpringSetSettings(ScriptObject* object, SpringBoneSettings* settings);
// The set's back reference becomes `self` (a count of the block its own).
void ForwardSpringSetSelf(ScriptObject* object, WeakRef self);
// The player goes back to its track's start and forgets a pending stop at
// the loop end; nothing without a live track.
void ForwardTrackToStart(ScriptObject* object);

// The spring set's instance hook and the object callable it installs.
bool SpringBoneClassHook(ScriptRef instance);
// The settings the object was created with become the set's (no rebuild)
// and the class's further two object callables are installed: false.
// Without such settings: true, nothing changed.
bool SpringBoneSecondHook(ScriptObject* object);
// The settings a spring-set object is created with: the descriptor the VM
// made it from, else what its creator handed over afterwards (kept with a
// count while the object lives; null forgets them).
void SetSpringSetCreationSettings(ScriptObject* object, SpringBoneSettings* settings);
SpringBoneSettings* SpringSetCreationSettings(ScriptObject* object);

}  // namespace engine
