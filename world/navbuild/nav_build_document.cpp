#include "world/navbuild/nav_build_document.h"

#include <cstring>
#include <new>

#include "engine/stream.h"

namespace engine {

bool NavBuildSettings::CopyFrom(NavBuildSettings* to, const NavBuildSettings* from) {
  if (to == nullptr || from == nullptr) return false;
  if (to == from) return true;
  try {
    *to = *from;
  } catch (const std::bad_alloc&) {
    return false;  // the lists copied before the failure are complete, the one that failed keeps its old entries
  }
  return true;
}

namespace {
void WriteImage(const NavBuildSettings& document, MemoryStream& stream) {
  TaggedBinaryWriter writer(stream);
  document.WriteBinary(writer);
}
}  // namespace

// The binary form holds every field in order, the enumerations as held and
// the lists with their names, so equal forms are equal documents.
bool NavDocumentsEqual(const NavBuildSettings& a, const NavBuildSettings& b) {
  MemoryStream first;
  MemoryStream second;
  WriteImage(a, first);
  WriteImage(b, second);
  return first.Position() == second.Position() &&
         std::memcmp(first.Data(), second.Data(), static_cast<size_t>(first.Position())) == 0;
}

}  // namespace engine
