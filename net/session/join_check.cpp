#include "net/session/join_check.h"

#include "engine/hash.h"
#include "net/session/connection_manager.h"
#include "net/session/path_text.h"
#include "net/session/remote_call_codec.h"
#include "net/session/replica_core.h"
#include "net/session/session_settings.h"
#include "net/session/transport_bridge.h"
#include "net/transport/loopback_check.h"
#include "net/transport/socket_system.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

int32_t g_calls = 0;

bool CountCall(ScriptObject*, uint32_t, int32_t, uint64_t, ScriptValue*, EngineString*) {
  ++g_calls;
  return true;
}

RpcCall PingCall(const ClassRef& target) {
  RpcCall call;
  call.target = ClassOrObjectRef::FromClass(target);
  call.path.Push(static_cast<uint32_t>(platform::LayoutOf(target.Get())->FindMember("ping")) * 2);
  for (int32_t k = 1; k <= 3; ++k) call.arguments.push_back(ScriptValue::FromInt(k));
  return call;
}

}  // namespace

JoinCheckResult RunJoinCheck(int32_t maxSteps) {
  JoinCheckResult result;
  const LoopbackTransportSettings settings;
  const bool wasUp = IsNetworkModuleUp();
  const int32_t interval = session_settings::StatsIntervalMs.Value();
  session_settings::StatsIntervalMs.SetValue(0);
  g_calls = 0;
  SetRemoteCallInvoker(&CountCall);
  {
    // A class of the check's own: its remote method takes three ints.
    platform::ScriptVm vm;
    const ClassRef target = vm.CreateClass("JoinCheckPing");
    platform::MemberInfo& method =
        platform::LayoutOf(target.Get())->AddMember("ping", platform::MethodMember, ScriptType::Void());
    method.AddAttribute(net_attributes::RemoteMethod);
    for (const char* p : {"a", "b", "c"}) method.parameters.push_back({EngineString(p), ScriptType::Int()});
    ScriptRef hostOwner, clientOwner;
    vm.CreateObject(vm.ObjectAllocator(), target, &hostOwner);
    vm.CreateObject(vm.ObjectAllocator(), target, &clientOwner);

    Transport hostTransport, clientTransport;
    TransportBridge hostBridge(&hostTransport), clientBridge(&clientTransport);
    ConnectionManager hostManager(&hostBridge), clientManager(&clientBridge);
    // The transports' peer switch is process-wide; a session that holds
    // its peers (none hosting or joining yet) must not stop the check's.
    const bool held = hostTransport.GetGlobalPeerFlag();
    hostTransport.SetGlobalPeerFlag(false);
    if (hostTransport.Startup(&hostBridge) && clientTransport.Startup(&clientBridge)) {
      hostTransport.SetServing(true);
      hostManager.Start();
      clientManager.Start();
      ReplicaCore host, client;
      host.Init(hostOwner, &hostManager, true, false);
      client.Init(clientOwner, &clientManager, false, false);
      client.Handshake().SetNextHandlers(&client.HandlersFull());
      host.NetPeer().SetCallTarget(target, 1);
      client.NetPeer().SetCallTarget(target, 1);
      SmallList8 defaults;
      defaults.FindOrAdd(kHandshakeKey, &host.Handshake());
      hostManager.SetDefaultHandlers(&defaults);
      const NetEndpoint any = NetEndpoint::FromText("udp://127.0.0.1:0");
      NetEndpoint to;
      if (hostManager.OpenSocket(any) == 0 && clientManager.OpenSocket(any) == 0 && hostManager.GetSocketAddress(&to, 0)) {
        SmallList8 outgoing;
        outgoing.FindOrAdd(kHandshakeKey, &client.Handshake());
        const ConnectionHandle toHost = clientManager.Connect(0, to, outgoing, {});
        ConnectionHandle toClient = 0;
        bool called = false;
        // Bounded by steps: loopback answers at once.
        for (int32_t step = 0; step < maxSteps && toHost != kInvalidConnectionHandle; ++step) {
          clientManager.Update();
          hostManager.Update();
          if (!called && client.NetPeer().Joined() && host.NetPeer().PeerCount() > 0) {
            toClient = host.NetPeer().PeerAt(0);
            hostManager.SwapHandlers(toClient, host.HandlersFull());
            host.NetPeer().SendRemoteCall(toClient, 1, PingCall(target));
            client.NetPeer().SendRemoteCall(toHost, 1, PingCall(target));
            called = true;
          }
          int32_t entries = 0;
          for (uint32_t slot = 0; slot < 32; ++slot) entries += client.PeerStats().GetEntry(slot).valid;
          result.statsEntries = entries;
          if (called && g_calls == 2 && entries > 0) break;
        }
        result.joined = client.NetPeer().Joined();
        result.version = host.Handshake().Finished() && client.Handshake().Finished() ? kProtocolVersion : 0;
        result.calls = g_calls;
      }
      clientManager.DisconnectAll(reason_names::Stop);
      hostManager.DisconnectAll(reason_names::Stop);
      client.Release();
      host.Release();
      clientManager.Stop();
      hostManager.Stop();
    }
    hostTransport.SetGlobalPeerFlag(held);
    clientTransport.Shutdown();
    hostTransport.Shutdown();
  }
  SetRemoteCallInvoker(nullptr);
  session_settings::StatsIntervalMs.SetValue(interval);
  SetNetworkModuleUp(wasUp);
  return result;
}

}  // namespace engine
