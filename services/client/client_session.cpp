// The client's session: start, stop and the small control calls.
#include <string>

#include "core/jobs/frame_tick.h"
#include "core/startup/service_types.h"
#include "diagnostics/graphs/background_ticks.h"
#include "diagnostics/reports/session_reporter.h"
#include "engine/log.h"
#include "engine/sync.h"
#include "platform/online/service_api.h"
#include "script/values/promise.h"
#include "services/client/client_events.h"
#include "services/client/client_handlers.h"
#include "services/client/service_client.h"
#include "services/service_client_module.h"

namespace engine {

namespace {

using platform::ServiceApi;

// The client's own text the service is started with.
constexpr const char* kClientText = "engine-service-client";

const LogSite kOpening(3, "serviceclient", "service session opening: {} {}");
const LogSite kOpened(3, "serviceclient", "service session opened: {}");
const LogSite kOpenFailed(5, "serviceclient", "service session {} failed to open: {}");

std::string BootText(bool version) {
  ApplicationInfo* boot = ServiceClientModule::BootRecord();
  if (boot == nullptr) return std::string();
  return std::string(version ? boot->text1.View() : boot->text3.View());
}

}  // namespace

bool ServiceClient::BeginStart(bool clearCounters) {
  if (started || ServiceApi::Number(platform::ServiceValueSessionState) != 0) return false;
  sessionState = 1;
  sessionFlag = false;
  if (clearCounters) ClearCounters();
  return true;
}

void ServiceClient::FinishStart(std::string_view a, std::string_view b, std::string_view c) {
  LogSessionStartRecord();
  LogSystemReport();
  started = true;
  AppendPostFrameCallback(&PumpClientService);
  // One forwarder per client, for as long as the client lives: a later
  // start finds it in place.
  if (tickKey_ == NoCallbackKey) tickKey_ = BackgroundTickList().Add(BackgroundTickCallbacks::CallableType(&TickClientService));
  startText0.Assign(a);
  startText1.Assign(b);
  startText2.Assign(c);
}

bool ServiceClient::Start(std::string_view a, std::string_view b, std::string_view c, int32_t mode) {
  MutexLock lock(ServiceClientModule::ClientLock(), "");
  if (!BeginStart(false)) return false;
  const std::string environment(GetTextOverride(BootText(false)).View());
  ServiceApi::Call(platform::ServiceOpStart, {environment, BootText(true), BootText(false), kClientText}, {mode});
  FinishStart(a, b, c);
  return true;
}

bool ServiceClient::StartWithTexts(std::string_view a, std::string_view b, std::string_view c, std::string_view d,
                                   std::string_view e, std::string_view f) {
  MutexLock lock(ServiceClientModule::ClientLock(), "");
  if (!BeginStart(true)) return false;
  const std::string environment(GetTextOverride(BootText(false)).View());
  ServiceApi::Call(platform::ServiceOpStartWithTexts,
                   {environment, BootText(true), BootText(false), kClientText, std::string(d), std::string(e),
                    std::string(f)});
  FinishStart(a, b, c);
  return true;
}

void ServiceClient::StopSession() {
  hasPresetText = false;
  presetText.Clear();
  if (started) {
    RemovePostFrameCallback(&PumpClientService);
    started = false;
  }
}

void ServiceClient::PostTextValue(std::string_view text, int32_t value, bool flag) {
  {
    MutexLock lock(ServiceClientModule::ClientLock(), "");
    if (!started) return;
  }
  ServiceApi::Call(platform::ServiceOpPostTextValue, {std::string(text)}, {value, flag ? 1 : 0});
}

void ServiceClient::CloseSession() {
  {
    MutexLock lock(ServiceClientModule::ClientLock(), "");
    if (!started) return;
  }
  ServiceApi::Call(platform::ServiceOpCloseSession);
}

bool ServiceClient::ResetSession() {
  ServiceApi::Call(platform::ServiceOpResetSession);
  return true;
}

bool ServiceClient::AcknowledgeNotice() {
  bool pending;
  {
    MutexLock lock(ServiceClientModule::ClientLock(), "");
    pending = noticePending;
    noticePending = false;
  }
  if (!pending) return false;
  ServiceApi::Call(platform::ServiceOpAcknowledgeNotice);
  return true;
}

void ServiceClient::EndState5(ScriptRef* out) {
  out->Reset();
  if (ServiceApi::Number(platform::ServiceValueSessionState) == 5) ServiceApi::Call(platform::ServiceOpEndState5);
  VmTableRef promise = Promise::Create();
  if (Promise* native = Promise::Of(promise)) {
    ScriptValue none;
    none.SetObject(nullptr);
    native->Resolve(none);
    native->GetScriptObject(out);
  }
}

void ServiceClient::OpenSession(std::string_view name, std::string_view text1, std::string_view text2,
                                int32_t number, std::string_view text4, std::string_view text5, bool flag) {
  kOpening.Log({name, flag ? "(private)" : ""});
  {
    MutexLock lock(ServiceClientModule::ClientLock(), "");
    if (!started) return;
    ClearCounters();
    sessionText0.Assign(text5.empty() ? text1 : text5);
    sessionText1.Assign(text1);
    sessionText2.Assign(text2);
    sessionText3.Assign(text4);
    sessionValue = number;
  }
  ServiceApi::Call(platform::ServiceOpOpenSession, {std::string(name)}, {flag ? 1 : 0});
  const int32_t code = static_cast<int32_t>(ServiceApi::Number(platform::ServiceValueOpenCode));
  const std::string text = ServiceApi::Text(platform::ServiceValueOpenText);
  if (code == 0) {
    kOpened.Log({text});
    PostClientEvent(this, EventSessionOpened, {ScriptEventValue::String(text)});
    return;
  }
  ServiceApi::Call(platform::ServiceOpCloseSession);
  kOpenFailed.Log({name, std::to_string(code)});
  ServiceApi::Call(platform::ServiceOpResetSession);
  MutexLock lock(ServiceClientModule::ClientLock(), "");
  PostClientEvent(ServiceClientModule::CurrentClient(), EventSessionFailed, {ScriptEventValue::Int(code)});
}

}  // namespace engine
