/*
 * Checks that a per-frame callback joins the post-frame list, not the scene unload list, and that
 * removing it a second time reports false.
 */
#include <gtest/gtest.h>

#include "core/jobs/frame_tick.h"
#include "core/scene/scene_hooks.h"

namespace engine {
namespace {

void EveryFrame() {}

TEST(PerFrameCallbacks, GoOnTheFrameListAndNotOnTheSceneUnloadList) {
  // Other callbacks may already be listed, so later counts are compared with these.
  const int32_t frame = PostFrameCallbackCount();
  const int32_t unload = SceneHookCount(SceneHookList::SceneUnload);
  ASSERT_TRUE(AddPerFrameCallback(&EveryFrame));
  EXPECT_EQ(PostFrameCallbackCount(), frame + 1);
  EXPECT_EQ(SceneHookCount(SceneHookList::SceneUnload), unload);
  EXPECT_TRUE(RemovePerFrameCallback(&EveryFrame));
  EXPECT_EQ(PostFrameCallbackCount(), frame);
  EXPECT_FALSE(RemovePerFrameCallback(&EveryFrame));
}

}  // namespace
}  // namespace engine
