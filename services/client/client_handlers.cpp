/*
 * Connects the online service to the client's script object. InstallClientHandlerTables puts the
 * functions here into eight tables for the service to call: queries copy client state out, and
 * notices are converted into script records or arrays and queued with PostClientEvent. Handlers
 * that touch the client take the client lock first, and do nothing or answer a default when there
 * is no current client. Keyed items take a longer path: a request goes out, a table 5 notice names
 * the key, and a LookUp function fetches the item and queues its events.
 */
#include "services/client/client_handlers.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/reports/session_reporter.h"
#include "engine/log.h"
#include "engine/sync.h"
#include "engine/time.h"
#include "platform/online/service_api.h"
#include "script/utility/file_objects.h"
#include "script/utility/library_classes.h"
#include "script/utility/time_classes.h"
#include "script/utility/value_bindings.h"
#include "script/values/script_containers.h"
#include "services/client/client_events.h"
#include "services/client/client_service_types.h"
#include "services/client/record_conversion.h"
#include "services/client/request_records.h"
#include "services/client/service_classes.h"
#include "services/client/service_client.h"
#include "services/client/service_records.h"
#include "services/client/service_transport.h"
#include "services/client/service_values.h"
#include "services/script/listener_notifications.h"
#include "services/service_client_module.h"

namespace engine {

namespace {

using platform::ServiceApi;
using platform::ServiceHandler;
using platform::ServiceHandlerTable;

// The texts passed to Log fill the braces in order, so a call must pass as many as its format has:
// three for kServiceLog, none for the plain notices.
const LogSite kServiceLog(5, "serviceclient", "online service: {} {} {}");
const LogSite kCounterNotice(3, "serviceclient", "service counter notice for {}");
const LogSite kNoticeValue(5, "serviceclient", "service notice with value {}");
const LogSite kNoticeRaised(5, "serviceclient", "service notice raised: {}");
const LogSite kNoticeRaisedPlain(4, "serviceclient", "service notice raised");
const LogSite kNoticeFirst(3, "serviceclient", "service notice, first part");
const LogSite kNoticeSecond(3, "serviceclient", "service notice, second part");
const LogSite kFailure(5, "serviceclient", "service failure notice: {}");
const LogSite kFailureRaised(5, "serviceclient", "service failure notice raised: {}");
const LogSite kFailurePlain(3, "serviceclient", "service failure notice");
const LogSite kFailureAgain(4, "serviceclient", "service failure notice without a code");
const LogSite kLabelled(3, "serviceclient", "service labelled record {} {} {}");
const LogSite kRecordItems(3, "serviceclient", "service record items arrived");

// The common start of a locking handler: the lock held, the current client
// found (null: the handler returns).
struct CurrentClient {
  // Members are initialised in the order they are declared, so the lock is held before the current
  // client is read. It is released when the handler returns, after the last use of the client.
  MutexLock lock{ServiceClientModule::ClientLock(), ""};
  ServiceClient* client = ServiceClientModule::CurrentClient();
};
// The same for a given client, or the current one for null.
struct ClientFor {
  // The lock is declared before client and is therefore taken first, although only client appears
  // in this initialiser list. Swapping the two members would read the current client without the
  // lock.
  explicit ClientFor(ServiceClient* given) : client(given != nullptr ? given : ServiceClientModule::CurrentClient()) {}
  MutexLock lock{ServiceClientModule::ClientLock(), ""};
  ServiceClient* client;
};

// --- Table 1 ---------------------------------------------------------------

bool ServiceLogSink(const char* a, const char* b, uint32_t n) {
  // The service may pass null for either text; both become empty strings, as std::string cannot be
  // built from null. No client is needed here, so no lock is taken.
  kServiceLog.Log({a != nullptr ? a : "", b != nullptr ? b : "", std::to_string(n)});
  return false;
}
uint32_t Clock() { return GetTickMilliseconds(); }
int32_t StateQuery() {
  CurrentClient current;
  // Without a client the answer is state 1, not 0.
  return current.client != nullptr ? current.client->sessionState : 1;
}
uint8_t StateDetailQuery() {
  CurrentClient current;
  // The flag counts only in state 5. In state 3, for example, the answer is 1 even when
  // sessionFlag is false; in state 5 the same flag gives 0.
  if (current.client == nullptr || current.client->sessionState != 5) return 1;
  return current.client->sessionFlag ? 1 : 0;
}
const char* IdentityText() { return GetCrashContextCachedText(); }
// Maps a notice's kind to client changes and events: 0 stops the session, 4 marks a notice as
// pending, 5 raises two events in a row and 6 reports a failure. Other kinds change nothing. The
// value matters to kinds 4 and 6 alone, where 0 selects the log texts without a number but still
// reaches the script.
void SessionNotice(int32_t kind, int32_t value) {
  CurrentClient current;
  ServiceClient* client = current.client;
  if (client == nullptr) return;
  const std::string number = std::to_string(value);
  switch (kind) {
    case 0:
      // StopSession runs before the event is queued, so the script's handler cannot run ahead of
      // it.
      client->StopSession();
      PostClientEvent(client, EventSessionStopped);
      return;
    case 4:
      kNoticeValue.Log({number});
      client->noticePending = true;
      if (value != 0) {
        kNoticeRaised.Log({number});
      } else {
        kNoticeRaisedPlain.Log();
      }
      PostClientEvent(client, EventNoticeValue, {ScriptEventValue::Int(value)});
      return;
    case 5:
      kNoticeFirst.Log();
      PostClientEvent(client, EventNoticeFirst);
      kNoticeSecond.Log();
      PostClientEvent(client, EventNoticeSecond);
      return;
    case 6:
      if (value != 0) {
        kFailure.Log({number});
        kFailureRaised.Log({number});
      } else {
        kFailurePlain.Log();
        kFailureAgain.Log();
      }
      PostClientEvent(client, EventSessionFailed, {ScriptEventValue::Int(value)});
      return;
    default:
      return;
  }
}
uint8_t PresetQuery(EngineString* out) {
  CurrentClient current;
  if (current.client == nullptr || out == nullptr) return 0;
  *out = current.client->presetText;
  // The text is copied out whether or not a preset exists; the caller has to go by this result,
  // since a 0 may come with a text that was written.
  return current.client->hasPresetText ? 1 : 0;
}

// --- Table 2 ---------------------------------------------------------------

void SessionTexts(EngineString* t0, EngineString* t1, EngineString* t2, EngineString* t3) {
  CurrentClient current;
  // With no client the four outputs keep what the caller had in them. Each pointer is tested on
  // its own, so a caller may ask for some of the texts only.
  if (current.client == nullptr) return;
  if (t0 != nullptr) *t0 = current.client->sessionText0;
  if (t1 != nullptr) *t1 = current.client->sessionText1;
  if (t2 != nullptr) *t2 = current.client->sessionText2;
  if (t3 != nullptr) *t3 = current.client->sessionText3;
}
// The outputs come in the order value, text 1, text 0, text 2. Slot casts the signature away, so
// reordering these parameters would still compile and would hand the service the wrong texts.
void StartTexts(int32_t* value, EngineString* t1, EngineString* t0, EngineString* t2) {
  CurrentClient current;
  if (current.client == nullptr) return;
  if (value != nullptr) *value = current.client->sessionValue;
  if (t1 != nullptr) *t1 = current.client->startText1;
  if (t0 != nullptr) *t0 = current.client->startText0;
  if (t2 != nullptr) *t2 = current.client->startText2;
}
void OptionText(EngineString* out) {
  CurrentClient current;
  if (current.client != nullptr && out != nullptr) *out = current.client->optionText;
}
void CounterNotice(const ServiceCounterNotice* notice) {
  CurrentClient current;
  if (current.client == nullptr || notice == nullptr) return;
  kCounterNotice.Log({std::to_string(notice->id)});
  PostClientEvent(current.client, EventCounter,
                  {ScriptEventValue::Int(notice->id), ScriptEventValue::Int(NarrowToInt32(notice->value))});
}
// Gives a slot something callable that does nothing, where a null entry would leave it empty.
void Ignored() {}

// --- Table 3 ---------------------------------------------------------------

void RecordList(const ServiceRecordListNotice* notice) {
  CurrentClient current;
  if (current.client == nullptr || notice == nullptr) return;
  // The local reference to the array ends with this function; the queued event keeps its own count
  // until it runs.
  ScriptRef array = SessionItemArray(notice->items.items, notice->items.Size());
  PostClientEvent(current.client, EventRecordList,
                  {ScriptEventValue::Value(array.Get()), ScriptEventValue::Int(notice->id)});
}

// --- Table 4 ---------------------------------------------------------------

void KeyChange(const EngineString* key) {
  CurrentClient current;
  if (current.client == nullptr || key == nullptr) return;
  // The key is stored before the requests go out, because LookUpKeyedRecord compares an answer's
  // key with it to decide whether to raise the active-record event as well.
  current.client->activeKey = *key;
  const std::string text(key->View());
  // Three requests go out for the new key, for its record, entry and text list. No group is
  // requested here; that happens in LookUpKeyedGroup when a method asks.
  ServiceApi::Call(platform::ServiceOpRequestKeyedRecord, {text});
  ServiceApi::Call(platform::ServiceOpRequestKeyedEntry, {text});
  ServiceApi::Call(platform::ServiceOpRequestKeyedTextList, {text});
}
void CountedTexts(const ServiceList<ServiceCountedText>* list) {
  CurrentClient current;
  if (current.client == nullptr || list == nullptr) return;
  ScriptRef array;
  NewRecordArray(&array, 0x09332ee9u);
  // One record is reused for the whole list. That works because each pass sets all three fields
  // again and the event takes a copy. A list of three items queues three single events and then
  // one event with an array of three; an empty list queues just the event with an empty array.
  ServiceRecord record(FindServiceRecordClass(0x09332ee9u));
  // Each item's event first, then the list's.
  for (int32_t i = 0; i < list->Size(); ++i) {
    record.SetText(1, list->items[i].text.View());
    record.SetInt(2, list->items[i].a);
    record.SetInt(3, NarrowToInt32(list->items[i].b));
    PostClientEvent(current.client, EventCountedText, {RecordArgument(record)});
    AppendRecordObject(array, 0x09332ee9u, record);
  }
  PostClientEvent(current.client, EventCountedTexts, {ScriptEventValue::Value(array.Get())});
}
// A list notice whose event carries the list converted into one array.
template <class T, void (*Convert)(ScriptValue* out, const ServiceList<T>& list), int32_t Event>
void ListEvent(const ServiceList<T>* list) {
  // The converter and the event number are template arguments, not run-time ones, so each
  // instantiation is an ordinary function with its own address, which is what a table slot needs.
  CurrentClient current;
  if (current.client == nullptr || list == nullptr) return;
  ScriptValue array;
  Convert(&array, *list);
  PostClientEvent(current.client, Event, {ScriptEventValue::Value(array.AsObject())});
}
void NamedValues(const ServiceList<ServiceNamedValue>* list) {
  CurrentClient current;
  if (current.client == nullptr || list == nullptr) return;
  ScriptRef array;
  NewRecordArray(&array, 0xeb478551u);
  ServiceRecord record(FindServiceRecordClass(0xeb478551u));
  // The items raise no events of their own here: the list gives one event, even when it is empty.
  for (int32_t i = 0; i < list->Size(); ++i) {
    record.SetText(1, list->items[i].text.View());
    record.SetInt(2, list->items[i].value);
    AppendRecordObject(array, 0xeb478551u, record);
  }
  PostClientEvent(current.client, EventNamedValues, {ScriptEventValue::Value(array.Get())});
}

// --- Table 5 ---------------------------------------------------------------

const void* Constant() {
  // Static storage keeps the returned address valid after the call; a plain local would leave the
  // service with a dangling pointer.
  static const int32_t kConstant = 1;
  return &kConstant;
}
// Null stands for the current client, and false tells the lookup not to request a missing item, so
// a notice cannot set off a request that leads to another notice. The three handlers below follow
// the same rule.
void KeyedRecordNotice(const EngineString* key) {
  if (key != nullptr) LookUpKeyedRecord(nullptr, key->View(), false);
}
void KeyedGroupNotice(const EngineString* key) {
  if (key != nullptr) LookUpKeyedGroup(nullptr, key->View(), false);
}
void KeyedEntryNotice(const EngineString* key) {
  if (key != nullptr) LookUpKeyedEntry(nullptr, key->View(), false);
}
void KeyedTextListNotice(const EngineString* key) {
  if (key != nullptr) LookUpKeyedTextList(nullptr, key->View(), false);
}

// --- Table 6 ---------------------------------------------------------------

void LabelledRecord(const ServiceLabelledRecord* notice) {
  if (notice == nullptr) return;
  // Logged before the lock is taken, so the notice shows up in the log even when there is no
  // client to receive it.
  kLabelled.Log({notice->label.View(), std::to_string(notice->n), std::to_string(notice->id)});
  CurrentClient current;
  if (current.client == nullptr) return;
  ServiceRecord record(FindServiceRecordClass(0x952b43b3u));
  record.SetInt(1, notice->id);
  record.SetText(2, notice->a.View());
  record.SetText(3, notice->b.View());
  // The label and its number as the script library's named integer; no
  // object while that class is not loaded.
  ScriptRef named;
  script::NewScriptObjectOfClass(script::kNamedIntegerClass, &named);
  // When no named integer could be made, field 4 is left unset and the event is still queued with
  // the other three fields.
  if (script::NamedInteger* value = script::NamedIntegerOf(named.Get())) {
    value->text = notice->label;
    value->value = notice->n;
    record.SetObject(4, named.Get());
  }
  PostClientEvent(current.client, EventLabelledRecord, {RecordArgument(record)});
}
void RecordItems(const ServiceList<ServiceRecordItem>* list) {
  kRecordItems.Log();
  CurrentClient current;
  if (current.client == nullptr || list == nullptr) return;
  ScriptRef array;
  NewRecordArray(&array, 0xc31dcaf9u);
  // RecordItemRecord builds a fresh record for each item, with its own nested array of values, so
  // the elements share nothing.
  for (int32_t i = 0; i < list->Size(); ++i) AppendRecordObject(array, 0xc31dcaf9u, RecordItemRecord(list->items[i]));
  PostClientEvent(current.client, EventRecordItems, {ScriptEventValue::Value(array.Get())});
}

void BinaryRecord(const ServiceList<ServiceBinaryItem>* list) {
  CurrentClient current;
  // An empty list queues nothing, unlike the array notices, because the event describes a single
  // item: the first. Further items in the list are not looked at.
  if (current.client == nullptr || list == nullptr || list->Size() == 0) return;
  const ServiceBinaryItem& item = list->items[0];
  ServiceRecord record(FindServiceRecordClass(0xad757c64u));
  // Buffers 0, 1, 3 and 2 fill fields 1 to 4, each copied into a byte
  // array (the class the record's key fields hold).
  constexpr int32_t kOrder[4] = {0, 1, 3, 2};
  for (int32_t field = 1; field <= 4; ++field) {
    // Field 3 reads buffer 3 and field 4 reads buffer 2; the last two are swapped between the
    // service's order and the record's.
    const int32_t buffer = kOrder[field - 1];
    ScriptRef bytes;
    // A null buffer is given length 0 whatever its entry in lengths says, so nothing is read
    // through the null pointer and the field holds an empty array.
    NewByteArrayObject(&bytes, item.buffers[buffer], item.buffers[buffer] != nullptr ? item.lengths[buffer] : 0);
    record.SetObject(field, bytes.Get());
  }
  record.SetText(5, item.text.View());
  // The event carries a finished script object rather than a record copy, so the object is made
  // now and not when the event runs.
  ScriptRef object;
  NewRecordObject(&object, 0xad757c64u, record);
  PostClientEvent(current.client, EventBinaryRecord, {ScriptEventValue::Value(object.Get())});
}

// --- Table 7: forwarded unchanged to the crash context, without the lock ---

void ForwardRecordList(const NotificationGroup* group) { CrashContextOnRecordList(group); }
void ForwardSignal() { CrashContextOnSignal(); }
uint32_t ForwardTextList(uint32_t value, const ServiceList<EngineString>* texts) {
  // A missing list is still forwarded, as a null pointer with count 0, and the crash context's
  // answer goes back to the service in both cases.
  return texts != nullptr ? CrashContextOnTextList(value, texts->items, texts->Size())
                          : CrashContextOnTextList(value, nullptr, 0);
}

// --- Table 8 ---------------------------------------------------------------

void FlagNotice(bool flag) {
  CurrentClient current;
  if (current.client != nullptr) PostClientEvent(current.client, EventFlag, {ScriptEventValue::Bool(flag)});
}
void NumberNotice(uint32_t value) {
  CurrentClient current;
  if (current.client == nullptr) return;
  // Values above the largest int are capped: 5 stays 5, while 0x80000000 becomes 0x7fffffff. A
  // bare cast would turn it into a negative number.
  const int32_t narrowed = static_cast<int32_t>(value < 0x7fffffffu ? value : 0x7fffffffu);
  PostClientEvent(current.client, EventNumber, {ScriptEventValue::Int(narrowed)});
}
// An array of {entry object, id} records, one per pair of the list.
ScriptRef PairedArray(const ServiceList<ServicePairedEntry>& pairs) {
  ScriptRef array;
  NewRecordArray(&array, 0x51170ca9u);
  // The outer record is reused because both of its fields are set on each pass, whereas the entry
  // object is made anew for each pair; otherwise the elements would point at one shared entry.
  ServiceRecord element(FindServiceRecordClass(0x51170ca9u));
  for (int32_t i = 0; i < pairs.Size(); ++i) {
    ScriptRef entry;
    NewRecordObject(&entry, EntryClassHash, EntryRecord(pairs.items[i].entry));
    element.SetObject(1, entry.Get());
    element.SetInt(2, pairs.items[i].id);
    AppendRecordObject(array, 0x51170ca9u, element);
  }
  return array;
}

void PairedLists(const ServicePairedPage* first, const ServicePairedPage* second) {
  CurrentClient current;
  // Both pages are required: if either is null, nothing is queued, not even the events of the page
  // that did arrive.
  if (current.client == nullptr || first == nullptr || second == nullptr) return;
  // Only the first page raises an event per pair. With two pairs there and five in the second
  // page, the queue gets two item events, then the first array, the summary and the second array:
  // five events in all.
  for (int32_t i = 0; i < first->pairs.Size(); ++i) {
    const ServiceRecord entry = EntryRecord(first->pairs.items[i].entry);
    PostClientEvent(current.client, EventPairedItem,
                    {ScriptEventValue::Int(first->pairs.items[i].id), RecordArgument(entry)});
  }
  ScriptRef firstArray = PairedArray(first->pairs);
  PostClientEvent(current.client, EventPairedFirst, {ScriptEventValue::Value(firstArray.Get())});
  // The summary carries the first page's time in seconds, so 90000 ms is stored as 90. The second
  // page's time keeps its milliseconds, inside the time point object.
  ServiceRecord summary(FindServiceRecordClass(0xbf94d655u));
  summary.SetInt(1, MillisecondsToSeconds(first->timeMs));
  summary.SetInt(2, first->value);
  // The array is built a second time from the same pairs, so the summary and the event before it
  // hold separate objects and a script that changes one does not alter the other.
  summary.SetObject(3, PairedArray(first->pairs).Get());
  PostClientEvent(current.client, EventPairedSummary, {RecordArgument(summary)});
  ScriptRef secondArray = PairedArray(second->pairs);
  // The second list's time as the script library's time point (null while
  // that class is not loaded).
  ScriptRef time;
  const uint64_t timeMs = static_cast<uint64_t>(second->timeMs);
  script::NewScriptTimePoint(&time, &timeMs);
  PostClientEvent(current.client, EventPairedSecond,
                  {ScriptEventValue::Value(secondArray.Get()), ScriptEventValue::Value(time.Get())});
}

void TwoCounters(const ServiceCounterPair* notice) {
  CurrentClient current;
  if (current.client == nullptr || notice == nullptr) return;
  ServiceRecord record(FindServiceRecordClass(0x0aa0ac0du));
  // The unsigned first counter reaches scripts as the smaller of it and the
  // largest int, like every unsigned value the service gives: above that it
  // would read as a negative count.
  record.SetInt(1, NarrowToInt32(notice->a));
  record.SetInt(2, NarrowToInt32(notice->b));
  // This counter is stored as it is; the other three go through the narrowing.
  record.SetInt(3, notice->c);
  record.SetInt(4, NarrowToInt32(notice->d));
  PostClientEvent(current.client, EventTwoCounters, {RecordArgument(record)});
}

// Erases a handler's signature so that functions of different shapes fit one table. The compiler
// can no longer check the match, so a handler's parameters and result must be exactly those the
// service uses for its slot.
template <class F>
ServiceHandler Slot(F* function) {
  return reinterpret_cast<ServiceHandler>(function);
}

// Fills the slots the client handles (null where it handles nothing) and
// leaves the others as the service put them.
void Install(int32_t kind, std::initializer_list<std::pair<int32_t, ServiceHandler>> slots) {
  ServiceHandlerTable table;
  // The table is first filled by the service and then partly overwritten. Without this step
  // slotCount would not be set for the check below, and unlisted slots would not hold the
  // service's own entries.
  ServiceApi::InitHandlerTable(kind, &table);
  for (const auto& [slot, handler] : slots) {
    // A slot past the end of the service's table is dropped without notice: if a table had five
    // slots, an entry for slot 5 would be skipped, since the last index is 4.
    if (slot < table.slotCount) table.slots[slot] = handler;
  }
  ServiceApi::SetHandlerTable(kind, &table);
}

// --- Keyed lookups -------------------------------------------------------

// The item the service holds under `key`; a method's lookup asks for a
// missing one.
template <class T>
std::shared_ptr<const T> FindKeyed(uint32_t findOperation, uint32_t requestOperation, std::string_view key,
                                   bool fromMethod) {
  // The find operation runs first, and Value then reads the item for the same operation and key.
  ServiceApi::Call(findOperation, {std::string(key)}, {fromMethod ? 1 : 0});
  auto item = ServiceApi::Value<T>(findOperation, key);
  // The request is not waited for: this call still returns null, and a method's caller gets the
  // item later through the table 5 notice, which looks the key up again.
  if (item == nullptr && fromMethod) ServiceApi::Call(requestOperation, {std::string(key)});
  return item;
}

// An array of text-pair records.
ScriptRef TextPairArray(const ServiceTextPairs& pairs) {
  ScriptRef array;
  NewRecordArray(&array, 0x72b4c415u);
  ServiceRecord record(FindServiceRecordClass(0x72b4c415u));
  // An empty set of pairs gives an empty array, so the field that receives it still holds an
  // object.
  for (const auto& [first, second] : pairs) {
    record.SetText(1, first);
    record.SetText(2, second);
    AppendRecordObject(array, 0x72b4c415u, record);
  }
  return array;
}

}  // namespace

// Builds the record from the inside out: the item's text pairs become one array, its inner items
// another, and each inner item has a pair array of its own. Field numbers start at 1 and must
// match the types the record class gives them.
ServiceRecord SessionItemRecord(const ServiceSessionItem& item) {
  ServiceRecord record(FindServiceRecordClass(0xec32298du));
  record.SetText(1, item.first);
  record.SetText(2, item.second);
  record.SetObject(3, TextPairArray(item.pairs).Get());
  record.SetBool(4, item.flag);
  ScriptRef items;
  NewRecordArray(&items, 0x1de8694au);
  // Reused for each inner item, since all four fields are set again on each pass; field 4 gets a
  // new array every time.
  ServiceRecord element(FindServiceRecordClass(0x1de8694au));
  for (const ServiceSessionItem::Item& entry : item.items) {
    element.SetText(1, entry.text);
    element.SetInt(2, entry.value);
    element.SetBool(3, entry.flag);
    element.SetObject(4, TextPairArray(entry.pairs).Get());
    AppendRecordObject(items, 0x1de8694au, element);
  }
  record.SetObject(5, items.Get());
  return record;
}

ScriptRef SessionItemArray(const ServiceSessionItem* items, int32_t count) {
  ScriptRef array;
  NewRecordArray(&array, 0xec32298du);
  // A null pointer or a count of 0 or less skips the loop and gives an empty array, so a caller
  // need not test the list first.
  for (int32_t i = 0; items != nullptr && i < count; ++i) AppendRecordObject(array, 0xec32298du, SessionItemRecord(items[i]));
  return array;
}

// Converts one item into a record of its text and an array of values, one element per value, each
// with a text and four ints.
ServiceRecord RecordItemRecord(const ServiceRecordItem& item) {
  ServiceRecord record(FindServiceRecordClass(0xc31dcaf9u));
  record.SetText(1, item.text);
  ScriptRef values;
  NewRecordArray(&values, 0x8a36eddcu);
  ServiceRecord element(FindServiceRecordClass(0x8a36eddcu));
  for (const ServiceRecordItem::Value& value : item.values) {
    element.SetText(1, value.text);
    element.SetInt(2, value.a);
    element.SetInt(3, value.b);
    element.SetInt(4, value.c);
    element.SetInt(5, value.d);
    AppendRecordObject(values, 0x8a36eddcu, element);
  }
  record.SetObject(2, values.Get());
  return record;
}

// Each Install call handles one table kind, and the slot numbers are the service's, so a handler
// moved to another slot would be called with the wrong arguments. A listed null clears its slot,
// while an unlisted one keeps the service's entry.
void InstallClientHandlerTables() {
  Install(1, {{0, Slot(&ServiceLogSink)}, {1, Slot(&Clock)}, {2, Slot(&StateQuery)}, {3, Slot(&StateDetailQuery)},
              {4, Slot(&IdentityText)}, {5, Slot(&SessionNotice)}, {6, Slot(&PresetQuery)}});
  Install(2, {{0, nullptr}, {1, Slot(&SessionTexts)}, {2, Slot(&StartTexts)}, {3, Slot(&OptionText)},
              {4, Slot(&CounterNotice)}, {5, Slot(&Ignored)}});
  Install(3, {{0, Slot(&Ignored)}, {1, Slot(&RecordList)}});
  Install(4, {{0, Slot(&Ignored)},
              {1, Slot(&KeyChange)},
              {2, Slot(&CountedTexts)},
              {3, Slot(&ListEvent<ServicePairIdentity, &ToPairIdentityArrayValue, EventPairRecords>)},
              {4, Slot(&ListEvent<EngineString, &ToTextArrayValue, EventTextList>)},
              {5, Slot(&NamedValues)}});
  // The notices sit in the order record, group, entry, text list, which differs from the order of
  // KeyChange's requests.
  Install(5, {{0, Slot(&Ignored)}, {1, Slot(&Constant)}, {2, Slot(&KeyedRecordNotice)}, {3, Slot(&KeyedGroupNotice)},
              {4, Slot(&KeyedEntryNotice)}, {5, Slot(&KeyedTextListNotice)}});
  Install(6, {{0, Slot(&RecordItems)}, {1, Slot(&LabelledRecord)}, {2, Slot(&BinaryRecord)}, {3, nullptr}});
  Install(7, {{0, Slot(&ForwardRecordList)}, {1, Slot(&ForwardSignal)}, {2, Slot(&ForwardTextList)}});
  // Slot 4 is not listed and so keeps what the service put there, whereas slot 3 is set to null.
  Install(8, {{0, Slot(&FlagNotice)}, {1, Slot(&NumberNotice)}, {2, Slot(&PairedLists)}, {3, nullptr},
              {5, Slot(&TwoCounters)}});
}

// Fetches the item before taking the client lock, then converts it and queues the events under the
// lock. The age in field 4 stays right across a wrap of the 32-bit tick: a stamp of 0xFFFFFF00
// read at tick 0x100 gives 512 ms.
void LookUpKeyedRecord(ServiceClient* client, std::string_view key, bool fromMethod) {
  auto item = FindKeyed<ServiceKeyedItem>(platform::ServiceOpFindKeyedRecord, platform::ServiceOpRequestKeyedRecord,
                                          key, fromMethod);
  // For a notice this ends the matter. For a method, FindKeyed has already sent the request.
  if (item == nullptr) return;
  ClientFor target(client);
  if (target.client == nullptr) return;
  ServiceRecord record(FindServiceRecordClass(0x0cbaf76fu));
  record.SetText(1, key);
  record.SetText(2, item->text);
  ScriptRef entries;
  NewRecordArray(&entries, 0x09332ee9u);
  ServiceRecord entry(FindServiceRecordClass(0x09332ee9u));
  for (const ServiceKeyedItem::Entry& counted : item->entries) {
    entry.SetText(1, counted.text);
    entry.SetInt(2, counted.a);
    entry.SetInt(3, NarrowToInt32(counted.b));
    AppendRecordObject(entries, 0x09332ee9u, entry);
  }
  record.SetObject(3, entries.Get());
  // The milliseconds since the service stamped the item, as a 32-bit
  // difference.
  record.SetInt(4, static_cast<int32_t>(GetTickMilliseconds() - item->stampMs));
  // With active key "a", a lookup of "a" queues the active-record event and then the general one;
  // a lookup of "b" queues the general one alone.
  if (target.client->activeKey.View() == key) {
    PostClientEvent(target.client, EventActiveKeyedRecord, {RecordArgument(record)});
  }
  PostClientEvent(target.client, EventKeyedRecord, {RecordArgument(record)});
}

void LookUpKeyedEntry(ServiceClient* client, std::string_view key, bool fromMethod) {
  auto texts = FindKeyed<std::vector<std::string>>(platform::ServiceOpFindKeyedEntry,
                                                   platform::ServiceOpRequestKeyedEntry, key, fromMethod);
  // The shared pointer keeps the texts alive for the rest of the function, even if the service
  // lets go of the item meanwhile.
  if (texts == nullptr) return;
  ClientFor target(client);
  if (target.client == nullptr) return;
  ServiceRecord record(FindServiceRecordClass(0x2aabd883u));
  record.SetText(1, key);
  // The key and its texts travel together in one record, while LookUpKeyedTextList passes them as
  // two separate arguments.
  record.SetObject(2, TextArrayOf(*texts).Get());
  PostClientEvent(target.client, EventKeyedEntry, {RecordArgument(record)});
}

void LookUpKeyedTextList(ServiceClient* client, std::string_view key, bool fromMethod) {
  auto texts = FindKeyed<std::vector<std::string>>(platform::ServiceOpFindKeyedTextList,
                                                   platform::ServiceOpRequestKeyedTextList, key, fromMethod);
  if (texts == nullptr) return;
  ClientFor target(client);
  if (target.client == nullptr) return;
  ScriptRef array = TextArrayOf(*texts);
  // The array comes first and the key second, the reverse of the group events; the order must
  // match the parameters the script member declares.
  PostClientEvent(target.client, EventKeyedTextList,
                  {ScriptEventValue::Value(array.Get()), ScriptEventValue::String(key)});
}

void LookUpKeyedGroup(ServiceClient* client, std::string_view key, bool fromMethod) {
  auto group = FindKeyed<ServiceKeyedGroup>(platform::ServiceOpFindKeyedGroup, platform::ServiceOpRequestKeyedGroup,
                                            key, fromMethod);
  if (group == nullptr) return;
  ClientFor target(client);
  if (target.client == nullptr) return;
  // The short event is queued before the entries are converted, so scripts receive the key, count
  // and flag first and the same three again with the array. The count is the service's own number,
  // not the array's length.
  PostClientEvent(target.client, EventKeyedGroup,
                  {ScriptEventValue::String(key), ScriptEventValue::Int(group->count),
                   ScriptEventValue::Bool(group->flag)});
  ScriptRef array;
  NewRecordArray(&array, 0x840980f5u);
  ServiceRecord record(FindServiceRecordClass(0x840980f5u));
  ServiceRecord itemRecord(FindServiceRecordClass(0x2abf8ed7u));
  for (const ServiceKeyedGroup::Entry& entry : group->entries) {
    record.SetText(1, entry.text);
    record.SetInt(2, entry.a);
    record.SetInt(3, entry.b);
    record.SetInt(4, entry.c);
    // Declared inside the loop so that each entry gets its own array. One array shared by all
    // entries would collect the items of every group entry.
    ScriptRef items;
    NewRecordArray(&items, 0x2abf8ed7u);
    for (const ServiceKeyedGroup::Item& item : entry.items) {
      itemRecord.SetInt(1, item.a);
      itemRecord.SetInt(2, item.b);
      itemRecord.SetText(3, item.text);
      itemRecord.SetInt(4, item.c);
      AppendRecordObject(items, 0x2abf8ed7u, itemRecord);
    }
    record.SetObject(5, items.Get());
    AppendRecordObject(array, 0x840980f5u, record);
  }
  PostClientEvent(target.client, EventKeyedGroupItems,
                  {ScriptEventValue::String(key), ScriptEventValue::Int(group->count),
                   ScriptEventValue::Bool(group->flag), ScriptEventValue::Value(array.Get())});
}

// Pumps the service first and polls the notifications after it. The client lock is not taken here,
// as the handlers that need it take it themselves.
void PumpClientService() {
  ServiceApi::Pump();
  PollServiceNotifications();
}

// Sends the background operation without arguments. It does not pump, and it looks up no client,
// so it may be called while none exists.
void TickClientService() { ServiceApi::Call(platform::ServiceOpBackgroundTick); }

}  // namespace engine
