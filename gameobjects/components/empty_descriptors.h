#pragma once
// The fieldless descriptor classes: a root record class without fields and
// three classes derived from it that add nothing, told apart by their class
// alone. The root and the first derived class are the typed record family's
// root and empty record; the other two are declared here in the same two
// registries. Every one writes an empty table (node tree), its type under
// the type key (member document) and its binary tags: the root one u32 tag
// (0), a derived class its own (0) and then the root's, both checked on
// reading (a tag other than 0 fails the read).
#include <string_view>

#include "core/objects/typed_records.h"

namespace engine {

using EmptyDescriptor = TypedRecord;
using EmptyDescriptorA = EmptyTypedRecord;

struct EmptyDescriptorBNames {
  static constexpr const char* Name = "EmptyRecordB";
};
struct EmptyDescriptorCNames {
  static constexpr const char* Name = "EmptyRecordC";
};
inline constexpr const char* EmptyDescriptorBName = EmptyDescriptorBNames::Name;
inline constexpr const char* EmptyDescriptorCName = EmptyDescriptorCNames::Name;

using EmptyDescriptorB = EmptyRecordOf<EmptyDescriptorBNames>;
using EmptyDescriptorC = EmptyRecordOf<EmptyDescriptorCNames>;

// The root family first, then B and C, in the single and the element
// registries. Declaring again changes nothing.
void DeclareEmptyDescriptorTypes();

}  // namespace engine
