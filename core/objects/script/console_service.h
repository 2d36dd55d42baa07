#pragma once
// ConsoleService: the script class through which scripts read and write
// the engine's settings by type, run command texts and fetch settings
// subtrees as document objects; and the module option that one global
// function sets.
//
// Scripts may run any command and write any setting: the console is a
// developer feature. A command that fails raises a script error (never a
// silent success), and a write that stores nothing is not recorded as
// written. Script thread only.
#include <cstdint>

#include "engine/array.h"
#include "engine/weak_ref.h"
#include "engine/script/script_environment.h"
#include "engine/string.h"
#include "engine/script/binding_table.h"
#include "engine/script/values/script_value.h"

namespace engine {

namespace platform {
class Dialog;
}  // namespace platform

class ConfigVariable;

inline constexpr uint32_t ConsoleServiceHandlerHash = 0x22ffc342u;
inline constexpr uint32_t ConsoleGetValueHash = 0x69ce91bdu;
inline constexpr uint32_t ConsoleSetValueHash = 0xf822f34fu;
inline constexpr uint32_t ConsoleExecuteHash = 0x7c862166u;
inline constexpr uint32_t ConsoleExecuteFlaggedHash = 0x411d88c6u;
inline constexpr uint32_t ConsoleGetSubtreeHash = 0x757b89f3u;
inline constexpr uint32_t ConsoleDocumentClassHash = 0xf396dbdcu;
inline constexpr uint32_t SetModuleOptionHash = 0x301ec340u;
// Joins a setting's group and key into its dotted name.
inline constexpr char SettingsPathSeparator = '.';

// The native block of a console object: a count and a weak reference to
// the object itself (set by the creation hook).
struct ConsoleBlock {
  int64_t count = 1;
  WeakRef weakSelf;

  void AddRef() { ++count; }
  static void Release(ConsoleBlock* block);
};

namespace console {

ScriptBindingTable* GetBindingTable();
// The class registration (the handler under ConsoleServiceHandlerHash).
void Register(ScriptClass* scriptClass);
void RegisterAlias(ScriptClass* scriptClass);
// The native-part callables alone: no members, no creation hook.
void RegisterCallablesOnly(ScriptClass* scriptClass);
// The last class registered (null when none, or gone).
ClassRef RegisteredClass();
// Registers the handler with the global environment; true.
bool RegisterHandler();
// Unregisters it and forgets the class (nothing without an environment).
void UnregisterHandler();
// Binds the global function that sets the module option.
void BindSetModuleOption(ScriptEnvironment* environment);

// The native operations (Part of the thunks; public for the module's
// tool windows).
bool GetValue(ScriptVm* vm, int32_t argc, ScriptValue* argv, ScriptValue* result);
void SetValue(ScriptVm* vm, const EngineString& group, const EngineString& key, const ScriptValue& value);
bool Execute(ScriptVm* vm, const EngineString& text, bool flag);
inline bool ExecuteFlagged(ScriptVm* vm, const EngineString& text) { return Execute(vm, text, true); }

}  // namespace console

void SetModuleOption(int32_t value);
int32_t GetModuleOption();

// Script arrays built from array settings under group + separator + key: a
// missing or malformed setting gives an empty array (the reader logs).
bool ScriptIntArrayFromSetting(ScriptRef* out, const EngineString& group, const EngineString& key);
bool ScriptFloatArrayFromSetting(ScriptRef* out, const EngineString& group, const EngineString& key);
bool ScriptStringArrayFromSetting(ScriptRef* out, const EngineString& group, const EngineString& key);
bool ScriptBoolArrayFromSetting(ScriptRef* out, const EngineString& group, const EngineString& key);

// The tool windows' table of settings: one variable per dialog field
// group, by index. A slot outside 0..ToolWindowVariableSlots - 1 is
// refused (false); a null variable empties the slot.
inline constexpr int32_t ToolWindowVariableSlots = 32;
bool SetToolWindowVariable(int32_t index, ConfigVariable* variable);
// The variable of a slot; null for an empty slot or an index outside it.
ConfigVariable* GetToolWindowVariable(int32_t index);

// Writes texts (EngineStrings) as an array of strings under the variable's
// name in the settings document, recorded; true when stored.
bool WriteConfigVariableStrings(const ConfigVariable* variable, const EngineArray& texts);

// Reads the texts of `count` dialog items (ids in order; an item without a
// text, or no such item, gives an empty text; each text at most
// DialogItemTextLimit characters, as the desktop's item text query with its
// buffer gives them) and stores them with WriteConfigVariableStrings under
// the variable of the tool-window slot `tableIndex`. A count of 0 stores an
// empty array. A null dialog, a negative count, ids missing for a positive
// count, or a slot outside the table or empty: one log record, nothing
// stored, false.
inline constexpr int32_t DialogItemTextLimit = 259;
bool StoreDialogItemTexts(platform::Dialog* dialog, int32_t tableIndex, int32_t count, const uint32_t* itemIds);

}  // namespace engine
