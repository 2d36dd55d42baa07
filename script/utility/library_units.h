#pragma once
// Units of the library that its start-up calls in their places and that
// other parts of the library fill: the editable-mesh module, the global
// utility functions, the text sink and the information callback. Until then
// each answers true and registers nothing. The named resource handlers live
// in resource_handlers.h.
#include <cstdint>

namespace script {

bool StartEditableMeshModule();
bool RegisterGlobalUtilityFunctions();
uint32_t CreateLibraryTextSink(const char* name);
void AppendInfoPair(const char* key, const char* value);

}  // namespace script
