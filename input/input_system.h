#pragma once
// InputSystem: the input module's singleton. It owns the device list, keeps
// the live channels and actions, runs the input frame (poll, channel
// updates, chord resolution, action updates) on one thread or as the pieces
// of the threaded frame, follows the device in use and enables or disables
// input by counted requests and tokens.
//
// Input is enabled while the window is active and nobody holds a disable
// request; enabling never overrides an outstanding request. A disable asks
// for one more end-of-frame pass (resetPending) so actions see the reset.
//
// Threads: UpdateChannel runs for different channels on workers at once; it
// writes its own channel and, through NoteDeviceUse and NoteChordTrigger, the
// current-device fields and the chord flag, which are atomic (the last writer
// in a frame wins). Everything else runs on the main thread.
#include <cstdint>

#include "engine/weak_ref.h"
#include "engine/array.h"
#include "engine/string.h"

namespace engine {

class InputChannel;
class InputAction;
class InputDevice;
class InputDeviceList;
class InputSystem;

// {count; tracked}: a tracked token holds at most one disable request.
struct InputDisableToken {
  int32_t count = 0;
  uint8_t tracked = 0;
};

// The look preferences of the player (negate one look axis, scale it).
struct LookPreferences {
  bool invert = false;
  float scale = 1.0f;
};

// An object told when the device in use changes. It is held weakly: one
// that is destroyed is dropped at the next announcement.
class InputDeviceListener {
 public:
  InputDeviceListener() = default;
  InputDeviceListener(const InputDeviceListener&) = delete;
  InputDeviceListener& operator=(const InputDeviceListener&) = delete;
  virtual ~InputDeviceListener() { WeakRefBlock::DetachTarget(&weakBlock_); }
  virtual void OnDeviceChanged(InputSystem* system) = 0;
  WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }

 private:
  WeakRefBlock* weakBlock_ = nullptr;
};

// An input-capture listener's native part, as the frame start sees it.
class InputCaptureListener {
 public:
  virtual ~InputCaptureListener() = default;
  virtual void Report() = 0;
  uint8_t active = 0;
};

// Reads one named settings document into `out` (a table node); false when
// there is none. The default reads "<name>.txt" from the current folder.
class DocumentNode;
using InputDocumentLoader = bool (*)(const char* name, DocumentNode* out);
InputDocumentLoader SetInputDocumentLoader(InputDocumentLoader loader);

class InputSystem {
 public:
  InputSystem();
  ~InputSystem();
  InputSystem(const InputSystem&) = delete;
  InputSystem& operator=(const InputSystem&) = delete;

  // ----- devices -------------------------------------------------------------
  // Creates the system device list, starts it, attaches it to the game
  // window (not exclusive), hides the cursor and loads the settings.
  void StartDevices();
  // Empties the action lists (storage kept); stops and deletes the list.
  void StopDevices();
  // Installs a device list (owned; the previous one is deleted).
  void SetDeviceList(InputDeviceList* list);
  InputDeviceList* Devices() const { return devices_; }
  void LoadSettings();
  // Every channel's bindings look their devices up again by name.
  void RebindDevices();
  // Wires the module's script classes and global functions into the script
  // environment (input_classes.h); true. They need no input system: without
  // one, scripts still make actions, which then stay idle.
  static bool RegisterHandlers();
  bool HasDevice(InternedString name) const;
  bool IsCurrentDeviceStick() const;
  // IsCurrentDeviceStick's answer without the call when the last one still
  // stands for the device lists' `generation` (false: ask it).
  bool StandingStickAnswer(uint32_t generation, bool* stick) const {
    return StandingStickAnswer(generation, CurrentDeviceName(), stick);
  }
  // The same for `current`, the device in use as the caller read it.
  bool StandingStickAnswer(uint32_t generation, InternedString current, bool* stick) const {
    if (devices_ == nullptr || stickAnswer_.list != devices_ || stickAnswer_.generation != generation ||
        stickAnswer_.name != current) {
      return false;
    }
    *stick = stickAnswer_.stick;
    return true;
  }

  // ----- window messages -------------------------------------------------------
  void OnWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam);

  // ----- frame ---------------------------------------------------------------
  void Frame(float dt);
  void PollDevices();
  void UpdateChannel(int32_t index, float dt);
  void EndFrame(float dt);
  void ApplyPendingActions();
  void RunCaptureListeners();
  void UpdateActions(float dt);
  void UpdateMouseCapture();
  void ResolveChords();

  // ----- current device ----------------------------------------------------------
  // Inline for the common case, the device in use again after its use was
  // seen this frame: every triggered channel calls it in every frame.
  void NoteDeviceUse(InternedString deviceName) {
    if (deviceName == CurrentDeviceName() && __atomic_load_n(&inputSeen_, __ATOMIC_RELAXED) != 0) return;
    NoteDeviceSwitch(deviceName);
  }
  // A channel was triggered by a combination of other than one code: only
  // then can chord resolution reset anything (relaxed, any thread).
  void NoteChordTrigger() { __atomic_store_n(&chordTriggered_, 1, __ATOMIC_RELAXED); }
  void AnnounceDevice();
  InternedString CurrentDeviceName() const {
    InternedString name;
    __atomic_load(&currentDeviceName_, &name, __ATOMIC_ACQUIRE);
    return name;
  }
  InternedString AnnouncedDeviceName() const { return announcedDeviceName_; }
  bool AddDeviceListener(InputDeviceListener* listener);
  bool RemoveDeviceListener(InputDeviceListener* listener);
  int32_t DeviceListenerCount() const { return deviceListeners_.count; }

  // ----- enabling ------------------------------------------------------------
  void SetEnabled(bool enable);
  void SetEnabledCounted(bool enable);
  static bool SetEnabledByToken(InputDisableToken* token, bool enable);
  bool IsEnabled() const { return __atomic_load_n(&enabled_, __ATOMIC_ACQUIRE) != 0; }
  bool ResetPending() const { return __atomic_load_n(&resetPending_, __ATOMIC_ACQUIRE) != 0; }
  int32_t DisableCount() const { return __atomic_load_n(&disableCount_, __ATOMIC_ACQUIRE); }
  void SetSkipUpdate(bool skip) { skipUpdate_ = skip ? 1 : 0; }

  // ----- lists used by channels, actions and capture listeners -----------------
  void AddChannel(InputChannel* channel);
  void RemoveChannel(InputChannel* channel);
  int32_t GetChannelCount() const { return channels_.count; }
  InputChannel* ChannelAt(int32_t index) const { return ArrayAt<InputChannel*>(channels_, index); }
  void QueueNewAction(InputAction* action);
  // Takes the action out of every list at once, so that it is never called
  // again (also when it is destroyed in the middle of a frame).
  void QueueRemovedAction(InputAction* action);
  int32_t ActionCount() const { return actions_.count; }
  InputAction* ActionAt(int32_t index) const { return ArrayAt<InputAction*>(actions_, index); }
  int32_t NewActionCount() const { return newActions_.count; }
  InputAction* NewActionAt(int32_t index) const { return ArrayAt<InputAction*>(newActions_, index); }
  void AddCaptureListener(InputCaptureListener* listener);
  void RemoveCaptureListener(InputCaptureListener* listener);

  LookPreferences lookPreferences;

 private:
  friend void ResetInputSystem(InputSystem* replacement);
  void ReleaseArrays();
  void NoteDeviceSwitch(InternedString deviceName);
  bool ResolveChordSets();

  InternedString currentDeviceName_;
  InternedString announcedDeviceName_;
  int64_t lastInputTicks_ = 0;
  float sinceLastInput_ = 0.0f;
  uint8_t inputSeen_ = 0;
  InputDeviceList* devices_ = nullptr;
  EngineArray channels_;          // InputChannel*
  EngineArray captureListeners_;  // InputCaptureListener*
  EngineArray actions_;           // InputAction*; null for one destroyed this frame
  uint8_t actionsNulled_ = 0;     // actions_ may hold a null entry
  EngineArray newActions_;        // InputAction*
  EngineArray removedActions_;    // InputAction*
  // Chord resolution's scratch, kept between frames: the triggered channels
  // with their code sets, the distinct sets, and a hash table over them.
  EngineArray chordTriggeredList_;
  EngineArray chordSets_;
  EngineArray chordTable_;
  uint8_t chordTriggered_ = 0;  // since the last chord resolution
  struct StickAnswer {
    const InputDeviceList* list = nullptr;
    uint32_t generation = 0;
    InternedString name;
    bool stick = false;
  };
  mutable StickAnswer stickAnswer_;  // IsCurrentDeviceStick's last answer
  uint8_t skipUpdate_ = 0;
  int32_t enabled_ = 1;
  int32_t resetPending_ = 0;
  int32_t disableCount_ = 0;
  EngineArray deviceListeners_;  // WeakRefBlock*, each counted
};

// The module's instance, or null (input is off, or the module is down).
InputSystem* GetInputSystem();
// Whether the run reads the machine's devices (the setting input.devices
// at system, or a window on the desktop): the player's own, which nothing
// of the run may press or move in the player's place.
bool InputReadsSystemDevices();
// Destroys the current instance (made with the engine allocator) and keeps
// `replacement` (null for none). The device list, channels and actions
// themselves are not touched.
void ResetInputSystem(InputSystem* replacement);
// Made with the engine allocator, for ResetInputSystem.
InputSystem* CreateInputSystem();

// The window layer's activation state (active at start) and exclusive-mouse
// wish.
bool IsAppActive();
void SetAppActive(bool active);
// The input module's UI flag: set while a UI screen has the input, so the
// game's input is not active (the player's controls read nothing).
void SetInputUiFlag(uint8_t flag);
uint8_t InputUiFlag();
void SetMouseExclusive(bool value);
bool IsMouseExclusive();

// The module's event listener lists (function pointers, called in order on
// the thread that runs the input frame): a channel action whose channel was
// pressed or released in this update, and a control of any device that was
// pressed in this poll. They outlive the input system.
using InputActionEventListener = void (*)(InputAction* action, bool pressed);
using InputControlEventListener = void (*)(InternedString deviceType, uint32_t code);
EngineArray& ActionEventListeners();
EngineArray& ControlEventListeners();

// `OnFrameStart`: ApplyPendingActions on the instance, when there is one.
void InputOnFrameStart();

// Functions called at every end of frame, in order.
using InputEndFrameFunction = void (*)();
bool AddInputEndFrameFunction(InputEndFrameFunction function);
bool RemoveInputEndFrameFunction(InputEndFrameFunction function);

}  // namespace engine
