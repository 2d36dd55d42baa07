// Feeds arbitrary bytes to TransformReceiver::ReadMessage as a transform
// message of a client update.
//
// Input: byte 0 the stream mode byte, byte 1 the settings' part flags (bit i
// switches one optional part or rotation subset), byte 2 the update's
// history index and byte 3 its baseline index (both as a peer sends them,
// unchecked), byte 4 the deltas switch; the rest is the message, copied into
// a heap block of exactly its size. Each input is read twice by one
// receiver, so the second read decodes against what the first one stored.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/globals/config_variable.h"
#include "net/replication/local_snapshot_context.h"
#include "net/replication/transform_receiver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine;
  if (size < 5) return 0;
  const uint8_t flags = data[1];
  TransformReplicationSettings settings;
  settings.sendPosition = flags & 1;
  settings.sendRotation = (flags >> 1) & 1;
  settings.sendVelocity = (flags >> 2) & 1;
  settings.sendAngularVelocity = (flags >> 3) & 1;
  settings.parentRelative = (flags >> 4) & 1;
  settings.rotationFirstAxisOnly = (flags >> 5) & 1;
  settings.rotationTwoAxes = (flags >> 6) & 1;
  settings.boundedPosition = (flags >> 7) & 1;
  DeltaFloatsEnabled.SetValue((data[4] & 1) != 0);
  LocalSnapshotContext context;
  context.readIndex = static_cast<int8_t>(data[2]);
  context.ack = static_cast<int8_t>(data[3]);
  const size_t length = size - 5;
  std::unique_ptr<uint8_t[]> message(new uint8_t[length > 0 ? length : 1]);
  if (length > 0) std::memcpy(message.get(), data + 5, length);
  TransformReceiver receiver;
  receiver.settings.native = &settings;
  for (int pass = 0; pass < 2; ++pass) {
    BitReader reader;
    reader.Init(data[0]);
    ConstBitBufferView view{message.get(), static_cast<int32_t>(length)};
    reader.AttachBuffer(&view, 0, 0);
    reader.context = &context;
    receiver.ReadMessage(reader);
    reader.ReleaseErrorText();
  }
  receiver.Detach();
  return 0;
}
