/*
 * Makes script objects that bind a target object to one of its members, and calls them later.
 * Create derives the member's hash from the target's class and the name, and stores it with a
 * count of the target in the new object's native part. The other functions reach that data through
 * DataOf, and Invoke looks the member up again by hash in the target class's VM at call time.
 */
#include "platform/scriptvm/member_ref.h"

#include "engine/hash.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/member_names.h"
#include "platform/scriptvm/script_vm.h"

namespace engine::platform {

namespace {

void DestroyData(ScriptNativePart* part) {
  delete static_cast<MemberRefData*>(part->word);
  part->word = nullptr;
}
// The address of this table marks a native part as member reference data: DataOf compares it
// before casting the word.
constexpr ScriptHolderTable kMemberRefHolder = {&DestroyData};

int32_t DeclaredParameterCount(ScriptObject* target, std::string_view memberName) {
  const ClassLayout* layout = FindLayout(ScriptVm::ClassOfObject(target));
  if (layout == nullptr) return 0;
  const int32_t index = layout->FindMember(memberName);
  const MemberInfo* member = index >= 0 ? layout->Member(static_cast<uint32_t>(index)) : nullptr;
  return member != nullptr && member->IsCallable() ? static_cast<int32_t>(member->parameters.size()) : 0;
}

}  // namespace

bool MemberRef::Create(ScriptVm* vm, ScriptObject* target, std::string_view memberName, ScriptRef* out,
                       int32_t parameterCount) {
  out->Reset();
  if (vm == nullptr || target == nullptr || target->IsDestroyed()) return false;
  ScriptRef made;
  vm->CreateObject(vm->ObjectAllocator(), vm->MemberRefClass(), &made);
  if (!made) return false;
  // A count of 0 or more is taken as given, so 0 means no parameters while -1 asks the class
  // layout.
  auto* data = new MemberRefData{ScriptRef(target), MemberHashOfName(ScriptVm::ClassOfObject(target), memberName),
                                 parameterCount >= 0 ? parameterCount : DeclaredParameterCount(target, memberName), {}};
  if (!made->InstallNativePart(&kMemberRefHolder, data)) {
    // The part owns the data once the install succeeds; until then DestroyData will not run for
    // it.
    delete data;
    return false;
  }
  *out = std::move(made);
  return true;
}

bool MemberRef::CreateCall(ScriptVm* vm, ScriptObject* target, std::string_view memberName,
                           std::vector<ScriptValue> arguments, ScriptRef* out) {
  if (!Create(vm, target, memberName, out)) return false;
  DataOf(*out)->arguments = std::move(arguments);
  return true;
}

MemberRefData* MemberRef::DataOf(const ScriptRef& ref) {
  if (!ref || ref->IsDestroyed()) return nullptr;
  ScriptNativePart* part = ref->NativePart();
  if (part == nullptr || part->holder != &kMemberRefHolder) return nullptr;
  return static_cast<MemberRefData*>(part->word);
}

int32_t MemberRef::GetParameterCount(const ScriptRef& ref) {
  const MemberRefData* data = DataOf(ref);
  return data != nullptr ? data->parameterCount : -1;
}

ScriptObject* MemberRef::GetTarget(const ScriptRef& ref) {
  const MemberRefData* data = DataOf(ref);
  return data != nullptr ? data->target.Get() : nullptr;
}

bool MemberRef::Invoke(const ScriptRef& ref, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  const MemberRefData* data = DataOf(ref);
  if (data == nullptr || !data->target || data->target->IsDestroyed()) return false;
  ScriptClass* targetClass = ScriptVm::ClassOfObject(data->target.Get());
  ScriptVm* vm = targetClass != nullptr ? targetClass->Vm() : nullptr;
  if (vm == nullptr) return false;
  ScriptRef target = data->target;  // the call may drop the reference
  // The arguments stored by CreateCall are not added here; a caller that wants them passes them in
  // argv.
  return vm->InvokeByHash(target.Get(), data->memberHash, argc, argv, result);
}

}  // namespace engine::platform
