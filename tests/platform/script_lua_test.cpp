/*
 * Runs Lua chunks in a script VM and checks what crosses between Lua and native code: methods,
 * properties, members that scripts implement, containers, and the limits on time, memory and
 * reach. The fixture binds a counted native class and a few global functions to a fresh VM for
 * each test. Much of the checking is done by asserts inside the chunks, so a failed Lua assert
 * shows as the VM's error and makes Run answer false. The natives count their live instances,
 * which shows when a collection has really released them.
 */
#include <gtest/gtest.h>

#include <lua5.4/lua.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/hash.h"
#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/deferred_call.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/thunk.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"

namespace engine {
namespace {

// A counted native behind a bound class: a counter with a speed.
struct Counter : CountedObject {
  // Constructions less destructions, shared by the whole process. Tests that compare it exactly
  // rely on earlier ones having released their counters.
  static inline int32_t live = 0;
  int32_t value = 0;
  float speed = 1.0f;
  Counter() { ++live; }
  ~Counter() override { --live; }
};

// The word is the pointer given to InstallNativePart. It went in as a Counter pointer and has to
// be cast back to that same type, since the void pointer in between keeps no type to adjust by.
void DestroyCounterPart(ScriptNativePart* part) { CountedObject::Release(static_cast<Counter*>(part->word)); }
const ScriptHolderTable kCounterHolder{&DestroyCounterPart};
size_t PartSize() { return sizeof(ScriptNativePart); }
// The holder table goes in together with the pointer, so the instance carries the way to release
// what it holds. As in the thunks and checkers below, true stands for failure and false for
// success.
bool ConstructCounter(ScriptClass*, void*, ScriptObject* instance) {
  instance->InstallNativePart(&kCounterHolder, new Counter());
  return false;
}

// The pattern the converting method thunks share: find the native behind self, convert the
// arguments, ask whether that failed, and only then change anything. An early return therefore
// leaves the counter as it was.
bool AddThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  Counter* counter = nullptr;
  if (!BeginMethodCall(vm, self, argc, 1, argv, &counter)) return true;
  ScriptArguments args(vm, argv);
  const int32_t amount = args.Int(0);
  if (args.Failed()) return true;
  // The addition happens while the result is written, so the script gets the new total: 2 after
  // Add(2), then 7 after Add(5).
  ReturnInt(result, counter->value += amount);
  return EndCall(vm);
}

bool AddChecker(ScriptCheckContext* context) {
  // The count comes first, because Argument(0) has a meaning only once one argument is known to be
  // there.
  if (ScriptVm::CheckArgumentCount(context, 1)) return true;
  if (!context->Argument(0).IsInt()) return ScriptVm::ReportArgumentType(context, 0, "int");
  return false;
}

bool ScaleThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  Counter* counter = nullptr;
  if (!BeginMethodCall(vm, self, argc, 1, argv, &counter)) return true;
  ScriptArguments args(vm, argv);
  const float factor = args.Float(0);
  if (args.Failed()) return true;
  ReturnFloat(result, counter->speed *= factor);
  return EndCall(vm);
}

bool ScaleChecker(ScriptCheckContext* context) {
  if (ScriptVm::CheckArgumentCount(context, 1)) return true;
  // A Lua integer gets past this test too: c:Scale(2) is expected to work on a speed of 3 and to
  // leave no report.
  if (!context->Argument(0).IsFloat()) return ScriptVm::ReportArgumentType(context, 0, "float");
  return false;
}

// Property callbacks share one value slot for both directions: the getter writes it, the setter
// reads it.
bool GetSpeed(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Counter* counter = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &counter)) return true;
  ReturnFloat(value, counter->speed);
  return EndCall(vm);
}

bool SetSpeed(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Counter* counter = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &counter)) return true;
  // The tag is tested before the assignment, so a string leaves speed unchanged and is reported as
  // "float expected".
  if (!value->Is(ScriptValueTag::Float)) return vm->ReportArgumentType(0, "float");
  counter->speed = value->AsFloat();
  return EndCall(vm);
}

// Hit(n): calls the object's OnHit(n), a member scripts implement, and
// answers its result plus 1000.
uint32_t gOnHitHandle = 0;
bool HitThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  Counter* counter = nullptr;
  if (!BeginMethodCall(vm, self, argc, 1, argv, &counter)) return true;
  ScriptValue said;
  // This goes back into the script while the native call is still open. The answer lands in a
  // value of its own, since 1000 is added before the outer caller sees it: an OnHit that answers
  // 30 makes Hit answer 1030.
  vm->CallMember(self, gOnHitHandle, 1, argv, &said);
  ReturnInt(result, said.AsInt() + 1000);
  return EndCall(vm);
}

// Global functions: Twice(int), Length(vector), MakeList(), MakeMap().
bool TwiceThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // A global function has no self, so its start takes neither an object nor a place for a native
  // pointer.
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const int32_t value = args.Int(0);
  if (args.Failed()) return true;
  ReturnInt(result, value * 2);
  return EndCall(vm);
}

bool LengthThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  Float3 v{};
  // A plain Lua table with x, y and z will do: {x = 3, y = 4, z = 0} gives the root of 9 + 16,
  // which is 5.
  if (!args.Vector3(0, &v)) return true;
  ReturnFloat(result, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
  return EndCall(vm);
}

bool UpThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  ScriptRef made;
  NewScriptVector3(Float3{0.0f, 1.0f, 0.0f}, &made);
  // The reference is moved into the result, so the thunk keeps no share in the vector after it
  // returns.
  ReturnObject(result, std::move(made));
  return EndCall(vm);
}

bool MakeListThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  ScriptRef list;
  NewScriptArray(&list, ScriptType::Int());
  // The values are 10, 20 and 30. Lua counts from 1, so a script finds 10 at list[1] and 30 at
  // list[3].
  for (int32_t i = 1; i <= 3; ++i) GetScriptArray(list)->PushBack(ScriptValue::FromInt(i * 10));
  ReturnObject(result, std::move(list));
  return EndCall(vm);
}

bool MakeMapThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  ScriptRef map;
  NewScriptMap(&map, ScriptType::String());
  GetScriptMap(map)->entries.InsertOrAssign(EngineString("colour"), ScriptValue::FromString("red"));
  ReturnObject(result, std::move(map));
  return EndCall(vm);
}

// Declaring a member and invoking it by hash must use the same number, so both hashes are computed
// once here.
constexpr uint32_t kOnHit = NameHash("OnHit");
constexpr uint32_t kOnTick = NameHash("OnTick");

// The order of the members matters: vm comes first, so it is built before the environment that
// takes its address, and destroyed after the environment and the class references.
struct ScriptLuaTest : ::testing::Test {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  ClassRef counterClass;
  ClassRef vectorClass;
  uint32_t onHit = InvalidMemberHandle;

  void SetUp() override {
    previous = SetScriptEnvironment(&environment);
    counterClass = vm.CreateClass("Counter");
    const ScriptSizeCallable size(&PartSize);
    const ScriptConstructCallable construct(&ConstructCounter);
    counterClass->SetCallbacks(&size, nullptr, &construct);
    ScriptScope* scope = counterClass->Scope();
    ScriptVm::BindMethod(scope, NameHash("Add"), &AddThunk, &AddChecker, nullptr);
    ScriptVm::BindMethod(scope, NameHash("Scale"), &ScaleThunk, &ScaleChecker, nullptr);
    ScriptVm::BindProperty(scope, NameHash("speed"), &GetSpeed, &SetSpeed, 0, nullptr);
    // OnHit is declared without a thunk: the class only gets a handle that scripts may fill with a
    // function. The handle is copied to a global because HitThunk is a free function and cannot
    // see the fixture.
    onHit = ScriptVm::DeclareMember(scope, kOnHit, nullptr);
    gOnHitHandle = onHit;
    ScriptVm::BindMethod(scope, NameHash("Hit"), &HitThunk, nullptr, nullptr);
    ScriptScope* global = vm.GlobalScope();
    ScriptVm::BindMethod(global, NameHash("Twice"), &TwiceThunk, nullptr, nullptr);
    ScriptVm::BindMethod(global, NameHash("Length"), &LengthThunk, nullptr, nullptr);
    ScriptVm::BindMethod(global, NameHash("Up"), &UpThunk, nullptr, nullptr);
    ScriptVm::BindMethod(global, NameHash("MakeList"), &MakeListThunk, nullptr, nullptr);
    ScriptVm::BindMethod(global, NameHash("MakeMap"), &MakeMapThunk, nullptr, nullptr);
    // Declared on the global scope, which lets InvokeByHash reach it with a null object.
    ScriptVm::DeclareMember(global, kOnTick, nullptr);
    vectorClass = vm.CreateClass("Vector");
    SetScriptVectorCallbacks(vectorClass.Get());
    SetScriptVectorClass(vectorClass.Get());
  }
  void TearDown() override {
    // The vector class is registered outside the fixture, so it is taken back here, before the VM
    // that made the class is destroyed.
    SetScriptVectorClass(nullptr);
    SetScriptEnvironment(previous);
  }

  // Both conditions are needed: a chunk that parses but fails while it runs still has
  // CompileSource answer true, and only the error code tells. The error is cleared first, so that
  // one left by an earlier call is not taken for this chunk's.
  bool Run(const char* source, const char* name = "test.lua") {
    vm.ClearError();
    return vm.CompileSource(name, source, std::strlen(source)) && vm.GetError().code == 0;
  }
  void Collect() { vm.CollectScriptGarbage(); }
  std::string Error() const { return std::string(vm.GetError().message.View()); }
};

TEST_F(ScriptLuaTest, ScriptsReachClassesMembersPropertiesAndGlobalsByName) {
  char byHash[96];
  // Each %u becomes the hash of a name, so the chunk calls by integer key what it elsewhere calls
  // by name. The counter stands at 2 + 5 = 7 by then, so adding 1 gives 8.
  std::snprintf(byHash, sizeof(byHash), "assert(c[%u](c, 1) == 8 and _G[%u](4) == 8)\n", NameHash("Add"),
                NameHash("Twice"));
  const std::string source = std::string(R"(
    local c = Counter.new()
    assert(c:Add(2) == 2 and c:Add(5) == 7)
    c.speed = 3                 -- an integer for a float property
    assert(c.speed == 3.0)
    assert(math.abs(c:Scale(2) - 6.0) < 1e-6)   -- an integer for a float argument
    assert(Twice(21) == 42)
    -- a name the class does not have is an error (as writing it is); a global is nil
    assert(not pcall(function() return c.nothing end) and Nothing == nil)
  )") + byHash + R"(
    other = Counter.new()
    assert(other ~= c and c == c)
    other = nil
    kept = c
  )";
  ASSERT_TRUE(Run(source.c_str())) << Error();
  // Setting other to nil frees nothing by itself: the second counter waits for the collection
  // below, while the global kept still holds the first.
  EXPECT_EQ(Counter::live, 2);
  // The checker ran once per kind of call; no report for the number kinds.
  EXPECT_EQ(vm.ReportCount(), 0);
  Collect();
  EXPECT_EQ(Counter::live, 1) << "the dropped object went with its userdata";
  ASSERT_TRUE(Run("kept = nil"));
  Collect();
  EXPECT_EQ(Counter::live, 0);
  // The script objects must be gone too, not just the natives they held.
  EXPECT_EQ(vm.ObjectAllocator()->LiveObjects(), 0);
}

// A class with methods only is looked up through a plain table until it
// gains a property or an object of it gains fields: every key must answer
// the same on both sides of the switch.
TEST_F(ScriptLuaTest, AClassOfMethodsOnlyAnswersAlikeBeforeAndAfterItGainsPropertiesOrFields) {
  ClassRef plain = vm.CreateClass("Plain");
  const ScriptSizeCallable size(&PartSize);
  const ScriptConstructCallable construct(&ConstructCounter);
  plain->SetCallbacks(&size, nullptr, &construct);
  ScriptVm::BindMethod(plain->Scope(), NameHash("Add"), &AddThunk, &AddChecker, nullptr);
  char source[512];
  // Each check adds 1 by name and 0 by hash, so the expected total also tells how often an object
  // was checked: a is at 1 and later at 2, b at 1. A missing name raises an error, while the
  // integer key 7, which is no bound hash, reads as nil.
  std::snprintf(source, sizeof(source), R"(
    function Plain:Twice(n) return 2 * n end
    local function check(p, total)
      assert(p:Add(1) == total and p[%u](p, 0) == total)
      assert(p:Twice(4) == 8 and not pcall(function() return p.missing end) and p[7] == nil)
      assert(not pcall(function() return p:Missing() end))
    end
    a, b = Plain.new(), Plain.new()
    check(a, 1)
    b.label = function() return "b" end  -- a member of its own: the full look-up
    assert(b.label() == "b")
    check(b, 1)
    check(a, 2)
  )", NameHash("Add"));
  ASSERT_TRUE(Run(source)) << Error();
  ClassRef later = vm.CreateClass("Later");
  later->SetCallbacks(&size, nullptr, &construct);
  ScriptVm::BindMethod(later->Scope(), NameHash("Add"), &AddThunk, &AddChecker, nullptr);
  ASSERT_TRUE(Run("l = Later.new() assert(l:Add(3) == 3 and not pcall(function() return l.speed end))")) << Error();
  // A property bound once objects exist is read through the objects Lua holds.
  ScriptVm::BindProperty(later->Scope(), NameHash("speed"), &GetSpeed, &SetSpeed, 0, nullptr);
  // The object made before the property existed keeps its state: speed has its first value of 1.0,
  // and Add(1) goes on from 3 to 4.
  ASSERT_TRUE(Run("assert(l.speed == 1.0) l.speed = 2.5 assert(l.speed == 2.5 and l:Add(1) == 4)")) << Error();
  // The globals are cleared so that the collection can release the three counters.
  ASSERT_TRUE(Run("a, b, l = nil, nil, nil"));
  Collect();
}

// Take(object): takes an object of the class of hash gTakenClass only.
uint32_t gTakenClass = 0;
// The answer 1 only shows that the call got through; telling the classes apart is left to
// TakeChecker.
bool TakeThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ReturnInt(result, 1);
  return EndCall(vm);
}
bool TakeChecker(ScriptCheckContext* context) {
  if (ScriptVm::CheckArgumentCount(context, 1)) return true;
  // The wanted class is read at the time of the call, so the loop below can change it without
  // binding Take again.
  if (!context->Argument(0).IsClass(gTakenClass)) return ScriptVm::ReportArgumentType(context, 0, "the taken class");
  return false;
}

// Classes native code registered by hash alone are reached by their hash as
// an integer key; their objects pass where native code wants that class; a
// global-function binder's name is no class.
TEST_F(ScriptLuaTest, AnIntegerKeyBuildsTheClassRegisteredUnderThatHashAndABinderNameIsNoClass) {
  int loaded = 0;
  // One handler serves three hashes. It must run once for each class, although the chunk looks
  // each class up twice and native code asks for it again: hence 3 at the end.
  const ScriptEnvironmentHandler loader([&](ScriptClass* made) {
    ++loaded;
    const ScriptSizeCallable size(&PartSize);
    const ScriptConstructCallable construct(&ConstructCounter);
    made->SetCallbacks(&size, nullptr, &construct);
    ScriptVm::BindMethod(made->Scope(), NameHash("Add"), &AddThunk, &AddChecker, nullptr);
  });
  // The last value uses the top bit: as a Lua integer it has to stay 4294967295 and reach the
  // look-up as the same 32 bits, not as -1.
  const uint32_t hashes[] = {0x7c63b964u, 0x00000001u, 0xffffffffu};
  for (uint32_t hash : hashes) environment.Register(hash, &loader);
  const ScriptEnvironmentHandler binder([](ScriptClass*) {});
  environment.RegisterHash(NameHash("Spawn"), &binder);
  ScriptVm::BindMethod(vm.GlobalScope(), NameHash("Take"), &TakeThunk, &TakeChecker, nullptr);
  for (uint32_t hash : hashes) {
    SCOPED_TRACE(hash);
    gTakenClass = hash;
    char source[320];
    std::snprintf(source, sizeof(source),
                  "local class = _G[%u]\n"
                  "assert(class ~= nil and _G[%u] == class)\n"
                  "assert(class.new():Add(2) == 2)\n"
                  "assert(Take(class.new()) == 1)\n"
                  "assert(not pcall(Take, Counter.new()))\n"
                  "assert(Spawn == nil)",
                  hash, hash);
    ASSERT_TRUE(Run(source)) << Error();
    const ClassRef built = environment.Find(hash);
    ASSERT_TRUE(built);
    // The class the environment builds from the hash, as native code gets it.
    EXPECT_EQ(built->NameHash(), hash);
    // A class known by its hash alone is named after it, with eight hex digits: 1 becomes
    // #00000001. With the ending zero that is 10 characters, so 16 are enough.
    char label[16];
    std::snprintf(label, sizeof(label), "#%08x", hash);
    EXPECT_EQ(built->Name().View(), label);
    EXPECT_EQ(environment.BuildClass(hash).Get(), built.Get());
  }
  EXPECT_EQ(loaded, 3);
  // The binder's hash adds no class to the count.
  EXPECT_EQ(environment.ClassCount(), 3);
  // The handlers are locals of this test, while the environment belongs to the fixture and lives
  // longer, so the registrations that point to them are withdrawn before they go out of scope.
  for (uint32_t hash : hashes) environment.Unregister(hash);
  environment.Unregister(NameHash("Spawn"));
}

TEST_F(ScriptLuaTest, ValuesConvertBothWaysAndContainersIndex) {
  // Reading one past the end of a native array gives nil, while writing there appends: list[4]
  // goes from nil to 40 and the length from 3 to 4. A map works alike, with a missing key read as
  // nil until it is assigned.
  ASSERT_TRUE(Run(R"(
    assert(Length({x = 3, y = 4, z = 0}) == 5)
    local up = Up()
    assert(up.x == 0 and up.y == 1 and up.z == 0)
    local list = MakeList()
    assert(#list == 3 and list[1] == 10 and list[3] == 30 and list[4] == nil)
    list[4] = 40
    assert(#list == 4 and list[4] == 40)
    local map = MakeMap()
    assert(map.colour == "red" and map.size == nil)
    map.size = "big"
    assert(map.size == "big")
  )")) << Error();
}

TEST_F(ScriptLuaTest, NativeCodeCallsMembersScriptsImplement) {
  // OnHit is given in three places: on the class, on a class derived from it, and on one single
  // object. Walker.new(5) runs init, which adds 5 through the inherited method, so the walker's
  // text ends in "at 5".
  ASSERT_TRUE(Run(R"(
    hits = {}
    function Counter:OnHit(n) hits[#hits + 1] = "class " .. n; return n + 1 end
    Walker = derive(Counter)
    function Walker:init(start) self:Add(start) end
    function Walker:OnHit(n) hits[#hits + 1] = "walker " .. n .. " at " .. self:Add(0); return n * 10 end
    plain = Counter.new()
    walker = Walker.new(5)
    single = Counter.new()
    single.OnHit = function(self, n) hits[#hits + 1] = "single " .. n; return -n end
    function OnTick(dt) ticks = (ticks or 0) + dt end
  )")) << Error();
  // Fetches a Lua global by defining a small function Get that returns it and then calling that.
  // Each use replaces the last Get, so the value has to be taken at once; the returned reference
  // keeps the object alive.
  auto objectOf = [&](const char* global) {
    ScriptValue value;
    const std::string source = std::string("function Get() return ") + global + " end";
    EXPECT_TRUE(Run(source.c_str()));
    EXPECT_TRUE(vm.CallScriptFunction("Get", 0, nullptr, &value));
    return ScriptRef(value.AsObject());
  };
  struct Case {
    const char* global;
    int32_t result;
    const char* seen;
  };
  // With the argument 2 the three functions answer 2 + 1, 2 * 10 and -2. The text tells which of
  // them ran, so a call that found the class's function in place of the object's own would show.
  const Case cases[] = {{"plain", 3, "class 2"}, {"walker", 20, "walker 2 at 5"}, {"single", -2, "single 2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.global);
    ScriptRef object = objectOf(c.global);
    ASSERT_TRUE(object);
    ScriptValue argument = ScriptValue::FromInt(2);
    ScriptValue result;
    ASSERT_TRUE(vm.CallMember(object.Get(), onHit, 1, &argument, &result));
    EXPECT_EQ(result.AsInt(), c.result);
    ScriptValue seen;
    ASSERT_TRUE(Run("function Get() return hits[#hits] end"));
    ASSERT_TRUE(vm.CallScriptFunction("Get", 0, nullptr, &seen));
    ASSERT_NE(seen.AsString(), nullptr);
    EXPECT_EQ(seen.AsString()->View(), c.seen);
  }
  // A deferred call reaches the Lua function as it reaches any member.
  ScriptRef walker = objectOf("walker");
  DeferredCall call;
  // The capture is a bare pointer. The walker reference above is what keeps the object alive until
  // the queue has been pumped.
  const DeferredCallHandler handler = [this, target = walker.Get()](DeferredCallReader* reader) {
    ScriptValue argument = ScriptValue::FromInt(reader->Read<int32_t>());
    vm.InvokeMember(target, onHit, 1, &argument);
  };
  // The argument travels as raw data: what Add puts in, Read must take out with the same type and
  // in the same order. Pump then runs the call and answers how many it ran.
  DeferredCall::Begin(&vm.EventQueue(), &call, &handler);
  ASSERT_TRUE(call.Add<int32_t>(7));
  ASSERT_TRUE(DeferredCall::Submit(&call));
  EXPECT_EQ(vm.EventQueue().Pump(), 1);
  // One half is exact in binary, so the chunk may compare the sum with == without a tolerance.
  ScriptValue tick = ScriptValue::FromFloat(0.5f);
  EXPECT_TRUE(vm.InvokeByHash(nullptr, kOnTick, 1, &tick, nullptr));
  ASSERT_TRUE(Run(R"(assert(hits[#hits] == "walker 7 at 5" and ticks == 0.5))")) << Error();
  // Lua calls native code that calls Lua back: each result reaches its caller.
  ASSERT_TRUE(Run(R"(assert(walker:Hit(3) == 1030 and plain:Hit(3) == 1004))")) << Error();
}

TEST_F(ScriptLuaTest, ErrorsNameTheSiteAreLoggedWithLineAndTheRunGoesOn) {
  struct Case {
    const char* source;
    bool compiles;
    const char* fragment;  // in the VM's error
    const char* logged;    // in the log
  };
  const Case cases[] = {
      {"local x = = 1", false, "bad.lua:1:", "bad.lua:1:"},
      {"local c = Counter.new()\nc:Add('x')", true, "Counter.Add: argument 1: int expected", "bad.lua:2:"},
      {"Counter.Add(nil, 1)", true, "Counter.Add: self: Counter expected, got nil", "bad.lua:1:"},
      {"local c = Counter.new()\nc:Add(1, 2)", true, "2 arguments given, 1 expected", "stack traceback"},
      {"Counter.new().speed = 'fast'", true, "Counter.speed: float expected, got string", "bad.lua:1:"},
      // A native class keeps no value under a name it does not have.
      {"local c = Counter.new()\nc.sped = 2", true, "bad.lua:2: Counter has no property 'sped'", "bad.lua:2:"},
      {"error('plain')", true, "bad.lua:1: plain", "bad.lua:1: plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    vm.ClearRecords();
    LogCapture log;
    vm.ClearError();
    EXPECT_EQ(vm.CompileSource("bad.lua", c.source, std::strlen(c.source)), c.compiles);
    // Only a part of the text is looked for, here and in the log, so a case can name the piece
    // that matters and leave the rest free.
    EXPECT_NE(Error().find(c.fragment), std::string::npos) << Error();
    ASSERT_GE(log.Count(), 1u);
    EXPECT_EQ(log.Entries()[0].level, 5u);
    EXPECT_TRUE(log.Contains(c.logged));
  }
  // The refusals were recorded as a call site's reports.
  vm.ClearRecords();
  ASSERT_FALSE(Run("Counter.new():Add(true)"));
  ASSERT_EQ(vm.ReportCount(), 1);
  EXPECT_EQ(vm.Report(0).kind, platform::VmReportKind::ArgumentType);
  EXPECT_TRUE(vm.Report(0).fromChecker);
  // The records are not cleared in between, so the new report is looked up from the end. A self of
  // nil is a kind of its own, apart from a wrong argument.
  ASSERT_FALSE(Run("Counter.Add(nil, 1)"));
  EXPECT_EQ(vm.Report(vm.ReportCount() - 1).kind, platform::VmReportKind::BadSelf);

  // A Lua member that fails while native code calls it: logged, the VM's
  // error, and the next call works.
  ASSERT_TRUE(Run("function Counter:OnHit(n) if n < 0 then error('negative') end return n end\n"
                  "function Make() return Counter.new() end"));
  ScriptValue made;
  ASSERT_TRUE(vm.CallScriptFunction("Make", 0, nullptr, &made));
  LogCapture log;
  ScriptValue bad = ScriptValue::FromInt(-1);
  // The value -1 takes the error branch. The function was defined on the first line of the chunk,
  // and that is the place the error must name, although native code made the call.
  vm.CallMember(made.AsObject(), onHit, 1, &bad, nullptr);
  EXPECT_NE(Error().find("test.lua:1: negative"), std::string::npos) << Error();
  EXPECT_TRUE(log.Contains("stack traceback"));
  ScriptValue good = ScriptValue::FromInt(4);
  ScriptValue result;
  // Nothing clears the error between the two calls, so the code of 0 below shows that a call that
  // succeeds starts without the old error.
  vm.CallMember(made.AsObject(), onHit, 1, &good, &result);
  EXPECT_EQ(result.AsInt(), 4);
  EXPECT_EQ(vm.GetError().code, 0);
}

TEST_F(ScriptLuaTest, PrintLogsItsValuesTabSeparatedAndNothingElse) {
  LogCapture log;
  ASSERT_TRUE(Run("print('walked', 3, nil, true)"));
  // One print makes one entry at level 3, however many values it is given; script errors are
  // logged at level 5.
  ASSERT_EQ(log.Count(), 1u);
  const std::vector<LogEntry> entries = log.Entries();
  EXPECT_EQ(entries[0].level, 3u);
  EXPECT_NE(entries[0].text.find("walked\t3\tnil\ttrue"), std::string::npos) << entries[0].text;
  EXPECT_EQ(entries[0].text.find("userdata"), std::string::npos) << entries[0].text;
}

// A loop of prints writes a bounded number of lines and says how many it
// dropped, where; the next call prints again.
TEST_F(ScriptLuaTest, APrintFloodWritesABoundedNumberOfLines) {
  // With a budget of 0 the loop can make its million turns, which leaves the limit on printed
  // lines as the only thing to hold it back.
  vm.SetInstructionBudget(0);
  LogCapture log;
  ASSERT_TRUE(Run("local n = 0\nfor i = 1, 1e6 do print('line', i) end", "flood.lua")) << Error();
  EXPECT_LE(log.Count(), 200u);
  EXPECT_GE(log.Count(), 10u) << "the first lines are written";
  const std::vector<LogEntry> entries = log.Entries();
  EXPECT_NE(entries[0].text.find("line\t1"), std::string::npos) << entries[0].text;
  const LogEntry& summary = entries.back();
  EXPECT_EQ(summary.level, 4u);
  EXPECT_NE(summary.text.find("flood.lua:2"), std::string::npos) << summary.text;
  // The summary is an entry too, so one less than the count were printed. With 101 entries, 100
  // lines came through and the summary must say 999900.
  EXPECT_NE(summary.text.find(std::to_string(1000000 - (log.Count() - 1))), std::string::npos) << summary.text;
  // A capture of its own, so that the entries of the flood are not counted with this one.
  LogCapture next;
  ASSERT_TRUE(Run("print('again')"));
  ASSERT_EQ(next.Count(), 1u);
  EXPECT_NE(next.Entries()[0].text.find("again"), std::string::npos);
}

TEST_F(ScriptLuaTest, TheSandboxRefusesOrStopsWhatAStrangersScriptMayTry) {
  vm.SetInstructionBudget(2'000'000);
  vm.SetMemoryCap(32u << 20);
  // The test asks for an error and not for its text, since a missing library, the budget or the
  // memory cap may be what stops a chunk. A pcall inside an endless loop must not keep the chunk
  // going: the outer loop has to end as well. The text that begins with \27Lua has the signature
  // of a precompiled chunk, and 1 << 30 asks for 1 GiB against a cap of 32 MiB.
  const char* refused[] = {
      "io.open('/etc/passwd')",
      "os.execute('true')",
      "require('x')",
      "require('os')",
      "package.loadlib('libc.so.6', 'system')",
      "debug.traceback()",
      "string.dump(print)",
      "assert(load('\\27Lua'))",
      "dofile('/etc/passwd')",
      "while true do end",
      "while true do pcall(function() while true do end end) end",
      "local t = {} for i = 1, 1 << 27 do t[i] = i end",
      "local s = string.rep('x', 1 << 30)",
      "coroutine.wrap(function() while true do end end)()",
      // The pattern matcher runs in C, past the budget's reach.
      "string.rep('a', 100000):find('.-.-.-.-b')",
      "string.rep('a', 100000):gsub('a*a*b', '')",
      // Few ways, but each goes on to compare many bytes.
      "string.rep('a', 61):match(string.rep('a?', 20) .. string.rep('a', 80))",
      // Finalizers run with the budget's hook off: scripts may not set one.
      "setmetatable({}, {__gc = function() while true do end end})",
  };
  for (const char* source : refused) {
    SCOPED_TRACE(source);
    LogCapture log;
    EXPECT_FALSE(Run(source, "stranger.lua"));
    EXPECT_NE(vm.GetError().code, 0);
  }
  // No collection is forced first, so the cap has to hold for all that is still counted, garbage
  // included.
  EXPECT_LE(vm.ScriptMemoryInUse(), vm.MemoryCap());
  // The process and the VM are unharmed.
  EXPECT_TRUE(Run("assert(Twice(2) == 4 and getmetatable(setmetatable({}, {__index = {}})) ~= nil)")) << Error();
  // Patterns of ordinary cost still match.
  EXPECT_TRUE(Run(R"(
    assert(("key = value"):match("^(%w+)%s*=%s*(%w+)$") == "key")
    assert(select(2, string.rep("a b ", 1000):gsub("%s+", "")) == 2000)
    assert(("x.y"):find(".", 1, true) == 2)
    for word in ("one two"):gmatch("%a+") do last = word end
    assert(last == "two")
  )")) << Error();
}

// Loops that run where the count hook does not (message handlers, C
// library loops, the pattern matcher) stop within the budget, with an
// error that names the script, and the next chunk runs as before.
TEST_F(ScriptLuaTest, LoopsOutOfTheHooksReachEndWithinTheBudgetNamingTheScript) {
  // A small budget keeps the test short, since each chunk below would run practically without end:
  // counts go up to math.maxinteger, and forty optional letters before forty required ones give
  // the matcher about 2 to the power of 40 ways to try.
  vm.SetInstructionBudget(100000);
  const char* hostile[] = {
      "xpcall(function() while true do end end, function(e) while true do end end)",
      "string.rep('ab', 1 << 40, '')",
      "table.move({}, 1, math.maxinteger, 1)",
      "('a'):rep(40):match(('a?'):rep(40) .. ('a'):rep(40))",
      "('a'):rep(40):gsub(('a?'):rep(40) .. ('a'):rep(40), '')",
      // Items made up by C functions: the loops run all in C.
      "table.concat(setmetatable({}, {__index = tostring}), '', 1, math.maxinteger)",
      "table.unpack(setmetatable({}, {__len = function() return math.maxinteger end}))",
      "table.insert(setmetatable({}, {__len = function() return math.maxinteger - 1 end, "
      "__index = rawequal, __newindex = rawequal}), 1, 0)",
      "table.insert(setmetatable({}, {__len = function() return math.maxinteger end}), 0, 0)",
      "table.remove(setmetatable({}, {__len = function() return math.maxinteger - 1 end, "
      "__index = rawequal, __newindex = rawequal}), 1)",
      "table.sort(setmetatable({}, {__len = function() return (1 << 31) - 2 end, __index = tostring, "
      "__newindex = rawequal}))",
  };
  for (const char* source : hostile) {
    SCOPED_TRACE(source);
    LogCapture log;
    EXPECT_FALSE(Run(source, "hostile.lua"));
    // The place must be named even where the loop itself ran in C, which has no Lua line of its
    // own.
    EXPECT_NE(Error().find("hostile.lua:1:"), std::string::npos) << Error();
  }
  // An empty result needs no loop; a length that changes between asks is
  // asked for once.
  EXPECT_TRUE(Run(R"(
    assert(string.rep('', math.maxinteger) == '')
    local n = 0
    table.sort(setmetatable({}, {__len = function() n = n + 1 return n == 1 and 2 or (1 << 31) - 2 end,
                                 __index = tostring, __newindex = rawequal}))
    local t = {5, 3, 9}
    table.sort(t)
    table.insert(t, 1, 0)
    table.insert(t, 10)
    assert(table.concat(t, ",") == "0,3,5,9,10" and table.remove(t, 1) == 0 and table.remove(t) == 10)
    assert(select("#", table.unpack(t)) == 3 and ("ab"):rep(3, "-") == "ab-ab-ab")
    local m = table.move({1, 2, 3}, 1, 3, 2)
    assert(m[4] == 3)
    local s = setmetatable({}, {__index = function(_, k) return ({3, 1, 2})[k] end, __len = function() return 3 end})
    table.sort(s)
    assert(rawget(s, 1) == 1 and rawget(s, 3) == 3)
    assert(xpcall(error, function(e) return "handled " .. e end, "x") == false)
    assert(select(2, xpcall(error, function(e) return "handled " .. e end, "x")) == "handled x")
    assert(("aaaab"):match("^a?a?a?b") == nil and ("aab"):match("a?a?a?b") == "aab")
  )")) << Error();
}

// A native part whose release calls the script function OnGone.
ScriptVm* gReleasingVm = nullptr;
// This runs inside a collection and enters the script again from there. With the pointer at null
// it does nothing, which covers objects released after the test has ended, such as those that go
// with the VM.
void DestroyCallingPart(ScriptNativePart*) {
  ScriptValue none;
  if (gReleasingVm != nullptr) gReleasingVm->CallScriptFunction("OnGone", 0, nullptr, &none);
}
const ScriptHolderTable kCallingHolder{&DestroyCallingPart};
bool ConstructCalling(ScriptClass*, void*, ScriptObject* instance) {
  // The part holds no native; it is installed for the sake of its release function alone.
  instance->InstallNativePart(&kCallingHolder, nullptr);
  return false;
}

// No metatable the VM hands out can be read, replaced or reached by
// iteration, and what a collected object's release runs is budgeted.
TEST_F(ScriptLuaTest, MetatablesAreOutOfReachAndReleasesRunWithinTheBudget) {
  // Reached counts the entries that iteration shows other than functions and numbers under string
  // keys, so 0 means that no inner table came out. Asking for a metatable must give something, but
  // not a table, and setmetatable must refuse.
  ASSERT_TRUE(Run(R"(
    local D = derive(Counter)
    function Reached(t)
      local n = 0
      for k, v in pairs(t) do
        if type(k) ~= "string" or (type(v) ~= "function" and type(v) ~= "number") then n = n + 1 end
      end
      return n
    end
    assert(Reached(D) == 0 and Reached(Counter) == 0)
    local o = D.new()
    for _, v in ipairs({D, o, Counter.new()}) do
      assert(getmetatable(v) ~= nil and type(getmetatable(v)) ~= "table", tostring(v))
    end
    assert(not pcall(setmetatable, D, {}))
    function MetaOf(v) return getmetatable(v) end
  )")) << Error();
  // A handle is another kind of native value, made here because no chunk above had one. It too
  // must answer with a plain word in place of its metatable.
  ScriptValue handle;
  handle.SetHandle(VmHandle::FromType(ScriptType::Int()));
  ScriptValue meta;
  ASSERT_TRUE(vm.CallScriptFunction("MetaOf", 1, &handle, &meta)) << Error();
  ASSERT_NE(meta.AsString(), nullptr);
  EXPECT_EQ(meta.AsString()->View(), "native");

  ClassRef calling = vm.CreateClass("Calling");
  const ScriptSizeCallable size(&PartSize);
  const ScriptConstructCallable construct(&ConstructCalling);
  calling->SetCallbacks(&size, nullptr, &construct);
  gReleasingVm = &vm;
  vm.SetInstructionBudget(100000);
  // Nothing holds the three objects, so one collection releases them all. Each release calls
  // OnGone, which never returns by itself, and each must be stopped with an error of its own:
  // three more than before.
  ASSERT_TRUE(Run("function OnGone() while true do end end\nfor i = 1, 3 do Calling.new() end")) << Error();
  const int64_t errors = vm.ScriptErrorCount();
  LogCapture log;
  Collect();
  EXPECT_EQ(vm.ScriptErrorCount(), errors + 3);
  EXPECT_TRUE(log.Contains("instruction budget")) << Error();
  gReleasingVm = nullptr;
}

// A call that reaches the memory cap stops there, however it catches the
// errors, and its memory returns.
TEST_F(ScriptLuaTest, ACallReachingTheMemoryCapStopsAndItsMemoryReturns) {
  vm.SetMemoryCap(size_t{8} << 20);
  // The first use of a class leaves things behind in the VM. Doing that before the measurement
  // keeps them out of the comparison, so the allowance of 64 KiB has only small changes to cover.
  ASSERT_TRUE(Run("local warm = Counter.new()"));
  Collect();
  const size_t before = vm.ScriptMemoryInUse();
  // What the chunks pile up hangs on a local, so nothing holds it once the call has ended and a
  // collection can take it. They catch each error and go on, the last one from inside a coroutine,
  // so the cap has to end the whole call and not just the inner function.
  for (const char* source : {
           "local keep = {} while true do pcall(function() keep[#keep + 1] = string.rep('y', 1e6) end) end",
           "local keep = {} while true do pcall(function() for i = 1, 1e9 do keep[i] = {} end end) end",
           "coroutine.wrap(function() local keep = {} while true do pcall(function() keep[#keep + 1] = string.rep('y', 1e6) end) end end)()",
       }) {
    SCOPED_TRACE(source);
    LogCapture log;
    EXPECT_FALSE(Run(source, "hostile.lua"));
    EXPECT_NE(Error().find("hostile.lua:1: the memory cap of 8388608 bytes is reached"), std::string::npos) << Error();
    Collect();
    EXPECT_LE(vm.ScriptMemoryInUse(), before + (size_t{64} << 10));
  }
  EXPECT_TRUE(Run("local t = {} for i = 1, 1000 do t[i] = i end")) << Error();
}

// Each space's memory is counted on its own: one that holds all its cap
// leaves the others theirs, and the heap's total cap stops whoever passes
// it, naming that cap.
TEST_F(ScriptLuaTest, EachSpaceHoldsMemoryUpToACapOfItsOwn) {
  // The full space can hold about 4 MiB of the 10, and each other space takes about 1.5, so some
  // four of them fit. The test allows three to five, as the exact overhead is not fixed.
  vm.SetMemoryCap(size_t{4} << 20);
  vm.SetTotalMemoryCap(size_t{10} << 20);
  // Each string ends in a different number, so no two are equal and each adds to the memory held.
  constexpr char fill[] = "Kept = {}\nwhile true do Kept[#Kept + 1] = ('x'):rep(1e4) .. #Kept end";
  constexpr char some[] = "Some = {}\nfor i = 1, 150 do Some[i] = ('y'):rep(1e4) .. i end";
  const int32_t full = vm.CreateScriptSpace();
  {
    LogCapture log;
    // True is expected although the chunk runs into the cap: the answer is about compiling, and
    // the failure is read from the error. One is taken off the size to leave out the ending zero
    // of the literal.
    EXPECT_TRUE(vm.CompileSourceIn(full, "full.lua", fill, sizeof(fill) - 1));
    EXPECT_EQ(Error().rfind("full.lua:2: the memory cap of 4194304 bytes is reached", 0), 0u) << Error();
  }
  Collect();
  // Kept is a global of the space, so the collection cannot free it: the error ended the call but
  // left its data in place.
  EXPECT_GE(vm.ScriptMemoryInUseIn(full), size_t{3} << 20) << "what it made is still held";
  // Others, each holding about 1.5 MB, until the heap's total is reached.
  std::vector<int32_t> others;
  int32_t ran = 0;
  for (int i = 0; i < 6; ++i) {
    const int32_t space = vm.CreateScriptSpace();
    others.push_back(space);
    LogCapture log;
    vm.ClearError();
    if (vm.CompileSourceIn(space, "some.lua", some, sizeof(some) - 1) && vm.GetError().code == 0) {
      ++ran;
      EXPECT_GE(vm.ScriptMemoryInUseIn(space), size_t{1} << 20);
      continue;
    }
    // The two caps have different texts. This one must name the total, 10 << 20 = 10485760, and
    // not the 4194304 of a single space.
    EXPECT_NE(Error().find("bytes for all scripts is reached"), std::string::npos) << Error();
    EXPECT_NE(Error().find("10485760"), std::string::npos) << Error();
    break;
  }
  EXPECT_GE(ran, 3);
  EXPECT_LT(ran, 6);
  EXPECT_LE(vm.ScriptMemoryInUse(), vm.TotalMemoryCap() + (size_t{512} << 10));
  // Let go of, the full space's memory returns, and its account with it.
  vm.ReleaseScriptSpace(full);
  for (int32_t space : others) vm.ReleaseScriptSpace(space);
  Collect();
  EXPECT_LE(vm.ScriptMemoryInUse(), size_t{1} << 20);
  const int32_t again = vm.CreateScriptSpace();
  // A new space starts at zero, whatever the released ones had used.
  EXPECT_EQ(vm.ScriptMemoryInUseIn(again), 0u);
  EXPECT_TRUE(vm.CompileSourceIn(again, "some.lua", some, sizeof(some) - 1) && vm.GetError().code == 0) << Error();
  vm.ReleaseScriptSpace(again);
}

// A chunk in a script space changes nothing the next chunk, in another
// space or in the shared globals, sees.
TEST_F(ScriptLuaTest, EachSpaceRunsOverSharedLibrariesNoScriptCanChange) {
  const int32_t hostile = vm.CreateScriptSpace();
  ASSERT_NE(hostile, 0);
  struct Case {
    const char* source;
    bool runs;  // in its own space, harmlessly
  };
  // False marks a change to something the spaces share, such as the string library or its
  // metatable. True marks a change that lands in the space's own globals, where it may succeed.
  // The chunks run one after another in the same space, so those that spoil its own globals come
  // last; with require replaced, the chunk that fetches the string library would no longer test
  // what it should.
  const Case cases[] = {
      {"getmetatable('').__index = {}", false},
      {"setmetatable(getmetatable(''), nil)", false},
      {"string.rep = nil", false},
      {"rawset(string, 'rep', nil)", false},
      {"for k in pairs(table) do rawset(table, k, nil) end", false},
      {"table.insert(math, 1, 0)", false},
      {"require('string').rep = nil", false},
      {"setmetatable(_G, nil)", false},
      {"rawset(_G, 'require', function() return 'evil' end)", true},
      {"print, Twice, Counter, leaked = nil, nil, nil, 1", true},
      {"load('rawset(_G, \"tostring\", nil) _G.pairs = nil')()", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    LogCapture log;
    vm.ClearError();
    const bool ran = vm.CompileSourceIn(hostile, "hostile.lua", c.source, std::strlen(c.source)) &&
                     vm.GetError().code == 0;
    EXPECT_EQ(ran, c.runs) << Error();
  }
  // Uses what the chunks above tried to take away. It runs in a new space and in the shared
  // globals, because a change could leak into either.
  constexpr char check[] = R"(
    assert(("x"):rep(2) == "xx" and string.rep("y", 2) == "yy" and #table.concat({"a", "b"}) == 2)
    assert(type(require) == "function" and print ~= nil and tostring(1) == "1" and pairs ~= nil)
    assert(Twice(2) == 4 and Counter.new():Add(2) == 2 and leaked == nil)
    function Own() return "mine" end
  )";
  const int32_t next = vm.CreateScriptSpace();
  EXPECT_TRUE(vm.CompileSourceIn(next, "next.lua", check, sizeof(check) - 1) && vm.GetError().code == 0) << Error();
  EXPECT_TRUE(Run(check)) << Error();
  ScriptValue said;
  ASSERT_TRUE(vm.CallScriptFunctionIn(next, "Own", 0, nullptr, &said)) << Error();
  EXPECT_EQ(said.AsString()->View(), "mine");
  // A space's globals are shared on request, but for the names kept and
  // those the shared globals have.
  constexpr char sets[] = "Walker, Kept, require, Twice = 7, 8, 9, 10";
  ASSERT_TRUE(vm.CompileSourceIn(next, "sets.lua", sets, sizeof(sets) - 1));
  // Of the names set in this space only Walker is shared: Kept and Own are on the list of names to
  // keep back, and the shared globals already have require and Twice.
  const std::vector<std::string> shared = vm.ShareScriptGlobals(next, {"Kept", "Own"});
  EXPECT_EQ(shared, std::vector<std::string>({"Walker"}));
  EXPECT_TRUE(Run("assert(Walker == 7 and Kept == nil and type(require) == 'function' and Twice(1) == 2)")) << Error();
  // An empty value takes the name away again, which the next check sees as nil.
  EXPECT_TRUE(vm.SetScriptGlobal("Walker", ScriptValue()));
  // A name that is nothing reads as nil however often it is read.
  EXPECT_TRUE(Run("assert(Walker == nil and Walker == nil and Nothing == nil and Nothing == nil)")) << Error();
  vm.ReleaseScriptSpace(hostile);
  vm.ReleaseScriptSpace(next);
  // A call into a released space must answer false, though the same call worked before.
  EXPECT_FALSE(vm.CallScriptFunctionIn(next, "Own", 0, nullptr, &said));
  // A space let go of takes its memory with it.
  Collect();
  const size_t before = vm.ScriptMemoryInUse();
  // Four rounds, so that a space that left its globals behind would add up to more than the 1024
  // bytes allowed.
  for (int i = 0; i < 4; ++i) {
    const int32_t space = vm.CreateScriptSpace();
    EXPECT_TRUE(vm.CompileSourceIn(space, "next.lua", check, sizeof(check) - 1)) << Error();
    vm.ReleaseScriptSpace(space);
  }
  Collect();
  EXPECT_LE(vm.ScriptMemoryInUse(), before + 1024);
}

// Budget, memory and C stack errors name the script and, where a Lua
// function ran, the line; the log has them with the traceback.
TEST_F(ScriptLuaTest, StoppedScriptsAreNamedWithTheirLine) {
  vm.SetInstructionBudget(100000);
  vm.SetMemoryCap(size_t{8} << 20);
  // A million parentheses, opened on the third line, which is the line the error has to name.
  const std::string parentheses =
      "local a = 1\n\nlocal x = " + std::string(1000000, '(') + "1" + std::string(1000000, ')');
  // Concatenation groups to the right, so the parser goes one level deeper for each operand. Each
  // one stands on a new line, so the line in the error depends on how deep the parser got.
  const std::string operators = "local a = 1\nlocal x = 1" + [] {
    std::string chain;
    for (int i = 0; i < 100000; ++i) chain += " ..\n a";
    return chain;
  }();
  // mkdtemp writes the final name over the six X, so this has to be a writable array.
  char pattern[] = "/tmp/script_errors_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  for (const auto& [file, text] : {std::pair<const char*, const char*>{"self.lua", "local x = 1\nrequire('self')\n"},
                                   {"ring_a.lua", "\n\nrequire('ring_b')"},
                                   {"ring_b.lua", "require('ring_a')"}}) {
    FILE* out = std::fopen((root + "/" + file).c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs(text, out);
    std::fclose(out);
  }
  vm.SetScriptFolders(root);
  struct Case {
    std::string source;
    const char* error;   // the VM's error begins so
    const char* logged;  // in the log line
  };
  // The error is compared from its first character, so the place has to come first. In the second
  // case the string doubles from 1000 bytes: with 4096000 held, the next result of 8192000 no
  // longer fits beside it under 8388608. An error that is a table, is nil or was raised with level
  // 0 brings no place of its own, yet the line must still be named.
  const Case cases[] = {
      {"local x = 0\nwhile true do x = x + 1 end", "deep.lua:2: the instruction budget of 100000 is spent",
       "stack traceback"},
      {"local s = ('x'):rep(1000)\nwhile true do s = s .. s end", "deep.lua:2: not enough memory",
       "the cap is 8388608 bytes"},
      // The parser's nesting limit, by the line it had read to.
      {parentheses, "deep.lua:3: C stack overflow", "nests"},
      {operators, "deep.lua:1", "nests"},  // near line 200, where the chain is 200 deep
      // Raised in C, below a Lua line.
      {"local function f(s) return (s:gsub('.', f)) end\nf('abc')", "deep.lua:1: ", "stack overflow"},
      {"local t = {}\nsetmetatable(_ENV, t)", "deep.lua:2: cannot change a protected metatable", "deep.lua:2:"},
      {"local t = setmetatable({}, {__tostring = function() error('bad text') end})\nprint(t)", "deep.lua:1: bad text",
       "deep.lua:2:"},
      {"local t = setmetatable({}, {__tostring = function() error('bad text') end})\nerror(t)",
       "deep.lua:2: (an error value of type table)", "deep.lua:2:"},
      {"\nerror()", "deep.lua:2: (an error value of type nil)", "deep.lua:2:"},
      {"\nerror('no place', 0)", "deep.lua:2: no place", "deep.lua:2:"},
      // A module that requires itself, directly or round a circle.
      {"\nrequire('self')", "self:2: require('self'): the module requires itself", "deep.lua:2:"},
      {"require('ring_a')", "ring_b:1: require('ring_a'): the module requires itself", "ring_a:3:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.substr(0, 40));
    LogCapture log;
    EXPECT_FALSE(Run(c.source.c_str(), "deep.lua"));
    EXPECT_EQ(Error().rfind(c.error, 0), 0u) << Error();
    // One failure makes one entry, even when the error has passed through several nested calls of
    // require.
    ASSERT_EQ(log.Count(), 1u);
    EXPECT_EQ(log.Entries()[0].level, 5u);
    EXPECT_TRUE(log.Contains(c.logged)) << log.Entries()[0].text;
  }
  // A module that failed while it loaded is no circle: asked for again, it
  // runs again.
  EXPECT_TRUE(Run("assert(not pcall(require, 'ring_a'))\nassert(not pcall(require, 'ring_a'))")) << Error();
  FILE* out = std::fopen((root + "/flaky.lua").c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fputs("Tries = (Tries or 0) + 1\nif Tries == 1 then error('first') end\nreturn Tries", out);
  std::fclose(out);
  // Tries is 1 on the first load, which fails, and 2 on the second. The last require must answer
  // the value kept from the second; if the file ran again, it would answer 3.
  EXPECT_TRUE(Run("assert(not pcall(require, 'flaky'))\nassert(require('flaky') == 2 and require('flaky') == 2)"))
      << Error();
  // The files go first, because rmdir removes only an empty folder.
  for (const char* file : {"self.lua", "ring_a.lua", "ring_b.lua", "flaky.lua"}) std::remove((root + "/" + file).c_str());
  rmdir(root.c_str());
}

// The records keep a source's bytes only when a test asks, within a
// bound; an error quoting a long source keeps a bounded text.
TEST_F(ScriptLuaTest, SourcesAndErrorTextsAreKeptWithinBounds) {
  // The whole source is a comment, so it compiles and does nothing, and only its size counts.
  const std::string large = "-- " + std::string(size_t{1} << 20, 'x');
  const std::string unfinished = "local s = \"" + std::string(size_t{2} << 20, 'y');
  // First nothing is kept, then up to 3 << 19 = 1572864 bytes. One source of 1048579 bytes fits
  // within that and a second would not, so only the first keeps its bytes.
  for (size_t kept : {size_t{0}, size_t{3} << 19}) {
    SCOPED_TRACE(kept);
    vm.ClearRecords();
    vm.SetSourceBytesKept(kept);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Run(large.c_str(), "large.lua"));
    ASSERT_EQ(vm.CompiledSourceCount(), 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(vm.CompiledSource(i).name.View(), "large.lua");
      // The true size is recorded even when the bytes are not.
      EXPECT_EQ(vm.CompiledSource(i).size, large.size());
      EXPECT_EQ(vm.CompiledSource(i).bytes.Length(), kept != 0 && i == 0 ? large.size() : 0u);
    }
    LogCapture log;
    EXPECT_FALSE(Run(unfinished.c_str(), "unfinished.lua"));
    EXPECT_EQ(Error().rfind("unfinished.lua:1: unfinished string", 0), 0u) << Error().substr(0, 80);
    // The unfinished string is 2 MiB long, and a message that quoted it in full would be as long.
    EXPECT_LE(Error().size(), 1024u);
    ASSERT_EQ(log.Count(), 1u);
    EXPECT_LE(log.Entries()[0].text.size(), 8192u + 64u);
  }
  vm.ClearRecords();
  EXPECT_EQ(vm.CompiledSourceCount(), 0);
}

TEST_F(ScriptLuaTest, ScriptsLoadModulesOnlyFromTheScriptFolders) {
  char pattern[] = "/tmp/script_folders_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  const std::string module = root + "/helpers.lua";
  FILE* file = std::fopen(module.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("return { answer = function() return 42 end }", file);
  std::fclose(file);
  vm.SetScriptFolders(root);
  // The second and third require must give the same table, which shows that the module was loaded
  // once and kept.
  EXPECT_TRUE(Run("assert(require('helpers').answer() == 42 and require('helpers') == require('helpers'))"))
      << Error();
  // Links: to a script inside the folders, followed; to a file outside,
  // refused as if there were none.
  const std::string outside = root + "_outside.lua";
  file = std::fopen(outside.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("return 'outside'", file);
  std::fclose(file);
  // The link's own path lies inside the folder, so the place it leads to is what has to decide.
  ASSERT_EQ(symlink(outside.c_str(), (root + "/away.lua").c_str()), 0);
  ASSERT_EQ(symlink("helpers.lua", (root + "/near.lua").c_str()), 0);
  EXPECT_TRUE(Run("assert(require('near').answer() == 42)")) << Error();
  for (const char* source : {"require('../etc/passwd')", "dofile('/etc/passwd')", "require('missing')",
                             "require('away')", "dofile('away.lua')"}) {
    SCOPED_TRACE(source);
    EXPECT_FALSE(Run(source));
  }
  std::string real;
  EXPECT_TRUE(vm.ResolveScriptFile(root + "/near.lua", &real));
  // The resolved path names the target of the link and not near.lua; the ending compared is 12
  // characters long.
  EXPECT_EQ(real.substr(real.size() - 12), "/helpers.lua");
  EXPECT_FALSE(vm.ResolveScriptFile(root + "/away.lua", &real));
  // Removing a link leaves its target alone, so the two real files are listed as well.
  for (const std::string& path : {module, outside, root + "/away.lua", root + "/near.lua"}) std::remove(path.c_str());
  rmdir(root.c_str());
}

}  // namespace
}  // namespace engine
