/*
 * Carries service requests and notifications as JSON over HTTP. Connecting stores the base address
 * and installs Send as the transport; Send posts a call, and the reply goes through Decode, which
 * picks a decoder by the type the request expects and either answers or fails that request by its
 * index. Notifications take a second path: a poll fetches a list, each entry is queued on the
 * service's pump, and Deliver later checks its arguments and calls the handler. Lists are handed
 * on as pointer and count, so their storage must outlive every use. The address and connected flag
 * share one lock; the poll flag and the counter are atomic.
 */
#include "services/client/service_transport.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "diagnostics/requests/request_entry_points.h"
#include "engine/document/member_document.h"
#include "platform/online/service_api.h"
#include "services/client/client_documents.h"
#include "services/client/client_service_types.h"
#include "services/client/record_conversion.h"
#include "services/client/request_records.h"
#include "services/client/result_converters.h"
#include "services/script/listener_notifications.h"

namespace engine {

namespace {

using nlohmann::json;
using platform::ServiceApi;
using platform::ServiceCall;

// Counts nested arrays and objects with the outermost one included: 32 levels pass, 33 are
// refused.
constexpr int32_t kMaxDepth = 32;
// Applies to each list by itself, not to the sum over nested lists.
constexpr size_t kMaxItems = 100000;

// Guards g_baseUrl and g_connected. It is held only to copy or set them, never while a request is
// started.
std::mutex g_lock;
std::string g_baseUrl;

using Doc = MemberDocument;

// True when no array or object inside `value` lies deeper than `bound`.
bool DepthWithin(const Doc* value, int32_t bound) {
  // A plain value needs no depth, so it passes even with bound 0. For [[1]] a bound of 2 is
  // enough: the outer array has 2, the inner one 1 and the number 0. With a bound of 1 the inner
  // array meets 0 and fails.
  const MemberType type = Doc::GetType(value);
  if (type != MemberType::Array && type != MemberType::Object) return true;
  // This also ends the recursion, so a very deep document costs at most bound + 1 nested calls.
  if (bound <= 0) return false;
  const size_t count = Doc::GetSize(value);
  for (size_t i = 0; i < count; ++i) {
    const Doc* child = type == MemberType::Array ? Doc::GetElement(value, i) : Doc::GetMemberValue(value, i);
    if (!DepthWithin(child, bound - 1)) return false;
  }
  return true;
}

// The answer read as a document, or the reason it is none.
bool ReadAnswer(std::string_view body, Doc* out, std::string* reason) {
  // On failure `reason` is set and `out` must not be used, since it may already hold a document
  // that was refused for its depth.
  ParseResult result;
  if (!Doc::Parse(body, *out, result)) {
    *reason = "the service's answer is not a document: ";
    reason->append(Doc::FormatParseError(result).View());
    return false;
  }
  if (!DepthWithin(out, kMaxDepth)) {
    *reason = "the service's answer nests too deep";
    return false;
  }
  return true;
}

// Owns the elements of one decoded list. It is shared so that it can be passed along with the
// answer that points into it.
template <class T>
struct Held {
  std::vector<T> items;
};

// Reads through 64 bits so that a number out of range is refused and not cut: 2147483647 passes,
// 2147483648 does not. `out` is written only on success.
bool ReadInt32(const Doc* value, int32_t* out) {
  int64_t number = 0;
  if (!Doc::GetInt64(value, number) || number < INT32_MIN || number > INT32_MAX) return false;
  *out = static_cast<int32_t>(number);
  return true;
}
bool ReadInt64(const Doc* value, int64_t* out) { return Doc::GetInt64(value, *out); }
// Only a JSON string counts as text; a number is not turned into one.
bool ReadText(const Doc* value, EngineString* out) {
  if (Doc::GetType(value) != MemberType::String) return false;
  out->Assign(Doc::GetStringView(value));
  return true;
}
// The size limit is tested before ReadList reads an element, so an oversized list is refused
// whole.
bool IsList(const Doc* value) { return Doc::GetType(value) == MemberType::Array && Doc::GetSize(value) <= kMaxItems; }
// A fixed-size array of elements, each read by its own reader.
bool IsTuple(const Doc* value, size_t size) {
  return Doc::GetType(value) == MemberType::Array && Doc::GetSize(value) == size;
}
const Doc* At(const Doc* array, size_t index) { return Doc::GetElement(array, index); }
const Doc* Member(const Doc* object, std::string_view key) { return Doc::GetMember(object, key); }
bool IsObject(const Doc* value) { return Doc::GetType(value) == MemberType::Object; }

// A view, not a copy: it holds the vector's data pointer and size. Take it only once the vector is
// full, since a later push_back may move the elements. The size fits int32 for lists from
// ReadList, which hold at most 100000 elements.
template <class T>
ServiceList<T> ListOf(const std::vector<T>& items) {
  return ServiceList<T>{items.data(), static_cast<int32_t>(items.size())};
}

// Every element of a JSON array read into storage that the answer keeps;
// false at the first element that does not fit.
template <class T, class ReadItem>
bool ReadList(const Doc* value, std::vector<T>* out, ReadItem read) {
  // An empty array succeeds and leaves `out` empty. When an element fails, the ones before it stay
  // in `out`, so callers drop the whole storage on false.
  if (!IsList(value)) return false;
  for (size_t i = 0; i < Doc::GetSize(value); ++i) {
    // A fresh element for each step, so that no value carries over from the item before.
    T element{};
    if (!read(At(value, i), &element)) return false;
    out->push_back(std::move(element));
  }
  return true;
}
template <class T, class ReadItem>
bool DecodeList(size_t index, const Doc* answer, ReadItem read) {
  // The order of the && matters: the list is read completely before ListOf takes its pointer.
  // `held` goes with the answer to keep the elements in place after this function returns.
  auto held = std::make_shared<Held<T>>();
  return ReadList(answer, &held->items, read) && ServiceApi::Answer(index, ListOf(held->items), held);
}

// Exactly two numbers: [3, 4] gives first 3 and second 4, while [3] or [3, 4, 5] is refused.
bool ReadValuePair(const Doc* item, ServiceValuePair* pair) {
  return IsTuple(item, 2) && ReadInt32(At(item, 0), &pair->first) && ReadInt32(At(item, 1), &pair->second);
}

// Each decoder answers the request when the document fits its value.
bool DecodeBool(size_t index, const Doc* answer) {
  // The type is tested before the value is fetched, so 0 or 1 does not pass for a bool.
  return Doc::GetType(answer) == MemberType::Bool && ServiceApi::Answer<bool>(index, Doc::GetBool(answer));
}

bool DecodeText(size_t index, const Doc* answer) {
  return Doc::GetType(answer) == MemberType::String && ServiceApi::Answer(index, EngineString(Doc::GetStringView(answer)));
}

// ["text", ...]
bool DecodeTextList(size_t index, const Doc* answer) {
  return DecodeList<EngineString>(index, answer, &ReadText);
}

// [[status, value], ...]
bool DecodeStatusList(size_t index, const Doc* answer) {
  return DecodeList<ServiceStatusItem>(index, answer, [](const Doc* item, ServiceStatusItem* out) {
    return IsTuple(item, 2) && ReadInt32(At(item, 0), &out->status) && ReadInt32(At(item, 1), &out->value);
  });
}

// Takes 0 to 255; -1 and 256 are refused before the cast could wrap them.
bool ReadByte(const Doc* item, uint8_t* out) {
  int64_t number = 0;
  if (!Doc::GetInt64(item, number) || number < 0 || number > 255) return false;
  *out = static_cast<uint8_t>(number);
  return true;
}

// [byte, ...]
bool DecodeBytes(size_t index, const Doc* answer) {
  // Bytes have a view type of their own with an unsigned length, so this does not go through
  // DecodeList. The rule is the same: fill first, then point.
  auto held = std::make_shared<Held<uint8_t>>();
  const bool read = ReadList(answer, &held->items, &ReadByte);
  return read && ServiceApi::Answer(index, ServiceBytes{held->items.data(), static_cast<uint32_t>(held->items.size())},
                                    held);
}

// [[first, second], ...]
bool DecodePairSummary(size_t index, const Doc* answer) {
  auto held = std::make_shared<Held<ServiceValuePair>>();
  return ReadList(answer, &held->items, &ReadValuePair) &&
         ServiceApi::Answer(index, ServicePairSummary{ListOf(held->items)}, held);
}

// {"first": pairs, "value": n, "second": pairs}
bool DecodePairLists(size_t index, const Doc* answer) {
  // One owner for both vectors, so a single shared pointer keeps the two lists of the answer
  // alive.
  struct Lists {
    std::vector<ServiceValuePair> first, second;
  };
  auto held = std::make_shared<Lists>();
  ServicePairLists lists;
  if (!IsObject(answer) || !ReadList(Member(answer, "first"), &held->first, &ReadValuePair) ||
      !ReadList(Member(answer, "second"), &held->second, &ReadValuePair) ||
      !ReadInt32(Member(answer, "value"), &lists.value)) {
    return false;
  }
  // Both vectors are complete here, so their pointers no longer change.
  lists.first = ListOf(held->first);
  lists.second = ListOf(held->second);
  return ServiceApi::Answer(index, lists, held);
}

// [[first, second, third], ...]
bool DecodeTriples(size_t index, const Doc* answer) {
  return DecodeList<ServiceTextTriple>(index, answer, [](const Doc* item, ServiceTextTriple* out) {
    return IsTuple(item, 3) && ReadText(At(item, 0), &out->first) && ReadText(At(item, 1), &out->second) &&
           ReadText(At(item, 2), &out->third);
  });
}

// [[identifier, first, second, third], ...]
bool DecodeIdentities(size_t index, const Doc* answer) {
  return DecodeList<ServiceIdentityItem>(index, answer, [](const Doc* item, ServiceIdentityItem* out) {
    return IsTuple(item, 4) && ReadInt64(At(item, 0), &out->identifier) && ReadText(At(item, 1), &out->first) &&
           ReadText(At(item, 2), &out->second) && ReadText(At(item, 3), &out->third);
  });
}

// {"text": t, "items": [[text, value], ...], "first": n, "second": n}
bool DecodeNamedList(size_t index, const Doc* answer) {
  auto held = std::make_shared<Held<ServiceNamedValue>>();
  ServiceNamedList list;
  // The text and numbers go straight into the answer value, while the items go into shared
  // storage. The value is sent only if all four members fit, so a half-filled one is never seen.
  if (!IsObject(answer) || !ReadText(Member(answer, "text"), &list.text) ||
      !ReadInt32(Member(answer, "first"), &list.first) || !ReadInt32(Member(answer, "second"), &list.second) ||
      !ReadList(Member(answer, "items"), &held->items, [](const Doc* item, ServiceNamedValue* out) {
        return IsTuple(item, 2) && ReadText(At(item, 0), &out->text) && ReadInt32(At(item, 1), &out->value);
      })) {
    return false;
  }
  list.items = ListOf(held->items);
  return ServiceApi::Answer(index, list, held);
}

// {"key": k, "items": [[identifier, text, sequence, class hint], ...]};
// an item without the hint has an empty one.
bool DecodeTypedDocuments(size_t index, const Doc* answer) {
  auto held = std::make_shared<Held<ServiceTypedDocument>>();
  ServiceTypedDocumentList list;
  if (!IsObject(answer) || !ReadText(Member(answer, "key"), &list.key) ||
      !ReadList(Member(answer, "items"), &held->items, [](const Doc* item, ServiceTypedDocument* out) {
        // The length decides whether there is a hint: [7, "x", 3] has none and leaves classHint
        // empty, [7, "x", 3, "y"] has one, and other lengths are refused. A hint that is present
        // but not a string refuses the whole answer.
        const bool hinted = IsTuple(item, 4);
        return (hinted || IsTuple(item, 3)) && ReadInt64(At(item, 0), &out->identifier) &&
               ReadText(At(item, 1), &out->text) && ReadInt64(At(item, 2), &out->sequence) &&
               (!hinted || ReadText(At(item, 3), &out->classHint));
      })) {
    return false;
  }
  list.items = ListOf(held->items);
  return ServiceApi::Answer(index, list, held);
}

// Pair identities keep their nested lists here.
struct IdentityStore {
  // The identities point into these lists. When an outer vector grows, the inner vectors are moved
  // and keep their element buffers, so views taken earlier stay valid. An inner list must not
  // change once it has been viewed.
  std::vector<std::vector<ServiceTextPairItem>> pairLists;
  std::vector<std::vector<ServicePairEntry>> entryLists;
  std::vector<ServicePairIdentity> identities;
};
// Text pairs [[first, second], ...] into a list of their own in the store
// (a moved list keeps its elements where they are).
bool ReadTextPairs(const Doc* value, IdentityStore* store, ServiceList<ServiceTextPairItem>* out) {
  std::vector<ServiceTextPairItem> pairs;
  if (!ReadList(value, &pairs, [](const Doc* item, ServiceTextPairItem* pair) {
        return IsTuple(item, 2) && ReadText(At(item, 0), &pair->first) && ReadText(At(item, 1), &pair->second);
      })) {
    return false;
  }
  // Moved in first and viewed afterwards, so the view refers to the list the store owns and not to
  // the local one.
  store->pairLists.push_back(std::move(pairs));
  *out = ListOf(store->pairLists.back());
  return true;
}

// [{"entries": [[text, a, b, c, d, e, f, pairs], ...], "first": t,
//   "second": t, "a": n, "b": n, "pairs": pairs}, ...]
bool DecodePairIdentities(size_t index, const Doc* answer) {
  auto store = std::make_shared<IdentityStore>();
  // The lambdas add to pairLists and entryLists while ReadList fills identities, which are
  // separate vectors. If an item fails, the lists stored so far go away with the store.
  const bool read = ReadList(answer, &store->identities, [&store](const Doc* item, ServicePairIdentity* identity) {
    if (!IsObject(item) || !ReadText(Member(item, "first"), &identity->first) ||
        !ReadText(Member(item, "second"), &identity->second) ||
        !ReadInt32(Member(item, "a"), &identity->a) || !ReadInt32(Member(item, "b"), &identity->b) ||
        !ReadTextPairs(Member(item, "pairs"), store.get(), &identity->pairs)) {
      return false;
    }
    // Built locally because each entry adds its own pairs to the store while this list is still
    // growing; it moves into the store once complete.
    std::vector<ServicePairEntry> entries;
    if (!ReadList(Member(item, "entries"), &entries, [&store](const Doc* e, ServicePairEntry* entry) {
          return IsTuple(e, 8) && ReadText(At(e, 0), &entry->text) && ReadInt32(At(e, 1), &entry->a) &&
                 ReadInt32(At(e, 2), &entry->b) && ReadInt64(At(e, 3), &entry->c) && ReadInt64(At(e, 4), &entry->d) &&
                 ReadInt64(At(e, 5), &entry->e) && ReadInt32(At(e, 6), &entry->f) &&
                 ReadTextPairs(At(e, 7), store.get(), &entry->pairs);
        })) {
      return false;
    }
    store->entryLists.push_back(std::move(entries));
    identity->entries = ListOf(store->entryLists.back());
    return true;
  });
  return read && ServiceApi::Answer(index, ListOf(store->identities), store);
}

// Settles request `index` from a reply body. A body that cannot be read and one of the wrong shape
// both fail with DocumentRejectedCode and differ in the message.
void Decode(size_t index, std::string_view body) {
  Doc document;
  std::string reason;
  if (!ReadAnswer(body, &document, &reason)) {
    ServiceApi::Fail(index, DocumentRejectedCode, reason);
    return;
  }
  const Doc* answer = &document;
  // The expected type chooses the decoder, because the shape alone is not enough: [] would suit a
  // text list, a status list and bytes alike. Within each pair the && keeps a decoder from running
  // for a request of another type, and the || stops at the first that has answered. A new result
  // type needs its decoder and a line here.
  const bool answered = (ServiceApi::Expects<bool>(index) && DecodeBool(index, answer)) ||
                        (ServiceApi::Expects<EngineString>(index) && DecodeText(index, answer)) ||
                        (ServiceApi::Expects<ServiceList<EngineString>>(index) && DecodeTextList(index, answer)) ||
                        (ServiceApi::Expects<ServiceList<ServiceStatusItem>>(index) && DecodeStatusList(index, answer)) ||
                        (ServiceApi::Expects<ServiceBytes>(index) && DecodeBytes(index, answer)) ||
                        (ServiceApi::Expects<ServicePairSummary>(index) && DecodePairSummary(index, answer)) ||
                        (ServiceApi::Expects<ServicePairLists>(index) && DecodePairLists(index, answer)) ||
                        (ServiceApi::Expects<ServiceList<ServiceTextTriple>>(index) && DecodeTriples(index, answer)) ||
                        (ServiceApi::Expects<ServiceList<ServiceIdentityItem>>(index) && DecodeIdentities(index, answer)) ||
                        (ServiceApi::Expects<ServiceNamedList>(index) && DecodeNamedList(index, answer)) ||
                        (ServiceApi::Expects<ServiceTypedDocumentList>(index) && DecodeTypedDocuments(index, answer)) ||
                        (ServiceApi::Expects<ServiceList<ServicePairIdentity>>(index) &&
                         DecodePairIdentities(index, answer));
  // Reached when the document does not fit, when no line above matches the expected type, or when
  // the answer was not taken.
  if (!answered) ServiceApi::Fail(index, DocumentRejectedCode, "the service's answer does not fit the request");
}

// Always eight lowercase digits with leading zeros, so 0x1a2b becomes 00001a2b. The ninth char is
// for the terminating zero.
std::string HexOf(uint32_t operation) {
  char text[9];
  std::snprintf(text, sizeof(text), "%08x", operation);
  return text;
}

// --- Notifications ---------------------------------------------------------

constexpr size_t kMaxNotifications = 1000;
// True from the start of a poll until its reply or error has been handled.
std::atomic<bool> g_polling{false};
bool g_connected = false;  // under g_lock

// Notifications that named a table and slot not carried over HTTP.
std::atomic<int64_t> g_uncarried{0};

// Relaxed order is enough, as the number is only a count and no other data depends on it. The
// return value lets callers refuse and count in one statement.
bool RefuseUncarried() {
  g_uncarried.fetch_add(1, std::memory_order_relaxed);
  return false;
}

// One notification {"table": t, "slot": s, "args": [...]}: its arguments
// decoded as its slot takes them and the installed handler called. False
// for a slot not carried over HTTP (counted) or arguments that do not fit.
bool Deliver(const Doc* notice) {
  int32_t table = 0, slot = 0;
  if (!IsObject(notice) || !ReadInt32(Member(notice, "table"), &table) ||
      !ReadInt32(Member(notice, "slot"), &slot)) {
    return false;
  }
  // Both come from the service as any int32: each within one decimal digit
  // before they are combined, so that no pair overflows or passes for
  // another (table 2, slot -5 is not table 1, slot 5).
  if (table < 0 || table > 9 || slot < 0 || slot > 9) return RefuseUncarried();
  const Doc* args = Member(notice, "args");
  // Table 4 with slot 2 gives 42, so each case label reads as table digit, then slot digit. The
  // handler calls below must name the same two digits.
  const int32_t place = table * 10 + slot;
  switch (place) {
    // As in the cases that follow, the && chain calls the handler only after every argument has
    // been read and fits.
    case 15: {  // session notice (kind, value)
      int32_t kind = 0, value = 0;
      return IsTuple(args, 2) && ReadInt32(At(args, 0), &kind) && ReadInt32(At(args, 1), &value) &&
             ServiceApi::CallHandlerAs<void>(1, 5, nullptr, kind, value);
    }
    case 24: {  // counter notice (id, value)
      ServiceCounterNotice counter;
      return IsTuple(args, 2) && ReadInt32(At(args, 0), &counter.id) && ReadInt64(At(args, 1), &counter.value) &&
             ServiceApi::CallHandlerAs<void>(2, 4, nullptr, static_cast<const ServiceCounterNotice*>(&counter));
    }
    // These five take the same argument, so the call passes on the table and slot it received and
    // not fixed numbers. The cast makes the pointer one to const, the form the const lists below
    // also have.
    case 41:
    case 52:
    case 53:
    case 54:
    case 55: {  // a key
      EngineString key;
      return IsTuple(args, 1) && ReadText(At(args, 0), &key) &&
             ServiceApi::CallHandlerAs<void>(table, slot, nullptr, static_cast<const EngineString*>(&key));
    }
    // The handler gets a pointer to a view of local storage; both end when Deliver returns.
    case 44: {  // a text list
      std::vector<EngineString> texts;
      if (!IsTuple(args, 1) || !ReadList(At(args, 0), &texts, &ReadText)) return false;
      const ServiceList<EngineString> list = ListOf(texts);
      return ServiceApi::CallHandlerAs<void>(4, 4, nullptr, &list);
    }
    case 80:  // a flag
      return IsTuple(args, 1) && Doc::GetType(At(args, 0)) == MemberType::Bool &&
             ServiceApi::CallHandlerAs<void>(8, 0, nullptr, Doc::GetBool(At(args, 0)));
    case 81: {  // an unsigned number
      int64_t number = 0;
      // Read as 64 bits first, because the upper half of the unsigned range does not fit int32:
      // 4294967295 passes, while 4294967296 and -1 do not.
      return IsTuple(args, 1) && ReadInt64(At(args, 0), &number) && number >= 0 && number <= UINT32_MAX &&
             ServiceApi::CallHandlerAs<void>(8, 1, nullptr, static_cast<uint32_t>(number));
    }
    case 85: {  // two counters
      ServiceCounterPair counters;
      int64_t a = 0;
      // The first counter goes through the signed local `a` for its range check and is stored in
      // the unsigned member only after that.
      if (!IsTuple(args, 4) || !ReadInt64(At(args, 0), &a) || a < 0 || a > UINT32_MAX || !ReadInt64(At(args, 1), &counters.b) ||
          !ReadInt32(At(args, 2), &counters.c) || !ReadInt64(At(args, 3), &counters.d)) {
        return false;
      }
      counters.a = static_cast<uint32_t>(a);
      return ServiceApi::CallHandlerAs<void>(8, 5, nullptr, static_cast<const ServiceCounterPair*>(&counters));
    }
    case 42: {  // counted texts [[a, b, text], ...]
      std::vector<ServiceCountedText> items;
      if (!IsTuple(args, 1) || !ReadList(At(args, 0), &items, [](const Doc* item, ServiceCountedText* out) {
            return IsTuple(item, 3) && ReadInt32(At(item, 0), &out->a) && ReadInt64(At(item, 1), &out->b) &&
                   ReadText(At(item, 2), &out->text);
          })) {
        return false;
      }
      const ServiceList<ServiceCountedText> list = ListOf(items);
      return ServiceApi::CallHandlerAs<void>(4, 2, nullptr, &list);
    }
    case 45: {  // named values [[text, n], ...]
      std::vector<ServiceNamedValue> items;
      if (!IsTuple(args, 1) || !ReadList(At(args, 0), &items, [](const Doc* item, ServiceNamedValue* out) {
            return IsTuple(item, 2) && ReadText(At(item, 0), &out->text) && ReadInt32(At(item, 1), &out->value);
          })) {
        return false;
      }
      const ServiceList<ServiceNamedValue> list = ListOf(items);
      return ServiceApi::CallHandlerAs<void>(4, 5, nullptr, &list);
    }
    case 61: {  // a labelled record (id, a, b, label, n)
      ServiceLabelledRecord record;
      return IsTuple(args, 5) && ReadInt32(At(args, 0), &record.id) && ReadText(At(args, 1), &record.a) &&
             ReadText(At(args, 2), &record.b) && ReadText(At(args, 3), &record.label) && ReadInt32(At(args, 4), &record.n) &&
             ServiceApi::CallHandlerAs<void>(6, 1, nullptr, static_cast<const ServiceLabelledRecord*>(&record));
    }
    case 62: {  // a binary record ([bytes] x 4, text)
      // Four separate byte buffers that own what the item's pointers refer to. They are declared
      // outside the loop so that they last until the handler call.
      std::vector<uint8_t> buffers[4];
      ServiceBinaryItem item;
      if (!IsTuple(args, 5) || !ReadText(At(args, 4), &item.text)) return false;
      for (int32_t i = 0; i < 4; ++i) {
        if (!ReadList(At(args, static_cast<size_t>(i)), &buffers[i], &ReadByte)) return false;
        // Set after the buffer is filled, since reading into it may move its bytes. An empty
        // buffer has length 0, and its pointer must not be read.
        item.buffers[i] = buffers[i].data();
        item.lengths[i] = static_cast<uint32_t>(buffers[i].size());
      }
      // The handler takes a list, so the single item is passed as a list of one.
      const ServiceList<ServiceBinaryItem> list{&item, 1};
      return ServiceApi::CallHandlerAs<void>(6, 2, nullptr, &list);
    }
    case 70: {  // a notification group (key, [[name, payload], ...]) for the crash context
      NotificationGroup group;
      // Names and payloads are parallel: items[i] belongs to payloads[i], and both get one element
      // for each pair, which lets one count serve for both.
      std::vector<NotificationItem> items;
      std::vector<MemberDocument> payloads;
      if (!IsTuple(args, 2) || !ReadText(At(args, 0), &group.key) || !IsList(At(args, 1))) return false;
      const Doc* list = At(args, 1);
      for (size_t i = 0; i < Doc::GetSize(list); ++i) {
        const Doc* item = At(list, i);
        NotificationItem named;
        if (!IsTuple(item, 2) || !ReadText(At(item, 0), &named.name)) return false;
        items.push_back(std::move(named));
        // The payload may be any JSON value and is copied as a document without a check of its
        // type.
        payloads.push_back(*At(item, 1));
      }
      // The pointers are taken after the loop, because both vectors may move while they grow.
      group.items = items.data();
      group.payloads = payloads.data();
      group.count = static_cast<int32_t>(items.size());
      return ServiceApi::CallHandlerAs<void>(7, 0, nullptr, static_cast<const NotificationGroup*>(&group));
    }
    case 71:  // the crash context's signal
      // A signal carries no data, yet its args must be an empty array.
      return IsTuple(args, 0) && ServiceApi::CallHandlerAs<void>(7, 1, nullptr);
    case 72: {  // a value and a text list for the crash context
      int64_t value = 0;
      std::vector<EngineString> texts;
      if (!IsTuple(args, 2) || !ReadInt64(At(args, 0), &value) || value < 0 || value > UINT32_MAX ||
          !ReadList(At(args, 1), &texts, &ReadText)) {
        return false;
      }
      const ServiceList<EngineString> list = ListOf(texts);
      // This handler returns a number, so the call needs a place to put it. Deliver itself reports
      // only whether the call was made.
      uint32_t answer = 0;
      return ServiceApi::CallHandlerAs<uint32_t>(7, 2, &answer, static_cast<uint32_t>(value), &list);
    }
    default:
      // Both digits are in range here but name no case above, for example table 3 with slot 0.
      // These are counted just like digits out of range.
      return RefuseUncarried();
  }
}

// The notifications of one answer, each handed to the service's pump; an
// answer that is not a bounded list of them is dropped.
void OnNotifications(std::string_view body) {
  Doc list;
  std::string reason;
  // A list of more than 1000 entries is dropped whole and not cut to the first 1000. No request
  // waits for this answer, so `reason` is not passed on.
  if (!ReadAnswer(body, &list, &reason) || Doc::GetType(&list) != MemberType::Array ||
      Doc::GetSize(&list) > kMaxNotifications) {
    return;
  }
  for (size_t i = 0; i < Doc::GetSize(&list); ++i) {
    // Each notification is moved into its own callback because `list` ends with this function,
    // before the pump may run it. The result of Deliver is ignored, so one that does not fit does
    // not hold back the others.
    ServiceApi::Queue([notice = std::move(*Doc::GetElement(&list, i))] { Deliver(&notice); });
  }
}

// Starts one call and returns without waiting; its outcome arrives later under `index`.
void Send(size_t index, const ServiceCall& call) {
  std::string base;
  {
    // The address is copied so that the lock is free again before the request starts.
    std::lock_guard<std::mutex> guard(g_lock);
    base = g_baseUrl;
  }
  const json document = {{"operation", HexOf(call.operation)}, {"texts", call.texts}, {"numbers", call.numbers},
                         {"lists", call.lists}};
  // The slash is added here, so the base address should not end in one. The operation stands in
  // the address as well as in the body.
  const std::string url = base + "/" + HexOf(call.operation);
  // Written without indentation. The replace handler puts a replacement character where a text is
  // not valid UTF-8; the default handler would throw.
  const std::string body = document.dump(-1, ' ', false, json::error_handler_t::replace);
  TextFutureRef answer = PostRequestForText(TextRef(url), TextRef("Content-Type: application/json"), TextRef(body),
                                            TextRef());
  // Without a future no callback would ever come, so the request has to be failed here or it would
  // stay open.
  if (!answer) {
    ServiceApi::Fail(index, ConverterNoDataCode, "the request could not be started");
    return;
  }
  // The callbacks capture the index by value, since they may run after Send has returned. The
  // first leaves success or failure to Decode, the second passes on the transport's own code and
  // message.
  ThenObserve(
      answer, [index](const EngineString& text) { Decode(index, text.View()); },
      [index](const FutureError& error) { ServiceApi::Fail(index, error.code, error.message.View()); });
}

}  // namespace

// The address is stored before the transport is installed, so a Send that starts through it finds
// the address. Connecting again replaces the address for later requests; those already posted keep
// theirs.
void ConnectServiceOverHttp(std::string_view baseUrl) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_baseUrl = std::string(baseUrl);
    g_connected = true;
  }
  ServiceApi::SetTransport(&Send);
}

// Stops new polls and removes the transport. The address stays stored, and a poll already under
// way still finishes and queues what it brings.
void DisconnectServiceOverHttp() {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_connected = false;
  }
  ServiceApi::SetTransport(nullptr);
}

// A running total for the whole process; connecting or disconnecting does not reset it.
int64_t UncarriedServiceNotifications() { return g_uncarried.load(std::memory_order_relaxed); }

void PollServiceNotifications() {
  std::string url;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // Returns before the poll flag is taken, so a call without a connection cannot leave the flag
    // set.
    if (!g_connected) return;
    url = g_baseUrl + "/notifications";
  }
  // exchange sets the flag and gives its old value in one step, so of two callers at the same
  // moment only one goes on. From here each way out has to clear it again, or polling would stop
  // for good.
  if (g_polling.exchange(true)) return;  // one poll at a time
  TextFutureRef answer = GetRequestForText(TextRef(url), TextRef(), TextRef());
  // No callback will follow, so the flag is cleared here.
  if (!answer) {
    g_polling.store(false);
    return;
  }
  ThenObserve(
      answer,
      [](const EngineString& text) {
        // Queued first, flag cleared second: the next poll cannot start before this answer's
        // notifications are in the queue.
        OnNotifications(text.View());
        g_polling.store(false);
      },
      [](const FutureError&) { g_polling.store(false); });
}

}  // namespace engine
