/*
 * Binds the byte-buffer struct to its script class. A class list with one entry serves
 * registering, releasing and defining the class, while boxing and reading back go through the
 * native holder for the same struct.
 */
#include "script/values/byte_buffer_value.h"

#include "script/jobbindings/native_class.h"

namespace engine {

namespace {

using ByteBufferScript = NativeScriptClass<ValueClassTraits<ByteBufferValue, ByteBufferValueClassHash>>;

const NativeClassEntry kEntries[] = {NativeClassEntryOf<ByteBufferScript>()};
constexpr NativeClassList kClasses(kEntries);

}  // namespace

void RegisterByteBufferValueClass(ScriptEnvironment* environment) { kClasses.RegisterAll(environment); }
void ReleaseByteBufferValueClass(ScriptEnvironment* environment) { kClasses.ReleaseAll(environment, false); }
bool DefineByteBufferValueClass(ScriptClass* scriptClass) {
  return kClasses.Define(ByteBufferValueClassHash, scriptClass);
}

bool NewByteBufferValue(ScriptRef* out, const ByteBufferValue& value) {
  if (out == nullptr) return false;
  return ByteBufferScript::Box(out, value);
}

// The result points into the object's own payload: writes through it change the object, and it
// must not outlive the object.
ByteBufferValue* ByteBufferValueOf(const ScriptRef& object) {
  return ValueNativeHolder<ByteBufferValue>::Of(object.Get());
}

}  // namespace engine
