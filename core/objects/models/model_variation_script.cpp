// The model variation part's script class: seven methods, no declared
// members, no properties.
#include "core/objects/models/model_variations.h"
#include "core/objects/script/part_thunks.h"
#include "script/binding/signature.h"
#include "script/jobbindings/native_class.h"

namespace engine {

namespace {

using part_thunks::Thunk;
using namespace expect;
// The result type comes first and the argument types follow, so Check<Void, String> is the checker
// for a method that takes one string and returns nothing.
template <ExpectedType R, ExpectedType... A>
constexpr ScriptSignatureChecker Check = &CheckSignatureOf<R, A...>;

// The table is a function-local static: the first call fills it through the lambda and each later
// call returns the same pointer. GetBindingTable and the traits below therefore hand out one
// shared table.
ScriptBindingTable* BuildTable() {
  static ScriptBindingTableOf<ModelVariationPart::TableEntries> table(
      [](ScriptBindingTableOf<ModelVariationPart::TableEntries>& t) {
        // Slots are handed out in call order, from 0 for SetVariation to 6 for RestoreNodeStates.
        // A new line in the middle moves the methods after it to other slots, while one at the end
        // leaves the existing slots alone.
        int32_t slot = 0;
        auto method = [&](uint32_t hash, ScriptMethodThunk thunk, ScriptSignatureChecker checker) {
          t.AddMethod(hash, thunk, checker, t.Slot(slot++));
        };
        method(0x2359d17fu, Thunk<&ModelVariationPart::SetVariation>, Check<Void, String>);
        method(0xe2d9e583u, Thunk<&ModelVariationPart::HideAllMeshNodes>, Check<Void>);
        method(0x056c6e72u, Thunk<&ModelVariationPart::ShowNode>, Check<Void, String>);
        method(0xf31a07ebu, Thunk<&ModelVariationPart::HideNode>, Check<Void, String>);
        method(0xae9b7f1au, Thunk<&ModelVariationPart::SetInstanceInt>, Check<Void, Int>);
        method(0x043cfa97u, Thunk<&ModelVariationPart::PreviewVariation>, Check<Void, String>);
        method(0x38482647u, Thunk<&ModelVariationPart::RestoreNodeStates>, Check<Void>);
      });
  return &table;
}

// Compile-time settings for the NativeScriptClass instance below, through which the Register and
// Release functions at the end of the file go. Table() calls BuildTable, so the class is bound to
// the same methods that GetBindingTable returns.
struct ModelVariationClassTraits {
  using Native = ModelVariationPart;
  static constexpr const char* Name = "ModelVariationPart";
  static constexpr uint32_t ClassNameHash = ModelVariationPart::ClassHash;
  static constexpr NativeHold Hold = NativeHold::Weak;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return BuildTable(); }
};
using ModelVariationClass = NativeScriptClass<ModelVariationClassTraits>;

}  // namespace

ScriptBindingTable* ModelVariationPart::GetBindingTable() { return BuildTable(); }
void ModelVariationPart::RegisterScriptClass(ScriptClass* scriptClass) { ModelVariationClass::Register(scriptClass); }
void ModelVariationPart::RegisterScriptAlias(ScriptClass* scriptClass) { ModelVariationClass::RegisterAlias(scriptClass); }
void ModelVariationPart::RegisterScriptCallables(ScriptClass* scriptClass) {
  ModelVariationClass::RegisterCallablesOnly(scriptClass);
}
ClassRef ModelVariationPart::RegisteredScriptClass() { return ModelVariationClass::Handle().Get(); }
void ModelVariationPart::RegisterScriptClassWith(ScriptEnvironment* environment) {
  ModelVariationClass::RegisterWith(environment);
}

void ModelVariationPart::ReleaseScriptClass(ScriptEnvironment* environment) {
  ModelVariationClass::Release(environment);
}

}  // namespace engine
