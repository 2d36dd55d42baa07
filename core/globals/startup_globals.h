#pragma once
// Start-up globals: the globals of every module that need code to be built
// (configuration variables, strings and interned names, mutexes, job nodes,
// type keys, registered factories, tables filled from constants, ...).
//
// Order. Each module contributes one run: a builder function that builds
// the module's globals in their order of definition. The runs execute in
// the order of the modules in the program (the bootstrap module first), and
// every global whose destruction needs code registers a destruction step
// right after it is built, so that at process exit the globals go in the
// exact reverse order: a global built later is destroyed earlier, the last
// module's first and the bootstrap module's last.
//
// Why one list and not one translation unit per module. The language orders
// the dynamic initialisation of globals only inside one translation unit
// (order of definition); across translation units the order is unspecified
// (in practice the link order, which a build system is free to change). So
// the runs are not left to the initialisers of their own files: the
// program's list of runs (GetProgramGlobalsRuns, in startup_globals.cpp) is
// executed in order by the single dynamic initialiser of that file. What the
// language does guarantee across translation units is used for the rest:
//   - StartupGlobal storage is constant-initialised (zero, "not built")
//     before any dynamic initialiser runs, so every file can test it;
//   - a file whose own dynamic initialiser needs a start-up global early
//     calls EnsureStartupGlobals (StartupGlobal::Get does), which executes
//     the whole list at that point, still in module order, exactly once;
//   - destruction steps are registered with std::atexit, one registration
//     per step; the runtime calls those in the reverse order of their
//     registration, interleaved with the destructors of all other static
//     objects of the program (a static object built before a step was
//     registered is destroyed after that step runs, and vice versa).
//
// Adding a module's run: write `void BuildXxxGlobals(GlobalsRun& run)` in
// the module's globals file, define the globals that need code as
// StartupGlobal<T> and build them there in their order of definition
// (run.Build; run.InitMutex for mutexes; run.AtExit for any other step),
// and add the builder at the module's place in the list in
// startup_globals.cpp. A constant-initialised global with a destructor of
// its own needs nothing from the run: the language registers that
// destructor itself (and would destroy it a second time if a run did too),
// at the place of its file's initialisation; a global whose destruction
// must keep module order is a StartupGlobal instead.
//
// Everything here runs on the start-up thread before the program entry;
// the registrations of destruction steps are also safe from other threads.
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "engine/array.h"
#include "engine/sync.h"

namespace engine {

using AtExitFunction = void (*)(void* object);

// A last-in, first-out list of destruction steps {function, object}.
// Constant-initialisable and trivially destructible: the owner empties it
// with RunAll (which frees the storage once the list is empty) or Discard.
class AtExitList {
 public:
  constexpr AtExitList() noexcept = default;

  // Appends a step; false (nothing recorded) for a null function or when
  // memory runs out.
  bool Add(AtExitFunction function, void* object);
  // Takes the newest step out and runs it; false when the list is empty.
  bool RunLast();
  // Takes the newest step out without running it; false when empty.
  bool DropLast();
  // Runs every step, newest first, until the list is empty, including steps
  // that the steps themselves add; then frees the storage.
  void RunAll();
  // Drops every step without running it and frees the storage.
  void Discard();
  int32_t Count() const;

 private:
  struct Entry {
    AtExitFunction function;
    void* object;
  };
  void Lock() const;
  void Unlock() const;

  EngineArray entries_;  // Entry
  mutable int32_t lock_ = 0;
};

// Registers a destruction step with the runtime's at-exit list (see the top
// of this file). False for a null function or when the step could not be
// recorded; the object is then never destroyed.
bool RegisterAtExit(AtExitFunction function, void* object);

class GlobalsRun;

// Storage of one start-up global of type T, built in place by its module's
// run and destroyed by the destruction step that the build registers.
// Define it at namespace scope (it is constant-initialised, so it is "not
// built" before any initialiser runs, and it has no destructor of its own):
//     constinit StartupGlobal<CoreJobNode> MainBarrier;
//     void BuildJobSystemGlobals(GlobalsRun& run) {
//       run.Build(MainBarrier, &kMainBarrierName, -1);
//     }
template <class T>
class StartupGlobal {
 public:
  constexpr StartupGlobal() noexcept = default;
  StartupGlobal(const StartupGlobal&) = delete;
  StartupGlobal& operator=(const StartupGlobal&) = delete;

  // True once built and until its destruction step ran.
  bool IsBuilt() const { return __atomic_load_n(&built_, __ATOMIC_ACQUIRE); }

  // The object. When it is not built yet, the program's runs are executed
  // first (EnsureStartupGlobals); a global that is still not built then (it
  // belongs to no run, was used by its own run before its place, or was
  // already destroyed at exit) stops the process with a message.
  T& Get() {
    if (!IsBuilt()) RequireBuilt();
    return *Object();
  }
  T* operator->() { return &Get(); }
  T& operator*() { return Get(); }

  // For the runs and for code that knows the global is built.
  T* Object() { return std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  friend class GlobalsRun;

  static void Destroy(void* global) {
    auto* self = static_cast<StartupGlobal*>(global);
    __atomic_store_n(&self->built_, false, __ATOMIC_RELEASE);
    self->Object()->~T();
  }
  void RequireBuilt();

  alignas(T) unsigned char storage_[sizeof(T)] = {};
  bool built_ = false;
};

// A configuration variable (config_variable.h) as a start-up global. The
// variable's value accessors are also members of the global, so that
// `MinimalMode.Value()` reads like the plain variable; every other member is
// reached through `->`. Each access goes through Get (built first when the
// runs have not executed yet). Built like any StartupGlobal:
//     constinit StartupVariable<BoolVariable> MinimalMode;
//     run.Build(MinimalMode, TextRef("MinimalMode"), false, false, TextRef("", 0));
template <class V>
class StartupVariable : public StartupGlobal<V> {
 public:
  constexpr StartupVariable() noexcept = default;

  decltype(auto) Value() { return this->Get().Value(); }
  decltype(auto) DefaultValue() { return this->Get().DefaultValue(); }
  template <class X>
  void SetValue(X&& value) {
    this->Get().SetValue(std::forward<X>(value));
  }
  decltype(auto) Name() { return this->Get().Name(); }
};

// What a module's run is given: where its destruction steps go (the
// runtime's at-exit list, or a list of a test's own) and a tally.
class GlobalsRun {
 public:
  // `list` null: the runtime's at-exit list (RegisterAtExit).
  explicit GlobalsRun(const char* module, AtExitList* list = nullptr) : module_(module), list_(list) {}
  GlobalsRun(const GlobalsRun&) = delete;
  GlobalsRun& operator=(const GlobalsRun&) = delete;

  // Builds the global in place with the arguments and registers its
  // destruction right after. A global that is built already is left as it
  // is (a run executed twice builds nothing twice); returns the object.
  template <class T, class... Args>
  T& Build(StartupGlobal<T>& global, Args&&... args) {
    if (!global.IsBuilt()) {
      ::new (static_cast<void*>(global.storage_)) T(std::forward<Args>(args)...);
      __atomic_store_n(&global.built_, true, __ATOMIC_RELEASE);
      AtExit(&StartupGlobal<T>::Destroy, &global);
      ++built_;
    }
    return *global.Object();
  }

  // Initialises a global mutex and registers its Destroy. (A mutex is
  // constant-initialised and has no destructor of its own.)
  void InitMutex(Mutex& mutex);

  // Registers a destruction step of the run's own.
  void AtExit(AtExitFunction function, void* object);

  // A module's copy of a process-wide value: one load and one store.
  static void Copy(int32_t& copy, const int32_t& processValue) { copy = processValue; }

  const char* Module() const { return module_; }
  // Globals built by Build and steps registered, by this run.
  int32_t BuiltCount() const { return built_; }
  int32_t StepCount() const { return steps_; }
  // Steps that could not be recorded (memory ran out).
  int32_t FailedSteps() const { return failed_; }

 private:
  const char* module_;
  AtExitList* list_;
  int32_t built_ = 0;
  int32_t steps_ = 0;
  int32_t failed_ = 0;
};

// One module's run.
using ModuleGlobalsBuilder = void (*)(GlobalsRun& run);
struct ModuleGlobalsRun {
  const char* module;
  ModuleGlobalsBuilder build;
};

// Executes the runs in the given order, each with its own GlobalsRun on
// `list` (null: the runtime's at-exit list).
void ExecuteGlobalsRuns(const ModuleGlobalsRun* runs, int32_t count, AtExitList* list = nullptr);

// The program's runs in module order.
const ModuleGlobalsRun* GetProgramGlobalsRuns(int32_t* count);

// Executes the program's runs once (thread-safe; later calls return at once,
// and a call made from inside the runs returns without waiting). Called by
// the dynamic initialiser of startup_globals.cpp, so every start-up global
// is built before the program entry.
void EnsureStartupGlobals();
// True once the program's runs have finished.
bool StartupGlobalsBuilt();

// Stops the process: a start-up global was used while not built.
[[noreturn]] void ReportUnbuiltStartupGlobal(const void* global, size_t size);

template <class T>
void StartupGlobal<T>::RequireBuilt() {
  EnsureStartupGlobals();
  if (!IsBuilt()) ReportUnbuiltStartupGlobal(this, sizeof(T));
}

}  // namespace engine
