/*
 * Queues calls of script-implemented members with their payloads. Each raiser wraps its arguments
 * as event values and passes them to one shared helper, which turns a table index into the
 * member's handle and posts to the script VM's queue. Record arrays carry their own copy and
 * destroy operations and become script arrays only when the queued call runs, so the record
 * classes must be defined by then.
 */
#include "services/session/session_events.h"

#include <cstring>
#include <new>

#include "engine/script/values/script_class.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"
#include "services/session/session_records.h"

namespace engine {

namespace {

// Box and classHash must belong to the same class: the hash sets the array's element type, Box
// makes the objects put into it.
template <class Record, bool (*Box)(ScriptRef*, const Record&)>
bool NewRecordArrayValue(ScriptValue* out, const EngineArray& records, uint32_t classHash) {
  if (out == nullptr) return false;
  ClassHandle* handle = SessionClassHandle(classHash);
  const ClassRef scriptClass = handle != nullptr ? handle->Get() : ClassRef();
  // Without a defined class there is no element type to name, so this fails and leaves the output
  // untouched.
  if (!scriptClass) return false;
  ScriptRef array;
  if (!NewScriptArray(&array, ScriptType::Object(scriptClass.Get()->Name().View()))) return false;
  ScriptArrayPayload* payload = GetScriptArray(array);
  for (int32_t i = 0; i < records.count; ++i) {
    ScriptRef boxed;
    Box(&boxed, ArrayAt<Record>(records, i));  // a null object when none was made
    // A record that could not be boxed still takes its place, so script indexes match the native
    // ones: if the second of three fails, the array holds object, null, object.
    payload->PushBack(ScriptValue::FromObject(boxed.Get()));
  }
  *out = ScriptValue::FromObject(array.Get());
  // True means the array was made, even when some of its elements are null.
  return true;
}

// The queue gets a copy of the whole array, so the caller may change or free its own as soon as
// the raiser returns.
const ScriptEventRecordOps kEntryArrayOps = {
    sizeof(EngineArray),
    [](void* to, const void* from) {
      // The storage is raw, so an empty array has to be constructed before the records are copied
      // into it.
      auto* array = ::new (to) EngineArray();
      CopyEntryRecordArray(array, *static_cast<const EngineArray*>(from));
    },
    [](void* record, ScriptValue* out) { NewEntryRecordArrayValue(out, *static_cast<EngineArray*>(record)); },
    [](void* record) { DestroyEntryRecordArray(static_cast<EngineArray*>(record)); },
};

// Same steps with the detail record's functions. The two sets are not interchangeable, because
// both payloads are a plain EngineArray that does not show its element type.
const ScriptEventRecordOps kDetailArrayOps = {
    sizeof(EngineArray),
    [](void* to, const void* from) {
      auto* array = ::new (to) EngineArray();
      CopyDetailRecordArray(array, *static_cast<const EngineArray*>(from));
    },
    [](void* record, ScriptValue* out) { NewDetailRecordArrayValue(out, *static_cast<EngineArray*>(record)); },
    [](void* record) { DestroyDetailRecordArray(static_cast<EngineArray*>(record)); },
};

// The handle is read at posting time, so the table must have been applied before; the owner stays
// a weak reference.
bool Post(const WeakRef& owner, const ScriptBindingTable* table, int32_t member, const ScriptEventValue* values,
          int32_t count) {
  ScriptVm* vm = GetScriptVm();
  if (vm == nullptr) return false;
  return PostScriptEventValues(&vm->EventQueue(), owner, MemberHandleAt(table, member), values, count);
}

}  // namespace

uint32_t MemberHandleAt(const ScriptBindingTable* table, int32_t index) {
  const ScriptBindingEntry* entry = table != nullptr ? table->EntryAt(index) : nullptr;
  if (entry == nullptr) return platform::InvalidMemberHandle;
  uint32_t handle = platform::InvalidMemberHandle;
  // The slot offset counts bytes from the start of the table: with an offset of 48, bytes 48 to 51
  // are read. Copying the bytes avoids reading the slot through a pointer of another type.
  std::memcpy(&handle, reinterpret_cast<const char*>(table) + entry->SlotOffset(), sizeof(handle));
  return handle;
}

bool NewEntryRecordArrayValue(ScriptValue* out, const EngineArray& records) {
  return NewRecordArrayValue<EntryRecord, &BoxEntryRecord>(out, records, EntryRecordClassHash);
}

bool NewDetailRecordArrayValue(ScriptValue* out, const EngineArray& records) {
  return NewRecordArrayValue<DetailRecord, &BoxDetailRecord>(out, records, DetailRecordClassHash);
}

bool RaiseEntryRecordArrayMember(const WeakRef& owner, const ScriptBindingTable* table, int32_t member,
                                 const EngineArray& records) {
  // The event value is built on the stack around the caller's array; the lasting copy is made
  // while posting.
  const ScriptEventValue value = ScriptEventValue::Record(&records, kEntryArrayOps);
  return Post(owner, table, member, &value, 1);
}

bool RaiseDetailRecordArrayMember(const WeakRef& owner, const ScriptBindingTable* table, int32_t member,
                                  const EngineArray& records) {
  const ScriptEventValue value = ScriptEventValue::Record(&records, kDetailArrayOps);
  return Post(owner, table, member, &value, 1);
}

bool RaiseObjectMember(const WeakRef& owner, const ScriptBindingTable* table, int32_t member, ScriptObject* object) {
  const ScriptEventValue value = ScriptEventValue::Value(object);
  return Post(owner, table, member, &value, 1);
}

bool RaiseStringMember(const WeakRef& owner, const ScriptBindingTable* table, int32_t member, std::string_view text) {
  const ScriptEventValue value = ScriptEventValue::String(text);
  return Post(owner, table, member, &value, 1);
}

bool RaiseStringIntMember(const WeakRef& owner, const ScriptBindingTable* table, int32_t member,
                          std::string_view text, int32_t number) {
  // The array order is the order in which the script member receives its arguments, and the count
  // passed on must match it.
  const ScriptEventValue values[2] = {ScriptEventValue::String(text), ScriptEventValue::Int(number)};
  return Post(owner, table, member, values, 2);
}

bool RaiseStringPairMember(const WeakRef& owner, const ScriptBindingTable* table, int32_t member,
                           const SessionTextPair& pair) {
  const ScriptEventValue value = ScriptEventValue::Record(&pair, StringPairEventOps());
  return Post(owner, table, member, &value, 1);
}

bool RaiseBoolMember(const WeakRef& owner, const ScriptBindingTable* table, int32_t member, bool flag) {
  const ScriptEventValue value = ScriptEventValue::Bool(flag);
  return Post(owner, table, member, &value, 1);
}

}  // namespace engine
