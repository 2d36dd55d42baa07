#include "platform/online/online_platform.h"

#include <atomic>

namespace engine::platform {

namespace {

struct OnlineState {
  OnlineEventList lists[OnlineEventListCount];
  EngineString userId;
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

void ResetOnlinePlatform() {
  g_backgroundWork.store(nullptr);
  OnlineState& state = State();
  for (OnlineEventList& list : state.lists) list.Clear();
  state.userId = EngineString();
  state.available = true;
  state.acceptActivation = true;
  state.locale = 1;
}

}  // namespace engine::platform
