/*
 * Builds remote call records from script values. A record's target and path say which method is
 * meant, and its arguments are copied out of a script array or a member reference. FromScriptCall
 * finds the method by its name hash and turns it into a one-step path from the target's class.
 */
#include "net/session/remote_call.h"

#include <utility>

#include "engine/hash.h"
#include "net/session/path_text.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/member_ref.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_containers.h"

namespace engine {

namespace {

// Clears first, so a reused record keeps no old arguments even when the reference holds no array.
void CopyArguments(const ScriptRef& scriptArguments, std::vector<ScriptValue>* out) {
  out->clear();
  const ScriptArrayPayload* array = GetScriptArray(scriptArguments);
  if (array == nullptr) return;
  out->reserve(static_cast<size_t>(array->Count()));
  for (int32_t i = 0; i < array->Count(); ++i) out->push_back(array->At(i));
}

}  // namespace

RemoteCall::RemoteCall(ClassOrObjectRef* sourceTarget, FieldPath* sourcePath, const ScriptRef& scriptArguments) {
  if (sourceTarget != nullptr) {
    target = *sourceTarget;
    sourceTarget->Reset();
  }
  if (sourcePath != nullptr) {
    path = *sourcePath;
    sourcePath->count = 0;
  }
  CopyArguments(scriptArguments, &arguments);
}

void RemoteCall::FromScriptArguments(RemoteCall* out, ClassOrObjectRef target, const FieldPath& path,
                                     const ScriptRef& scriptArguments) {
  if (out == nullptr) return;
  out->target = std::move(target);
  out->path = path;
  CopyArguments(scriptArguments, &out->arguments);
}

// A linear search in layout order; the first member whose name has the hash wins. The index is
// what path steps are made from.
int32_t FindMemberByHash(ScriptObject* object, uint32_t hash) {
  const ClassLayout* layout = platform::FindLayout(platform::ScriptVm::ClassOfObject(object));
  if (layout == nullptr) return -1;
  for (int32_t m = 0; m < layout->MemberCount(); ++m) {
    if (NameHash(layout->Member(static_cast<uint32_t>(m))->name.View()) == hash) return m;
  }
  return -1;
}

bool RemoteCall::FromScriptCall(RemoteCall* out, const ScriptRef& call) {
  const platform::MemberRefData* data = MemberRef::DataOf(call);
  if (out == nullptr || data == nullptr || !data->target || data->target->IsDestroyed()) return false;
  const int32_t member = FindMemberByHash(data->target.Get(), data->memberHash);
  ScriptClass* targetClass = platform::ScriptVm::ClassOfObject(data->target.Get());
  if (member < 0 || targetClass == nullptr) return false;
  FieldPath path;
  if (!path.Push(FieldPath::MemberStep(static_cast<uint32_t>(member)))) return false;
  // The record names the class, not the object the call was made on. `out` is written only from
  // here on, after every check, so a refused call leaves it as it was.
  out->target = ClassOrObjectRef::FromClass(ClassRef::FromClass(targetClass));
  out->path = path;
  out->arguments = data->arguments;
  return true;
}

// The class name stays empty when the target has no class.
RemoteCallDescription DescribeRemoteCall(const RemoteCall& call) {
  RemoteCallDescription out;
  const ClassRef scriptClass = call.target.GetClass();
  if (scriptClass.Get() != nullptr) out.className = scriptClass->Name();
  out.pathText = FormatFieldPathOf(call.target, call.path);
  return out;
}

}  // namespace engine
