#include "gameobjects/world/world_session.h"

#include <memory>

#include "engine/hash.h"
#include "engine/script/script_environment.h"
#include "net/session/loopback_session.h"
#include "net/session/path_text.h"
#include "net/session/session_script_parts.h"
#include "platform/scriptvm/class_layout.h"

namespace engine {

namespace {

constexpr std::string_view kClassName = "Greeting";
constexpr std::string_view kMethod = "Greet";
constexpr int32_t kCallTarget = 1;

struct WorldSession {
  ClassRef greeting;
  ScriptRef hostOwner, clientOwner;
  std::unique_ptr<LoopbackSession> session;
  ScriptRef connection;
};
WorldSession* g_session = nullptr;

// The class, made once per VM: its remote method, declared for a script to
// implement.
ClassRef GreetingClass(ScriptVm* vm) {
  if (ScriptClass* made = platform::FindClassByHash(vm, NameHash(kClassName))) return ClassRef::FromClass(made);
  ClassRef made = vm->CreateClass(kClassName);
  platform::ClassLayout* layout = platform::LayoutOf(made.Get());
  platform::MemberInfo& method = layout->AddMember(kMethod, platform::MethodMember, ScriptType::Void());
  method.AddAttribute(net_attributes::RemoteMethod);
  method.parameters.push_back({EngineString("n"), ScriptType::Int()});
  ScriptVm::DeclareMember(made->Scope(), NameHash(kMethod), nullptr);
  return made;
}

// The session's class of the client's connection to the host, built on
// the process-wide environment when the scripts run on its VM; empty
// otherwise.
ClassRef ConnectionClass(ScriptVm* vm) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  const uint32_t hash = RemoteNetObjectScript::ClassNameHash();
  if (environment == nullptr || environment->Vm() != vm || environment->HandlerCount(hash) == 0) return {};
  return environment->BuildClass(hash);
}

// A connection object of the class for the client's connection.
ScriptRef ConnectionObject(const ClassRef& scriptClass, ReplicaCore* client, ConnectionHandle handle) {
  using Native = RemoteNetObjectScript::Native;
  Native* native = Native::Create();
  if (native == nullptr) return {};
  native->Bind(client);
  native->handle = handle;
  ScriptObject* made = nullptr;
  RemoteNetObjectScript::CreateScriptInstance(&made, nullptr, &scriptClass, native);
  Native::Release(native);
  return ScriptRef::Adopt(made);
}

}  // namespace

bool StartWorldSession(ScriptVm* vm, int32_t maxSteps) {
  EndWorldSession();
  // Scripts that can be handed no connection get no session.
  const ClassRef connectionClass = vm != nullptr ? ConnectionClass(vm) : ClassRef();
  if (!connectionClass) return false;
  auto* state = new WorldSession();
  g_session = state;
  state->greeting = GreetingClass(vm);
  vm->CreateObject(vm->ObjectAllocator(), state->greeting, &state->hostOwner);
  vm->CreateObject(vm->ObjectAllocator(), state->greeting, &state->clientOwner);
  state->session = std::make_unique<LoopbackSession>(state->hostOwner, state->clientOwner);
  LoopbackSession& session = *state->session;
  if (!session.Started()) {
    EndWorldSession();
    return false;
  }
  session.SetCallTarget(state->greeting, kCallTarget);
  // Bounded by steps: loopback answers at once.
  for (int32_t step = 0; step < maxSteps && !session.Step(); ++step) {
  }
  if (session.Joined()) state->connection = ConnectionObject(connectionClass, session.Client(), session.ToHost());
  if (state->connection.Get() == nullptr) {
    EndWorldSession();
    return false;
  }
  return true;
}

ScriptObject* WorldSessionConnection() { return g_session != nullptr ? g_session->connection.Get() : nullptr; }

void StepWorldSession() {
  if (g_session == nullptr || g_session->session == nullptr) return;
  g_session->session->Step();
}

void EndWorldSession() {
  WorldSession* state = g_session;
  if (state == nullptr) return;
  g_session = nullptr;
  state->connection.Reset();
  state->session.reset();
  delete state;
}

}  // namespace engine
