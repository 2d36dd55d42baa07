#pragma once
// A script object's state as the timeline's records keep it: the object's
// class, its path (one step: twice the VM's index of the object) and a copy
// of its field values; the records that hold such states, byte buffers and
// pairs of script references, and the clears that empty their arrays.
//
// The arrays are EngineArrays: their elements are constructed and
// destroyed around the array operations, which move them as bytes.
#include <cstdint>

#include "engine/array.h"
#include "engine/script/values/script_value.h"
#include "net/session/class_or_object_ref.h"

namespace engine {

// The element word of an array of ScriptValues (alignment 8, 32 bytes).
inline constexpr uint32_t kScriptValueArrayWord = ElementWordOf<ScriptValue>();
static_assert(kScriptValueArrayWord == 0x8000020u, "a script value array element is 32 bytes, aligned 8");

// `out` is taken as raw storage and made empty; a source of n > 0 values
// gets exactly n reserved and each value copied in order. False, with `out`
// empty, when the storage cannot be had.
bool CopyConstructScriptValues(EngineArray* out, const EngineArray& source);

struct ObjectState {
  static constexpr int32_t MaxPathSteps = 32;

  ObjectState() = default;
  ObjectState(const ObjectState& other);
  ObjectState& operator=(const ObjectState& other);
  ~ObjectState() { ClearScriptValueArray(&values); }

  ClassOrObjectRef target;
  int32_t path[MaxPathSteps] = {};
  int32_t pathCount = 0;
  EngineArray values;  // ScriptValue
};

// The state of a live or destroyed script object: its class (a class
// reference), the path {2 x its index} and its field values; a null object
// gives the empty state. What `out` held before is released. Returns out.
ObjectState* ObjectStateFromScriptObject(ObjectState* out, ScriptObject* object);

// An object's state under the step and slot it was taken for.
struct ObjectStateRecord {
  int32_t step = 0;
  int32_t slot = 0;
  ObjectState state;
  uint64_t stamp = 0;
};
// A byte buffer under its step and slot. Copies own their own bytes, so a
// copy and its source each free theirs.
struct ByteBufferRecord {
  ByteBufferRecord() = default;
  ByteBufferRecord(const ByteBufferRecord& other);
  ByteBufferRecord& operator=(const ByteBufferRecord& other);
  ~ByteBufferRecord() { bytes.Free(); }

  int32_t step = 0;
  int32_t slot = 0;
  EngineArray bytes;  // uint8_t
  uint64_t stamp = 0;
};
// Two script references with two values.
struct ReferenceRecord {
  ScriptRef first;
  ScriptRef second;
  int32_t a = 0;
  int32_t b = 0;
};
static_assert(sizeof(ReferenceRecord) == 24, "a reference record is two references and two i32");

// The three lists one step's items are kept in. A copy holds its own
// arrays (each record copied, references counted once more); destroying the
// lists empties and frees all three.
struct ItemLists {
  ItemLists() = default;
  ItemLists(const ItemLists& other);
  ItemLists& operator=(const ItemLists& other);
  ~ItemLists();

  EngineArray byteBuffers;   // ByteBufferRecord
  EngineArray objectStates;  // ObjectStateRecord
  EngineArray references;    // ReferenceRecord
};

// Each empties its array (count 0), releasing what every element holds;
// the array keeps its storage unless said otherwise.
// Reference records: the second reference, then the first.
void ClearReferenceRecords(EngineArray* records);
// Object state records: the class reference and the value array.
void ClearObjectStateRecords(EngineArray* records);
// Byte buffer records: the byte array (freed).
void ClearByteBufferRecords(EngineArray* records);
// Item lists: the reference records cleared and their storage freed, then
// the object states cleared, then the byte buffers cleared.
void ClearItemLists(EngineArray* lists);

// The same clears under the names the module's records call them by.
inline void ModuleArrayClear(EngineArray* records) { ClearReferenceRecords(records); }

}  // namespace engine
