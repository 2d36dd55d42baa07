// Feeds arbitrary bytes to the class-table channel of a peer that holds a
// host (its Receive, entries reaching the peer's table) and to the readers
// of the class tables (id fields, pair records, host class records and
// their counted arrays) and of short names.
//
// Input: byte 0 is the stream mode byte, byte 1 picks the host side (bit 0);
// the rest is the message, copied into a heap block of exactly its size so
// that any access past the end shows under the address sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_readers.h"

#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "net/session/connection_manager.h"
#include "net/session/class_tables.h"
#include "net/session/null_session_transport.h"
#include "net/support/class_table_channel.h"
#include "net/support/net_fields.h"
#include "platform/scriptvm/script_vm.h"

namespace {

using namespace engine;

class QuietTransport : public NullSessionTransport {
 public:
  uint8_t GetPeerFlagByte(int32_t) override { return mode; }
  uint8_t mode = 0;
};

struct Scripts {
  Scripts() {
    SetScriptEnvironment(&environment);
    known = environment.BuildClass("Known");
  }
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ClassRef known;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    SetStandardErrorLogging(false);
    return true;
  }();
  (void)quiet;
  static Scripts scripts;
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const bool host = (data[1] & 1) != 0;
  const int32_t length = static_cast<int32_t>(size - 2);
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[length > 0 ? length : 1]);
  std::memcpy(bytes.get(), data + 2, static_cast<size_t>(length));

  {
    ActiveClassTable().Clear();
    SavedClassTable().Clear();
    QuietTransport transport;
    transport.mode = mode;
    ConnectionManager manager(&transport);
    manager.Start();
    if (ClassTableChannel::Create(&manager, host)) {
      ClassTableChannel* channel = ClassTableChannel::Get();
      channel->AddPeer(manager.HandleOfIndex(0));
      BitReader reader = fuzzing::ReaderOver(bytes.get(), length, mode);
      while (channel->Receive(manager.HandleOfIndex(0), &reader) && reader.BitsLeft() > 0) {
      }
      channel->RemovePeer(manager.HandleOfIndex(0));
      ClassTableChannel::Destroy();
    }
    manager.Stop();
  }

  const FieldKey key = FieldKey::Make(0x1234u);
  {
    BitReader reader = fuzzing::ReaderOver(bytes.get(), length, mode);
    uint32_t id = 0;
    std::vector<PeerClassPair> pairs;
    std::vector<HostClassRecord> records;
    PeerClassPair pair;
    HostClassRecord record;
    InternedString name;
    reader.ReadNameHash(key, &id);
    ReadPairArray(key, &reader, &pairs);
    ReadHostRecordArray(key, &reader, &records);
    ReadPairRecord(key, &reader, &pair);
    ReadHostRecord(key, &reader, &record);
    ReadShortString(key, &reader, &name);
  }
  ClearReaderErrorText();
  ClearWriterErrorText();
  ActiveClassTable().Clear();
  SavedClassTable().Clear();
  return 0;
}
