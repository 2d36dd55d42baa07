#pragma once
// Units of the library that its start-up calls in their places and that
// other parts of the library fill: the named resource handlers, the
// editable-mesh module, the global utility functions, the text sink and the
// information callback. Until then each answers true and registers nothing.
#include <cstdint>

namespace script {

bool RegisterResourceHandlers(void* service);
void UnregisterResourceHandlers(void* service);
// Opens a resource by name (the callable the start-up keeps).
bool OpenResourceByName(const char* name);
bool StartEditableMeshModule();
bool RegisterGlobalUtilityFunctions();
uint32_t CreateLibraryTextSink(const char* name);
void AppendInfoPair(const char* key, const char* value);

}  // namespace script
