#include "core/globals/process_sentinels.h"

#include "engine/log.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {
// The invalid script handle is the script VM's invalid member handle (all
// bits set) read as a signed word.
constexpr int32_t InvalidScriptHandleValue = static_cast<int32_t>(InvalidMemberHandle);
static_assert(InvalidScriptHandleValue == -1, "member-handle slots are reset to all bits set");
}  // namespace

constinit const ProcessSentinels g_processSentinels = {
    InvalidLogMessageId,
    -1,
    InvalidScriptHandleValue,
    -1,
};

}  // namespace engine
