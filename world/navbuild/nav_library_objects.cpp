/*
 * Releases the memory and counted references held by traversal records, and copies an integer
 * array together with its word.
 */
#include "world/navbuild/nav_library_objects.h"

namespace engine {

using namespace navmesh;

NavTraversalRecordList::~NavTraversalRecordList() {
  // The records' own lists must go before the storage that holds them.
  for (int32_t i = records.count - 1; i >= 0; --i) {
    NavTraversalRecord& record = records.At<NavTraversalRecord>(i);
    record.second.Free(sizeof(int32_t));
    record.first.Free(sizeof(int32_t));
    if (record.referenceB != nullptr) ReleaseLibraryReference(record.referenceB);
    if (record.referenceA != nullptr) ReleaseLibraryReference(record.referenceA);
    record.referenceB = nullptr;
    record.referenceA = nullptr;
  }
  records.Free(sizeof(NavTraversalRecord));
}

bool CopyNavIntArray(NavIntArray* target, const NavIntArray& source) {
  if (target == &source) return true;
  // Copied first, so a failed allocation returns before the word changes.
  if (!target->values.CopyFrom(source.values, sizeof(int32_t))) return false;
  target->word = source.word;
  return true;
}

}  // namespace engine
