/*
 * Checks the script library's global functions by calling them through their name hashes and
 * comparing the results with a table of signatures. A fixture builds a VM and an environment,
 * makes the two vector classes, registers and binds the functions, and puts the earlier
 * environment back afterwards. The tests call through one helper that clears the VM's error first,
 * so the error read afterwards belongs to that call. Much of what the functions touch outlives a
 * test, such as the time scale, the time zone, the working directory and the game window, so tests
 * that change these save them and put them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>
#include <unistd.h>

#include "core/entity/world_callbacks.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/thread_pools.h"
#include "core/reflection/object_type_registry.h"
#include "engine/files.h"
#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "engine/startup/service_registry.h"
#include "platform/host/host_services.h"
#include "platform/os/window.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/global_functions.h"
#include "script/utility/utility_library.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"

namespace engine {
namespace {

using Kind = platform::VmReportKind;

// The 46 functions as scripts see them: hash, argument kinds and result
// kind (b bool, i int, f float, s string, o any object, 3 Vector3, 2
// Vector2, m map, a any value, v void), and whether a call with plain
// values raises an error without further set-up.
struct FunctionRow {
  uint32_t hash;
  // One letter for each argument in call order, so the length is the argument count: "3f" is a
  // Vector3 and then a float, and an empty string means no arguments.
  const char* arguments;
  char result;
  // Set, this leaves out only the call with sample values; the binding, call-site and argument
  // checks still run for the row.
  bool errorsAlone = false;
};
// The order counts: row i is compared with entry i of GlobalUtilityFunctions, so a function
// registered at another place needs its row moved as well.
const FunctionRow kRows[] = {
    {0x9997218au, "b", 'v'},  {0xc4897dffu, "b", 'v'},   {0xb5ea30e2u, "s", 'v'},  {0x46b1cab0u, "", 'v'},
    {0x98661c48u, "s", 'v'},  {0x00c7a33au, "sa", 'v'},  {0xec7e1a2fu, "m", 'v'},  {0x4b9405d0u, "s", 'v'},
    {0x3356bc78u, "ssa", 'v'}, {0xcfc1793cu, "sm", 'v'}, {0x1a9b06e6u, "s", 'o', true},
    {0xfa5f7a37u, "o", 'v'},  {0xac5b4059u, "", 'v'},    {0xff1a0a45u, "ii", 'v'}, {0x6f609989u, "s", 'b'},
    {0x8b73b6ccu, "s", 's'},  {0xd5a87080u, "", 'i'},    {0x712fe26fu, "", 'f'},   {0xcba786f6u, "", 's'},
    {0xc1e53c23u, "", 'i'},   {0x87e82991u, "", 's'},    {0x668a3a3eu, "", 'f'},   {0x2321b0a6u, "", 'f'},
    {0x1974cd4fu, "f", 'v'},  {0x8abb72b5u, "", 'i'},    {0x15c78e94u, "s", 'v'},  {0x35aa38b4u, "", 'v'},
    {0xadb4cdb5u, "b", 'v'},  {0xdbaf8fb9u, "s", 's'},   {0x20487128u, "3", 'o'},  {0x2478e59fu, "3", '3'},
    {0x52425cb5u, "", '3'},   {0x42273810u, "3f", 'b'},  {0x4f313fe5u, "", 's'},   {0x961b4165u, "s", 'v'},
    {0x214779b7u, "", '2'},   {0xcc1f7aa3u, "", '2'},    {0x7ef3eacbu, "s", 'v'},  {0x63e57f1du, "", 's'},
    {0xedbfe41fu, "o", 's'},  {0xa18a946du, "o", 'v'},   {0xae26ec63u, "s", 'b'},  {0x2ad10926u, "", 'v'},
    {0x04385952u, "s", 'v'},  {0x6c383a57u, "", 's'},    {0x8b2bb302u, "s", 'v'},
};
// The row test runs its index up to kGlobalUtilityFunctionCount, so a table with fewer rows would
// be read past its end. A changed count stops the build here instead.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == script::kGlobalUtilityFunctionCount);

// The static type a call site declares for a kind letter, used for arguments and results alike.
// The letter 'v' has no case of its own and comes out as Void.
ScriptType TypeOf(char kind) {
  switch (kind) {
    case 'b': return ScriptType::Bool();
    case 'i': return ScriptType::Int();
    case 'f': return ScriptType::Float();
    case 's': return ScriptType::String();
    case 'o': return ScriptType::Object("Anything");
    // The vector and map classes are known by their name hashes only: a
    // class of another name stands in, which their checks refuse.
    case '3': case '2': case 'm': return ScriptType::Object("Unrelated");
    case 'a': return ScriptType(ScriptTypeKind::Any);
    default: return ScriptType::Void();
  }
}

// The tag a result of this kind carries at run time. Vectors are plain objects here, and 'v' falls
// to Empty because a function without a result leaves the value empty. The letters 'm' and 'a'
// would fall there too, but no row has them as a result.
ScriptValueTag TagOf(char kind) {
  switch (kind) {
    case 'b': return ScriptValueTag::Bool;
    case 'i': return ScriptValueTag::Int;
    case 'f': return ScriptValueTag::Float;
    case 's': return ScriptValueTag::String;
    case 'o': case '3': case '2': return ScriptValueTag::Object;
    default: return ScriptValueTag::Empty;
  }
}

struct GlobalFunctionFixture : ::testing::Test {
  ScriptVm vm;
  // Declared after vm, whose address it takes, so that it is built after the VM and destroyed
  // before it. The class references below follow the same order.
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  ClassRef vector3, vector2;

  // The environment is made current first, because the registration takes no environment argument
  // and its handlers are expected in this one. Binding comes last, as it works on what has been
  // registered.
  void SetUp() override {
    previous = SetScriptEnvironment(&environment);
    vector3 = vm.CreateClass("Vector3");
    SetScriptVectorCallbacks(vector3.Get());
    SetScriptVectorClass(vector3.Get());
    vector2 = vm.CreateClass("Vector2");
    SetScriptVector2Callbacks(vector2.Get());
    SetScriptVector2Class(vector2.Get());
    ASSERT_TRUE(script::RegisterGlobalUtilityFunctions());
    environment.BindGlobalFunctions();
  }
  // The vector classes belong to this fixture's VM, which is destroyed after this method, so the
  // shared class pointers are cleared here and do not outlast it.
  void TearDown() override {
    SetScriptVector2Class(nullptr);
    SetScriptVectorClass(nullptr);
    SetScriptEnvironment(previous);
  }

  // Plain values of the row's argument kinds.
  std::vector<ScriptValue> SampleArguments(const char* kinds) {
    std::vector<ScriptValue> out;
    for (const char* k = kinds; *k != 0; ++k) {
      ScriptRef ref;
      // No row takes a Vector2, so '2' has no case. A letter without a case adds nothing, and the
      // argument list would come out shorter than the row's count.
      switch (*k) {
        case 'b': out.push_back(ScriptValue::FromBool(true)); break;
        case 'i': out.push_back(ScriptValue::FromInt(3)); break;
        case 'f': out.push_back(ScriptValue::FromFloat(1.0f)); break;
        // A dot serves as ordinary text and also names the current directory, so the row that
        // moves the working directory (0x961b4165) stays where it is.
        case 's': out.push_back(ScriptValue::FromString(".")); break;
        case 'a': out.push_back(ScriptValue::FromInt(7)); break;
        // An empty value stands for the object; the row test expects the functions that take one
        // to accept it without an error.
        case 'o': out.push_back(ScriptValue()); break;
        case '3':
          NewScriptVector3({1, 2, 3}, &ref);
          out.push_back(ScriptValue::FromObject(ref.Get()));
          break;
        case 'm':
          NewScriptMap(&ref, ScriptType::Int());
          out.push_back(ScriptValue::FromObject(ref.Get()));
          break;
      }
    }
    return out;
  }
  // The invocation is expected to answer true even when the function raises a script error, so a
  // test that wants an error has to look at vm.GetError() after the call. Reports are not cleared
  // here; a test that counts them calls ClearRecords itself.
  ScriptValue Call(uint32_t hash, std::vector<ScriptValue> args) {
    ScriptValue result;
    vm.ClearError();
    EXPECT_TRUE(vm.InvokeByHash(nullptr, hash, static_cast<int32_t>(args.size()), args.data(), &result))
        << std::hex << hash;
    return result;
  }
};

// Takes each row through four stages: its binding as an environment handler and as a method of the
// global scope, the check of a call site, the checks of a running call, and a call with plain
// values.
TEST_F(GlobalFunctionFixture, EveryRowIsBoundTwiceWithItsSignature) {
  const script::GlobalUtilityFunction* functions = script::GlobalUtilityFunctions();
  ScriptScope* scope = environment.GlobalScope();
  // The row 0x1974cd4f really sets the time scale, to the sample value 1.0, so the scale is kept
  // here and put back after the loop.
  const float scale = TimeScale;
  for (int32_t i = 0; i < script::kGlobalUtilityFunctionCount; ++i) {
    const FunctionRow& row = kRows[i];
    SCOPED_TRACE(functions[i].name);
    ASSERT_EQ(functions[i].hash, row.hash);  // registration order
    EXPECT_EQ(environment.HandlerCount(row.hash), 1);
    const platform::VmMemberInfo member = vm.FindMember(scope, row.hash);
    ASSERT_EQ(member.kind, platform::VmMemberKind::Method);
    EXPECT_EQ(member.thunk, functions[i].thunk);

    // The call site of the row's types compiles (one with a class of
    // another name where the vector and map classes stand is refused); one
    // more argument does not.
    std::vector<ScriptType> types;
    for (const char* k = row.arguments; *k != 0; ++k) types.push_back(TypeOf(*k));
    const int32_t n = static_cast<int32_t>(types.size());
    // CheckCallSite answers true for a refusal. The row "ii" with result 'v' names no vector or
    // map class, so false is expected; "3f" with result 'b' holds a '3', for which TypeOf gives
    // the class "Unrelated", so true is expected.
    const bool classes = (std::string(row.arguments) + row.result).find_first_of("32m") != std::string::npos;
    EXPECT_EQ(vm.CheckCallSite(scope, row.hash, TypeOf(row.result), types.data(), n), classes);
    types.push_back(ScriptType::Int());
    EXPECT_TRUE(vm.CheckCallSite(scope, row.hash, TypeOf(row.result), types.data(), n + 1));

    // A running call checks its count, then its argument types, also where
    // the function does nothing.
    vm.ClearRecords();
    // One empty value too many: for "ssa" n is 3 and four are passed. The first report has to be
    // about the count although the values would not fit the types either.
    std::vector<ScriptValue> extra(static_cast<size_t>(n + 1));
    EXPECT_TRUE(Call(row.hash, extra).IsEmpty());
    ASSERT_GE(vm.ReportCount(), 1);
    EXPECT_EQ(vm.Report(0).kind, Kind::ArgumentCount);
    // Rows whose arguments are all 'a' or 'o', or that have none, are left out, as the pointer
    // value below is not expected to be refused for those kinds. "sa" still counts as typed
    // because of its 's'.
    const bool typed = std::string(row.arguments).find_first_not_of("ao") != std::string::npos;
    if (typed) {
      vm.ClearRecords();
      std::vector<ScriptValue> wrong(static_cast<size_t>(n), ScriptValue::FromPointer(nullptr));
      Call(row.hash, wrong);
      // Exactly one report, even for "ssa" where three arguments are wrong: the check ends at the
      // first one that does not fit.
      ASSERT_EQ(vm.ReportCount(), 1);
      EXPECT_EQ(vm.Report(0).kind, Kind::ArgumentType);
    }

    // Plain values give the row's result kind, through the bound function
    // and through the thunk alike.
    if (row.errorsAlone || row.hash == 0x8b2bb302u) continue;  // the timing mark's first call is its own test
    std::vector<ScriptValue> args = SampleArguments(row.arguments);
    vm.ClearError();
    ScriptValue bound;
    EXPECT_TRUE(vm.InvokeByHash(nullptr, row.hash, n, args.data(), &bound));
    EXPECT_EQ(vm.GetError().code, 0) << vm.GetError().message.View();
    ScriptValue direct;
    // The two ways of calling answer in opposite senses: for a call without an error InvokeByHash
    // gives true and CallThunk gives false.
    EXPECT_FALSE(vm.CallThunk(functions[i].thunk, nullptr, n, args.data(), &direct));
    EXPECT_EQ(bound.Tag(), TagOf(row.result));
    // Only the tags are compared, since a value such as the current time may differ between the
    // two calls.
    EXPECT_EQ(direct.Tag(), bound.Tag());
  }
  SetTimeScale(scale);
}

TEST_F(GlobalFunctionFixture, FrameValuesComeFromTheFrameTimerAndFlagsReachTheFrameWord) {
  const float delta = FrameDeltaTime, total = TotalTime, measured = MeasuredFrameTime, scale = TimeScale;
  const int32_t rate = AverageFrameRate;
  const uint32_t flags = EngineRunFlags;
  // Each global gets a different value, so a function that read the wrong one would be noticed.
  FrameDeltaTime = 0.25f;
  TotalTime = 12.5f;
  MeasuredFrameTime = 0.125f;
  AverageFrameRate = 59;
  EXPECT_EQ(Call(0x712fe26fu, {}).AsFloat(), 0.25f);
  EXPECT_EQ(Call(0x668a3a3eu, {}).AsFloat(), 12.5f);
  EXPECT_EQ(Call(0x2321b0a6u, {}).AsFloat(), 0.125f);
  EXPECT_EQ(Call(0x8abb72b5u, {}).AsInt(), 59);
  Call(0x1974cd4fu, {ScriptValue::FromFloat(0.5f)});
  EXPECT_EQ(TimeScale, 0.5f);
  // A scale that is not finite would go into every later frame's step: it is
  // the script's error and the scale stays.
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    Call(0x1974cd4fu, {ScriptValue::FromFloat(bad)});
    EXPECT_NE(vm.GetError().code, 0) << bad;
    EXPECT_EQ(TimeScale, 0.5f) << bad;
  }
  // A screen point that is not finite projects to nothing.
  ScriptRef noPlace;
  NewScriptVector3({std::numeric_limits<float>::quiet_NaN(), 0, 1}, &noPlace);
  EXPECT_TRUE(Call(0x2478e59fu, {ScriptValue::FromObject(noPlace.Get())}).IsEmpty());
  EXPECT_NE(vm.GetError().code, 0);
  // Nor is a sphere of a radius that is not finite (an infinite one would
  // hold every pointer position).
  ScriptRef centre;
  NewScriptVector3({0, 0, 1}, &centre);
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    // The result is empty rather than false although the row's result is a bool, so a refused
    // sphere can be told from one the pointer is not on.
    EXPECT_TRUE(Call(0x42273810u, {ScriptValue::FromObject(centre.Get()), ScriptValue::FromFloat(bad)}).IsEmpty());
    EXPECT_NE(vm.GetError().code, 0) << bad;
  }

  // Starting from zero, the comparison for equality shows that the call sets its one bit and no
  // other.
  EngineRunFlags = 0;
  Call(0xac5b4059u, {});
  EXPECT_EQ(EngineRunFlags, EngineRunDeferredRequest);
  EXPECT_EQ(EngineRunDeferredRequest, 0x100000u);
  EngineRunFlags = 0;
  Call(0x35aa38b4u, {});
  EXPECT_EQ(EngineRunFlags, 0x4u);

  EngineRunFlags = flags;
  FrameDeltaTime = delta;
  TotalTime = total;
  MeasuredFrameTime = measured;
  AverageFrameRate = rate;
  SetTimeScale(scale);
}

TEST_F(GlobalFunctionFixture, TheUtcOffsetIsTheLocalZonesDistanceFromUtc) {
  const char* old = std::getenv("TZ");
  // Copied at once, because the text getenv points to may change with the setenv calls below.
  const std::string saved = old != nullptr ? old : "";
  setenv("TZ", "UTC-2", 1);  // two hours east, no daylight saving
  tzset();
  // In a TZ text the number is what is added to local time to reach UTC, so its sign is the
  // reverse of the usual one. "UTC-2" lies east and gives 2 * 3600 = 7200; "UTC+5" lies west and
  // gives -5 * 3600 = -18000.
  EXPECT_EQ(script::UtcOffsetSeconds(std::time(nullptr)), 7200);
  EXPECT_EQ(Call(0xd5a87080u, {}).AsInt(), 7200);
  setenv("TZ", "UTC+5", 1);
  tzset();
  EXPECT_EQ(script::UtcOffsetSeconds(0), -18000);
  // A variable that was not set is removed again instead of being set to an empty text, which is a
  // different state. The tzset below makes the C library read the restored zone.
  if (old != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(GlobalFunctionFixture, TheFirstTimingMarkLogsNoElapsedTime) {
  script::ResetTimingMarkOrigin();  // another test or run may have made the first mark
  LogCapture log;
  RunWorldNameCallbacks(WorldNamePoint::BeforeLoad, EngineString("harbour"));
  Call(0x8b2bb302u, {ScriptValue::FromString("loaded")});
  ASSERT_EQ(log.Count(), 1u);
  const LogEntry entry = log.Entries()[0];
  EXPECT_EQ(entry.level, 1u);
  ASSERT_EQ(entry.arguments.size(), 4u);
  // Read as a number, so the check does not depend on how many decimals the log entry writes.
  EXPECT_EQ(std::stod(entry.arguments[1]), 0.0);
  EXPECT_EQ(entry.arguments[2], "harbour");
  EXPECT_EQ(entry.arguments[3], "loaded");
}

TEST_F(GlobalFunctionFixture, TextsComeFromTheTableTheHostAndTheWorldName) {
  platform::TextTable::SetText("greeting", "hello");
  EXPECT_TRUE(Call(0x6f609989u, {ScriptValue::FromString("greeting")}).AsBool());
  EXPECT_FALSE(Call(0x6f609989u, {ScriptValue::FromString("farewell")}).AsBool());
  EXPECT_EQ(Call(0x8b73b6ccu, {ScriptValue::FromString("greeting")}).AsString()->View(), "hello");
  EXPECT_EQ(Call(0x8b73b6ccu, {ScriptValue::FromString("farewell")}).AsString()->View(),
            platform::TextTable::MissingText);
  // The text table is shared, so "greeting" must not stay behind for later tests.
  platform::TextTable::Clear();

  platform::ResetHostFunctions();
  platform::SetHostText("from the host");
  EXPECT_EQ(Call(0x6c383a57u, {}).AsString()->View(), "from the host");
  Call(0xff1a0a45u, {ScriptValue::FromInt(3), ScriptValue::FromInt(-4)});
  ASSERT_EQ(platform::HostIntPairCalls().size(), 1u);
  EXPECT_EQ(platform::HostIntPairCalls()[0].b, -4);
  RunWorldNameCallbacks(WorldNamePoint::BeforeLoad, EngineString("town"));
  Call(0x2ad10926u, {});
  ASSERT_EQ(platform::HostSubmittedTexts().size(), 1u);
  // rfind with position 0 only tests the beginning. What follows "frame " is left open, as it
  // depends on how far the program has run.
  EXPECT_EQ(platform::HostSubmittedTexts()[0].rfind("world town frame ", 0), 0u);
  platform::ResetHostFunctions();

  EXPECT_EQ(Call(0x63e57f1du, {}).AsString()->View(), script::kFixedText);
  EXPECT_TRUE(Call(0xedbfe41fu, {ScriptValue()}).AsString()->View().empty());
  EXPECT_FALSE(Call(0xae26ec63u, {ScriptValue::FromString("x")}).AsBool());
  EXPECT_EQ(Call(0x87e82991u, {}).AsString()->View().size(), 19u);  // YYYY-MM-DD hh:mm:ss
}

TEST_F(GlobalFunctionFixture, ALinkedTypeNameIsTheCategoryThatNamesAnotherType) {
  ModuleClassDesc* desc = GetNavClassDesc();
  // The class description outlives the test, so the two properties are inserted only once when the
  // test is repeated in one process.
  if (desc->FindProperty("LinkTestBase") == nullptr) {
    desc->InsertProperty(NewComponentProperty("LinkTestBase", "None", {}));
    desc->InsertProperty(NewComponentProperty("LinkTestChild", "LinkTestBase", {}));
  }
  // The child's category is the name of the base property, so that name comes back. The base's own
  // category "None" names no such type and the third name is not known, so both give an empty
  // text.
  EXPECT_EQ(Call(0xdbaf8fb9u, {ScriptValue::FromString("LinkTestChild")}).AsString()->View(), "LinkTestBase");
  EXPECT_TRUE(Call(0xdbaf8fb9u, {ScriptValue::FromString("LinkTestBase")}).AsString()->View().empty());
  EXPECT_TRUE(Call(0xdbaf8fb9u, {ScriptValue::FromString("NoSuchType")}).AsString()->View().empty());
}

TEST_F(GlobalFunctionFixture, TheWindowRectangleAndTheWorkingDirectoryWithAndWithoutAWindow) {
  auto corner = [&](uint32_t hash) {
    ScriptValue v = Call(hash, {});
    // Starts at -1 so that a read which wrote nothing could not pass for the corner (0, 0)
    // expected without a window.
    float xy[2] = {-1, -1};
    EXPECT_TRUE(ReadScriptVector2(ScriptRef(v.AsObject()), xy));
    return std::pair<float, float>(xy[0], xy[1]);
  };
  platform::Window* before = platform::GetGameWindow();
  platform::SetGameWindow(nullptr);
  EXPECT_EQ(corner(0x214779b7u), (std::pair<float, float>(0, 0)));
  EXPECT_EQ(corner(0xcc1f7aa3u), (std::pair<float, float>(0, 0)));
  const std::string cwd = GetWorkingDirectory();
  EXPECT_EQ(Call(0x4f313fe5u, {}).AsString()->View(), cwd);

  platform::Window window("test", 300, 200);
  window.SetPosition(10, 20);
  platform::SetGameWindow(&window);
  EXPECT_EQ(corner(0x214779b7u), (std::pair<float, float>(10, 20)));
  // The second corner is the position plus the size: 10 + 300 = 310 and 20 + 200 = 220.
  EXPECT_EQ(corner(0xcc1f7aa3u), (std::pair<float, float>(310, 220)));
  EXPECT_EQ(Call(0x4f313fe5u, {}).AsString()->View(), cwd);

  // A script moves the directory within the folder the library started in
  // (the fixture's registration), and no further: the program's relative
  // paths are read from it.
  const std::string folder = "global_functions_dir_" + std::to_string(::getpid());
  // The process id in the name keeps runs at the same time apart; this clears a leftover of an
  // earlier process with the same id.
  std::filesystem::remove_all(std::filesystem::path(cwd) / folder);
  std::filesystem::create_directories(std::filesystem::path(cwd) / folder / "inner");
  std::filesystem::create_directory_symlink("/", std::filesystem::path(cwd) / folder / "link");
  const auto moveAndCheck = [&](const std::string& target) {
    struct Case {
      std::string path;
      std::string expected;  // empty: refused, the directory stays
    };
    const std::string inner = cwd + "/" + folder + "/inner";
    // The cases build on each other, each starting where the one before ended. After ".." the
    // directory is the test folder, so "../.." and "inner/../../.." would both end above cwd and
    // are refused. The last case returns to cwd, where the second run of the list has to begin.
    const Case cases[] = {
        {folder + "/inner", inner},
        {"..", cwd + "/" + folder},
        {"../..", ""},
        {"/", ""},
        {"link", ""},  // a link that leads out
        {"inner/../../..", ""},
        {cwd, cwd},
    };
    for (const Case& c : cases) {
      const std::string was = GetWorkingDirectory();
      Call(0x961b4165u, {ScriptValue::FromString(c.path)});
      EXPECT_EQ(GetWorkingDirectory(), c.expected.empty() ? was : c.expected) << target << " " << c.path;
      EXPECT_EQ(vm.GetError().code != 0, c.expected.empty()) << target << " " << c.path;
      EXPECT_EQ(Call(0x4f313fe5u, {}).AsString()->View(), GetWorkingDirectory());
    }
  };
  moveAndCheck("calling thread");

  // With the second single-thread pool the work is handed to it and waited for.
  ThreadPool pool("directory", 1, 4, 32, -1, 0, false);
  ThreadPool* priorityBefore = PriorityPool;
  PriorityPool = &pool;
  moveAndCheck("pool");
  // The pool and the window are locals, so both shared pointers are put back before these are
  // destroyed.
  PriorityPool = priorityBefore;
  platform::SetGameWindow(before);
  ASSERT_TRUE(SetWorkingDirectory(cwd));
  // remove_all deletes the symbolic link itself and does not follow it to the root directory.
  std::filesystem::remove_all(std::filesystem::path(cwd) / folder);
}

TEST_F(GlobalFunctionFixture, TheLibraryStartRegistersTheFunctionsAndTheTextSink) {
  ServiceRegistry table;
  // The fixture has registered the functions already and the library's start does so again, hence
  // two handlers for each hash.
  ASSERT_TRUE(script::ScriptUtilityLibrary::Initialize(&table));
  for (const FunctionRow& row : kRows) EXPECT_EQ(environment.HandlerCount(row.hash), 2) << std::hex << row.hash;
  const uint32_t sink = script::UtilityTextSink();
  EXPECT_EQ(platform::TextSink::Name(sink), "script");
  environment.BindGlobalFunctions();
  Call(0xb5ea30e2u, {ScriptValue::FromString("line")});
  Call(0x46b1cab0u, {});
  // The first call writes a text and the second only signals, so the sink holds the one line and
  // counts one signal.
  EXPECT_EQ(platform::TextSink::Written(sink), std::vector<std::string>{"line"});
  EXPECT_EQ(platform::TextSink::SignalCount(sink), 1);
  // A script writing each frame: the sink keeps its latest texts only.
  for (size_t i = 0; i < platform::kKeptReports; ++i) Call(0xb5ea30e2u, {ScriptValue::FromString("later")});
  const std::vector<std::string> kept = platform::TextSink::Written(sink);
  ASSERT_EQ(kept.size(), platform::kKeptReports);
  // One "line" and kKeptReports times "later" make one text more than is kept. The oldest has
  // gone, so the front is already a "later".
  EXPECT_EQ(kept.front(), "later");
  script::ScriptUtilityLibrary::Shutdown(&table);
}

}  // namespace
}  // namespace engine
