/*
 * Turns plain service answers into script values or results, makes rejected promises, and checks
 * item sequences against the connected client's per-key counters. Value converters write to *out,
 * while those returning a result can also fail the request.
 */
#include "services/client/result_converters.h"

#include <string>

#include "script/values/shared_byte_buffer.h"
#include "engine/sync.h"
#include "script/values/script_containers.h"
#include "script/values/promise.h"
#include "services/client/service_client.h"
#include "services/client/service_values.h"
#include "services/service_client_module.h"

namespace engine {

void ToBoolValue(ScriptValue* out, const bool& answer) { out->SetBool(answer); }

void ToTextValue(ScriptValue* out, const EngineString& answer) { out->SetString(answer.View()); }

void ToTextArrayValue(ScriptValue* out, const ServiceList<EngineString>& answer) {
  ScriptRef array;
  NewScriptArray(&array, ScriptType::String());
  if (ScriptArrayPayload* payload = GetScriptArray(array)) {
    for (int32_t i = 0; i < answer.Size(); ++i) payload->PushBack(ScriptValue::FromString(answer.items[i].View()));
  }
  out->SetObject(array.Get());
}

void ToByteBufferValue(ScriptValue* out, const ServiceBytes& answer) {
  ScriptRef buffer;
  // Null data forces the length to 0, whatever length the answer carries.
  NewScriptByteBuffer(&buffer, answer.data, answer.data != nullptr ? answer.length : 0);
  out->SetObject(buffer.Get());
}

ScriptResultRef ToMeanStatusResult(const ServiceList<ServiceStatusItem>& answer) {
  // Summed in 64 bits and divided as integers: the quotient truncated
  // toward zero, exact however large the sum.
  int64_t sum = 0;
  int64_t n = 0;
  for (int32_t i = 0; i < answer.Size(); ++i) {
    // Items with a nonzero status count in neither sum nor divisor: {status 0, value 10}, {5, 99},
    // {0, 5} give 15 / 2 = 7.
    if (answer.items[i].status != 0) continue;
    sum += answer.items[i].value;
    ++n;
  }
  // Covers an empty list as well, and must come before the division by n.
  if (n == 0) return ScriptResult::CreateFailed(ConverterNoDataCode, "the service answered no successful status");
  return ScriptResult::CreateResolved(ScriptValue::FromInt(NarrowToInt32(sum / n)));
}

bool RejectedPromise(ScriptRef* out, int32_t code, std::string_view message) {
  if (out == nullptr) return false;
  out->Reset();
  VmTableRef promise = Promise::Create();
  Promise* native = Promise::Of(promise);
  if (native == nullptr) return false;
  native->Reject(code, message);
  return native->GetScriptObject(out);
}

ScriptResultRef CheckSequences(std::string_view key, int32_t count, Callable<int64_t(int32_t)> sequenceOf,
                               Callable<void(int32_t)> accept) {
  // Taken before the client is looked up and held until return, so lookup, counter updates and
  // accept calls form one locked stretch.
  MutexLock lock(ServiceClientModule::ClientLock(), "");
  ServiceClient* client = ServiceClientModule::CurrentClient();
  if (client == nullptr) return ScriptResult::CreateFailed(ConverterNoDataCode, "no service client is connected");
  for (int32_t i = 0; i < count; ++i) {
    const int64_t sequence = sequenceOf(i);
    int64_t& counter = client->Counter(key);
    // Only a lower sequence is stale; an equal one passes. From counter 7, the sequences 7, 9, 8
    // fail at 8 and leave 9 stored.
    if (counter > sequence) {
      const std::string message =
          "stale sequence " + std::to_string(sequence) + " for key '" + std::string(key) + "'";
      return ScriptResult::CreateFailed(StaleSequenceCode, message);
    }
    // Stored before accept runs, so an item that accept skips still advances the counter.
    counter = sequence;
    if (accept) accept(i);
  }
  // The null reference means that no item was stale.
  return ScriptResultRef();
}

}  // namespace engine
