#pragma once
// A script VM with the value classes the entity layer boxes into (vector,
// orientation, matrix), the entity reference class and the node attachment
// class, installed as the process-wide environment for one test.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "core/entity/attachment_script.h"
#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/objects/script/part_script.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_vector.h"

namespace engine {

class EntityScriptFixture {
 public:
  EntityScriptFixture() {
    previousEnvironment_ = SetScriptEnvironment(&environment);
    previousVm_ = SetScriptVm(&vm);
    vectorClass = vm.CreateClass("Vector");
    SetScriptVectorCallbacks(vectorClass.Get());
    SetScriptVectorClass(vectorClass.Get());
    orientationClass = vm.CreateClass("Orientation");
    SetScriptOrientationCallbacks(orientationClass.Get());
    SetScriptOrientationClass(orientationClass.Get());
    matrixClass = vm.CreateClass("Matrix");
    const ScriptSizeCallable matrixSize = [] { return BoxedMatrixPartSize; };
    matrixClass->SetCallbacks(&matrixSize, nullptr, nullptr);
    MatrixClassHandle().ref.Assign(matrixClass.Get());
    entityClass = vm.CreateClass("EntityRef");
    const ScriptSizeCallable size = [] { return EntityRefNativeSize(); };
    const ScriptSizeCallable alignment = [] { return EntityRefNativeAlignment(); };
    entityClass->SetCallbacks(&size, &alignment, nullptr);
    EntityRefClassSlot().Assign(entityClass.Get());
    attachmentClass = vm.CreateClass("NodeAttachment");
    const ScriptSizeCallable partSize = [] { return sizeof(ScriptNativePart); };
    attachmentClass->SetCallbacks(&partSize, nullptr, nullptr);
    NodeAttachmentClassSlot().Assign(attachmentClass.Get());
  }
  ~EntityScriptFixture() {
    NodeAttachmentClassSlot().Release();
    EntityRefClassSlot().Release();
    MatrixClassHandle().ref.Release();
    SetScriptOrientationClass(nullptr);
    SetScriptVectorClass(nullptr);
    SetScriptVm(previousVm_);
    SetScriptEnvironment(previousEnvironment_);
  }

  ScriptRef Vector(const Float3& value) {
    ScriptRef out;
    NewScriptVector3(value, &out);
    return out;
  }
  Float3 ReadVector(const ScriptRef& ref) {
    Float3 out{-99, -99, -99};
    EXPECT_TRUE(ReadScriptVector3(ref, &out));
    return out;
  }
  ScriptRef Matrix(const Matrix4& m) {
    ScriptRef out;
    CreateMatrixScriptObject(&out, &m);
    return out;
  }
  ScriptRef EntityObject(Entity* entity) {
    ScriptRef out;
    NewEntityScriptObject(entity, &out);
    return out;
  }
  // An entity at `at` following an anchor there (owners of sensors and
  // queries are placed by their attachment); both entities go to `made` for
  // the test to release. The entity's script object.
  ScriptRef AnchoredEntity(const Float3& at, std::vector<Entity*>* made) {
    Entity* anchor = Entity::Create("anchor");
    anchor->SetWorldMatrix(Matrix4::Translation(at));
    Entity* e = Entity::Create("member");
    e->SetWorldMatrix(Matrix4::Translation(at));
    e->AttachToEntity(anchor);
    made->push_back(e);
    made->push_back(anchor);
    return EntityObject(e);
  }
  // A member called by hash as scripts call it; its result.
  ScriptValue Call(ScriptObject* self, uint32_t hash, std::initializer_list<ScriptValue> args = {}) {
    ScriptValue argv[4];
    int32_t argc = 0;
    for (const ScriptValue& a : args) {
      if (argc < 4) argv[argc++] = a;
    }
    ScriptValue result;
    vm.InvokeByHash(self, hash, argc, argv, &result);
    return result;
  }
  // The pending script error's presence, cleared for the next step.
  bool TakeError() {
    const bool had = vm.GetError().code != 0;
    vm.ClearError();
    return had;
  }

  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ClassRef vectorClass;
  ClassRef orientationClass;
  ClassRef matrixClass;
  ClassRef entityClass;
  ClassRef attachmentClass;

 private:
  ScriptEnvironment* previousEnvironment_ = nullptr;
  ScriptVm* previousVm_ = nullptr;
};

}  // namespace engine
