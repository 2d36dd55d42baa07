// Feeds arbitrary bytes, as the object types' JSON document
// (data/types/objects.json), to its reader as the game-object scene runs
// it: the file read within the scene's bound, the text parsed, and each
// member of "types" that is an object read as an object type (its
// component table, through the three component classes the scene
// registers, each reading its "mass") and resolved. Every component the
// type keeps has a name and a descriptor.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/document/data_file.h"
#include "engine/document/member_document.h"
#include "engine/log.h"
#include "gameobjects/object_type.h"
#include "memory_file.h"

namespace {

using namespace engine;

// The scene's bound on the document.
constexpr int64_t kMaxDocumentBytes = 1 << 20;

class MassComponent : public GameComponentDescriptor {
 public:
  void ReadDocument(const DocumentTable& table) override { mass = table.GetFloat("mass", mass); }
  float mass = 0.0f;
};
DescriptorBase* NewMassComponent() { return new MassComponent; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    SetStandardErrorLogging(false);
    for (const char* name : {"Body", "Light", "Wheel"}) {
      RegisterComponentType(nullptr, name, "fuzz", {&NewMassComponent, nullptr, nullptr, nullptr});
    }
    return true;
  }();
  (void)ready;
  fuzzing::MemoryFile file(data, size);
  std::vector<uint8_t> bytes;
  std::string why;
  if (!ReadDataFile(file.Path(), &bytes, &why, kMaxDocumentBytes)) {
    if (why.empty()) std::abort();
    return 0;
  }
  MemberDocument document;
  EngineString error;
  if (!MemberDocument::ParseText(document, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                 error)) {
    if (error.Empty()) std::abort();
    return 0;
  }
  const MemberDocument* types = MemberDocument::GetMember(&document, "types");
  if (MemberDocument::GetType(types) != MemberType::Object) return 0;
  for (size_t t = 0; t < MemberDocument::GetSize(types); ++t) {
    const MemberDocument* value = MemberDocument::GetMemberValue(types, t);
    if (MemberDocument::GetType(value) != MemberType::Object) continue;
    auto* type = new ObjectType;
    type->name = EngineString(MemberDocument::GetMemberName(types, t));
    type->ReadMemberDocument(value);
    type->Resolve();
    for (int32_t i = 0; i < type->components.Count(); ++i) {
      if (type->components.DescriptorAt(i) == nullptr) std::abort();
    }
    CountedObject::Release(type);
  }
  return 0;
}
