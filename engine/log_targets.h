#pragma once
// Named log targets: modules register a factory per target name; the
// program opens the targets it wants by name (each then receives every
// record as a log sink) and updates them once per frame.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/log.h"
#include "engine/log_capture.h"

namespace engine {

class LogTarget : public LogSink {
 public:
  explicit LogTarget(std::string_view name) : name_(name) {}
  ~LogTarget() override = default;
  virtual bool Init() { return true; }
  virtual bool Shutdown() { return true; }
  virtual void Update() {}
  const std::string& Name() const { return name_; }
  const std::string& ErrorText() const { return error_; }

 protected:
  std::string name_;
  std::string error_;
};

// (the target's name, an argument text, out error text) -> a new target or
// null with the error text set.
using LogTargetFactory = std::function<LogTarget*(std::string_view argument, std::string* error)>;

class LogTargetRegistry {
 public:
  // A later factory of the same name replaces the earlier one.
  void RegisterFactory(std::string_view name, LogTargetFactory factory);
  bool HasFactory(std::string_view name) const;
  // Creates, initialises and opens the target (it becomes a sink); false
  // (error text set) when there is no factory, the factory fails or the
  // target's init fails. A target open already stays as it is (true).
  bool Open(std::string_view name, std::string* error = nullptr);
  // Shuts the target down, removes it as a sink and destroys it.
  void Close(std::string_view name);
  void CloseAll();
  // Every open target's update, in opening order.
  void UpdateAll();
  LogTarget* Find(std::string_view name) const;

  struct Impl;
  LogTargetRegistry();
  ~LogTargetRegistry();

 private:
  std::unique_ptr<Impl> impl_;
};

// The process-wide registry (made on first use, never destroyed).
LogTargetRegistry* GetLogTargetRegistry();

}  // namespace engine
