#pragma once
// The process-wide settings object: every ConfigVariable, the settings
// document (a member document addressed by dotted names such as
// "render.shadows.size") and a small command interpreter.
//
// The registry is created on first need (normally by the first variable
// built during the initialisation of globals) and lives until the process
// ends. Its operations lock the registry's re-entrant lock; code that walks
// the document returned by GetSettingsDocument from more than one thread
// holds a SettingsLock while it does.
//
// Commands (CommandRegistry::Execute), separated by ';' or line breaks:
//   set <name> <value>    assigns a registered variable
//   <name> <value>        the same
//   <name>                logs the variable's current value
// The value is read by the variable's class: true/false/on/off/yes/no/1/0
// for bools, decimal numbers for the numeric classes, the rest of the
// command (or a quoted string with \-escapes) for strings, and member
// document text ("[1, 2]", "[\"a\", \"b\"]") for lists. Inside double
// quotes ';' does not end a command; a line break always does, and a quote
// left open there makes that command malformed. An assignment stores the value in the variable
// and the document, announces the change and records the name as written.
// Unknown names, malformed commands and values that do not fit log a
// level-5 message; the other commands still run. With the flag set, every
// assignment also logs the value it left.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/array.h"
#include "engine/callable.h"
#include "engine/document/member_document.h"
#include "engine/string.h"

namespace engine {

class ConfigVariable;

// Texts of the settings messages (log level 5, category "settings"); each
// takes the setting's name as its first argument.
inline constexpr const char* SettingNotFoundMessage = "setting '{}' is not set";
inline constexpr const char* SettingWrongTypeMessage = "setting '{}' does not hold a value of the requested type";
inline constexpr const char* SettingNotArrayMessage = "setting '{}' does not hold a list";
inline constexpr const char* SettingBadElementMessage = "setting '{}' holds a list element of the wrong type";
// Messages of the command interpreter (level 5, category "command";
// SettingValueMessage at level 4).
inline constexpr const char* CommandUnknownSettingMessage = "unknown setting '{}'";
// The same with the known names nearest to it (up to three, quoted).
inline constexpr const char* CommandUnknownSettingHintMessage = "unknown setting '{}': did you mean {}?";
inline constexpr const char* CommandMalformedMessage = "malformed command '{}': {}";
inline constexpr const char* CommandBadValueMessage = "'{}' is not a valid value for setting '{}'";
inline constexpr const char* SettingValueMessage = "{} = {}";
// After the first MaxListedSettingErrors refusals of a settings file, the
// rest are counted and this one line closes the list (level 5, "command").
inline constexpr const char* CommandsNotListedMessage = "{}: {} more refused commands are not listed";
inline constexpr int32_t MaxListedSettingErrors = 30;
// A settings file larger than this is refused whole.
inline constexpr int64_t MaxSettingsFileBytes = 1 << 20;
// A named document that holds no command text (level 4, category "command").
inline constexpr const char* NamedCommandsMissingMessage = "no command text is stored under '{}'";
// More variables than the registry holds (level 4, category "settings").
inline constexpr const char* RegistryFullMessage = "the settings registry is full; variable '{}' is not registered";

// Names that the setting writers recorded (and texts handed to PostText), in
// the order of their first arrival, each once. Thread-safe.
class WrittenSettingList {
 public:
  WrittenSettingList();
  ~WrittenSettingList();
  WrittenSettingList(const WrittenSettingList&) = delete;
  WrittenSettingList& operator=(const WrittenSettingList&) = delete;

  // An empty text is ignored.
  void Add(std::string_view text);
  bool Contains(std::string_view text) const;
  int32_t Count() const;
  EngineString At(int32_t index) const;  // empty past the end
  void Clear();

 private:
  struct Impl;
  Impl* impl_;
};

using SettingListener = Callable<void(std::string_view name)>;

class CommandRegistry {
 public:
  static constexpr int32_t MaxVariables = 1024;

  CommandRegistry();
  ~CommandRegistry();
  CommandRegistry(const CommandRegistry&) = delete;
  CommandRegistry& operator=(const CommandRegistry&) = delete;

  // Appends the variable to the table without reading it (its class is not
  // built yet). A full table refuses it, logs RegistryFullMessage and
  // returns false.
  bool AddVariable(ConfigVariable* variable);
  // Takes the variable out of the table, keeping the order of the others.
  void RemoveVariable(ConfigVariable* variable);
  int32_t VariableCount() const { return variableCount_; }
  ConfigVariable* VariableAt(int32_t index) const {
    return index >= 0 && index < variableCount_ ? variables_[index] : nullptr;
  }
  // The first variable of that name (exact match), or null.
  ConfigVariable* FindVariable(std::string_view name) const;

  MemberDocument* Document();
  WrittenSettingList* WrittenSettings();

  void Lock();
  void Unlock();

  // Listeners are called after a setting of that exact name changed, on the
  // thread that changed it, outside the registry's lock. Returns a key for
  // RemoveListener.
  int32_t AddListener(std::string_view name, SettingListener listener);
  bool RemoveListener(int32_t key);

  // Runs a command text (see the top of this file). Flag set: echo every
  // assignment. True when every command succeeded; a null or empty text is
  // nothing to do.
  bool Execute(const TextRef* text, bool flag);
  bool Execute(TextRef text, bool flag) { return Execute(&text, flag); }
  // The named-document entry: the per-user document of that name (read
  // through the installed user-document source) holds a command text, which
  // runs as Execute runs it, without echo. No source, no such document or a
  // document that is not a text runs nothing and logs
  // NamedCommandsMissingMessage; false then, and when a command failed.
  bool RunNamed(std::string_view name);

  // Hands a text to the written-setting list (see WrittenSettingList).
  static void PostText(WrittenSettingList* list, const TextRef* text);

 private:
  struct State;
  friend void NotifySettingChanged(CommandRegistry* registry, std::string_view name);

  bool ExecuteOne(std::string_view command, bool flag);

  ConfigVariable* variables_[MaxVariables];
  int32_t variableCount_ = 0;
  State* state_ = nullptr;
};

// What the commands of a settings file did.
struct SettingsFileResult {
  bool readable = false;  // false: `error` names the file and why it was not used
  std::string error;
  int32_t applied = 0;    // commands that ran (set or showed a setting)
  int32_t refused = 0;
};
// Runs the settings file's commands on the process's registry. Each refused
// command is logged as "<file>:<line>: <message>", the texts it shows
// escaped (bytes outside printable ASCII as \xNN) and cut; after
// MaxListedSettingErrors refusals the rest are only counted and
// CommandsNotListedMessage says how many. A file that is missing, a folder,
// unreadable, empty or larger than MaxSettingsFileBytes runs nothing.
SettingsFileResult ExecuteSettingsFile(std::string_view path, bool flag = false);

// Holds the registry's lock for a scope.
class SettingsLock {
 public:
  explicit SettingsLock(CommandRegistry* registry);
  ~SettingsLock();
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;

 private:
  CommandRegistry* registry_;
};

// The registry, created on the first call (thread-safe). Everywhere below a
// null registry means this one.
CommandRegistry* GetSettings();
// The root of the settings document (an object).
MemberDocument* GetSettingsDocument();

// A copy of the value under the dotted name into `out`; false, with `out`
// null, when nothing (or null) is stored there.
bool GetSettingsValue(CommandRegistry* registry, MemberDocument& out, std::string_view name);
inline bool GetSettingsSubtree(std::string_view name, MemberDocument& out) {
  return GetSettingsValue(nullptr, out, name);
}
// The object that holds the name's last key, creating the missing objects on
// the way; false (parent null, key empty) for an empty or malformed name or
// when a step holds something other than an object.
bool ResolveSettingsPath(MemberDocument* root, std::string_view name, MemberDocument*& parent,
                         EngineString& key);
// The same without creating anything: parent null when an object on the way
// is missing.
bool FindSettingsParent(CommandRegistry* registry, std::string_view name, MemberDocument*& parent,
                        EngineString& key);
// Brings the variable of that name (if any) up to date from the document and
// calls the name's listeners.
void NotifySettingChanged(CommandRegistry* registry, std::string_view name);
void RecordWrittenSettingPath(WrittenSettingList* list, std::string_view name);

// Readers. On success the value is stored and true returned. A missing
// setting logs SettingNotFoundMessage, a value of another type
// SettingWrongTypeMessage; both return false and leave `out` unchanged.
bool ReadIntSetting(CommandRegistry* registry, std::string_view name, int32_t& out);
bool ReadFloatSetting(CommandRegistry* registry, std::string_view name, float& out);
bool ReadBoolSetting(CommandRegistry* registry, std::string_view name, bool& out);
bool ReadStringSetting(CommandRegistry* registry, std::string_view name, EngineString& out);
// Any value in text form (strings as they are, other values as member
// document text); only a missing setting logs and returns false.
bool ReadTextSetting(CommandRegistry* registry, std::string_view name, EngineString& out);

// List readers into EngineArrays of int32_t, float, EngineString and bool
// (element words Int32ElementWord, FloatElementWord, StringElementWord,
// BoolElementWord). The array is emptied first; a missing setting logs
// SettingNotFoundMessage, a value that is not a list SettingNotArrayMessage,
// and an element of the wrong type SettingBadElementMessage after emptying
// the array again; each returns false.
bool ReadIntListSetting(CommandRegistry* registry, std::string_view name, EngineArray& out);
inline bool ReadIntArraySetting(CommandRegistry* registry, std::string_view name, EngineArray& out) {
  return ReadIntListSetting(registry, name, out);
}
bool ReadFloatListSetting(CommandRegistry* registry, std::string_view name, EngineArray& out);
inline bool ReadFloatArraySetting(CommandRegistry* registry, std::string_view name, EngineArray& out) {
  return ReadFloatListSetting(registry, name, out);
}
bool ReadStringListSetting(CommandRegistry* registry, std::string_view name, EngineArray& out);
inline bool ReadStringArraySetting(CommandRegistry* registry, std::string_view name, EngineArray& out) {
  return ReadStringListSetting(registry, name, out);
}
bool ReadBoolListSetting(CommandRegistry* registry, std::string_view name, EngineArray& out);
inline bool ReadBoolArraySetting(CommandRegistry* registry, std::string_view name, EngineArray& out) {
  return ReadBoolListSetting(registry, name, out);
}

// Writers: when the name's parent object exists, set the value and announce
// the change; with `record`, add the name to the written-setting list also
// when it does not. True when the value was stored; a name that does not
// resolve is not reported.
bool WriteIntSetting(CommandRegistry* registry, std::string_view name, int32_t value, bool record = true);
// The unrecorded writers, and the writers on the global settings.
inline bool WriteIntSettingUnrecorded(CommandRegistry* registry, std::string_view name, const int32_t* value) {
  return WriteIntSetting(registry, name, *value, false);
}
inline bool WriteIntSettingGlobal(void*, std::string_view name, const int32_t* value) {
  return WriteIntSetting(nullptr, name, *value);
}
bool WriteFloatSetting(CommandRegistry* registry, std::string_view name, float value, bool record = true);
inline bool WriteFloatSettingUnrecorded(CommandRegistry* registry, std::string_view name, const float* value) {
  return WriteFloatSetting(registry, name, *value, false);
}
bool WriteBoolSetting(CommandRegistry* registry, std::string_view name, bool value, bool record = true);
bool WriteStringSetting(CommandRegistry* registry, std::string_view name, std::string_view value,
                        bool record = true);
inline bool WriteTextSetting(CommandRegistry* registry, std::string_view name, std::string_view value) {
  return WriteStringSetting(registry, name, value);
}
// Any value (a copy is stored). Unlike the writers above, `record` adds the
// name to the written-setting list only when the value was stored: a write
// that was dropped is not reported as written.
bool WriteValueSetting(CommandRegistry* registry, std::string_view name, const MemberDocument& value,
                       bool record = true);
inline bool WriteValueSettingUnrecorded(CommandRegistry* registry, std::string_view name, const MemberDocument& value) {
  return WriteValueSetting(registry, name, value, false);
}
// A list of texts (EngineString elements), stored as an array of strings;
// recorded like WriteValueSetting.
bool WriteStringListSetting(CommandRegistry* registry, std::string_view name, const EngineArray& texts,
                            bool record = true);
inline bool WriteStringArraySetting(CommandRegistry* registry, std::string_view name, const EngineArray& texts) {
  return WriteStringListSetting(registry, name, texts);
}
inline bool WriteStringArraySettingUnrecorded(CommandRegistry* registry, std::string_view name,
                                              const EngineArray& texts) {
  return WriteStringListSetting(registry, name, texts, false);
}
inline bool WriteStringArraySettingGlobal(void*, std::string_view name, const EngineArray& texts) {
  return WriteStringListSetting(nullptr, name, texts);
}

}  // namespace engine
