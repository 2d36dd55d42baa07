/*
 * Checks the service that runs timers once when due and tickers on each full tick, and the module
 * that creates it and hooks it to the frame. Timers and tickers draw their ids from one counter,
 * and changes made by a callback wait until the run is over. Most tests use a service of their own
 * and log tags in the order callbacks run; the module tests use the global one between Init and
 * Shutdown.
 */
#include "services/session/timer_service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/jobs/frame_tick.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/native_class.h"
#include "services/session/message_session_module1.h"
#include "services/session/session_classes.h"

namespace engine {
namespace {

class TimerServiceTest : public ::testing::Test {
 protected:
  // Stored callbacks point at log_, which is destroyed before service_, so they are dropped here
  // while it still exists.
  void TearDown() override { service_.Clear(); }
  Callable<void()> Record(int32_t tag) {
    std::vector<int32_t>* log = &log_;
    return Callable<void()>([log, tag] { log->push_back(tag); });
  }
  TimerService service_;
  std::vector<int32_t> log_;
};

TEST_F(TimerServiceTest, IdsRunAcrossTimersAndTickersAndRemovalIsIdempotent) {
  int32_t a = 0, b = 0, c = 0;
  // Ids start at 1 in a new service, and the ticker continues the timers' count with 3.
  ASSERT_TRUE(service_.AddTimer(&a, Record(1), 1.0f));
  ASSERT_TRUE(service_.AddTimer(&b, Record(2), 2.0f));
  ASSERT_TRUE(service_.AddTicker(&c, Record(3)));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 3);

  service_.RemoveTimer(a);
  service_.RemoveTimer(a);
  service_.RemoveTimer(99);
  service_.RemoveTicker(a);  // a timer's id is not a ticker's
  EXPECT_EQ(service_.timers.count, 1);
  EXPECT_EQ(service_.tickers.count, 1);

  // Passes the due time 2.0 of timer b; timer a would have been due too but was removed.
  service_.Tick(2.5f);
  EXPECT_EQ(log_, (std::vector<int32_t>{3, 2}));  // tickers first, then due timers
  EXPECT_EQ(service_.timers.count, 0);
  service_.Tick(1.0f);
  EXPECT_EQ(log_, (std::vector<int32_t>{3, 2, 3}));  // a ticker stays, a timer fires once
}

TEST_F(TimerServiceTest, ZeroDelayFiresOnTheFirstTickReachingTheMinimum) {
  service_.Tick(1.0f);
  int32_t id = 0;
  ASSERT_TRUE(service_.AddTimer(&id, Record(7), 0.0f));
  // Half the minimum is ignored altogether: nothing fires and the time does not add up, so elapsed
  // stays at the 1.0 of the first tick.
  service_.Tick(TimerMinimumTick * 0.5f);
  EXPECT_TRUE(log_.empty());
  EXPECT_FLOAT_EQ(service_.elapsed, 1.0f);  // a short frame does not advance the service
  service_.Tick(TimerMinimumTick);
  EXPECT_EQ(log_, (std::vector<int32_t>{7}));
}

TEST_F(TimerServiceTest, BadDelaysAreRefused) {
  for (float delay : {std::nanf(""), -0.5f, INFINITY}) {
    // Starts at 5 to show that a refused call writes 0 to the id.
    int32_t id = 5;
    EXPECT_FALSE(service_.AddTimer(&id, Record(1), delay)) << delay;
    EXPECT_EQ(id, 0);
  }
  EXPECT_EQ(service_.timers.count, 0);
  // A refused timer uses up no id, so the next accepted one would still get 1.
  EXPECT_EQ(service_.lastId, 0);
}

TEST_F(TimerServiceTest, TimersCloserThanASecondKeepTheirDueOrder) {
  int32_t id = 0;
  // Both due times share the whole second 0, so comparing whole seconds would tie them. At 0.5
  // only the first is due; the second follows when the time reaches 1.0.
  service_.AddTimer(&id, Record(1), 0.2f);
  service_.AddTimer(&id, Record(2), 0.9f);  // later due: must not jump ahead
  service_.Tick(0.5f);
  EXPECT_EQ(log_, (std::vector<int32_t>{1}));
  service_.Tick(0.5f);
  EXPECT_EQ(log_, (std::vector<int32_t>{1, 2}));
}

TEST_F(TimerServiceTest, ChangesDuringARunApplyWhenItEnds) {
  TimerService* service = &service_;
  std::vector<int32_t>* log = &log_;
  int32_t tickerId = 0;
  int32_t added = 0;
  // The ticker adds a due timer and a ticker, and removes itself.
  service_.AddTicker(&tickerId, Callable<void()>([service, log, &tickerId, &added] {
                       log->push_back(10);
                       service->AddTimer(&added, Callable<void()>([log] { log->push_back(11); }), 0.0f);
                       int32_t ticker = 0;
                       service->AddTicker(&ticker, Callable<void()>([log] { log->push_back(12); }));
                       service->RemoveTicker(tickerId);
                     }));
  int32_t first = 0;
  // A timer that removes a later timer and adds one due now.
  int32_t later = 0;
  // Captures later by reference, as that timer is only added below and gets its id after this
  // callback is made.
  service_.AddTimer(&first, Callable<void()>([service, log, &later] {
                      log->push_back(20);
                      service->RemoveTimer(later);
                      int32_t again = 0;
                      service->AddTimer(&again, Callable<void()>([log] { log->push_back(21); }), 0.0f);
                    }),
                    0.0f);
  service_.AddTimer(&later, Record(30), 5.0f);

  service_.Tick(1.0f);
  // 11, 12 and 21 were added during the run, so none of them ran in it, although the timers had no
  // delay.
  EXPECT_EQ(log_, (std::vector<int32_t>{10, 20}));
  // 1 is the ticker, 2 and 3 the two timers, so the first id given out during the run is 4.
  EXPECT_EQ(added, 4);  // ids are handed out at once
  // The ticker that removed itself is gone, and the one it added has taken its place.
  EXPECT_EQ(service_.tickers.count, 1);
  EXPECT_EQ(service_.timers.count, 2);  // the two zero-delay timers; the removed one is gone
  log_.clear();
  service_.Tick(1.0f);
  // Tickers come first. Both timers were added with zero delay in the same tick, and the one added
  // later, 21, runs before 11.
  EXPECT_EQ(log_, (std::vector<int32_t>{12, 21, 11}));
}

TEST(TimerServiceModuleTest, InitTicksOncePerFrameAndShutdownFreesEverything) {
  // Other parts may have callbacks registered already, so the test compares with this count and
  // not with zero.
  const int32_t callbacks = PostFrameCallbackCount();
  ASSERT_TRUE(MessageSessionModule1::Init(nullptr));
  TimerService* service = TimerService::Get();
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(PostFrameCallbackCount(), callbacks + 1);
  int32_t id = 0;
  int32_t ticks = 0;
  service->AddTicker(&id, Callable<void()>([&ticks] { ++ticks; }));
  service->Tick(0.5f);
  EXPECT_EQ(ticks, 1);
  // Deletes the service, so the pointer above must not be used after this. It also drops the
  // ticker that refers to the local ticks.
  MessageSessionModule1::Shutdown(nullptr);
  EXPECT_EQ(TimerService::Get(), nullptr);
  EXPECT_EQ(PostFrameCallbackCount(), callbacks);
  TimerService::TickGlobal();  // no service: nothing
  MessageSessionModule1::Shutdown(nullptr);  // a second shutdown is harmless
}

TEST(TimerServiceModuleTest, TheModuleLoadsItsClassesFromInitToShutdown) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  // Has to come before Init, which registers the class handlers in the environment installed at
  // that time.
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  constexpr uint32_t kClasses[] = {DetailRecordClassHash,     SessionRequestClassHash,      ServiceObjectAClassHash,
                                   ServiceObjectBClassHash,   ServiceObjectCClassHash,      ServiceObjectDClassHash,
                                   EntryRecordClassHash,      FlowIdleStateClassHash,       FlowRequestingStateClassHash,
                                   FlowJoinedStateClassHash,  FlowSuspendedStateClassHash};
  ASSERT_TRUE(MessageSessionModule1::Init(nullptr));
  for (uint32_t hash : kClasses) {
    EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;
    // Building by hash runs the handler Init registered, and that sets the class handle checked
    // next.
    environment.BuildClass(hash);  // the module's loader defines it
    EXPECT_TRUE(SessionClassHandle(hash)->IsSet()) << std::hex << hash;
  }
  MessageSessionModule1::Shutdown(nullptr);
  // Shutdown has to undo both halves: the handlers in the environment and the class handles, which
  // would otherwise keep classes of a VM that is about to go.
  for (uint32_t hash : kClasses) {
    EXPECT_EQ(environment.HandlerCount(hash), 0) << std::hex << hash;
    EXPECT_FALSE(SessionClassHandle(hash)->IsSet()) << std::hex << hash;
  }
  EXPECT_EQ(TimerService::Get(), nullptr);
  // Both the environment and the VM are locals, so the previous environment is put back before
  // they are destroyed.
  SetScriptEnvironment(previous);
}

}  // namespace
}  // namespace engine
