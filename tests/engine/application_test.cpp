/*
 * Drives RunEngine on small Application objects and pins down the order, the count and the result
 * of what it calls. Recorder puts a logging function on each hook phase, on the frame callbacks,
 * the frame function and both module functions, so that a run becomes a list of strings to
 * compare. Hooks live in the HookLists service of the registry handed to the application, which is
 * why tests that expect phase events build a HookedRegistry first. Other tests cover quitting,
 * nested runs, swapping the frame function mid-frame and parsing the command-line switches.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/startup/hook_lists.h"
#include "engine/startup/service_registry.h"
#include "engine/application.h"

namespace engine {
namespace {

// Indexed by the numeric value of HookPhase, so the order here must follow the enum; a phase
// inserted there without a name here would shift the expected event lists.
const char* const PhaseNames[HookPhaseCount] = {
    "configure", "install",     "before-modules", "started",
    "before-frames", "after-frames", "before-shutdown", "after-shutdown",
};

// Records every call that a run makes, in order.
struct Recorder {
  std::vector<std::string> events;
  // The first registry passed to a hook or module function; later calls are compared with it.
  ServiceRegistry* seenRegistry = nullptr;
  bool registryMismatch = false;

  // A null first argument is not remembered, so the next call sets the reference instead.
  void Saw(ServiceRegistry* registry) {
    if (!seenRegistry) seenRegistry = registry;
    if (registry != seenRegistry) registryMismatch = true;
  }

  // AddHook's result is not checked here: on an application without a HookLists service the hooks
  // are refused and only the frame events get recorded. The lambdas hold a plain pointer to this
  // recorder, so it has to outlive the run.
  void Attach(Application& app) {
    for (uint32_t p = 0; p < HookPhaseCount; ++p) {
      // p is captured by value because the loop variable is gone by the time the hook runs.
      app.AddHook(static_cast<HookPhase>(p), [this, p](ServiceRegistry* registry) {
        Saw(registry);
        events.push_back(PhaseNames[p]);
      });
    }
    app.FrameBeginCallbacks().Add(this, [this](Application& a) {
      events.push_back("begin " + std::to_string(a.FrameCount()));
    });
    app.FrameEndCallbacks().Add(this, [this](Application& a) {
      events.push_back("end " + std::to_string(a.FrameCount()));
    });
    app.SetFrameFunction([this](Application& a) { events.push_back("frame " + std::to_string(a.FrameCount())); });
  }

  // initResult is what the module start reports to RunEngine; false takes the run down the
  // failed-start path.
  StartupDescriptor Descriptor(bool initResult) {
    StartupDescriptor descriptor;
    descriptor.initModules = [this, initResult](ServiceRegistry* registry) {
      Saw(registry);
      events.push_back("init");
      return initResult;
    };
    descriptor.shutdownModules = [this](ServiceRegistry* registry) {
      Saw(registry);
      events.push_back("shutdown");
    };
    return descriptor;
  }
};

// A registry that holds the HookLists service, as the start paths build it.
struct HookedRegistry {
  ServiceRegistry registry;
  HookedRegistry() { registry.Set(NewService<HookLists>()); }
  HookLists* Hooks() { return registry.Get<HookLists>(); }
};

TEST(ApplicationTest, RunCallsEverythingInOrder) {
  HookedRegistry hooked;
  Application app(&hooked.registry);
  Recorder recorder;
  recorder.Attach(app);
  // Two frames, numbered 0 and 1. Begin, frame and end of one frame log the same number, so the
  // count goes up after the end callbacks.
  app.SetFrameLimit(2);
  EXPECT_EQ(RunEngine(app, recorder.Descriptor(true)), RunEngineOk);
  const std::vector<std::string> expected = {
      "configure", "install", "before-modules", "init", "started", "before-frames",
      "begin 0", "frame 0", "end 0", "begin 1", "frame 1", "end 1",
      "after-frames", "before-shutdown", "shutdown", "after-shutdown",
  };
  EXPECT_EQ(recorder.events, expected);
  EXPECT_EQ(recorder.seenRegistry, &hooked.registry);
  EXPECT_FALSE(recorder.registryMismatch);
  EXPECT_FALSE(app.IsRunning());
}

// A limit of 0 means no frames at all, not an unlimited run. The application has no registry and
// the descriptor no functions, which still counts as a successful start.
TEST(ApplicationTest, RunsExactlyTheFrameLimit) {
  for (uint64_t limit : {0ull, 1ull, 7ull, 1000ull}) {
    SCOPED_TRACE(limit);
    Application app;
    app.SetHeadless(true);
    app.SetFrameLimit(limit);
    uint64_t frames = 0;
    app.SetFrameFunction([&](Application&) { ++frames; });
    EXPECT_EQ(RunEngine(app, StartupDescriptor{}), RunEngineOk);
    EXPECT_EQ(frames, limit);
    EXPECT_EQ(app.FrameCount(), limit);
  }
}

TEST(ApplicationTest, FailedInitSkipsFramesButStillShutsDown) {
  HookedRegistry hooked;
  Application app(&hooked.registry);
  Recorder recorder;
  recorder.Attach(app);
  app.SetFrameLimit(5);
  int result = RunEngine(app, recorder.Descriptor(false));
  // A false from initModules skips "started", both frame phases and the frames themselves. The
  // three shutdown steps still run, so shutdownModules has to cope with modules that did not come
  // up fully.
  EXPECT_EQ(result, RunEngineStartFailed);
  EXPECT_NE(result, 0);
  const std::vector<std::string> expected = {
      "configure", "install", "before-modules", "init", "before-shutdown", "shutdown", "after-shutdown",
  };
  EXPECT_EQ(recorder.events, expected);
  EXPECT_EQ(app.FrameCount(), 0u);
}

TEST(ApplicationTest, QuitRequestEndsTheRunAfterTheCurrentFrame) {
  // From inside a frame, without a frame limit.
  HookedRegistry hooked;
  Application app(&hooked.registry);
  Recorder recorder;
  recorder.Attach(app);
  // Replaces the frame function that Attach installed, so the event has to be logged here again to
  // keep the recorded list complete.
  app.SetFrameFunction([&](Application& a) {
    recorder.events.push_back("frame " + std::to_string(a.FrameCount()));
    if (a.FrameCount() == 2) a.RequestQuit();
  });
  EXPECT_EQ(RunEngine(app, recorder.Descriptor(true)), RunEngineOk);
  // Frames 0, 1 and 2 ran. The request came while the count was 2, and finishing that frame raised
  // it to 3.
  EXPECT_EQ(app.FrameCount(), 3u);
  ASSERT_GE(recorder.events.size(), 4u);
  // The frame that asked still finishes, then the run ends normally.
  const std::vector<std::string> tail = {"frame 2", "end 2", "after-frames", "before-shutdown", "shutdown",
                                         "after-shutdown"};
  // Compares just the last six events, since the start-up part is covered by the ordering test.
  EXPECT_EQ(std::vector<std::string>(recorder.events.end() - tail.size(), recorder.events.end()), tail);

  // Asked for during start-up: no frame runs, shutdown still does.
  Application early;
  bool shutDown = false;
  StartupDescriptor descriptor;
  descriptor.initModules = [&](ServiceRegistry*) {
    // The request comes before the frame loop exists, so entering the loop must not clear it;
    // otherwise ten frames would run.
    early.RequestQuit();
    return true;
  };
  descriptor.shutdownModules = [&](ServiceRegistry*) { shutDown = true; };
  early.SetFrameLimit(10);
  EXPECT_EQ(RunEngine(early, descriptor), RunEngineOk);
  EXPECT_EQ(early.FrameCount(), 0u);
  EXPECT_TRUE(shutDown);
}

TEST(ApplicationTest, HooksAreTheRegistrysHookLists) {
  HookedRegistry hooked;
  Application app(&hooked.registry);
  // With no frames to run, the phases around the frame loop still take place, which lets the
  // BeforeFrames hook fire.
  app.SetFrameLimit(0);
  std::vector<std::string> events;

  // Added through the application: stored in the service's list of the phase.
  EXPECT_TRUE(app.AddHook(HookPhase::BeforeFrames, [&](ServiceRegistry*) { events.push_back("app"); }));
  EXPECT_EQ(hooked.Hooks()->Count(static_cast<uint32_t>(HookPhase::BeforeFrames)), 1);
  EXPECT_EQ(app.HookCount(HookPhase::BeforeFrames), 1u);
  // Added to the service directly: run by the application at that phase. A
  // hook added while its phase runs waits for the next run of the phase.
  hooked.Hooks()->Append(static_cast<uint32_t>(HookPhase::Configure), [&](ServiceRegistry* registry) {
    events.push_back("service");
    registry->Get<HookLists>()->Append(static_cast<uint32_t>(HookPhase::Configure),
                                       [&](ServiceRegistry*) { events.push_back("late"); });
  });
  EXPECT_EQ(RunEngine(app, StartupDescriptor{}), RunEngineOk);
  EXPECT_EQ(events, (std::vector<std::string>{"service", "app"}));
  // The first run left one "late" hook in the list. This run calls "service", which appends
  // another, then the "late" that was already there. The new one waits, so "late" shows up once
  // and not twice.
  app.RunHooks(HookPhase::Configure);
  EXPECT_EQ(events, (std::vector<std::string>{"service", "app", "service", "late"}));

  // Refused: an empty hook and a phase that does not exist.
  EXPECT_FALSE(app.AddHook(HookPhase::Configure, HookFunction{}));
  EXPECT_FALSE(app.AddHook(static_cast<HookPhase>(HookPhaseCount), [](ServiceRegistry*) {}));

  // Without the service (or without a registry) there is nothing to add to
  // and nothing to run, and the engine still runs.
  ServiceRegistry bare;
  Application withoutService(&bare);
  Application withoutRegistry;
  // Both cases must behave alike: a registry that lacks the service, and a null registry that must
  // not be dereferenced.
  for (Application* without : {&withoutService, &withoutRegistry}) {
    EXPECT_FALSE(without->AddHook(HookPhase::Configure, [](ServiceRegistry*) {}));
    EXPECT_EQ(without->HookCount(HookPhase::Configure), 0u);
    EXPECT_EQ(without->Hooks(), nullptr);
    without->SetFrameLimit(1);
    EXPECT_EQ(RunEngine(*without, StartupDescriptor{}), RunEngineOk);
  }
}

TEST(ApplicationTest, NestedRunIsRefused) {
  Application app;
  app.SetFrameLimit(1);
  int nested = -1;
  // The inner call arrives while the outer run is inside a frame. It has to return its own code
  // without disturbing the outer run, which still ends normally with one frame counted.
  app.SetFrameFunction([&](Application& a) { nested = RunEngine(a, StartupDescriptor{}); });
  EXPECT_EQ(RunEngine(app, StartupDescriptor{}), RunEngineOk);
  EXPECT_EQ(nested, RunEngineAlreadyRunning);
  EXPECT_EQ(app.FrameCount(), 1u);
}

TEST(ApplicationTest, FrameFunctionReplacedFromInsideTakesOverNextFrame) {
  Application app;
  app.SetFrameLimit(3);
  std::vector<std::string> calls;
  std::string big(64, 'o');  // a capture too large to stay inline
  // The function replaces itself and then reads its captured string again. If SetFrameFunction
  // destroyed the running callable at once, that second read would touch freed memory, so the old
  // one must stay alive until it returns. Frame 0 logs both "old" lines; frames 1 and 2 log "new
  // 64".
  app.SetFrameFunction([&calls, &app, big](Application&) {
    calls.push_back("old");
    app.SetFrameFunction([&calls, big](Application&) { calls.push_back("new " + std::to_string(big.size())); });
    calls.push_back("old still " + std::to_string(big.size()));
  });
  EXPECT_EQ(RunEngine(app, StartupDescriptor{}), RunEngineOk);
  const std::vector<std::string> expected = {"old", "old still 64", "new 64", "new 64"};
  EXPECT_EQ(calls, expected);
}

TEST(ApplicationTest, ParsesTheProgramSwitches) {
  struct Good {
    std::vector<const char*> args;
    bool headless;
    uint64_t frames;
  };
  // Switches may come in any order, a repeated --frames takes the last value, and 0 is a real
  // limit distinct from NoFrameLimit.
  const Good good[] = {
      {{"game"}, false, NoFrameLimit},
      {{"game", "--headless"}, true, NoFrameLimit},
      {{"game", "--frames", "120", "--headless"}, true, 120},
      {{"game", "--frames", "0"}, false, 0},
      {{"game", "--frames", "5", "--frames", "6"}, false, 6},
  };
  for (const Good& c : good) {
    RunOptions options;
    char error[128];
    ASSERT_TRUE(ParseRunOptions(static_cast<int>(c.args.size()), c.args.data(), &options, error, sizeof(error)))
        << error;
    EXPECT_EQ(options.headless, c.headless);
    EXPECT_EQ(options.frameLimit, c.frames);
    // Success leaves an empty string in the buffer, which starts out uninitialised here.
    EXPECT_STREQ(error, "");
  }

  struct Bad {
    std::vector<const char*> args;
    const char* fragment;
  };
  // The whole argument must be decimal digits that fit 64 bits. A sign or a leading space is
  // refused although strtoull would accept both, and the twenty nines exceed the largest uint64_t,
  // 18446744073709551615. The message quotes the offending text, so even an empty argument is
  // visible as ''.
  const Bad bad[] = {
      {{"game", "--frames"}, "needs a number"},
      {{"game", "--frames", "abc"}, "'abc'"},
      {{"game", "--frames", "-1"}, "'-1'"},
      {{"game", "--frames", "12x"}, "'12x'"},
      {{"game", "--frames", ""}, "''"},
      {{"game", "--frames", " 5"}, "' 5'"},
      {{"game", "--frames", "99999999999999999999"}, "'99999999999999999999'"},
      {{"game", "--bogus"}, "unknown argument '--bogus'"},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.fragment);
    RunOptions options;
    options.frameLimit = 3;
    char error[128];
    EXPECT_FALSE(ParseRunOptions(static_cast<int>(c.args.size()), c.args.data(), &options, error, sizeof(error)));
    EXPECT_NE(std::strstr(error, c.fragment), nullptr) << error;
    EXPECT_EQ(options.frameLimit, 3u);  // untouched on failure
  }

  // A small error buffer is cut, terminated and not overrun.
  char small[12];
  // Filled with a known letter so that a write past the announced size of 4 can be seen.
  std::memset(small, 'x', sizeof(small));
  const char* args[] = {"game", "--frames", "not-a-number-at-all"};
  // A null options pointer must be tolerated at least on this failing path.
  EXPECT_FALSE(ParseRunOptions(3, args, nullptr, small, 4));
  RunOptions options;
  EXPECT_FALSE(ParseRunOptions(3, args, &options, small, 4));
  // Size 4 leaves room for three characters and the terminator at index 3, so index 4 must still
  // hold its 'x'.
  EXPECT_EQ(std::strlen(small), 3u);
  EXPECT_EQ(small[4], 'x');
}

}  // namespace
}  // namespace engine
