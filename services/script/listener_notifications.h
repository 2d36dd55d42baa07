#pragma once
// Service notifications for scripts: the listener holder through which
// native code reaches the one ServiceListener script object, and the
// delivery of the notification document to it.
//
// The document (NotificationDocumentName in the data folder, at most
// MaxNotificationDocumentBytes) holds {"groups": [{"info": {"name": G},
// "items": [{"name": N, "payload": "<JSON text>"}]}]}. Per group the
// listener's method "On<G>Group" is called (spaces in G become '_'), then per
// item its method "Receive<N'>" with an array built from the payload for the
// element type of its field "<n'>Items" (N' is N through KeyToFieldName,
// first letter upper-case; n' lower-case). After the last group the
// listener's done member runs from the script event queue.
// Script thread only.
#include <cstdint>
#include <string_view>

#include "engine/string.h"
#include "engine/weak_ref.h"
#include "engine/script/values/script_object.h"

namespace engine {

class MemberDocument;

inline constexpr uint32_t ServiceListenerClassHash = 0x99576119;
inline constexpr uint32_t ListenerQueryFlagHash = 0xf0a9ec91;
inline constexpr uint32_t ListenerDoneMemberHash = 0x1ef53de2;
inline constexpr uint32_t ListenerDeclaredMemberHash = 0xf9c93067;
inline constexpr uint32_t ListenerTextMemberHash = 0xfc9e55db;
inline constexpr uint32_t DeliverNotificationDocumentHash = 0x7904d4fa;

inline constexpr const char* NotificationDocumentName = "service_notifications.json";
inline constexpr int64_t MaxNotificationDocumentBytes = 4 * 1024 * 1024;
// The listener text before a listener gave its own.
inline constexpr const char* DefaultListenerText = "unknown";

struct NotificationItem {
  EngineString name;
};
// One group of notifications: its key names the listener's group member,
// each item a receiver, given its parsed payload.
struct NotificationGroup {
  EngineString key;
  const NotificationItem* items = nullptr;
  const MemberDocument* payloads = nullptr;  // one per item
  int32_t count = 0;
};

class ScriptListenerHolder {
 public:
  // One count for the caller; the holder becomes the current one.
  static ScriptListenerHolder* Create();
  void AddRef() { ++count_; }
  static void Release(ScriptListenerHolder* holder);
  static ScriptListenerHolder* Current();

  // The class hook: the ServiceListener object becomes the listener.
  void AttachScriptSelf(ScriptObject* object);
  ScriptRef Listener() const { return ScriptRef::FromWeak(listener); }

  void DeliverItems(const NotificationItem& item, const MemberDocument* payload);
  void NotifyGroup(const EngineString& name);
  // The group member, then every item in order; the holder outlives a
  // listener member that drops the last script reference to it.
  void DeliverGroup(const NotificationGroup& group);
  // Queues the listener's done member on the script event queue.
  void ScheduleDone();
  // Queues the listener's declared member with (value, texts).
  void ScheduleDeclared(int32_t value, ScriptObject* texts);

  WeakRef listener;
  EngineString text;

 private:
  ScriptListenerHolder();
  ~ScriptListenerHolder();
  int32_t count_ = 1;
};
// The crash context of the reports: the listener holder, whose cached text
// and signals the crash reports read (GetCrashContextCachedText).
using CrashContext = ScriptListenerHolder;

// The listener's text: read from its member once per process, then cached;
// the default text without a holder.
const char* GetListenerText();
// What the online service forwards to the crash context, each a no-op
// without a holder: a group of notifications delivered at once, the done
// signal queued, and a text list queued for the declared member (the value
// comes back unchanged). Script thread (the service's pump).
void CrashContextOnRecordList(const NotificationGroup* group);
void CrashContextOnSignal();
uint32_t CrashContextOnTextList(uint32_t value, const EngineString* texts, int32_t count);
// Forgets the cached read (tests).
void ResetListenerTextCache();
// The status flag of the service component.
bool QueryServiceFlag();

// Reads the notification document and delivers it; a failed load or a
// payload that is not JSON is logged at level 5 and stops the delivery
// (groups before it have been delivered).
void DeliverNotificationDocument();
// Where the document is read from (empty: the data folder's).
void SetNotificationDocumentPath(std::string_view path);

}  // namespace engine
