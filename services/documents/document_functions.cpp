#include "services/documents/document_functions.h"

#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/thunk.h"
#include "services/documents/document_classes.h"
#include "services/documents/document_signatures.h"
#include "services/documents/service_manager.h"

namespace engine {

namespace {

namespace sig = document_signatures;

void BindCreate(ScriptClass* scope) {
  if (scope != nullptr)
    ScriptVm::BindMethod(scope->Scope(), CreateServiceManagerFunction, &CreateServiceManagerThunk, sig::kCreateManager,
                         nullptr);
}
void BindCurrent(ScriptClass* scope) {
  if (scope != nullptr)
    ScriptVm::BindMethod(scope->Scope(), CurrentServiceManagerFunction, &CurrentServiceManagerThunk, sig::kServiceManager,
                         nullptr);
}

void ReturnObject(ScriptValue* result, const ScriptRef& object) {
  if (result == nullptr) return;
  ScriptValue value;
  value.SetObject(object.Get());
  value.MoveInto(result);
}

}  // namespace

bool CreateServiceManagerThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 2, argv)) return true;
  ScriptArguments args(vm, argv);
  const bool local = args.Bool(0);
  ScriptObject* owner = args.Object(1);
  if (vm->GetError().code != 0) return true;
  ScriptRef made;
  ServiceManager::CreateScriptObject(&made, local, owner);
  ReturnObject(result, made);
  return EndCall(vm);
}

bool CurrentServiceManagerThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  ScriptRef current;
  ServiceManager::CurrentScriptObject(&current);
  ReturnObject(result, current);
  return EndCall(vm);
}

void RegisterServiceManagerFunctions() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler create(&BindCreate);
  const ScriptEnvironmentHandler current(&BindCurrent);
  environment->RegisterHash(CreateServiceManagerFunction, &create);
  environment->RegisterHash(CurrentServiceManagerFunction, &current);
}

void UnregisterServiceManagerFunctions() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return;
  environment->Unregister(CreateServiceManagerFunction);
  environment->Unregister(CurrentServiceManagerFunction);
}

}  // namespace engine
