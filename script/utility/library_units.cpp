#include "script/utility/library_units.h"

namespace script {

void AppendInfoPair(const char*, const char*) {}

}  // namespace script
