#include "gameobjects/components/empty_descriptors.h"

#include "core/objects/object_registries.h"
#include "core/objects/record_io.h"

namespace engine {

namespace {

template <class T>
RecordDescriptor* CreateDefault() {
  return new T();
}

bool CopyHeader(RecordDescriptor* to, const RecordDescriptor* from) {
  if (to == nullptr || from == nullptr) return false;
  to->typeRecord = from->typeRecord;
  to->headerIndex = from->headerIndex;
  return true;
}

void DeclareIn(TypeRecordRegistry* registry, bool withHandlers) {
  DeclareDescriptorType(registry, EmptyDescriptorBName, type_names::TypedRecord,
                        {&CreateDefault<EmptyDescriptorB>, &CopyHeader}, withHandlers ? new TypeHandlerBase() : nullptr);
  DeclareDescriptorType(registry, EmptyDescriptorCName, type_names::TypedRecord,
                        {&CreateDefault<EmptyDescriptorC>, &CopyHeader}, withHandlers ? new TypeHandlerBase() : nullptr);
}

}  // namespace

uint32_t EmptyDescriptorB::Tag() {
  static const uint32_t tag = ChainRecordTag(OwnTag, TypedRecord::Tag());
  return tag;
}
const char* EmptyDescriptorB::GetTypeName() const { return EmptyDescriptorBName; }
bool EmptyDescriptorB::IsTypeNamed(std::string_view name) const {
  return IsNameInChain(name, {EmptyDescriptorBName, type_names::TypedRecord});
}
void EmptyDescriptorB::WriteBinary(TaggedBinaryWriter& writer) const {
  WriteRecordTag(writer, Tag());
  TypedRecord::WriteBinary(writer);
}
bool EmptyDescriptorB::ReadBinary(TaggedBinaryReader& reader) {
  return CheckRecordTag(reader, Tag()) && TypedRecord::ReadBinary(reader);
}

uint32_t EmptyDescriptorC::Tag() {
  static const uint32_t tag = ChainRecordTag(OwnTag, TypedRecord::Tag());
  return tag;
}
const char* EmptyDescriptorC::GetTypeName() const { return EmptyDescriptorCName; }
bool EmptyDescriptorC::IsTypeNamed(std::string_view name) const {
  return IsNameInChain(name, {EmptyDescriptorCName, type_names::TypedRecord});
}
void EmptyDescriptorC::WriteBinary(TaggedBinaryWriter& writer) const {
  WriteRecordTag(writer, Tag());
  TypedRecord::WriteBinary(writer);
}
bool EmptyDescriptorC::ReadBinary(TaggedBinaryReader& reader) {
  return CheckRecordTag(reader, Tag()) && TypedRecord::ReadBinary(reader);
}

void DeclareEmptyDescriptorTypes() {
  DeclareTypedRecordTypes();
  DeclareIn(GetSingleTypeRegistry(), true);
  DeclareIn(GetElementTypeRegistry(), false);
}

}  // namespace engine
