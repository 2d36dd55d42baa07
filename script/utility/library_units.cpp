/*
 * Adds one pair of newly built strings to the end of the host's list, keeping earlier entries.
 */
#include "script/utility/library_units.h"

#include "core/startup/startup_texts.h"

namespace script {

void AppendInfoPair(InfoPairList* list) {
  if (list == nullptr) return;
  list->emplace_back(engine::EngineString(kInfoPairName), engine::EngineString(engine::ApplicationVersionText));
}

}  // namespace script
