/*
 * Forwards file calls to an owned byte stream and, separately, keeps one global image hook. Seek
 * and Write turn a missing stream or a set error bit into -1, while Read hands back the count it
 * was given. The hook is swapped and fetched under one mutex.
 */
#include "platform/uimovie/ui_runtime_file.h"

#include "engine/sync.h"
#include "platform/uimovie/ui_movie_renderer.h"
#include "engine/hook_directory.h"

namespace engine {

UiRuntimeFile::UiRuntimeFile(Kind kind, std::unique_ptr<ByteStream> stream, UiRef<UiObject> data)
    : kind_(kind), stream_(std::move(stream)), data_(std::move(data)) {}

UiRuntimeFile::~UiRuntimeFile() {
  stream_.reset();  // before the bytes it may read from
  data_ = nullptr;
}

int32_t UiRuntimeFile::Read(void* buffer, int32_t n) {
  if (stream_ && n > 0 && buffer != nullptr) stream_->Read(buffer, static_cast<size_t>(n));
  return n;
}

SeekOrigin UiRuntimeFile::MapOrigin(int32_t origin) {
  switch (origin) {
    case 1:
      return SeekOrigin::Current;
    case 2:
      return SeekOrigin::End;
    default:
      return SeekOrigin::Begin;
  }
}

int64_t UiRuntimeFile::Seek(int64_t offset, int32_t origin) {
  if (!stream_) return -1;
  const int64_t position = stream_->Seek(offset, MapOrigin(origin));
  return (stream_->GetState() & ByteStream::StateError) != 0 ? -1 : position;
}

int64_t UiRuntimeFile::SeekTo(int64_t position) { return Seek(position, 0); }

int32_t UiRuntimeFile::Write(const void* buffer, int32_t n) {
  if (!stream_ || n < 0 || (buffer == nullptr && n > 0)) return -1;
  const int32_t allowed = WritableBytes(n);
  // Clamps to 0..n: for n = 10, an allowance of 4 gives 4, 25 gives 10 and -1 gives 0.
  const int32_t count = allowed < n ? (allowed < 0 ? 0 : allowed) : n;
  // A count of 0 skips the stream's Write, but its error bit still turns the result into -1.
  if (count > 0 && !stream_->Write(buffer, static_cast<size_t>(count))) return -1;
  return (stream_->GetState() & ByteStream::StateError) != 0 ? -1 : count;
}

bool UiRuntimeFile::QueryStatus() {
  if (stream_) stream_->Flush();
  return false;
}

bool UiRuntimeFile::QueryEnd() { return false; }

namespace {
Mutex g_hookLock;
UiRef<UiImageHookBase> g_hook;
}  // namespace

ENGINE_HOOK_SLOT(UiImageHook, "UI module", g_hook.Get() != nullptr);

void SetUiImageHook(UiImageHookBase* hook) {
  MutexLock hold(g_hookLock);
  // Counted before the old reference goes, so installing the current hook again can't destroy it;
  // Adopt takes over this count.
  if (hook != nullptr) hook->AddRef();
  g_hook = UiRef<UiImageHookBase>::Adopt(hook);
}

UiImageHookBase* GetUiImageHook() {
  MutexLock hold(g_hookLock);
  return g_hook.Get();
}

}  // namespace engine
