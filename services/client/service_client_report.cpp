#include "services/client/service_client_report.h"

#include "engine/script/script_environment.h"
#include "engine/sync.h"
#include "platform/online/service_api.h"
#include "script/jobbindings/native_class.h"
#include "services/client/client_events.h"
#include "services/client/client_handlers.h"
#include "services/client/client_service_types.h"
#include "services/client/request_pipeline.h"
#include "services/client/result_converters.h"
#include "services/client/service_classes.h"
#include "services/client/service_client.h"
#include "services/service_client_module.h"

namespace engine {

namespace {

void Doubled(ScriptValue* out, const int64_t& value) { out->SetInt(static_cast<int32_t>(value * 2)); }

ScriptValue TextValue(std::string_view text) { return ScriptValue::FromString(text); }
ScriptValue IntValue(int32_t value) {
  ScriptValue v;
  v.SetInt(value);
  return v;
}

// A session on the stand-in service as a script drives it: started through
// the client's methods, three requests answered by the service's pump, and
// the notifications' events run on the script's members.
void PrintServiceSessionLine(std::FILE* out, ScriptVm* vm, const ClassRef& clientClass, const ScriptRef& client) {
  using platform::ServiceApi;
  ScriptVm* previousVm = SetScriptVm(vm);
  int32_t eventsRun = 0;
  for (int32_t event = 1; event <= ClientEventCount; ++event) {
    vm->ImplementMember(clientClass->Scope(), ClientEventHash(event),
                        [&eventsRun](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                          ++eventsRun;
                          return false;
                        });
  }
  ScriptValue result;
  ScriptValue start[] = {TextValue("sample"), TextValue("run"), TextValue("session"), IntValue(0)};
  vm->InvokeByHash(client.Get(), 0xefaf398du, 4, start, &result);
  const bool started = result.AsBool();

  const size_t first = ServiceApi::Calls().size();
  ScriptValue pending[3];
  ScriptValue text[] = {TextValue("sample")};
  vm->InvokeByHash(client.Get(), 0x442e829bu, 1, text, &pending[0]);
  vm->InvokeByHash(client.Get(), 0x593ec82fu, 0, nullptr, &pending[1]);
  ScriptValue mean[] = {TextValue("a"), TextValue("b"), IntValue(1), IntValue(2)};
  vm->InvokeByHash(client.Get(), 0xe775e322u, 4, mean, &pending[2]);
  ServiceApi::Answer<bool>(first, true);
  ServiceApi::Answer(first + 1, EngineString("answer"));
  static const ServiceStatusItem kStatuses[] = {{0, 10}, {0, 20}};
  ServiceApi::Answer(first + 2, ServiceList<ServiceStatusItem>{kStatuses, 2});
  PumpClientService();
  int32_t settled = 0;
  for (const ScriptValue& value : pending) {
    AsyncRequest* request = AsyncRequestOf(value.AsObject());
    settled += request != nullptr && request->Result()->State() == FutureState::Resolved ? 1 : 0;
  }
  // The service's notices: a two-part notice, a counter and a flag.
  ServiceApi::CallHandlerAs<void>(1, 5, nullptr, 5, 0);
  const ServiceCounterNotice counter{1, 42};
  ServiceApi::CallHandlerAs<void>(2, 4, nullptr, &counter);
  ServiceApi::CallHandlerAs<void>(8, 0, nullptr, true);
  vm->EventQueue().Pump();

  std::fprintf(out, "service session: %s, %d requests settled, %d events run\n", started ? "started" : "not started",
               settled, eventsRun);
  if (ServiceClient* native = ServiceClientOf(client.Get())) {
    MutexLock lock(ServiceClientModule::ClientLock(), "");
    native->StopSession();
  }
  SetScriptVm(previousVm);
}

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
  PrintServiceSessionLine(out, &vm, clientClass, clientObject);
  clientObject.Reset();
  ReleaseAsyncRequestClass(&environment);
  UnregisterServiceClasses(&environment);
  SetScriptEnvironment(previous);
}

}  // namespace engine
