/*
 * Covers the script environment, which keeps handlers by name hash and runs them when a class is
 * built or the global functions are bound. The tests follow a handler from registration through
 * BuildClass or BindGlobalFunctions to its effect, and through Unregister and UnloadClass. The
 * last test installs an environment process-wide and sees it leave with its destructor.
 */
#include "engine/script/script_environment.h"

#include <gtest/gtest.h>

#include <vector>

#include "script/binding/thunk.h"

namespace engine {
namespace {

using namespace engine::literals;

// The environment is given the VM's address, so the VM is declared first and destroyed last.
class ScriptEnvironmentTest : public ::testing::Test {
 protected:
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
};

TEST_F(ScriptEnvironmentTest, LoadersRunInRegistrationOrderWhenTheClassIsBuilt) {
  std::vector<int> order;
  std::vector<ScriptClass*> seen;
  ScriptEnvironmentHandler first = [&](ScriptClass* scriptClass) {
    order.push_back(1);
    seen.push_back(scriptClass);
  };
  ScriptEnvironmentHandler second = [&](ScriptClass* scriptClass) {
    order.push_back(2);
    seen.push_back(scriptClass);
    // Registering while the environment runs loaders is allowed.
    environment.Register("Later"_nh, &first);
  };
  ScriptEnvironmentHandler other = [&](ScriptClass*) { order.push_back(3); };
  environment.Register("Motor"_nh, &first);
  environment.Register("Wheel"_nh, &other);
  environment.Register("Motor"_nh, &second);
  EXPECT_EQ(environment.HandlerCount("Motor"_nh), 2);

  // Looking a class up does not build it.
  EXPECT_FALSE(environment.Find("Motor"_nh));
  ClassRef motor = environment.BuildClass("Motor");
  ASSERT_TRUE(motor);
  EXPECT_EQ(motor->NameHash(), "Motor"_nh);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(seen, (std::vector<ScriptClass*>{motor.Get(), motor.Get()}));

  // Built once: later calls return the same class without running loaders.
  EXPECT_EQ(environment.BuildClass("Motor").Get(), motor.Get());
  EXPECT_EQ(order.size(), 2u);
  EXPECT_EQ(environment.Find("Motor"_nh).Get(), motor.Get());
  EXPECT_EQ(environment.Find("Motor"_nh, "Motor", 6).Get(), motor.Get());
  // The text is compared as well as the hash: the right hash with another name finds nothing. The
  // length 6 is five letters and the closing zero.
  EXPECT_FALSE(environment.Find("Motor"_nh, "Rotor", 6));
  // Registered by the loader during the one build; a second run would have made it 2.
  EXPECT_EQ(environment.HandlerCount("Later"_nh), 1);
}

TEST_F(ScriptEnvironmentTest, UnregisterRemovesEveryHandlerUnderTheHash) {
  int runs = 0;
  ScriptEnvironmentHandler loader = [&runs](ScriptClass*) { ++runs; };
  environment.Register("Motor"_nh, &loader);
  environment.Register("Motor"_nh, &loader);
  environment.RegisterHash("Motor"_nh, &loader);
  environment.Register("Wheel"_nh, &loader);
  // Register and RegisterHash fill the same list, and the same handler registered twice counts
  // twice, so 2 + 1 are removed.
  EXPECT_EQ(environment.Unregister("Motor"_nh), 3);
  EXPECT_EQ(environment.Unregister("Motor"_nh), 0);
  EXPECT_EQ(environment.HandlerCount("Wheel"_nh), 1);
  environment.BuildClass("Motor");
  EXPECT_EQ(runs, 0);
  environment.BuildClass("Wheel");
  EXPECT_EQ(runs, 1);

  // Handlers are copies: the caller's own may go.
  {
    ScriptEnvironmentHandler temporary = [&runs](ScriptClass*) { runs += 10; };
    environment.Register("Gear"_nh, &temporary);
  }
  environment.BuildClass("Gear");
  EXPECT_EQ(runs, 11);
  // Motor counts too: it was built although no loader was left for it.
  EXPECT_EQ(environment.ClassCount(), 3);
  EXPECT_TRUE(environment.UnloadClass("Gear"_nh));
  EXPECT_FALSE(environment.UnloadClass("Gear"_nh));
  EXPECT_FALSE(environment.Find("Gear"_nh));
}

// Returns true early when the argument count or type is wrong, before anything is written to the
// result.
bool ClampThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  int32_t value = args.Int(0);
  if (args.Failed()) return true;
  ReturnInt(result, value < 0 ? 0 : value);
  return EndCall(vm);
}

TEST_F(ScriptEnvironmentTest, GlobalFunctionBindersBindIntoTheGlobalScope) {
  ScriptEnvironmentHandler binder = [](ScriptClass* global) {
    ScriptVm::BindMethod(global->Scope(), "clamp"_nh, &ClampThunk, nullptr, nullptr);
  };
  environment.RegisterHash("clamp"_nh, &binder);
  EXPECT_EQ(environment.BindGlobalFunctions(), 1);
  EXPECT_EQ(environment.GlobalClass()->Scope(), environment.GlobalScope());

  ScriptValue argv[1] = {ScriptValue::FromInt(-4)};
  ScriptValue result;
  ASSERT_TRUE(vm.InvokeByHash(nullptr, "clamp"_nh, 1, argv, &result));
  EXPECT_EQ(result.AsInt(), 0);
  EXPECT_EQ(vm.GetError().code, 0);

  // The global function checks its count too.
  ASSERT_TRUE(vm.InvokeByHash(nullptr, "clamp"_nh, 0, nullptr, &result));
  // InvokeByHash still answers true; the refusal shows as the VM's error. BeginFunctionCall stops
  // the thunk before the null argument list is read.
  EXPECT_EQ(vm.GetError().code, platform::ScriptErrorArgumentCount);
}

TEST(ScriptEnvironmentGlobalTest, InstallingTheEnvironmentInstallsItsVm) {
  // An environment left installed by an earlier test would fail here.
  ASSERT_EQ(GetScriptEnvironment(), nullptr);
  ScriptVm vm;
  {
    ScriptEnvironment environment(&vm);
    EXPECT_EQ(SetScriptEnvironment(&environment), nullptr);
    EXPECT_EQ(GetScriptEnvironment(), &environment);
    EXPECT_EQ(GetScriptVm(), &vm);
    EXPECT_EQ(environment.ObjectAllocator(), vm.ObjectAllocator());

    // Native code far from a thunk raises errors on the installed VM.
    RaiseScriptError(nullptr, "raised without a VM at hand");
    EXPECT_EQ(vm.GetError().message, "raised without a VM at hand");
  }
  // The environment's destructor has taken itself and its VM out.
  EXPECT_EQ(GetScriptEnvironment(), nullptr);
  EXPECT_EQ(GetScriptVm(), nullptr);
}

}  // namespace
}  // namespace engine
