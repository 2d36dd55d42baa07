#pragma once
// The bodies of the session's global script functions: constants, the
// network clock, the timed fields' two settings, the module's data folder,
// names inside it, the pruning of old files and the session's message
// names.
#include <cstdint>

#include "platform/scriptvm/script_vm.h"

namespace engine::net_script {

struct FunctionThunkRow {
  uint32_t hash;
  ScriptMethodThunk thunk;
};
// The rows, and their count in *count.
const FunctionThunkRow* SessionFunctionThunks(int32_t* count);

}  // namespace engine::net_script
