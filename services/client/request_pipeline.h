#pragma once
// The road from a service operation's result to the pending-request object a
// client method returns: a continuation on the source result makes a script
// value (a plain converter) or a further script result (a value step, which
// may come back settled or pending); the output result and the request's
// cancel action become an AsyncRequest, boxed into an object of the
// async-request class. Errors of the service travel unchanged to the output.
// The chain keeps itself alive until the source and the object are gone;
// it uses no module static, so a request may outlive the module's shutdown.
#include <cstdint>
#include <utility>

#include "engine/future.h"
#include "script/async/async_request.h"

namespace engine {

using ScriptResult = Future<ScriptValue>;
using ScriptResultRef = FutureRef<ScriptValue>;
using ServiceError = FutureError;

// The output of a plain converter: resolved with convert(value), or failed
// with the source's error after onError (when set) has seen it.
template <class T>
ScriptResultRef ThenConvert(const FutureRef<T>& source, void (*convert)(ScriptValue* out, const T& value),
                            void (*onError)(const ServiceError& error) = nullptr) {
  return ThenMap<ScriptValue, T>(source, convert, onError);
}

// The output of a value step: it follows the script result the step makes
// (a null one leaves the output pending); the error step, when set, sees a
// failure before the output takes it on unchanged.
template <class T, class ValueStep>
ScriptResultRef ThenSteps(const FutureRef<T>& source, ValueStep valueStep,
                          void (*errorStep)(const ServiceError& error) = nullptr) {
  return ThenChain<ScriptValue, T>(
      source, std::move(valueStep), [errorStep](const ServiceError& error) {
        if (errorStep != nullptr) errorStep(error);
        return FailedLike<ScriptValue>(error);
      });
}

// Boxes the output and the cancel action into a new pending-request object
// in *out (null when the class is not defined or memory ran out; the chain
// still settles the output then).
bool NewPendingRequestObject(ScriptRef* out, const ScriptResultRef& output, AsyncRequest::CancelCallable cancel);

// The cancel action of a request the service numbered: asks the service to
// cancel that request, and declines (the outcome still arrives through the
// source result).
AsyncRequest::CancelCallable CancelByRequestId(uint32_t requestId);

}  // namespace engine
