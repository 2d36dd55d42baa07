#pragma once
// The table of network objects that recorded or received protocol commands
// create, update and destroy: up to 8,192 live objects named by handles
// (generation << 13 | index), up to 512 object types (generation << 9 |
// type index) with their factories, the reader command payloads are
// decoded with, the recording stream that feeds it and three outgoing
// writers. This is its layout and lifecycle; the commands belong to the
// playback.
//
// Its destruction destroys every live object through its type's factory
// and removes the callbacks it registered. Type generations count up and
// never hand out 0.
#include <cstdint>
#include <memory>

#include "engine/callable.h"
#include "engine/string.h"
#include "net/session/recording_stream.h"
#include "net/session/session_trace.h"
#include "script/bitstream/bit_stream.h"

namespace engine {

class ByteStream;
class ConnectionManager;

inline constexpr int32_t kNetObjectIndexBits = 13;
inline constexpr int32_t kMaxNetObjects = 1 << kNetObjectIndexBits;
inline constexpr int32_t kNetTypeIndexBits = 9;
inline constexpr int32_t kMaxNetTypes = 1 << kNetTypeIndexBits;
inline constexpr int32_t kMaxNetTypeFields = 64;

class PlaybackSession;
class RecordingPlayback;

// Makes, updates and destroys the objects of one registered type. The
// payload reader stands on the command's bits.
class NetObjectFactory {
 public:
  virtual ~NetObjectFactory() = default;
  virtual void* Create(BitReader* payload, uint32_t handle) = 0;
  // A field (0..63) of the object has been received.
  virtual void ReadField(BitReader*, uint32_t, int32_t, void*) {}
  // An update with its value (an event kind in the live session).
  virtual void ReadUpdate(BitReader*, uint32_t, uint32_t, void*) {}
  virtual void Destroy(uint32_t handle, void* object) = 0;
};

struct NetTypeRecord {
  uint32_t typeHash = 0;  // the NameHash create commands carry
  uint32_t second = 0;
  uint16_t fieldValues[kMaxNetTypeFields] = {};
  uint8_t flag = 0;
  uint8_t fieldCount = 0;
  NetObjectFactory* factory = nullptr;  // null: not instantiable
  InternedString name;

  static NetTypeRecord* Copy(NetTypeRecord* destination, const NetTypeRecord& source);
};

struct RegistryWriterSet {
  int32_t target = 0;
  BitWriter writers[3];
  int32_t count = 0;
  int32_t counts[3] = {};
};

class NetObjectRegistry : public WeakTargetBase {
 public:
  NetObjectRegistry();
  ~NetObjectRegistry() override;
  NetObjectRegistry(const NetObjectRegistry&) = delete;
  NetObjectRegistry& operator=(const NetObjectRegistry&) = delete;

  // Clears the playback state, opens the stream on the source and, when it
  // opens, registers the per-frame step in the session's post-receive
  // callbacks and clears the transport's global peer flag. The source
  // reference is dropped either way.
  void Init(std::shared_ptr<ByteStream> source, void* owner, int32_t writerTarget, ConnectionManager* session);
  // The same for a playback: the owner holds the objects recorded calls
  // address, the session the clock.
  void Init(std::shared_ptr<ByteStream> source, RecordingPlayback* owner, PlaybackSession* playback,
            ConnectionManager* session);
  // Removes the callback registered in `list` under the key kept for it
  // on destruction (the session manager's own list).
  void SetManagerCallback(CallbackList<void()>* list, int32_t key) {
    managerCallbacks_ = list;
    managerCallbackKey = key;
  }

  void* ObjectAt(uint32_t handle) const { return objects[handle & (kMaxNetObjects - 1)]; }
  NetTypeRecord* TypeAt(uint32_t handle) { return &types[handle & (kMaxNetTypes - 1)]; }
  uint64_t LastUpdate() const { return lastUpdate.value; }
  int32_t DueTime() const { return dueTime; }
  // By index (the low 13 bits of a handle; higher bits are ignored).
  bool IsPresent(uint32_t handle) const {
    const uint32_t index = handle & (kMaxNetObjects - 1);
    return (present[index >> 5] >> (index & 31) & 1u) != 0;
  }
  bool HasFactory(uint32_t typeHandle) const { return types[typeHandle & (kMaxNetTypes - 1)].factory != nullptr; }
  // Present, and with requireAllFields as many fields received as its type
  // declares.
  bool IsComplete(uint32_t handle, bool requireAllFields) const;
  // The type's handle (generation << 9 | index); the index comes from the
  // type counter. 0, with a warning, when a live object is still of the
  // type at that index: its destruction would reach the new factory.
  uint32_t RegisterType(const NetTypeRecord& record);
  // The next type generation (after 0xffffffff comes 1).
  uint32_t NextTypeGeneration();
  // Stores an object under a handle (the playback's create command does).
  void Place(uint32_t handle, uint32_t type, void* object);
  int32_t SetObject(uint32_t handle, void* object) {
    const int32_t index = static_cast<int32_t>(handle & (kMaxNetObjects - 1));
    objects[index] = object;
    return index;
  }
  void SetLastUpdate(uint64_t value, uint32_t extra) {
    lastUpdate.value = value;
    lastUpdate.extra = extra;
  }
  bool StreamOpen() const { return streamOpen_; }
  // The session went first: its callback list is gone with it.
  void ForgetSession() {
    session_ = nullptr;
    updateCallbackKey = NoCallbackKey;
  }

  // The per-frame step the session runs after receiving: the start record
  // once, then at most one batch of the recording a step, each when it is
  // due on the transport clock.
  void PlaybackStep();
  int32_t Steps() const { return steps_; }
  // True while PlaybackStep runs (its commands reach scripts).
  bool Stepping() const { return stepDepth_ > 0; }
  // A playback stopped or replaced by a script that one of its own commands
  // ran: the registry is kept, plays nothing more, and is freed when its
  // step returns. Takes the registry over.
  static void RetireWhileStepping(std::unique_ptr<NetObjectRegistry> registry);
  // Applies the recording's start state: the session's class table.
  void StartPlayback(const RecordingStartState& start);
  // Runs the batch from command `first`; false when it is not due (it is
  // then pending).
  bool PlayBatch(const RecordedFrame& batch, int32_t first);
  void CreateFromCommand(const ObjectCreatedCommand& command);
  void ReadFieldFromCommand(const ObjectStateCommand& command);
  void ReadUpdateFromCommand(const ObjectEventCommand& command);
  void CallFromCommand(const RemoteCallCommand& command);
  // The recording has ended (its end, a length refused) or cannot be read.
  bool PlaybackEnded() const { return playbackEnded_; }
  int32_t BatchesPlayed() const { return batchesPlayed_; }
  int32_t ObjectsCreated() const { return objectsCreated_; }

  BitReader payloadReader;
  uint32_t present[kMaxNetObjects / 32] = {};
  void* objects[kMaxNetObjects] = {};
  uint32_t typeOf[kMaxNetObjects] = {};
  uint32_t generation[kMaxNetObjects] = {};
  uint64_t receivedFields[kMaxNetObjects] = {};
  NetTypeRecord types[kMaxNetTypes];
  uint32_t typeGeneration[kMaxNetTypes] = {};
  PlaybackSession* playbackSession = nullptr;
  RecordingReader stream;
  void* streamOwner = nullptr;
  RegistryWriterSet writers;
  uint8_t playbackFlag = 0;
  uint8_t playbackStarted = 0;
  // The stream's batch: no batch is read while one is pending.
  const RecordedFrame* pendingBatch = nullptr;
  int32_t resumeIndex = -1;
  uint32_t timeBase = 0;
  int32_t timeOffset = 0;
  int32_t dueTime = 0;
  struct {
    uint64_t value = 0;
    uint32_t extra = 0;
  } lastUpdate;
  int32_t updateCallbackKey = NoCallbackKey;
  int32_t managerCallbackKey = NoCallbackKey;
  uint32_t lastTypeGeneration = 0;
  uint32_t typeCounter = 0;

 private:
  ConnectionManager* session_ = nullptr;
  CallbackList<void()>* managerCallbacks_ = nullptr;
  // Points the payload reader at a command's bits.
  void PointReader(const BitPayload& payload);
  void Unpresent(uint32_t index);

  RecordingPlayback* playbackOwner_ = nullptr;
  bool streamOpen_ = false;
  bool playbackEnded_ = false;
  int32_t steps_ = 0;
  int32_t stepDepth_ = 0;
  bool retired_ = false;
  void StepOnce();
  int32_t batchesPlayed_ = 0;
  int32_t objectsCreated_ = 0;
};

}  // namespace engine
