/*
 * Runs Lua source against a small native class and checks that names from a static table and the
 * raw hashes reach the same members. The fixture installs a script environment and registers a
 * loader under the class hash; the loader binds native thunks to the class it is handed, and
 * scripts then call through them. Thunks share one shape: a Begin call validates and finds the
 * native object, arguments are read and checked, then EndCall finishes. Errors come back as text
 * on the VM, which the tests compare by prefix. The later tests need no VM: they hand rows
 * straight to the table checker, the summary parser and the summary checker.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/hash.h"
#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "engine/script/script_names.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/values/script_vector.h"

namespace engine {
namespace {

// A class registered by its hash alone, as modules register theirs, with
// members whose hashes are no name's: only the name table names them.
constexpr uint32_t kWalker = 0x5eed0001u;
constexpr uint32_t kSetPace = 0x5eed0002u;
constexpr uint32_t kPace = 0x5eed0003u;
constexpr uint32_t kOnStep = 0x5eed0004u;
constexpr uint32_t kAim = 0x5eed0005u;
constexpr uint32_t kNudge = 0x5eed0006u;
constexpr uint32_t kDouble = 0x5eed0007u;

// The first column is the hash of the owning class and the third that of the member. A Class row
// carries its own hash twice, and a global function has 0 as its owner.
constexpr ScriptNameRow kRows[] = {
    {kWalker, ScriptNameKind::Class, kWalker, "Walker", "a walker"},
    {kWalker, ScriptNameKind::Method, kSetPace, "SetPace", "sets the pace"},
    {kWalker, ScriptNameKind::Property, kPace, "Pace", "the pace"},
    {kWalker, ScriptNameKind::Member, kOnStep, "OnStep", "runs at each step"},
    {kWalker, ScriptNameKind::Method, kAim, "Aim", "aims at a point"},
    {kWalker, ScriptNameKind::Method, kNudge, "Nudge", "adds to the pace"},
    {0, ScriptNameKind::Function, kDouble, "Double", "twice a number"},
};
// A namespace-scope object, so the rows are registered under the module name "walkers" before a
// test body runs.
const ScriptNameTableRegistrar kNames("walkers", kRows);

struct Walker : CountedObject {
  float pace = 1.0f;
};
// The cast must name the type that ConstructWalker stored in the part, since the word itself
// carries no type. Release gives up the part's reference rather than deleting the object directly.
void DestroyWalker(ScriptNativePart* part) { CountedObject::Release(static_cast<Walker*>(part->word)); }
const ScriptHolderTable kWalkerHolder{&DestroyWalker};
// Only the native part is counted here; the Walker it points to is a separate heap allocation.
size_t PartSize() { return sizeof(ScriptNativePart); }
// Hands the new Walker to the instance together with the holder table whose function later
// releases it. The false returned means success, the same sense as in the thunks, where true is
// the early exit after an error.
bool ConstructWalker(ScriptClass*, void*, ScriptObject* instance) {
  instance->InstallNativePart(&kWalkerHolder, new Walker());
  return false;
}

// SetPace(float) and Nudge(float); Nudge has no checker, so its own
// argument reader reports a wrong type while it runs.
bool SetPaceThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  Walker* walker = nullptr;
  // Checks the call against the expected count of 1 and fills in walker. On true the error is
  // already reported and walker must not be used, so the thunk leaves at once.
  if (!BeginMethodCall(vm, self, argc, 1, argv, &walker)) return true;
  ScriptArguments args(vm, argv);
  const float pace = args.Float(0);
  // Must come before the store: a failed read still yields a float, and returning here leaves the
  // old pace untouched.
  if (args.Failed()) return true;
  walker->pace = pace;
  return EndCall(vm);
}
bool NudgeThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  Walker* walker = nullptr;
  if (!BeginMethodCall(vm, self, argc, 1, argv, &walker)) return true;
  ScriptArguments args(vm, argv);
  const float amount = args.Float(0);
  if (args.Failed()) return true;
  // The compound assignment updates the object and yields the new pace, so a pace of 4 nudged by
  // 1.5 answers 5.5.
  ReturnFloat(result, walker->pace += amount);
  return EndCall(vm);
}
// The argument is never read here; a wrong type is refused by the signature checker bound with
// this thunk.
bool AimThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  Walker* walker = nullptr;
  if (!BeginMethodCall(vm, self, argc, 1, argv, &walker)) return true;
  return EndCall(vm);
}
// A property call has a single value slot: the getter writes its answer there, while the setter
// finds the assigned value in the same place.
bool GetPace(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Walker* walker = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &walker)) return true;
  ReturnFloat(value, walker->pace);
  return EndCall(vm);
}
bool SetPace(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Walker* walker = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &walker)) return true;
  // Properties are bound without a signature checker, so the setter tests the tag itself before
  // AsFloat. The report's own return value ends the call.
  if (!value->Is(ScriptValueTag::Float)) return vm->ReportArgumentType(0, "float");
  walker->pace = value->AsFloat();
  return EndCall(vm);
}
// A global function has no self, so the call opens with BeginFunctionCall and no native object is
// looked up.
bool DoubleThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const int32_t value = args.Int(0);
  if (args.Failed()) return true;
  ReturnInt(result, value * 2);
  return EndCall(vm);
}

// The first type is the result and the rest are the arguments, so this one describes a method that
// takes one float and answers nothing.
constexpr ScriptSignatureChecker kCheckFloat = &CheckSignatureOf<expect::Void, expect::Float>;
constexpr ScriptSignatureChecker kCheckVector = &CheckSignatureOf<expect::Void, expect::Vector3>;

// Member order matters: environment is built on the address of vm, and members die in reverse
// order, so the class reference and the environment go before the VM they belong to.
struct ScriptNamesTest : ::testing::Test {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  ClassRef vectorClass;
  uint32_t onStep = InvalidMemberHandle;
  // Works on whichever class it is passed and holds nothing tied to one hash except the member
  // hashes. That lets a test call it directly to give a second class the same members. It captures
  // this, so it must not outlive the fixture.
  ScriptEnvironmentHandler loader{[this](ScriptClass* made) {
    const ScriptSizeCallable size(&PartSize);
    const ScriptConstructCallable construct(&ConstructWalker);
    made->SetCallbacks(&size, nullptr, &construct);
    ScriptScope* scope = made->Scope();
    ScriptVm::BindMethod(scope, kSetPace, &SetPaceThunk, kCheckFloat, nullptr);
    ScriptVm::BindMethod(scope, kNudge, &NudgeThunk, nullptr, nullptr);
    ScriptVm::BindMethod(scope, kAim, &AimThunk, kCheckVector, nullptr);
    ScriptVm::BindProperty(scope, kPace, &GetPace, &SetPace, 0, nullptr);
    // Only declares the member, with no native body; a Lua function assigned under the member's
    // name supplies one.
    onStep = ScriptVm::DeclareMember(scope, kOnStep, nullptr);
  }};

  void SetUp() override {
    // The current environment is process-wide state, so the one found here is kept for TearDown to
    // put back.
    previous = SetScriptEnvironment(&environment);
    environment.Register(kWalker, &loader);
    ScriptVm::BindMethod(vm.GlobalScope(), kDouble, &DoubleThunk, nullptr, nullptr);
    vectorClass = vm.CreateClass("Vector", ScriptType::Vector3ClassHash);
    SetScriptVectorCallbacks(vectorClass.Get());
    SetScriptVectorClass(vectorClass.Get());
  }
  void TearDown() override {
    // Collects while the environment and the vector class are still in place, so unreachable
    // Walkers are destroyed before the setup is taken apart.
    vm.CollectScriptGarbage();
    // The vector class is shared outside the fixture; clearing it keeps later code from reaching a
    // class of a VM that is about to be destroyed.
    SetScriptVectorClass(nullptr);
    environment.Unregister(kWalker);
    SetScriptEnvironment(previous);
  }

  bool Run(const std::string& source) {
    // An error left by an earlier chunk would otherwise make the check below fail for a good one.
    vm.ClearError();
    // Compiling also runs the chunk, which is why asserts inside the source count. Both the return
    // value and the error code must be good. The chunk name is what error messages show before the
    // line number.
    return vm.CompileSource("names.lua", source.data(), source.size()) && vm.GetError().code == 0;
  }
  std::string Error() const { return std::string(vm.GetError().message.View()); }
};

// The readable names and the hashes reach the same class, members and
// global function, and a Lua function of a declared member's name
// implements the member for native code.
TEST_F(ScriptNamesTest, NamesAndHashesReachTheSameClassMembersAndFunctions) {
  char source[1024];
  // The arguments fill the %u places in order, so adding a hash to the script means adding it at
  // the same position below. The pace goes 2.5, then 4 through the hash with self passed by hand,
  // 5.5 after Nudge, and finally 1.5. A literal percent sign in the script would have to be
  // doubled.
  std::snprintf(source, sizeof(source), R"(
    assert(Walker ~= nil and Walker == _G[%u])
    local w = Walker.new()
    w:SetPace(2.5)
    assert(w.Pace == 2.5 and w[%u] == 2.5)
    w[%u](w, 4)
    assert(w.Pace == 4 and w:Nudge(1.5) == 5.5)
    w.Pace = 1.5
    assert(w[%u] == 1.5)
    assert(Double(4) == 8 and _G[%u](5) == 10)
    assert(tostring(w):find('^Walker') ~= nil)
    function Walker:OnStep(n) return n + self.Pace end
    walker = w
  )",
                kWalker, kPace, kSetPace, kPace, kDouble);
  ASSERT_TRUE(Run(source)) << Error();
  ScriptValue result;
  // A local ends with its chunk, so this second chunk finds the object through the global walker
  // that the first one set.
  ASSERT_TRUE(Run("function Step() return walker:OnStep(2) end")) << Error();
  ASSERT_TRUE(vm.CallScriptFunction("Step", 0, nullptr, &result)) << Error();
  // OnStep adds the pace left by the first script to its argument: 2 + 1.5 = 3.5.
  EXPECT_FLOAT_EQ(result.AsFloat(), 3.5f);
  // Drops the global reference so that the object can be collected.
  ASSERT_TRUE(Run("walker = nil"));

  // A copy of the class that other code made under the readable name (its
  // hash that name's own) answers the reference's names as well.
  ClassRef copy = vm.CreateClass("Walker");
  // Shows that the two classes really differ by hash; otherwise the checks below would only repeat
  // the first half.
  ASSERT_NE(copy->NameHash(), kWalker);
  // The environment knows the loader under kWalker only, so the copy has to be filled by hand.
  loader(copy.Get());
  ASSERT_TRUE(Run("local w = Walker.new()\nw:SetPace(3)\nassert(w.Pace == 3 and Walker.SetPace ~= nil)\n"
                  "assert(tostring(w):find('^Walker') ~= nil)"))
      << Error();
}

// Refused calls and failing thunks name the class and member by their
// readable names, count arguments from 1 and carry the script's line.
TEST_F(ScriptNamesTest, ErrorsNameClassAndMemberReadablyWithTheScriptsLine) {
  char byHash[64];
  std::snprintf(byHash, sizeof(byHash), "w[%u](w, 'x')", kSetPace);
  struct Case {
    std::string line;
    const char* message;
  };
  // The refusals come from different places, hence the different wording. A bound checker says "2
  // arguments given, 1 expected" for SetPace, while Nudge, which has none, gets "wrong number of
  // arguments: 0 given, 1 expected" from inside its thunk. A bad self is also told apart: nil is
  // compared with the class, a number is just named.
  const Case cases[] = {
      {"w:Aim('here')", "names.lua:2: Walker.Aim: argument 1: vector expected, got string"},
      {"w:SetPace('fast')", "names.lua:2: Walker.SetPace: argument 1: float expected, got string"},
      {byHash, "names.lua:2: Walker.SetPace: argument 1: float expected, got string"},
      {"w:SetPace(1, 2)", "names.lua:2: Walker.SetPace: 2 arguments given, 1 expected"},
      {"w:Nudge(w)", "names.lua:2: Walker.Nudge: argument 1: float expected, got Walker"},
      {"w:Nudge()", "names.lua:2: Walker.Nudge: wrong number of arguments: 0 given, 1 expected"},
      {"Walker.Nudge(nil, 1)", "names.lua:2: Walker.Nudge: self: Walker expected, got nil"},
      {"w.Pace = 'slow'", "names.lua:2: Walker.Pace: float expected, got string"},
      {"w.Nudge(7, 1)", "names.lua:2: Walker.Nudge: self is a number"},
  };
  LogCapture log;  // the expected errors stay off the test output
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_FALSE(Run("local w = Walker.new()\n" + c.line));
    // rfind with position 0 matches only at the start, so text after the expected message is
    // ignored.
    EXPECT_EQ(Error().rfind(c.message, 0), 0u) << Error();
  }
}

// Indexing refuses, one line each naming the module, the class and both
// members, the rows that would make a name or a hash mean two things.
TEST(ScriptNameTablesTest, RowsThatMakeANameOrHashAmbiguousAreRefusedWithOneLineEach) {
  constexpr uint32_t kClass = 0x7e570001u;
  // Here the member's hash is the true hash of its name, unlike the made-up hashes of the other
  // rows.
  const uint32_t speedHash = NameHash("Speed");
  const ScriptNameRow good[] = {
      {kClass, ScriptNameKind::Class, kClass, "Mover", ""},
      {kClass, ScriptNameKind::Property, 0x7e570002u, "Velocity", ""},
      {kClass, ScriptNameKind::Method, speedHash, "Speed", ""},
      {kClass, ScriptNameKind::Method, 0x7e570002u, "Velocity", ""},  // a repeat: no refusal
  };
  struct Case {
    ScriptNameRow row;
    const char* line;
  };
  // In turn: one hash under two names, one name for two hashes, the same clash against a name with
  // its true hash, and a row that collides with nothing. The second clash crosses kinds, a
  // property against a method. The third line stops early because the hashes that follow include a
  // computed one.
  const Case cases[] = {
      {{kClass, ScriptNameKind::Method, 0x7e570002u, "Motion", ""},
       "script names: module bad, class Mover (7e570001): Velocity (7e570002) and Motion (7e570002) name one member; "
       "Motion is refused"},
      {{kClass, ScriptNameKind::Method, 0x7e570003u, "Velocity", ""},
       "script names: module bad, class Mover (7e570001): Velocity names both 7e570002 and 7e570003; "
       "Velocity (7e570003) is refused"},
      {{kClass, ScriptNameKind::Method, 0x7e570004u, "Speed", ""},
       "script names: module bad, class Mover (7e570001): Speed names both"},
      {{kClass, ScriptNameKind::Property, 0x7e570005u, "Velocity2", ""}, nullptr},
  };
  const ScriptNameTable first{"good", good};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.name);
    const ScriptNameTable second{"bad", std::span<const ScriptNameRow>(&c.row, 1)};
    // Order decides the blame: the good table comes first, so the clash is charged to the row of
    // the second one.
    const ScriptNameTable* tables[] = {&first, &second};
    const std::vector<std::string> refusals = CheckScriptNameTables(tables);
    if (c.line == nullptr) {
      EXPECT_TRUE(refusals.empty());
      continue;
    }
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].rfind(c.line, 0), 0u) << refusals[0];
  }
  // A name whose own hash is another member's.
  const ScriptNameRow shadow[] = {
      {kClass, ScriptNameKind::Method, 0x7e570009u, "Speed", ""},
  };
  // Pace sits on the hash of the text "Speed", while the other table gives Speed a different hash.
  // Hashing the name would reach Pace and looking it up in the table would reach 7e570009, so the
  // name is ambiguous although no two rows share a name or a hash.
  const ScriptNameRow speed[] = {{kClass, ScriptNameKind::Method, speedHash, "Pace", ""}};
  const ScriptNameTable other{"speeds", speed};
  const ScriptNameTable shadows{"shadows", shadow};
  const ScriptNameTable* tables[] = {&other, &shadows};
  const std::vector<std::string> refusals = CheckScriptNameTables(tables);
  ASSERT_EQ(refusals.size(), 1u);
  char expected[160];
  // Neither table has a Class row, so the message shows the bare class hash. %08x keeps leading
  // zeros, matching the eight-digit form of the other hashes.
  std::snprintf(expected, sizeof(expected),
                "script names: module shadows, class 7e570001: Speed (7e570009) is a name whose own hash is that of "
                "Pace (%08x); Speed is refused",
                speedHash);
  EXPECT_EQ(refusals[0], expected);
}

// A summary is split into what the member does, its arguments in order and
// what it answers; an "@" inside a word (an address) is text.
TEST(ScriptSummaryTest, ParsesIntoTextArgumentsAndResult) {
  // Covers the awkward spots: user@host stays in the text, the double space after @port is trimmed
  // from the meaning, and @return fills the result instead of becoming a third argument.
  const ScriptSummary summary = ParseScriptSummary(
      "binds the host at user@host, an address @address where it listens @port  the UDP port @return the bound "
      "address");
  EXPECT_EQ(summary.text, "binds the host at user@host, an address");
  ASSERT_EQ(summary.arguments.size(), 2u);
  EXPECT_EQ(summary.arguments[0].name, "address");
  EXPECT_EQ(summary.arguments[0].meaning, "where it listens");
  EXPECT_EQ(summary.arguments[1].name, "port");
  EXPECT_EQ(summary.arguments[1].meaning, "the UDP port");
  EXPECT_EQ(summary.result, "the bound address");
  EXPECT_TRUE(ParseScriptSummary("").arguments.empty());
}

// The rows a reference must not print as explanations, and the ones it may.
TEST(ScriptSummaryTest, ProblemsCatchRowsThatRestateTheirNameOrLeaveArgumentsUnexplained) {
  constexpr uint32_t kClass = 0x7e570101u;
  struct Case {
    ScriptNameRow row;
    // -1 turns the count comparison off: a summary that explains @step passes with it.
    int argumentCount;
    // When true, the summary must contain a @return part.
    bool answers;
    const char* problem;  // the start of a problem expected, null for none
  };
  // Wording that only repeats the name is caught even when padded with a type, a signature or a
  // stock phrase such as "implemented by the script". The same SetPosition summary fails for 3
  // arguments and passes for 2, so the count alone decides. @end is refused as a name because it
  // is a Lua keyword.
  const Case cases[] = {
      {{kClass, ScriptNameKind::Property, 1, "Acceleration", "the acceleration"}, -1, false, "Acceleration: says"},
      {{kClass, ScriptNameKind::Property, 2, "MaxLinearAcceleration",
        "the max linear acceleration, a float value"}, -1, false, "MaxLinearAcceleration: repeats its name"},
      {{kClass, ScriptNameKind::Property, 12, "Link1", "the link 1, a counted ScriptObject reference"}, -1, false,
       "Link1: repeats its name"},
      {{kClass, ScriptNameKind::Member, 13, "OnExposure", "implemented by the script: called on exposure"}, -1, false,
       "OnExposure: repeats its name"},
      {{0, ScriptNameKind::Function, 3, "AddDurations", "add durations (Duration, Duration) -> Duration"}, -1, false,
       "AddDurations: repeats its name"},
      {{kClass, ScriptNameKind::Property, 4, "Acceleration",
        "how fast the body speeds up, in metres per second squared"}, -1, false, nullptr},
      {{kClass, ScriptNameKind::Method, 5, "SetPosition",
        "moves the element's top-left corner to a point of the movie @x pixels from the left @y pixels from the top"},
       3, false, "SetPosition: takes 3 arguments, its summary explains 2"},
      {{kClass, ScriptNameKind::Method, 6, "SetPosition",
        "moves the element's top-left corner to a point of the movie @x pixels from the left @y pixels from the top"},
       2, false,
       nullptr},
      {{kClass, ScriptNameKind::Method, 7, "Distance", "how far the body is from a point in metres @point the point"},
       1, true, "Distance: answers a value"},
      {{kClass, ScriptNameKind::Method, 8, "Distance",
        "how far the body is from a point in metres @point the point @return metres, never negative"}, 1, true,
       nullptr},
      {{kClass, ScriptNameKind::Method, 9, "Move", "moves the body along the ground by a step @end metres to move"},
       1, false, "Move: the argument @end is no name"},
      {{kClass, ScriptNameKind::Method, 10, "Move", "moves the body along the ground by a step @step metres to move"}, -1,
       false, nullptr},
      {{kClass, ScriptNameKind::Method, 11, "Move", "moves the body along the ground by a step @step far"}, -1, false,
       "Move: the argument step has no meaning"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.summary);
    const std::vector<std::string> problems = ScriptSummaryProblems(c.row, c.argumentCount, c.answers);
    if (c.problem == nullptr) {
      // front() on an empty list would be invalid, but the streamed message is evaluated only when
      // the expectation fails, and then the list has an entry.
      EXPECT_TRUE(problems.empty()) << problems.front();
      continue;
    }
    // One row may have several problems; it is enough that one of them starts with the expected
    // text.
    const bool found = std::any_of(problems.begin(), problems.end(),
                                   [&](const std::string& line) { return line.rfind(c.problem, 0) == 0; });
    // This check can fail with an empty list, so the message tests for that before calling
    // front().
    EXPECT_TRUE(found) << (problems.empty() ? std::string("no problem") : problems.front());
  }
}

}  // namespace
}  // namespace engine
