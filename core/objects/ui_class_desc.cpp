/*
 * Keeps one lazily built registry and adds named types to it, giving back the entry already listed
 * when a name is taken.
 */
#include "core/objects/ui_class_desc.h"

#include <new>

namespace engine {

TypeRecordRegistry* GetUiClassDesc() {
  static TypeRecordRegistry* registry = new TypeRecordRegistry("UiDescriptor", NoneTypeName);
  return registry;
}

MemberDesc* AddUiDescriptorType(std::string_view name, std::string_view category, RecordFactory create,
                                RecordCopyFunction copy) {
  TypeRecordRegistry* registry = GetUiClassDesc();
  if (MemberDesc* listed = registry->FindType(name)) return listed;
  auto* type = new (std::nothrow) MemberDesc();
  if (type == nullptr) return nullptr;
  type->name = name;
  type->create = create;
  type->copy = copy;
  type->flags[0] = 1;
  type->flags[2] = 0;
  type->category = category;
  // A refused insert leaves the new type with this function, so it is deleted and the lookup is
  // repeated.
  if (!registry->InsertType(type)) {
    delete type;
    return registry->FindType(name);
  }
  return type;
}

}  // namespace engine
