/*
 * Declares two fieldless record types, each with a factory and a copy function, in the single and
 * the element type registries; only the single registry's declarations get handler objects.
 */
#include "gameobjects/components/empty_descriptors.h"

#include "core/objects/object_registries.h"
#include "core/objects/record_io.h"

namespace engine {

namespace {

template <class T>
RecordDescriptor* CreateDefault() {
  return new T();
}

// Without fields, the type record and header index are all there is to copy.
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

void DeclareEmptyDescriptorTypes() {
  // Runs first because both types below name TypedRecord as their parent.
  DeclareTypedRecordTypes();
  DeclareIn(GetSingleTypeRegistry(), true);
  DeclareIn(GetElementTypeRegistry(), false);
}

}  // namespace engine
