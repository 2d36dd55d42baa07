/*
 * Calls the debug drawing functions as a script would, by hash through a script machine, and reads
 * what arrived in the display's list of draws. The fixture installs its own machine and vector
 * class as the current ones, then registers the functions. The tests cover one draw of each kind,
 * wrong arguments, values that are not finite and the limit for one frame. The display outlives
 * each test, so its list is emptied before and after.
 */
#include "physics/debug_display_functions.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/script/script_environment.h"
#include "physics/physics_module.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_vector.h"

namespace engine {
namespace {

class DebugDisplayFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The current machine is global: the old one is kept so that TearDown can put it back before
    // vm dies with the fixture.
    previousVm = SetScriptVm(&vm);
    vectorClass = vm.CreateClass("TestVector");
    SetScriptVectorCallbacks(vectorClass.Get());
    // NewScriptVector3 is given no class, so the class has to be current before Vector is called.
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
    // Detach gives up ref's reference to the value, so ref's destructor does not release the
    // object.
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
  // The calls above ran in the order of the hash table, so the draw at index i came from function
  // i and must have kind i.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(draws[i].kind, i);
  EXPECT_EQ(draws[0].points[1].z, 6.0f);
  EXPECT_EQ(draws[0].colour, 0x7f00ff00u);
  EXPECT_EQ(draws[3].size, 0.5f);
  EXPECT_EQ(draws[4].text, "hello");
  EXPECT_EQ(draws[5].points[0].x, 0.0f);
  EXPECT_EQ(draws[6].points[2].x, 2.0f);
}

TEST_F(DebugDisplayFunctionsTest, WrongArgumentsDrawNothing) {
  // Function 0 takes three arguments; with two, nothing is drawn.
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

// A point or size that is not finite is refused with a script error and
// draws nothing; finite ones still draw.
TEST_F(DebugDisplayFunctionsTest, ValuesThatAreNotFiniteAreRefused) {
  const float nan = std::nanf("");
  struct Case {
    int function;
    Float3 point;
    float size;
  };
  // size is read only for function 3; the other rows leave it at 0.
  const Case cases[] = {
      {0, {nan, 0, 0}, 0.0f}, {2, {0, INFINITY, 0}, 0.0f}, {3, {0, 0, -INFINITY}, 1.0f}, {3, {0, 0, 0}, nan},
      {3, {0, 0, 0}, INFINITY}, {5, {nan, nan, nan}, 0.0f}, {6, {INFINITY, 0, 0}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    ScriptValue args[4];
    int32_t argc = 3;
    switch (c.function) {
      case 3:
        Vector(&args[0], c.point);
        args[1].SetFloat(c.size);
        args[2].SetInt(1);
        break;
      case 5:
        args[0].SetString("t");
        Vector(&args[1], c.point);
        args[2].SetInt(1);
        break;
      case 6:
        Vector(&args[0], {0, 0, 0});
        Vector(&args[1], {1, 0, 0});
        // The bad point comes after two finite ones, so a check of the first corner alone would
        // miss it.
        Vector(&args[2], c.point);
        args[3].SetInt(1);
        argc = 4;
        break;
      // Functions 0 and 2 take two points and a colour; the bad point is the second.
      default:
        Vector(&args[0], {0, 0, 0});
        Vector(&args[1], c.point);
        args[2].SetInt(1);
    }
    ScriptValue result;
    // Without this, the error of the case before would satisfy the check below.
    vm.ClearError();
    vm.InvokeByHash(nullptr, DebugDisplayFunctionHashes[c.function], argc, args, &result);
    EXPECT_NE(vm.GetError().code, 0);
    EXPECT_TRUE(phx::DebugDisplay::Get().draws.empty());
  }
}

// The display keeps one frame's draws, at most MaxDraws of them: a script
// drawing in a loop every frame holds no more than that, and the frame's
// end lets them go.
TEST_F(DebugDisplayFunctionsTest, DrawsLastOneFrameAndAreBounded) {
  ScriptValue text[2];
  text[0].SetString("again");
  text[1].SetInt(1);
  ScriptValue result;
  // The fixture does not reset this counter, so only its growth is compared.
  const uint64_t droppedBefore = phx::DebugDisplay::Get().droppedDraws;
  for (int frame = 0; frame < 2; ++frame) {
    // Ten calls past the limit in each frame are dropped instead of stored; two frames give the 20
    // counted at the end.
    for (size_t i = 0; i < phx::DebugDisplay::MaxDraws + 10; ++i) {
      vm.InvokeByHash(nullptr, DebugDisplayFunctionHashes[4], 2, text, &result);
    }
    EXPECT_EQ(phx::DebugDisplay::Get().draws.size(), phx::DebugDisplay::MaxDraws);
    // Empties the list, so the second frame gets the full limit again.
    PhysicsModule::FrameMaintenance();
    EXPECT_TRUE(phx::DebugDisplay::Get().draws.empty());
  }
  EXPECT_EQ(phx::DebugDisplay::Get().droppedDraws, droppedBefore + 20);
  // Going over the limit is no script error, unlike a refused argument.
  EXPECT_EQ(vm.GetError().code, 0);
}

}  // namespace
}  // namespace engine
