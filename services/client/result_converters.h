#pragma once
// What completed service requests deliver to scripts: value converters make
// a script value from the service's answer, result converters a settled
// script result (which may fail the request). Also the already rejected
// promise of a refused call and the per-key sequence check.
#include <cstdint>
#include <string_view>

#include "engine/callable.h"
#include "engine/string.h"
#include "services/client/request_pipeline.h"

namespace engine {

class ServiceClient;

// A list of the service's answer: items and their count. A count below 0
// is read as an empty list.
template <class T>
struct ServiceList {
  const T* items = nullptr;
  int32_t count = 0;
  int32_t Size() const { return items != nullptr && count > 0 ? count : 0; }
};

struct ServiceStatusItem {
  int32_t status;
  int32_t value;
};

inline constexpr int32_t ConverterNoDataCode = -1;
inline constexpr int32_t StaleSequenceCode = 164;

void ToBoolValue(ScriptValue* out, const bool& answer);
void ToTextValue(ScriptValue* out, const EngineString& answer);
// An array of strings with the texts in order (empty for an empty list).
void ToTextArrayValue(ScriptValue* out, const ServiceList<EngineString>& answer);

struct ServiceBytes {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
};
// A byte-buffer object holding a copy of the bytes (a null object when the
// class is not defined).
void ToByteBufferValue(ScriptValue* out, const ServiceBytes& answer);

// The mean of the values whose status is 0, truncated toward zero; fails
// with -1 when there is none.
ScriptResultRef ToMeanStatusResult(const ServiceList<ServiceStatusItem>& answer);

// A promise rejected with `code` and the message (empty unless given), as
// its script object in *out (null without a script environment).
bool RejectedPromise(ScriptRef* out, int32_t code, std::string_view message = {});

// The sequence check of one answer under the client lock: for each item in
// order, the key's counter (0 when new) must not exceed the item's sequence;
// the sequence then becomes the counter and `accept` sees the item. The
// first stale item ends the check with 164 (the counters of earlier items
// stay); no current client fails with -1. Null when every item passed.
ScriptResultRef CheckSequences(std::string_view key, int32_t count, Callable<int64_t(int32_t)> sequenceOf,
                               Callable<void(int32_t)> accept);

}  // namespace engine
