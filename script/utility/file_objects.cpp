#include "script/utility/file_objects.h"

#include <string>

#include "engine/files.h"
#include "engine/log.h"

namespace engine {

namespace {

constexpr LogSite kMissing(6, "script", "file object: no file at {}");
constexpr LogSite kNoSize(6, "script", "file object: the size of {} is unknown");
constexpr LogSite kTooLarge(6, "script", "file object: {} is too large to load");
constexpr LogSite kUnreadable(6, "script", "file object: {} ({} bytes) could not be read");

constexpr NativeClassEntry kEntries[] = {NativeClassEntryOf<ByteArrayScript>()};
const NativeClassList kList(kEntries);

}  // namespace

void RegisterByteArrayClass(ScriptEnvironment* environment) { kList.RegisterAll(environment); }
void ReleaseByteArrayClass(ScriptEnvironment* environment) { kList.ReleaseAll(environment, true); }

ScriptRef LoadFileObject(std::string_view path) {
  if (!FileExists(path)) {
    kMissing.Log({path});
    return ScriptRef();
  }
  const int64_t size = GetFileSize(path);
  if (size < 0) {
    kNoSize.Log({path});
    return ScriptRef();
  }
  if (size >= kMaxFileObjectBytes) {
    kTooLarge.Log({path});
    return ScriptRef();
  }
  FileBytes file;
  if (!ReadWholeFile(path, &file.bytes) || static_cast<int64_t>(file.bytes.size()) != size) {
    const std::string bytes = std::to_string(static_cast<int32_t>(size));
    kUnreadable.Log({path, bytes});
    return ScriptRef();
  }
  ScriptRef made;
  ByteArrayScript::Box(&made, file);
  return made;
}

const std::vector<uint8_t>* BytesOfFileObject(ScriptObject* object) {
  const FileBytes* file = object != nullptr ? ByteArrayScript::NativeOf(object) : nullptr;
  return file != nullptr ? &file->bytes : nullptr;
}

bool NewByteArrayObject(ScriptRef* out, const uint8_t* data, size_t size) {
  FileBytes copy;
  if (data != nullptr) copy.bytes.assign(data, data + size);
  return ByteArrayScript::Box(out, copy);
}

}  // namespace engine
