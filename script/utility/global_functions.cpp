#include "script/utility/global_functions.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "core/entity/world_callbacks.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/thread_pools.h"
#include "core/reflection/object_type_registry.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "engine/time.h"
#include "platform/host/host_services.h"
#include "platform/os/window.h"
#include "script/binding/finite_args.h"
#include "script/binding/thunk.h"
#include "script/utility/picking.h"
#include "script/utility/query_errors.h"
#include "script/utility/templates.h"
#include "script/utility/unit_globals.h"
#include "script/utility/utility_library.h"
#include "script/utility/utility_signatures.h"
#include "script/utility/value_report.h"
#include "script/values/script_vector.h"

namespace script {

using namespace engine;
namespace host = engine::platform;

namespace {

EngineString g_worldName;

void FollowWorldName(const EngineString& name) { g_worldName = name; }

// One call of a global function: the VM, the checked argument reader, the
// raw arguments (for values of any type) and the result.
struct Call {
  ScriptVm* vm;
  ScriptArguments& args;
  ScriptValue* argv;
  ScriptValue* result;
};
using Body = void (*)(Call& call);

template <int32_t Arity, Body B>
bool GlobalThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, Arity, argv)) return true;
  ScriptArguments args(vm, argv);
  Call call{vm, args, argv, result};
  B(call);
  return EndCall(vm);
}

void ReturnVector3(ScriptValue* result, const Float3& value) {
  ScriptRef out;
  NewScriptVector3(value, &out);
  ReturnObject(result, std::move(out));
}
void ReturnVector2(ScriptValue* result, float x, float y) {
  const float value[2] = {x, y};
  ScriptRef out;
  NewScriptVector2(value, &out);
  ReturnObject(result, std::move(out));
}

// A vector argument; a null or dead vector is an argument error.
bool ReadVector(Call& c, int32_t index, Float3* out) {
  ScriptRef ref = c.args.ObjectRef(index);
  if (c.args.Failed()) return false;
  if (!ReadScriptVector3(ref, out)) {
    RaiseArgumentError("A vector argument is null or destroyed.");
    return false;
  }
  // A point that is not finite picks, projects and tests nothing true: the
  // script is told instead of handed a picture place of no number.
  if (!IsFinite(*out)) {
    RaiseArgumentError("A vector argument is not finite.");
    return false;
  }
  return true;
}

// --- Bodies, by table row.

void IgnoreBool(Call& c) { c.args.Bool(0); }
void IgnoreString(Call& c) { c.args.String(0); }
void IgnoreObject(Call& c) { c.args.Object(0); }

void WriteTextSink(Call& c) {
  const EngineString& text = c.args.String(0);
  if (!c.args.Failed()) host::TextSink::Write(UtilityTextSink(), text.View());
}
void SignalTextSink(Call&) { host::TextSink::Signal(UtilityTextSink()); }

void SetReportValueBody(Call& c) {
  const EngineString& name = c.args.String(0);
  if (!c.args.Failed()) SetReportValue(c.vm, name.View(), c.argv[1]);
}
void SetReportValuesBody(Call& c) {
  ScriptRef map = c.args.ObjectRef(0);
  if (!c.args.Failed()) SetReportValues(c.vm, map);
}
void CheckEventValueBody(Call& c) {
  c.args.String(0);
  const EngineString& name = c.args.String(1);
  if (!c.args.Failed()) CheckEventValue(c.vm, name.View(), c.argv[2]);
}
void CheckEventValuesBody(Call& c) {
  c.args.String(0);
  ScriptRef map = c.args.ObjectRef(1);
  if (!c.args.Failed()) CheckEventValues(c.vm, map);
}

void CreateTemplateObjectBody(Call& c) {
  const EngineString& name = c.args.String(0);
  if (c.args.Failed()) return;
  ScriptRef out;
  CreateTemplateObject(c.vm, name.View(), &out);
  ReturnObject(c.result, std::move(out));
}
void SaveObjectTemplateBody(Call& c) {
  ScriptObject* object = c.args.Object(0);
  if (!c.args.Failed()) SaveObjectTemplate(c.vm, object);
}

void RequestFrameAction(Call&) { SetFlags(&EngineRunFlags, EngineRunDeferredRequest); }
void SetFrameFlag4(Call&) { SetEngineRunFlag4(); }

void ForwardIntPair(Call& c) {
  const int32_t a = c.args.Int(0), b = c.args.Int(1);
  if (!c.args.Failed()) host::HostIntPair(a, b);
}

void TestTextKey(Call& c) {
  const EngineString& key = c.args.String(0);
  if (!c.args.Failed()) ReturnBool(c.result, host::TextTable::Test(key.View()) == 0);
}
void GetLocalizedText(Call& c) {
  const EngineString& key = c.args.String(0);
  if (c.args.Failed()) return;
  const int32_t id = host::TextTable::FindId(key.View());
  const char* text = host::TextTable::GetText(id);
  const WideString wide = WideString::FromUtf8(text != nullptr ? text : "");
  EngineString out;
  host::TextTable::ToEngineString(wide, &out);
  ReturnString(c.result, out.View());
}

void GetUtcOffset(Call& c) { ReturnInt(c.result, UtcOffsetSeconds(std::time(nullptr))); }
void GetFrameDeltaTime(Call& c) { ReturnFloat(c.result, FrameDeltaTime); }
void GetCalendarTimeText(Call& c) {
  char buffer[80];
  FormatCalendarTime(GetCalendarTime(), buffer, sizeof buffer);
  ReturnString(c.result, buffer);
}
void GetFrameCount(Call& c) { ReturnInt(c.result, static_cast<int32_t>(GetFrameCounter())); }
void GetDateTimeText(Call& c) {
  int32_t v[6];
  GetCurrentDateTime(v);
  const EngineString text = EngineString::Format(kDateTimeFormat, v[0], v[1], v[2], v[3], v[4], v[5]);
  ReturnString(c.result, text.View());
}
void GetTotalTime(Call& c) { ReturnFloat(c.result, TotalTime); }
void GetRealFrameTime(Call& c) { ReturnFloat(c.result, MeasuredFrameTime); }
void SetTimeScaleBody(Call& c) {
  // The frame timer multiplies the scale into every frame's step: a NaN
  // would make every later step, and everything moved by it, no number.
  const float scale = FiniteFloatArg(c.args, 0, "the time scale cannot be a value that is not finite");
  if (!c.args.Failed()) SetTimeScale(scale);
}
// The frame timer's own average, as it rounds it.
void GetFramesPerSecond(Call& c) { ReturnInt(c.result, AverageFrameRate); }

void GetLinkedTypeName(Call& c) {
  const EngineString& name = c.args.String(0);
  if (c.args.Failed()) return;
  const ModuleClassDesc* desc = GetNavClassDesc();
  const PropertyDesc* entry = desc->FindProperty(name.View());
  const PropertyDesc* linked = entry != nullptr ? desc->FindProperty(entry->category.View()) : nullptr;
  ReturnString(c.result, linked != nullptr && linked != entry ? linked->name.View() : std::string_view());
}

void PickObjectAtScreenPoint(Call& c) {
  Float3 point;
  if (!ReadVector(c, 0, &point)) return;
  ReturnObject(c.result, PickObjectAt(point.x, point.y));
}
void ProjectToScreenBody(Call& c) {
  Float3 point;
  if (!ReadVector(c, 0, &point)) return;
  ReturnVector3(c.result, ProjectToScreen(point));
}
void GetPointerPositionBody(Call& c) { ReturnVector3(c.result, GetPointerPosition()); }
void IsPointerOverSphereBody(Call& c) {
  Float3 center;
  if (!ReadVector(c, 0, &center)) return;
  const float radius = FiniteFloatArg(c.args, 1, "the sphere's radius cannot be a value that is not finite");
  if (!c.args.Failed()) ReturnBool(c.result, IsPointerOverSphere(center, radius));
}

// The directory the library started in. The data folder and every other
// relative path the program opens are read from the working directory, so a
// script may move it only within this folder: a path of its own choosing
// outside would point the program's later loads at files it never shipped.
std::string g_directoryRoot;

bool IsWithinDirectoryRoot(const std::string& path) {
  namespace fs = std::filesystem;
  if (g_directoryRoot.empty() || path.empty() || path.find('\0') != std::string::npos) return false;
  std::error_code error;
  fs::path target(path);
  if (target.is_relative()) target = fs::current_path(error) / target;
  if (error) return false;
  // Links and ".." are resolved first, so neither leads out unseen.
  target = fs::weakly_canonical(target, error);
  if (error) return false;
  const fs::path root = fs::weakly_canonical(fs::path(g_directoryRoot), error);
  if (error) return false;
  auto r = root.begin();
  for (auto t = target.begin(); r != root.end(); ++r, ++t) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (t == target.end() || *r != *t) return false;
  }
  return true;
}

// The working directory is read and set on the second single-thread pool
// while the main window exists, so that it changes on one thread only;
// without the window (or the pool) on the calling thread.
class DirectoryJob : public CoreJobNode {
 public:
  DirectoryJob() : CoreJobNode(&kName, -1) {}
  void Run() override {
    if (set) {
      // Checked where it is set, against the directory it is set from.
      refused = !IsWithinDirectoryRoot(path);
      if (!refused) SetWorkingDirectory(path);
    } else {
      path = GetWorkingDirectory();
    }
  }
  bool set = false;
  bool refused = false;
  std::string path;

 private:
  static constexpr const char* kName = "DirectoryJob";
};

void RunDirectoryJob(DirectoryJob* job) {
  if (host::GetGameWindow() != nullptr && PriorityPool != nullptr && PriorityPool->RunAndWait(job)) return;
  job->Run();
}

void GetCurrentDirectoryBody(Call& c) {
  DirectoryJob job;
  RunDirectoryJob(&job);
  ReturnString(c.result, job.path);
}
void SetCurrentDirectoryBody(Call& c) {
  const EngineString& path = c.args.String(0);
  if (c.args.Failed()) return;
  DirectoryJob job;
  job.set = true;
  job.path = std::string(path.View());
  RunDirectoryJob(&job);
  if (job.refused) RaiseArgumentError("The directory is not within the folder the program started in.");
}

// The main window's rectangle, checked: zero without a window.
host::WindowRect MainWindowRect() {
  host::WindowRect rect;
  const host::Window* window = host::GetGameWindow();
  if (window == nullptr || !window->GetWindowRect(&rect)) return host::WindowRect{};
  return rect;
}
void GetWindowTopLeft(Call& c) {
  const host::WindowRect r = MainWindowRect();
  ReturnVector2(c.result, static_cast<float>(r.left), static_cast<float>(r.top));
}
void GetWindowBottomRight(Call& c) {
  const host::WindowRect r = MainWindowRect();
  ReturnVector2(c.result, static_cast<float>(r.right), static_cast<float>(r.bottom));
}

void GetFixedText(Call& c) { ReturnString(c.result, kFixedText); }
void GetEmptyText(Call& c) {
  c.args.Object(0);
  if (!c.args.Failed()) ReturnString(c.result, std::string_view());
}
void AlwaysFalse(Call& c) {
  c.args.String(0);
  if (!c.args.Failed()) ReturnBool(c.result, false);
}
void SubmitWorldFrameText(Call&) {
  const EngineString text = EngineString::Format(kWorldFrameFormat, g_worldName.CStr(), GetFrameCounter());
  host::HostSubmitText(text.View(), 0);
}
void GetHostText(Call& c) {
  EngineString text;
  host::HostGetText(&text);
  ReturnString(c.result, text.View());
}

int32_t TimingMarkMessageId() {
  static const int32_t id = [] {
    LogMessageDesc* desc = DefineLogMessage(GetLogger(), 1, "script", "LogTimingMark", kTimingMarkMessage);
    AddLogArgumentKind(desc, LogArgumentKind::UInt64);
    AddLogArgumentKind(desc, LogArgumentKind::Float);
    AddLogArgumentKind(desc, LogArgumentKind::String);
    AddLogArgumentKind(desc, LogArgumentKind::String);
    return RegisterLogMessage(GetLogger(), desc);
  }();
  return id;
}
// The calendar time of the first mark; 0 until one is made.
std::atomic<int64_t> g_firstTimingMark{0};

void LogTimingMark(Call& c) {
  const EngineString& text = c.args.String(0);
  if (c.args.Failed()) return;
  const int64_t now = GetCalendarTime();
  int64_t first = 0;
  if (g_firstTimingMark.compare_exchange_strong(first, now)) first = now;  // this is the first mark
  // Seconds; a clock set back gives the wrapped difference, as unsigned.
  const float elapsed = static_cast<float>(static_cast<uint64_t>(now - first));
  const int32_t id = TimingMarkMessageId();
  if (!IsLogMessageEnabled(GetLogger(), id)) return;
  WriteUtilityLogRecord(GetLogger(), id, static_cast<uint64_t>(now), elapsed, g_worldName.View(), text.View());
}

namespace s = sig;

template <int32_t A, Body B>
constexpr GlobalUtilityFunction Row(uint32_t hash, const char* name, ScriptSignatureChecker checker) {
  return GlobalUtilityFunction{hash, name, A, &GlobalThunk<A, B>, checker};
}

// In registration order.
constexpr GlobalUtilityFunction kFunctions[kGlobalUtilityFunctionCount] = {
    Row<1, &IgnoreBool>(0x9997218au, "IgnoreBoolA", s::kVoidBool),
    Row<1, &IgnoreBool>(0xc4897dffu, "IgnoreBoolB", s::kVoidBool),
    Row<1, &WriteTextSink>(0xb5ea30e2u, "WriteTextSink", s::kVoidString),
    Row<0, &SignalTextSink>(0x46b1cab0u, "SignalTextSink", s::kVoid),
    Row<1, &IgnoreString>(0x98661c48u, "IgnoreTextA", s::kVoidString),
    Row<2, &SetReportValueBody>(0x00c7a33au, "SetReportValue", s::kVoidStringAny),
    Row<1, &SetReportValuesBody>(0xec7e1a2fu, "SetReportValues", s::kVoidMap),
    Row<1, &IgnoreString>(0x4b9405d0u, "IgnoreTextB", s::kVoidString),
    Row<3, &CheckEventValueBody>(0x3356bc78u, "CheckEventValue", s::kVoidStringStringAny),
    Row<2, &CheckEventValuesBody>(0xcfc1793cu, "CheckEventValues", s::kVoidStringMap),
    Row<1, &CreateTemplateObjectBody>(0x1a9b06e6u, "CreateTemplateObject", s::kObjectString),
    Row<1, &SaveObjectTemplateBody>(0xfa5f7a37u, "SaveObjectTemplate", s::kVoidObject),
    Row<0, &RequestFrameAction>(0xac5b4059u, "RequestFrameAction", s::kVoid),
    Row<2, &ForwardIntPair>(0xff1a0a45u, "ForwardIntPair", s::kVoidIntInt),
    Row<1, &TestTextKey>(0x6f609989u, "TestTextKey", s::kBoolString),
    Row<1, &GetLocalizedText>(0x8b73b6ccu, "GetLocalizedText", s::kStringString),
    Row<0, &GetUtcOffset>(0xd5a87080u, "GetUtcOffsetSeconds", s::kInt),
    Row<0, &GetFrameDeltaTime>(0x712fe26fu, "GetFrameDeltaTime", s::kFloat),
    Row<0, &GetCalendarTimeText>(0xcba786f6u, "GetCalendarTimeText", s::kString),
    Row<0, &GetFrameCount>(0xc1e53c23u, "GetFrameCount", s::kInt),
    Row<0, &GetDateTimeText>(0x87e82991u, "GetDateTimeText", s::kString),
    Row<0, &GetTotalTime>(0x668a3a3eu, "GetTotalTime", s::kFloat),
    Row<0, &GetRealFrameTime>(0x2321b0a6u, "GetRealFrameTime", s::kFloat),
    Row<1, &SetTimeScaleBody>(0x1974cd4fu, "SetTimeScale", s::kVoidFloat),
    Row<0, &GetFramesPerSecond>(0x8abb72b5u, "GetFramesPerSecond", s::kInt),
    Row<1, &IgnoreString>(0x15c78e94u, "IgnoreTextC", s::kVoidString),
    Row<0, &SetFrameFlag4>(0x35aa38b4u, "SetFrameFlag4", s::kVoid),
    Row<1, &IgnoreBool>(0xadb4cdb5u, "IgnoreBoolC", s::kVoidBool),
    Row<1, &GetLinkedTypeName>(0xdbaf8fb9u, "GetLinkedTypeName", s::kStringString),
    Row<1, &PickObjectAtScreenPoint>(0x20487128u, "PickObjectAtScreenPoint", s::kObjectVector3),
    Row<1, &ProjectToScreenBody>(0x2478e59fu, "ProjectToScreen", s::kVector3Vector3),
    Row<0, &GetPointerPositionBody>(0x52425cb5u, "GetPointerPosition", s::kVector3),
    Row<2, &IsPointerOverSphereBody>(0x42273810u, "IsPointerOverSphere", s::kBoolVector3Float),
    Row<0, &GetCurrentDirectoryBody>(0x4f313fe5u, "GetCurrentDirectory", s::kString),
    Row<1, &SetCurrentDirectoryBody>(0x961b4165u, "SetCurrentDirectory", s::kVoidString),
    Row<0, &GetWindowTopLeft>(0x214779b7u, "GetWindowTopLeft", s::kVector2),
    Row<0, &GetWindowBottomRight>(0xcc1f7aa3u, "GetWindowBottomRight", s::kVector2),
    Row<1, &IgnoreString>(0x7ef3eacbu, "IgnoreTextD", s::kVoidString),
    Row<0, &GetFixedText>(0x63e57f1du, "GetFixedText", s::kString),
    Row<1, &GetEmptyText>(0xedbfe41fu, "GetEmptyText", s::kStringObject),
    Row<1, &IgnoreObject>(0xa18a946du, "IgnoreObject", s::kVoidObject),
    Row<1, &AlwaysFalse>(0xae26ec63u, "AlwaysFalse", s::kBoolString),
    Row<0, &SubmitWorldFrameText>(0x2ad10926u, "SubmitWorldFrameText", s::kVoid),
    Row<1, &IgnoreString>(0x04385952u, "IgnoreTextE", s::kVoidString),
    Row<0, &GetHostText>(0x6c383a57u, "GetHostText", s::kString),
    Row<1, &LogTimingMark>(0x8b2bb302u, "LogTimingMark", s::kVoidString),
};

template <size_t Index>
void BindFunction(ScriptClass* globalClass) {
  const GlobalUtilityFunction& f = kFunctions[Index];
  if (globalClass != nullptr) ScriptVm::BindMethod(globalClass->Scope(), f.hash, f.thunk, f.checker, nullptr);
}
template <size_t... I>
constexpr auto MakeBinders(std::index_sequence<I...>) {
  return std::array<void (*)(ScriptClass*), sizeof...(I)>{&BindFunction<I>...};
}
constexpr auto kBinders = MakeBinders(std::make_index_sequence<kGlobalUtilityFunctionCount>());

}  // namespace

const GlobalUtilityFunction* GlobalUtilityFunctions() { return kFunctions; }

bool RegisterGlobalUtilityFunctions() {
  g_directoryRoot = GetWorkingDirectory();
  RemoveWorldNameCallback(WorldNamePoint::BeforeLoad, &FollowWorldName);
  AddWorldNameCallback(WorldNamePoint::BeforeLoad, &FollowWorldName);
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return false;
  for (int32_t i = 0; i < kGlobalUtilityFunctionCount; ++i) {
    const ScriptEnvironmentHandler binder(kBinders[static_cast<size_t>(i)]);
    environment->RegisterHash(kFunctions[i].hash, &binder);
  }
  return true;
}

void UnregisterGlobalUtilityFunctions() {
  RemoveWorldNameCallback(WorldNamePoint::BeforeLoad, &FollowWorldName);
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    for (int32_t i = 0; i < kGlobalUtilityFunctionCount; ++i) environment->Unregister(kFunctions[i].hash);
  }
}

uint32_t CreateLibraryTextSink(const char* name) {
  return host::TextSink::Create(name != nullptr ? name : "", 0, 1);
}

int32_t UtcOffsetSeconds(std::time_t t) {
  std::tm local{}, utc{};
  if (localtime_r(&t, &local) == nullptr || gmtime_r(&t, &utc) == nullptr) return 0;
  return static_cast<int32_t>(std::difftime(std::mktime(&local), std::mktime(&utc)));
}

void FormatCalendarTime(int64_t seconds, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  buffer[0] = '\0';
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return;
  if (std::strftime(buffer, size, "%a %b %d %H:%M:%S %Y", &local) == 0) buffer[0] = '\0';
}

const EngineString& CurrentWorldName() { return g_worldName; }

void ResetTimingMarkOrigin() { g_firstTimingMark.store(0); }

}  // namespace script
