#pragma once
// File objects (byte arrays): script objects whose native part is the bytes
// of a file, read whole. Scripts load them by path; the network module hands
// their bytes on (link identities take blocks of them) and the UI loads
// movies from them.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/script/values/script_object.h"
#include "script/jobbindings/native_class.h"

namespace engine {

inline constexpr uint32_t kByteArrayClassHash = 0x9b80b340u;
// Files of this size or more are not loaded.
inline constexpr int64_t kMaxFileObjectBytes = 0x80000000ll;

struct FileBytes {
  std::vector<uint8_t> bytes;
};
using ByteArrayScript = NativeScriptClass<ValueClassTraits<FileBytes, kByteArrayClassHash>>;

// The class's registration with the environment, and its release.
void RegisterByteArrayClass(ScriptEnvironment* environment);
void ReleaseByteArrayClass(ScriptEnvironment* environment);

// A new file object holding the file's bytes; null (with a level-6
// record) when the file is missing, cannot be read, is too large or the
// class is not loaded.
ScriptRef LoadFileObject(std::string_view path);
// The bytes of a file object; null for another object or none.
const std::vector<uint8_t>* BytesOfFileObject(ScriptObject* object);
// A new byte array holding a copy of `size` bytes at `data` (none for null
// data); null while the class is not loaded or nothing could be made.
bool NewByteArrayObject(ScriptRef* out, const uint8_t* data, size_t size);

}  // namespace engine
