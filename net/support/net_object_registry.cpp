/*
 * Builds, fills and tears down the table that recorded commands act on. Init opens the stream and
 * hooks PlaybackStep into the session's frame, which then drives the table. That callback captures
 * the registry, so destruction has to remove it.
 */
#include "net/support/net_object_registry.h"

#include "net/session/connection_manager.h"

namespace engine {

NetTypeRecord* NetTypeRecord::Copy(NetTypeRecord* destination, const NetTypeRecord& source) {
  destination->typeHash = source.typeHash;
  destination->second = source.second;
  for (int32_t i = 0; i < kMaxNetTypeFields; ++i) destination->fieldValues[i] = source.fieldValues[i];
  destination->flag = source.flag;
  destination->fieldCount = source.fieldCount;
  destination->factory = source.factory;
  destination->name = source.name;
  return destination;
}

NetObjectRegistry::NetObjectRegistry() {
  payloadReader.Init(1);
  for (BitWriter& writer : writers.writers) writer.Init(3);
}

NetObjectRegistry::~NetObjectRegistry() {
  for (uint32_t index = 0; index < static_cast<uint32_t>(kMaxNetObjects); ++index) {
    if (!IsPresent(index)) continue;
    // The handle is put together again as it was stored: generation 2 at index 5 gives 2 << 13 | 5
    // = 16389.
    const uint32_t handle = generation[index] << kNetObjectIndexBits | index;
    NetTypeRecord& type = types[typeOf[index] & (kMaxNetTypes - 1)];
    if (type.factory != nullptr) type.factory->Destroy(handle, objects[index]);
  }
  if (managerCallbackKey != NoCallbackKey && managerCallbacks_ != nullptr) managerCallbacks_->Remove(managerCallbackKey);
  // ForgetSession clears both values, so a session that went first is not touched here.
  if (updateCallbackKey != NoCallbackKey && session_ != nullptr) session_->AfterFrameUpdate().Remove(updateCallbackKey);
  for (BitWriter& writer : writers.writers) {
    writer.buffer = nullptr;
    writer.byteCapacity = 0;
    if (writer.errorFlag != 0) ClearWriterErrorText();
  }
  // The reader's bytes belong to a command's payload, so the pointer is dropped and not freed.
  payloadReader.buffer = nullptr;
  payloadReader.byteCapacity = 0;
  if (payloadReader.errorFlag != 0) ClearReaderErrorText();
}

uint32_t NetObjectRegistry::NextTypeGeneration() {
  if (++lastTypeGeneration == 0) lastTypeGeneration = 1;
  return lastTypeGeneration;
}

void NetObjectRegistry::Place(uint32_t handle, uint32_t type, void* object) {
  const uint32_t index = handle & (kMaxNetObjects - 1);
  present[index >> 5] |= 1u << (index & 31);
  objects[index] = object;
  typeOf[index] = type;
  generation[index] = handle >> kNetObjectIndexBits;
  // A reused slot starts with no fields received; otherwise IsComplete would count those of the
  // object before it.
  receivedFields[index] = 0;
}

void NetObjectRegistry::Init(std::shared_ptr<ByteStream> source, void* owner, int32_t writerTarget,
                             ConnectionManager* session) {
  writers.target = writerTarget;
  playbackFlag = 0;
  playbackStarted = 0;
  pendingBatch = nullptr;
  resumeIndex = -1;
  timeBase = 0;
  timeOffset = 0;
  typeCounter = 0;
  streamOwner = owner;
  streamOpen_ = source != nullptr && stream.Open(std::move(source));
  // The key check keeps a second Init from registering the step twice, which would play two
  // batches a frame.
  if (streamOpen_ && session != nullptr && updateCallbackKey == NoCallbackKey) {
    session_ = session;
    updateCallbackKey = session->AfterFrameUpdate().Add([this] { PlaybackStep(); });
    session->SetGlobalPeerFlag(false);
  }
}

}  // namespace engine
