#include "gameobjects/world/world_scripts.h"

#include <dirent.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/script/script_environment.h"
#include "engine/script/values/script_type.h"
#include "engine/stream.h"
#include "gameobjects/world/world_session.h"
#include "platform/scriptvm/lua_binding.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

// The functions a script defines for later, in the order of their kinds.
enum LaterKind { FrameFunction, TriggerFunction, EndFunction, LaterKinds };
constexpr const char* kLaterNames[LaterKinds] = {"OnWorldFrame", "OnTriggerEntered", "OnWorldEnded"};

// After each script: its later functions move to names of their own (so
// the next script's do not replace them) and its load function goes;
// answers the kinds it found. Index 0 keeps none (a failed script's).
// rawget: a name a script did not set must not reach the class look-up.
// The globals a script's top level added (its later functions' new names
// among them) are the scripts'; at the end they go, so what they hold is
// let go with the world, not with the VM (other code's globals stay).
// next, not pairs: only what is stored in the table itself.
constexpr char kCollect[] = R"(
local before, owned = {}, {}
local function mark()
  before = {}
  for key in next, _G do before[key] = true end
end
function __world_mark()
  owned = {}
  mark()
end
function __world_collect(index)
  local found = {}
  for _, kind in ipairs({"OnWorldFrame", "OnTriggerEntered", "OnWorldEnded"}) do
    local f = rawget(_G, kind)
    if index > 0 and type(f) == "function" then
      rawset(_G, "__world_" .. kind .. index, f)
      found[#found + 1] = kind
    end
    rawset(_G, kind, nil)
  end
  rawset(_G, "OnWorldLoaded", nil)
  for key in next, _G do
    if not before[key] then owned[key] = true end
  end
  mark()
  return table.concat(found, " ")
end
function __world_set(name, value) rawset(_G, name, value) end
function __world_forget()
  for key in next, owned do rawset(_G, key, nil) end
  owned = {}
end)";

struct WorldScriptsState {
  std::unique_ptr<ScriptVm> own;
  ScriptVm* vm = nullptr;
  std::vector<std::string> later[LaterKinds];  // the global names of each kind
  ClassRef vectorClass;  // the scripts' own, when no module handed one over
  int32_t frames = 0;
  int32_t triggerCalls = 0;
  int32_t failed = 0;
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
  std::vector<std::string>& names = state->later[kind];
  const VectorClassScope vectors(state);
  for (size_t i = 0; i < names.size();) {
    ScriptValue result;
    const int64_t errors = state->vm->ScriptErrorCount();
    if (!state->vm->CallScriptFunction(names[i], argc, argv, &result) && state->vm->ScriptErrorCount() != errors) {
      ++state->failed;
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
  vm->CompileSource("world scripts", kCollect, sizeof(kCollect) - 1);
  ScriptValue none;
  vm->CallScriptFunction("__world_mark", 0, nullptr, &none);
  // Set after the mark: the connection is the scripts' global and goes
  // with theirs.
  if (StartWorldSession(vm, kSessionJoinSteps)) {
    ScriptValue global[2] = {ScriptValue::FromString("Connection"), ScriptValue()};
    global[1].SetObject(WorldSessionConnection());
    vm->CallScriptFunction("__world_set", 2, global, &none);
  }
  for (const auto& [name, value] : WorldSessionScriptGlobals()) {
    ScriptValue global[2] = {ScriptValue::FromString(name), ScriptValue::FromString(value)};
    vm->CallScriptFunction("__world_set", 2, global, &none);
  }
  int32_t index = 0;
  for (const std::string& name : names) {
    FileStream file;
    std::string bytes;
    if (file.OpenOnPath(root + "/" + name, FileStream::ModeRead)) {
      char chunk[4096];
      for (size_t got; (got = file.Read(chunk, sizeof(chunk))) > 0;) bytes.append(chunk, got);
    }
    ++result.scripts;
    vm->ClearError();
    const bool accepted = vm->CompileSource(name, bytes.data(), bytes.size());
    ScriptValue keep = ScriptValue::FromInt(0);
    ScriptValue found;
    if (!accepted || vm->GetError().code != 0) {
      ++result.failed;
      vm->CallScriptFunction("__world_collect", 1, &keep, &found);
      continue;
    }
    ScriptValue objects = ScriptValue::FromInt(worldObjects);
    ScriptValue said;
    // A script without the function says nothing; one whose function fails
    // counts as failed (the VM logged why).
    const int64_t errors = vm->ScriptErrorCount();
    if (!vm->CallScriptFunction("OnWorldLoaded", 1, &objects, &said)) {
      if (vm->ScriptErrorCount() != errors) ++result.failed;
    } else if (const EngineString* text = said.AsString()) {
      if (!result.said.empty()) result.said += "; ";
      result.said.append(text->View().substr(0, 200));
    }
    // The next script defines its own.
    keep = ScriptValue::FromInt(++index);
    if (!vm->CallScriptFunction("__world_collect", 1, &keep, &found)) continue;
    const EngineString* kinds = found.AsString();
    for (int32_t kind = 0; kinds != nullptr && kind < LaterKinds; ++kind) {
      if (kinds->View().find(kLaterNames[kind]) == std::string_view::npos) continue;
      state->later[kind].push_back(std::string("__world_") + kLaterNames[kind] + std::to_string(index));
    }
  }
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
  }
  // The scripts' functions and globals go, and with them what the scripts
  // let go of, while the subsystems behind those objects still run.
  ScriptValue none;
  state->vm->CallScriptFunction("__world_forget", 0, nullptr, &none);
  state->vm->CollectScriptGarbage();
  EndWorldSession();
  g_scripts = nullptr;
  delete state;
}

}  // namespace engine
