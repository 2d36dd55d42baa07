// What the tuple counters link against from the script layer, without a
// script environment: no arrays or objects are made and errors go nowhere,
// as when no environment is installed.
#include "services/script/tuple_counter.h"
#include "services/script/value_conversion.h"
#include "script/values/script_containers.h"

namespace engine {

void RaiseConversionError(const char*) {}
bool NewScriptArray(ScriptRef* out, const ScriptType&) {
  if (out != nullptr) out->Reset();
  return false;
}
ScriptArrayPayload* GetScriptArray(const ScriptRef&) { return nullptr; }
bool ScriptArrayPayload::PushBack(const ScriptValue&) { return false; }
bool NewTupleCounterObject(ScriptRef* out, const TupleCounter&) {
  out->Reset();
  return false;
}
bool NewTupleCounterTableObject(ScriptRef* out, const TupleCounterTable&) {
  out->Reset();
  return false;
}
TupleCounter* TupleCounterOf(ScriptObject*) { return nullptr; }
TupleCounterTable* TupleCounterTableOf(ScriptObject*) { return nullptr; }
ScriptType TupleCounterObjectType() { return ScriptType(); }
ScriptType TupleCounterTableObjectType() { return ScriptType(); }
void ScriptObject::Destroy(ScriptObject*) {}

}  // namespace engine
