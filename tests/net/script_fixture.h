#pragma once
// A script VM with declared classes for the session's path, schema and
// value tests: classes get layouts (members, types, attributes, parents),
// objects keep their fields, and composite objects hand out child script
// objects through their parts.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/objects/object_part.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_containers.h"

namespace engine::testing_support {

class ScriptFixture : public ::testing::Test {
 protected:
  ScriptFixture() { previous_ = SetScriptEnvironment(&environment_); }
  ~ScriptFixture() override {
    composites_.clear();
    objects_.clear();
    classes_.clear();
    SetScriptEnvironment(previous_);
  }

  ClassRef Class(std::string_view name, ClassLayout** layout = nullptr) { return Class(name, NameHash(name), layout); }
  // A class whose hash need not be its name's, as classes built by hash alone are.
  ClassRef Class(std::string_view name, uint32_t nameHash, ClassLayout** layout = nullptr) {
    ClassRef made = vm_.CreateClass(name, nameHash);
    if (layout != nullptr) *layout = platform::LayoutOf(made.Get());
    classes_.push_back(made);
    return made;
  }
  ScriptRef Object(const ClassRef& scriptClass) {
    ScriptRef out;
    vm_.CreateObject(vm_.ObjectAllocator(), scriptClass, &out);
    return out;
  }
  // An object of the class whose native object refers to a composite with
  // one part per child.
  ScriptRef CompositeWith(const ClassRef& scriptClass, const std::vector<ScriptRef>& children) {
    const ScriptSizeCallable size = [] { return size_t{16}; };
    scriptClass->SetCallbacks(&size, nullptr, nullptr);
    auto holder = std::make_unique<Native>();
    holder->composite = new CompositeObject();
    for (const ScriptRef& child : children) {
      auto* part = new RefHolderBase();
      *part->GetScriptRef() = child;
      void* slot = holder->composite->parts.Grow(ElementWordOf<RefHolderBase*>());
      *static_cast<RefHolderBase**>(slot) = part;
    }
    ScriptRef object = Object(scriptClass);
    EXPECT_TRUE(object->InstallNativePart(&kNoDestroy, holder.get()));
    composites_.push_back(std::move(holder));
    return object;
  }

  struct Native {
    CompositeObject* composite = nullptr;
    ~Native() { delete composite; }
  };
  static void NoDestroy(ScriptNativePart*) {}
  static constexpr ScriptHolderTable kNoDestroy = {&NoDestroy};

  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
  std::vector<ClassRef> classes_;
  std::vector<ScriptRef> objects_;
  std::vector<std::unique_ptr<Native>> composites_;
};

}  // namespace engine::testing_support
