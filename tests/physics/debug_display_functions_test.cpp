#include "physics/debug_display_functions.h"

#include <gtest/gtest.h>

#include "engine/script/script_environment.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_vector.h"

namespace engine {
namespace {

class DebugDisplayFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousVm = SetScriptVm(&vm);
    vectorClass = vm.CreateClass("TestVector");
    SetScriptVectorCallbacks(vectorClass.Get());
    SetScriptVectorClass(vectorClass.Get());
    environment = new ScriptEnvironment(&vm);
    ASSERT_TRUE(RegisterDebugDisplayFunctions(environment));
    EXPECT_EQ(environment->BindGlobalFunctions(), 7);
    phx::DebugDisplay::Get().draws.clear();
  }
  void TearDown() override {
    delete environment;
    SetScriptVectorClass(nullptr);
    SetScriptVm(previousVm);
    phx::DebugDisplay::Get().draws.clear();
  }
  void Vector(ScriptValue* v, const Float3& f) {
    ScriptRef ref;
    NewScriptVector3(f, &ref);
    v->AdoptObject(ref.Detach());
  }
  ScriptVm vm;
  ScriptVm* previousVm = nullptr;
  ClassRef vectorClass;
  ScriptEnvironment* environment = nullptr;
};

TEST_F(DebugDisplayFunctionsTest, EachFunctionDrawsItsKind) {
  ScriptValue pair[3];
  Vector(&pair[0], {1, 2, 3});
  Vector(&pair[1], {4, 5, 6});
  pair[2].SetInt(0x7f00ff00);
  ScriptValue result;
  // True: the call reached the function.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(vm.InvokeByHash(nullptr, DebugDisplayFunctionHashes[i], 3, pair, &result));
  ScriptValue sized[3];
  Vector(&sized[0], {1, 1, 1});
  sized[1].SetFloat(0.5f);
  sized[2].SetInt(7);
  EXPECT_TRUE(vm.InvokeByHash(nullptr, DebugDisplayFunctionHashes[3], 3, sized, &result));
  ScriptValue text[2];
  text[0].SetString("hello");
  text[1].SetInt(9);
  EXPECT_TRUE(vm.InvokeByHash(nullptr, DebugDisplayFunctionHashes[4], 2, text, &result));
  ScriptValue textAt[3];
  textAt[0].SetString("there");
  textAt[1].SetObject(nullptr);  // a null vector draws at the origin
  textAt[2].SetInt(1);
  EXPECT_TRUE(vm.InvokeByHash(nullptr, DebugDisplayFunctionHashes[5], 3, textAt, &result));
  ScriptValue triple[4];
  for (int i = 0; i < 3; ++i) Vector(&triple[i], {float(i), 0, 0});
  triple[3].SetInt(3);
  EXPECT_TRUE(vm.InvokeByHash(nullptr, DebugDisplayFunctionHashes[6], 4, triple, &result));

  const auto& draws = phx::DebugDisplay::Get().draws;
  ASSERT_EQ(draws.size(), 7u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(draws[i].kind, i);
  EXPECT_EQ(draws[0].points[1].z, 6.0f);
  EXPECT_EQ(draws[0].colour, 0x7f00ff00u);
  EXPECT_EQ(draws[3].size, 0.5f);
  EXPECT_EQ(draws[4].text, "hello");
  EXPECT_EQ(draws[5].points[0].x, 0.0f);
  EXPECT_EQ(draws[6].points[2].x, 2.0f);
}

TEST_F(DebugDisplayFunctionsTest, WrongArgumentsDrawNothing) {
  ScriptValue two[2];
  two[0].SetString("x");
  two[1].SetInt(1);
  ScriptValue result;
  vm.InvokeByHash(nullptr, DebugDisplayFunctionHashes[0], 2, two, &result);
  EXPECT_NE(vm.GetError().code, 0) << "argument count";
  ScriptValue swapped[2];
  swapped[0].SetInt(1);
  swapped[1].SetString("x");
  vm.InvokeByHash(nullptr, DebugDisplayFunctionHashes[4], 2, swapped, &result);
  EXPECT_NE(vm.GetError().code, 0) << "argument type";
  EXPECT_TRUE(phx::DebugDisplay::Get().draws.empty());
}

}  // namespace
}  // namespace engine
