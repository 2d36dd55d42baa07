// Feeds arbitrary bytes to the object type's binary reader with two
// component types registered; what was read is written again (without link
// pairs) and must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/stream.h"
#include "gameobjects/object_type.h"

namespace {

using namespace engine;

class FuzzComponent : public GameComponentDescriptor {
 public:
  bool ReadBinary(TaggedBinaryReader& reader) override { return reader.ReadInt(&value); }
  void WriteBinary(TaggedBinaryWriter& writer) const override { writer.WriteInt(value); }
  int32_t value = 0;
};

// Both keys stay zero until the one-time registration below fills them, which happens before any
// input is read.
TypeKey g_first;
TypeKey g_second;
// Both creators make the same class, so the key stamped here is what tells their objects apart.
DescriptorBase* CreateFirst() {
  auto* c = new FuzzComponent;
  c->typeKey = g_first;
  return c;
}
DescriptorBase* CreateSecond() {
  auto* c = new FuzzComponent;
  c->typeKey = g_second;
  return c;
}
// Returns the bare base class, so a registered name can also yield a descriptor that is not a game
// component.
DescriptorBase* CreatePlain() { return new DescriptorBase; }

// Copies the bytes out, since the stream they sit in ends with this call.
std::string Written(const ObjectType& type) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  type.WriteBinary(writer, nullptr, 0);
  return std::string(stream.View());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    g_first.value[0] = 3u;
    g_second.value[1] = 1u << 7;
    // The unsigned literal matters: 1u << 31 sets the top bit, 0x80000000, without signed
    // overflow.
    g_second.value[11] = 1u << 31;
    RegisterComponentType(nullptr, "First", "fuzz", {&CreateFirst, nullptr, nullptr, nullptr});
    RegisterComponentType(nullptr, "Plain", "fuzz", {&CreatePlain, nullptr, nullptr, nullptr});
    RegisterComponentType(nullptr, "Second", "fuzz", {&CreateSecond, nullptr, nullptr, nullptr});
    return true;
  }();
  (void)registered;
  auto* type = new ObjectType;
  MemoryStream in(data, size);
  TaggedBinaryReader reader(in);
  if (type->ReadBinary(reader)) {
    const std::string again = Written(*type);
    auto* second = new ObjectType;
    MemoryStream back(again.data(), again.size());
    TaggedBinaryReader rereader(back);
    // Compares the two writings rather than the input, so input that reads well but is encoded
    // differently passes.
    if (!second->ReadBinary(rereader) || Written(*second) != again) std::abort();
    CountedObject::Release(second);
  }
  // Reached after a failed read too, so a partly filled type is also released.
  CountedObject::Release(type);
  return 0;
}
