#include "net/session/class_lookup.h"

#include <algorithm>
#include <cstring>

#include "engine/hash.h"
#include "net/session/path_text.h"

namespace engine {

ClassRef FindScriptClassByName(const ScriptEnvironment* environment, const char* text, int32_t length) {
  if (environment == nullptr || text == nullptr) return ClassRef();
  const size_t size = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  const std::string_view name(text, size);
  ClassRef found = environment->Find(NameHash(name));
  // The hash alone could name another class.
  if (found && found->Name().View() != name) return ClassRef();
  return found;
}

ScriptType MakeClassObjectType(uint32_t classHash) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  ClassRef found = environment != nullptr ? environment->Find(classHash) : ClassRef();
  if (!found) return ScriptType();
  found->Finalize();
  ScriptType type;
  type.SetObject(found.Get());
  return type;
}

void* GetNativePayload(const ScriptRef& ref) {
  if (!ref || ref->IsDestroyed()) return nullptr;
  return ref->GetNativeObject();
}

bool QueueMemberCall(ScriptVm* vm, ScriptObject* target, uint32_t memberHandle, ScriptObject* argument) {
  if (vm == nullptr) return false;
  if (target != nullptr && target->IsDestroyed()) target = nullptr;
  static const DeferredCallHandler handler(&DeferredMemberCall);
  DeferredCall call;
  DeferredCall::Begin(&vm->EventQueue(), &call, &handler, TextRef("member call"));
  // A call that is refused, or dropped unrun by its queue, lets the counts go.
  DeferredCall::SetDrop(&call, [](DeferredCallReader* reader) {
    ScriptObject::Release(reader->Read<ScriptObject*>());
    reader->Read<uint32_t>();
    ScriptObject::Release(reader->Read<ScriptObject*>());
  });
  if (call.Add(target) && target != nullptr) target->AddRef();
  call.Add(memberHandle);
  if (call.Add(argument) && argument != nullptr) argument->AddRef();
  return DeferredCall::Submit(&call);
}

void DeferredMemberCall(DeferredCallReader* reader) {
  const ScriptRef target = ScriptRef::Adopt(reader->Read<ScriptObject*>());
  const uint32_t handle = reader->Read<uint32_t>();
  const ScriptRef argument = ScriptRef::Adopt(reader->Read<ScriptObject*>());
  if (reader->Failed() || !target || target->IsDestroyed()) return;
  ScriptClass* targetClass = ScriptVm::ClassOfObject(target.Get());
  if (targetClass == nullptr || targetClass->Vm() == nullptr) return;
  ScriptValue value = ScriptValue::FromObject(argument.Get());
  targetClass->Vm()->CallMember(target.Get(), handle, 1, &value, nullptr);
}

void HashMemberType(const ScriptClass* context, std::string_view name, const ScriptType& type, uint32_t* digest,
                    std::vector<const ScriptClass*>* path) {
  *digest = HashData(*digest, name.data(), name.size());
  switch (type.Kind()) {
    case ScriptTypeKind::Bool:
    case ScriptTypeKind::Float:
    case ScriptTypeKind::String: {
      const std::string_view typeName = type.Name();
      *digest = HashData(*digest, typeName.data(), typeName.size());
      return;
    }
    case ScriptTypeKind::Object: break;
    default: return;
  }
  const ScriptClass* memberClass = ClassOfTypeNear(context, type);
  const platform::ClassLayout* layout = platform::FindLayout(memberClass);
  if (layout == nullptr) return;
  std::vector<const ScriptClass*> own;
  if (path == nullptr) path = &own;
  if (std::find(path->begin(), path->end(), memberClass) != path->end()) return;
  path->push_back(memberClass);
  for (int32_t m = 0; m < layout->MemberCount(); ++m) {
    const MemberInfo* member = layout->Member(static_cast<uint32_t>(m));
    if (member->IsData() && member->Attribute(net_attributes::ReplicatedField) != nullptr) {
      HashMemberType(memberClass, member->name.View(), member->GetType(), digest, path);
    }
  }
  path->pop_back();
}

void ComputeSignatureDigest(const ScriptClass* context, const MemberInfo& method, uint32_t* digest) {
  *digest = HashData(*digest, method.name.View().data(), method.name.View().size());
  for (const ScriptParameter& parameter : method.parameters) {
    *digest = HashData(*digest, parameter.name.View().data(), parameter.name.View().size());
    HashMemberType(context, parameter.name.View(), parameter.type, digest);
  }
}

}  // namespace engine
