/*
 * Tests services that are shared by the whole process, along with walks over a scene node tree.
 * Named records are loaded into one table, a device call runs under the render lock, and periodic
 * callbacks run either by hand, one pass at a time, or on a thread that has to be stopped. Where a
 * test changes global state, it takes its records, callbacks, device or journal away again before
 * it ends, so that the tests do not depend on each other.
 */
#include "gameobjects/framework/framework_services.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "core/globals/config_variable.h"
#include "core/scene/model_instance.h"
#include "gameobjects/components/node_timing.h"
#include "platform/render/render_device.h"
#include "render/frame/frame_journal.h"

namespace engine {
namespace {

TEST(FrameworkServicesTest, NamedRecordsReplaceWhatTheNameHeld) {
  // Makes a loader whose keys tell which load they came from: source(3) gives 3 * 10 + i, so 30,
  // 31 and 32. A negative count gives a loader that fails and adds nothing.
  auto source = [](int32_t count) {
    return NamedRecordLoader([count](int32_t mode, std::vector<NodeTimingRecord>* out) {
      if (mode != NamedRecordLoadMode || count < 0) return false;
      for (int32_t i = 0; i < count; ++i) {
        NodeTimingRecord record;
        record.key = static_cast<uint32_t>(count * 10 + i);
        out->push_back(record);
      }
      return true;
    });
  };
  // An unknown name gives an empty string, so a lost entry cannot be mistaken for one with keys.
  auto keys = [](std::string_view name) {
    std::string text;
    if (const EngineArray* records = NodeRecordTable().Find(name)) {
      for (int32_t i = 0; i < records->count; ++i) text += std::to_string(ArrayAt<NodeTimingRecord>(*records, i).key) + " ";
    }
    return text;
  };
  // Stored with a backslash and looked up with a slash: both spellings lead to the same entry.
  EXPECT_EQ(LoadNamedRecords("models\\crate", source(3)), 0);
  EXPECT_EQ(keys("models/crate"), "30 31 32 ");
  LoadNamedRecords("models/crate", source(1));
  EXPECT_EQ(keys("models/crate"), "10 ");  // the second array only
  LoadNamedRecords("models/crate", source(-1));
  EXPECT_EQ(keys("models/crate"), "10 ") << "a source without records keeps the old ones";
  // While this is on, a load leaves the table alone although source(2) has records to give. It is
  // global, so it is turned off right after the call.
  SkipNamedRecordData.SetValue(true);
  LoadNamedRecords("models/crate", source(2));
  SkipNamedRecordData.SetValue(false);
  EXPECT_EQ(keys("models/crate"), "10 ");
  NodeRecordTable().Clear();
}

TEST(FrameworkServicesTest, TheLockedDeviceCallTakesAndLeavesTheRenderLock) {
  CallRenderDeviceLocked();  // no device: nothing
  platform::RenderDevice device;
  platform::RenderDevice* previous = platform::SetRenderDevice(&device);
  FrameJournal journal;  // the front end's, whose render lock it is
  FrameJournal* previousJournal = SetFrameJournal(&journal);
  CallRenderDeviceLocked();
  EXPECT_EQ(device.maintenanceSteps, 1);
  EXPECT_FALSE(journal.RenderLock()->IsHeld());
  // Both globals point at locals of this test and must be restored before those are destroyed.
  SetFrameJournal(previousJournal);
  platform::SetRenderDevice(previous);
  ForwardToWorldManager(1);  // no manager: nothing
}

TEST(FrameworkServicesTest, APassRunsTheCallbacksInOrderOverASnapshot) {
  std::string trace;
  // The first callback needs this id before it exists, so it captures the variable by reference;
  // the value is filled in before a pass runs.
  int32_t second = 0;
  const int32_t first = AddPeriodicCallback([&] {
    trace += "a";
    // Removed during the pass: the pass still runs it, the next does not.
    RemovePeriodicCallback(second);
    AddPeriodicCallback(PeriodicCallback());  // empty: refused
  });
  second = AddPeriodicCallback([&] { trace += "b"; });
  ASSERT_GT(first, 0);
  RunPeriodicCallbacksOnce();
  RunPeriodicCallbacksOnce();
  // The first pass adds "a" and "b", the second only "a", which gives "aba".
  EXPECT_EQ(trace, "aba");
  EXPECT_FALSE(RemovePeriodicCallback(second));
  EXPECT_TRUE(RemovePeriodicCallback(first));
  EXPECT_EQ(PeriodicCallbackCount(), 0);
}

TEST(FrameworkServicesTest, TheThreadRunsTheCallbacksUntilStoppedAndJoined) {
  std::mutex m;
  std::condition_variable cv;
  int32_t runs = 0;
  const int32_t id = AddPeriodicCallback([&] {
    std::lock_guard<std::mutex> lock(m);
    ++runs;
    cv.notify_all();
  });
  ASSERT_TRUE(StartPeriodicCallbackThread());
  EXPECT_FALSE(StartPeriodicCallbackThread());
  {
    // Two runs show that the thread repeats its work. The condition also covers runs that came
    // before the wait. The inner block releases the lock before the stop, since a callback still
    // waiting for it would keep the join from finishing.
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return runs >= 2; });
  }
  StopPeriodicCallbackThread();
  EXPECT_FALSE(PeriodicCallbackThreadRunning());
  // Read without the lock, because no other thread touches runs after the join.
  const int32_t after = runs;
  RemovePeriodicCallback(id);
  EXPECT_EQ(runs, after);  // nothing runs once joined
  StopPeriodicCallbackThread();  // not running: nothing
  // A stopped state never enters a pass.
  PeriodicThreadState stopped;
  RunPeriodicCallbacks(&stopped);
}

TEST(FrameworkServicesTest, IndicesAreDrawnOnce) {
  EXPECT_EQ(GetHookKindIndex(), GetHookKindIndex());
  EXPECT_EQ(GetClassSerial(), GetClassSerial());
}

TEST(FrameworkServicesTest, TheFirstAttachedNodeIsFoundInPreOrder) {
  SceneNodeTree tree;
  // Node b lies below a, and a and c lie below the root, so pre-order is root, a, b, c.
  const int32_t root = tree.Add("root", 1, -1, Float3{});
  const int32_t a = tree.Add("a", 2, root, Float3{});
  const int32_t b = tree.Add("b", 3, a, Float3{});
  const int32_t c = tree.Add("c", 4, root, Float3{});
  EXPECT_EQ(FindFirstAttachedNode(&tree, tree.At(root)), nullptr);
  tree.GetNodeAt(c, true);
  tree.GetNodeAt(b, true);
  // Without this bit b would be the answer for the root, as it comes before c.
  tree.At(b)->flagsB |= NodeAttachSkipBit;
  EXPECT_EQ(FindFirstAttachedNode(&tree, tree.At(root)), tree.At(c));
  EXPECT_EQ(FindFirstAttachedNode(&tree, tree.At(c)), tree.At(c));  // a leaf that qualifies
  // The search stays inside the subtree it starts from: b is skipped, and c outside it is not
  // considered.
  EXPECT_EQ(FindFirstAttachedNode(&tree, tree.At(b)), nullptr);
  // The plain walk ends (back at its start) and answers nothing.
  EXPECT_EQ(WalkNodeSubtree(tree.At(root)), nullptr);
  EXPECT_EQ(WalkNodeSubtree(nullptr), nullptr);
}

}  // namespace
}  // namespace engine
