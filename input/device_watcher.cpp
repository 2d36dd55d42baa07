#include "input/device_watcher.h"

#include "engine/script/values/script_object.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"

namespace engine {

namespace {

uint64_t KeyOf(InternedString name) { return reinterpret_cast<uint64_t>(name.CStr()); }

}  // namespace

DeviceChangeWatcher::~DeviceChangeWatcher() { StopWatching(); }

void DeviceChangeWatcher::SetScriptObject(ScriptObject* object) { scriptObject_.Assign(object); }

void DeviceChangeWatcher::SetAlias(std::string_view from, std::string_view to) {
  aliases_.InsertOrAssign(KeyOf(InternedString::FromText(TextRef(from))), InternedString::FromText(TextRef(to)));
}

InternedString DeviceChangeWatcher::Mapped(InternedString name) const {
  const InternedString* alias = aliases_.FindValue(KeyOf(name));
  return alias != nullptr ? *alias : name;
}

void DeviceChangeWatcher::StartWatching() {
  if (registered_ != 0) return;
  InputSystem* system = GetInputSystem();
  if (system == nullptr || !system->AddDeviceListener(this)) return;
  system_ = system;
  registered_ = 1;
  lastName_ = system->CurrentDeviceName();
  RaiseChanged();
}

void DeviceChangeWatcher::StopWatching() {
  if (registered_ == 0) return;
  registered_ = 0;
  // A system replaced since took its listener list with it.
  if (system_ != nullptr && GetInputSystem() == system_) system_->RemoveDeviceListener(this);
  system_ = nullptr;
}

void DeviceChangeWatcher::OnDeviceChanged(InputSystem* system) {
  if (system == nullptr) return;
  const InternedString name = Mapped(system->CurrentDeviceName());
  if (name == lastName_) return;
  lastName_ = name;
  RaiseChanged();
}

EngineString DeviceChangeWatcher::GetCurrentName() const {
  InputSystem* system = GetInputSystem();
  if (system == nullptr) return EngineString();
  return EngineString::FromView(Mapped(system->CurrentDeviceName()).View());
}

void DeviceChangeWatcher::RaiseChanged() {
  platform::ScriptVm* vm = ScriptVmOf(ScriptRef::FromWeak(scriptObject_).Get());
  if (vm == nullptr) return;
  const ScriptEventValue name = ScriptEventValue::String(lastName_.View());
  PostScriptEventValues(&vm->EventQueue(), scriptObject_, changedHandle, &name, 1);
}

}  // namespace engine
