#pragma once
// Message kinds that the object model sends to the module components (each
// a process-wide index taken once) and that other modules send too.
#include <cstdint>

#include "core/objects/message_handlers.h"

namespace engine {

// The owner starts (parts bind) and ends (parts leave their jobs): the
// object model's set-up and end kinds under the components' names.
inline int32_t ComponentStartMessageKind() { return GetObjectSetupMessageKind(); }
inline int32_t ComponentEndMessageKind() { return GetObjectEndMessageKind(); }
// The second start message (parts prepare what the first made): the object
// model's second set-up kind.
inline int32_t ComponentPrepareMessageKind() { return GetObjectSecondSetupMessageKind(); }
// Pause and resume of an owner's effects, as a whole or for one reason
// (the message's argument points at the int reason).
int32_t PauseAllMessageKind();
int32_t ResumeAllMessageKind();
int32_t PauseForReasonMessageKind();
int32_t ResumeForReasonMessageKind();

}  // namespace engine
