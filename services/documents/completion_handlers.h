#pragma once
// The value and error handlers the module chains onto service futures to
// settle the promises it handed to scripts. Each handler holds its own copy
// of the promise reference and settles only a promise that is still
// pending. The entry-list handlers settle where they run; the reply
// handlers, which may run on a request thread, post the settlement to the
// manager's task queue.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/future.h"
#include "engine/string.h"
#include "platform/online/online_platform.h"
#include "script/values/promise.h"
#include "services/documents/item_records.h"

namespace engine {

class ScriptRef;
class TaskQueue;

// The flagged kind-1 entries as StringPairValue objects (the name and its
// display form) in a script array typed StringPairValue; resolves a pending
// promise with it.
void ResolveEntryListPromise(const VmTableRef& promise, const std::vector<FlaggedName>& entries);
// Asks the platform's entry list and chains the two handlers above and below.
void StartEntryListRequest(const VmTableRef& promise, int32_t argument);

// The rejecting error handlers: a level-5 record (each with its own text),
// then the promise rejected with the error when still pending.
enum class RejectingHandler : uint8_t { EntryList = 0, Identity = 1, Request = 2 };
void RejectWithError(RejectingHandler handler, const VmTableRef& promise, const FutureError& error);

// The reply request: when the promise is pending, a request for `address`;
// its reply is posted to `queue` and resolves the promise there with a new
// byte-buffer value (format 2) holding the reply's bytes; a failure is
// posted as a rejection. The queue is counted while the request runs.
void StartReplyRequest(std::string_view address, const VmTableRef& promise, TaskQueue* queue);
// The reply completion, run from the queue.
void CompleteReply(const VmTableRef& promise, int32_t code, const uint8_t* bytes, size_t size);

// Posts a callable to the queue that starts the reply request for `text` on
// the queue's thread. Takes the queue's count over (released after the post).
void PostTextRequest(std::string_view text, VmTableRef promise, TaskQueue* queue);

// Hands a text value to the object's native part through the VM's value
// entry; false for a null or destroyed object.
bool SendTextToScriptObject(const ScriptRef& object, std::string_view text);

// The two texts of an identity: the id and a display form of it; both
// empty for an empty id.
struct IdentityPair {
  EngineString first;
  EngineString second;
};
IdentityPair MakeIdentityPair(std::string_view id);

}  // namespace engine
