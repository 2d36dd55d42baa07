/*
 * Runs a set of callables on a worker thread that is steered from outside through a state, a
 * message and a wake flag guarded by lock_. One condition variable serves both directions: the
 * worker sleeps on it while paused or out of work, and Resume sleeps on it until the worker
 * reports idle. Apart from the loop, a frame-start step applies and later restores a boost for the
 * thread and the worker pool.
 */
#include "input/app/plugin_worker_host.h"

#include <new>

#include "core/events/engine_hooks.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/job_node.h"
#include "engine/log.h"
#include "engine/thread.h"
#include "input/app/plugin_channel.h"
#include "input/input_settings.h"

namespace engine {

namespace {

constexpr LogSite kStartedAlreadyLog(6, "plug-in", "the worker host runs already");
constexpr LogSite kThreadFailedLog(6, "plug-in", "the worker thread did not start");

PluginWorkerHost* g_host = nullptr;

}  // namespace

PluginWorkerHost::PluginWorkerHost(const PluginWorkerCallables& callables) : callables_(callables) {}

// The thread uses this object's lock, condition variable and callables, so it has to be joined
// before they are destroyed.
PluginWorkerHost::~PluginWorkerHost() { Stop(); }

PluginWorkerHost* PluginWorkerHost::Create(const PluginWorkerCallables& callables) {
  if (g_host != nullptr) return nullptr;
  g_host = new (std::nothrow) PluginWorkerHost(callables);
  SetPluginHostInterface(g_host);
  return g_host;
}

void PluginWorkerHost::Destroy() {
  PluginWorkerHost* host = g_host;
  if (host == nullptr) return;
  // The step and the loader's pointer go first, so neither can reach the host once it is deleted.
  RemoveFirstPlainFunction(GetFrameScheduler().preGraphFunctions, &BoostStep);
  SetPluginHostInterface(nullptr);
  g_host = nullptr;
  delete host;
}

PluginWorkerHost* PluginWorkerHost::Get() { return g_host; }

void PluginWorkerHost::Start(std::string_view text, bool run, uint64_t parameter, PluginHandler* handler) {
  if (thread_ != nullptr) {
    kStartedAlreadyLog.Log();
  } else {
    active_ = run;
    parameter_ = parameter;
    {
      std::lock_guard<std::mutex> lock(lock_);
      startText_.assign(text);
      // State, text and idle flag are in place before the thread exists, because the worker reads
      // them as soon as it starts.
      state_.store(run ? Running : Paused, std::memory_order_release);
      idle_ = !run;
    }
    ThreadStartOptions options;
    options.name = ThreadName;
    options.stackBytes = WorkerStackBytes;
    thread_ = Thread::Start(&ThreadEntry, this, options);
    if (thread_ == nullptr) kThreadFailedLog.Log();
    if (PluginChannel* channel = GetOrCreatePluginChannel()) channel->AttachHandler(handler);
  }
  // Once, however often the host is started.
  if (CountHookFunction(GetFrameScheduler().preGraphFunctions, &BoostStep) == 0)
    AppendPlainFunction(GetFrameScheduler().preGraphFunctions, &BoostStep);
}

void PluginWorkerHost::Stop() {
  if (thread_ == nullptr) return;
  {
    // The lock is needed although state_ is atomic: a worker that has just tested its condition
    // and is about to sleep could otherwise miss the notification, and Join would not return.
    std::lock_guard<std::mutex> lock(lock_);
    state_.store(Stopping, std::memory_order_release);
  }
  changed_.notify_all();
  Thread::Join(thread_);
  Thread::Destroy(thread_);
  thread_ = nullptr;
  active_ = false;
}

void PluginWorkerHost::Pause() {
  if (!active_) return;
  {
    std::lock_guard<std::mutex> lock(lock_);
    state_.store(Paused, std::memory_order_release);
  }
  changed_.notify_all();
  active_ = false;
}

// Suppose Pause and Resume follow each other during a round. Resume sleeps until the round ends
// and the worker sees Paused, sets idle_ and notifies; then it stores the text and Running, and
// the next round gets that text. While the host is active, the call does nothing and the text is
// dropped.
void PluginWorkerHost::Resume(std::string_view text) {
  if (active_) return;
  {
    std::unique_lock<std::mutex> lock(lock_);
    // The worker finishes its round before it takes the new message.
    if (thread_ != nullptr) changed_.wait(lock, [this] { return idle_; });
    message_.assign(text);
    state_.store(Running, std::memory_order_release);
  }
  changed_.notify_all();
  active_ = true;
}

// woken_ remembers a Signal that came before the wait; several of them count as one. A state
// change ends the wait too, and RunWorker then looks at the new state.
void PluginWorkerHost::WaitForWake() {
  std::unique_lock<std::mutex> lock(lock_);
  changed_.wait(lock, [this] { return woken_ || state_.load(std::memory_order_acquire) != Running; });
  woken_ = false;
}

void PluginWorkerHost::Signal() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    woken_ = true;
  }
  changed_.notify_all();
}

void PluginWorkerHost::ThreadEntry(void* host) { static_cast<PluginWorkerHost*>(host)->RunWorker(); }

void PluginWorkerHost::RunWorker() {
  Thread::SetName(Thread::GetCurrent(), ThreadName);
  std::string text;
  {
    std::lock_guard<std::mutex> lock(lock_);
    text = startText_;
  }
  // Runs even when the host was started paused, since the loop below is the first to look at the
  // state.
  if (callables_.start) callables_.start(text);
  for (;;) {
    std::string message;
    {
      std::unique_lock<std::mutex> lock(lock_);
      // Signal and spurious wake-ups also end the wait, so the state is tested again each time.
      while (state_.load(std::memory_order_acquire) == Paused) {
        idle_ = true;
        changed_.notify_all();
        changed_.wait(lock);
      }
      if (state_.load(std::memory_order_acquire) == Stopping) break;
      idle_ = false;
      // Swapping with an empty string clears message_, so a message reaches one round and the
      // following ones get empty text.
      message.swap(message_);
    }
    const bool more = callables_.run ? callables_.run(message) : false;
    if (!more) WaitForWake();
  }
  if (callables_.stop) callables_.stop();
  std::lock_guard<std::mutex> lock(lock_);
  idle_ = true;
  changed_.notify_all();
}

void PluginWorkerHost::BoostStep() {
  PluginWorkerHost* host = g_host;
  if (host == nullptr) return;
  const bool wanted = host->boostWanted_.load(std::memory_order_relaxed);
  if (wanted == host->boostApplied_) return;
  if (wanted) {
    // The worker pool runs with the boost's priority and affinity too.
    if (WorkerPool != nullptr) {
      host->savedPoolValue_ = WorkerPool->SetPriority(BoostPoolValue.Value());
      host->savedPoolAffinity_ = WorkerPool->SetAffinity(BoostAffinity.Value());
    }
    if (host->thread_ != nullptr) {
      host->savedPriority_ = Thread::SetPriority(host->thread_, BoostPriority.Value());
      // Widened through uint32_t so that a negative setting is not sign-extended: -1 becomes
      // 0xFFFFFFFF, not 64 set bits.
      host->savedAffinity_ = static_cast<int64_t>(
          Thread::SetAffinity(host->thread_, static_cast<uint64_t>(static_cast<uint32_t>(BoostAffinity.Value()))));
    }
    host->boostApplied_ = true;
    return;
  }
  // Only what was saved is put back, and only when all of it was.
  if (host->thread_ != nullptr && WorkerPool != nullptr && host->savedPoolValue_ != -1 &&
      host->savedPoolAffinity_ != -1 && host->savedPriority_ != -1 && host->savedAffinity_ != -1) {
    WorkerPool->SetPriority(host->savedPoolValue_);
    WorkerPool->SetAffinity(host->savedPoolAffinity_);
    Thread::SetPriority(host->thread_, host->savedPriority_);
    Thread::SetAffinity(host->thread_, static_cast<uint64_t>(host->savedAffinity_));
  }
  // -1 marks a value as not saved, which keeps a later restore from using values of an earlier
  // boost.
  host->savedPoolValue_ = -1;
  host->savedPoolAffinity_ = -1;
  host->savedPriority_ = -1;
  host->savedAffinity_ = -1;
  host->boostApplied_ = false;
}

}  // namespace engine
