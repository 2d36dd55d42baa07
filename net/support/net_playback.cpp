// The playback of a session recording into a NetObjectRegistry: the start
// state once, then one batch of recorded commands a step, each batch when
// it is due on the transport clock. Recordings are input: every index,
// slot and kind is checked before it is used.
#include "net/support/net_playback.h"

#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "engine/log.h"
#include "net/replication/replica_object.h"
#include "net/replication/timed_fields.h"
#include "net/session/class_registry.h"
#include "net/session/class_tables.h"
#include "net/session/connection_manager.h"
#include "net/session/path_text.h"
#include "net/session/remote_call_codec.h"
#include "net/session/replica_core.h"
#include "net/session/session_objects.h"
#include "net/support/net_object_registry.h"
#include "net/transport/transport_clock.h"
#include "net/transport/transport_settings.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

// A create payload opens with the type's name hash under the first key, then the body's tag under
// the second. CreateFromCommand reads them in that order before the factory takes over the reader.
constexpr FieldKey kTypeKey = FieldKey::Make(0x9f5323e0u);
constexpr FieldKey kBodyKey = FieldKey::Make(0x83a4a828u);
constexpr int32_t kMaxFieldIndex = 63;
constexpr uint32_t kCallSlots = 64;

constexpr LogSite kNotPresent(4, "net", "playback: no object at index {} (generation {})");
constexpr LogSite kUpdateNotPresent(4, "net", "playback: an update names no object at index {} (generation {})");
constexpr LogSite kFieldOutside(4, "net", "playback: field {} is outside 0..63; skipped");
constexpr LogSite kSlotOutside(4, "net", "playback: call slot {} is outside 0..63; skipped");
constexpr LogSite kNoSlotObject(4, "net", "playback: call slot {} holds no object");
constexpr LogSite kWrongBody(4, "net", "playback: a command of kind {} carries another body; skipped");
constexpr LogSite kCall(2, "net", "playback: call of {} {}");
constexpr LogSite kTypeInUse(4, "net", "type index {} is still used by a live object; not registered");

BitStreamMessage kTypeReadFailed{"playback: the created object's type could not be read", -1};
BitStreamMessage kStartReadFailed{"playback: the recording's start state could not be read", -1};

// Shared by the whole module. StartPlayback hands it to the playback session, so it has to be set
// before the first step to count there.
uint32_t g_ownPeerId = 0;

// Splits the handle for the log line: 24581 is 3 << 13 | 5, so it reports index 5 and generation
// 3.
void LogIndex(uint32_t handle, const LogSite& site = kNotPresent) {
  site.Log({std::to_string(handle & (kMaxNetObjects - 1)), std::to_string(handle >> kNetObjectIndexBits)});
}

// The body field each kind's command must carry.
RecordedCommand::BodyCase BodyOfKind(int32_t kind) {
  switch (kind) {
    case recording::ObjectCreated: return RecordedCommand::kObjectCreated;
    case recording::ObjectRemoved: return RecordedCommand::kObjectRemoved;
    case recording::ObjectState: return RecordedCommand::kObjectState;
    case recording::ObjectEvent: return RecordedCommand::kObjectEvent;
    case recording::SessionEvent: return RecordedCommand::kSessionEvent;
    case recording::RemoteCall: return RecordedCommand::kRemoteCall;
    // An unknown kind maps to the unset body, which PlayBatch takes as the sign to skip the
    // command without a warning.
    default: return RecordedCommand::BODY_NOT_SET;
  }
}

}  // namespace

uint32_t PlaybackOwnPeerId() { return g_ownPeerId; }
void SetPlaybackOwnPeerId(uint32_t id) { g_ownPeerId = id; }

// --- The registry's commands -------------------------------------------------------------------

bool NetObjectRegistry::IsComplete(uint32_t handle, bool requireAllFields) const {
  const uint32_t index = handle & (kMaxNetObjects - 1);
  if (!IsPresent(index)) return false;
  if (!requireAllFields) return true;
  const NetTypeRecord& type = types[typeOf[index] & (kMaxNetTypes - 1)];
  // Counts distinct fields, not messages: with a fieldCount of 3, receiving fields 0, 0 and 5 sets
  // two bits, and the object is not complete yet.
  return std::popcount(receivedFields[index]) >= static_cast<int32_t>(type.fieldCount);
}

uint32_t NetObjectRegistry::RegisterType(const NetTypeRecord& record) {
  // The counter wraps over the 512 entries, so registration 513 comes back to index 0 and replaces
  // the type there, provided the scan below finds no live object using it.
  const uint32_t index = typeCounter & (kMaxNetTypes - 1);
  for (uint32_t word = 0; word < static_cast<uint32_t>(kMaxNetObjects / 32); ++word) {
    // Visits only the set bits: each round takes the lowest one and bits & (bits - 1) clears it.
    // Bit 5 of word 2 is object 69.
    for (uint32_t bits = present[word]; bits != 0; bits &= bits - 1) {
      const uint32_t object = word * 32 + static_cast<uint32_t>(std::countr_zero(bits));
      if ((typeOf[object] & (kMaxNetTypes - 1)) == index) {
        kTypeInUse.LogInt(index);
        return 0;
      }
    }
  }
  // The counter moves only after the check, so a refused registration tries the same index again
  // next time.
  ++typeCounter;
  const uint32_t generation = NextTypeGeneration();
  // Keeps the 23 bits that survive the shift by 9 in the returned handle, so the type handle
  // CreateFromCommand builds from this entry equals the one returned here. Generation 2 at index 3
  // is 1027.
  typeGeneration[index] = generation & 0x7fffffu;
  NetTypeRecord::Copy(&types[index], record);
  return index | generation << kNetTypeIndexBits;
}

// Aims the shared reader at one command's payload. The bytes are borrowed, so the command must
// stay alive while they are read, and each new call abandons the previous position.
void NetObjectRegistry::PointReader(const BitPayload& payload) {
  const std::string& data = payload.data();
  payloadReader.buffer = reinterpret_cast<const uint8_t*>(data.data());
  payloadReader.byteCapacity = static_cast<int32_t>(data.size());
  payloadReader.startBit = 0;
  payloadReader.cursorBit = 0;
  // A bit count past the bytes would let the reader run off them.
  const int64_t bytesBits = static_cast<int64_t>(data.size()) * 8;
  // A count of 0 means all the bytes. With 3 bytes, a count of 20 gives 20 bits, while 0 or 40
  // gives 24.
  const int64_t bits = payload.bitcount() > 0 ? payload.bitcount() : bytesBits;
  payloadReader.bitCapacity = static_cast<int32_t>(bits < bytesBits ? bits : bytesBits);
  if (payloadReader.errorFlag != 0) ClearReaderErrorText();
  // The reader is reused, so an error left by an earlier command must not make this one fail.
  payloadReader.errorFlag = 0;
  // The recorder keeps the session's bits as they travelled: they are read
  // in the tag mode the session writes with.
  payloadReader.modeByte = ConfiguredTagMode();
}

// The object pointer and the field mask stay behind, so IsPresent has to be asked before either is
// used. CreateFromCommand and Place overwrite both when the slot is taken again.
void NetObjectRegistry::Unpresent(uint32_t index) {
  present[index >> 5] &= ~(1u << (index & 31));
  generation[index] = 0;
  typeOf[index] = 0;
}

void NetObjectRegistry::CreateFromCommand(const ObjectCreatedCommand& command) {
  PointReader(command.payload());
  const uint32_t handle = command.objectid();
  const uint32_t index = handle & (kMaxNetObjects - 1);
  // A create for an occupied index is ignored, whatever its generation, so the object already
  // there is never replaced without its factory's Destroy.
  if (IsPresent(index)) return;
  uint32_t typeHash = 0;
  if (!payloadReader.ReadNameHash(kTypeKey, &typeHash)) payloadReader.Fail(&kTypeReadFailed);
  int32_t type = -1;
  // Types are matched by name hash, since the payload carries no type index. The lowest index wins
  // when two entries share a hash.
  for (int32_t t = 0; t < kMaxNetTypes; ++t) {
    if (types[t].typeHash == typeHash) {
      type = t;
      break;
    }
  }
  payloadReader.CheckTag(kBodyKey, 8);
  if (payloadReader.errorFlag != 0 || type < 0 || types[type].factory == nullptr) return;
  // The slot is marked and typed before the factory runs, so a factory that asks about its own
  // handle during Create finds it present with no fields received.
  receivedFields[index] = 0;
  present[index >> 5] |= 1u << (index & 31);
  generation[index] = handle >> kNetObjectIndexBits;
  typeOf[index] = typeGeneration[type] << kNetTypeIndexBits | static_cast<uint32_t>(type);
  objects[index] = types[type].factory->Create(&payloadReader, handle);
  ++objectsCreated_;
}

void NetObjectRegistry::ReadFieldFromCommand(const ObjectStateCommand& command) {
  PointReader(command.payload());
  const uint32_t handle = command.objectid();
  const uint32_t index = handle & (kMaxNetObjects - 1);
  if (!IsPresent(index)) {
    LogIndex(handle);
    return;
  }
  // The field is a bit of a 64-bit mask.
  if (command.partindex() > static_cast<uint32_t>(kMaxFieldIndex)) {
    kFieldOutside.LogInt(command.partindex());
    return;
  }
  const int32_t field = static_cast<int32_t>(command.partindex());
  // Set before the factory reads, so a factory that calls IsComplete from ReadField already has
  // this field counted. The range check above matters because shifting a 64-bit value by 64 or
  // more is undefined.
  receivedFields[index] |= uint64_t{1} << field;
  NetTypeRecord& type = types[typeOf[index] & (kMaxNetTypes - 1)];
  if (type.factory != nullptr) type.factory->ReadField(&payloadReader, handle, field, objects[index]);
}

void NetObjectRegistry::ReadUpdateFromCommand(const ObjectEventCommand& command) {
  PointReader(command.payload());
  const uint32_t handle = command.objectid();
  const uint32_t index = handle & (kMaxNetObjects - 1);
  if (!IsPresent(index)) {
    LogIndex(handle, kUpdateNotPresent);
    return;
  }
  NetTypeRecord& type = types[typeOf[index] & (kMaxNetTypes - 1)];
  if (type.factory != nullptr) type.factory->ReadUpdate(&payloadReader, handle, command.eventtag(), objects[index]);
}

void NetObjectRegistry::CallFromCommand(const RemoteCallCommand& command) {
  PointReader(command.payload());
  uint32_t recordedSlot = 0;
  // Read only to move the cursor past the slot to the call record behind it.
  payloadReader.ReadInt32B(kCallTargetKey, 8, &recordedSlot);  // the command's slot is the one used
  const uint32_t slot = command.targetid();
  if (slot >= kCallSlots) {
    kSlotOutside.LogInt(slot);
    return;
  }
  const ScriptRef* held = playbackOwner_ != nullptr ? playbackOwner_->GetSlotObject(static_cast<int32_t>(slot)) : nullptr;
  // Holds its own copy of the reference, so the steps below do not go back to the owner's slot,
  // which the called script may change.
  const ScriptRef target = held != nullptr ? *held : ScriptRef();
  if (target.Get() == nullptr || target->IsDestroyed()) {
    kNoSlotObject.LogInt(slot);
    return;
  }
  ScriptClass* targetClass = ScriptVm::ClassOfObject(target.Get());
  NetClassRegistry* classes = GetNetClassRegistry();
  const NetClassEntry* entry = classes != nullptr ? classes->FindByClass(targetClass) : nullptr;
  RemoteCall call;
  // The target's class is an input to the decoding, so the slot had to be resolved first. A call
  // that does not read is dropped here and the batch goes on with its next command.
  if (!ReadRemoteCall(targetClass, kCallRecordKey, &payloadReader, &call, entry)) return;
  kCall.Log({targetClass != nullptr ? targetClass->Name().View() : std::string_view(),
             FormatFieldPathOf(call.target, call.path).View()});
  ExecuteReceivedCall(&call, target);
}

// Runs once, from the first step, before any batch, so the host's class table is in place when the
// first commands need it.
void NetObjectRegistry::StartPlayback(const RecordingStartState& start) {
  PointReader(start.payload());
  SetLastUpdate(start.startvalue(), start.startflags());
  // The start state is the recorded Welcome's body: the session's value and
  // tick rate, the peer id, then the host's class table.
  uint64_t sessionValue = 0;
  int32_t tickRate = 0;
  uint32_t peerId = 0;
  std::vector<HostClassRecord> records;
  // The fields must be read in this order to reach the table. The session value, tick rate and
  // peer id are not used further; the session gets the id set through SetPlaybackOwnPeerId
  // instead.
  if (!payloadReader.ReadU64(kWelcomeSessionKey, 64, &sessionValue) ||
      !payloadReader.ReadRangedInt(kWelcomeTickRateKey, 0, 255, &tickRate) ||
      !payloadReader.ReadInt32B(kWelcomePeerIdKey, 32, &peerId) ||
      !ReadHostRecordArray(kWelcomeClassesKey, &payloadReader, &records)) {
    // A recording without a start state still plays its objects.
    if (start.payload().data().empty()) {
      if (payloadReader.errorFlag != 0) ClearReaderErrorText();
      payloadReader.errorFlag = 0;
    } else {
      payloadReader.Fail(&kStartReadFailed);
    }
    // Whatever was collected before the failure is dropped, so a half-read table is not applied.
    records.clear();
  }
  if (!records.empty()) {
    if (NetClassRegistry* classes = GetNetClassRegistry()) classes->ApplyHostClassTable(records);
  }
  if (playbackSession != nullptr) playbackSession->SetOwnPeer(PlaybackOwnPeerId());
}

// Plays a batch from `first` on, or leaves it pending when it is early. It can also stop partway:
// commands may set playbackFlag or lead a script to retire the registry, so both are checked after
// each one.
bool NetObjectRegistry::PlayBatch(const RecordedFrame& batch, int32_t first) {
  const int32_t time = static_cast<int32_t>(batch.timems());
  // Until a session event has set both values there is no relation between recorded and transport
  // time, and a batch plays at once.
  const bool anchored = timeBase != 0 && timeOffset != 0;
  // Recorded time is moved onto the transport clock. With timeBase 5000 and timeOffset 200, a
  // batch stamped 350 is due at 5150; at 5100 it is 50 ms early and waits.
  const uint32_t due = timeBase + static_cast<uint32_t>(time) - static_cast<uint32_t>(timeOffset);
  dueTime = static_cast<int32_t>(due);
  const uint32_t now = static_cast<uint32_t>(GetTransportTimeMs());
  // The clock wraps: a batch is ahead by the signed difference.
  if (anchored && static_cast<int32_t>(due - now) > 0) {
    pendingBatch = &batch;
    resumeIndex = first;
    return false;
  }
  const int32_t count = batch.commands_size();
  for (int32_t i = first < 0 ? 0 : first; i < count; ++i) {
    const RecordedCommand& command = batch.commands(i);
    const int32_t kind = static_cast<int32_t>(command.kind());
    const RecordedCommand::BodyCase body = BodyOfKind(kind);
    if (body == RecordedCommand::BODY_NOT_SET) continue;
    // A command without its own kind's body would act on the default body's
    // handle 0 (a destroy would remove object 0).
    if (command.body_case() != body) {
      kWrongBody.LogInt(kind);
      continue;
    }
    switch (kind) {
      case recording::ObjectCreated: CreateFromCommand(command.objectcreated()); break;
      case recording::ObjectRemoved: {
        const uint32_t handle = command.objectremoved().objectid();
        const uint32_t index = handle & (kMaxNetObjects - 1);
        if (!IsPresent(index)) {
          LogIndex(handle);
          break;
        }
        NetTypeRecord& type = types[typeOf[index] & (kMaxNetTypes - 1)];
        // The factory goes first, while the slot still holds the object and its type; Unpresent
        // then clears the type and generation.
        if (type.factory != nullptr) type.factory->Destroy(handle, objects[index]);
        Unpresent(index);
        break;
      }
      case recording::ObjectState: ReadFieldFromCommand(command.objectstate()); break;
      case recording::ObjectEvent: ReadUpdateFromCommand(command.objectevent()); break;
      case recording::SessionEvent: {
        const int32_t value = command.sessionevent().code();
        if (value == 4) {
          // Ties this batch's recorded time to the present: with now 9000 and time 1200, a later
          // batch stamped 1450 is due at 9250.
          timeBase = now;
          timeOffset = time;
        } else if (value == 2) {
          // Anchors the clock the same way and also stops the playback. As the offset is this
          // batch's own time, its remaining commands are due as soon as the flag is cleared.
          timeBase = now;
          timeOffset = time;
          playbackFlag = 1;
          // The rest waits for the resume, however often it stops again.
          if (i + 1 < count) {
            pendingBatch = &batch;
            resumeIndex = i + 1;
          }
        }
        break;
      }
      case recording::RemoteCall: CallFromCommand(command.remotecall()); break;
      default: break;
    }
    // A script the command ran may have stopped this playback: its session
    // is gone and nothing more of it plays.
    if (retired_) return true;
    // Leaves the loop over the commands, since the remaining ones are already pending. The work
    // after the loop still runs for the part that was played.
    if (playbackFlag != 0) break;
  }
  ++batchesPlayed_;
  if (playbackSession != nullptr) {
    // Passes the due time rather than the current one, so a step that runs late samples the same
    // time as a punctual one.
    if (ClockedFieldRegistry* clock = playbackSession->Clock()) clock->SampleFrom(static_cast<uint32_t>(dueTime));
  }
  // Remote objects waiting for objects of this batch resolve them now.
  GetReplicaObjectList().ResolveAll();
  return true;
}

namespace {

// Registries stopped from inside their own step, until it returns.
std::vector<std::unique_ptr<NetObjectRegistry>>& RetiredRegistries() {
  static std::vector<std::unique_ptr<NetObjectRegistry>> retired;
  return retired;
}

}  // namespace

// Called while a command of this registry is still on the stack, so destroying it at once would
// pull the members from under PlayBatch and StepOnce. The list owns it until PlaybackStep frees
// it.
void NetObjectRegistry::RetireWhileStepping(std::unique_ptr<NetObjectRegistry> registry) {
  if (registry == nullptr) return;
  registry->retired_ = true;
  registry->playbackSession = nullptr;
  RetiredRegistries().push_back(std::move(registry));
}

void NetObjectRegistry::PlaybackStep() {
  // The frame callback stays registered until the registry is destroyed, so a retired one can
  // still be called and must do nothing.
  if (retired_) return;
  ++stepDepth_;
  StepOnce();
  // Steps can nest when a command's script makes the session update again. Only the outermost one
  // may free the registry, as the outer frames still use it.
  if (--stepDepth_ > 0 || !retired_) return;
  // Stopped meanwhile: this registry is freed here, and nothing of it is
  // touched after.
  std::vector<std::unique_ptr<NetObjectRegistry>>& retired = RetiredRegistries();
  for (size_t i = 0; i < retired.size(); ++i) {
    if (retired[i].get() != this) continue;
    // Ownership is taken out and the entry erased before the destructor runs, because the
    // factories it calls may retire another registry and change the list.
    std::unique_ptr<NetObjectRegistry> self = std::move(retired[i]);
    retired.erase(retired.begin() + static_cast<std::ptrdiff_t>(i));
    self.reset();
    return;
  }
}

// One frame's work: the start state if it is still to come, then at most one batch, where a
// pending one goes before a new read.
void NetObjectRegistry::StepOnce() {
  ++steps_;
  if (playbackStarted == 0) {
    StartPlayback(stream.Header().startstate());
    playbackStarted = 1;
  }
  // Checked ahead of the pending batch, so a stopped playback keeps its place until the flag is
  // cleared.
  if (playbackFlag != 0) return;
  if (pendingBatch != nullptr) {
    const RecordedFrame* batch = pendingBatch;
    const int32_t first = resumeIndex;
    // Cleared before the call, because PlayBatch may set both again; clearing them afterwards
    // would lose the commands still waiting.
    pendingBatch = nullptr;
    resumeIndex = -1;
    // PlayBatch leaves the batch pending again when it is not due or stops.
    PlayBatch(*batch, first);
    return;
  }
  if (playbackEnded_ || !streamOpen_) return;
  const RecordedFrame* batch = stream.ReadFrame();
  if (batch == nullptr) {
    // No frame without the end reached is not final: the next step tries to read again.
    if (stream.Ended()) playbackEnded_ = true;
    return;
  }
  PlayBatch(*batch, 0);
}

void NetObjectRegistry::Init(std::shared_ptr<ByteStream> source, RecordingPlayback* owner, PlaybackSession* playback,
                             ConnectionManager* session) {
  // The owner and session are set before the shared Init, which may register the step that uses
  // them.
  playbackOwner_ = owner;
  playbackSession = playback;
  playbackEnded_ = false;
  Init(std::move(source), static_cast<void*>(owner), 0, session);
}

}  // namespace engine
