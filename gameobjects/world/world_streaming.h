#pragma once
// Background streaming of a world's files ahead of its load: the stream's
// state (busy, ready or idle, the world's name, the streamed content, a use
// count), the jobs that read one file each through the streaming service
// and the worker that starts, waits for and cancels them.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/document/member_document.h"
#include "engine/scene_id.h"
#include "engine/string.h"
#include "engine/sync.h"
#include "gameobjects/keyed_containers.h"

namespace engine {

class StreamingService;
class StreamRequest;
class WorldManager;

// What the jobs of a stream produced: the world file's bytes and the
// companion file's, and the id of the scene made from them (both parts
// equal while the content is whole).
struct StreamedContent {
  SceneId id;
  SceneId secondId;
  std::vector<uint8_t> worldBytes;
  std::vector<uint8_t> companionBytes;
  bool hasWorld = false;
};

class StreamingState {
 public:
  static constexpr uint16_t Idle = 0;
  static constexpr uint16_t Busy = 1;
  static constexpr uint16_t Ready = 0x100;

  StreamingState();
  ~StreamingState();
  StreamingState(const StreamingState&) = delete;
  StreamingState& operator=(const StreamingState&) = delete;

  bool IsBusy() const { return (flags & 0xff) != 0; }
  bool IsReady() const { return (flags >> 8) != 0; }
  void ResetContent();

  StreamedContent content;
  uint16_t flags = Idle;
  SyncEvent completion{true, false};
  int32_t useCount = 0;
  uint64_t ownerThread = 0;
  EngineString worldName;
  Mutex mutex;
};

class StreamingWorker;

// Streams one file: started through the streaming service (a file above
// the world-file limit, or one that is missing, finishes at once without a
// result), polled through `done`.
class StreamingJob {
 public:
  StreamingJob(std::string_view contentKey, std::string_view kindName, std::string_view sourcePath,
               const MemberDocument& settings);
  virtual ~StreamingJob();
  StreamingJob(const StreamingJob&) = delete;
  StreamingJob& operator=(const StreamingJob&) = delete;

  // Submits the read (nothing without a service: the job is done).
  virtual void Start(StreamingService* service);
  // Stops a read not yet begun; a running one finishes first.
  void Cancel();
  // Blocks until the read ended; then `done` is set.
  void Wait();
  void MarkStarted() { started = 1; }
  bool HasResult() const { return resultWord != 0; }

  RefPairArray options;
  uint8_t started = 0;
  StreamingWorker* worker = nullptr;
  int32_t done = 0;
  EngineString sourcePath;
  EngineString kindName;
  EngineString contentKey;
  MemberDocument settings;
  StreamRequest* cancelHandle = nullptr;  // one count
  int32_t resultWord = 0;                 // non-zero: every byte was read
  std::vector<uint8_t> bytes;
};

class StreamingWorker {
 public:
  // Takes every job of the list (entries become null), hands each the
  // options and starts those not started yet.
  static StreamingWorker* Create(std::vector<StreamingJob*>& jobs, StreamingService* service,
                                 const RefPairArray& options);
  ~StreamingWorker();
  void WaitAll();
  void CancelAndWait();
  bool AllDone() const;

  std::vector<StreamingJob*> jobs;
  StreamingService* service = nullptr;

 private:
  StreamingWorker() = default;
};

// The stream's file names: the world file and its companion.
constexpr std::string_view CompanionFileExtension = ".wlc";

// Builds the two jobs of the named world and starts them on a new worker
// (the old one destroyed); the state becomes busy.
void StartStreaming(WorldManager* manager, std::string_view name);
// Settles a running stream before a load of `name`: another world's stream
// is cancelled unless its content is in use, the named one is waited for
// (always with `finishAny`); ready content of that name that holds the
// world is added to the options and marked used, and the load takes it.
void SettleStream(WorldManager* manager, std::string_view name, RefPairArray& options, bool finishAny);
// True (the use count taken back) when the unloaded scene is the streamed one.
bool ReleaseStreamedScene(WorldManager* manager, const SceneId& id);
// The worker and the state freed (at the manager's end).
void DestroyStreaming(WorldManager* manager);
// True when the job system runs without its background pools (its minimal
// mode): no stream can run.
bool NoBackgroundPools();
// The id of a world's content: its path and bytes.
SceneId MakeSceneId(std::string_view path, const std::vector<uint8_t>& bytes);

}  // namespace engine
