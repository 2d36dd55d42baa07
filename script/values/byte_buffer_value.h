#pragma once
// The byte-buffer value class of scripts (class hash 0x9f5cc5eb): bytes and
// a format word, with three words that describe them (for a picture: width,
// height and bytes per pixel). The payload lives in the script object's
// native part. The modules that hand scripts such buffers register the class
// with the environment (a second registration finds it there).
#include <cstdint>
#include <vector>

#include "engine/script/values/script_object.h"

namespace engine {

class ScriptClass;
class ScriptEnvironment;

inline constexpr uint32_t ByteBufferValueClassHash = 0x9f5cc5ebu;

struct ByteBufferValue {
  std::vector<uint8_t> bytes;
  uint32_t format = 0;
  uint32_t words[3] = {};
};

void RegisterByteBufferValueClass(ScriptEnvironment* environment);
void ReleaseByteBufferValueClass(ScriptEnvironment* environment);
// Runs the class definition on a class the environment built.
bool DefineByteBufferValueClass(ScriptClass* scriptClass);
// A new object holding a copy of `value` into *out (cleared first; empty when
// the class is not defined).
bool NewByteBufferValue(ScriptRef* out, const ByteBufferValue& value);
// The payload behind a reference; null for another class, a destroyed
// object or null.
ByteBufferValue* ByteBufferValueOf(const ScriptRef& object);

}  // namespace engine
