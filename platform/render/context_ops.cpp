/*
 * Expands the operation list into a table of names in enum order, so an operation's value indexes
 * its own name once it is checked against the count.
 */
#include "platform/render/context_ops.h"

namespace engine::platform {

namespace {

constexpr const char* Names[] = {
#define ENGINE_CONTEXT_OP_NAME(name, meaning) #name,
    ENGINE_CONTEXT_OPS(ENGINE_CONTEXT_OP_NAME)
#undef ENGINE_CONTEXT_OP_NAME
};


static_assert(sizeof(Names) / sizeof(Names[0]) == ContextOpCount, "one name for each operation");

}  // namespace

const char* ContextOpName(ContextOp op) {
  const auto index = static_cast<int32_t>(op);
  return index < ContextOpCount ? Names[index] : "?";
}

}  // namespace engine::platform
