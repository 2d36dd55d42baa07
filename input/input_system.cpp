#include "input/input_system.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/events/engine_hooks.h"
#include "core/startup/module_support.h"
#include "engine/atomics.h"
#include "engine/document/document_node.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/time.h"
#include "input/devices/input_device_list.h"
#include "input/input_action.h"
#include "input/input_channel.h"
#include "input/input_classes.h"
#include "input/input_constants.h"
#include "input/input_settings.h"
#include "input/input_settings_documents.h"
#include "input/player_controls.h"
#include "platform/input/system_input.h"
#include "platform/os/system_window.h"
#include "platform/os/window.h"

namespace engine {

namespace {

constexpr uint32_t PointerWord = ElementWordOf<void*>();

InputSystem* g_inputSystem = nullptr;
// The program starts as the active application (input is enabled from
// construction); the activation message changes it. The input bridge reads
// and sets this same flag, so the two never disagree.
uint8_t g_appActive = 1;
uint8_t g_inputUiFlag = 0;
uint8_t g_mouseExclusive = 0;
struct MouseModeApplied {
  uint8_t applied = 0;
  uint8_t exclusive = 0;
} g_mouseMode;
EngineArray g_endFrameFunctions;  // InputEndFrameFunction

// The mouse buttons whose hold keeps the mouse's capture state: four codes,
// then virtual key 6.
constexpr int32_t MouseCaptureKeys[5] = {0x01, 0x02, 0x04, 0x05, 0x06};

bool DefaultDocumentLoader(const char* name, DocumentNode* out) {
  std::vector<uint8_t> bytes;
  EngineString path(name);
  path.Append(".txt");
  if (!ReadWholeFile(path.View(), &bytes)) return false;
  DocumentTextError error;
  return ParseDocumentText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), *out, error);
}

InputDocumentLoader g_documentLoader = &DefaultDocumentLoader;

template <class T>
void PushPointer(EngineArray& array, T* item) {
  void* pointer = item;
  array.Grow(PointerWord, &pointer);
}

// Removes the first occurrence, later entries moving down.
bool RemoveFirstOrdered(EngineArray& array, const void* item) {
  for (int32_t i = 0; i < array.count; ++i) {
    if (ArrayAt<void*>(array, i) == item) {
      array.RemoveAt(i, 1, PointerWord);
      return true;
    }
  }
  return false;
}

// Removes the first occurrence by moving the last entry into its place.
bool RemoveFirstSwapped(EngineArray& array, const void* item) {
  for (int32_t i = 0; i < array.count; ++i) {
    if (ArrayAt<void*>(array, i) == item) {
      ArrayAt<void*>(array, i) = ArrayAt<void*>(array, array.count - 1);
      --array.count;
      return true;
    }
  }
  return false;
}

void NullEntries(EngineArray& array, const void* item) {
  for (int32_t i = 0; i < array.count; ++i) {
    if (ArrayAt<void*>(array, i) == item) ArrayAt<void*>(array, i) = nullptr;
  }
}

// Drops null entries, keeping the order of the others.
void Compact(EngineArray& array) {
  int32_t kept = 0;
  for (int32_t i = 0; i < array.count; ++i) {
    if (void* item = ArrayAt<void*>(array, i)) ArrayAt<void*>(array, kept++) = item;
  }
  array.count = kept;
}

}  // namespace

namespace {

EngineArray g_actionEventListeners;   // InputActionEventListener
EngineArray g_controlEventListeners;  // InputControlEventListener

void ReportControlPresses(InputDeviceList* devices) {
  if (g_controlEventListeners.count == 0) return;
  for (int32_t d = 0; d < devices->DeviceCount(); ++d) {
    InputDevice* device = devices->DeviceAt(d);
    for (int32_t code = 0; code < InputCodeCount; ++code) {
      if (!device->WasJustPressed(code)) continue;
      for (int32_t i = 0; i < g_controlEventListeners.count; ++i)
        ArrayAt<InputControlEventListener>(g_controlEventListeners, i)(device->Name(), static_cast<uint32_t>(code));
    }
  }
}

// An event of the action may have destroyed it: it is read only before.
void ReportActionEdges(InputAction* action) {
  if (g_actionEventListeners.count == 0) return;
  auto* channelAction = dynamic_cast<ChannelAction*>(action);
  if (channelAction == nullptr) return;
  const uint32_t flags = channelAction->channel.flags;
  for (uint32_t edge : {uint32_t{InputChannel::Pressed}, uint32_t{InputChannel::Released}}) {
    if ((flags & edge) == 0) continue;
    for (int32_t i = 0; i < g_actionEventListeners.count; ++i)
      ArrayAt<InputActionEventListener>(g_actionEventListeners, i)(action, edge == InputChannel::Pressed);
  }
}

}  // namespace

EngineArray& ActionEventListeners() { return g_actionEventListeners; }
EngineArray& ControlEventListeners() { return g_controlEventListeners; }

InputDocumentLoader SetInputDocumentLoader(InputDocumentLoader loader) {
  InputDocumentLoader previous = g_documentLoader;
  g_documentLoader = loader != nullptr ? loader : &DefaultDocumentLoader;
  return previous;
}

// ----- construction ------------------------------------------------------------

InputSystem::InputSystem() : lastInputTicks_(GetTimerTicks()) {
  newActions_.Reserve(InputPendingActionCapacity, PointerWord);
  removedActions_.Reserve(InputPendingActionCapacity, PointerWord);
}

InputSystem::~InputSystem() {
  delete devices_;
  devices_ = nullptr;
  ReleaseArrays();
}

void InputSystem::ReleaseArrays() {
  for (int32_t i = 0; i < deviceListeners_.count; ++i) WeakRefBlock::Release(ArrayAt<WeakRefBlock*>(deviceListeners_, i));
  deviceListeners_.Free();
  lookPreferences = LookPreferences{};
  removedActions_.Free();
  newActions_.Free();
  actions_.Free();
  captureListeners_.Free();
  channels_.Free();
  chordTriggeredList_.Free();
  chordSets_.Free();
  chordTable_.Free();
}

InputSystem* CreateInputSystem() {
  void* memory = EngineAlloc(sizeof(InputSystem), alignof(InputSystem));
  return memory != nullptr ? ::new (memory) InputSystem() : nullptr;
}

InputSystem* GetInputSystem() { return g_inputSystem; }

void ResetInputSystem(InputSystem* replacement) {
  InputSystem* old = g_inputSystem;
  g_inputSystem = replacement;
  if (old == nullptr || old == replacement) return;
  // The device list is not the reset's business: its owner stops it first.
  InputDeviceList* devices = old->devices_;
  old->devices_ = nullptr;
  delete devices;
  DestroyModuleState(old);
}

// ----- devices -------------------------------------------------------------------

namespace {
// Where the devices come from: "virtual" (the directory tests and the
// headless run fill) or "system" (the keyboard, mouse, joysticks and game
// controllers of the machine, through SDL).
StringVariable InputDevicesSetting("input.devices", "virtual");
bool SystemDevicesWanted() { return InputDevicesSetting.Value().View() == "system"; }
}  // namespace

bool InputReadsSystemDevices() { return SystemDevicesWanted() || platform::SystemWindowOpen(); }

void InputSystem::StartDevices() {
  // A window on the desktop reads the system's devices too: its keys and
  // mouse are the player's.
  if (InputReadsSystemDevices() && !platform::SystemInputRunning()) {
    std::string why;
    if (!platform::StartSystemInput(&why)) {
      LogDirect(0, 4, "input", "StartDevices", "the system's input devices cannot be read (%s); only virtual devices",
                why.c_str());
    }
  }
  auto* list = new SystemInputDeviceList();
  SetDeviceList(list);
  list->Start();
  list->AttachWindow(platform::GetGameWindow(), false);
  platform::Window::ShowCursor(false);
  LoadSettings();
  // On the system's devices the player drives the character.
  if (platform::SystemInputRunning()) StartPlayerControls();
}

void InputSystem::StopDevices() {
  StopPlayerControls();
  actions_.count = 0;
  removedActions_.count = 0;
  newActions_.count = 0;
  if (devices_ != nullptr) {
    devices_->SetActive(false);
    devices_->Stop();
    delete devices_;
    devices_ = nullptr;
  }
  platform::StopSystemInput();
}

void InputSystem::SetDeviceList(InputDeviceList* list) {
  if (list == devices_) return;
  delete devices_;
  devices_ = list;
}

void InputSystem::LoadSettings() {
  DocumentNode defaults;
  DocumentNode overrides;
  const bool haveFirst = g_documentLoader(InputDefaultSettingsDocument, &defaults);
  const bool haveSecond = g_documentLoader(InputUserSettingsDocument, &overrides);
  InputDeviceList* list = devices_;
  if (!ReadInputSettingsDocuments(haveFirst ? &defaults : nullptr, haveSecond ? &overrides : nullptr,
                                  &lookPreferences, list != nullptr ? list->stickDeadZones : nullptr,
                                  list != nullptr ? &list->triggerThreshold : nullptr))
    return;
  if (list != nullptr) list->ApplyAxisSettings();
}

void InputSystem::RebindDevices() {
  for (int32_t i = 0; i < channels_.count; ++i) ChannelAt(i)->ResolveDevices();
}

bool InputSystem::RegisterHandlers() {
  // Each stage answers true; all three run.
  const bool functions = WireInputFunctionHandlers();
  const bool hub = WireInputMessageHub();
  const bool remaining = WireRemainingInputHandlers();
  return functions && hub && remaining;
}

bool InputSystem::HasDevice(InternedString name) const {
  return devices_ != nullptr && devices_->FindDevice(name) != nullptr;
}

bool InputSystem::IsCurrentDeviceStick() const {
  if (devices_ == nullptr) return false;
  // Every look action asks in every frame; the answer stands until the
  // device in use or a device list changes.
  const InternedString name = CurrentDeviceName();
  const uint32_t generation = InputDeviceList::Generation();
  if (stickAnswer_.list != devices_ || stickAnswer_.generation != generation || stickAnswer_.name != name) {
    const InputDevice* device = devices_->FindDevice(name);
    stickAnswer_ = {devices_, generation, name, device != nullptr && device->IsStickDevice()};
  }
  return stickAnswer_.stick;
}

// ----- window messages ---------------------------------------------------------------

void InputSystem::OnWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == platform::WindowMessage::ActivateApp) {
    if (wParam == 0 && lParam == 0) return;
    g_appActive = wParam != 0 ? 1 : 0;
    const bool enabled = g_appActive != 0 && DisableCount() == 0;
    AtomicStore(&enabled_, enabled ? 1 : 0);
    if (!enabled) AtomicStore(&resetPending_, 1);
    if (devices_ != nullptr) {
      devices_->SetActive(true);
      devices_->ResetDevices();
      devices_->SetActive(false);
    }
  } else if (message == platform::WindowMessage::SysKeyDown && wParam == 13) {
    if (devices_ != nullptr) devices_->ResetDevices();
  }
}

// ----- enabling ---------------------------------------------------------------------

void InputSystem::SetEnabled(bool enable) {
  const bool result = AtomicLoad(&disableCount_) != 0 ? false : enable;
  AtomicStore(&enabled_, result ? 1 : 0);
  if (!result) AtomicStore(&resetPending_, 1);
}

void InputSystem::SetEnabledCounted(bool enable) {
  if (enable) {
    AtomicDecrement(&disableCount_);
  } else {
    AtomicIncrement(&disableCount_);
  }
  SetEnabled(enable);
}

bool InputSystem::SetEnabledByToken(InputDisableToken* token, bool enable) {
  InputSystem* system = GetInputSystem();
  // Without an input system there is no request to hold: a token counted
  // now would later take back a request that was never made, and the
  // system's count would go below zero.
  if (token == nullptr || system == nullptr) return false;
  if (token->tracked != 0) {
    const int32_t count = AtomicLoad(&token->count);
    if ((enable && count != 1) || (!enable && count == 1)) return false;
  }
  AtomicAdd(&token->count, enable ? -1 : 1);
  if (enable) {
    AtomicDecrement(&system->disableCount_);
  } else {
    AtomicIncrement(&system->disableCount_);
  }
  system->SetEnabled(enable);
  return true;
}

// ----- frame ---------------------------------------------------------------------

void InputSystem::Frame(float dt) {
  ApplyPendingActions();
  PollDevices();
  // The channel step of the threaded frame on this thread: the enabled
  // state is read once for all channels.
  if (!IsEnabled()) {
    for (int32_t i = 0; i < channels_.count; ++i) ChannelAt(i)->Reset();
  } else if (skipUpdate_ == 0) {
    InputChannel::UpdateList(ArrayItems<InputChannel*>(channels_), channels_.count, dt);
  }
  EndFrame(dt);
  UpdateMouseCapture();
}

void InputSystem::PollDevices() {
  if (devices_ == nullptr) return;
  // The system's events first, taken also while input is off so that they
  // do not pile up: a device that came or went has the list enumerate
  // again before anything reads it.
  if (platform::PumpSystemInput()) devices_->ResetDevices();
  if (!IsEnabled()) {
    devices_->ClearStates();
  } else if (skipUpdate_ == 0) {
    devices_->Poll();
    ReportControlPresses(devices_);
  }
}

void InputSystem::UpdateChannel(int32_t index, float dt) {
  if (index < 0 || index >= channels_.count) return;
  InputChannel* channel = ChannelAt(index);
  if (!IsEnabled()) {
    channel->Reset();
  } else if (skipUpdate_ == 0) {
    channel->Update(dt);
  }
}

void InputSystem::EndFrame(float dt) {
  if (!IsEnabled() && !ResetPending()) return;
  const bool stick = IsCurrentDeviceStick();
  if (devices_ != nullptr) {
    for (int32_t i = 0; i < devices_->DeviceCount(); ++i) devices_->DeviceAt(i)->SetStickInUse(stick);
  }
  ResolveChords();
  UpdateActions(dt);
  RunPlainFunctions(g_endFrameFunctions);
  skipUpdate_ = 0;
  AtomicStore(&resetPending_, 0);
  AnnounceDevice();
}

void InputSystem::ApplyPendingActions() {
  // Only a destroyed action leaves a null entry: without one there is
  // nothing to close up.
  if (actionsNulled_ != 0) {
    Compact(actions_);
    actionsNulled_ = 0;
  }
  if (newActions_.count > 0) {
    Compact(newActions_);
    actions_.AppendRange(newActions_, 0, -1, PointerWord);
    newActions_.count = 0;
  }
  // A destroyed action took itself out of the lists already (an address
  // may be reused by an action made since, so nothing is searched here).
  removedActions_.count = 0;
  RunCaptureListeners();
}

void InputSystem::RunCaptureListeners() {
  for (int32_t i = 0; i < captureListeners_.count; ++i) {
    auto* listener = ArrayAt<InputCaptureListener*>(captureListeners_, i);
    if (listener->active != 0) listener->Report();
  }
}

void InputSystem::UpdateActions(float dt) {
  // An event may destroy actions (their entries become null) or make new
  // ones (they wait for the next frame start).
  for (int32_t i = 0; i < actions_.count; ++i) {
    InputAction* action = ActionAt(i);
    if (action != nullptr && action->enabled != 0) {
      action->Update(dt);
      ReportActionEdges(action);
    }
  }
}

namespace {

// One distinct code set among the triggered bindings: a device name and its
// codes sorted, without repeats (a chord is a set of codes).
struct ChordSet {
  InternedString deviceName;
  int32_t codes[InputBindingMaxCodes];
  int32_t count;
  uint8_t covered;  // a strict subset of another triggered set on its device
};
struct TriggeredChord {
  InputChannel* channel;
  int32_t set;  // index into the sets
};
constexpr uint32_t ChordSetWord = ElementWordOf<ChordSet>();
constexpr uint32_t TriggeredChordWord = ElementWordOf<TriggeredChord>();
constexpr uint32_t SlotWord = ElementWordOf<int32_t>();

uint32_t HashChord(InternedString deviceName, const int32_t* codes, int32_t count) {
  uint64_t h = reinterpret_cast<uintptr_t>(deviceName.CStr()) ^ static_cast<uint64_t>(count);
  for (int32_t k = 0; k < count; ++k) h = (h ^ static_cast<uint32_t>(codes[k])) * 0x9e3779b97f4a7c15ull;
  h *= 0xff51afd7ed558ccdull;
  return static_cast<uint32_t>(h >> 32);
}

bool SameChord(const ChordSet& set, InternedString deviceName, const int32_t* codes, int32_t count) {
  if (set.deviceName != deviceName || set.count != count) return false;
  for (int32_t k = 0; k < count; ++k) {
    if (set.codes[k] != codes[k]) return false;
  }
  return true;
}

// The set of a binding's codes, sorted, into `out`; its size.
int32_t SortedCodeSet(const InputBinding& binding, int32_t out[InputBindingMaxCodes]) {
  int32_t count = 0;
  for (int32_t k = 0; k < binding.codeCount; ++k) {
    const int32_t code = binding.codes[k];
    int32_t at = count;
    while (at > 0 && out[at - 1] > code) --at;
    if (at > 0 && out[at - 1] == code) continue;  // a repeat
    for (int32_t m = count; m > at; --m) out[m] = out[m - 1];
    out[at] = code;
    ++count;
  }
  return count;
}

// The table slot of the set, which is either the set's index or -1 (free).
int32_t* FindChordSlot(const EngineArray& table, const EngineArray& sets, InternedString deviceName,
                       const int32_t* codes, int32_t count) {
  const uint32_t mask = static_cast<uint32_t>(table.count) - 1u;
  for (uint32_t i = HashChord(deviceName, codes, count) & mask;; i = (i + 1u) & mask) {
    int32_t* slot = &ArrayAt<int32_t>(table, static_cast<int32_t>(i));
    if (*slot < 0 || SameChord(ArrayAt<ChordSet>(sets, *slot), deviceName, codes, count)) return slot;
  }
}

}  // namespace

// A triggered channel is reset when its triggering combination is a strict
// subset of another triggered combination on the same device; equal
// combinations share their fate whatever their order in the list. The
// distinct code sets go into a hash table, and each set looks up its own
// proper subsets (at most seven, with three codes per binding), so the work
// is linear in the triggered channels.
void InputSystem::ResolveChords() {
  // Channels triggered by single codes only: no set contains another. The
  // triggered channels left by the previous resolution (frames whose
  // channel step was skipped) contain none either.
  if (__atomic_load_n(&chordTriggered_, __ATOMIC_RELAXED) == 0) return;
  if (ResolveChordSets()) __atomic_store_n(&chordTriggered_, 0, __ATOMIC_RELAXED);
}

// False when the scratch lists could not be had (nothing is reset then).
bool InputSystem::ResolveChordSets() {
  EngineArray& triggered = chordTriggeredList_;
  EngineArray& sets = chordSets_;
  EngineArray& table = chordTable_;
  triggered.count = 0;
  sets.count = 0;
  if (!triggered.Reserve(channels_.count, TriggeredChordWord)) return false;
  // Only a set of two or more codes can strictly contain another (the empty
  // set of a binding without codes is inside every other one): while every
  // triggered combination is a single code, nothing is reset.
  bool chords = false;
  auto* list = ArrayItems<TriggeredChord>(triggered);
  int32_t count = 0;
  for (int32_t c = 0; c < channels_.count; ++c) {
    InputChannel* channel = ChannelAt(c);
    if (channel->triggerIndex < 0) continue;
    const InputBinding& binding = channel->BindingAt(channel->triggerIndex);
    if (binding.codeCount != 1) {
      for (int32_t k = 1; k < binding.codeCount && !chords; ++k) chords = binding.codes[k] != binding.codes[0];
      chords = chords || binding.codeCount == 0;
    }
    list[count++] = TriggeredChord{channel, -1};
  }
  triggered.count = count;
  if (!chords || count < 2) return true;

  // At most half full: every triggered channel may bring its own set.
  int32_t slots = 16;
  while (slots < 2 * triggered.count) slots *= 2;
  if (!table.Resize(slots, SlotWord) || !sets.Reserve(count, ChordSetWord)) return false;
  std::memset(table.items, 0xff, static_cast<size_t>(slots) * sizeof(int32_t));
  for (int32_t t = 0; t < triggered.count; ++t) {
    TriggeredChord& entry = ArrayAt<TriggeredChord>(triggered, t);
    const InputBinding& binding = entry.channel->BindingAt(entry.channel->triggerIndex);
    ChordSet set{binding.deviceName, {}, 0, 0};
    set.count = SortedCodeSet(binding, set.codes);
    int32_t* slot = FindChordSlot(table, sets, set.deviceName, set.codes, set.count);
    if (*slot < 0) {
      ArrayAt<ChordSet>(sets, sets.count) = set;
      *slot = sets.count++;
    }
    entry.set = *slot;
  }
  if (sets.count < 2) return true;

  for (int32_t s = 0; s < sets.count; ++s) {
    const ChordSet set = ArrayAt<ChordSet>(sets, s);
    const uint32_t full = (1u << set.count) - 1u;
    for (uint32_t subset = 0; subset < full; ++subset) {
      int32_t codes[InputBindingMaxCodes];
      int32_t size = 0;
      for (int32_t k = 0; k < set.count; ++k) {
        if ((subset & (1u << k)) != 0) codes[size++] = set.codes[k];
      }
      const int32_t found = *FindChordSlot(table, sets, set.deviceName, codes, size);
      if (found >= 0) ArrayAt<ChordSet>(sets, found).covered = 1;
    }
  }
  for (int32_t t = 0; t < triggered.count; ++t) {
    const TriggeredChord& entry = ArrayAt<TriggeredChord>(triggered, t);
    if (ArrayAt<ChordSet>(sets, entry.set).covered != 0) entry.channel->Reset();
  }
  return true;
}

// ----- current device ----------------------------------------------------------------

void InputSystem::NoteDeviceSwitch(InternedString deviceName) {
  const InternedString current = CurrentDeviceName();
  if (deviceName == current) {
    // Read first: channel workers would otherwise fight over the line.
    if (__atomic_load_n(&inputSeen_, __ATOMIC_RELAXED) == 0) __atomic_store_n(&inputSeen_, 1, __ATOMIC_RELAXED);
    return;
  }
  if (current == KeyboardDeviceName() || deviceName != MouseDeviceName()) {
    __atomic_store(&currentDeviceName_, &deviceName, __ATOMIC_RELEASE);
    __atomic_store_n(&inputSeen_, 1, __ATOMIC_RELAXED);
    return;
  }
  const int64_t last = __atomic_load_n(&lastInputTicks_, __ATOMIC_RELAXED);
  // Not const: clang's generic atomic store takes the value by a plain pointer.
  float since =
      static_cast<float>(GetTimerTicks() - last) * InputMouseDelayFactor / static_cast<float>(GetTimerFrequency());
  __atomic_store(&sinceLastInput_, &since, __ATOMIC_RELAXED);
  if (since >= MouseSwitchDelay.Value()) {
    __atomic_store(&currentDeviceName_, &deviceName, __ATOMIC_RELEASE);
    __atomic_store_n(&inputSeen_, 1, __ATOMIC_RELAXED);
  }
}

void InputSystem::AnnounceDevice() {
  if (__atomic_load_n(&inputSeen_, __ATOMIC_RELAXED) != 0) {
    inputSeen_ = 0;
    lastInputTicks_ = GetTimerTicks();
  }
  const InternedString current = CurrentDeviceName();
  if (current == announcedDeviceName_) return;
  int32_t i = 0;
  while (i < deviceListeners_.count) {
    auto* block = ArrayAt<WeakRefBlock*>(deviceListeners_, i);
    auto* listener = block != nullptr ? static_cast<InputDeviceListener*>(block->Target()) : nullptr;
    if (listener == nullptr) {
      WeakRefBlock::Release(block);
      deviceListeners_.RemoveAt(i, 1, PointerWord);
      continue;
    }
    listener->OnDeviceChanged(this);
    ++i;
  }
  announcedDeviceName_ = current;
}

bool InputSystem::AddDeviceListener(InputDeviceListener* listener) {
  if (listener == nullptr) return false;
  WeakRefBlock* block = WeakRefBlock::GetOrCreate(listener->WeakBlockSlot(), listener);
  if (block == nullptr) return false;
  AtomicIncrement(&block->count);
  if (deviceListeners_.Grow(PointerWord, &block) == nullptr) {
    WeakRefBlock::Release(block);
    return false;
  }
  return true;
}

bool InputSystem::RemoveDeviceListener(InputDeviceListener* listener) {
  for (int32_t i = 0; i < deviceListeners_.count; ++i) {
    auto* block = ArrayAt<WeakRefBlock*>(deviceListeners_, i);
    const void* target = block != nullptr ? block->Target() : nullptr;
    if (target == listener) {
      WeakRefBlock::Release(block);
      deviceListeners_.RemoveAt(i, 1, PointerWord);
      return true;
    }
  }
  return false;
}

// ----- mouse capture -----------------------------------------------------------------

void InputSystem::UpdateMouseCapture() {
  if (devices_ == nullptr) return;
  InputDevice* mouse = devices_->FindDevice(MouseDeviceName());
  if (mouse == nullptr) return;
  if (g_appActive != 0) {
    bool held = false;
    for (int32_t key : MouseCaptureKeys) held = held || (platform::GetAsyncKeyState(key) & 0x8000) != 0;
    if (!held) mouse->SetCaptureWanted(true);
  } else {
    mouse->SetCaptureWanted(false);
  }
  const uint8_t exclusive = (g_appActive != 0 && g_mouseExclusive != 0) ? 1 : 0;
  if (g_mouseMode.applied == 0 || exclusive != g_mouseMode.exclusive) {
    mouse->SetAcquired(false);
    mouse->SetCooperation(platform::GetGameWindow(), exclusive != 0);
    g_mouseMode.exclusive = exclusive;
    g_mouseMode.applied = 1;
  }
  devices_->SetActive(g_appActive != 0);
  // A window's mouse is the player's look while the game has the input.
  if (platform::SystemWindowOpen()) {
    const PlayerControls* controls = GetPlayerControls();
    platform::SetSystemWindowMouseGrab(controls != nullptr && controls->InputToGame());
  }
}

// ----- lists --------------------------------------------------------------------------

void InputSystem::AddChannel(InputChannel* channel) { PushPointer(channels_, channel); }
void InputSystem::RemoveChannel(InputChannel* channel) { RemoveFirstOrdered(channels_, channel); }
void InputSystem::QueueNewAction(InputAction* action) { PushPointer(newActions_, action); }

void InputSystem::QueueRemovedAction(InputAction* action) {
  NullEntries(actions_, action);
  actionsNulled_ = 1;
  NullEntries(newActions_, action);
  PushPointer(removedActions_, action);
}

void InputSystem::AddCaptureListener(InputCaptureListener* listener) { PushPointer(captureListeners_, listener); }
void InputSystem::RemoveCaptureListener(InputCaptureListener* listener) {
  RemoveFirstSwapped(captureListeners_, listener);
}

// ----- module-level values ------------------------------------------------------------

void SetInputUiFlag(uint8_t flag) { g_inputUiFlag = flag; }
uint8_t InputUiFlag() { return g_inputUiFlag; }
bool IsAppActive() { return g_appActive != 0; }
void SetAppActive(bool active) { g_appActive = active ? 1 : 0; }
void SetMouseExclusive(bool value) { g_mouseExclusive = value ? 1 : 0; }
bool IsMouseExclusive() { return g_mouseExclusive != 0; }

void InputOnFrameStart() {
  if (InputSystem* system = GetInputSystem()) system->ApplyPendingActions();
}

bool AddInputEndFrameFunction(InputEndFrameFunction function) {
  return AppendPlainFunction(g_endFrameFunctions, function);
}

bool RemoveInputEndFrameFunction(InputEndFrameFunction function) {
  return RemoveFirstPlainFunction(g_endFrameFunctions, function);
}

}  // namespace engine
