#include "core/globals/startup_globals.h"

#include <cstdio>
#include <cstdlib>

#include "core/globals/bootstrap_globals.h"
#include "core/globals/builtin_functions.h"
#include "core/globals/engine_core_globals.h"
#include "core/globals/late_module_globals.h"
#include "core/globals/registry_variables.h"
#include "core/jobs/job_globals.h"
#include "engine/atomics.h"

namespace engine {

// ---------------------------------------------------------------------------
// AtExitList
// ---------------------------------------------------------------------------

namespace {

constexpr uint32_t EntryWord = MakeElementWord(16, 8);

void SpinLock(int32_t* word) {
  int32_t spins = 0;
  while (AtomicCompareExchange(word, 1, 0) != 0) SpinWaitRound(&spins);
}

void SpinUnlock(int32_t* word) { AtomicStore(word, 0); }

}  // namespace

void AtExitList::Lock() const { SpinLock(&lock_); }
void AtExitList::Unlock() const { SpinUnlock(&lock_); }

bool AtExitList::Add(AtExitFunction function, void* object) {
  if (function == nullptr) return false;
  static_assert(sizeof(Entry) == ElementSizeOf(EntryWord), "entry word matches the entry");
  const Entry entry{function, object};
  Lock();
  const bool added = entries_.Grow(EntryWord, &entry) != nullptr;
  Unlock();
  return added;
}

bool AtExitList::RunLast() {
  Lock();
  if (entries_.count == 0) {
    Unlock();
    return false;
  }
  const Entry entry = ArrayAt<Entry>(entries_, entries_.count - 1);
  --entries_.count;
  Unlock();
  // Outside the lock: a step may add steps of its own.
  entry.function(entry.object);
  return true;
}

bool AtExitList::DropLast() {
  Lock();
  const bool dropped = entries_.count > 0;
  if (dropped) --entries_.count;
  Unlock();
  return dropped;
}

void AtExitList::RunAll() {
  while (RunLast()) {
  }
  Discard();
}

void AtExitList::Discard() {
  Lock();
  entries_.Free(EntryWord);
  Unlock();
}

int32_t AtExitList::Count() const {
  Lock();
  const int32_t count = entries_.count;
  Unlock();
  return count;
}

// ---------------------------------------------------------------------------
// The runtime's at-exit list
// ---------------------------------------------------------------------------
//
// Every step is one std::atexit registration of RunProcessStep. The runtime
// calls the registrations in reverse order, and the steps form a stack, so
// each call takes exactly the step that was registered together with it:
// the steps run interleaved with the destructors of the other static
// objects, each at the place of its own registration. Should a registration
// with the runtime fail, its step stays on the stack and the order among
// the steps is still kept; the last call runs whatever is left.

namespace {

constinit AtExitList g_processSteps;
constinit int32_t g_processLock = 0;
constinit int32_t g_pendingCalls = 0;  // registrations of RunProcessStep not yet called

void RunProcessStep() {
  g_processSteps.RunLast();
  SpinLock(&g_processLock);
  const bool last = --g_pendingCalls == 0;
  SpinUnlock(&g_processLock);
  if (last) g_processSteps.RunAll();
}

}  // namespace

bool RegisterAtExit(AtExitFunction function, void* object) {
  if (function == nullptr) return false;
  SpinLock(&g_processLock);
  bool recorded = g_processSteps.Add(function, object);
  if (recorded) {
    if (std::atexit(&RunProcessStep) == 0) {
      ++g_pendingCalls;
    } else if (g_pendingCalls == 0) {
      // Nothing would ever run the step: take it back.
      g_processSteps.DropLast();
      recorded = false;
    }
  }
  SpinUnlock(&g_processLock);
  return recorded;
}

// ---------------------------------------------------------------------------
// Runs
// ---------------------------------------------------------------------------

void GlobalsRun::AtExit(AtExitFunction function, void* object) {
  const bool recorded = list_ != nullptr ? list_->Add(function, object) : RegisterAtExit(function, object);
  if (recorded) {
    ++steps_;
  } else {
    ++failed_;
  }
}

void GlobalsRun::InitMutex(Mutex& mutex) {
  mutex.Init();
  AtExit([](void* object) { static_cast<Mutex*>(object)->Destroy(); }, &mutex);
}

void ExecuteGlobalsRuns(const ModuleGlobalsRun* runs, int32_t count, AtExitList* list) {
  if (runs == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    if (runs[i].build == nullptr) continue;
    GlobalsRun run(runs[i].module, list);
    runs[i].build(run);
  }
}

// The runs of the modules above the engine core: declared here, each
// defined by its module's folder.
void BuildSnapshotTimelineGlobals(GlobalsRun& run);
void BuildNavigationGlobals(GlobalsRun& run);
void BuildCrashReportGlobals(GlobalsRun& run);
void BuildInputGlobals(GlobalsRun& run);
void BuildAnimationGlobals(GlobalsRun& run);
void BuildMapHudGlobals(GlobalsRun& run);
void BuildUiModuleGlobals(GlobalsRun& run);
void BuildObjectModelGlobals(GlobalsRun& run);
void BuildMiddlewareGlobals(GlobalsRun& run);
void BuildMiddlewareLateGlobals(GlobalsRun& run);
void BuildUiRuntimeGlobals(GlobalsRun& run);
void BuildShaderParamGlobals(GlobalsRun& run);

namespace {

// The program's runs, in the order of the modules in the program. The
// bootstrap module's run is the first.
constexpr ModuleGlobalsRun ProgramRuns[] = {
    {"bootstrap", &BuildBootstrapGlobals},
    {"jobs", &BuildJobSystemGlobals},
    {"objects", &BuildObjectModelGlobals},
    {"timeline", &BuildSnapshotTimelineGlobals},
    {"navigation", &BuildNavigationGlobals},
    {"crash", &BuildCrashReportGlobals},
    {"input", &BuildInputGlobals},
    {"anim", &BuildAnimationGlobals},
    {"shaders", &BuildShaderParamGlobals},
    {"middleware", &BuildMiddlewareGlobals},
    {"uiruntime", &BuildUiRuntimeGlobals},
    {"ui", &BuildUiModuleGlobals},
    {"maphud", &BuildMapHudGlobals},
    {"late", &BuildLateModuleGlobals},
    {"registry", &BuildRegistryVariables},
    {"engine", &BuildEngineCoreGlobals},
    {"middlewarelate", &BuildMiddlewareLateGlobals},
    {"builtins", &BuildBuiltinFunctionGlobals},  // the last run of the program
};

constinit int32_t g_runsState = OnceNotStarted;
constinit thread_local bool t_insideRuns = false;

}  // namespace

const ModuleGlobalsRun* GetProgramGlobalsRuns(int32_t* count) {
  if (count != nullptr) *count = static_cast<int32_t>(sizeof(ProgramRuns) / sizeof(ProgramRuns[0]));
  return ProgramRuns;
}

void EnsureStartupGlobals() {
  if (AtomicLoad(&g_runsState) == OnceDone || t_insideRuns) return;
  RunOnce(&g_runsState, [] {
    t_insideRuns = true;
    int32_t count = 0;
    const ModuleGlobalsRun* runs = GetProgramGlobalsRuns(&count);
    ExecuteGlobalsRuns(runs, count, nullptr);
    t_insideRuns = false;
  });
}

bool StartupGlobalsBuilt() { return AtomicLoad(&g_runsState) == OnceDone; }

void ReportUnbuiltStartupGlobal(const void* global, size_t size) {
  std::fprintf(stderr, "start-up globals: a global of %zu bytes at %p was used while it was not built\n", size,
               global);
  std::fflush(stderr);
  std::abort();
}

namespace {

// The one dynamic initialiser that builds the program's start-up globals.
struct StartupGlobalsInitializer {
  StartupGlobalsInitializer() { EnsureStartupGlobals(); }
};
[[maybe_unused]] StartupGlobalsInitializer g_startupGlobalsInitializer;

}  // namespace

}  // namespace engine
