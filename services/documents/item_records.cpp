#include "services/documents/item_records.h"

#include <new>

#include "core/jobs/thread_pools.h"
#include "diagnostics/http/http_text.h"
#include "diagnostics/requests/request_entry_points.h"
#include "engine/jobs/callable_job.h"
#include "engine/log.h"
#include "script/shared/log_emitters.h"
#include "platform/online/online_platform.h"

namespace engine {

namespace {

constexpr LogSite kEmptyArray(3, "services", "item records: the service answered no records");
const TypedLogSite<uint32_t, std::string_view> kNotAnObject(5, "services",
                                                            "item records: element {} is not an object: {}");
const TypedLogSite<uint32_t> kBadName(5, "services", "item records: element {} has no text name");
const TypedLogSite<uint32_t> kBadKind(5, "services", "item records: element {} has no text kind");
const TypedLogSite<uint32_t> kBadStatus(5, "services", "item records: element {} has no text status");
const TypedLogSite<uint32_t> kBadCounted(5, "services", "item records: element {} has no counted flag");
constexpr LogSite kNoCompletion(5, "services", "item records: a request without a completion is not sent");
constexpr LogSite kNoQuery(5, "services", "item records: a request without a query is not sent");
constexpr LogSite kNoToken(5, "services", "item records: no access token for the item query");
const TypedLogSite<uint32_t, std::string_view> kFailed(5, "services", "item records: the query failed ({}): {}");
const TypedLogSite<uint32_t, std::string_view> kRequestFailed(5, "services",
                                                              "service documents: a document request failed ({}): {}");

// The member must be there and of the type; a missing member counts as a
// wrong type.
bool HasType(const MemberDocument* object, std::string_view key, MemberType type) {
  const MemberDocument* member = MemberDocument::GetMember(object, key);
  return member != nullptr && MemberDocument::GetType(member) == type;
}

// Integers of the service are 64-bit; a number that is not an integer (or
// not a number at all) counts as 0.
int64_t IntegerOf(const MemberDocument* value) {
  int64_t out = 0;
  if (value == nullptr || MemberDocument::GetType(value) != MemberType::Number) return 0;
  return MemberDocument::GetInt64(value, out) ? out : 0;
}

}  // namespace

// --- The reader ------------------------------------------------------------------

void ItemRecordReader::ReadArray(ItemRecordRequest* request, MemberDocument array) {
  if (request == nullptr) return;
  if (MemberDocument::GetSize(&array) == 0) {
    kEmptyArray.Log();
    return;
  }
  std::vector<ItemRecord>& records = request->MutableRecords();
  for (size_t i = 0; i < MemberDocument::GetSize(&array); ++i) {
    const MemberDocument* element = MemberDocument::GetElement(&array, i);
    const auto index = static_cast<uint32_t>(i);
    if (MemberDocument::GetType(element) != MemberType::Object) {
      EngineString text;
      MemberDocument::ToText(element, text, 1, 3);
      kNotAnObject.Log(index, text.View());
      continue;
    }
    if (!HasType(element, ItemNameMember, MemberType::String)) {
      kBadName.Log(index);
      continue;
    }
    if (!HasType(element, ItemKindMember, MemberType::String)) {
      kBadKind.Log(index);
      continue;
    }
    if (!HasType(element, ItemStatusMember, MemberType::String)) {
      kBadStatus.Log(index);
      continue;
    }
    if (!HasType(element, ItemCountedMember, MemberType::Bool)) {
      kBadCounted.Log(index);
      continue;
    }
    if (MemberDocument::GetStringView(MemberDocument::GetMember(element, ItemKindMember)) != ItemKindValue ||
        MemberDocument::GetStringView(MemberDocument::GetMember(element, ItemStatusMember)) != ItemStatusValue) {
      continue;
    }
    ItemRecord& record = records.emplace_back();
    record.name = MemberDocument::GetString(MemberDocument::GetMember(element, ItemNameMember));
    record.counted = MemberDocument::GetBool(MemberDocument::GetMember(element, ItemCountedMember));
    // Read only when it is a number: the service's answer is outside input.
    record.quantity = record.counted ? IntegerOf(MemberDocument::GetMember(element, ItemQuantityMember)) : 0;
    const MemberDocument* units = MemberDocument::GetMember(element, ItemUnitsMember);
    const bool missing = units == nullptr || MemberDocument::GetType(units) == MemberType::Null;
    if (!record.counted) {
      record.units = 1;
    } else {
      record.units = missing ? 0 : IntegerOf(units);
    }
  }
}

// --- The record request ---------------------------------------------------------

ItemRecordRequest::ItemRecordRequest(Callable<void()>&& completion) : completion_(std::move(completion)) {
  completion.Reset();
}

void ItemRecordRequest::DropCompletion() { completion_.Reset(); }

void ItemRecordRequest::Send(std::string_view query) {
  if (!completion_) {
    kNoCompletion.Log();
    return;
  }
  if (query.empty() || query.front() == '\0') {
    kNoQuery.Log();
    return;
  }
  query_.Assign(query);
  EngineString token;
  if (!platform::GetServiceToken(&token) || token.Empty()) {
    kNoToken.Log();
    return;
  }
  const EngineString encoded = EncodeUrlComponent(query_.View());
  const EngineString address = EngineString::Format(ItemQueryAddressPattern, ItemQueryFixedText, encoded.CStr(),
                                                    platform::GetServiceBaseAddress());
  const EngineString header = EngineString::Format(ItemQueryHeaderPattern, token.CStr());
  TextFutureRef answer = GetRequestForText(address.GetView(), header.GetView(), TextRef());
  if (!answer) {
    OnError(0, "the request could not be started");
    return;
  }
  // Each continuation keeps the request alive until it has run.
  SharedRef<ItemRecordRequest> onText = SharedRef<ItemRecordRequest>::Share(this);
  SharedRef<ItemRecordRequest> onError = SharedRef<ItemRecordRequest>::Share(this);
  SetInFlight(true);
  ThenObserve(
      answer, [onText](const EngineString& text) { onText->OnText(text.View()); },
      [onError](const FutureError& error) { onError->OnError(error.code, error.message.View()); });
}

void ItemRecordRequest::OnText(std::string_view text) {
  MemberDocument root;
  ParseResult result;
  if (!MemberDocument::Parse(text, root, result)) {
    const EngineString message = MemberDocument::FormatParseError(result);
    OnError(0, message.View());
    return;
  }
  OnDocument(root);
}

void ItemRecordRequest::OnDocument(const MemberDocument& document) {
  ItemRecordReader::ReadArray(this, document);
  PostCompletion();
}

void ItemRecordRequest::OnError(int32_t code, std::string_view message) {
  kFailed.Log(static_cast<uint32_t>(code), message);
  // Settled for good: a completion job still queued finds nothing to run.
  completion_.Reset();
  SetInFlight(false);
}

void ItemRecordRequest::OnRequestError(int32_t code, std::string_view message) {
  kRequestFailed.Log(static_cast<uint32_t>(code), message);
  completion_.Reset();
  SetInFlight(false);
}

void ItemRecordRequest::PostCompletion() {
  SharedRef<ItemRecordRequest> self = SharedRef<ItemRecordRequest>::Share(this);
  ThreadPool* pool = MainThreadQueue;
  if (pool != nullptr) {
    auto* job = new (std::nothrow) CallableJob([self] { self->Complete(); });
    if (job != nullptr) {
      job->deleteAfterRun = 1;
      if (pool->Enqueue(job)) return;
      delete job;
    }
  }
  // No main-thread queue (a program without the job system runs on one
  // thread): complete at once.
  Complete();
}

void ItemRecordRequest::Complete() {
  // The completion usually lets the tracker drop its reference: keep this
  // request (and the callable that is running) alive until it returns.
  const SharedRef<ItemRecordRequest> keep = SharedRef<ItemRecordRequest>::Share(this);
  if (completion_) completion_();
  SetInFlight(false);
}

// --- The other two sources -------------------------------------------------------

FlaggedNameRequest::FlaggedNameRequest(Callable<void()>&& completion) : completion_(std::move(completion)) {
  completion.Reset();
}

void FlaggedNameRequest::Complete() {
  const SharedRef<FlaggedNameRequest> keep = SharedRef<FlaggedNameRequest>::Share(this);
  if (completion_) completion_();
  inFlight_ = false;
}

void FlaggedNameRequest::DropCompletion() { completion_.Reset(); }

NameListRequest::NameListRequest(Callable<void()>&& completion) {
  // Destroyed, never stored: the name list does not call back.
  Callable<void()> dropped(std::move(completion));
  completion.Reset();
}

void NameListRequest::Complete() {
  const SharedRef<NameListRequest> keep = SharedRef<NameListRequest>::Share(this);
  if (completion_) completion_();
  inFlight_ = false;
}

}  // namespace engine
