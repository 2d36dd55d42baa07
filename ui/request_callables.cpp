/*
 * Runs a load's cancel or a name's removal through the request records; a null pointer does
 * nothing.
 */
#include "ui/request_callables.h"

namespace engine {

bool PendingLoadCancel::operator()() const {
  if (record != nullptr) PendingLoadRecord::Fail(record, 0, PendingLoadCancelledText);
  return false;
}

void PendingNameRemoval::operator()() const {
  if (owner != nullptr) owner->Remove(name);
}

}  // namespace engine
