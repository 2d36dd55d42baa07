#include "input/input_channel.h"

#include <cmath>

#include "engine/log.h"
#include "input/devices/input_device.h"
#include "input/devices/input_device_list.h"
#include "input/input_constants.h"
#include "input/input_system.h"

namespace engine {

namespace {

constexpr uint32_t BindingWord = ElementWordOf<InputBinding>();

InputDevice* FindListedDevice(InternedString name) {
  InputSystem* system = GetInputSystem();
  if (system == nullptr || system->Devices() == nullptr) return nullptr;
  return system->Devices()->FindDevice(name);
}

// What the update needs of a combination's codes, read in order.
struct CodeReading {
  float combined = 1.0f;  // the product of the strong values, or 0
  float sum = 0.0f;
  int32_t strongCount = 0;
  bool allPrevStrong = true;
  bool releasedEdge = false;  // strong in the previous poll, weak now

  void Add(const InputDevice* device, int32_t code) {
    const float cur = device->GetValue(code);
    const bool prevStrong = std::fabs(device->GetPreviousValue(code)) >= InputActivityThreshold;
    const bool curStrong = std::fabs(cur) >= InputActivityThreshold;
    strongCount += curStrong ? 1 : 0;
    allPrevStrong = allPrevStrong && prevStrong;
    releasedEdge = releasedEdge || (prevStrong && !curStrong);
    combined = cur >= InputActivityThreshold ? cur * combined : 0.0f;
    sum += cur;
  }
};

}  // namespace

InputBinding::InputBinding(InputDevice* boundDevice, InternedString name, const int32_t* items, int32_t count)
    : device(boundDevice), deviceName(name) {
  if (count < 0) count = 0;
  if (count > InputBindingMaxCodes) count = InputBindingMaxCodes;
  for (int32_t k = 0; k < count; ++k) codes[k] = items[k];
  codeCount = count;
}

int32_t CompareChords(const InputBinding* a, const InputBinding* b) {
  if (a->deviceName != b->deviceName) return 1;
  int32_t inB = 0;
  int32_t notInB = 0;
  for (int32_t i = 0; i < a->codeCount; ++i) {
    bool found = false;
    for (int32_t j = 0; j < b->codeCount && !found; ++j) found = a->codes[i] == b->codes[j];
    if (found) {
      ++inB;
    } else {
      ++notInB;
    }
  }
  if (notInB == 0) return inB == b->codeCount ? 0 : 2;
  for (int32_t j = 0; j < b->codeCount; ++j) {
    bool found = false;
    for (int32_t i = 0; i < a->codeCount && !found; ++i) found = a->codes[i] == b->codes[j];
    if (!found) return 1;
  }
  return 3;
}

InputChannel::InputChannel() {
  if (InputSystem* system = GetInputSystem()) system->AddChannel(this);
}

InputChannel::~InputChannel() {
  if (InputSystem* system = GetInputSystem()) system->RemoveChannel(this);
  source = nullptr;
  ClearBindings();
  bindings_.Free();
}

void InputChannel::Reset() {
  value = 0.0f;
  flags &= Consumed;
  triggerIndex = -1;
}

void InputChannel::Consume() {
  if ((flags & Consumed) != 0) return;
  value = 0.0f;
  flags = (flags & Down) != 0 ? static_cast<uint32_t>(Consumed) : 0u;
}

void InputChannel::SetEnabled(bool on) {
  enabled = on ? 1 : 0;
  if (!on) {
    flags = 0;
    value = 0.0f;
  }
}

// Most channels: one binding of one code. The walk below with its loops
// folded away: the product and the sum of one value are the value itself,
// and one code can be no partial chord. Reset's work is folded in too: the
// flags, the value and the trigger are each written once.
void InputChannel::UpdateSingle(InputSystem* system, bool known, InputBinding& binding, float dt, bool wasDown) {
  const InputDevice* device = binding.device;
  const int32_t code = binding.codes[0];
  const float cur = device->GetValue(code);
  const bool prevStrong = std::fabs(device->GetPreviousValue(code)) >= InputActivityThreshold;
  const bool curStrong = std::fabs(cur) >= InputActivityThreshold;
  const bool releasedEdge = prevStrong && !curStrong;
  float heldTime = curStrong ? binding.heldTime + dt : 0.0f;
  const float combined = binding.armed != 0 && cur >= InputActivityThreshold ? cur : 0.0f;
  uint32_t state = flags & Consumed;
  value = combined;
  if (releasedEdge) {
    state &= ~Consumed;
    heldTime = 0.0f;
  } else if (combined > threshold) {
    if (holdLimit > 0.0f) {
      if (heldTime > holdLimit) {
        binding.heldTime = heldTime;
        flags = wasDown ? (state & ~Pressed) | Released : state;
        triggerIndex = -1;
        return;
      }
      heldTime = 0.0f;
    }
    if (!known) system = GetInputSystem();
    if (system != nullptr) system->NoteDeviceUse(device->Name());
    if ((state & Consumed) == 0) state |= prevStrong ? Down : Down | Pressed;
  }
  binding.heldTime = heldTime;
  if (releasedEdge) binding.armed = 1;
  if ((state & Down) != 0) {
    triggerIndex = 0;
  } else {
    triggerIndex = -1;
    if (wasDown) state = (state & ~Pressed) | Released;
  }
  flags = state;
}

void InputChannel::UpdateSingleAlone(InputBinding& binding, float dt, bool wasDown) {
  UpdateSingle(nullptr, false, binding, dt, wasDown);
}

void InputChannel::UpdateIn(InputSystem* system, bool known, float dt) {
  const bool wasDown = (flags & Down) != 0;
  if (source != nullptr && enabled != 0 && bindings_.count == 1) {
    InputBinding& binding = BindingAt(0);
    if (binding.device != nullptr && binding.codeCount == 1) {
      // A single channel's update calls out for it and stays small itself.
      if (known) {
        UpdateSingle(system, known, binding, dt, wasDown);
      } else {
        UpdateSingleAlone(binding, dt, wasDown);
      }
      return;
    }
  }
  Reset();
  if (source == nullptr || enabled == 0) return;
  UpdateBindings(system, known, dt, wasDown);
}

void InputChannel::Update(float dt) { UpdateIn(nullptr, false, dt); }

void InputChannel::UpdateList(InputChannel* const* channels, int32_t count, float dt) {
  InputSystem* system = GetInputSystem();
  for (int32_t i = 0; i < count; ++i) channels[i]->UpdateIn(system, true, dt);
}

void InputChannel::UpdateBindings(InputSystem* system, bool known, float dt, bool wasDown) {
  const bool useHoldLimit = holdLimit > 0.0f;
  // Worked on in locals: the bindings' fields are floats too, and stores to
  // them would otherwise make the compiler write these back at every step.
  uint32_t state = flags;
  float result = 0.0f;
  const float limit = threshold;

  for (int32_t i = 0; i < bindings_.count; ++i) {
    InputBinding& binding = BindingAt(i);
    const InputDevice* device = binding.device;
    if (device == nullptr) continue;

    const int32_t codeCount = binding.codeCount;
    CodeReading reading;
    if (codeCount == 1) {  // most bindings: read without the loop
      reading.Add(device, binding.codes[0]);
    } else {
      for (int32_t k = 0; k < codeCount; ++k) reading.Add(device, binding.codes[k]);
    }
    float combined = reading.combined;
    const bool allPrevStrong = reading.allPrevStrong, releasedEdge = reading.releasedEdge;
    const int32_t strongCount = reading.strongCount;
    const float sum = reading.sum;

    // A partial chord: a code the device holds reads weak while another
    // reads strong without being held. That needs both a strong and a weak
    // code, so the device is asked which codes it holds only then.
    bool rearm = true;
    if (strongCount > 0 && strongCount < codeCount) {
      bool heldWeak = false, strongUp = false;
      for (int32_t k = 0; k < codeCount; ++k) {
        const int32_t code = binding.codes[k];
        const bool curStrong = std::fabs(device->GetValue(code)) >= InputActivityThreshold;
        if (device->IsCodeDown(code)) {
          heldWeak = heldWeak || !curStrong;
        } else {
          strongUp = strongUp || curStrong;
        }
      }
      if (heldWeak && strongUp) {
        binding.armed = 0;
        rearm = false;
      }
    }
    float heldTime = std::fabs(sum) >= InputActivityThreshold ? binding.heldTime + dt : 0.0f;
    if (binding.armed == 0) combined = 0.0f;
    result = combined;

    if (allPrevStrong && releasedEdge) {
      state &= ~Consumed;
      heldTime = 0.0f;
    } else if (combined > limit) {
      if (useHoldLimit) {
        if (heldTime > holdLimit) {
          binding.heldTime = heldTime;
          continue;
        }
        heldTime = 0.0f;
      }
      if (!known) {
        system = GetInputSystem();
        known = true;
      }
      if (system != nullptr) system->NoteDeviceUse(device->Name());
      if ((state & Consumed) == 0) {
        state |= Down;
        if (!allPrevStrong) state |= Pressed;
      }
    }
    binding.heldTime = heldTime;
    if (releasedEdge) binding.armed = rearm ? 1 : 0;
    if ((state & Down) != 0) {
      triggerIndex = i;
      if (codeCount != 1) {
        if (!known) system = GetInputSystem();
        if (system != nullptr) system->NoteChordTrigger();
      }
      break;
    }
  }

  if (wasDown && (state & Down) == 0) {
    state &= ~Pressed;
    state |= Released;
  }
  flags = state;
  value = result;
}

void InputChannel::ClearBindings() {
  for (int32_t i = 0; i < bindings_.count; ++i) BindingAt(i).codeCount = 0;
  bindings_.count = 0;
  triggerIndex = -1;  // it named one of them
}

bool InputChannel::AddBinding(InputDevice* device, InternedString deviceName, const int32_t* codes, int32_t count) {
  if (count < 0 || count > InputBindingMaxCodes || (count > 0 && codes == nullptr)) return false;
  InputBinding binding(device, deviceName, codes, count);
  return bindings_.Grow(BindingWord, &binding) != nullptr;
}

void InputChannel::AddDeviceBinding(InternedString deviceName, const int32_t* codes, int32_t count) {
  AddBinding(FindListedDevice(deviceName), deviceName, codes, count);
}

void InputChannel::Rebind(const InputBindingList* list) {
  source = list;
  ClearBindings();
  if (list == nullptr) return;
  // Room for exactly the bindings that will be made: the frame reads every
  // channel's bindings, and tight arrays keep them on fewer cache lines.
  int32_t wanted = 0;
  for (const InputBindingEntry& entry : list->entries) {
    for (const std::vector<int32_t>& combination : entry.combinations)
      wanted += combination.size() <= static_cast<size_t>(InputBindingMaxCodes) ? 1 : 0;
  }
  bindings_.Reserve(wanted, BindingWord);
  for (const InputBindingEntry& entry : list->entries) {
    InputDevice* device = FindListedDevice(entry.deviceName);
    for (const std::vector<int32_t>& combination : entry.combinations) {
      // A longer combination is refused whole: cut short it would fire on
      // a part of the chord.
      if (combination.size() > static_cast<size_t>(InputBindingMaxCodes)) {
        LogDirect(0, 5, "input", "Rebind", "binding of %zu codes on %s refused (at most %d)", combination.size(),
                  entry.deviceName.CStr(), InputBindingMaxCodes);
        continue;
      }
      AddBinding(device, entry.deviceName, combination.data(), static_cast<int32_t>(combination.size()));
    }
  }
}

void InputChannel::Refresh() { Rebind(source); }

void InputChannel::RemoveBindingsOfDevice(InternedString deviceName) {
  int32_t i = 0;
  while (i < bindings_.count) {
    if (BindingAt(i).deviceName == deviceName) {
      BindingAt(i).codeCount = 0;
      bindings_.RemoveAt(i, 1, BindingWord);
      triggerIndex = -1;  // the indices have moved
    } else {
      ++i;
    }
  }
}

void InputChannel::ResolveDevices() {
  for (int32_t i = 0; i < bindings_.count; ++i) BindingAt(i).device = FindListedDevice(BindingAt(i).deviceName);
}

int32_t InputChannel::CountBindings(InternedString deviceName) const {
  int32_t count = 0;
  for (int32_t i = 0; i < bindings_.count; ++i) count += BindingAt(i).deviceName == deviceName ? 1 : 0;
  return count;
}

}  // namespace engine
