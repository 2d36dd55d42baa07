#include "services/client/request_pipeline.h"

#include "platform/online/service_api.h"

namespace engine {

bool NewPendingRequestObject(ScriptRef* out, const ScriptResultRef& output, AsyncRequest::CancelCallable cancel) {
  if (out == nullptr) return false;
  out->Reset();
  AsyncRequest* request = AsyncRequest::Create(output, std::move(cancel));
  // A request that could not be made boxes null: the object, when one is
  // made, holds no request.
  const bool made = NewAsyncRequestObject(out, request);
  AsyncRequest::Release(request);
  return made;
}

AsyncRequest::CancelCallable CancelByRequestId(uint32_t requestId) {
  return AsyncRequest::CancelCallable([requestId]() {
    platform::ServiceApi::CancelRequest(requestId);
    return false;
  });
}

}  // namespace engine
