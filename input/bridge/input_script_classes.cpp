/*
 * Delivers typed characters to script objects and lets script sequences wait for input. One
 * TextInputListener at a time is current; the character hook posts each character to the event
 * queue of its script object. A watch step's Begin installs the shared event listeners and works
 * out the key or keys it waits for. Action and control events are then broadcast under key
 * strings, and a step completes when a broadcast key equals one of its own. Both sides have to
 * build their keys with InputActionKey and InputControlKey, since the match is plain string
 * equality.
 */
#include "input/bridge/input_script_classes.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "core/events/engine_hooks.h"
#include "engine/document/tagged_binary.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "engine/time.h"
#include "input/bridge/input_bridge.h"
#include "input/devices/input_device_list.h"
#include "input/input_action.h"
#include "input/input_settings.h"
#include "input/input_system.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/class_registration.h"
#include "script/binding/signature.h"
#include "script/events/script_events.h"
#include "script/utility/bound_thunks.h"
#include "script/utility/native_box.h"
#include "script/utility/runtime_unit.h"

namespace engine {

namespace {

// Must stay the slot that the listener table gives the character member, because PostCharacter
// reads the handle from there.
constexpr int32_t CharacterMemberSlot = 2;
constexpr uint32_t LastIgnoredMouseCode = 7;

// Owns one count of the listener, taken in Start and given back in Stop or by the next Start.
TextInputListener* g_currentTextListener = nullptr;
// One flag for all the watch listeners together: they are put in and taken out as a group.
bool g_listenersRegistered = false;
WeakRef g_textInputListenerClass;
// Indexed like kWatchClasses; UnregisterScriptClasses uses one index for both arrays.
WeakRef g_watchClasses[3];  // action, binding, timed binding

// ----- native parts ----------------------------------------------------------------

// The listener's native part holds one count of it.
void DestroyListenerPart(ScriptNativePart* part) {
  TextInputListener::Release(static_cast<TextInputListener*>(part->word));
  // Cleared so that a repeated destroy finds null, which Release ignores.
  part->word = nullptr;
}
// Its address marks a native part as a listener: TextInputListenerOf compares against it before
// casting, so there must be just this one.
const ScriptHolderTable kListenerHolder{&DestroyListenerPart};

bool ConstructListener(ScriptClass*, void*, ScriptObject* instance) {
  auto* listener = new (std::nothrow) TextInputListener();
  if (listener == nullptr) return false;
  // If the part cannot be installed, nobody else owns the new listener, so its first count is
  // given back here and it is deleted.
  if (instance == nullptr || !instance->InstallNativePart(&kListenerHolder, listener)) {
    TextInputListener::Release(listener);
    return false;
  }
  return true;
}

TextInputListener* ResolveListener(ScriptObject* self) { return TextInputListenerOf(ScriptRef(self)); }

// The steps are shared with the running step lists, so the part holds a
// shared owner; each kind has its own holder table.
template <class Kind>
struct WatchHandle {
  // Made together with the handle, so a box always has a step. A running sequence that shares the
  // owner keeps the step alive after the script object is gone.
  std::shared_ptr<Kind> step = std::make_shared<Kind>();
};
using ActionBox = script::NativeBox<WatchHandle<ActionWatchStep>>;
using BindingBox = script::NativeBox<WatchHandle<BindingWatchStep>>;
using TimedBox = script::NativeBox<WatchHandle<TimedBindingWatchStep>>;

// Tries the three box kinds in turn and returns null for any other object. RegisterScriptClasses
// installs it as the resolver through which sequences accept these steps.
std::shared_ptr<script::SequenceStep> SharedWatchStepOf(const ScriptRef& object) {
  if (auto* h = ActionBox::Of(object)) return h->step;
  if (auto* h = BindingBox::Of(object)) return h->step;
  if (auto* h = TimedBox::Of(object)) return h->step;
  return nullptr;
}

ActionWatchStep* ResolveActionStep(ScriptObject* self) {
  auto* h = ActionBox::Of(ScriptRef(self));
  // A borrowed pointer, good only while the script object keeps its box.
  return h != nullptr ? h->step.get() : nullptr;
}
// The timed kind is a binding step with another kind.
BindingWatchStep* ResolveBindingStep(ScriptObject* self) {
  // Accepting both boxes lets the binding table's properties work on timed objects too, whose
  // class registers no table of its own.
  if (auto* h = BindingBox::Of(ScriptRef(self))) return h->step.get();
  auto* h = TimedBox::Of(ScriptRef(self));
  return h != nullptr ? h->step.get() : nullptr;
}

// ----- binding tables -----------------------------------------------------------------

bool StartThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return script::RunBoundMethod<TextInputListener>(
      vm, self, argc, 0, argv, &ResolveListener,
      [](TextInputListener& listener, ScriptArguments&) { TextInputListener::Start(&listener); });
}
bool StopThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return script::RunBoundMethod<TextInputListener>(vm, self, argc, 0, argv, &ResolveListener,
                                                   [](TextInputListener&, ScriptArguments&) { TextInputListener::Stop(); });
}

// Each pair of step type and resolver gets its own static table, so the action and the binding
// class do not share member slots.
template <class Step, Step* (*Resolve)(ScriptObject*)>
ScriptBindingTable* WatchTable() {
  static ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
    constexpr ScriptPropertyThunk object = &script::ObjectFieldProperty<Step, Resolve, &Step::action>;
    constexpr ScriptPropertyThunk name = &script::StringFieldProperty<Step, Resolve, &Step::actionName>;
    // One thunk is passed for both accessors of a property; each property needs its own slot, two
    // in all.
    t.AddProperty(WatchActionObjectHash, object, object, ScriptPropertyPlainField, t.Slot(0));
    t.AddProperty(WatchActionNameHash, name, name, ScriptPropertyPlainField, t.Slot(1));
  });
  return &table;
}

// ----- class registration -------------------------------------------------------------

size_t PartSize() { return 16; }
// With the size of 16 above, this leaves room for a part's two pointers, holder and word, on a
// 64-bit platform.
size_t PartAlignment() { return 8; }

bool BindListenerObject(ScriptRef instance) {
  ScriptObject* object = instance.Get();
  if (object == nullptr || object->IsDestroyed()) return false;
  // Stored weakly because the script object owns the listener; a strong reference back would keep
  // both alive forever. PostCharacter finds the object through it.
  if (TextInputListener* listener = TextInputListenerOf(instance)) AssignWeak(&listener->selfRef, object);
  return false;
}
// The steps do nothing with their new objects.
bool ReleaseStepObject(ScriptRef instance) {
  (void)instance;
  return false;
}

template <class Box>
bool ConstructStep(ScriptClass* scriptClass, void* part, ScriptObject* instance) {
  return Box::Construct(scriptClass, part, instance);
}

// The slot index is a template argument because the handler is a plain function pointer that
// receives nothing but the class.
template <int32_t Index, class Box, ScriptBindingTable* (*Table)()>
void RegisterWatchClass(ScriptClass* scriptClass) {
  const ScriptClassBinding binding{&PartSize, &PartAlignment, &ConstructStep<Box>, &ReleaseStepObject, Table};
  RegisterScriptClassInSlot(&g_watchClasses[Index], scriptClass, binding, false);
}

// Stands in the table position of the timed class, which brings no members of its own.
ScriptBindingTable* NoTable() { return nullptr; }

struct WatchClassRow {
  uint32_t hash;
  void (*handler)(ScriptClass*);
};
// The row order must match the Index arguments, since slot i is released together with the hash of
// row i.
const WatchClassRow kWatchClasses[3] = {
    {ActionWatchStepClassHash,
     &RegisterWatchClass<0, ActionBox, &WatchTable<ActionWatchStep, &ResolveActionStep>>},
    {BindingWatchStepClassHash,
     &RegisterWatchClass<1, BindingBox, &WatchTable<BindingWatchStep, &ResolveBindingStep>>},
    {TimedBindingWatchStepClassHash, &RegisterWatchClass<2, TimedBox, &NoTable>},
};

// ----- keys and broadcasts ------------------------------------------------------------

void Broadcast(std::string_view kind, const EngineString& key, std::string_view text, int32_t value) {
  script::DispatchStepEvent(kind, key.View(), text, value);
}

void AppendChannelKeys(const InputChannel& channel, std::vector<EngineString>* out) {
  // The source list may be null, for a channel without bindings; AppendBindingKeys then adds
  // nothing.
  AppendBindingKeys(channel.source, out);
}

// The display name "Jump" with the text "down" gives "Jump down"; with an empty text, as control
// events send, it gives "Jump" without a trailing space.
std::string CompletionText(const EngineString& displayName, std::string_view text) {
  std::string line(displayName.View());
  if (!text.empty()) {
    line += ' ';
    line += text;
  }
  return line;
}

}  // namespace

// ----- text input listener ---------------------------------------------------------------

void TextInputListener::AddRef(TextInputListener* listener) {
  if (listener != nullptr) __atomic_add_fetch(&listener->count, 1, __ATOMIC_ACQ_REL);
}

void TextInputListener::Release(TextInputListener* listener) {
  if (listener == nullptr) return;
  // Going from 1 to 0 deletes the listener. The acquire-release order makes the writes of other
  // threads that released earlier visible to the one that deletes.
  if (__atomic_sub_fetch(&listener->count, 1, __ATOMIC_ACQ_REL) < 1) delete listener;
}

// Adds no count: a caller that keeps the pointer beyond the next Start or Stop needs its own
// AddRef.
TextInputListener* TextInputListener::Current() { return g_currentTextListener; }

void TextInputListener::Start(TextInputListener* listener) {
  // The current listener is counted while it is current, so a script object
  // released while listening leaves a valid (if silent) listener behind.
  AddRef(listener);
  // Must follow AddRef. If the listener is started again while the current slot holds its last
  // count, the count goes 1, 2, 1; the other way round it would reach 0 and be deleted.
  Release(g_currentTextListener);
  g_currentTextListener = listener;
  // One entry while listening: a second start (the same listener again, or
  // another one taking over) would otherwise post every typed character
  // twice, and leave an entry behind after the stop.
  if (CountHookFunction(CharacterCallbacks(), &TextInputListener::OnCharacter) == 0) {
    AppendHookFunction(CharacterCallbacks(), &TextInputListener::OnCharacter);
  }
}

// Ends whichever listener is current, also when a script calls stop on a different listener
// object.
void TextInputListener::Stop() {
  TextInputListener* previous = g_currentTextListener;
  // The slot is emptied before the count is dropped, so it never points to a deleted listener.
  g_currentTextListener = nullptr;
  Release(previous);
  RemoveFirstHookFunction(CharacterCallbacks(), &TextInputListener::OnCharacter);
}

bool TextInputListener::OnCharacter(uint32_t code) {
  if (g_currentTextListener != nullptr) PostCharacter(g_currentTextListener, code);
  return false;  // others hear the character too
}

void TextInputListener::PostCharacter(TextInputListener* listener, uint32_t code) {
  const ScriptRef self = listener != nullptr ? ScriptRef::FromWeak(listener->selfRef) : ScriptRef();
  ScriptVm* vm = ScriptVmOf(self.Get());
  // Without a listener, or without a VM for its object, the character is dropped silently.
  if (listener == nullptr || vm == nullptr) return;
  // The low byte only; code 0 gives the empty text.
  const char bytes[2] = {static_cast<char>(code & 0xffu), 0};
  // Code 0x41 gives the text "A" and the number 65. Code 0x20AC gives the single byte 0xAC, so
  // only the number, 8364, still identifies the character.
  const std::string_view text(bytes, bytes[0] != 0 ? 1 : 0);
  // The table's slot holds the handle of the class that applied it last;
  // a listener of another class bound to the table (a second VM's, a
  // class of its own) answers under its own class's handle.
  uint32_t handle = GetTextInputListenerTable()->HandleAt(ScriptBindingTable::SlotOffsetOf(CharacterMemberSlot));
  if (const ScriptClass* own = ScriptVm::ClassOfObject(self.Get()); own != nullptr && own->Scope() != nullptr) {
    const platform::VmMemberInfo member = vm->FindMember(own->Scope(), TextListenerCharacterHash);
    // When the class scope has no such member, the handle from the shared table stands.
    if (member.handle != InvalidMemberHandle) handle = member.handle;
  }
  const ScriptEventValue values[2] = {ScriptEventValue::String(text),
                                      ScriptEventValue::Int(static_cast<int32_t>(code))};
  // The queued call holds the object weakly: one destroyed by then gets no call.
  PostScriptEventValues(&vm->EventQueue(), listener->selfRef, handle, values, 2);
}

// Built on the first call. The table size of 3 has to cover the highest slot used,
// CharacterMemberSlot.
ScriptBindingTable* GetTextInputListenerTable() {
  static ScriptBindingTableOf<3> table([](ScriptBindingTableOf<3>& t) {
    t.AddMethod(TextListenerStartHash, &StartThunk, &CheckSignatureVoid, t.Slot(0));
    t.AddMethod(TextListenerStopHash, &StopThunk, &CheckSignatureVoid, t.Slot(1));
    t.AddMember(TextListenerCharacterHash, t.Slot(CharacterMemberSlot));
  });
  return &table;
}

TextInputListener* TextInputListenerOf(const ScriptRef& ref) {
  ScriptObject* object = ref.Get();
  if (object == nullptr || object->IsDestroyed() || !object->HasNativePart()) return nullptr;
  ScriptNativePart* part = object->NativePartAddress();
  // The part's word is untyped, so the holder must be compared before the cast; a watch step's
  // object is turned away here.
  if (part == nullptr || part->holder != &kListenerHolder) return nullptr;
  return static_cast<TextInputListener*>(part->word);
}

void RegisterTextInputListenerClass(ScriptClass* scriptClass) {
  const ScriptClassBinding binding{&PartSize, &PartAlignment, &ConstructListener, &BindListenerObject,
                                   &GetTextInputListenerTable};
  // Fills the slot that ReleaseTextInputListenerClass empties at teardown.
  RegisterScriptClassInSlot(&g_textInputListenerClass, scriptClass, binding, true);
}

void ReleaseTextInputListenerClass() { g_textInputListenerClass.Release(); }

// Gives the registration function for a class hash, first the listener's, then those of the watch
// table; an unknown hash gives null.
InputClassHandler InputScriptClassHandler(uint32_t classHash) {
  if (classHash == TextInputListenerClassHash) return &RegisterTextInputListenerClass;
  for (const WatchClassRow& row : kWatchClasses)
    if (row.hash == classHash) return row.handler;
  return nullptr;
}

// The shared owner returned by the lookup ends with this statement, so the pointer is valid only
// while something else, such as the object's box, holds the step.
script::SequenceStep* InputWatchStepOf(const ScriptRef& object) { return SharedWatchStepOf(object).get(); }

size_t ReadFromTaggedReader(TaggedBinaryReader* reader, void* destination, size_t size) {
  if (reader == nullptr || destination == nullptr || size == 0) return 0;
  const int64_t left = reader->Remaining();
  // Clips the request to what is left: 16 bytes asked with 10 remaining reads 10. A negative
  // remainder sets no limit, and the full size is tried.
  const size_t count = left < 0 ? size : std::min(size, static_cast<size_t>(left));
  if (count == 0) return 0;
  // All or nothing: a failed read reports 0 bytes, whatever the destination holds by then.
  return reader->ReadBytes(destination, count) ? count : 0;
}

// ----- watch steps -------------------------------------------------------------------------

void ActionWatchStep::Begin() {
  InputBridge::EnsureEventListeners();
  // The key is looked up afresh on each Begin, before the base class starts the step, so a started
  // step already knows what it waits for.
  DescribeInputAction(action, actionName, &displayName, &expectedKey, nullptr);
  SequenceStep::Begin();
}

void ActionWatchStep::Reset() {
  expectedKey = std::string_view();
  displayName = std::string_view();
  SequenceStep::Reset();
}

void ActionWatchStep::OnEvent(std::string_view key, std::string_view text, int32_t value) {
  // Pressed and released events carry the same key, so whichever comes first completes the step;
  // the text tells them apart.
  if (key == expectedKey.View()) Complete(CompletionText(displayName, text), value);
}

void BindingWatchStep::Begin() {
  InputBridge::EnsureEventListeners();
  // DescribeInputAction writes the action key without testing the pointer, so it needs a target
  // even though this step goes by control keys.
  EngineString unusedKey;
  DescribeInputAction(action, actionName, &displayName, &unusedKey, &controlKeys);
  SequenceStep::Begin();
}

void BindingWatchStep::Reset() {
  // Needed before another Begin: the lookup appends its keys and does not clear the list.
  controlKeys.clear();
  displayName = std::string_view();
  SequenceStep::Reset();
}

void BindingWatchStep::OnEvent(std::string_view key, std::string_view text, int32_t value) {
  for (const EngineString& controlKey : controlKeys) {
    if (key == controlKey.View()) {
      Complete(CompletionText(displayName, text), value);
      // Stops at the first match, so a control that is bound twice completes the step once.
      return;
    }
  }
}

EngineString InputActionKey(const void* nativeAction) {
  // Enough for 16 hexadecimal digits and the terminator. An action at address 0x1f40 gets the key
  // "1f40", which identifies it only while it lives.
  char text[32];
  std::snprintf(text, sizeof(text), "%" PRIxPTR, reinterpret_cast<uintptr_t>(nativeAction));
  return EngineString(std::string_view(text));
}

// The device type "Pad" with code 12 gives "Pad:12".
EngineString InputControlKey(std::string_view deviceType, uint32_t code) {
  std::string key(deviceType);
  key += ':';
  key += std::to_string(code);
  return EngineString(std::string_view(key));
}

void AppendBindingKeys(const InputBindingList* list, std::vector<EngineString>* out) {
  if (list == nullptr || out == nullptr) return;
  // Combinations are flattened: the groups {1, 2} and {5} give three keys, so any single control
  // of a combination matches, not just the whole of it.
  for (const InputBindingEntry& entry : list->entries)
    for (const std::vector<int32_t>& group : entry.combinations)
      for (int32_t code : group) out->push_back(InputControlKey(entry.deviceName.View(), static_cast<uint32_t>(code)));
}

InputAction* FindInputActionOf(ScriptObject* object) {
  InputSystem* system = GetInputSystem();
  if (system == nullptr || object == nullptr) return nullptr;
  // Compares script object identity, not names, so two actions with the same name stay distinct.
  for (int32_t i = 0; i < system->ActionCount(); ++i) {
    InputAction* action = system->ActionAt(i);
    if (action != nullptr && action->GetScriptObject() == object) return action;
  }
  // An action made in this frame joins at the next frame start.
  for (int32_t i = 0; i < system->NewActionCount(); ++i) {
    InputAction* action = system->NewActionAt(i);
    if (action != nullptr && action->GetScriptObject() == object) return action;
  }
  return nullptr;
}

void DescribeInputAction(const ScriptRef& actionRef, const EngineString& name, EngineString* outDisplayName,
                         EngineString* outKey, std::vector<EngineString>* outKeys) {
  ScriptRef object = actionRef;
  ScriptVm* vm = GetScriptVm();
  // The object wins over the name; a found object is not kept, so every
  // Begin looks it up again.
  if ((!script::IsAliveObject(object)) && vm != nullptr) {
    // The script function is called with an empty first argument and the action's name as the
    // second.
    ScriptValue arguments[2] = {ScriptValue::FromString(std::string_view()), ScriptValue::FromString(name.View())};
    ScriptValue result;
    if (vm->InvokeByHash(nullptr, FindInputActionFunctionHash, 2, arguments, &result)) object = result.ToObjectRef();
  }
  if (!script::IsAliveObject(object)) {
    *outDisplayName = std::string_view(InputActionNotFoundText);
    *outKey = std::string_view();
    // Leaves outKeys untouched and the action key empty. Event keys are never empty, so the step
    // shows the not-found text and keeps waiting.
    return;
  }
  InputAction* native = FindInputActionOf(object.Get());
  // Only binding steps pass a list. A null native action fails both casts and adds no keys.
  if (outKeys != nullptr) {
    if (auto* channelAction = dynamic_cast<ChannelAction*>(native)) {
      AppendChannelKeys(channelAction->channel, outKeys);
    } else if (auto* axis = dynamic_cast<Axis2DAction*>(native)) {
      // A two-axis action has four channels, and a control bound to any of them counts.
      for (const InputChannel* channel : {&axis->channelA, &axis->channelB, &axis->channelC, &axis->channelD})
        AppendChannelKeys(*channel, outKeys);
    }
  }
  *outDisplayName = std::string_view();
  // The name lookup above uses the general VM; the display name has to be asked of the VM that the
  // object belongs to.
  vm = ScriptVmOf(object.Get());
  if (vm != nullptr) {
    ScriptValue result;
    vm->InvokeByHash(object.Get(), ActionDisplayNameHash, 0, nullptr, &result);
    // If the call yields no string, the display name stays empty and the step can still complete.
    if (const EngineString* text = result.AsString()) *outDisplayName = text->View();
  }
  *outKey = InputActionKey(native);
}

// ----- listeners ------------------------------------------------------------------------------

namespace InputWatch {

void OnActionEvent(InputAction* action, bool pressed) {
  Broadcast(script::StepKindAction, InputActionKey(action), pressed ? InputActionPressedText : InputActionReleasedText,
            0);
}

// Filters general control events only: all keyboard codes are dropped and mouse codes 0 to 7,
// while mouse code 8 passes. OnDeviceControl does not use it.
bool IsIgnoredControl(InternedString deviceType, uint32_t code) {
  if (deviceType == KeyboardDeviceName()) return true;
  return deviceType == MouseDeviceName() && code <= LastIgnoredMouseCode;
}

void OnControlEvent(InternedString deviceType, uint32_t code) {
  if (IsIgnoredControl(deviceType, code)) return;
  const EngineString key = InputControlKey(deviceType.View(), code);
  // Timed steps get -1, since this event carries no press time; plain control steps get 0.
  Broadcast(script::StepKindControlTimed, key, std::string_view(), -1);
  Broadcast(script::StepKindControl, key, std::string_view(), 0);
}

void OnDeviceControl(InternedString deviceType, uint32_t code, uint32_t pressTick) {
  // A press at tick 1000 seen at 1250 gives 250. The difference also holds across a wrap of the
  // 32-bit tick: pressed at 0xFFFFFFF0 and seen at 0x10 gives 32. Tick 0 means no press time and
  // gives -1.
  const int32_t held = pressTick != 0 ? static_cast<int32_t>(GetTickMilliseconds() - pressTick) : -1;
  const EngineString key = InputControlKey(deviceType.View(), code);
  Broadcast(script::StepKindControlTimed, key, std::string_view(), held);
  Broadcast(script::StepKindControl, key, std::string_view(), 0);
}

bool ListenersRegistered() { return g_listenersRegistered; }

}  // namespace InputWatch

void InputBridge::EnsureEventListeners() {
  if (g_listenersRegistered) return;
  AppendHookFunction(ActionEventListeners(), &InputWatch::OnActionEvent);
  AppendHookFunction(ControlEventListeners(), &InputWatch::OnControlEvent);
  InputSystem* system = GetInputSystem();
  if (system != nullptr && system->Devices() != nullptr) system->Devices()->AddControlListenerToAll(&InputWatch::OnDeviceControl);
  // Set even when there are no devices yet; OnDevicesChanged tests it and gives the listener to
  // devices made later.
  g_listenersRegistered = true;
}

void InputBridge::RemoveEventListeners() {
  if (!g_listenersRegistered) return;
  // Exactly these three: other modules' device listeners stay, and the list
  // entries go so that the next Ensure adds one of each again.
  RemoveFirstHookFunction(ActionEventListeners(), &InputWatch::OnActionEvent);
  RemoveFirstHookFunction(ControlEventListeners(), &InputWatch::OnControlEvent);
  InputSystem* system = GetInputSystem();
  // At teardown the input system has already been dropped, so only the two event lists are left to
  // clean.
  if (system != nullptr && system->Devices() != nullptr)
    system->Devices()->RemoveControlListenerFromAll(&InputWatch::OnDeviceControl);
  g_listenersRegistered = false;
}

bool InputBridge::RegisterScriptClasses() {
  // Without an environment no class is registered, yet the step resolver is still installed and
  // the result is true.
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    for (const WatchClassRow& row : kWatchClasses) {
      const ScriptEnvironmentHandler handler(row.handler);
      environment->Register(row.hash, &handler);
    }
  }
  // Script sequences take these steps like the library's own.
  script::SetForeignStepResolver(&SharedWatchStepOf);
  return true;
}

void InputBridge::UnregisterScriptClasses() {
  // Listeners go first, so no input event is broadcast to steps while their classes are being
  // removed.
  RemoveEventListeners();
  // Setting a resolver is how the present one is learned here: swap in null, look at what came
  // back, and restore it if it belongs to someone else.
  const script::ForeignStepResolver previous = script::SetForeignStepResolver(nullptr);
  if (previous != &SharedWatchStepOf) script::SetForeignStepResolver(previous);  // not ours: keep it
  ScriptEnvironment* environment = GetScriptEnvironment();
  for (int32_t i = 2; i >= 0; --i) {
    // The handler is unregistered before its class is released, so the environment cannot fill the
    // slot again through it.
    if (environment != nullptr) environment->Unregister(kWatchClasses[i].hash);
    g_watchClasses[i].Release();
  }
}

}  // namespace engine
