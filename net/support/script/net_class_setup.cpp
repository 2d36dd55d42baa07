#include "net/support/script/net_class_setup.h"

#include "engine/script/script_environment.h"
#include "net/replication/replication_script_parts.h"
#include "net/session/class_registry.h"
#include "net/session/session_script_parts.h"
#include "net/session/session_settings.h"
#include "net/support/script/net_binding_tables.h"
#include "net/support/script/net_catalogue.h"
#include "net/support/script/net_file_objects.h"
#include "net/support/script/net_thunks.h"
#include "net/support/script/net_value_codecs.h"

namespace engine {

namespace net_script {

namespace {

void SetSwitchBody(NetCall& call) {
  const bool value = call.Bool(0);
  if (!call.Failed()) ScriptSwitchSetting().SetBool(value);
}
void ObjectBody(NetCall& call) { (void)call.Object(0); }
void VoidBody(NetCall&) {}

}  // namespace

BoolVariable& ScriptSwitchSetting() { return session_settings::SpareSwitchA; }

bool SetScriptSwitchThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return FunctionThunk<1, &SetSwitchBody>(vm, self, argc, argv, result);
}
bool ObjectNoOpThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return FunctionThunk<1, &ObjectBody>(vm, self, argc, argv, result);
}
bool VoidNoOpThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return FunctionThunk<0, &VoidBody>(vm, self, argc, argv, result);
}

}  // namespace net_script

bool RegisterReplicationClasses() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  ReplicationScriptClasses().RegisterAll(environment);
  net_script::RegisterReplicatedValueCodecs();
  net_script::RegisterGlobalFunctions(environment, net_script::Registrar::Replication);
  return true;
}

void UnregisterReplicationClasses() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  net_script::UnregisterGlobalFunctions(environment, net_script::Registrar::Replication);
  net_script::UnregisterReplicatedValueCodecs();
  ReplicationScriptClasses().ReleaseAll(environment, true);
}

// The session's class registry is made here, so it hears every script
// class built while the session is up; a registry made before is kept.
bool RegisterRegistryClasses() {
  RegistryScriptClasses().RegisterAll(GetScriptEnvironment());
  net_script::RegisterByteArrayClass(GetScriptEnvironment());
  NetClassRegistry::Create();
  return true;
}

// The registry goes first: it stops hearing the environment's classes
// before the classes go. The peer-address class goes with the registry's:
// the session's own stop leaves it to this step.
void UnregisterRegistryClasses() {
  NetClassRegistry::Destroy();
  ScriptEnvironment* environment = GetScriptEnvironment();
  net_script::ReleaseByteArrayClass(environment);
  SessionScriptClasses().ReleaseOne(environment, PeerAddressClassHash);
  RegistryScriptClasses().ReleaseAll(environment, true);
}

bool RegisterNetworkGlobalFunctions() {
  net_script::RegisterGlobalFunctions(GetScriptEnvironment(), net_script::Registrar::Functions);
  return true;
}

void UnregisterNetworkGlobalFunctions() {
  net_script::UnregisterGlobalFunctions(GetScriptEnvironment(), net_script::Registrar::Functions);
}

}  // namespace engine
