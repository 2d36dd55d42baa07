// Feeds arbitrary bytes to the tagged binary readers of the tool module's
// object-set descriptor and four-text record, then writes what was read and
// reads it back, stopping the process when the second reading fails or
// differs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "diagnostics/tools/object_set.h"
#include "fuzz/tagged_round_trip.h"

namespace {

using namespace engine;

// One registered object type, holding a float.
class NumberObject : public SetObject {
 public:
  std::string_view TypeName() const override { return "fuzz.number"; }
  void ReadDocument(const DocumentTable&) override {}
  void WriteDocument(DocumentTable&) const override {}
  void ReadMembers(const MemberDocument*) override {}
  void WriteMembers(MemberDocument&) const override {}
  bool ReadBinary(TaggedBinaryReader& reader) override { return reader.ReadFloat(&number); }
  void WriteBinary(TaggedBinaryWriter& writer) const override { writer.WriteFloat(number); }
  float number = 0.0f;
};

template <class R>
void Check(const uint8_t* data, size_t size) {
  fuzzing::CheckTaggedRoundTrip<R>(data, size, [](R* record) { delete record; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    RegisterSetObjectType("fuzz.number", [] { return static_cast<SetObject*>(new NumberObject); });
    return true;
  }();
  (void)registered;
  Check<ObjectSetDescriptor>(data, size);
  Check<FourTextRecord>(data, size);
  return 0;
}
