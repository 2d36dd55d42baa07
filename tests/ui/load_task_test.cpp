// Load tasks: callables chained to texture-load outcomes, and the task of a
// texture request through the request registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "render/scene/texture_requests.h"
#include "ui/hud/load_task.h"

namespace engine::testing_ui {
namespace {

// Checks in which order, and with what, a task's callables run. Seen makes callables that append
// "name=value" for a resolved task or "name!code message" for a failed one, so a missing, extra or
// misplaced call changes the log. The callables keep a pointer to their Seen, which must therefore
// outlive any task that can still settle. The last test settles tasks through the request
// registry, with the texture's streaming flags set by hand.
struct Seen {
  std::vector<std::string> log;
  LoadTaskValueCallable Value(const char* name) {
    return [this, name](const int32_t* v) { log.push_back(std::string(name) + "=" + std::to_string(*v)); };
  }
  LoadTaskErrorCallable Error(const char* name) {
    return [this, name](const LoadTaskError* e) {
      log.push_back(std::string(name) + "!" + std::to_string(e->code) + " " + std::string(e->message.View()));
    };
  }
};

TEST(LoadTaskTest, ThenOnASettledTaskRunsAtOnceAndReturnsASettledTask) {
  Seen seen;
  LoadTaskRef task = LoadTask::CreateResolved(0);
  LoadTaskRef next = LoadTaskThen(task.Get(), seen.Value("a"), seen.Error("a"));
  EXPECT_EQ(seen.log, (std::vector<std::string>{"a=0"}));
  EXPECT_EQ(next->State(), FutureState::Resolved);
  EXPECT_EQ(next->Value(), 0);

  LoadTaskRef failed = LoadTask::CreateFailed(7, "gone");
  LoadTaskRef after = LoadTaskThen(failed.Get(), seen.Value("b"), seen.Error("b"));
  EXPECT_EQ(seen.log.back(), "b!7 gone");
  EXPECT_EQ(after->State(), FutureState::Failed);
  EXPECT_EQ(after->GetErrorCode(), 7);
  EXPECT_EQ(after->GetErrorMessage(), "gone");
  // A null task gives an empty reference, so callers can test the result instead of the argument.
  EXPECT_FALSE(LoadTaskThen(nullptr, seen.Value("c"), {}));
}

TEST(LoadTaskTest, ChainsPassTheFirstOutcomeOnAndATaskKeepsOneContinuation) {
  Seen seen;
  LoadTaskRef first = LoadTask::Create();
  LoadTaskRef second = LoadTaskThen(first.Get(), seen.Value("1"), seen.Error("1"));
  // With no value callable the task still forwards what it receives; the failure below passes
  // through it to the fourth.
  LoadTaskRef third = LoadTaskThen(second.Get(), {}, seen.Error("2"));  // empty value callable
  LoadTaskRef fourth = LoadTaskThen(third.Get(), seen.Value("3"), seen.Error("3"));
  EXPECT_TRUE(seen.log.empty());
  // The whole chain runs inside this call, from the first continuation to the last, so the log is
  // complete when it returns.
  first->Fail(3, "bad");
  EXPECT_EQ(seen.log, (std::vector<std::string>{"1!3 bad", "2!3 bad", "3!3 bad"}));
  EXPECT_EQ(fourth->GetErrorMessage(), "bad");

  // A second continuation replaces the first, which never runs.
  seen.log.clear();
  LoadTaskRef source = LoadTask::Create();
  LoadTaskRef dropped = LoadTaskThen(source.Get(), seen.Value("x"), {});
  LoadTaskRef kept = LoadTaskThen(source.Get(), seen.Value("y"), {});
  source->Resolve(5);
  EXPECT_EQ(seen.log, (std::vector<std::string>{"y=5"}));
  // The source no longer refers to the replaced continuation, so nothing settles that task: it
  // stays pending rather than failing.
  EXPECT_TRUE(dropped->IsPending());
  EXPECT_EQ(kept->Value(), 5);

  // A continuation the caller made: another task follows.
  LoadTaskRef follower = LoadTask::Create();
  LoadTaskRef failing = LoadTask::Create();
  // The failure reaches both the follower passed in and the task returned, each with code 9.
  LoadTaskRef tail = LoadTaskThenContinuation(failing.Get(), LoadTaskContinuationRef(follower));
  failing->Fail(9, "late");
  EXPECT_EQ(follower->GetErrorCode(), 9);
  EXPECT_EQ(tail->GetErrorCode(), 9);
}

TEST(LoadTaskTest, ATextureRequestSettlesItsTaskOnceLoadedAndACancelledOneNever) {
  platform::RenderDevice device{64, 64};
  platform::TextureRegister named;
  TextureRequestRegistry registry{&named};
  platform::Texture* texture = named.CreateTexture("streamed", 0x10, 1, nullptr);
  texture->hasStreamingInfo = true;
  // Streamed without the resident bit means still loading, so the first Flush settles nothing.
  // Adding the resident bit later lets the second Flush resolve the request that is still
  // registered.
  texture->streamingFlags = TextureStreamedBit;  // loading

  Seen seen;
  auto* loaded = new TextureRequest();
  auto* cancelled = new TextureRequest();
  ASSERT_TRUE(registry.Register(loaded, &texture, 1, 1));
  ASSERT_TRUE(registry.Register(cancelled, &texture, 1, 1));
  LoadTaskRef a = LoadTaskThen(loaded->Completion(), seen.Value("loaded"), seen.Error("loaded"));
  LoadTaskRef b = LoadTaskThen(cancelled->Completion(), seen.Value("cancelled"), seen.Error("cancelled"));
  // A reference of the test's own lets the task be examined after its request is gone; the final
  // count of 1 shows that the request gave its share back.
  LoadTaskRef task = LoadTaskRef::Share(cancelled->Completion());
  registry.ReleaseRequest(cancelled);
  registry.Flush();
  EXPECT_TRUE(seen.log.empty());  // still loading

  texture->streamingFlags = TextureStreamedBit | TextureResidentBit;
  registry.Flush();
  EXPECT_EQ(seen.log, (std::vector<std::string>{"loaded=0"}));
  EXPECT_EQ(a->Value(), 0);
  EXPECT_TRUE(b->IsPending());
  // The cancelled request goes with its task unsettled.
  TextureRequest::Release(cancelled);
  TextureRequest::Release(loaded);
  EXPECT_TRUE(task->IsPending());
  EXPECT_EQ(task->RefCount(), 1);
}

}  // namespace
}  // namespace engine::testing_ui
