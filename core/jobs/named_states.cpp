/*
 * Keeps a value per declared name together with the requests that set it, so that withdrawing the
 * newest request brings back the one before it. DeclareState must come first, since Push and
 * Remove look the name up and give up when it is missing.
 */
#include "core/jobs/named_states.h"

#include <algorithm>
#include <string>

#include "engine/log.h"

namespace engine {

namespace {
constexpr LogSite kPushed(3, "states", "state '{}' requested with {} by {}");
constexpr LogSite kRemoved(3, "states", "state '{}' request of {} removed");
NamedStateRegistry* gRegistry = nullptr;
}  // namespace

NamedStateRegistry* GetNamedStateRegistry() { return gRegistry; }
// Only the pointer is replaced; a registry installed earlier is not deleted, so its owner stays
// responsible for it.
void SetNamedStateRegistry(NamedStateRegistry* registry) { gRegistry = registry; }

bool NamedStateRegistry::DeclareState(const EngineString& name) {
  // Checked first because assigning a fresh State would throw away the requests already held.
  if (states_.FindValue(name) != nullptr) return true;
  states_.InsertOrAssign(name, State{});
  return states_.FindValue(name) != nullptr;
}

int32_t NamedStateRegistry::Push(const EngineString& name, float value, int32_t id) {
  State* state = states_.FindValue(name);
  if (state == nullptr) return 0;
  auto held = std::find_if(state->requests.begin(), state->requests.end(), [id](const Request& r) { return r.id == id; });
  if (held != state->requests.end()) {
    held->value = value;
  } else {
    state->requests.insert(state->requests.begin(), Request{id, value});
    const std::string v = std::to_string(value);
    const EngineString i = EngineString::FromInt(id);
    kPushed.Log({name.View(), v, i.View()});
  }
  state->value = value;
  return 1;
}

bool NamedStateRegistry::Remove(const EngineString& name, float value, int32_t id) {
  (void)value;
  State* state = states_.FindValue(name);
  if (state == nullptr) return false;
  const EngineString i = EngineString::FromInt(id);
  // Logged before the id is looked up, so the line also appears when that id holds no request.
  kRemoved.Log({name.View(), i.View()});
  auto held = std::find_if(state->requests.begin(), state->requests.end(), [id](const Request& r) { return r.id == id; });
  if (held == state->requests.end()) return true;
  // Must be worked out before the erase, which invalidates the iterator. With requests 0.8 and
  // then 0.2, removing the first gives 0.2, while removing the second leaves 0.8.
  const bool newest = held == state->requests.begin();
  state->requests.erase(held);
  if (state->requests.empty()) {
    state->value = 0.0f;
  } else if (newest) {
    state->value = state->requests.front().value;
  }
  return true;
}

bool NamedStateRegistry::GetValue(const EngineString& name, float* out) const {
  const State* state = states_.FindValue(name);
  // The output is left untouched here, so the caller keeps whatever it put there.
  if (state == nullptr) return false;
  *out = state->value;
  return true;
}

int32_t NamedStateRegistry::RequestCount(const EngineString& name) const {
  const State* state = states_.FindValue(name);
  // An undeclared state and a declared one without requests both give 0.
  return state != nullptr ? static_cast<int32_t>(state->requests.size()) : 0;
}

}  // namespace engine
