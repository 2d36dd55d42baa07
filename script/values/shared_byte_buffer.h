#pragma once
// Byte buffers as scripts see them: objects of the shared byte-buffer class
// (name hash 0x2ca9b6ad) whose native part holds a counted payload of bytes.
// Script thread only.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/array.h"
#include "engine/script/values/script_object.h"

namespace engine {

class ScriptClass;
class ScriptEnvironment;
struct ClassHandle;

inline constexpr uint32_t SharedByteBufferClassHash = 0x2ca9b6ad;

struct ByteBufferPayload {
  int32_t count = 1;
  EngineArray bytes;

  static ByteBufferPayload* Create(const uint8_t* data, size_t size);
  void AddRef();
  static void Release(ByteBufferPayload* payload);
  std::string_view View() const;
};

// A new reader object (see script/utility/byte_reader.h) over the payload's
// bytes: the reader's stream keeps one count of the payload, so the bytes
// outlive the buffer object while the stream is held. Null when there is no
// payload, the reader class is not defined or nothing could be made.
void OpenByteBufferReader(ByteBufferPayload* payload, ScriptRef* out);

// A new byte-buffer object holding a copy of the bytes; null when the class
// was never declared or nothing could be made.
bool NewScriptByteBuffer(ScriptRef* out, const uint8_t* data, size_t size);
// The payload behind a byte-buffer object; null otherwise.
ByteBufferPayload* ByteBufferOf(ScriptObject* object);

void RegisterSharedByteBufferClass(ScriptClass* scriptClass);
void RegisterSharedByteBufferLoader(ScriptEnvironment* environment);
void ReleaseSharedByteBufferClass(ScriptEnvironment* environment);
ClassHandle& SharedByteBufferClassHandle();

}  // namespace engine
