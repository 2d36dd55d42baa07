/*
 * Passes notifications of the online services to one script listener, found through the current
 * holder. A group comes from CrashContextOnRecordList or from a document on disk; both ways end in
 * DeliverGroup, which calls listener members whose names are built from the data. The done signal
 * and the declared texts are instead posted to the script event queue. The listener is held weakly
 * and fetched again for each step, and a step that finds it gone does nothing. Its text is read
 * once and cached until ResetListenerTextCache.
 */
#include "services/script/listener_notifications.h"

#include <new>
#include <string>
#include <vector>

#include "diagnostics/reports/session_reporter.h"
#include "services/script/script_classes.h"
#include "services/script/value_conversion.h"
#include "engine/document/member_document.h"
#include "engine/files.h"
#include "engine/hash.h"
#include "engine/log.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "platform/online/counter_tables.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"
#include "script/values/script_containers.h"

namespace engine {

namespace {

constexpr LogSite kLoadFailedSite(5, "servicescript", "the notification document '{}' could not be read: {}");
constexpr LogSite kBadPayloadSite(5, "servicescript", "the notification document '{}' has an item '{}' that is not JSON: {}");

constexpr const char* kGroupsMember = "groups";
constexpr const char* kGroupInfoMember = "info";
constexpr const char* kNameMember = "name";
constexpr const char* kItemsMember = "items";
constexpr const char* kPayloadMember = "payload";

// Not counted: the newest holder sets it in its constructor. When that one goes it becomes null,
// even if an older holder is still alive.
ScriptListenerHolder* g_holder = nullptr;
bool g_textRead = false;
std::string g_documentPath;

ScriptVm* CurrentVm() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  return environment != nullptr ? environment->Vm() : GetScriptVm();
}

// The handle of the listener's member of that name; invalid for a dead or
// missing listener or member.
uint32_t FindMemberHandle(ScriptObject* object, std::string_view name) {
  ScriptVm* vm = CurrentVm();
  ScriptClass* scriptClass = object != nullptr && !object->IsDestroyed() ? ScriptVm::ClassOfObject(object) : nullptr;
  if (vm == nullptr || scriptClass == nullptr) return InvalidMemberHandle;
  const EngineString text(name);
  const platform::VmMemberInfo member = vm->FindMember(scriptClass->Scope(), NameHash(text.CStr()));
  return member.kind == platform::VmMemberKind::None ? InvalidMemberHandle : member.handle;
}

// Loads the document; false with the reason in *error.
bool LoadDocument(const std::string& path, MemberDocument* out, EngineString* error) {
  const int64_t size = GetFileSize(path);
  if (size < 0) {
    error->Assign("the file could not be opened");
    return false;
  }
  // A file of exactly the limit is still read. The size is tested first, so a larger file is never
  // loaded into memory.
  if (size > MaxNotificationDocumentBytes) {
    error->Assign("the file is larger than 4 MiB");
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) {
    error->Assign("the file could not be read");
    return false;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return MemberDocument::ParseText(*out, text, *error);
}

}  // namespace

ScriptListenerHolder::ScriptListenerHolder() : text(DefaultListenerText) { g_holder = this; }

ScriptListenerHolder::~ScriptListenerHolder() {
  if (g_holder == this) g_holder = nullptr;
  listener.Release();
}

ScriptListenerHolder* ScriptListenerHolder::Create() { return new (std::nothrow) ScriptListenerHolder(); }

void ScriptListenerHolder::Release(ScriptListenerHolder* holder) {
  if (holder != nullptr && --holder->count_ <= 0) delete holder;
}

ScriptListenerHolder* ScriptListenerHolder::Current() { return g_holder; }

void ScriptListenerHolder::AttachScriptSelf(ScriptObject* object) { AssignWeak(&listener, object); }

// Two names come from the item's name: the member to call, starting with Receive, and a data
// member ending in Items, whose item type tells how to convert the payload. The data member is
// consulted for its type alone; its value is not touched here.
void ScriptListenerHolder::DeliverItems(const NotificationItem& item, const MemberDocument* payload) {
  const ScriptRef target = Listener();
  if (!target) return;
  EngineString upper;
  KeyToFieldName(&upper, &item.name, true);
  const uint32_t method = FindMemberHandle(target.Get(), std::string("Receive") + std::string(upper.View()));
  if (method == InvalidMemberHandle) return;
  EngineString lower;
  KeyToFieldName(&lower, &item.name, false);
  const std::string fieldName = std::string(lower.View()) + "Items";
  const platform::ClassLayout* layout = platform::FindLayout(ScriptVm::ClassOfObject(target.Get()));
  const int32_t index = layout != nullptr ? layout->FindMember(fieldName) : -1;
  // Without such a data member, or if its type has no item type, an empty type goes to the
  // conversion and the call is still made.
  const ScriptType* element = index >= 0 ? ContainerItemType(layout->Member(static_cast<uint32_t>(index))->type) : nullptr;
  const ScriptType none;
  ScriptValue argument;
  FieldArrayFromKeyedDocument(element != nullptr ? element : &none, &argument, payload);
  if (ScriptVm* vm = CurrentVm()) vm->InvokeMember(target.Get(), method, 1, &argument);
}

// A group called Daily News gives OnDaily NewsGroup and, after the loop, OnDaily_NewsGroup. Just
// spaces are replaced, and a name that no member has ends the call silently.
void ScriptListenerHolder::NotifyGroup(const EngineString& name) {
  const ScriptRef target = Listener();
  if (!target) return;
  std::string method = "On" + std::string(name.View()) + "Group";
  for (char& c : method) {
    if (c == ' ') c = '_';
  }
  const uint32_t handle = FindMemberHandle(target.Get(), method);
  if (handle == InvalidMemberHandle) return;
  if (ScriptVm* vm = CurrentVm()) vm->InvokeMember(target.Get(), handle, 0, nullptr);
}

void ScriptListenerHolder::DeliverGroup(const NotificationGroup& group) {
  // Script code runs in the calls below and may drop the last other count; this extra one keeps
  // the holder alive until the loop is done. Members must not be used after the Release.
  AddRef();
  NotifyGroup(group.key);
  // Null arrays or a count of zero leave out the item calls, but the group call has been made by
  // then.
  for (int32_t i = 0; group.items != nullptr && group.payloads != nullptr && i < group.count; ++i) {
    DeliverItems(group.items[i], &group.payloads[i]);
  }
  Release(this);
}

// Posted, not called: the listener's member runs when the event queue is worked through, not
// inside this call.
void ScriptListenerHolder::ScheduleDone() {
  ScriptBindingTable* table = ServiceListenerBindingTable();
  ScriptVm* vm = CurrentVm();
  const ScriptRef target = Listener();
  if (vm == nullptr || !target) return;
  PostScriptEvent(&vm->EventQueue(), target.Get(), table->MemberHandleOf(ListenerDoneMemberHash));
}

void ScriptListenerHolder::ScheduleDeclared(int32_t value, ScriptObject* texts) {
  ScriptBindingTable* table = ServiceListenerBindingTable();
  ScriptVm* vm = CurrentVm();
  const ScriptRef target = Listener();
  if (vm == nullptr || !target) return;
  // A status and a value: the deferred member call that carries both.
  PostDeferredMemberCallWithStatus(&vm->EventQueue(), target.Get(), table->MemberHandleOf(ListenerDeclaredMemberHash),
                                   value, ScriptValue::FromObject(texts));
}

void CrashContextOnRecordList(const NotificationGroup* group) {
  ScriptListenerHolder* holder = ScriptListenerHolder::Current();
  if (holder != nullptr && group != nullptr) holder->DeliverGroup(*group);
}

void CrashContextOnSignal() {
  if (ScriptListenerHolder* holder = ScriptListenerHolder::Current()) holder->ScheduleDone();
}

// The value comes back unchanged on every path, with or without a holder. Null texts give an empty
// array.
uint32_t CrashContextOnTextList(uint32_t value, const EngineString* texts, int32_t count) {
  ScriptListenerHolder* holder = ScriptListenerHolder::Current();
  if (holder == nullptr) return value;
  ScriptRef array;
  NewScriptArray(&array, ScriptType::String());
  if (ScriptArrayPayload* payload = GetScriptArray(array)) {
    for (int32_t i = 0; texts != nullptr && i < count; ++i) payload->PushBack(ScriptValue::FromString(texts[i].View()));
  }
  // A value above 2147483647 reaches the script as a negative number: 4294967295 becomes -1.
  holder->ScheduleDeclared(static_cast<int32_t>(value), array.Get());
  return value;
}

// With a holder, the pointer leads into its text, so it must not be kept beyond a change of that
// text or the holder's end.
const char* GetListenerText() {
  ScriptListenerHolder* holder = ScriptListenerHolder::Current();
  if (holder == nullptr) return DefaultListenerText;
  if (!g_textRead) {
    // Set before the read, so a look-up that finds nothing is cached too. As the text is cleared
    // as well, a listener without the text member then gives an empty text, not the default one.
    g_textRead = true;
    holder->text.Clear();
    const ScriptRef target = holder->Listener();
    const platform::ClassLayout* layout = target ? platform::FindLayout(ScriptVm::ClassOfObject(target.Get())) : nullptr;
    for (int32_t i = 0; layout != nullptr && i < layout->MemberCount(); ++i) {
      const platform::MemberInfo* member = layout->Member(static_cast<uint32_t>(i));
      // Data members alone count, matched by name hash. The first match ends the search even if
      // its value is not a string.
      if (!member->IsData() || NameHash(member->name.CStr()) != ListenerTextMemberHash) continue;
      ScriptValue value;
      platform::GetField(target.Get(), static_cast<uint32_t>(i), &value);
      if (const EngineString* text = value.AsString()) holder->text = *text;
      break;
    }
  }
  return holder->text.CStr();
}

// The crash context is the script listener holder: its cached text.
const char* GetCrashContextCachedText() { return GetListenerText(); }

void ResetListenerTextCache() { g_textRead = false; }

bool QueryServiceFlag() { return platform::CounterTableService::StatusFlag(); }

void SetNotificationDocumentPath(std::string_view path) { g_documentPath.assign(path); }

void DeliverNotificationDocument() {
  const std::string path = g_documentPath.empty() ? MakeDataPath(NotificationDocumentName) : g_documentPath;
  MemberDocument document;
  EngineString error;
  LoadDocument(path, &document, &error);
  const MemberDocument* groups = MemberDocument::GetMember(&document, kGroupsMember);
  // A readable document without members is also logged and ends here, with no done signal.
  if (MemberDocument::GetSize(&document) == 0) {
    kLoadFailedSite.Log({NotificationDocumentName, error.View()});
    return;
  }
  const size_t groupCount = MemberDocument::GetType(groups) == MemberType::Array ? MemberDocument::GetSize(groups) : 0;
  for (size_t g = 0; g < groupCount; ++g) {
    const MemberDocument* group = MemberDocument::GetElement(groups, g);
    const EngineString groupName = MemberDocument::GetString(
        MemberDocument::GetMember(MemberDocument::GetMember(group, kGroupInfoMember), kNameMember));
    const MemberDocument* items = MemberDocument::GetMember(group, kItemsMember);
    const size_t itemCount = MemberDocument::GetType(items) == MemberType::Array ? MemberDocument::GetSize(items) : 0;
    // Both lists share one index. All payloads of a group are parsed before it is delivered, so
    // one bad payload keeps back the whole group.
    std::vector<NotificationItem> names(itemCount);
    std::vector<MemberDocument> payloads(itemCount);
    for (size_t i = 0; i < itemCount; ++i) {
      const MemberDocument* item = MemberDocument::GetElement(items, i);
      names[i].name = MemberDocument::GetString(MemberDocument::GetMember(item, kNameMember));
      ParseResult parsed;
      if (!MemberDocument::Parse(MemberDocument::GetStringView(MemberDocument::GetMember(item, kPayloadMember)),
                                 payloads[i], parsed)) {
        const EngineString where = MemberDocument::FormatParseError(parsed);
        kBadPayloadSite.Log({NotificationDocumentName, names[i].name.View(), where.View()});
        // Groups before this one have been delivered already; the later ones and the done signal
        // are dropped.
        return;
      }
    }
    // Looked up anew for each group, since script code run by the previous delivery may have
    // changed which holder is current.
    ScriptListenerHolder* holder = ScriptListenerHolder::Current();
    if (holder == nullptr) continue;
    // The group carries bare pointers into the two vectors. That holds because the item calls are
    // direct and over when DeliverGroup returns; posting them for later would need copies.
    holder->DeliverGroup({groupName, names.data(), payloads.data(), static_cast<int32_t>(itemCount)});
  }
  if (ScriptListenerHolder* holder = ScriptListenerHolder::Current()) holder->ScheduleDone();
}

}  // namespace engine
