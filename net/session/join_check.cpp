/*
 * Runs a host and a client in one process, steps them until they have joined and each has called
 * the other, and reports how far they got. CountCall takes the place of the script side of a
 * remote call, so calls are only counted, in g_calls, and the method needs no body.
 */
#include "net/session/join_check.h"

#include "engine/hash.h"
#include "net/session/loopback_session.h"
#include "net/session/path_text.h"
#include "net/session/remote_call_codec.h"
#include "net/session/replica_core.h"
#include "net/session/session_settings.h"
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
  // The setting is shared by the whole process, so its value is kept here and written back at the
  // end.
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
    // Declared after the VM and before the session, so the session ends first, then these
    // references, then the VM.
    ScriptRef hostOwner, clientOwner;
    vm.CreateObject(vm.ObjectAllocator(), target, &hostOwner);
    vm.CreateObject(vm.ObjectAllocator(), target, &clientOwner);

    LoopbackSession session(hostOwner, clientOwner);
    if (session.Started()) {
      // Must come before the calls: index 1 is the target both SendRemoteCall lines name.
      session.SetCallTarget(target, 1);
      ReplicaCore& host = *session.Host();
      ReplicaCore& client = *session.Client();
      bool called = false;
      // Bounded by steps: loopback answers at once.
      for (int32_t step = 0; step < maxSteps; ++step) {
        // Step first returns true once ToClient is set, so both calls go out then, and just once.
        if (session.Step() && !called) {
          host.NetPeer().SendRemoteCall(session.ToClient(), 1, PingCall(target));
          client.NetPeer().SendRemoteCall(session.ToHost(), 1, PingCall(target));
          called = true;
        }
        int32_t entries = 0;
        for (uint32_t slot = 0; slot < 32; ++slot) entries += client.PeerStats().GetEntry(slot).valid;
        result.statsEntries = entries;
        // Two counted calls are the host's one and the client's one; without them and a valid
        // stats entry the loop runs to maxSteps.
        if (called && g_calls == 2 && entries > 0) break;
      }
      result.joined = client.NetPeer().Joined();
      result.version = host.Handshake().Finished() && client.Handshake().Finished() ? kProtocolVersion : 0;
      result.calls = g_calls;
      result.sealed = session.Sealed();
    }
  }
  SetRemoteCallInvoker(nullptr);
  session_settings::StatsIntervalMs.SetValue(interval);
  return result;
}

}  // namespace engine
