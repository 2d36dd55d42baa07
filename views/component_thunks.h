#pragma once
// Script members that every camera component class shares through its
// EntityComponent base: the component's entity as a property and the
// method that makes a new entity for it.
#include "core/entity/entity_component.h"
#include "script/utility/bound_thunks.h"

namespace engine::view_thunks {

template <class T, T* (*Resolve)(ScriptObject*)>
bool EntityProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<T>(vm, self, argc, value, Resolve, [&](T& component) {
    if (argc == 0) {
      ScriptRef entity;
      component.GetEntityScriptObject(&entity);
      return ReturnObject(value, static_cast<ScriptRef&&>(entity));
    }
    ScriptObject* object = nullptr;
    if (!script::SetterObject(vm, value, &object)) return;
    const ScriptRef ref(object);
    component.SetEntityFromScriptRef(&ref);
  });
}

template <class T, T* (*Resolve)(ScriptObject*)>
bool CreateEntityThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return script::RunBoundMethod<T>(vm, self, argc, 1, argv, Resolve, [&](T& component, ScriptArguments& args) {
    const EngineString& name = args.String(0);
    if (args.Failed()) return;
    component.CreateEntity(name.CStr());
  });
}

}  // namespace engine::view_thunks
