#include "gameobjects/world/world_scripts.h"

#include <dirent.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/document/data_file.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_type.h"
#include "engine/stream.h"
#include "gameobjects/world/world_session.h"
#include "platform/scriptvm/lua_binding.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

constinit LogSite g_scriptUnreadable(5, "world", "the world script {}; it counts as failed");

// The functions a script defines for later, in the order of their kinds.
enum LaterKind { FrameFunction, TriggerFunction, EndFunction, LaterKinds };
constexpr const char* kLaterNames[LaterKinds] = {"OnWorldFrame", "OnTriggerEntered", "OnWorldEnded"};

// The names a script's space keeps to itself (the rest of its globals are
// shared with the scripts after it).
const std::vector<std::string_view> kOwnNames = {"OnWorldLoaded", "OnWorldFrame", "OnTriggerEntered", "OnWorldEnded"};

struct WorldScriptsState {
  std::unique_ptr<ScriptVm> own;
  ScriptVm* vm = nullptr;
  std::vector<int32_t> spaces;  // one a script
  std::vector<int32_t> later[LaterKinds];  // the spaces with a function of each kind
  std::vector<std::string> shared;  // the shared globals the scripts set
  ClassRef vectorClass;  // the scripts' own, when no module handed one over
  int32_t frames = 0;
  int32_t triggerCalls = 0;
  int32_t failed = 0;
  std::vector<int32_t> failedSpaces;  // the scripts that failed, by space
  int64_t errorsAtStart = 0;  // the VM's script errors when the loads were done
  int32_t topFailed = 0;      // scripts that did not compile or failed at their top level
};
WorldScriptsState* g_scripts = nullptr;
// The scripts' session joins before they run; loopback answers at once.
constexpr int32_t kSessionJoinSteps = 20000;

// The scripts' vector class is the process's only while they run (other
// code sets and restores the slot around its own work), and only when no
// module's is there: a class of another name in the slot (a demo's own)
// makes vectors that the members checking for the vector class refuse.
class VectorClassScope {
 public:
  explicit VectorClassScope(const WorldScriptsState* state) : previous_(GetScriptVectorClass()) {
    set_ = state->vectorClass &&
           (previous_ == nullptr || previous_->NameHash() != ScriptType::Vector3ClassHash);
    if (set_) SetScriptVectorClass(state->vectorClass.Get());
  }
  ~VectorClassScope() {
    if (set_) SetScriptVectorClass(previous_);
  }
  VectorClassScope(const VectorClassScope&) = delete;
  VectorClassScope& operator=(const VectorClassScope&) = delete;

 private:
  ScriptClass* previous_;
  bool set_ = false;
};

// Calls every function of the kind; one that fails is dropped. The texts
// they answer are joined into `said` (when given).
void CallLater(LaterKind kind, int32_t argc, ScriptValue* argv, std::string* said) {
  WorldScriptsState* state = g_scripts;
  if (state == nullptr) return;
  std::vector<int32_t>& names = state->later[kind];
  const VectorClassScope vectors(state);
  for (size_t i = 0; i < names.size();) {
    ScriptValue result;
    const int64_t errors = state->vm->ScriptErrorCount();
    if (!state->vm->CallScriptFunctionIn(names[i], kLaterNames[kind], argc, argv, &result) &&
        state->vm->ScriptErrorCount() != errors) {
      ++state->failed;
      if (std::find(state->failedSpaces.begin(), state->failedSpaces.end(), names[i]) == state->failedSpaces.end()) {
        state->failedSpaces.push_back(names[i]);
      }
      names.erase(names.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (said != nullptr) {
      if (const EngineString* text = result.AsString()) {
        if (!said->empty()) *said += "; ";
        said->append(text->View().substr(0, 200));
      }
    }
    ++i;
  }
}

std::vector<std::string> ScriptFiles(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lua") == 0) names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  if (names.size() > static_cast<size_t>(MaxWorldScripts)) names.resize(MaxWorldScripts);
  return names;
}

}  // namespace

std::string WorldScriptsFolderOf(std::string_view worldSetting) {
  const size_t slash = worldSetting.rfind('/');
  if (slash == std::string_view::npos) return "scripts";
  const std::string_view worlds = worldSetting.substr(0, slash);
  const size_t parent = worlds.rfind('/');
  if (parent == std::string_view::npos) return "scripts";
  return std::string(worlds.substr(0, parent)) + "/scripts";
}

WorldScriptsResult RunWorldScripts(std::string_view folder, int32_t worldObjects) {
  WorldScriptsResult result;
  EndWorldScripts(nullptr);
  const std::string root(folder);
  const std::vector<std::string> names = ScriptFiles(root);
  if (names.empty()) return result;
  auto* state = new WorldScriptsState();
  g_scripts = state;
  ScriptEnvironment* environment = GetScriptEnvironment();
  ScriptVm* vm = environment != nullptr ? environment->Vm() : nullptr;
  result.sharedEnvironment = vm != nullptr;
  if (vm == nullptr) {
    state->own = std::make_unique<ScriptVm>();
    vm = state->own.get();
  }
  state->vm = vm;
  // Labelled as the environment labels classes built by hash; the checks go by the hash.
  state->vectorClass = vm->CreateClass("#9995b10a", ScriptType::Vector3ClassHash);
  SetScriptVectorCallbacks(state->vectorClass.Get());
  const VectorClassScope vectors(state);
  vm->SetScriptFolders(root);
  // The connection is the scripts' shared global and goes with theirs.
  if (StartWorldSession(vm, kSessionJoinSteps)) {
    ScriptValue connection;
    connection.SetObject(WorldSessionConnection());
    if (vm->SetScriptGlobal("Connection", connection)) state->shared.emplace_back("Connection");
  }
  // The session's settings, as the scripts' shared globals.
  for (const auto& [name, value] : WorldSessionScriptGlobals()) {
    if (vm->SetScriptGlobal(name, ScriptValue::FromString(value))) state->shared.emplace_back(name);
  }
  for (const std::string& name : names) {
    // A script that cannot be read (a folder in its place, no permission,
    // nothing in it, a link out of the script folders) fails as one that
    // does not compile, and says why.
    const std::string path = root + "/" + name;
    std::vector<uint8_t> bytes;
    std::string why;
    std::string real;
    bool readable = false;
    if (vm->ResolveScriptFile(path, &real)) {
      readable = ReadDataFile(real, &bytes, &why);
    } else if (ReadDataFile(path, &bytes, &why)) {
      // It reads, but only through a link that leads out of the folders.
      bytes.clear();
      why = "'" + path + "' leads outside the script folders";
    }
    if (!readable) g_scriptUnreadable.Log({why});
    ++result.scripts;
    vm->ClearError();
    const int32_t space = vm->CreateScriptSpace();
    state->spaces.push_back(space);
    const bool accepted = readable && vm->CompileSourceIn(space, name, bytes.data(), bytes.size());
    if (!accepted || vm->GetError().code != 0) {
      // What it built goes now (one stopped at its memory cap holds all of
      // it), before the next script runs.
      ++result.failed;
      ++state->topFailed;
      state->spaces.pop_back();
      vm->ReleaseScriptSpace(space);
      vm->CollectScriptGarbage();
      continue;
    }
    ScriptValue objects = ScriptValue::FromInt(worldObjects);
    ScriptValue said;
    // A script without the function says nothing; one whose function fails
    // counts as failed (the VM logged why).
    const int64_t errors = vm->ScriptErrorCount();
    if (!vm->CallScriptFunctionIn(space, "OnWorldLoaded", 1, &objects, &said)) {
      if (vm->ScriptErrorCount() != errors) {
        ++result.failed;
        state->failedSpaces.push_back(space);
      }
    } else if (const EngineString* text = said.AsString()) {
      if (!result.said.empty()) result.said += "; ";
      result.said.append(text->View().substr(0, 200));
    }
    // What the script set is there for the scripts after it.
    for (std::string& shared : vm->ShareScriptGlobals(space, kOwnNames)) state->shared.push_back(std::move(shared));
    for (int32_t kind = 0; kind < LaterKinds; ++kind) {
      if (vm->HasScriptFunctionIn(space, kLaterNames[kind])) state->later[kind].push_back(space);
    }
  }
  state->errorsAtStart = vm->ScriptErrorCount();
  return result;
}

void RunWorldScriptFrame(int32_t frame) {
  if (g_scripts == nullptr) return;
  if (!g_scripts->later[FrameFunction].empty()) {
    ++g_scripts->frames;
    ScriptValue argument = ScriptValue::FromInt(frame);
    CallLater(FrameFunction, 1, &argument, nullptr);
  }
  // What the frame's scripts sent goes out in the frame; what arrives runs
  // in it.
  StepWorldSession();
}

void RunWorldScriptTrigger(std::string_view volume) {
  if (g_scripts == nullptr || g_scripts->later[TriggerFunction].empty()) return;
  ++g_scripts->triggerCalls;
  ScriptValue argument = ScriptValue::FromString(volume);
  CallLater(TriggerFunction, 1, &argument, nullptr);
}

void EndWorldScripts(WorldScriptsResult* result) {
  WorldScriptsState* state = g_scripts;
  if (state == nullptr) return;
  std::string said;
  CallLater(EndFunction, 0, nullptr, &said);
  if (result != nullptr) {
    result->frames = state->frames;
    result->triggerCalls = state->triggerCalls;
    result->failedLater = state->failed;
    result->saidAtEnd = said;
    // A script whose later function failed failed too; what failed
    // besides those functions was a callback.
    result->failed = state->topFailed + static_cast<int32_t>(state->failedSpaces.size());
    const int64_t errors = state->vm->ScriptErrorCount() - state->errorsAtStart;
    result->callbackErrors = static_cast<int32_t>(std::max<int64_t>(0, errors - state->failed));
  }
  // The session ends first: its connections close while the scripts'
  // replicas that serve them are still there to be told, so that no
  // connection calls one the collection below frees (the replicas then
  // find the session gone and leave it alone).
  EndWorldSession();
  // The scripts' functions and globals go, and with them what the scripts
  // let go of, while the other subsystems behind those objects still run.
  for (const std::string& name : state->shared) state->vm->SetScriptGlobal(name, ScriptValue());
  for (int32_t space : state->spaces) state->vm->ReleaseScriptSpace(space);
  state->vm->CollectScriptGarbage();
  g_scripts = nullptr;
  delete state;
}

}  // namespace engine
