#pragma once
// The binding tables of the library's classes. Each getter builds its table
// on the first call and returns the same table afterwards; an entry's slot
// is its position in the table, and native code that calls a member through
// its handle reads that slot.
#include <cstdint>

namespace engine {
struct ScriptBindingTable;
class ScriptObject;
}

namespace script {

engine::ScriptBindingTable* GetHitRecordTable();     // 20 entries
engine::ScriptBindingTable* GetQueryFilterTable();   // 40
engine::ScriptBindingTable* GetLayerSetTable();      // 4
engine::ScriptBindingTable* GetTimePointTable();     // 8
engine::ScriptBindingTable* GetDurationTable();      // 9
engine::ScriptBindingTable* GetNamedIntegerTable();  // 2
engine::ScriptBindingTable* GetPresenceWatcherTable();  // 3, the last a script member
engine::ScriptBindingTable* GetNamedStopwatchTable();   // 4
engine::ScriptBindingTable* GetMeshEdgeHitTable();      // 5
engine::ScriptBindingTable* GetNamedLocatorTable();     // 8
engine::ScriptBindingTable* GetObjectHandleTable();     // 4
engine::ScriptBindingTable* GetEditableMeshTable();     // 38

engine::ScriptBindingTable* GetStepSequenceTable();         // 13, the last a script member
engine::ScriptBindingTable* GetSequenceStepTable();         // 2
engine::ScriptBindingTable* GetContextCaptureStepTable();   // 1
engine::ScriptBindingTable* GetTextContainsStepTable();     // 1
engine::ScriptBindingTable* GetTextEqualsStepTable();       // 1
engine::ScriptBindingTable* GetViewChangeStepTable();       // 4
engine::ScriptBindingTable* GetContextPairStepTable();      // 3

// The slots of script-implemented members native code calls.
inline constexpr int32_t kWatcherChangedSlot = 2;
// The Finish method's slot, which a finished sequence posts by handle.
inline constexpr int32_t kSequenceFinishSlot = 3;
inline constexpr int32_t kSequenceFinishedSlot = 12;

// A sequence object's bind step: the sequence keeps its object weakly and
// finishing calls the object's OnFinished.
void BindSequenceToObject(engine::ScriptObject* object);

}  // namespace script
