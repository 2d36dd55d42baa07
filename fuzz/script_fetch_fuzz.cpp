// Feeds arbitrary bytes, as the HTTP response to a script's fetch, through
// the script fetch functions: the body as a byte buffer, as a string or as
// a JSON document object. Byte 0 modulo 3 picks the function, byte 0 / 3
// the status code; the rest is the body. Every response settles the
// request object's result: a status of 300 or more and a JSON fetch of a
// body that is not JSON fail it, anything else resolves it.
#include <cstdint>
#include <cstdlib>

#include "diagnostics/requests/script_fetch.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/async/async_request.h"
#include "script/values/byte_buffer_handle.h"
#include "script/values/shared_byte_buffer.h"
#include "script_fetch_stubs.h"

namespace {

using namespace engine;

struct Scripts {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ClassRef asyncClass, bufferClass, mapClass;

  Scripts() {
    SetScriptEnvironment(&environment);
    asyncClass = environment.BuildClass("AsyncRequest");
    bufferClass = environment.BuildClass("SharedByteBuffer");
    RegisterAsyncRequestClass(asyncClass.Get());
    RegisterSharedByteBufferClass(bufferClass.Get());
  }
};

constexpr int32_t kStatuses[] = {200, 204, 299, 300, 404, 500};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scripts* scripts = [] {
    SetStandardErrorLogging(false);
    return new Scripts;
  }();
  (void)scripts;
  if (size == 0) return 0;
  const uint8_t function = data[0] % 3;
  const int32_t status = kStatuses[(data[0] / 3) % (sizeof(kStatuses) / sizeof(kStatuses[0]))];
  ScriptRef object;
  if (function == 0) {
    HttpFetchBytes(&object, TextRef("http://fuzz.invalid/"), TextRef(""));
  } else if (function == 1) {
    HttpFetchText(&object, TextRef("http://fuzz.invalid/"), TextRef(""));
  } else {
    HttpFetchJson(&object, TextRef("http://fuzz.invalid/"), TextRef(""));
  }
  AsyncRequest* request = object ? AsyncRequestOf(object.Get()) : nullptr;
  if (request == nullptr) std::abort();
  ResponseFutureRef submitted = fuzzing::TakeLastSubmission();
  if (!submitted) std::abort();
  HttpResponse response;
  response.statusCode = status;
  response.body = ByteBufferHandle::Create(data + 1, size - 1);
  response.headers = EngineString("Content-Type: application/octet-stream\r\n");
  response.completion = HttpRequestStatus::Succeeded;
  submitted->Resolve(response);
  const ServiceResultRef& result = request->Result();
  if (!result || result->IsPending()) std::abort();
  if (status >= 300 && result->State() != FutureState::Failed) std::abort();
  if (status < 300 && function != 2 && result->State() != FutureState::Resolved) std::abort();
  return 0;
}
