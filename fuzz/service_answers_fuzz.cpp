// Feeds arbitrary bytes, as the HTTP body of the online service's answer,
// to the service transport's decoders. Byte 0 below 0x80 picks the value a
// request expects (of the twelve the transport decodes) and the rest is
// the answer to it; from 0x80 the rest is the notification list of a poll,
// delivered to installed handler tables at the service's pump. Every answer
// settles its request, as the value or as a failure; a poll always ends so
// that the next one can start.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/log.h"
#include "platform/online/service_api.h"
#include "service_answers_stubs.h"
#include "services/client/client_service_types.h"
#include "services/client/request_records.h"
#include "services/client/service_transport.h"

namespace {

using namespace engine;
using platform::ServiceApi;
using platform::ServiceCall;

// Starts a request that expects a T, settles its body with the input and
// pumps; the request must have settled.
template <class T>
void AnswerAs(std::string_view body) {
  ServiceCall call;
  call.operation = 0x5e41;
  call.texts = {"fuzz"};
  FutureRef<T> result = ServiceApi::StartRequest<T>(nullptr, call);
  TextFutureRef request = fuzzing::TakeLastTextRequest();
  if (!request) std::abort();
  request->Resolve(EngineString(body));
  ServiceApi::Pump();
  if (result->State() == FutureState::Pending) std::abort();
}

void InstallHandlerTables() {
  for (int32_t kind = 1; kind <= platform::ServiceHandlerTableKinds; ++kind) {
    platform::ServiceHandlerTable table;
    if (!ServiceApi::InitHandlerTable(kind, &table) || !ServiceApi::SetHandlerTable(kind, &table)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetStandardErrorLogging(false);
  if (size == 0) return 0;
  ServiceApi::Reset();
  ConnectServiceOverHttp("http://service.invalid");
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] >= 0x80) {
    InstallHandlerTables();
    PollServiceNotifications();
    TextFutureRef poll = fuzzing::TakeLastTextRequest();
    if (!poll) std::abort();
    poll->Resolve(EngineString(body));
    ServiceApi::Pump();
    // The poll has ended: the next one starts a request.
    PollServiceNotifications();
    TextFutureRef next = fuzzing::TakeLastTextRequest();
    if (!next) std::abort();
    next->Fail(500, "ended");
  } else {
    switch (data[0] % 12) {
      case 0: AnswerAs<bool>(body); break;
      case 1: AnswerAs<EngineString>(body); break;
      case 2: AnswerAs<ServiceList<EngineString>>(body); break;
      case 3: AnswerAs<ServiceList<ServiceStatusItem>>(body); break;
      case 4: AnswerAs<ServiceBytes>(body); break;
      case 5: AnswerAs<ServicePairSummary>(body); break;
      case 6: AnswerAs<ServicePairLists>(body); break;
      case 7: AnswerAs<ServiceList<ServiceTextTriple>>(body); break;
      case 8: AnswerAs<ServiceList<ServiceIdentityItem>>(body); break;
      case 9: AnswerAs<ServiceNamedList>(body); break;
      case 10: AnswerAs<ServiceTypedDocumentList>(body); break;
      default: AnswerAs<ServiceList<ServicePairIdentity>>(body); break;
    }
  }
  DisconnectServiceOverHttp();
  ServiceApi::Reset();
  return 0;
}
