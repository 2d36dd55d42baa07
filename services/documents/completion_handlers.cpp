#include "services/documents/completion_handlers.h"

#include <utility>

#include "diagnostics/requests/request_entry_points.h"
#include "engine/log.h"
#include "engine/task_queue.h"
#include "script/jobbindings/native_class.h"
#include "script/shared/log_emitters.h"
#include "script/values/byte_buffer_value.h"
#include "script/values/script_containers.h"
#include "script/values/value_receivers.h"
#include "services/documents/promise_settlement.h"
#include "services/session/session_classes.h"

namespace engine {

namespace {

const TypedLogSite<uint32_t, std::string_view> kEntryListFailed(5, "services",
                                                                "service documents: the entry list failed ({}): {}");
const TypedLogSite<uint32_t, std::string_view> kIdentityFailed(5, "services",
                                                               "service documents: the identity request failed ({}): {}");
const TypedLogSite<uint32_t, std::string_view> kRequestFailed(5, "services",
                                                              "service documents: the request failed ({}): {}");
const TypedLogSite<uint32_t, std::string_view> kReplyFailed(5, "services",
                                                            "service documents: the reply request failed ({}): {}");

// The format word of a reply's bytes.
constexpr uint32_t ReplyBytesFormat = 2;

// A counted hold on a task queue, for the closures that post to it.
class QueueHold {
 public:
  explicit QueueHold(TaskQueue* queue) : queue_(queue) {
    if (queue_ != nullptr) queue_->AddRef();
  }
  QueueHold(const QueueHold& other) : QueueHold(other.queue_) {}
  QueueHold& operator=(const QueueHold&) = delete;
  ~QueueHold() { TaskQueue::Release(queue_); }
  TaskQueue* Get() const { return queue_; }

 private:
  TaskQueue* queue_;
};

bool IsPending(const VmTableRef& reference) {
  const Promise* promise = Promise::Of(reference);
  return promise != nullptr && promise->GetState() == Promise::Pending;
}

}  // namespace

IdentityPair MakeIdentityPair(std::string_view id) {
  IdentityPair pair;
  if (id.empty()) return pair;
  pair.first.Assign(id);
  // Built by appending: scripts ask for the display form often, and a
  // formatted print costs several times more.
  constexpr std::string_view kPrefix = "user ";
  pair.second.Reserve(kPrefix.size() + id.size());
  pair.second.Assign(kPrefix);
  pair.second.Append(id);
  return pair;
}

void ResolveEntryListPromise(const VmTableRef& promise, const std::vector<FlaggedName>& entries) {
  // Typed by the pair class itself (a class without its registration gives
  // an unnamed object type).
  const ClassHandle* pairHandle = SessionClassHandle(StringPairValueClassHash);
  const ClassRef pairClass = pairHandle != nullptr ? pairHandle->Get() : ClassRef();
  ScriptType elementType;
  elementType.SetObject(pairClass.Get());
  ScriptRef array;
  NewScriptArray(&array, elementType);
  ScriptArrayPayload* payload = GetScriptArray(array);
  for (const FlaggedName& entry : entries) {
    if (!entry.flag || entry.kind != 1) continue;
    const IdentityPair identity = MakeIdentityPair(entry.name.View());
    SessionTextPair pair;
    pair.text = identity.first;
    pair.display = identity.second;
    ScriptRef object;
    if (!NewStringPairValue(&object, pair) || payload == nullptr) continue;
    ScriptValue value;
    value.SetObject(object.Get());
    payload->PushBack(value);
  }
  if (IsPending(promise) && array) {
    ScriptValue value;
    value.SetObject(array.Get());
    Promise::Of(promise)->Resolve(value);
  }
}

void RejectWithError(RejectingHandler handler, const VmTableRef& promise, const FutureError& error) {
  const auto code = static_cast<uint32_t>(error.code);
  switch (handler) {
    case RejectingHandler::EntryList: kEntryListFailed.Log(code, error.message.View()); break;
    case RejectingHandler::Identity: kIdentityFailed.Log(code, error.message.View()); break;
    default: kRequestFailed.Log(code, error.message.View()); break;
  }
  if (IsPending(promise)) Promise::Of(promise)->Reject(error.code, error.message.View());
}

void StartEntryListRequest(const VmTableRef& promise, int32_t argument) {
  platform::EntryListFuture future = platform::RequestEntryList(argument);
  if (!future) return;
  ThenObserve(
      future, [held = promise](const std::vector<FlaggedName>& entries) { ResolveEntryListPromise(held, entries); },
      [held = promise](const FutureError& error) { RejectWithError(RejectingHandler::EntryList, held, error); });
}

void CompleteReply(const VmTableRef& promise, int32_t, const uint8_t* bytes, size_t size) {
  if (!IsPending(promise)) return;
  ByteBufferValue value;
  value.bytes.assign(bytes, bytes + size);
  value.format = ReplyBytesFormat;
  ScriptRef object;
  if (!NewByteBufferValue(&object, value)) return;
  ScriptValue result;
  result.SetObject(object.Get());
  Promise::Of(promise)->Resolve(result);
}

void StartReplyRequest(std::string_view address, const VmTableRef& promise, TaskQueue* queue) {
  if (!IsPending(promise)) return;
  ResponseFutureRef reply = GetRequest(TextRef(address), TextRef(), TextRef());
  if (!reply) return;
  ThenObserve(
      reply,
      [held = promise, hold = QueueHold(queue)](const HttpResponse& response) {
        // The bytes are copied into the posted closure: the completion runs
        // later, on the queue's thread.
        std::vector<uint8_t> bytes(response.body.Data(), response.body.Data() + response.body.Size());
        const int32_t code = response.statusCode;
        if (hold.Get() == nullptr) {
          CompleteReply(held, code, bytes.data(), bytes.size());
          return;
        }
        hold.Get()->Post(TaskQueue::Task([held, code, bytes = std::move(bytes)]() mutable {
          CompleteReply(held, code, bytes.data(), bytes.size());
          held.Reset();
        }));
      },
      [held = promise, hold = QueueHold(queue)](const FutureError& error) {
        kReplyFailed.Log(static_cast<uint32_t>(error.code), error.message.View());
        if (hold.Get() == nullptr) {
          RejectPromiseNow(held, error.code, error.message.View());
          return;
        }
        hold.Get()->AddRef();  // PostPromiseReject takes a count over
        PostPromiseReject(held, error.code, error.message.View(), hold.Get());
      });
}

void PostTextRequest(std::string_view text, VmTableRef promise, TaskQueue* queue) {
  if (queue == nullptr) return;
  queue->Post(TaskQueue::Task([address = EngineString(text), held = std::move(promise), hold = QueueHold(queue)]() mutable {
    StartReplyRequest(address.View(), held, hold.Get());
    held.Reset();
  }));
  TaskQueue::Release(queue);
}

bool SendTextToScriptObject(const ScriptRef& object, std::string_view text) {
  ScriptObject* target = object.Get();
  if (target == nullptr || target->IsDestroyed()) return false;
  ScriptValue value;
  value.SetString(text);
  return ReceiveScriptValue(target, value);
}

}  // namespace engine
