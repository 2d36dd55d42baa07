#pragma once
// Named states: values that several requesters set at once. Each state
// keeps its requests newest first, one per request id; the newest request's
// value is the state's value, and a state without requests is 0. Pushing or
// removing a state nobody declared changes nothing.
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "engine/hash_map.h"
#include "engine/string.h"

namespace engine {

class NamedStateRegistry {
 public:
  // A state of that name (value 0, no requests); declaring again keeps it.
  bool DeclareState(const EngineString& name);
  // 0 when no state has that name. A request with the id already held is
  // refreshed with the value, else a new one goes in front; the state takes
  // the value. 1 otherwise.
  int32_t Push(const EngineString& name, float value, int32_t id);
  // False when no state has that name. Removes the request of the id; when
  // it was the newest the next one applies, none left gives 0.
  bool Remove(const EngineString& name, float value, int32_t id);
  // False when no state has that name.
  bool GetValue(const EngineString& name, float* out) const;
  int32_t RequestCount(const EngineString& name) const;

 private:
  struct Request {
    int32_t id;
    float value;
  };
  struct State {
    std::vector<Request> requests;  // newest first
    float value = 0.0f;
  };
  EngineStringMapOf<State> states_;
};

// The process-wide registry; null until its owner installs one (callers then
// push nothing).
NamedStateRegistry* GetNamedStateRegistry();
void SetNamedStateRegistry(NamedStateRegistry* registry);

}  // namespace engine
