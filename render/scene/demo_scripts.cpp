/*
 * Lends a demo the entity-reference and vector script classes when the run has none, and takes
 * back just those at the end.
 */
#include "render/scene/demo_scripts.h"

#include <string>

#include "core/entity/entity_script.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_vector.h"

namespace engine {

DemoScriptScope::DemoScriptScope(const char* prefix) : vm_(&scope_.Vm()) {
  const std::string name = prefix != nullptr ? prefix : "Demo";
  // Remembered because the destructor may clear only the slots filled here; a class of the run's
  // own must stay.
  ownEntityClass_ = EntityRefClassSlot().IsNull();
  if (ownEntityClass_) {
    entityClass_ = vm_->CreateClass(name + "Entity");
    const ScriptSizeCallable size = [] { return EntityRefNativeSize(); };
    const ScriptSizeCallable alignment = [] { return EntityRefNativeAlignment(); };
    entityClass_->SetCallbacks(&size, &alignment, nullptr);
    EntityRefClassSlot().Assign(entityClass_.Get());
  }
  ownVectorClass_ = GetScriptVectorClass() == nullptr;
  if (ownVectorClass_) {
    vectorClass_ = vm_->CreateClass(name + "Vector");
    SetScriptVectorCallbacks(vectorClass_.Get());
    SetScriptVectorClass(vectorClass_.Get());
  }
}

DemoScriptScope::~DemoScriptScope() {
  // The global slots are emptied before the scope's own references are dropped, and both happen
  // while scope_, declared first and so destroyed last, still holds the VM.
  if (ownVectorClass_) SetScriptVectorClass(nullptr);
  if (ownEntityClass_) EntityRefClassSlot().Release();
  vectorClass_ = ClassRef();
  entityClass_ = ClassRef();
}

}  // namespace engine
