#pragma once
// Backend events reach scripts as posted calls of the service objects'
// script-implemented members: each raiser reads the member's handle from its
// class's binding table and queues the call on the script VM's event queue
// with the owner held weakly and the payload copied (record arrays, texts,
// pairs) or counted (objects). When the queue runs, a target that is gone
// gets no call and the payload is freed either way.
#include <cstdint>
#include <string_view>

#include "engine/array.h"
#include "engine/script/binding_table.h"
#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"
#include "services/session/session_classes.h"

namespace engine {

// The handle the VM gave the table's entry `index` (invalid before the
// table was applied).
uint32_t MemberHandleAt(const ScriptBindingTable* table, int32_t index);

// One raiser per payload form; `member` is the index of the member's entry
// in `table`. False when nothing was queued (no VM, no owner).
bool RaiseEntryRecordArrayMember(const WeakRef& owner, const ScriptBindingTable* table, int32_t member,
                                 const EngineArray& records);
bool RaiseDetailRecordArrayMember(const WeakRef& owner, const ScriptBindingTable* table, int32_t member,
                                  const EngineArray& records);
bool RaiseObjectMember(const WeakRef& owner, const ScriptBindingTable* table, int32_t member, ScriptObject* object);
bool RaiseStringMember(const WeakRef& owner, const ScriptBindingTable* table, int32_t member, std::string_view text);
// The text first, then the integer.
bool RaiseStringIntMember(const WeakRef& owner, const ScriptBindingTable* table, int32_t member,
                          std::string_view text, int32_t value);
bool RaiseStringPairMember(const WeakRef& owner, const ScriptBindingTable* table, int32_t member,
                           const SessionTextPair& pair);
bool RaiseBoolMember(const WeakRef& owner, const ScriptBindingTable* table, int32_t member, bool value);

// A new script array of new record objects, each holding a copy.
bool NewEntryRecordArrayValue(ScriptValue* out, const EngineArray& records);
bool NewDetailRecordArrayValue(ScriptValue* out, const EngineArray& records);

}  // namespace engine
