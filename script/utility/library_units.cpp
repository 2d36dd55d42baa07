#include "script/utility/library_units.h"

namespace script {

bool RegisterGlobalUtilityFunctions() { return true; }
uint32_t CreateLibraryTextSink(const char*) { return 0; }
void AppendInfoPair(const char*, const char*) {}

}  // namespace script
