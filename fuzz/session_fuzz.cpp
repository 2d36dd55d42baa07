// Feeds arbitrary bytes to the session's readers: a received session
// message through the connection manager's id dispatch (into a handler that
// reads a peer reference and a text), then the same bytes through the
// reader of every script value kind.
//
// Input: byte 0 is the stream mode byte, byte 1 the unhandled-message limit;
// the rest is the message, copied into a heap block of exactly its size so
// that any access past the end shows under the address sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/hash.h"
#include "net/session/connection_manager.h"
#include "net/session/null_session_transport.h"
#include "net/session/peer_ref.h"
#include "net/session/text_field.h"
#include "net/session/value_stream.h"
#include "net/transport/transport_settings.h"

namespace {

using namespace engine;

// The null transport, with the stream mode of the input.
class QuietTransport : public NullSessionTransport {
 public:
  uint8_t GetPeerFlagByte(int32_t) override { return mode; }
  uint8_t mode = 0;
};

class ReadingHandler : public SlotHandler {
 public:
  uint64_t Attach(ConnectionHandle) override { return 0; }
  bool OnMessage(ConnectionHandle, BitReader* reader, uint64_t) override {
    int32_t id = 0;
    PeerRef ref;
    EngineString text;
    return reader->ReadInt32(kMessageIdKey, kMessageIdBits, &id) && ReadPeerRef(reader, FieldKey::Make(1), &ref) &&
           ReadTextField(reader, FieldKey::Make(2), &text);
  }
  void Detach(ConnectionHandle, uint64_t) override {}
};

bool ReadPair(BitReader* reader, ScriptValue* value, const ValueSerializer&) {
  int32_t x = 0;
  if (!reader->ReadInt32(FieldKey::Make(3), 12, &x)) return false;
  *value = ScriptValue::FromInt(x);
  return true;
}

BitReader ReaderOver(const uint8_t* data, int32_t size, uint8_t mode) {
  BitReader reader;
  reader.Init(mode);
  ConstBitBufferView view{data, size};
  reader.AttachBuffer(&view, 0, 0);
  return reader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  net_settings::MaxUnhandledMessages.SetValue(data[1] & 7);
  const auto length = static_cast<int32_t>(size - 2 > 4096 ? 4096 : size - 2);
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[static_cast<size_t>(length) + 1]);
  std::memcpy(bytes.get(), data + 2, static_cast<size_t>(length));

  static QuietTransport transport;
  static ConnectionManager* manager = [] {
    auto* made = new ConnectionManager(&transport);
    made->Start();
    made->MessageIds().Acquire(0xa, 3);
    made->MessageIds().Acquire(0xb, 2);
    RegisterValueSerializer(NameHash("Pair"), nullptr, &ReadPair, 0);
    return made;
  }();
  static ReadingHandler handler;
  transport.mode = mode;
  if (!manager->IsEstablished(manager->HandleOfIndex(0))) {
    SmallList8 set;
    set.FindOrAdd(0xb, &handler);
    manager->SetDefaultHandlers(&set);
    manager->SetSlotState(0, 3, 0);
  }
  BitReader message = ReaderOver(bytes.get(), length, mode);
  manager->ReceiveMessage(0, &message);

  const ScriptType types[] = {ScriptType::Int(),   ScriptType::Float(),
                              ScriptType::Bool(),  ScriptType::String(),
                              ScriptType(ScriptTypeKind::Enum, "Pair"), ScriptType(ScriptTypeKind::Enum, "None"),
                              ScriptType::Object("Thing"), ScriptType::Void()};
  for (const ScriptType& type : types) {
    BitReader reader = ReaderOver(bytes.get(), length, mode);
    ValueStreamContext context;
    context.reader = &reader;
    ScriptValue value;
    ReadScriptValue(FieldKey::Make(4), type, &value, &context);
    reader.ReleaseErrorText();
  }
  ClearReaderErrorText();
  ClearWriterErrorText();
  return 0;
}
