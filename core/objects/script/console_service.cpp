/*
 * Turns script calls into settings reads, settings writes and command runs. The binding table maps
 * member hashes to thunks, which check the call and convert its arguments before the native
 * operations run. Those join group and key into one path, and convert between script values and
 * the typed setting readers or a MemberDocument. What fails there is raised as a script error on
 * the VM. Array reads share one template that goes through a temporary EngineArray. The module
 * option and the tool-window slots are plain file-level variables without a lock.
 */
#include "core/objects/script/console_service.h"

#include <new>
#include <string>

#include "core/globals/command_registry.h"
#include "core/globals/config_variable.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "platform/os/dialog.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"

namespace engine {

namespace {

constexpr uint32_t kConsoleLogLevel = 5;
constexpr LogSite kUnusableTypeSite(kConsoleLogLevel, "console", "a setting cannot be read as '{}'");
constexpr LogSite kUnwritableValueSite(kConsoleLogLevel, "console", "a value of type '{}' cannot be written as a setting");
constexpr LogSite kMissingArgumentsSite(kConsoleLogLevel, "console", "a setting read needs a type, a group and a key");
constexpr const char* kConsoleError = "the console could not do what was asked";
constexpr const char* kCommandError = "the command failed";

int32_t g_moduleOption = 0;

// Falls back to the global VM when the caller has none; without either there is nowhere to report
// and the call does nothing. It only sets the error, so the caller still has to return by itself.
void Raise(ScriptVm* vm, const char* message) {
  if (vm == nullptr) vm = GetScriptVm();
  if (vm == nullptr) return;
  ScriptError error;
  ScriptVm::MakeError(&error, message);
  vm->SetError(error);
}

// A null type and an empty name both become "?", so a caller can log a type argument that did not
// resolve.
const char* TypeNameOf(const ScriptType* type) { return type != nullptr && type->Name()[0] != '\0' ? type->Name() : "?"; }

// Used for the values SetValue refuses. Int, Bool, Float and String are stored before this is
// reached, so they need no name of their own here.
const char* TagName(ScriptValueTag tag) {
  switch (tag) {
    case ScriptValueTag::Empty:
      return "empty";
    case ScriptValueTag::Object:
      return "object";
    case ScriptValueTag::Handle:
      return "handle";
    case ScriptValueTag::Pointer:
      return "pointer";
    default:
      return "value";
  }
}

// Group "video" and key "width" give "video.width". The parts are not checked: an empty group
// still gets the separator, which gives ".width".
EngineString SettingPath(const EngineString& group, const EngineString& key) {
  EngineString path(group);
  path.Append(SettingsPathSeparator);
  path.Append(key.View());
  return path;
}

void ResetToNullObject(ScriptValue* value) {
  ScriptValue local;
  local.SetObject(nullptr);
  local.MoveInto(value);
}

// The default release, for elements without a destructor (int, float, bool): giving back the
// storage is enough.
void FreePlainValues(EngineArray& values) { values.Free(); }

// The read values are copied into the script array and then released with
// `release` (strings need their destructors run before the storage goes).
template <class Read, class Push>
bool ArrayFromSetting(ScriptRef* out, const ScriptType& elementType, const EngineString& group, const EngineString& key,
                      Read read, Push push, void (*release)(EngineArray&) = &FreePlainValues) {
  // False means only that the array could not be made, and then the setting is not read at all. A
  // setting that yields no elements is no failure: the loop below runs zero times and the caller
  // gets an empty array and true.
  if (!NewScriptArray(out, elementType)) return false;
  ScriptArrayPayload* array = GetScriptArray(*out);
  EngineArray values;
  read(SettingPath(group, key).View(), values);
  for (int32_t i = 0; i < values.count; ++i) array->PushBack(push(values, i));
  release(values);
  return true;
}

// ---- class machinery ------------------------------------------------------------

ScriptBindingTable* ConsoleTable();

// What NativeScriptClass needs to know at compile time about this class. ConsoleTable is declared
// ahead of it because the table's definition refers to thunks that come further down.
struct ConsoleClassTraits {
  using Native = ConsoleBlock;
  static constexpr const char* Name = "ConsoleService";
  static constexpr uint32_t ClassNameHash = ConsoleServiceHandlerHash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::BindWeakSelf;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return ConsoleTable(); }
  // Gives null instead of throwing when memory runs out. A new block starts with a count of 1, so
  // the receiver already owns one reference and must not add another for itself.
  static ConsoleBlock* CreateDefault() { return new (std::nothrow) ConsoleBlock(); }
};
using ConsoleClass = NativeScriptClass<ConsoleClassTraits>;

// ---- thunks ---------------------------------------------------------------------

bool GetValueThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // Self is resolved by hand because this member has no signature checker, and console::GetValue
  // tests the argument count and tags. Its return value goes straight to the VM.
  if (ResolveThunkSelf(self) == nullptr) {
    vm->ReportBadSelf(self, argc, argv);
    return true;
  }
  vm->EnterCall(self, argc, argv);
  return console::GetValue(vm, argc, argv, result);
}

bool SetValueThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  (void)result;
  ConsoleBlock* block;
  if (!BeginMethodCall(vm, self, argc, 3, argv, &block)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& group = args.String(0);
  const EngineString& key = args.String(1);
  // Asked after both conversions and before either text is used, so no setting is written under a
  // name that did not convert.
  if (args.Failed()) return true;
  // The third argument is passed on unconverted, because its tag decides the form in which it is
  // stored.
  console::SetValue(vm, group, key, argv[2]);
  return EndCall(vm);
}

// One body serves two script members with the same signature; they differ only in the flag, which
// is fixed when the table is built.
template <bool Flag>
bool ExecuteThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  ConsoleBlock* block;
  if (!BeginMethodCall(vm, self, argc, 1, argv, &block)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& text = args.String(0);
  if (args.Failed()) return true;
  // The result can be ignored: when the command fails, Execute has already put the error on the
  // VM.
  console::Execute(vm, text, Flag);
  return EndCall(vm);
}

bool GetSubtreeThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  ConsoleBlock* block;
  if (!BeginMethodCall(vm, self, argc, 1, argv, &block)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  if (args.Failed()) return true;
  MemberDocument value;
  // The single argument is the complete dotted name; unlike in GetValue and SetValue, no group and
  // key are joined here.
  GetSettingsValue(nullptr, value, name.View());
  ScriptRef document;
  NewScriptDocument(&document, value);
  ReturnObject(result, static_cast<ScriptRef&&>(document));
  return EndCall(vm);
}

// Bound in the global scope and not as a member, so there is no native block to resolve and self
// is ignored.
bool SetModuleOptionThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const int32_t value = args.Int(0);
  if (args.Failed()) return true;
  SetModuleOption(value);
  return EndCall(vm);
}

constexpr ExpectedType kDocument = expect::Class(ConsoleDocumentClassHash);
// The last argument is left open on purpose: SetValue decides by tag which values it can store and
// raises its own error for the rest.
constexpr ScriptSignatureChecker kCheckStringStringAny =
    &CheckSignatureOf<expect::Void, expect::String, expect::String, expect::AnyValue>;
constexpr ScriptSignatureChecker kCheckDocumentFromString = &CheckSignatureOf<kDocument, expect::String>;

ScriptBindingTable* ConsoleTable() {
  // Built on the first call; later calls return the same table. The size 5 goes with slots 0 to 4,
  // one for each entry, so a further member needs both a larger size and a slot of its own.
  static ScriptBindingTableOf<5> table([](ScriptBindingTableOf<5>& t) {
    // The read checks the requested type when it runs.
    t.AddMethod(ConsoleGetValueHash, &GetValueThunk, nullptr, t.Slot(0));
    t.AddMethod(ConsoleSetValueHash, &SetValueThunk, kCheckStringStringAny, t.Slot(1));
    t.AddMethod(ConsoleExecuteHash, &ExecuteThunk<false>, &CheckSignatureVoidString, t.Slot(2));
    t.AddMethod(ConsoleExecuteFlaggedHash, &ExecuteThunk<true>, &CheckSignatureVoidString, t.Slot(3));
    t.AddMethod(ConsoleGetSubtreeHash, &GetSubtreeThunk, kCheckDocumentFromString, t.Slot(4));
  });
  return &table;
}

}  // namespace

// Deletes the block when the last reference goes: a count of 2 drops to 1 and the block stays, a
// count of 1 drops to 0 and it is freed. The count is a plain integer, so references must not be
// changed from several threads at once.
void ConsoleBlock::Release(ConsoleBlock* block) {
  if (block != nullptr && --block->count <= 0) delete block;
}

// ---- native operations ------------------------------------------------------------

namespace console {

// The arguments are type, group and key, in that order. True means that an error was raised and
// false that the read went through, the reverse of Execute and the array helpers below.
bool GetValue(ScriptVm* vm, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // No static check guards this member: look at what the call passed.
  if (argc < 3 || argv == nullptr || !argv[1].Is(ScriptValueTag::String) || !argv[2].Is(ScriptValueTag::String)) {
    kMissingArgumentsSite.Log();
    if (result != nullptr) ResetToNullObject(result);
    Raise(vm, kConsoleError);
    return true;
  }
  // Only a handle can name a type. Any other argument leaves the type null and is refused below,
  // logged as "?".
  const ScriptType* type = argv[0].Is(ScriptValueTag::Handle) ? argv[0].AsHandle()->GetType() : nullptr;
  if (type == nullptr || !type->IsUsable()) {
    kUnusableTypeSite.Log({TypeNameOf(type)});
    Raise(vm, kConsoleError);
    return true;
  }
  // Both dereferences rely on the String tag checks at the top of the function.
  const EngineString& group = *argv[1].AsString();
  const EngineString& key = *argv[2].AsString();
  const EngineString path = SettingPath(group, key);
  ScriptValue local;
  switch (type->Kind()) {
    case ScriptTypeKind::Int:
    case ScriptTypeKind::Enum: {
      // Enums share this path, so the script receives a plain int that is not compared with the
      // enum's members. As in the other scalar cases, the variable starts at a fixed value, so a
      // read that stores nothing gives 0 and not an undefined number.
      int32_t value = 0;
      ReadIntSetting(nullptr, path.View(), value);
      local.SetInt(value);
      break;
    }
    case ScriptTypeKind::Bool: {
      bool value = false;
      ReadBoolSetting(nullptr, path.View(), value);
      local.SetBool(value);
      break;
    }
    case ScriptTypeKind::Float: {
      float value = 0.0f;
      ReadFloatSetting(nullptr, path.View(), value);
      local.SetFloat(value);
      break;
    }
    case ScriptTypeKind::String: {
      EngineString value;
      ReadStringSetting(nullptr, path.View(), value);
      local.SetString(value.View());
      break;
    }
    case ScriptTypeKind::Object: {
      // Script arrays are the only objects that can be read. Any other class leaves element null,
      // and an array of an unlisted kind, such as enums, ends in the inner default; both arrive at
      // the refusal below with made still false.
      const ScriptType* element = IsScriptArrayType(*type) ? type->TypeArgument(0).GetType() : nullptr;
      ScriptRef array;
      bool made = false;
      if (element != nullptr) {
        switch (element->Kind()) {
          case ScriptTypeKind::Int:
            made = ScriptIntArrayFromSetting(&array, group, key);
            break;
          case ScriptTypeKind::Bool:
            made = ScriptBoolArrayFromSetting(&array, group, key);
            break;
          case ScriptTypeKind::Float:
            made = ScriptFloatArrayFromSetting(&array, group, key);
            break;
          case ScriptTypeKind::String:
            made = ScriptStringArrayFromSetting(&array, group, key);
            break;
          default:
            break;
        }
      }
      if (!made) {
        ResetToNullObject(result);
        // Names the element type if there is one: for an array of enums the record shows the enum,
        // which is the part that cannot be read.
        kUnusableTypeSite.Log({TypeNameOf(element != nullptr ? element : type)});
        Raise(vm, kConsoleError);
        return true;
      }
      // The local reference is given up and adopted by the value, so the array is handed over
      // without an extra count.
      local.AdoptObject(array.Detach());
      break;
    }
    default:
      ResetToNullObject(result);
      kUnusableTypeSite.Log({TypeNameOf(type)});
      Raise(vm, kConsoleError);
      return true;
  }
  if (result != nullptr) local.MoveInto(result);
  return false;
}

// The stored form follows the tag of the passed value: the text "5" becomes a string document and
// is not turned into a number here.
void SetValue(ScriptVm* vm, const EngineString& group, const EngineString& key, const ScriptValue& value) {
  const EngineString path = SettingPath(group, key);
  MemberDocument stored;
  switch (value.Tag()) {
    case ScriptValueTag::Int:
      stored = MemberDocument::FromInt(value.AsInt());
      break;
    case ScriptValueTag::Bool:
      stored = MemberDocument::FromBool(value.AsBool());
      break;
    case ScriptValueTag::Float:
      stored = MemberDocument::FromNumber(value.AsFloat());
      break;
    case ScriptValueTag::String:
      stored = MemberDocument::FromString(value.AsString()->View());
      break;
    case ScriptValueTag::Object: {
      ScriptObject* object = value.AsObject();
      // A destroyed object is replaced by null before the array lookup, so its contents are not
      // read.
      const ScriptRef ref(object != nullptr && !object->IsDestroyed() ? object : nullptr);
      const ScriptArrayPayload* array = GetScriptArray(ref);
      if (array == nullptr || !ScriptArrayToMember(*array, stored)) {
        kUnwritableValueSite.Log({TagName(value.Tag())});
        Raise(vm, kConsoleError);
        // Leaving here skips the write at the end, so a value that did not convert does not
        // replace the setting.
        return;
      }
      break;
    }
    default:
      kUnwritableValueSite.Log({TagName(value.Tag())});
      Raise(vm, kConsoleError);
      return;
  }
  WriteValueSetting(nullptr, path.View(), stored);
}

bool Execute(ScriptVm* vm, const EngineString& text, bool flag) {
  // The view lives in this stack frame and is passed by address, so the pointer must not be kept
  // after the call returns.
  const TextRef command = text.GetView();
  if (GetSettings()->Execute(&command, flag)) return true;
  Raise(vm, kCommandError);
  return false;
}

ScriptBindingTable* GetBindingTable() { return ConsoleTable(); }
void Register(ScriptClass* scriptClass) { ConsoleClass::Register(scriptClass); }
void RegisterAlias(ScriptClass* scriptClass) { ConsoleClass::RegisterAlias(scriptClass); }
void RegisterCallablesOnly(ScriptClass* scriptClass) { ConsoleClass::RegisterCallablesOnly(scriptClass); }
ClassRef RegisteredClass() { return ConsoleClass::Handle().Get(); }

bool RegisterHandler() {
  ConsoleClass::RegisterWith(GetScriptEnvironment());
  return true;
}

void UnregisterHandler() { ConsoleClass::Release(); }

void BindSetModuleOption(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  ScriptVm::BindMethod(environment->GlobalScope(), SetModuleOptionHash, &SetModuleOptionThunk, &CheckSignatureVoidInt,
                       nullptr);
}

}  // namespace console

void SetModuleOption(int32_t value) { g_moduleOption = value; }
int32_t GetModuleOption() { return g_moduleOption; }

// These four functions differ in element type, list reader and conversion. The type given to
// ArrayAt must be the one the reader filled the array with, so change the three together.
bool ScriptIntArrayFromSetting(ScriptRef* out, const EngineString& group, const EngineString& key) {
  return ArrayFromSetting(
      out, ScriptType::Int(), group, key,
      [](std::string_view name, EngineArray& values) { ReadIntListSetting(nullptr, name, values); },
      [](const EngineArray& values, int32_t i) { return ScriptValue::FromInt(ArrayAt<int32_t>(values, i)); });
}

bool ScriptFloatArrayFromSetting(ScriptRef* out, const EngineString& group, const EngineString& key) {
  return ArrayFromSetting(
      out, ScriptType::Float(), group, key,
      [](std::string_view name, EngineArray& values) { ReadFloatListSetting(nullptr, name, values); },
      [](const EngineArray& values, int32_t i) { return ScriptValue::FromFloat(ArrayAt<float>(values, i)); });
}

// The elements own memory, so this one replaces the default release: freeing the storage alone
// would leave their destructors unrun.
bool ScriptStringArrayFromSetting(ScriptRef* out, const EngineString& group, const EngineString& key) {
  return ArrayFromSetting(
      out, ScriptType::String(), group, key,
      [](std::string_view name, EngineArray& values) { ReadStringListSetting(nullptr, name, values); },
      [](const EngineArray& values, int32_t i) {
        return ScriptValue::FromString(ArrayAt<EngineString>(values, i).View());
      },
      &DestroyStringArray);
}

bool ScriptBoolArrayFromSetting(ScriptRef* out, const EngineString& group, const EngineString& key) {
  return ArrayFromSetting(
      out, ScriptType::Bool(), group, key,
      [](std::string_view name, EngineArray& values) { ReadBoolListSetting(nullptr, name, values); },
      [](const EngineArray& values, int32_t i) { return ScriptValue::FromBool(ArrayAt<bool>(values, i)); });
}

// ---- the tool windows' settings ---------------------------------------------------

namespace {

constexpr LogSite kDialogTextsSite(5, "console", "dialog texts not stored: {}");

// Borrowed pointers: nothing here counts or deletes them. Whoever fills a slot must empty it with
// null before the variable goes away.
ConfigVariable* g_toolWindowVariables[ToolWindowVariableSlots] = {};

}  // namespace

bool SetToolWindowVariable(int32_t index, ConfigVariable* variable) {
  // The index is signed, so both ends are tested: with 32 slots, 0 and 31 pass while -1 and 32 are
  // refused.
  if (index < 0 || index >= ToolWindowVariableSlots) return false;
  g_toolWindowVariables[index] = variable;
  return true;
}

ConfigVariable* GetToolWindowVariable(int32_t index) {
  return index >= 0 && index < ToolWindowVariableSlots ? g_toolWindowVariables[index] : nullptr;
}

bool WriteConfigVariableStrings(const ConfigVariable* variable, const EngineArray& texts) {
  if (variable == nullptr) return false;
  // Only the name is taken from the variable; the object itself is not changed by this call.
  return WriteStringListSetting(GetSettings(), variable->Name().View(), texts, true);
}

bool StoreDialogItemTexts(platform::Dialog* dialog, int32_t tableIndex, int32_t count, const uint32_t* itemIds) {
  // The first fault that applies is the one logged. Missing ids count only for a positive count,
  // because with a count of 0 the loop below never reads them.
  const char* fault = dialog == nullptr                     ? "no dialog"
                      : count < 0                           ? "a negative item count"
                      : count > 0 && itemIds == nullptr     ? "no item ids"
                      : GetToolWindowVariable(tableIndex) == nullptr ? "no setting at that table index"
                                                            : nullptr;
  if (fault != nullptr) {
    kDialogTextsSite.Log({std::string_view(fault)});
    return false;
  }
  EngineArray texts;
  bool complete = true;
  // Stops at the first text that cannot be appended; complete is then false, which keeps a
  // shortened list from being stored.
  for (int32_t i = 0; i < count && complete; ++i) {
    const std::string text = dialog->ItemText(static_cast<int32_t>(itemIds[i]));
    // A text of 300 characters keeps its first 259; a shorter one is kept whole, since substr
    // stops at the end of the view.
    complete = AppendString(texts, std::string_view(text).substr(0, DialogItemTextLimit));
  }
  const bool stored = complete && WriteConfigVariableStrings(GetToolWindowVariable(tableIndex), texts);
  // Reached whether or not the write went through, because the collected strings need their
  // destructors run in both cases.
  DestroyStringArray(texts);
  return stored;
}

}  // namespace engine
