/*
 * The tests run a plug-in host whose work happens on a thread of its own, and follow that thread
 * through a queue of events. The fixture's callables write what they are given into the queue, and
 * the test thread takes the events out one by one, which checks their order and waits for the
 * worker at the same time. The boost is different: the test calls its step directly and compares
 * the worker pool's values before and after.
 */
#include "input/app/plugin_worker_host.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "core/events/engine_hooks.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/job_node.h"
#include "engine/jobs/core_job.h"
#include "input/input_settings.h"
#include "input/app/plugin_channel.h"

namespace engine {
namespace {

// What the worker's thread saw, handed to the test thread in order.
struct Seen {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::string> events;
  // The lock is released before the notification, so the woken thread does not run straight into a
  // held mutex.
  void Add(std::string event) {
    {
      std::lock_guard<std::mutex> guard(lock);
      events.push_back(std::move(event));
    }
    changed.notify_all();
  }
  // It blocks without a time limit, so call it only when an event is due. The condition also
  // covers an event added before the wait began and a wake-up without cause.
  std::string Next() {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return !events.empty(); });
    std::string event = events.front();
    events.pop_front();
    return event;
  }
};

class NullHandler : public PluginHandler {
 public:
  void OnAttached(PluginChannel*) override { ++attached; }
  void OnDetached() override {}
  void OnMessage(const TextRef&, const TextListRef&) override {}
  int attached = 0;
};

class WorkerHostTest : public ::testing::Test {
 protected:
  // The callables run on the worker's thread and reach into the fixture, so the host must be gone
  // before the fixture's members are; TearDown sees to that.
  void SetUp() override {
    PluginWorkerCallables callables;
    callables.start = [this](std::string_view text) { seen.Add("start " + std::string(text)); };
    callables.run = [this](std::string_view message) {
      seen.Add("run " + std::string(message));
      return false;
    };
    callables.stop = [this] { seen.Add("stop"); };
    host = PluginWorkerHost::Create(callables);
    ASSERT_NE(host, nullptr);
  }
  // The boost test destroys the host itself, so Destroy has to accept a second call.
  void TearDown() override {
    PluginWorkerHost::Destroy();
    ReleasePluginChannel();
  }
  Seen seen;
  PluginWorkerHost* host = nullptr;
};

TEST_F(WorkerHostTest, OneHostAtATimeAndScriptsSeeIt) {
  EXPECT_EQ(PluginWorkerHost::Create(PluginWorkerCallables{}), nullptr);
  EXPECT_EQ(PluginWorkerHost::Get(), host);
  EXPECT_TRUE(IsPluginLoaded());
  EXPECT_EQ(GetPluginHostInterface(), host);
}

TEST_F(WorkerHostTest, PausedStartResumePauseSignalAndStop) {
  NullHandler handler, other;
  host->Start("hello", false, 42, &handler);
  EXPECT_EQ(seen.Next(), "start hello");
  EXPECT_FALSE(host->IsActive());
  EXPECT_EQ(host->Parameter(), 42u);
  host->Resume("go");
  EXPECT_EQ(seen.Next(), "run go");
  EXPECT_TRUE(host->IsActive());
  // A signal carries no text, so the worker runs with an empty message and the event is "run "
  // with nothing behind it.
  SignalPluginHost();
  EXPECT_EQ(seen.Next(), "run ");
  host->Pause();
  host->Resume("again");
  EXPECT_EQ(seen.Next(), "run again");

  host->Start("twice", true, 7, &other);  // logs; nothing new
  EXPECT_EQ(handler.attached, 1);
  EXPECT_EQ(other.attached, 0);
  EXPECT_EQ(host->Parameter(), 42u);
  EXPECT_EQ(CountHookFunction(GetFrameScheduler().preGraphFunctions, &PluginWorkerHost::BoostStep), 1);

  host->Stop();
  EXPECT_EQ(seen.Next(), "stop");
  EXPECT_FALSE(host->HasThread());
  // The channel and its handler outlast Stop. The handler is a local of this test, so it is
  // detached before it goes out of scope.
  PluginChannel* channel = ProcessPluginChannel();
  ASSERT_NE(channel, nullptr);
  channel->DetachHandler();
}

TEST_F(WorkerHostTest, TheBoostFollowsTheWorkersWishAndRestoresOnlyWhatItSaved) {
  PluginWorkerHost::BoostStep();  // nothing wanted, nothing applied
  EXPECT_FALSE(host->BoostApplied());
  // The wish is withdrawn before a step sees it; only its state at the step counts.
  host->SetBoostWanted(true);
  host->SetBoostWanted(false);
  PluginWorkerHost::BoostStep();
  EXPECT_FALSE(host->BoostApplied());
  NullHandler handler;
  host->Start("", true, 0, &handler);
  EXPECT_EQ(seen.Next(), "start ");
  host->SetBoostWanted(true);
  PluginWorkerHost::BoostStep();
  EXPECT_TRUE(host->BoostApplied());
  PluginWorkerHost::BoostStep();
  EXPECT_TRUE(host->BoostApplied());
  host->SetBoostWanted(false);
  PluginWorkerHost::BoostStep();
  EXPECT_FALSE(host->BoostApplied());

  // With a worker pool its priority and affinity are boosted and restored.
  ThreadPool* pool = new ThreadPool("boosted", 1, 2, 16, -1, 0, false);
  // After the swap the local holds the previous pool, and the second swap must come before the
  // delete. The new pool starts with priority 2 and affinity 0, so the boost to 7 and 1 has to end
  // at those values.
  std::swap(WorkerPool, pool);
  const int32_t savedValue = BoostPoolValue.Value(), savedAffinity = BoostAffinity.Value();
  BoostPoolValue.SetValue(7);
  BoostAffinity.SetValue(1);
  host->SetBoostWanted(true);
  PluginWorkerHost::BoostStep();
  EXPECT_EQ(WorkerPool->GetPriority(), 7);
  EXPECT_EQ(WorkerPool->GetAffinity(), 1);
  host->SetBoostWanted(false);
  PluginWorkerHost::BoostStep();
  EXPECT_EQ(WorkerPool->GetPriority(), 2);
  EXPECT_EQ(WorkerPool->GetAffinity(), 0);
  BoostPoolValue.SetValue(savedValue);
  BoostAffinity.SetValue(savedAffinity);
  std::swap(WorkerPool, pool);
  delete pool;
  host->Stop();
  ProcessPluginChannel()->DetachHandler();
  PluginWorkerHost::Destroy();
  EXPECT_EQ(CountHookFunction(GetFrameScheduler().preGraphFunctions, &PluginWorkerHost::BoostStep), 0);
  EXPECT_FALSE(IsPluginLoaded());
}

}  // namespace
}  // namespace engine
