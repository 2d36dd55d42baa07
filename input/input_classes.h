#pragma once
// The input module's script classes: the nine action classes over
// input_action.h and look_action.h, the binding view, the device output,
// the capture listener and the device change watcher; the module's global
// script functions; and the stages that wire their handlers into the
// script environment at start-up and take them out at shutdown.
//
// Each class's handler gives the class its native part (a holder and a
// pointer; a failed allocation leaves a null pointer, on which methods
// report a bad self), its attach hook and its binding table. Classes bound
// from descriptors also install a binding hook that binds the action from
// the descriptor in the object's first field. Script thread only.
#include <cstdint>
#include <vector>

#include "engine/string.h"
#include "engine/weak_ref.h"

namespace engine {

class InputAction;
class CountedRef;
class InputChannel;
class RecordDescriptor;
class ScriptClass;
class ScriptEnvironment;
class ScriptObject;
class ScriptRef;
struct ScriptBindingTable;

namespace InputClassHash {
constexpr uint32_t InputAction = 0x11fb7d58;
constexpr uint32_t ChannelAction = 0xcceddd73;
constexpr uint32_t TapAction = 0x9ac6322d;
constexpr uint32_t HoldAction = 0x2fa4acd8;
constexpr uint32_t AnalogHoldAction = 0x2220b9c3;
constexpr uint32_t ReleaseAction = 0x9ec64417;
constexpr uint32_t Axis2DAction = 0xf435ca05;
constexpr uint32_t LookAction = 0xceec66a8;
constexpr uint32_t SignalAction = 0x0b576d34;
constexpr uint32_t InputDeviceOutput = 0x31d9ab74;
constexpr uint32_t BindingView = 0x60da73bf;
constexpr uint32_t InputCaptureListener = 0xdd427733;
constexpr uint32_t DeviceChangeWatcher = 0x7063356d;
}  // namespace InputClassHash
inline constexpr int32_t InputScriptClassCount = 13;
inline constexpr uint32_t InputScriptClassHashes[InputScriptClassCount] = {
    InputClassHash::InputAction,       InputClassHash::ChannelAction,        InputClassHash::TapAction,
    InputClassHash::HoldAction,        InputClassHash::AnalogHoldAction,     InputClassHash::ReleaseAction,
    InputClassHash::Axis2DAction,      InputClassHash::LookAction,           InputClassHash::SignalAction,
    InputClassHash::InputDeviceOutput, InputClassHash::BindingView,          InputClassHash::InputCaptureListener,
    InputClassHash::DeviceChangeWatcher};

namespace InputFunctionHash {
constexpr uint32_t GetDeviceInputName = 0x4f8e8c73;
constexpr uint32_t GetChannelViews = 0xd7ee7157;
constexpr uint32_t NullObjectForName = 0xbf10dea7;
constexpr uint32_t IgnoreObject = 0xbc6880c6;
}  // namespace InputFunctionHash

namespace InputMemberHash {
constexpr uint32_t ImmediateEvents = 0xbc040c4d;
constexpr uint32_t Enabled = 0x9258db52;
constexpr uint32_t IsDown = 0xddb7609d;
constexpr uint32_t WasPressed = 0x305b6f24;
constexpr uint32_t GetChannelValue = 0xcda30246;
constexpr uint32_t Cancel = 0xd73ff5be;
constexpr uint32_t Duration = 0xcf83c08a;
constexpr uint32_t Threshold = 0x1c005086;
constexpr uint32_t GetValue = 0xd41d0a1f;
constexpr uint32_t IsCurrentDeviceStick = 0xdfd03084;
constexpr uint32_t InvertFirst = 0xc85dd752;
constexpr uint32_t InvertSecond = 0xe95d9c85;
constexpr uint32_t MouseScale = 0x86ed0f34;
constexpr uint32_t UseChannels = 0xedda3086;
constexpr uint32_t AccelerationEnabled = 0x1ffbfa7e;
constexpr uint32_t SetBoolOption = 0xc3768ab2;
constexpr uint32_t GetBindingCodes = 0x090c1616;
constexpr uint32_t CountBindings = 0xf2c57fc4;
constexpr uint32_t SetDeviceBindings = 0x3feaccd2;
constexpr uint32_t GetBindings = 0x98ae2d0a;
constexpr uint32_t GetDevices = 0xa1548eaa;
constexpr uint32_t RemoveDeviceBindings = 0xef02c73d;
constexpr uint32_t SetFloatOption = 0x28ada656;
}  // namespace InputMemberHash

// A view of one channel of an action, through which scripts read and edit
// the channel's bindings. It holds the action's script object weakly: once
// the action is gone, queries answer empty and edits do nothing.
class BindingView {
 public:
  int32_t refCount = 1;
  WeakRef scriptObject;
  WeakRef actionObject;
  int32_t channelIndex = 0;  // channelA..channelD of a two-axis action; 0 otherwise

  // The channel, or null once the action is gone.
  InputChannel* Channel() const;
  std::vector<int32_t> GetBindingCodes(InternedString device, int32_t index) const;
  int32_t CountBindings(InternedString device) const;
  // Removes the device's bindings, then adds one per non-empty combination.
  void SetDeviceBindings(InternedString device, const std::vector<std::vector<int32_t>>& combinations);
  // Distinct device names in the order of first appearance.
  std::vector<InternedString> GetDevices() const;
  void RemoveDeviceBindings(InternedString device);
  // One code list per binding of the device with codes.
  std::vector<std::vector<int32_t>> GetBindings(InternedString device) const;

  static void Release(BindingView* view);
};

// The handler of one of the thirteen classes (null for another hash): it
// keeps a weak reference to the class and runs the class's registration.
using InputClassRegistrar = void (*)(ScriptClass* scriptClass);
InputClassRegistrar InputModuleClassHandler(uint32_t classHash);
// The class a handler kept (null before it ran or once the class is gone).
ScriptClass* InputModuleClass(uint32_t classHash);
ScriptBindingTable* InputModuleClassTable(uint32_t classHash);
// The light registration of one of the thirteen classes: only the three
// callables of its native part (size, alignment, creator), without the
// attach callback and the members of the full registration. False for a
// null class or another hash.
bool DeclareInputScriptClass(uint32_t classHash, ScriptClass* scriptClass);

// The wiring stages, run by the input system's handler registration: the
// two global functions' handlers; the ten action and output classes with
// the three binding descriptor types declared in between; the three
// remaining classes with the other two global functions. Each answers true.
bool WireInputFunctionHandlers();
bool WireInputMessageHub();
bool WireRemainingInputHandlers();
// Unregisters every class and function handler and releases the classes.
// Without a script environment this form does nothing at all; the form
// given the environment releases the class references even when it is
// null (there is then nothing to unregister from).
void UnwireInputScriptClasses();
void UnwireInputScriptClasses(ScriptEnvironment* environment);

// The native part of an input script object (null without one).
InputAction* InputActionOf(ScriptObject* object);
BindingView* BindingViewOf(ScriptObject* object);
// A new script object of the binding view class, made with the script
// environment's object allocator; false (out null) before the class's
// handler has run or once the class is gone.
bool NewBindingViewObject(ScriptRef* out);
// The set and get of the bindings of an object of the eight classes bound
// from descriptors (not the plain action): the set binds the object's
// action to the descriptor, which the action counts (null unbinds; false
// for another object); the get writes the descriptor the action is bound
// from, counted, into the result slot (null for another object) and
// returns the slot.
bool SetObjectBindings(ScriptObject* object, RecordDescriptor* descriptor);
CountedRef* GetObjectBindings(CountedRef* result, ScriptObject* object);
// A new script object of one of the nine action classes whose native part
// is the given action (counted) instead of a new one; the class's attach
// then points the action at the object. False (out null) for another class.
bool NewInputActionObjectWith(ScriptClass* actionClass, InputAction* action, ScriptRef* out);
// An array of binding views of the action's channels: four for a two-axis
// or look action, one for an action over one channel, none for an action
// without bindings or without a channel. False (out null) without an array.
bool GetChannelViews(ScriptObject* action, ScriptRef* out);

}  // namespace engine
