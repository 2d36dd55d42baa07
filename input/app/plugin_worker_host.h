#pragma once
// PluginWorkerHost: runs an in-process plug-in worker on a thread of its
// own (2 MB stack). The worker is built from three callables the creator
// supplies: `start` once on the worker's thread with the start text, `run`
// for each round while the worker runs (with the message handed over by the
// last Resume, empty otherwise; false: nothing more to do until woken), and
// `stop` once before the thread ends. The main thread steers it through an
// atomic state word (0 run, 1 paused, 2 stop). Scripts see the host through
// IsPluginLoaded and SignalPluginHost; while it asks for it, its thread runs
// with the boost priority and affinity settings.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/callable.h"
#include "engine/string.h"
#include "input/app/plugin_loader.h"

namespace engine {

class PluginChannel;
class PluginHandler;
class Thread;

struct PluginWorkerCallables {
  Callable<void(std::string_view text)> start;
  Callable<bool(std::string_view message)> run;
  Callable<void()> stop;
};

class PluginWorkerHost final : public PluginHostInterface {
 public:
  static constexpr int64_t WorkerStackBytes = 0x200000;
  static constexpr const char* ThreadName = "Plug-in worker";
  enum State : int32_t { Running = 0, Paused = 1, Stopping = 2 };

  // Null when a host exists already (it is left alone).
  static PluginWorkerHost* Create(const PluginWorkerCallables& callables);
  // Stops (when needed) and deletes the host.
  static void Destroy();
  static PluginWorkerHost* Get();

  // Starts the worker thread (paused unless `run`) and attaches `handler` to
  // the process channel; a host with a thread only logs. Each call adds the
  // boost step to the frame start once.
  void Start(std::string_view text, bool run, uint64_t parameter, PluginHandler* handler);
  // Joins the worker thread (it ends its current round first).
  void Stop();
  void Pause();
  // Waits until the worker is idle, hands it `text` and lets it run.
  void Resume(std::string_view text);
  bool IsActive() const { return active_; }
  void SetBoostWanted(bool wanted) { boostWanted_.store(wanted, std::memory_order_relaxed); }
  bool BoostApplied() const { return boostApplied_; }
  // The worker's side: waits until woken (Signal, Resume, Stop).
  void WaitForWake();
  // Wakes the worker (SignalPluginHost).
  void Signal() override;

  bool HasThread() const { return thread_ != nullptr; }
  uint64_t Parameter() const { return parameter_; }
  int32_t WorkerState() const { return state_.load(std::memory_order_acquire); }

  // The frame-start step: applies or restores the boost when wanted changed.
  static void BoostStep();

 private:
  explicit PluginWorkerHost(const PluginWorkerCallables& callables);
  ~PluginWorkerHost() override;
  static void ThreadEntry(void* host);
  void RunWorker();

  std::string message_;
  std::string startText_;
  uint64_t parameter_ = 0;
  bool active_ = false;
  std::atomic<int32_t> state_{Paused};
  Thread* thread_ = nullptr;
  std::mutex lock_;
  std::condition_variable changed_;
  bool woken_ = false;
  bool idle_ = true;
  int32_t savedPoolValue_ = -1;
  int32_t savedPoolAffinity_ = -1;
  int32_t savedPriority_ = -1;
  int64_t savedAffinity_ = -1;
  bool boostApplied_ = false;
  std::atomic<bool> boostWanted_{false};
  PluginWorkerCallables callables_;
};

}  // namespace engine
