// Generated script calls on the bound classes' surface: the bytes pick, call
// by call, a member (a method, a property read or write, a declared
// member), the class table it is reached through or the object it is
// called on, its self and its arguments from a pool of every kind of value
// (objects of each class, a destroyed one, nil, numbers in and out of the
// 32-bit range, texts, booleans, tables, vector tables), and the calls run
// as one chunk, each in a pcall. The natives are of different sizes and
// every thunk reads its self and object arguments blindly, as most bound
// thunks do, so a self or argument the dispatch let through to the wrong
// thunk is a read past a native that the address sanitizer stops.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/hash.h"
#include "engine/log.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"

namespace {

using namespace engine;

// A native larger than the other: its fields lie past the end of a Flag.
struct Tally : CountedObject {
  int32_t value = 0;
  float speed = 1.0f;
  double history[4] = {};
};
struct Flag : CountedObject {
  bool on = false;
};

template <class T>
void DestroyPart(ScriptNativePart* part) {
  CountedObject::Release(static_cast<T*>(part->word));
}
const ScriptHolderTable kTallyHolder{&DestroyPart<Tally>};
const ScriptHolderTable kFlagHolder{&DestroyPart<Flag>};
size_t PartSize() { return sizeof(ScriptNativePart); }
bool ConstructTally(ScriptClass*, void*, ScriptObject* instance) {
  instance->InstallNativePart(&kTallyHolder, new Tally());
  return false;
}
bool ConstructFlag(ScriptClass*, void*, ScriptObject* instance) {
  instance->InstallNativePart(&kFlagHolder, new Flag());
  return false;
}

template <int32_t Arity, class Call>
bool TallyMethod(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, Call call) {
  Tally* tally = nullptr;
  if (!BeginMethodCall(vm, self, argc, Arity, argv, &tally)) return true;
  tally->history[3] += 1.0;
  ScriptArguments args(vm, argv);
  call(tally, args);
  return EndCall(vm);
}

bool AddThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return TallyMethod<1>(vm, self, argc, argv, [result](Tally* t, ScriptArguments& a) {
    const int32_t amount = a.Int(0);
    if (!a.Failed()) ReturnInt(result, t->value += amount);
  });
}
bool ScaleThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return TallyMethod<1>(vm, self, argc, argv, [result](Tally* t, ScriptArguments& a) {
    const float factor = a.Float(0);
    if (!a.Failed()) ReturnFloat(result, t->speed *= factor);
  });
}
// Reads its object argument as a Tally without looking: the checker is
// what keeps another class's object out.
bool MergeThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return TallyMethod<2>(vm, self, argc, argv, [result](Tally* t, ScriptArguments& a) {
    Tally* other = a.Native<Tally>(0);
    const EngineString& label = a.String(1);
    if (a.Failed()) return;
    if (other != nullptr) t->history[0] += other->history[3] + static_cast<double>(label.Length());
    ReturnInt(result, t->value);
  });
}
bool LabelThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return TallyMethod<1>(vm, self, argc, argv, [result](Tally* t, ScriptArguments& a) {
    const EngineString& text = a.String(0);
    if (!a.Failed()) ReturnInt(result, t->value + static_cast<int32_t>(text.Length()));
  });
}
bool TurnThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return TallyMethod<0>(vm, self, argc, argv, [result](Tally* t, ScriptArguments&) {
    t->history[1] += 1.0;
    ReturnFloat(result, static_cast<float>(t->history[1]));
  });
}
bool ToggleThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  Flag* flag = nullptr;
  if (!BeginMethodCall(vm, self, argc, 0, argv, &flag)) return true;
  flag->on = !flag->on;
  ReturnBool(result, flag->on);
  return EndCall(vm);
}

bool GetSpeed(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Tally* tally = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &tally)) return true;
  ReturnFloat(value, tally->speed + static_cast<float>(tally->history[2]));
  return EndCall(vm);
}
bool SetSpeed(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Tally* tally = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &tally)) return true;
  ScriptArguments args(vm, value);
  const float speed = args.Float(0);
  if (args.Failed()) return true;
  tally->speed = speed;
  tally->history[2] = speed;
  return EndCall(vm);
}
bool GetOn(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Flag* flag = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &flag)) return true;
  ReturnBool(value, flag->on);
  return EndCall(vm);
}
bool SetOn(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Flag* flag = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &flag)) return true;
  ScriptArguments args(vm, value);
  const bool on = args.Bool(0);
  if (!args.Failed()) flag->on = on;
  return EndCall(vm);
}

// Kill(object): destroys the object from the script side, as the engine
// does with an object whose native goes, while scripts still hold it.
bool KillThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  ScriptObject* object = args.Object(0);
  if (!args.Failed() && object != nullptr) vm->KillObject(object);
  return EndCall(vm);
}

// Class tables, members (by how they are reached) and values, by index.
constexpr const char* kClasses[] = {"Tally", "Flag", "Dial", "Sub"};
struct Member {
  const char* name;
  bool property;
};
constexpr Member kMembers[] = {{"Add", false},  {"Scale", false}, {"Merge", false}, {"Label", false},
                               {"OnHit", false}, {"Turn", false},  {"Toggle", false}, {"speed", true},
                               {"on", true},     {"missing", false}};
constexpr const char* kValues[] = {
    "T",    "F",   "D",          "S",           "K",   "nil", "7",    "-1",        "2147483648", "1.5",
    "0/0",  "'x'", "''",         "true",        "{}",  "{x = 1, y = 2, z = 3}", "{x = 1, y = 2}",
    "Tally", "print", "math.huge"};
constexpr size_t kValueCount = sizeof(kValues) / sizeof(kValues[0]);

constexpr char kPreamble[] = R"(
Sub = derive(Tally)
local T, F, D, S, K = Tally.new(), Flag.new(), Dial.new(), Sub.new(), Tally.new()
Kill(K)
)";

// One call a group of bytes describes, as Lua text.
std::string Call(const uint8_t* bytes, size_t available, size_t* used) {
  const uint8_t form = bytes[0];
  const Member& member = kMembers[(form >> 2) % (sizeof(kMembers) / sizeof(kMembers[0]))];
  const char* self = available > 1 ? kValues[bytes[1] % kValueCount] : "T";
  const int32_t argc = available > 2 ? bytes[2] % 4 : 0;
  *used = 3;
  std::string arguments;
  for (int32_t i = 0; i < argc && *used < available; ++i) {
    arguments += std::string(", ") + kValues[bytes[(*used)++] % kValueCount];
  }
  std::string text = "pcall(function() ";
  if (member.property) {
    if ((form & 1) != 0) {
      text += "local v = " + std::string(self) + "." + member.name;
    } else {
      const char* value = argc > 0 ? kValues[bytes[*used - 1] % kValueCount] : "1";
      text += std::string(self) + "." + member.name + " = " + value;
    }
  } else if ((form & 3) == 0) {
    text += std::string("return ") + self + ":" + member.name + "(" + (arguments.empty() ? "" : arguments.substr(2)) +
            ")";
  } else {
    text += std::string("return ") + kClasses[form % 4] + "." + member.name + "(" + self + arguments + ")";
  }
  return text + " end)\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (SetLogLevelLimit(7), true);
  (void)quiet;
  ScriptVm vm;
  vm.SetInstructionBudget(200000);
  vm.SetMemoryCap(size_t{8} << 20);
  const ScriptSizeCallable partSize(&PartSize);
  const ScriptConstructCallable tallyConstruct(&ConstructTally);
  const ScriptConstructCallable flagConstruct(&ConstructFlag);
  ClassRef tally = vm.CreateClass("Tally");
  tally->SetCallbacks(&partSize, nullptr, &tallyConstruct);
  ScriptScope* scope = tally->Scope();
  ScriptVm::BindMethod(scope, NameHash("Add"), &AddThunk, &CheckSignatureOf<expect::Int, expect::Int>, nullptr);
  ScriptVm::BindMethod(scope, NameHash("Scale"), &ScaleThunk, &CheckSignatureOf<expect::Float, expect::Float>,
                       nullptr);
  constexpr ExpectedType kTally = expect::Class(NameHash("Tally"));
  ScriptVm::BindMethod(scope, NameHash("Merge"), &MergeThunk, &CheckSignatureOf<expect::Int, kTally, expect::String>,
                       nullptr);
  ScriptVm::BindMethod(scope, NameHash("Label"), &LabelThunk, nullptr, nullptr);
  ScriptVm::BindProperty(scope, NameHash("speed"), &GetSpeed, &SetSpeed, 0, nullptr);
  ScriptVm::DeclareMember(scope, NameHash("OnHit"), nullptr);
  ClassRef flag = vm.CreateClass("Flag");
  flag->SetCallbacks(&partSize, nullptr, &flagConstruct);
  ScriptVm::BindMethod(flag->Scope(), NameHash("Toggle"), &ToggleThunk, &CheckSignatureOf<expect::Bool>, nullptr);
  ScriptVm::BindProperty(flag->Scope(), NameHash("on"), &GetOn, &SetOn, 0, nullptr);
  // A class whose native is a Tally, declared to extend Tally's.
  ClassRef dial = vm.CreateClass("Dial");
  dial->SetCallbacks(&partSize, nullptr, &tallyConstruct);
  ScriptVm::BindMethod(dial->Scope(), NameHash("Turn"), &TurnThunk, &CheckSignatureOf<expect::Float>, nullptr);
  platform::DeclareNativeBase(dial->NameHash(), tally->NameHash());
  ScriptVm::BindMethod(vm.GlobalScope(), NameHash("Kill"), &KillThunk, nullptr, nullptr);

  std::string source = kPreamble;
  size_t at = 0;
  for (int32_t calls = 0; at < size && calls < 96; ++calls) {
    size_t used = 0;
    source += Call(data + at, size - at, &used);
    at += used;
  }
  vm.CompileSource("calls.lua", source.data(), source.size());
  vm.CollectScriptGarbage();
  return 0;
}
