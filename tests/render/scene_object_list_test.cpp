/*
 * Checks a process-wide list of weak references to script objects, rebuilt from the live model
 * objects on each refresh and copied out on request. The first test calls the refresh by hand to
 * show what a copy holds between two refreshes. The second goes through start and stop, which
 * install a hook slot and add the refresh to the frame scheduler's pre-graph functions. That state
 * outlives a single test, so the fixture stops the list both before and after each one.
 */
#include "render/scene/scene_object_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/jobs/frame_scheduler.h"
#include "engine/hook_directory.h"
#include "platform/scriptvm/script_vm.h"
#include "tests/core/model_test_support.h"

namespace engine {
namespace {

// The object model's live objects, two of them with script objects.
class SceneObjectListTest : public ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    StopSceneObjectList();
    DeclareType("list lamp", "test/lamp");
    objectClass_ = vm_.CreateClass("SceneObjectListObject");
    for (int i = 0; i < 3; ++i) {
      objects_[i] = Spawn("list lamp");
      ASSERT_NE(objects_[i], nullptr);
    }
    // Object 1 stays without a script object: it is the one a refresh has to skip, so two entries
    // are expected from three spawned objects.
    for (int i : {0, 2}) vm_.CreateObject(vm_.ObjectAllocator(), objectClass_, &objects_[i]->scriptObject);
    ASSERT_TRUE(objects_[2]->scriptObject);
  }
  void TearDown() override {
    StopSceneObjectList();
    ModelFixture::TearDown();
  }
  // Weak references are resolved here, at the call, so an object killed after the refresh shows up
  // as a null entry and not as a shorter list.
  static std::vector<void*> Listed() {
    std::vector<WeakRef> refs;
    CopySceneObjectList(&refs);
    std::vector<void*> targets;
    for (const WeakRef& r : refs) targets.push_back(r.Get());
    return targets;
  }
  static bool PreGraphHas(FrameScheduler::PlainFunction function) {
    const EngineArray& functions = GetFrameScheduler().preGraphFunctions;
    for (int32_t i = 0; i < functions.count; ++i)
      if (ArrayAt<FrameScheduler::PlainFunction>(functions, i) == function) return true;
    return false;
  }

  platform::ScriptVm vm_;
  ClassRef objectClass_;
  CompositeObject* objects_[3] = {};
};

TEST_F(SceneObjectListTest, TheCopyHoldsTheLiveObjectsScriptObjectsInTheOrderMadeUntilTheNextRefresh) {
  EXPECT_TRUE(Listed().empty()) << "nothing before the first copy";
  RefreshSceneObjectList();
  const std::vector<void*> both{objects_[0]->scriptObject.Get(), objects_[2]->scriptObject.Get()};
  EXPECT_EQ(Listed(), both) << "an object without a script object is left out";

  // A destroyed script object reads null at once; an object made since
  // joins at the next refresh.
  vm_.KillObject(objects_[0]->scriptObject.Get());
  CompositeObject* late = Spawn("list lamp");
  ASSERT_NE(late, nullptr);
  vm_.CreateObject(vm_.ObjectAllocator(), objectClass_, &late->scriptObject);
  // The killed object keeps its place as null and the late one is still absent, since only a
  // refresh rebuilds the list.
  EXPECT_EQ(Listed(), (std::vector<void*>{nullptr, objects_[2]->scriptObject.Get()}));
  RefreshSceneObjectList();
  EXPECT_EQ(Listed(), (std::vector<void*>{objects_[2]->scriptObject.Get(), late->scriptObject.Get()}));

  // One empty reference already in the vector plus the two listed makes three.
  std::vector<WeakRef> appended(1);
  CopySceneObjectList(&appended);
  EXPECT_EQ(appended.size(), 3u) << "appended to what the caller has";
  CopySceneObjectList(nullptr);
}

TEST_F(SceneObjectListTest, StartingCopiesAtOnceAndBeforeEveryFrameAndStoppingUndoesIt) {
  const HookSlot* slot = FindHookSlot("SceneObjectListSource");
  ASSERT_NE(slot, nullptr);
  EXPECT_FALSE(slot->installed());
  // Taken as a baseline because other functions may already be registered; only the difference of
  // one counts.
  const int32_t functions = GetFrameScheduler().preGraphFunctions.count;
  StartSceneObjectList();
  StartSceneObjectList();
  EXPECT_TRUE(slot->installed());
  EXPECT_TRUE(PreGraphHas(&RefreshSceneObjectList));
  EXPECT_EQ(GetFrameScheduler().preGraphFunctions.count, functions + 1) << "one refresh for two starts";
  // No frame has run yet, so these two entries come from the copy made by the start itself.
  EXPECT_EQ(Listed().size(), 2u);
  StopSceneObjectList();
  EXPECT_FALSE(slot->installed());
  EXPECT_FALSE(PreGraphHas(&RefreshSceneObjectList));
  EXPECT_TRUE(Listed().empty()) << "the copy goes with the shutdown";
}

}  // namespace
}  // namespace engine
