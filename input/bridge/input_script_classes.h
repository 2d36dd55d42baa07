#pragma once
// The input bridge's script classes: the text input listener, which hands
// typed characters to one script object at a time through the script event
// queue, and three step-sequence steps that wait for input (an action
// firing, a bound control used, a bound control held for a time).
//
// Keys: an action is known by its native object's address in hexadecimal,
// a control by its device type's name, ':' and its code in decimal; events
// are turned into the same keys and broadcast to the steps of their kind.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/script/values/script_object.h"
#include "engine/string.h"
#include "engine/weak_ref.h"
#include "script/utility/step_sequence.h"

namespace engine {

class InputAction;
class ScriptClass;
struct InputBindingList;
struct ScriptBindingTable;

inline constexpr uint32_t ActionWatchStepClassHash = 0xe293afc0;
inline constexpr uint32_t BindingWatchStepClassHash = 0x8e79f7eb;
inline constexpr uint32_t TimedBindingWatchStepClassHash = 0xb39ae273;
inline constexpr uint32_t TextListenerStartHash = 0x18be4474;
inline constexpr uint32_t TextListenerStopHash = 0xd2c0ede2;
inline constexpr uint32_t TextListenerCharacterHash = 0x4a8607ec;  // (string, int), script side
inline constexpr uint32_t WatchActionObjectHash = 0xcc7b7417;
inline constexpr uint32_t WatchActionNameHash = 0x6ae5d6a0;
inline constexpr uint32_t FindInputActionFunctionHash = 0x31419a6a;  // (string, string) -> action, script side
inline constexpr uint32_t ActionDisplayNameHash = 0xfed87424;        // () -> string, script side

// Module texts.
inline constexpr const char* InputActionPressedText = "pressed";
inline constexpr const char* InputActionReleasedText = "released";
inline constexpr const char* InputActionNotFoundText = "(no such action)";

class TextInputListener {
 public:
  // Makes the listener current (counted while it is) and adds the character
  // callback unless it is there already: a second Start (the same listener
  // or another) changes the current listener only, so each character is
  // posted once and one Stop removes the callback.
  static void Start(TextInputListener* listener);
  // Whoever it is called on: no current listener, one callback fewer.
  static void Stop();
  static bool OnCharacter(uint32_t code);
  // Queues (one-character text, code) for the listener's object; a listener
  // whose object is gone still queues, and nothing is invoked.
  static void PostCharacter(TextInputListener* listener, uint32_t code);
  static TextInputListener* Current();

  static void AddRef(TextInputListener* listener);
  static void Release(TextInputListener* listener);

  int32_t count = 1;
  WeakRef selfRef;
};

class ActionWatchStep : public script::SequenceStep {
 public:
  ActionWatchStep() : SequenceStep(script::StepKindAction) {}
  void Begin() override;
  void Reset() override;
  void OnEvent(std::string_view key, std::string_view text, int32_t value) override;

  ScriptRef action;
  EngineString actionName;
  EngineString expectedKey;
  EngineString displayName;
};

class BindingWatchStep : public script::SequenceStep {
 public:
  BindingWatchStep() : SequenceStep(script::StepKindControl) {}
  void Begin() override;
  void Reset() override;
  void OnEvent(std::string_view key, std::string_view text, int32_t value) override;

  ScriptRef action;
  EngineString actionName;
  std::vector<EngineString> controlKeys;
  EngineString displayName;

 protected:
  explicit BindingWatchStep(std::string_view kind) : SequenceStep(kind) {}
};

class TimedBindingWatchStep : public BindingWatchStep {
 public:
  TimedBindingWatchStep() : BindingWatchStep(script::StepKindControlTimed) {}
};

EngineString InputActionKey(const void* nativeAction);
EngineString InputControlKey(std::string_view deviceType, uint32_t code);
// Resolves the action (the object, else the script finder by name), its
// display name, its key and, when outKeys is given, the keys of its bound
// controls (appended).
void DescribeInputAction(const ScriptRef& actionRef, const EngineString& name, EngineString* outDisplayName,
                         EngineString* outKey, std::vector<EngineString>* outKeys);
void AppendBindingKeys(const InputBindingList* list, std::vector<EngineString>* out);
// The input action behind a script object: the input system's action whose
// script object it is; null when there is none.
InputAction* FindInputActionOf(ScriptObject* object);

namespace InputWatch {
void OnActionEvent(InputAction* action, bool pressed);
void OnControlEvent(InternedString deviceType, uint32_t code);
void OnDeviceControl(InternedString deviceType, uint32_t code, uint32_t pressTick);
bool IsIgnoredControl(InternedString deviceType, uint32_t code);
bool ListenersRegistered();
}  // namespace InputWatch

// The class handlers the bridge registers, and the classes they built.
void RegisterTextInputListenerClass(ScriptClass* scriptClass);
void ReleaseTextInputListenerClass();
// The class handler of one of the four class hashes (null for others).
using InputClassHandler = void (*)(ScriptClass* scriptClass);
InputClassHandler InputScriptClassHandler(uint32_t classHash);
ScriptBindingTable* GetTextInputListenerTable();
TextInputListener* TextInputListenerOf(const ScriptRef& object);
script::SequenceStep* InputWatchStepOf(const ScriptRef& object);

class TaggedBinaryReader;
// A read callback over a tagged-binary reader, for code that pulls bytes
// through a (context, destination, count) function: copies at most `size`
// bytes, no more than the reader has left, into `destination` and answers
// how many it copied (0 without a reader, at the end, or when the read
// fails). A reader over a stream of unknown size is asked for all `size`.
size_t ReadFromTaggedReader(TaggedBinaryReader* reader, void* destination, size_t size);

}  // namespace engine
