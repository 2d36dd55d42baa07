#include "script/utility/byte_reader.h"

#include "engine/stream.h"

namespace engine {

namespace {

constexpr NativeClassEntry kEntries[] = {NativeClassEntryOf<ByteReaderScript>()};
const NativeClassList kList(kEntries);

}  // namespace

void RegisterByteReaderClass(ScriptEnvironment* environment) { kList.RegisterAll(environment); }
void ReleaseByteReaderClass(ScriptEnvironment* environment) { kList.ReleaseAll(environment, true); }
bool ByteReaderClassIsDefined() { return ByteReaderScript::Handle().IsSet(); }

ScriptRef NewByteReaderObject(std::shared_ptr<ByteStream> stream) {
  ScriptRef made;
  if (stream == nullptr || !ByteReaderScript::Handle().IsSet()) return made;
  ByteReaderSource source;
  source.stream = std::move(stream);
  ByteReaderScript::Box(&made, source);
  return made;
}

std::shared_ptr<ByteStream> StreamOfByteReader(ScriptObject* object) {
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  const ByteReaderSource* source = ByteReaderScript::NativeOf(object);
  return source != nullptr ? source->stream : nullptr;
}

}  // namespace engine
