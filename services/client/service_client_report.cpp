#include "services/client/service_client_report.h"

#include "diagnostics/http/http_service.h"
#include "diagnostics/requests/request_manager.h"
#include "engine/script/environment_scope.h"
#include "engine/script/script_environment.h"
#include "engine/sync.h"
#include "platform/online/loopback_service.h"
#include "platform/online/service_api.h"
#include "script/jobbindings/native_class.h"
#include "services/client/client_events.h"
#include "services/client/client_handlers.h"
#include "services/client/client_service_types.h"
#include "services/client/request_pipeline.h"
#include "services/client/result_converters.h"
#include "services/client/service_classes.h"
#include "services/client/service_client.h"
#include "services/client/service_transport.h"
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

// A session as a script drives it, on the online service's loopback
// stand-in over HTTP: started through the client's methods, three requests
// answered by the server and settled at the service's pump, and three
// notifications asked for by the client's pump whose events run on the
// script's members.
void PrintServiceSessionLine(std::FILE* out, ScriptVm* vm, const ClassRef& clientClass, const ScriptRef& client) {
  using platform::ServiceApi;
  platform::LoopbackService server;
  if (!server.Running()) {
    std::fprintf(out, "service session: the loopback service could not be started\n");
    return;
  }
  // The run's own HTTP service, driven from here, unless one runs already.
  HttpService* http = HttpService::Instance() == nullptr ? HttpService::CreateInstance(false) : nullptr;
  const bool ownManager = RequestManager::Instance() == nullptr;
  if (ownManager) RequestManager::CreateInstance();
  server.SetAnswer(0x442e829bu, "true");
  server.SetAnswer(0x593ec82fu, "\"answer\"");
  // The mean of statuses asks the service for the pair summary's statuses.
  server.SetAnswer(0x841cb66bu, "[[0,10],[0,20]]");
  server.QueueNotification(1, 5, "[5,0]");
  server.QueueNotification(2, 4, "[1,42]");
  server.QueueNotification(8, 0, "[true]");
  ConnectServiceOverHttp(server.BaseUrl());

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

  ScriptValue pending[3];
  ScriptValue text[] = {TextValue("sample")};
  vm->InvokeByHash(client.Get(), 0x442e829bu, 1, text, &pending[0]);
  vm->InvokeByHash(client.Get(), 0x593ec82fu, 0, nullptr, &pending[1]);
  ScriptValue mean[] = {TextValue("a"), TextValue("b"), IntValue(1), IntValue(2)};
  vm->InvokeByHash(client.Get(), 0xe775e322u, 4, mean, &pending[2]);
  auto settledCount = [&pending] {
    int32_t settled = 0;
    for (const ScriptValue& value : pending) {
      AsyncRequest* request = AsyncRequestOf(value.AsObject());
      settled += request != nullptr && request->Result()->State() == FutureState::Resolved ? 1 : 0;
    }
    return settled;
  };
  // Each round: the transfers move, finished ones are delivered, the
  // client's pump settles answers and asks for notifications, and the
  // events run. The HTTP poll waits on the sockets, so the bound is loose.
  constexpr int32_t kRounds = 20000;
  for (int32_t round = 0; round < kRounds && (settledCount() < 3 || eventsRun < 3); ++round) {
    if (http != nullptr) http->RunIteration();
    RequestManager::DeliverCompleted();
    PumpClientService();
    vm->EventQueue().Pump();
  }
  const int32_t settled = settledCount();
  DisconnectServiceOverHttp();
  std::fprintf(out, "session over HTTP on 127.0.0.1: %s, %d requests settled, %d events\n",
               started ? "started" : "not started", settled, eventsRun);
  if (ServiceClient* native = ServiceClientOf(client.Get())) {
    MutexLock lock(ServiceClientModule::ClientLock(), "");
    native->StopSession();
  }
  for (ScriptValue& value : pending) value = ScriptValue();
  SetScriptVm(previousVm);
  if (ownManager) RequestManager::DestroyInstance();
  if (http != nullptr) HttpService::DestroyInstance();
}

}  // namespace

void PrintServiceClientReport(std::FILE* out) {
  // The process-wide environment (one of its own when none is installed).
  ScriptEnvironmentScope scriptScope;
  ScriptVm& vm = scriptScope.Vm();
  ScriptEnvironment& environment = scriptScope.Environment();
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

  std::fprintf(out, "client: %d classes, %s with %d handler tables, request settled with %d\n",
               registered, connected ? "connected" : "not connected", tables,
               output->State() == FutureState::Resolved ? output->Value().AsInt() : -1);
  request.Reset();
  PrintServiceSessionLine(out, &vm, clientClass, clientObject);
  clientObject.Reset();
  ReleaseAsyncRequestClass(&environment);
  UnregisterServiceClasses(&environment);
}

}  // namespace engine
