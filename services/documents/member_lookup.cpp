#include "services/documents/member_lookup.h"

#include "engine/hash.h"
#include "engine/script/values/script_class.h"
#include "platform/scriptvm/script_vm.h"
#include "script/shared/log_emitters.h"
#include "services/documents/document_classes.h"

namespace engine {

namespace {

struct LookupMessages {
  TypedLogSite<std::string_view> noObject;
  TypedLogSite<std::string_view> noMember;
  TypedLogSite<std::string_view> noValue;
};

const LookupMessages kObjectLookup = {
    {5, "services.lookup", "member {}: no object to look in"},
    {5, "services.lookup", "member {}: the object has no such member"},
    {5, "services.lookup", "member {}: the member holds no live object"},
};
const LookupMessages kHolderLookup = {
    {5, "services.holder", "member {}: the holder keeps no object"},
    {5, "services.holder", "member {}: the held object has no such member"},
    {5, "services.holder", "member {}: the held member holds no live object"},
};

void* Lookup(ScriptObject* object, std::string_view name, const LookupMessages& messages) {
  if (object == nullptr || object->IsDestroyed()) {
    messages.noObject.Log(name);
    return nullptr;
  }
  ScriptVm* vm = GetScriptVm();
  ScriptClass* scriptClass = ScriptVm::ClassOfObject(object);
  const uint32_t hash = NameHash(name);
  if (vm == nullptr || scriptClass == nullptr ||
      vm->FindMember(scriptClass->Scope(), hash).kind != platform::VmMemberKind::Property) {
    messages.noMember.Log(name);
    return nullptr;
  }
  ScriptValue value;
  vm->GetProperty(object, hash, &value);
  ScriptObject* member = value.Is(ScriptValueTag::Object) ? value.AsObject() : nullptr;
  if (member == nullptr || member->IsDestroyed()) {
    messages.noValue.Log(name);
    return nullptr;
  }
  return member->GetNativeObject();  // null, without a log, when it has none
}

}  // namespace

void* LookupMemberNativeA(const ScriptRef& object, std::string_view name, int32_t) {
  return Lookup(object.Get(), name, kObjectLookup);
}

void* LookupMemberNativeB(const ObjectHolder* holder, std::string_view name, int32_t) {
  return Lookup(holder != nullptr ? holder->object.Get() : nullptr, name, kHolderLookup);
}

}  // namespace engine
