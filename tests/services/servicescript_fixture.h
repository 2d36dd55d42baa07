#pragma once
// A script VM and environment installed for the online-service script layer's
// tests, with helpers to declare script classes with fields and to define the
// layer's own classes on classes built under test names.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "services/script/script_classes.h"
#include "engine/document/member_document.h"
#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/class_layout.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"

namespace engine {

class ServiceScriptTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetScriptEnvironment(&environment_); }
  void TearDown() override {
    for (int32_t i = 0; i < ScriptTypeClassCount; ++i) {
      if (ClassHandle* handle = ScriptTypeClassHandle(ScriptTypeShutdownOrder()[i])) handle->ref.Release();
    }
    SetScriptEnvironment(previous_);
  }

  // A script class with data members {name, type}.
  ClassRef Declare(const std::string& name, std::initializer_list<std::pair<const char*, ScriptType>> fields,
                   const ClassRef& parent = ClassRef()) {
    ClassRef made = environment_.BuildClass(name);
    platform::ClassLayout* layout = platform::LayoutOf(made.Get());
    for (const auto& field : fields) layout->AddMember(field.first, platform::FieldMember, field.second);
    if (parent) layout->SetParent(parent);
    return made;
  }
  // One of the layer's classes, defined on a class built under a test name.
  ClassRef Define(uint32_t classHash, const std::string& name) {
    ClassRef made = environment_.BuildClass(name);
    EXPECT_TRUE(DefineScriptTypeClass(classHash, made.Get()));
    return made;
  }
  ScriptRef New(const ClassRef& scriptClass) {
    ScriptRef object;
    vm_.CreateObject(vm_.ObjectAllocator(), scriptClass, &object);
    return object;
  }
  static ScriptValue Field(const ScriptRef& object, uint32_t index) {
    ScriptValue value;
    platform::GetField(object.Get(), index, &value);
    return value;
  }
  static MemberDocument Parse(std::string_view text) {
    MemberDocument document;
    EXPECT_TRUE(MemberDocument::ParseView(text, document)) << text;
    return document;
  }
  static std::string Text(const MemberDocument& document) {
    EngineString text;
    MemberDocument::ToText(&document, text, MemberTextCompact, 0);
    return std::string(text.View());
  }
  ScriptRef IntArray(std::initializer_list<int32_t> values) {
    ScriptRef array;
    NewScriptArray(&array, ScriptType::Int());
    for (int32_t v : values) GetScriptArray(array)->PushBack(ScriptValue::FromInt(v));
    return array;
  }

  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
  LogCapture log_;
};

}  // namespace engine
