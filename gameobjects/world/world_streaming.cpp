/*
 * Reads a world file and its companion in the background ahead of a load, then hands the bytes to
 * the load through its options. PreloadWorld drops the previous stream and StartStreaming queues
 * one job per file on a StreamingWorker. SettleStream, called for a load, cancels or finishes the
 * stream and passes on the StreamingState, which holds the name, phase, content and use count. The
 * phase goes from Idle to Busy to Ready, and CancelStreaming returns it to Idle.
 * ReleaseStreamedScene gives back the use that SettleStream counted.
 */
#include "gameobjects/world/world_streaming.h"

#include <atomic>
#include <string>

#include "audio/streaming/streaming_service.h"
#include "core/jobs/job_globals.h"
#include "engine/files.h"
#include "engine/hash.h"
#include "engine/log.h"
#include "gameobjects/world/world_file.h"
#include "gameobjects/world/world_folders.h"
#include "gameobjects/world/world_manager.h"
#include "gameobjects/world/world_options.h"
#include "platform/os/thread.h"

namespace engine {

namespace {

constexpr LogSite kNoPools(6, "world", "world streaming needs the background pools");
constexpr LogSite kDisabled(5, "world", "world streaming is disabled");
constexpr LogSite kAlreadyStreamed(3, "world", "world {} is already streamed");
constexpr LogSite kStreamStarted(3, "world", "streaming world {}");
constexpr LogSite kStreamFinished(3, "world", "world {} streamed");
constexpr LogSite kCancelling(3, "world", "cancelling the stream of world {}");
constexpr LogSite kCancelled(3, "world", "the stream of world {} was cancelled");
constexpr LogSite kStreamCleared(3, "world", "stream state of world {} cleared");

constexpr std::string_view WorldKind = "world";
constexpr std::string_view CompanionKind = "companion";

// The streamed content of the finished jobs moves into the state.
void TakeContent(StreamingState* state, StreamingWorker* worker) {
  state->ResetContent();
  if (worker == nullptr) return;
  for (StreamingJob* job : worker->jobs) {
    // A job whose file was missing, too large, cancelled or cut short is skipped, so a missing
    // companion doesn't keep the world from being taken.
    if (!job->HasResult()) continue;
    if (job->kindName.View() == WorldKind) {
      state->content.worldBytes = std::move(job->bytes);
      state->content.hasWorld = true;
      // Hashes the state's copy, since the job's vector was moved from just above.
      state->content.id = MakeSceneId(job->sourcePath.View(), state->content.worldBytes);
      state->content.secondId = state->content.id;
    } else {
      state->content.companionBytes = std::move(job->bytes);
    }
  }
}

}  // namespace

// In this mode PreloadWorld and FinishStreaming refuse to work, and SettleStream waits on the
// completion event instead of finishing the stream itself.
bool NoBackgroundPools() { return MinimalMode.Value(); }

// The path's hash fills the upper half of `low` and the content's hash is ORed in, so the same
// bytes under another path normally get another id. `high` is the size plus one: an empty file
// gives 1, a file of 4096 bytes gives 4097.
SceneId MakeSceneId(std::string_view path, const std::vector<uint8_t>& bytes) {
  SceneId id;
  id.low = (uint64_t{NameKeyHash(path)} << 32) | HashData(0, bytes.data(), bytes.size());
  id.high = bytes.size() + 1;  // never zero: a zero id means no scene
  return id;
}

// ---- StreamingState ---------------------------------------------------------

StreamingState::StreamingState() { mutex.Init(); }
StreamingState::~StreamingState() { mutex.Destroy(); }

void StreamingState::ResetContent() { content = StreamedContent{}; }

// ---- StreamingJob -----------------------------------------------------------

StreamingJob::StreamingJob(std::string_view key, std::string_view kind, std::string_view source,
                           const MemberDocument& settingsValue)
    : sourcePath(source), kindName(kind), contentKey(key), settings(settingsValue) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

StreamingJob::~StreamingJob() {
  if (cancelHandle != nullptr) {
    cancelHandle->Cancel();
    cancelHandle->Wait();  // the read writes into `bytes`
    cancelHandle->Release();
  }
  options.ReleaseAll();
}

// Either queues a read or marks the job done at once without a result, so a later Wait returns
// immediately. An empty file isn't refused: it is queued with length 0.
void StreamingJob::Start(StreamingService* service) {
  MarkStarted();
  const int64_t size = GetFileSize(sourcePath.View());
  if (service == nullptr || size < 0 || size > MaxWorldFileBytes) {
    __atomic_store_n(&done, 1, __ATOMIC_RELEASE);
    return;
  }
  // The buffer gets its full size before its address goes into the request; resizing it while the
  // read runs would leave the read writing to freed memory.
  bytes.resize(static_cast<size_t>(size));
  StreamRequestDesc desc;
  desc.path = std::string(sourcePath.View());
  desc.length = static_cast<uint64_t>(size);
  desc.destination = bytes.data();
  cancelHandle = service->Submit(std::move(desc));
  if (cancelHandle == nullptr) __atomic_store_n(&done, 1, __ATOMIC_RELEASE);
}

// Only asks the read to stop. The buffer stays in use until Wait returns.
void StreamingJob::Cancel() {
  if (cancelHandle != nullptr) cancelHandle->Cancel();
}

// Turns the finished read into a result once; later calls return at the first check. With 4096
// bytes expected and 4000 transferred, `resultWord` becomes 0 and the partial bytes are dropped.
void StreamingJob::Wait() {
  if (__atomic_load_n(&done, __ATOMIC_ACQUIRE) != 0) return;
  if (cancelHandle != nullptr) {
    cancelHandle->Wait();
    uint32_t status = StreamRunning;
    uint64_t transferred = 0;
    cancelHandle->Result(&status, &transferred);
    // A short read leaves the job without a result.
    resultWord = status == StreamCompleted && transferred == bytes.size() ? 1 : 0;
    if (resultWord == 0) bytes.clear();
  }
  // The release store comes after `resultWord` and `bytes` are settled, so a thread that sees
  // `done` through an acquire load sees them too.
  __atomic_store_n(&done, 1, __ATOMIC_RELEASE);
}

// ---- StreamingWorker --------------------------------------------------------

StreamingWorker* StreamingWorker::Create(std::vector<StreamingJob*>& list, StreamingService* service,
                                         const RefPairArray& options) {
  // Takes ownership of the jobs and nulls the caller's entries, so the caller can delete what is
  // left in its list without freeing a job twice.
  auto* worker = new StreamingWorker;
  worker->service = service;
  worker->jobs.reserve(list.size());
  for (StreamingJob*& job : list) {
    if (job == nullptr) continue;
    job->worker = worker;
    worker->jobs.push_back(job);
    job = nullptr;
  }
  for (StreamingJob* job : worker->jobs) {
    // The options go in before Start, so that they are in place when the read is queued.
    for (int32_t i = 0; i < options.count; ++i) {
      job->options.SetByType(options.pairs[i].typeId, options.pairs[i].value.Get());
    }
    if (job->started == 0) job->Start(service);
  }
  return worker;
}

StreamingWorker::~StreamingWorker() {
  for (StreamingJob* job : jobs) delete job;
}

void StreamingWorker::WaitAll() {
  for (StreamingJob* job : jobs) job->Wait();
}

void StreamingWorker::CancelAndWait() {
  // Every job is cancelled before the first wait, so the second read isn't left running while the
  // first winds down.
  for (StreamingJob* job : jobs) job->Cancel();
  WaitAll();
}

bool StreamingWorker::AllDone() const {
  for (const StreamingJob* job : jobs) {
    if (__atomic_load_n(&job->done, __ATOMIC_ACQUIRE) == 0) return false;
  }
  return true;
}

// ---- the manager's stream ---------------------------------------------------

void WorldManager::EnsureStreamingState() {
  if (NoBackgroundPools()) {
    kNoPools.Log();
    return;
  }
  if (!StreamingEnabled.Value()) {
    kDisabled.Log();
    return;
  }
  // One state serves all streams until DestroyStreaming, so repeated calls keep the existing one.
  if (loader != nullptr) return;
  loader = new StreamingState;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  loader->ownerThread = platform::GetCurrentThreadId();
}

bool WorldManager::PreloadWorld(std::string_view name) {
  if (NoBackgroundPools()) {
    kNoPools.Log();
    return false;
  }
  EnsureStreamingState();
  if (loader == nullptr) {
    kDisabled.Log();
    return false;
  }
  // True here means the name is already held, whether its stream is still running or has ended,
  // even without a result.
  if (!name.empty() && loader->worldName.View() == name) {
    kAlreadyStreamed.Log({name});
    return true;
  }
  // An empty name still gets this far, so it serves to drop the current stream.
  CancelStreaming();
  if (name.empty()) return false;
  kStreamStarted.Log({name});
  StartStreaming(this, name);
  return true;
}

// Blocks until both reads end. Ready means only that the stream is over; `content.hasWorld` tells
// whether a world was read.
void WorldManager::FinishStreaming() {
  if (NoBackgroundPools()) {
    kNoPools.Log();
    return;
  }
  if (worker == nullptr || loader == nullptr) return;
  worker->WaitAll();
  // The content is moved before the flag and the event are set, so whoever waits on the event
  // finds it in place, and before the worker and its jobs are deleted.
  TakeContent(loader, worker);
  loader->flags = StreamingState::Ready;
  loader->completion.Set();
  delete worker;
  worker = nullptr;
  kStreamFinished.Log({loader->worldName.View()});
}

void WorldManager::CancelStreaming() {
  if (loader == nullptr) return;
  if (loader->IsBusy()) {
    kCancelling.Log({loader->worldName.View()});
    if (worker != nullptr) worker->CancelAndWait();
    loader->flags = StreamingState::Ready;
    // Wakes those waiting for the stream before the state is cleared and the event reset below.
    loader->completion.Set();
    delete worker;
    worker = nullptr;
    kCancelled.Log({loader->worldName.View()});
  }
  kStreamCleared.Log({loader->worldName.View()});
  loader->worldName = EngineString();
  loader->ResetContent();
  loader->flags = StreamingState::Idle;
  loader->completion.Reset();
  MutexLock lock(loader->mutex);
  loader->useCount = 0;
}

void StartStreaming(WorldManager* manager, std::string_view name) {
  StreamingState* state = manager->loader;
  if (state == nullptr) return;
  EngineString folder;
  EngineString path;
  const std::string fileName = std::string(name) + std::string(WorldFileExtension);
  // A name that doesn't resolve is tried as a bare file name, left to the read's own path lookup.
  if (!ResolveWorldPath(name, &folder, &path)) path = EngineString(fileName);
  const std::string key = manager->optionB != 0 ? fileName : std::string();
  std::string companion(path.View());
  // Cuts the extension by length, so the companion is looked for beside the world under the same
  // stem. The size check keeps the subtraction from wrapping on a short path.
  if (companion.size() >= WorldFileExtension.size()) companion.resize(companion.size() - WorldFileExtension.size());
  companion += CompanionFileExtension;
  std::vector<StreamingJob*> jobs;
  const MemberDocument settings;
  jobs.push_back(new StreamingJob(key, WorldKind, path.View(), settings));
  jobs.push_back(new StreamingJob(key, CompanionKind, companion, settings));

  // The streamed world's place under the start world's folder is a search
  // location from now on, as a loaded world's path is.
  manager->Hooks()->Notify(WorldHook::RegisterPath,
                           JoinPath(GetDirectoryPart(StartWorldSetting.Value().View()), name));

  state->flags = StreamingState::Busy;
  state->worldName = EngineString(name);
  state->completion.Reset();
  RefPairArray options;
  SetStreamedContentOption(options, state);
  // The stream's reads search the engine's folders, as a load's do.
  SetPathQueryOptions(options, EnginePathQuery(false, true));
  // A leftover worker's jobs cancel and wait for their reads as they are deleted.
  delete manager->worker;
  manager->worker = StreamingWorker::Create(jobs, manager->streamService, options);
  for (StreamingJob* job : jobs) delete job;  // none left: the worker took them
}

void SettleStream(WorldManager* manager, std::string_view name, RefPairArray& options, bool finishAny) {
  StreamingState* state = manager->loader;
  if (state == nullptr) return;
  if (!NoBackgroundPools()) {
    state->mutex.Lock();
    // A stream of another world is dropped only when no load uses its content. If "a" is streamed
    // with a count of 0 and "b" is loaded, "a" is cancelled; with a count of 1 it stays.
    const bool other = state->worldName.View() != name && state->useCount < 1;
    // Unlocked before the call below, because CancelStreaming takes the same mutex.
    state->mutex.Unlock();
    if (other) manager->CancelStreaming();
  }
  if (finishAny || (state->IsBusy() && state->worldName.View() == name)) {
    if (NoBackgroundPools()) {
      state->completion.Wait();
    } else {
      manager->FinishStreaming();
    }
  }
  // Only content the load can take is handed over and counted: a stream
  // that read no world would stay "in use" past the unload (which frees
  // the count by the scene's id), and no later load would cancel it.
  if (state->IsReady() && state->worldName.View() == name && state->content.hasWorld) {
    SetStreamedContentOption(options, state);
    MutexLock lock(state->mutex);
    ++state->useCount;
  }
}

bool ReleaseStreamedScene(WorldManager* manager, const SceneId& id) {
  StreamingState* state = manager->loader;
  // False tells the caller that the scene didn't come from the current stream, and the count is
  // left alone.
  if (state == nullptr || id.IsZero() || !(state->content.id == id) || !(state->content.secondId == id)) return false;
  MutexLock lock(state->mutex);
  // The content stays; at 0 the next load of another world may cancel it.
  --state->useCount;
  return true;
}

void DestroyStreaming(WorldManager* manager) {
  // The worker goes before the state, because its jobs' options carry the state.
  if (manager->worker != nullptr) manager->worker->CancelAndWait();
  delete manager->worker;
  manager->worker = nullptr;
  delete manager->loader;
  manager->loader = nullptr;
}

}  // namespace engine
