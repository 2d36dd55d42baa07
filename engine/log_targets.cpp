/*
 * Keeps a table of factories by name and a list of the targets opened from them, and ties each
 * open target to the log as a sink. Open builds and initialises a target before it becomes a sink;
 * Close takes it off the list and out of the log before shutting it down. One mutex guards both
 * containers, and it is released while factories, sink changes and a target's Init, Update and
 * Shutdown run.
 */
#include "engine/log_targets.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace engine {

struct LogTargetRegistry::Impl {
  mutable std::mutex mutex;
  // The transparent comparison lets find() take a string_view without building a std::string.
  std::map<std::string, LogTargetFactory, std::less<>> factories;
  std::vector<std::unique_ptr<LogTarget>> open;
};

LogTargetRegistry::LogTargetRegistry() : impl_(std::make_unique<Impl>()) {}
LogTargetRegistry::~LogTargetRegistry() { CloseAll(); }

void LogTargetRegistry::RegisterFactory(std::string_view name, LogTargetFactory factory) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->factories[std::string(name)] = std::move(factory);
}

bool LogTargetRegistry::HasFactory(std::string_view name) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->factories.find(name) != impl_->factories.end();
}

LogTarget* LogTargetRegistry::Find(std::string_view name) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  for (const auto& target : impl_->open) {
    if (target->Name() == name) return target.get();
  }
  return nullptr;
}

bool LogTargetRegistry::Open(std::string_view name, std::string* error) {
  if (Find(name) != nullptr) return true;
  LogTargetFactory factory;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->factories.find(name);
    if (it == impl_->factories.end()) {
      if (error != nullptr) *error = "no log target named " + std::string(name);
      return false;
    }
    // Copied so that the factory runs unlocked: the mutex is not recursive, and a factory may call
    // back into the registry.
    factory = it->second;
  }
  std::string failure;
  std::unique_ptr<LogTarget> target(factory(std::string_view(), &failure));
  if (target == nullptr || !target->Init()) {
    // After a failed Init the text comes from the target, which is destroyed on return.
    if (error != nullptr) *error = target != nullptr ? target->ErrorText() : failure;
    return false;
  }
  AddLogSink(target.get());
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->open.push_back(std::move(target));
  return true;
}

void LogTargetRegistry::Close(std::string_view name) {
  std::unique_ptr<LogTarget> target;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = std::find_if(impl_->open.begin(), impl_->open.end(), [&](const auto& t) { return t->Name() == name; });
    if (it == impl_->open.end()) return;
    target = std::move(*it);
    impl_->open.erase(it);
  }
  // Leaves the log first, so that no sink pointer outlives the target.
  RemoveLogSink(target.get());
  target->Shutdown();
}

void LogTargetRegistry::CloseAll() {
  for (;;) {
    std::string name;
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      if (impl_->open.empty()) return;
      // Copied because Close takes the same mutex; the newest target goes first.
      name = impl_->open.back()->Name();
    }
    Close(name);
  }
}

void LogTargetRegistry::UpdateAll() {
  std::vector<LogTarget*> targets;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (const auto& target : impl_->open) targets.push_back(target.get());
  }
  for (LogTarget* target : targets) target->Update();
}

LogTargetRegistry* GetLogTargetRegistry() {
  static LogTargetRegistry* registry = new LogTargetRegistry();
  return registry;
}

}  // namespace engine
