#pragma once
// The hashes each module's init added to a script environment (class
// loaders and function binders), read between the start-up sequence's
// calls: which classes a module registers, for the tests that build them.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <vector>

#include "engine/script/script_environment.h"
#include "startup_seam.h"

namespace engine {

class RegistrationLedger {
 public:
  explicit RegistrationLedger(ScriptEnvironment* environment) : environment_(environment) {
    g_ledger = this;
    recorder_.also = [](ModuleCall call, int32_t position) {
      if (call == ModuleCall::Init) g_ledger->Step(position);
    };
  }
  ~RegistrationLedger() { g_ledger = nullptr; }
  RegistrationLedger(const RegistrationLedger&) = delete;
  RegistrationLedger& operator=(const RegistrationLedger&) = delete;
  // After the start: what the last init added.
  void Finish() { Step(0); }
  const std::map<int32_t, std::vector<uint32_t>>& Added() const { return added_; }
  // Of what the module at `position` added, the hashes that have class
  // loaders now (binders left out).
  std::vector<uint32_t> ClassesOf(int32_t position) const {
    std::vector<uint32_t> classes;
    const auto found = added_.find(position);
    if (found == added_.end()) return classes;
    const std::vector<uint32_t> loaders = environment_->LoaderHashes();
    for (uint32_t hash : found->second) {
      if (std::find(loaders.begin(), loaders.end(), hash) != loaders.end()) classes.push_back(hash);
    }
    return classes;
  }

 private:
  std::vector<uint32_t> Held() const {
    std::vector<uint32_t> all = environment_->LoaderHashes();
    for (uint32_t hash : environment_->BinderHashes()) all.push_back(hash);
    std::sort(all.begin(), all.end());
    return all;
  }
  void Step(int32_t position) {
    const std::vector<uint32_t> held = Held();
    if (position_ != 0) {
      std::vector<uint32_t>& into = added_[position_];
      std::set_difference(held.begin(), held.end(), last_.begin(), last_.end(), std::back_inserter(into));
    }
    last_ = held;
    position_ = position;
  }

  static inline RegistrationLedger* g_ledger = nullptr;
  ScriptEnvironment* environment_;
  ModuleCallRecorder recorder_;
  std::vector<uint32_t> last_;
  int32_t position_ = 0;
  std::map<int32_t, std::vector<uint32_t>> added_;
};

}  // namespace engine
