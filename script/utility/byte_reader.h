#pragma once
// Byte readers: script objects (class hash 0xa495a537) whose native part is
// a counted stream to read from. Scripts cannot read them themselves; they
// hand them to natives that consume a stream (a recorded session played
// back, for one), so the bytes behind a reader stay alive while any holder
// of the stream uses them. Script thread only.
#include <cstdint>
#include <memory>

#include "engine/script/values/script_object.h"
#include "script/jobbindings/native_class.h"

namespace engine {

class ByteStream;

inline constexpr uint32_t kByteReaderClassHash = 0xa495a537u;

struct ByteReaderSource {
  std::shared_ptr<ByteStream> stream;
};
using ByteReaderScript = NativeScriptClass<ValueClassTraits<ByteReaderSource, kByteReaderClassHash>>;

// The class's registration with the environment, and its release.
void RegisterByteReaderClass(ScriptEnvironment* environment);
void ReleaseByteReaderClass(ScriptEnvironment* environment);
// True once the class was declared and until it is released.
bool ByteReaderClassIsDefined();

// A new reader object over the stream; null when the class is not defined,
// there is no stream or no object could be made.
ScriptRef NewByteReaderObject(std::shared_ptr<ByteStream> stream);
// The stream behind a reader object; null for another object, a destroyed
// one or none.
std::shared_ptr<ByteStream> StreamOfByteReader(ScriptObject* object);

}  // namespace engine
