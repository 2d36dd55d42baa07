#include "services/documents/local_service.h"

#include <memory>
#include <new>
#include <utility>

#include "engine/task_queue.h"
#include "platform/online/online_platform.h"
#include "script/shared/log_emitters.h"
#include "script/values/byte_buffer_value.h"
#include "services/documents/completion_handlers.h"
#include "services/documents/document_settings.h"
#include "services/documents/promise_settlement.h"
#include "services/session/session_classes.h"

namespace engine {

namespace {

constexpr std::string_view kNoUser = "the user query needs a text pair with an id";
const TypedLogSite<> kBadPair(5, "services", "the user query needs a text pair with an id");
const TypedLogSite<> kLocalHandle(3, "services", "local query handle made");
const TypedLogSite<int32_t> kNoPicture(4, "services", "user picture of size {}: no picture service");


}  // namespace

EngineString LocalUserName(std::string_view fallback) {
  EngineString name(fallback);
  GetSettingsString(nullptr, LocalUserNameSettingName, &name);
  return name;
}

bool NewPlaceholderPicture(ScriptRef* out) {
  ByteBufferValue picture;
  picture.bytes = {0xff, 0x00, 0xff, 0xff};
  picture.format = 1;
  picture.words[0] = 1;
  picture.words[1] = 1;
  picture.words[2] = 4;
  return NewByteBufferValue(out, picture);
}

LocalActiveService* LocalActiveService::Create() { return new (std::nothrow) LocalActiveService(); }

void LocalActiveService::GetIdentity(StoreKeyPair* out) const {
  const EngineString name = LocalUserName(LocalUserDefaultName);
  IdentityPair pair = MakeIdentityPair(name.View());
  out->text = std::move(pair.first);
  out->display = std::move(pair.second);
}

LocalQueryHandle* LocalQueryHandle::Create(TaskQueue* queue, ActiveService* service) {
  auto* handle = new (std::nothrow) LocalQueryHandle(queue, service);
  if (handle != nullptr) kLocalHandle.Log();
  return handle;
}

bool LocalQueryHandle::RequestUserName(ScriptRef* out, const ScriptRef&) {
  const EngineString name = LocalUserName(LocalUserDefaultName);
  return NewResolvedPromise(out, ScriptValue::FromString(name.View()));
}

bool LocalQueryHandle::RequestUserPicture(ScriptRef* out, const ScriptRef&, int32_t) {
  ScriptRef picture;
  NewPlaceholderPicture(&picture);
  return NewResolvedPromise(out, ScriptValue::FromObject(picture.Get()));
}

// The platform's handle: the signed-in user is answered locally where the
// platform has no name for them; anyone else is asked of the platform, and
// the answer settles the promise through the manager's queue.
bool TaskQueueHandle::RequestUserName(ScriptRef* out, const ScriptRef& pair) {
  if (out == nullptr) return false;
  out->Reset();
  VmTableRef reference = Promise::Create();
  Promise* promise = Promise::Of(reference);
  if (promise == nullptr) return false;
  const SessionTextPair* texts = StringPairOf(pair);
  if (texts == nullptr || texts->text.View().empty()) {
    kBadPair.Log();
    promise->Reject(0, kNoUser);
    return promise->GetScriptObject(out);
  }
  StoreKeyPair identity;
  if (service_ != nullptr) service_->GetIdentity(&identity);
  if (texts->text.View() == identity.text.View()) {
    const EngineString& platformName = platform::GetPlatformUserName();
    if (!platformName.View().empty()) {
      promise->Resolve(ScriptValue::FromString(platformName.View()));
      return promise->GetScriptObject(out);
    }
    if (!platform::IsServiceAvailable()) {
      const EngineString name = LocalUserName(LocalUserFallbackName);
      promise->Resolve(ScriptValue::FromString(name.View()));
      return promise->GetScriptObject(out);
    }
  }
  platform::TextFuture future = platform::RequestPlatformUserName(texts->text.View());
  // The handlers keep the queue alive until whichever runs has posted.
  if (queue_ != nullptr) queue_->AddRef();
  std::shared_ptr<TaskQueue> queue(queue_, &TaskQueue::Release);
  // A handle without a queue (one a script made itself) settles where the
  // answer arrives; a post to no queue would leave the promise pending.
  if (future) {
    ThenObserve(
        future,
        [held = reference, queue](const EngineString& name) {
          if (!queue) {
            if (Promise* pending = Promise::Of(held); pending != nullptr && pending->GetState() == Promise::Pending)
              pending->Resolve(ScriptValue::FromString(name.View()));
            return;
          }
          queue->AddRef();
          PostPromiseResolve(held, ScriptValue::FromString(name.View()), queue.get());
        },
        [held = reference, queue](const FutureError& error) {
          if (!queue) {
            RejectPromiseNow(held, error.code, error.message.View());
            return;
          }
          queue->AddRef();
          PostPromiseReject(held, error.code, error.message.View(), queue.get());
        });
  }
  return promise->GetScriptObject(out);
}

bool TaskQueueHandle::RequestUserPicture(ScriptRef* out, const ScriptRef&, int32_t size) {
  kNoPicture.Log(size);
  return NewResolvedPromise(out, ScriptValue::FromObject(nullptr));
}

}  // namespace engine
