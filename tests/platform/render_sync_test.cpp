/*
 * Checks by hand-driven steps that a device task finishes after its given number of steps and that
 * a named lock tells whether it is held.
 */
#include "platform/render/render_sync.h"

#include <gtest/gtest.h>

namespace engine::platform {
namespace {

TEST(RenderSyncTest, TasksCompleteOnWaitAndLocksRecordWhoHoldsThem) {
  DeviceTask* task = DeviceTask::Create(3);
  ASSERT_NE(task, nullptr);
  int32_t done = -1;
  int32_t total = -1;
  // A wait of 0 takes no step. Step takes the first of three, Wait(100) the second and Wait(1000)
  // the last.
  EXPECT_FALSE(task->Wait(0));
  EXPECT_FALSE(task->Step());
  task->Progress(&done, &total);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(total, 3);
  EXPECT_FALSE(task->Wait(100));  // one step per wait
  EXPECT_TRUE(task->Wait(1000));
  task->AddRef();
  EXPECT_EQ(task->Release(), 1);
  EXPECT_EQ(task->Release(), 0);

  NamedLock lock("render");
  EXPECT_FALSE(lock.IsHeld());
  lock.Lock();
  EXPECT_TRUE(lock.IsHeld());
  lock.Unlock();
  NamedLock jobs("render jobs");
  SyncEvent event(true, true);
  EXPECT_TRUE(jobs.WaitForEvent(&event, "test wait"));
  EXPECT_STREQ(jobs.lastWait, "test wait");
  EXPECT_FALSE(jobs.IsHeld());
}

}  // namespace
}  // namespace engine::platform
