#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/hash.h"
#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/thunk.h"

namespace engine {
namespace {

// Two natives of different sizes: a thunk of one that read the other would
// read past it (the sanitizer build says so).
struct Tally : CountedObject {
  int32_t value = 0;
  float speed = 1.0f;
};
struct Flag : CountedObject {
  bool on = false;
};

void DestroyTally(ScriptNativePart* part) { CountedObject::Release(static_cast<Tally*>(part->word)); }
void DestroyFlag(ScriptNativePart* part) { CountedObject::Release(static_cast<Flag*>(part->word)); }
const ScriptHolderTable kTallyHolder{&DestroyTally};
const ScriptHolderTable kFlagHolder{&DestroyFlag};
size_t PartSize() { return sizeof(ScriptNativePart); }
bool ConstructTally(ScriptClass*, void*, ScriptObject* instance) {
  instance->InstallNativePart(&kTallyHolder, new Tally());
  return false;
}
bool ConstructFlag(ScriptClass*, void*, ScriptObject* instance) {
  instance->InstallNativePart(&kFlagHolder, new Flag());
  return false;
}

int32_t gRuns = 0;

// Blind to its self's class, as most thunks are: the dispatch must not
// hand it another class's object.
bool AddThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  Tally* tally = nullptr;
  if (!BeginMethodCall(vm, self, argc, 1, argv, &tally)) return true;
  ++gRuns;
  ScriptArguments args(vm, argv);
  const int32_t amount = args.Int(0);
  if (args.Failed()) return true;
  ReturnInt(result, tally->value += amount);
  return EndCall(vm);
}
bool GetSpeed(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Tally* tally = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &tally)) return true;
  ++gRuns;
  ReturnFloat(value, tally->speed);
  return EndCall(vm);
}
bool SetSpeed(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Tally* tally = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &tally)) return true;
  ++gRuns;
  ScriptArguments args(vm, value);
  const float speed = args.Float(0);
  if (args.Failed()) return true;
  tally->speed = speed;
  return EndCall(vm);
}

struct BoundSelfTest : ::testing::Test {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  ClassRef tally, flag, dial, sub;

  ClassRef Make(const char* name, bool (*construct)(ScriptClass*, void*, ScriptObject*)) {
    ClassRef made = vm.CreateClass(name);
    const ScriptSizeCallable size(&PartSize);
    const ScriptConstructCallable callable(construct);
    made->SetCallbacks(&size, nullptr, &callable);
    return made;
  }

  void SetUp() override {
    previous = SetScriptEnvironment(&environment);
    tally = Make("Tally", &ConstructTally);
    ScriptScope* scope = tally->Scope();
    ScriptVm::BindMethod(scope, NameHash("Add"), &AddThunk, nullptr, nullptr);
    ScriptVm::BindProperty(scope, NameHash("speed"), &GetSpeed, &SetSpeed, 0, nullptr);
    ScriptVm::DeclareMember(scope, NameHash("OnHit"), nullptr);
    flag = Make("Flag", &ConstructFlag);
    // A class whose native extends Tally's, declared so; and one whose
    // declaration names Tally its parent.
    dial = Make("Dial", &ConstructTally);
    platform::DeclareNativeBase(dial->NameHash(), tally->NameHash());
    sub = Make("SubTally", &ConstructTally);
    platform::LayoutOf(sub.Get())->SetParent(tally);
    gRuns = 0;
  }
  void TearDown() override {
    vm.CollectScriptGarbage();
    SetScriptEnvironment(previous);
  }

  bool Run(const std::string& source) {
    vm.ClearError();
    return vm.CompileSource("self.lua", source.data(), source.size()) && vm.GetError().code == 0;
  }
  std::string Error() const { return std::string(vm.GetError().message.View()); }
};

// A member called with a self of another class, nil, a number, a text or a
// table is a script error naming the class, the member and its self, and
// its native code never runs; a pcall catches it and the script goes on.
TEST_F(BoundSelfTest, ASelfOfAnotherClassOrNoneIsAScriptErrorBeforeTheMemberRuns) {
  struct Case {
    const char* call;
    const char* message;
  };
  const Case cases[] = {
      {"Tally.Add(Flag.new(), 1)", "Tally.Add: self: Tally expected, got Flag"},
      {"Tally.Add(nil, 1)", "Tally.Add: self: Tally expected, got nil"},
      {"Tally.Add(7, 1)", "Tally.Add: self is a number"},
      {"Tally.Add('x', 1)", "Tally.Add: self is a string"},
      {"Tally.Add({}, 1)", "Tally.Add: self is a table"},
      {"Tally.OnHit(Flag.new(), 1)", "Tally.OnHit: self: Tally expected, got Flag"},
  };
  LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_FALSE(Run(c.call));
    EXPECT_NE(Error().find(c.message), std::string::npos) << Error();
    EXPECT_NE(Error().find("self.lua:1:"), std::string::npos) << Error();
    ASSERT_TRUE(Run(std::string("local ok, why = pcall(function() return ") + c.call +
                    " end)\nassert(not ok and why:find('" + c.message + "', 1, true), why)"))
        << Error();
  }
  EXPECT_EQ(gRuns, 0);
  EXPECT_EQ(vm.Report(vm.ReportCount() - 1).kind, platform::VmReportKind::BadSelf);
}

// The class's own objects, its Lua classes' objects and the objects of the
// classes derived from it (a declared parent, a declared native base) are
// all its self.
TEST_F(BoundSelfTest, ObjectsOfTheClassAndOfClassesDerivedFromItAreItsSelf) {
  ASSERT_TRUE(Run(R"(
    local Lua = derive(Tally)
    for _, object in ipairs({Tally.new(), Lua.new(), Dial.new(), SubTally.new()}) do
      assert(Tally.Add(object, 2) == 2 and Tally.Add(object, 3) == 5)
    end
    local lua = Lua.new()
    assert(lua:Add(4) == 4)
  )")) << Error();
  EXPECT_EQ(gRuns, 9);
}

// A property's accessor never reads an object that the class's metatable
// reached but that has moved to another class since.
TEST_F(BoundSelfTest, APropertyOfAnObjectMovedToAnotherClassIsRefused) {
  ASSERT_TRUE(Run("moved = Tally.new()\nmoved.speed = 2.5\nassert(moved.speed == 2.5)")) << Error();
  EXPECT_EQ(gRuns, 2);
  ScriptValue held;
  ASSERT_TRUE(Run("function Held() return moved end"));
  ASSERT_TRUE(vm.CallScriptFunction("Held", 0, nullptr, &held));
  ASSERT_TRUE(ScriptVm::SetClass(held.AsObject(), flag));
  LogCapture log;
  EXPECT_FALSE(Run("return moved.speed"));
  EXPECT_NE(Error().find("Tally.speed: self: Tally expected, got Flag"), std::string::npos) << Error();
  EXPECT_FALSE(Run("moved.speed = 1"));
  EXPECT_NE(Error().find("Tally.speed: self: Tally expected, got Flag"), std::string::npos) << Error();
  EXPECT_EQ(gRuns, 2);
  held.Reset();
  ASSERT_TRUE(Run("moved = nil"));
}

}  // namespace
}  // namespace engine
