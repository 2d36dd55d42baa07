#include "gameobjects/world/world_scripts.h"

#include <dirent.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/script/script_environment.h"
#include "engine/stream.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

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
  const std::string root(folder);
  const std::vector<std::string> names = ScriptFiles(root);
  if (names.empty()) return result;
  ScriptEnvironment* environment = GetScriptEnvironment();
  std::unique_ptr<ScriptVm> own;
  ScriptVm* vm = environment != nullptr ? environment->Vm() : nullptr;
  result.sharedEnvironment = vm != nullptr;
  if (vm == nullptr) {
    own = std::make_unique<ScriptVm>();
    vm = own.get();
  }
  vm->SetScriptFolders(root);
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
    if (!accepted || vm->GetError().code != 0) {
      ++result.failed;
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
    static constexpr char kForget[] = "OnWorldLoaded = nil";
    vm->CompileSource("world scripts", kForget, sizeof(kForget) - 1);
  }
  return result;
}

}  // namespace engine
