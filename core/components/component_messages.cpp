/*
 * Defines the pause and resume message kinds, each an index of its own.
 */
#include "core/components/component_messages.h"

#include "core/objects/message_handlers.h"

namespace engine {

// The function-local static takes the index once, at the first call.
#define ENGINE_MESSAGE_KIND(Name)            \
  int32_t Name() {                           \
    static const int32_t kind = NewTypeIndex(); \
    return kind;                             \
  }
ENGINE_MESSAGE_KIND(PauseAllMessageKind)
ENGINE_MESSAGE_KIND(ResumeAllMessageKind)
ENGINE_MESSAGE_KIND(PauseForReasonMessageKind)
ENGINE_MESSAGE_KIND(ResumeForReasonMessageKind)
#undef ENGINE_MESSAGE_KIND

}  // namespace engine
