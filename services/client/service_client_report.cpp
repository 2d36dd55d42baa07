#include "services/client/service_client_report.h"

#include "engine/script/script_environment.h"
#include "platform/online/service_api.h"
#include "script/jobbindings/native_class.h"
#include "services/client/request_pipeline.h"
#include "services/client/service_classes.h"
#include "services/client/service_client.h"
#include "services/service_client_module.h"

namespace engine {

namespace {

void Doubled(ScriptValue* out, const int64_t& value) { out->SetInt(static_cast<int32_t>(value * 2)); }

}  // namespace

void PrintServiceClientReport(std::FILE* out) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  RegisterServiceClasses(&environment);
  int32_t registered = 0;
  for (int32_t i = 0; i < ServiceClassCount; ++i) registered += environment.HandlerCount(ServiceClassRows()[i].nameHash);

  ClassRef clientClass = environment.BuildClass("ServiceClient");
  DefineServiceClass(ServiceClassCount - 1, clientClass.Get());
  ScriptRef clientObject;
  vm.CreateObject(vm.ObjectAllocator(), clientClass, &clientObject);
  int32_t tables = 0;
  for (int32_t kind = 1; kind <= platform::ServiceHandlerTableKinds; ++kind) {
    tables += platform::ServiceApi::InstalledTable(kind) != nullptr ? 1 : 0;
  }
  const bool connected = ServiceClientOf(clientObject.Get()) != nullptr &&
                         ServiceClientModule::CurrentClient() == ServiceClientOf(clientObject.Get());

  ClassRef asyncClass = environment.BuildClass("AsyncRequest");
  RegisterAsyncRequestClass(asyncClass.Get());
  FutureRef<int64_t> source = Future<int64_t>::Create();
  ScriptResultRef output = ThenConvert<int64_t>(source, &Doubled);
  ScriptRef request;
  NewPendingRequestObject(&request, output, CancelByRequestId(1));
  source->Resolve(21);

  std::fprintf(out, "service client: %d classes, client %s with %d handler tables, request settled with %d\n",
               registered, connected ? "connected" : "not connected", tables,
               output->State() == FutureState::Resolved ? output->Value().AsInt() : -1);
  request.Reset();
  clientObject.Reset();
  ReleaseAsyncRequestClass(&environment);
  UnregisterServiceClasses(&environment);
  SetScriptEnvironment(previous);
}

}  // namespace engine
