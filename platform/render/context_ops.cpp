#include "platform/render/context_ops.h"

namespace engine::platform {

namespace {

constexpr const char* Names[] = {
#define ENGINE_CONTEXT_OP_NAME(name, meaning) #name,
    ENGINE_CONTEXT_OPS(ENGINE_CONTEXT_OP_NAME)
#undef ENGINE_CONTEXT_OP_NAME
};

constexpr const char* Meanings[] = {
#define ENGINE_CONTEXT_OP_MEANING(name, meaning) meaning,
    ENGINE_CONTEXT_OPS(ENGINE_CONTEXT_OP_MEANING)
#undef ENGINE_CONTEXT_OP_MEANING
};

static_assert(sizeof(Names) / sizeof(Names[0]) == ContextOpCount && sizeof(Meanings) / sizeof(Meanings[0]) == ContextOpCount,
              "one name and one meaning for each operation");

}  // namespace

const char* ContextOpName(ContextOp op) {
  const auto index = static_cast<int32_t>(op);
  return index < ContextOpCount ? Names[index] : "?";
}

const char* ContextOpArguments(ContextOp op) {
  const auto index = static_cast<int32_t>(op);
  return index < ContextOpCount ? Meanings[index] : "?";
}

}  // namespace engine::platform
