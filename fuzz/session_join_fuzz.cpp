// Feeds arbitrary bytes to the readers of a session's first messages on a
// host's or a client's replica core: the handshake (with the client's check
// of the host's id blocks), the peer statistics, the session component's
// dispatch (Hello, Welcome and remote calls to a class held at every call
// target), and the bodies of one-shot queries and replies.
//
// Input: byte 0 is the stream mode byte, byte 1 picks the host side (bit 0);
// the rest is the message, copied into a heap block of exactly its size so
// that any access past the end shows under the address sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_readers.h"

#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "net/session/connection_manager.h"
#include "net/session/null_session_transport.h"
#include "net/session/path_text.h"
#include "net/session/query_messages.h"
#include "net/session/remote_call_codec.h"
#include "net/session/replica_core.h"
#include "net/support/class_table_channel.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/bitstream/value_serializers.h"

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
    target = environment.BuildClass("Ping");
    platform::ClassLayout* layout = platform::LayoutOf(target.Get());
    platform::MemberInfo& method = layout->AddMember("ping", platform::MethodMember, ScriptType::Void());
    method.AddAttribute(net_attributes::RemoteMethod);
    for (const char* p : {"a", "b", "c"}) method.parameters.push_back({EngineString(p), ScriptType::Int()});
    for (std::string_view name : {kQueryClassName, kQueryReplyClassName}) {
      const ClassRef made = environment.BuildClass(name);
      platform::LayoutOf(made.Get())->AddMember("value", platform::FieldMember, ScriptType::Int());
      ScriptCodec* codec = RegisterScriptCodec(made->NameHash());
      codec->AddField(0);
      codec->scriptClass.Assign(made.Get());
      codec->creationMarker = ScriptCodec::CreateMissingInstance;
    }
    // Received calls are read and checked, not run.
    SetRemoteCallInvoker([](ScriptObject*, uint32_t, int32_t, uint64_t, ScriptValue*, EngineString*) { return true; });
  }
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ClassRef target;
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
  const auto reader = [&] { return fuzzing::ReaderOver(bytes.get(), length, mode); };

  {
    QuietTransport transport;
    transport.mode = mode;
    ConnectionManager manager(&transport);
    manager.Start();
    {
      ReplicaCore core;
      core.Init(ScriptRef(), &manager, host);
      for (int32_t i = 0; i < kCallTargetSlots; i += 7) core.NetPeer().SetCallTarget(scripts.target, i);
      SmallList8 defaults;
      defaults.FindOrAdd(kHandshakeKey, &core.Handshake());
      manager.SetDefaultHandlers(&defaults);
      manager.SetSlotState(0, 3, 0);
      const ConnectionHandle handle = manager.HandleOfIndex(0);
      BitReader r = reader();
      core.Handshake().OnMessage(handle, &r, 0);
      r = reader();
      core.Handshake().CheckIdTable(&r);
      r = reader();
      core.PeerStats().OnMessage(handle, &r, 0);
      r = reader();
      core.NetPeer().OnMessage(handle, &r, 0);
      r = reader();
      core.NetPeer().OnWelcome(handle, &r);
      r = reader();
      core.NetPeer().OnHello(handle, &r);
      r = reader();
      core.NetPeer().ReceiveRemoteCall(handle, &r);
      for (int32_t i = 0; i < 4; ++i) {
        r = reader();
        ScriptValue body;
        ReadQueryBody(&r, (i & 1) ? kQueryReplyClassName : kQueryClassName,
                      (i & 2) ? kQueryReplyValueKey : kQueryValueKey, NetEndpoint{}, nullptr, &body);
      }
      manager.SetSlotState(0, 0, 0);
      core.Release();
    }
    ClassTableChannel::Destroy();
    manager.Stop();
  }
  ClearReaderErrorText();
  ClearWriterErrorText();
  return 0;
}
