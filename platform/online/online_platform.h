#pragma once
// The online platform layer, as an in-process stand-in: the signed-in user,
// whether the service is available, whether it accepts a manager becoming
// active, and the four event lists that each service manager listens on.
// Tests (and the program's sample run) set the answers and fire the events
// by hand. Main thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/callable.h"
#include "engine/future.h"
#include "engine/string.h"
#include "engine/weak_ref.h"

namespace engine::platform {

// The manager event lists: the service starts, starts again, is ready to
// become active (three values passed through), ends, ends with an error.
enum class OnlineEvent : int32_t { Starting = 0, Ready = 1, Ended = 2, EndedWithError = 3 };
inline constexpr int32_t OnlineEventListCount = 4;
using OnlineEventList = CallbackList<void(int32_t, int32_t, int32_t)>;

OnlineEventList& GetOnlineEventList(OnlineEvent event);
void FireOnlineEvent(OnlineEvent event, int32_t a = 0, int32_t b = 0, int32_t c = 0);

bool IsServiceAvailable();
void SetServiceAvailable(bool available);
// The signed-in user's id; empty when none.
const EngineString& GetServiceUserId();
void SetServiceUserId(std::string_view id);
// Whether the platform accepts that `manager` becomes active (the answer
// tests set; true by default).
bool PlatformCanActivate(const void* manager, int32_t a, int32_t b, int32_t c);
void SetPlatformActivationAnswer(bool accept);
// The user's locale: an index 1 to 8 into the platform's locale texts
// ("en-US", "fr-FR", "de-DE", "it-IT", "es-ES", "ja-JP", "ko-KR",
// "zh-CN"); 1 by default. Setting an index outside 1..8 is refused.
int32_t GetCurrentLocale();
bool SetCurrentLocale(int32_t index);
// The text of a locale index into *out; the default locale's text for an
// index outside 1..8. `flags` is reserved (0).
void FormatLocaleText(EngineString* out, int32_t index, int32_t flags);
void FormatDefaultLocaleText(EngineString* out, int32_t flags);
// The platform's background work for the active service: what a background
// job of the service runs, on a worker of the background pool. It reaches
// the service only through the weak reference (null once the service has
// gone). None by default; tests set it. Any thread.
using ServiceBackgroundWork = void (*)(const WeakRef& service);
void SetServiceBackgroundWork(ServiceBackgroundWork work);
void RunServiceBackgroundWork(const WeakRef& service);
// The signed-in user's access token for the service: false (and *out left
// empty) when there is none. Tests and the sample run set it.
bool GetServiceToken(EngineString* out);
void SetServiceToken(std::string_view token);
// The service's base address (zero-terminated; "http://127.0.0.1" unless set).
const char* GetServiceBaseAddress();
void SetServiceBaseAddress(std::string_view address);
// Two further platform event lists: item trackers start their periodic
// refresh when the first fires and stop it when the second does.
using PlatformEventList = CallbackList<void()>;
PlatformEventList& GetFirstPlatformEventList();
PlatformEventList& GetSecondPlatformEventList();

// Item names the platform knows for the signed-in user: names with a flag
// and a kind, and a plain list. The stand-in answers what tests (or the
// sample run) set: DeliverItemSources hands both answers to every callable
// of the item-source list, as the platform does when its lists change.
struct FlaggedNameEntry {
  EngineString name;
  bool flag = false;
  int32_t kind = 0;
};
using ItemSourceList =
    CallbackList<void(const std::vector<FlaggedNameEntry>&, const std::vector<EngineString>&)>;
ItemSourceList& GetItemSourceList();
void SetItemSourceAnswers(std::vector<FlaggedNameEntry> flagged, std::vector<EngineString> listed);
void DeliverItemSources();
// The entry-list request: a future of the platform's flagged names for
// `argument` (the stand-in resolves it at once with its flagged answer).
using EntryListFuture = FutureRef<std::vector<FlaggedNameEntry>>;
EntryListFuture RequestEntryList(int32_t argument);
// The identity request: a future of the texts the platform holds for the
// identity named by `first` (the stand-in answers with the signed-in
// user's id for a non-empty name and fails with code 1 otherwise).
using StringListFuture = FutureRef<std::vector<EngineString>>;
StringListFuture StartIdentityRequest(std::string_view first);

// The signed-in user's name as the platform shows it (empty: unknown).
const EngineString& GetPlatformUserName();
void SetPlatformUserName(std::string_view name);
// The user-name request for another user's id: the stand-in answers with
// the name set for it (SetPlatformNameAnswer) and fails with code 1 for an
// empty id.
using TextFuture = FutureRef<EngineString>;
TextFuture RequestPlatformUserName(std::string_view id);
void SetPlatformNameAnswer(std::string_view name);

// The service's log output: whether it takes log lines yet (false until
// set), and the lines it was given {prefix, message}, kept in order for
// tests and the sample run to read. Any thread.
bool IsServiceLogReady();
void SetServiceLogReady(bool ready);
void WriteServiceLog(const char* prefix, std::string_view message);
struct ServiceLogLine {
  std::string prefix;
  std::string message;
};
std::vector<ServiceLogLine> GetServiceLogLines();
void ClearServiceLog();
// The text the service reports for itself.
const char* GetServiceComponentText();

// Restores every answer to its default and empties the event lists.
void ResetOnlinePlatform();

}  // namespace engine::platform
