#include "platform/online/service_backend.h"

namespace engine::platform {

ServiceBackend::Call& ServiceBackend::Record(const char* operation) {
  Call& call = calls_.emplace_back();
  call.operation = operation;
  return call;
}

void ServiceBackend::OnFlowStateChanged(int32_t oldState, int32_t newState) {
  Call& call = Record("OnFlowStateChanged");
  call.first = oldState;
  call.second = newState;
}

void ServiceBackend::StartRequest(const SessionRequest* request, const MemberDocument* document) {
  Call& call = Record("StartRequest");
  call.request = request;
  call.document = document;
}

void ServiceBackend::Cancel() { Record("Cancel"); }
void ServiceBackend::Leave() { Record("Leave"); }

void ServiceBackend::StartAlternateRequest(const SessionRequest* request, const MemberDocument* document) {
  Call& call = Record("StartAlternateRequest");
  call.request = request;
  call.document = document;
}

}  // namespace engine::platform
