#include "platform/online/online_platform.h"

#include <atomic>
#include <mutex>

namespace engine::platform {

namespace {

constexpr const char* kDefaultBaseAddress = "http://127.0.0.1";

struct OnlineState {
  OnlineEventList lists[OnlineEventListCount];
  PlatformEventList firstList;
  PlatformEventList secondList;
  ItemSourceList itemSources;
  std::vector<FlaggedNameEntry> flaggedAnswer;
  std::vector<EngineString> listedAnswer;
  EngineString userId;
  EngineString userName;
  EngineString nameAnswer;
  EngineString token;
  EngineString baseAddress{kDefaultBaseAddress};
  bool available = true;
  bool acceptActivation = true;
  int32_t locale = 1;
};

constexpr int32_t kLocaleCount = 8;
constexpr const char* kLocaleTexts[kLocaleCount] = {"en-US", "fr-FR", "de-DE", "it-IT",
                                                    "es-ES", "ja-JP", "ko-KR", "zh-CN"};

std::atomic<ServiceBackgroundWork> g_backgroundWork{nullptr};

OnlineState& State() {
  static OnlineState state;
  return state;
}

}  // namespace

OnlineEventList& GetOnlineEventList(OnlineEvent event) {
  const int32_t index = static_cast<int32_t>(event);
  return State().lists[index >= 0 && index < OnlineEventListCount ? index : 0];
}

void FireOnlineEvent(OnlineEvent event, int32_t a, int32_t b, int32_t c) { GetOnlineEventList(event).Invoke(a, b, c); }

bool IsServiceAvailable() { return State().available; }
void SetServiceAvailable(bool available) { State().available = available; }
const EngineString& GetServiceUserId() { return State().userId; }
void SetServiceUserId(std::string_view id) { State().userId.Assign(id); }

bool GetServiceToken(EngineString* out) {
  if (out == nullptr) return false;
  out->Assign(State().token.View());
  return !out->Empty();
}
void SetServiceToken(std::string_view token) { State().token.Assign(token); }
const char* GetServiceBaseAddress() { return State().baseAddress.CStr(); }
void SetServiceBaseAddress(std::string_view address) { State().baseAddress.Assign(address); }
PlatformEventList& GetFirstPlatformEventList() { return State().firstList; }
ItemSourceList& GetItemSourceList() { return State().itemSources; }

void SetItemSourceAnswers(std::vector<FlaggedNameEntry> flagged, std::vector<EngineString> listed) {
  State().flaggedAnswer = std::move(flagged);
  State().listedAnswer = std::move(listed);
}

void DeliverItemSources() {
  // Copies: a callable may change the answers while the list runs.
  const std::vector<FlaggedNameEntry> flagged = State().flaggedAnswer;
  const std::vector<EngineString> listed = State().listedAnswer;
  State().itemSources.Invoke(flagged, listed);
}

EntryListFuture RequestEntryList(int32_t) {
  return Future<std::vector<FlaggedNameEntry>>::CreateResolved(State().flaggedAnswer);
}

StringListFuture StartIdentityRequest(std::string_view first) {
  if (first.empty()) return Future<std::vector<EngineString>>::CreateFailed(1, "no identity to ask for");
  std::vector<EngineString> texts;
  texts.emplace_back(State().userId.View());
  return Future<std::vector<EngineString>>::CreateResolved(texts);
}
const EngineString& GetPlatformUserName() { return State().userName; }
void SetPlatformUserName(std::string_view name) { State().userName.Assign(name); }
void SetPlatformNameAnswer(std::string_view name) { State().nameAnswer.Assign(name); }

TextFuture RequestPlatformUserName(std::string_view id) {
  if (id.empty()) return Future<EngineString>::CreateFailed(1, "no user to ask for");
  return Future<EngineString>::CreateResolved(State().nameAnswer);
}

PlatformEventList& GetSecondPlatformEventList() { return State().secondList; }

bool PlatformCanActivate(const void* manager, int32_t, int32_t, int32_t) {
  return manager != nullptr && State().available && State().acceptActivation;
}

void SetPlatformActivationAnswer(bool accept) { State().acceptActivation = accept; }

int32_t GetCurrentLocale() { return State().locale; }

bool SetCurrentLocale(int32_t index) {
  if (index < 1 || index > kLocaleCount) return false;
  State().locale = index;
  return true;
}

void FormatLocaleText(EngineString* out, int32_t index, int32_t) {
  if (out == nullptr) return;
  out->Assign(kLocaleTexts[index >= 1 && index <= kLocaleCount ? index - 1 : 0]);
}

void FormatDefaultLocaleText(EngineString* out, int32_t flags) { FormatLocaleText(out, 1, flags); }

void SetServiceBackgroundWork(ServiceBackgroundWork work) { g_backgroundWork.store(work); }

void RunServiceBackgroundWork(const WeakRef& service) {
  if (ServiceBackgroundWork work = g_backgroundWork.load()) work(service);
}

namespace {

std::mutex g_logLock;
bool g_logReady = false;
std::vector<ServiceLogLine> g_logLines;

}  // namespace

bool IsServiceLogReady() {
  std::lock_guard<std::mutex> lock(g_logLock);
  return g_logReady;
}

void SetServiceLogReady(bool ready) {
  std::lock_guard<std::mutex> lock(g_logLock);
  g_logReady = ready;
}

void WriteServiceLog(const char* prefix, std::string_view message) {
  std::lock_guard<std::mutex> lock(g_logLock);
  g_logLines.push_back(ServiceLogLine{prefix != nullptr ? prefix : "", std::string(message)});
}

std::vector<ServiceLogLine> GetServiceLogLines() {
  std::lock_guard<std::mutex> lock(g_logLock);
  return g_logLines;
}

void ClearServiceLog() {
  std::lock_guard<std::mutex> lock(g_logLock);
  g_logLines.clear();
}

const char* GetServiceComponentText() { return "online service stand-in"; }

void ResetOnlinePlatform() {
  {
    std::lock_guard<std::mutex> lock(g_logLock);
    g_logReady = false;
    g_logLines.clear();
  }
  g_backgroundWork.store(nullptr);
  OnlineState& state = State();
  for (OnlineEventList& list : state.lists) list.Clear();
  state.firstList.Clear();
  state.secondList.Clear();
  state.itemSources.Clear();
  state.flaggedAnswer.clear();
  state.listedAnswer.clear();
  state.userId = EngineString();
  state.userName = EngineString();
  state.nameAnswer = EngineString();
  state.token = EngineString();
  state.baseAddress.Assign(kDefaultBaseAddress);
  state.available = true;
  state.acceptActivation = true;
  state.locale = 1;
}

}  // namespace engine::platform
