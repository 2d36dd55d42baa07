#pragma once
// DeviceChangeWatcher: the native half of the script class that reports the
// device in use whenever it changes, mapped through aliases the script sets
// (so that two devices may read as one). Its DeviceChanged events always go
// through the script event queue.
#include <cstdint>

#include "engine/hash_map.h"
#include "engine/string.h"
#include "engine/weak_ref.h"
#include "input/input_system.h"

namespace engine {

class ScriptObject;

namespace DeviceWatcherHash {
constexpr uint32_t SetAlias = 0x518a60c3;
constexpr uint32_t StartWatching = 0x1dd94f0a;
constexpr uint32_t StopWatching = 0x592920d1;
constexpr uint32_t GetCurrentName = 0x3bd22cd5;
constexpr uint32_t DeviceChanged = 0x160ac79e;  // (string)
}  // namespace DeviceWatcherHash

class DeviceChangeWatcher : public InputDeviceListener {
 public:
  DeviceChangeWatcher() = default;
  ~DeviceChangeWatcher() override;

  void SetAlias(std::string_view from, std::string_view to);
  // Registers with the input system and reports the current name once, as
  // it is (without the alias); a second start does nothing.
  void StartWatching();
  void StopWatching();
  void OnDeviceChanged(InputSystem* system) override;
  // The current device's name through the aliases set now.
  EngineString GetCurrentName() const;

  void SetScriptObject(ScriptObject* object);

  int32_t refCount = 1;
  uint32_t changedHandle = 0xffffffffu;  // the DeviceChanged member handle
  InternedString LastName() const { return lastName_; }
  bool Registered() const { return registered_ != 0; }

 private:
  InternedString Mapped(InternedString name) const;
  void RaiseChanged();

  WeakRef scriptObject_;
  InternedString lastName_;
  // Keyed by the interned text's address.
  HashMap<uint64_t, InternedString, U64KeyHash> aliases_;
  InputSystem* system_ = nullptr;  // the one registered with
  uint8_t registered_ = 0;
};

}  // namespace engine
