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

// The client's connection to the host as the session's script object of
// it, for scripts on the process-wide environment's VM.
ScriptRef ConnectionObject(ReplicaCore* client, ConnectionHandle handle, ScriptVm* vm) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr || environment->Vm() != vm) return {};
  const ClassRef scriptClass = environment->BuildClass(RemoteNetObjectScript::ClassNameHash());
  if (!scriptClass) return {};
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
  if (vm == nullptr) return false;
  auto* state = new WorldSession();
  g_session = state;
  state->greeting = GreetingClass(vm);
  vm->CreateObject(vm->ObjectAllocator(), state->greeting, &state->hostOwner);
  vm->CreateObject(vm->ObjectAllocator(), state->greeting, &state->clientOwner);
  state->session = std::make_unique<LoopbackSession>(state->hostOwner, state->clientOwner);
  LoopbackSession& session = *state->session;
  if (!session.Started()) return false;
  session.SetCallTarget(state->greeting, kCallTarget);
  // Bounded by steps: loopback answers at once.
  for (int32_t step = 0; step < maxSteps && !session.Step(); ++step) {
  }
  if (!session.Joined()) return false;
  state->connection = ConnectionObject(session.Client(), session.ToHost(), vm);
  return state->connection.Get() != nullptr;
}

ScriptObject* WorldSessionConnection() { return g_session != nullptr ? g_session->connection.Get() : nullptr; }

void StepWorldSession() {
  if (g_session == nullptr || g_session->session == nullptr) return;
  // One step a frame: the transports read as often as the frames run (a
  // second read in the frame would take the quiet time before the first
  // frame for a reader that fell behind).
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
