#pragma once
// The script classes of the effect modules: the ballistic arc component,
// which scripts create, configure and listen to, and the volume record
// handle, through which scripts set two values of one volume record
// module's record. The start-up registers their announcement handlers; a
// class announced again is set up again with the same tables.
#include <atomic>
#include <cstdint>

#include "engine/weak_ref.h"

namespace engine {
class ScriptClass;
class ScriptEnvironment;
class ScriptObject;
class ScriptRef;
struct ScriptBindingTable;

class VolumeRecordModule;

inline constexpr uint32_t ArcHitStartedMemberHash = 0xd21e38f9u;
inline constexpr uint32_t ArcHitEndedMemberHash = 0xbdaf47c2u;
inline constexpr uint32_t RecordValueAMethodHash = 0x136e1e9bu;
inline constexpr uint32_t RecordAmountBMethodHash = 0x070759abu;

// The native object behind a handle script object. Its module is held
// weakly: a module that ends before the script leaves the handle inert.
struct VolumeRecordHandle {
  using CountedRoot = VolumeRecordHandle;
  std::atomic<int32_t> count{1};
  WeakRef scriptObject;
  WeakRef module;
  WeakRef target;

  void AddRef() { count.fetch_add(1, std::memory_order_relaxed); }
  // Frees the handle when the last count goes; null is ignored.
  static void Release(VolumeRecordHandle* handle);
  static VolumeRecordHandle* Create();
  void AttachScriptSelf(ScriptObject* object);
  VolumeRecordModule* Module() const;
};

// Write the value into the record of the handle's module; nothing (and no
// error) when the handle is unbound, its module gone or without a record.
void SetRecordValueA(VolumeRecordHandle* handle, float value);
void SetRecordAmountB(VolumeRecordHandle* handle, float value);

ScriptBindingTable* GetArcComponentBindingTable();
ScriptBindingTable* GetVolumeRecordHandleBindingTable();

// The announcement handlers: keep the class, set it up (the arc class is
// finalized, the handle class is not) and read the arc's event members.
void OnArcComponentClassAnnounced(ScriptClass* scriptClass);
void OnVolumeRecordHandleClassAnnounced(ScriptClass* scriptClass);
// Registered with the environment at start-up, withdrawn at shutdown
// (without an environment nothing happens and the class stays known).
void RegisterArcComponentClassHandler(ScriptEnvironment* environment);
void RegisterVolumeRecordHandleClassHandler(ScriptEnvironment* environment);
void UnregisterArcComponentClassHandler();
void UnregisterVolumeRecordHandleClassHandler();
bool IsArcComponentClassKnown();
bool IsVolumeRecordHandleClassKnown();

// A new handle object of the announced class; false (out empty) without it.
bool NewVolumeRecordHandleObject(ScriptRef* out);
// The handle behind a handle object, or null.
VolumeRecordHandle* VolumeRecordHandleOf(const ScriptRef& object);

}  // namespace engine
