#pragma once
// Units of the library that its start-up calls in their places and that
// other parts of the library fill: the editable-mesh module and the
// information callback. Until then each answers true and registers nothing.
// The named resource handlers live in resource_handlers.h, the global
// utility functions and the text sink in global_functions.h.
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/string.h"

namespace script {

// The mesh steps of the library's start-up and shutdown: the draw callback
// joins the renderer's list when there is a renderer (never fails), and
// leaves it, so that nothing is drawn after the library's shutdown.
bool StartEditableMeshModule();
void StopEditableMeshModule();
// The host's information list: name and value texts, one pair an entry.
using InfoPairList = std::vector<std::pair<engine::EngineString, engine::EngineString>>;
inline constexpr const char* kInfoPairName = "Script library";
// The information callback: appends the library's one pair, its name and
// the program's version text, to the host's list (nothing for null).
void AppendInfoPair(InfoPairList* list);

}  // namespace script
