#pragma once
// Objects for the module component tests: an owner with a model object part
// (a model instance of its own and an entity) and the component parts under
// test; script classes of the two components made by a fixture VM, whose
// declared members record the events they receive.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/components/animated_model.h"
#include "core/components/effect_list.h"
#include "core/entity/entity.h"
#include "core/objects/models/model_object.h"
#include "core/scene/model_instance.h"
#include "entity_script_support.h"
#include "script/jobbindings/component_classes.h"
#include "script/jobbindings/native_class.h"

namespace engine::comptest {

struct Owner {
  CompositeObject* object = new CompositeObject();
  ModelObject* modelPart = new ModelObject();
  ModelInstance* model = new ModelInstance();

  explicit Owner(const char* name = "owner") {
    object->name = EngineString(std::string_view(name));
    modelPart->SetOwner(object);
    modelPart->model = model;
    modelPart->component.CreateEntity(name);
    Add(modelPart);
  }
  ~Owner() {
    // The model goes here, not through the scene it never joined.
    modelPart->model = nullptr;
    delete object;
    delete model;
  }
  void Add(RefHolderBase* part) {
    part->SetOwner(object);
    object->parts.Grow(ElementWordOf<RefHolderBase*>(), &part);
  }
  Entity* GetEntity() const { return modelPart->GetEntity(); }
};

// A VM with the two component classes defined; each event member records
// "<hash>:<first argument>[,<second>]".
class ComponentScriptFixture : public EntityScriptFixture {
 public:
  ComponentScriptFixture() {
    modelClass = vm.CreateClass("AnimatedModelComponent");
    DefineAnimatedModelClass(modelClass.Get());
    effectClass = vm.CreateClass("EffectListComponent");
    DefineEffectListClass(effectClass.Get());
    for (uint32_t hash : {0xb0ad5602u, 0x1a8aaa82u, 0x14b2b4c0u, 0xd4b05a79u, 0xd335b9f5u, 0x5f4c341du, 0x6f83d4e0u,
                          0x861c7dd0u, 0xb15db9f7u}) {
      vm.ImplementMember(modelClass->Scope(), hash,
                         [this, hash](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                           char head[16];
                           std::snprintf(head, sizeof head, "%08x:", hash);
                           std::string line = head;
                           if (argc > 0 && argv[0].Is(ScriptValueTag::String)) line += argv[0].AsString()->CStr();
                           if (argc > 1 && argv[1].Is(ScriptValueTag::Int)) line += "," + std::to_string(argv[1].AsInt());
                           events.push_back(line);
                           return false;
                         });
    }
  }
  ~ComponentScriptFixture() {
    ReleaseComponentClasses(&environment);
    modelClass.Reset();
    effectClass.Reset();
  }
  // The part's script object (a weak reference to it) of the class.
  void Wrap(RefHolderBase* part, const ClassRef& cls) {
    ScriptObject* made = nullptr;
    if (auto* m = dynamic_cast<AnimatedModelComponent*>(part)) {
      made = WrapAs(m, cls);
    } else if (auto* e = dynamic_cast<EffectListComponent*>(part)) {
      made = WrapAs(e, cls);
    }
    part->scriptObject = ScriptRef::Adopt(made);
  }
  std::vector<std::string> Pump() {
    vm.EventQueue().Pump();
    std::vector<std::string> out;
    out.swap(events);
    return out;
  }

  ClassRef modelClass;
  ClassRef effectClass;
  std::vector<std::string> events;

 private:
  template <class T>
  ScriptObject* WrapAs(T* part, const ClassRef& cls) {
    ScriptObject* made = nullptr;
    ScriptInitializer attach = [part](ScriptObject* instance, void*) {
      native_class_detail::InstallWeakHolder(instance, part, part->WeakBlockSlot());
      return false;
    };
    native_class_detail::CreateInstanceWith(&made, nullptr, &cls, static_cast<ScriptInitializer&&>(attach));
    return made;
  }
};

}  // namespace engine::comptest
