/*
 * Checks the navigation path records, the point follower that walks them, the agent that follows a
 * path, and the line of sight check. The first tests work on native records alone. The
 * NavAgentScript fixture adds a script VM, where paths and agents live inside script objects and
 * methods are called through their thunks. There a test places the agent by hand, runs one update,
 * pumps the VM's event queue and compares the script calls recorded as short strings. The vector
 * class, the module and the script classes have to be set up in that order before the agent object
 * is made.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/entity/transform_attachment.h"
#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "tests/world/nav_fixture.h"
#include "world/navigation/nav_module.h"
#include "world/navigation/nav_records.h"
#include "world/navigation/nav_script_classes.h"
#include "world/navigation/nav_thunks.h"

namespace engine {
namespace {

// Class ids by which the module tells its script classes apart. The same id has to be used to
// request a class, to create its object and to get the native record back out of it.
constexpr uint32_t kPathClass = 0xe8540d77u;
constexpr uint32_t kAgentClass = 0x1e61a67cu;

// Puts n points on the x axis at 0, step, 2 * step and so on, so the path is (n - 1) * step long:
// 4 points with step 2 give 0, 2, 4, 6 and a length of 6.
void Fill(NavPointSet* path, int32_t n, float step = 1.0f) {
  for (int32_t i = 0; i < n; ++i) path->AppendPoint({i * step, 0.0f, 0.0f}, 0.0f);
}

// The joined path is 0, 1, 2, 5, so its length is 5. Resize counts segments rather than points,
// which is why 0 still leaves one point and 3 gives four, with index 3 the last valid one.
TEST(NavPaths, AppendingJoinsAtARepeatedPointAndResizeKeepsNPlusOne) {
  NavPointSet a, b;
  Fill(&a, 3);  // 0, 1, 2
  b.AppendPoint({2, 0, 0}, 0.0f);
  b.AppendPoint({5, 0, 0}, 0.0f);
  a.AppendPath(b);
  EXPECT_EQ(a.PointCount(), 4) << "the repeated first point is left out";
  EXPECT_FLOAT_EQ(a.GetLength(), 5.0f);
  NavPointSet c;
  c.AppendPoint({9, 0, 0}, 0.0f);
  a.AppendPath(c);
  EXPECT_EQ(a.PointCount(), 5) << "a new first point is kept";
  a.Resize(0);
  EXPECT_EQ(a.PointCount(), 1);
  a.Resize(3);
  EXPECT_EQ(a.PointCount(), 4);
  EXPECT_EQ(a.At(3)->link.index, -1) << "new points take the defaults";
  Float3 at;
  EXPECT_FALSE(a.GetPoint(4, &at));
  EXPECT_FALSE(a.SetSwitchDistance(-1, 1.0f));
}

// Source and destination are one array here, so the append must stop at the original three points
// while the array grows. The result is 0, 1, 2, 0, 1, 2, and the edge ids become 7, 8, 7, 8.
TEST(NavPaths, APathAppendedToItselfRepeatsItsPointsAndEdges) {
  NavPointSet a;
  Fill(&a, 3);  // 0, 1, 2: the last point is not the first
  const int32_t ids[] = {7, 8};
  a.usage.edgeIds.InsertAt(0, 2, ids, 4);
  a.AppendPath(a);
  ASSERT_EQ(a.PointCount(), 6);
  Float3 at;
  ASSERT_TRUE(a.GetPoint(3, &at));
  EXPECT_FLOAT_EQ(at.x, 0.0f) << "the copy starts again at the first point";
  ASSERT_TRUE(a.GetPoint(5, &at));
  EXPECT_FLOAT_EQ(at.x, 2.0f);
  ASSERT_EQ(a.usage.edgeIds.count, 4);
  EXPECT_EQ(ArrayItems<int32_t>(a.usage.edgeIds)[3], 8);
}

TEST(NavPaths, PointListsKeepLengthsAndFollowersWrapLoopsToPointOne) {
  NavPointFollower f;
  const uint8_t loop = 1;
  f.list.Reset(&loop);
  EXPECT_EQ(f.list.version, 0);
  for (const Float3& p : {Float3{0, 0, 0}, Float3{3, 0, 0}, Float3{3, 4, 4}}) {
    NavPathPoint point;
    point.position = p;
    f.list.Append(point);
  }
  f.list.Recompute();
  // The second segment runs from (3, 0, 0) to (3, 4, 4), so it is sqrt(16 + 16), about 5.66 long.
  // A point's distance is measured along the path from the start, so the last one equals the
  // total.
  EXPECT_FLOAT_EQ(f.list.totalLength, 3.0f + std::sqrt(32.0f));
  EXPECT_FLOAT_EQ(f.list.At(2)->distance, f.list.totalLength);
  EXPECT_FLOAT_EQ(f.list.At(0)->direction.x, 1.0f);
  EXPECT_FLOAT_EQ(f.list.At(2)->turn, 180.0f);
  // Restart ties the follower to the list's present version; the Reset at the end of the test
  // breaks that tie again.
  f.Restart();
  EXPECT_TRUE(f.IsCurrent());
  f.SetCurrent(2);
  EXPECT_EQ(f.Next(), f.list.At(0)) << "the last point of a loop leads to the first";
  f.Advance();
  EXPECT_EQ(f.current, 1) << "past the end of a loop: index 1";
  // After the wrap the point before index 1 is the last one, not index 0. In a loop whose last
  // point repeats the first, both lie at the same place.
  EXPECT_EQ(f.Previous(), f.list.At(2));
  const uint8_t plain = 0;
  f.list.Reset(&plain);
  EXPECT_FALSE(f.IsCurrent()) << "a reset makes a new version";
}

TEST(NavPaths, TailsEdgeIdsAndTheRemainingPath) {
  NavPointSet a, b;
  Fill(&a, 4);  // 0, 1, 2, 3
  b.AppendPoint({9, 0, 0}, 0.0f);
  a.CopyTail(&b, 2);
  ASSERT_EQ(b.PointCount(), 3) << "points 2 and 3 go in front of the destination's own";
  EXPECT_FLOAT_EQ(b.At(0)->position.x, 2.0f);
  EXPECT_FLOAT_EQ(b.At(1)->position.x, 3.0f);
  EXPECT_FLOAT_EQ(b.At(2)->position.x, 9.0f);
  a.CopyTail(&b, -1);
  a.CopyTail(&b, 4);
  a.CopyTail(&a, 0);
  EXPECT_EQ(b.PointCount(), 3) << "a negative start, one past the end or the path itself copy nothing";
  EXPECT_EQ(a.PointCount(), 4);

  // The path takes the caller's list; the array given back is empty and
  // the usage counts as no longer applied.
  const int32_t first[2] = {7, 8};
  for (int32_t id : first) a.usage.edgeIds.Grow(ElementWordOf<int32_t>(), &id);
  a.usage.applied = 1;
  EngineArray ids;
  const int32_t given = 5;
  ids.Grow(ElementWordOf<int32_t>(), &given);
  a.TakeEdgeIds(&ids);
  ASSERT_EQ(a.usage.edgeIds.count, 1);
  EXPECT_EQ(ArrayAt<int32_t>(a.usage.edgeIds, 0), 5);
  EXPECT_EQ(ids.count, 0);
  EXPECT_EQ(a.usage.applied, 0);
  ids.Free();

  // Near the rest of the path: from the segment before the current point on.
  NavPointFollower f;
  const uint8_t plain = 0;
  f.list.Reset(&plain);
  for (float x : {0.0f, 10.0f, 20.0f, 30.0f}) {
    NavPathPoint point;
    point.position = {x, 0.0f, 0.0f};
    f.list.Append(point);
  }
  f.list.Recompute();
  f.Restart();
  f.SetCurrent(2);
  // With point 2 current, the segments from x = 10 to 20 and from 20 to 30 count. (5, 0, 1) is
  // only 1 from the first segment, but that one is already behind, and the nearest counted point,
  // (10, 0, 0), is about 5.1 away. (25, 0, 3) is 3 away, so it fails at 2 and passes at 4.
  struct Case {
    Float3 point;
    float distance;
    bool near;
  } cases[] = {{{5, 0, 1}, 2.0f, false}, {{15, 0, 1}, 2.0f, true}, {{25, 0, 3}, 2.0f, false}, {{25, 0, 3}, 4.0f, true}};
  for (const Case& c : cases)
    EXPECT_EQ(f.IsNearRemainingPath(c.point, c.distance), c.near) << c.point.x << " within " << c.distance;
  EXPECT_FALSE(f.IsAtStart());
  f.SetCurrent(3);
  EXPECT_TRUE(f.IsAtEnd());
  f.SetCurrent(0);
  EXPECT_TRUE(f.IsAtStart());
  f.Stop();
  EXPECT_FALSE(f.IsNearRemainingPath({15, 0, 0}, 100.0f)) << "a finished follower is near nothing";
}

TEST(NavAgents, AnInvalidatedPathStopsTheAgentAndDropsItsUsage) {
  NavPointSet path;
  Fill(&path, 3);
  NavPathFollower agent;
  agent.FollowPath(&path);
  ASSERT_FALSE(agent.follower.IsFinished());
  EXPECT_EQ(path.usage.applied, 1);
  agent.OnPathInvalidated();
  EXPECT_TRUE(agent.follower.IsFinished());
  EXPECT_FALSE(agent.follower.HasPoints());
  EXPECT_EQ(path.usage.applied, 0) << "the path's edges are no longer counted as used";
  // A null path makes the agent let go of the path on the stack before the locals are destroyed.
  agent.FollowPath(nullptr);
}

TEST(NavAgents, AnswersItsOwnerTypeAndTheDistanceLeftOnItsPath) {
  NavPointSet path;
  Fill(&path, 4, 2.0f);  // 6 units along x
  NavPathFollower agent;
  int owner = 0;
  agent.ownerWord = &owner;
  agent.FollowPath(&path);
  // Starts at a value no distance can have, so a call that wrote nothing would fail the check.
  float left = -1.0f;
  agent.GetRemainingDistance(&left);
  EXPECT_FLOAT_EQ(left, 6.0f) << "a new path starts with its whole length left";
  EXPECT_EQ(agent.GetOwner(), &owner);
  EngineString name;
  NavPathFollower::GetTypeName(&name);
  EXPECT_STREQ(name.CStr(), NavPathFollower::TypeName);
  EXPECT_EQ(NavPathFollower::None(), 0);
  agent.FollowPath(nullptr);
}

TEST(NavAgents, SpeedRampsAroundTheStopPoint) {
  NavPathFollower agent;
  // The expected factor is (remaining - 10) / 2 held between -1 and 1: 11 gives 0.5, 9 gives -0.5,
  // and 2 would give -4 but stays at -1. No path is needed, as the remaining distance is set
  // directly.
  struct Case {
    float remaining, expected;
  } cases[] = {{12.0f, 1.0f}, {11.0f, 0.5f}, {10.0f, 0.0f}, {9.0f, -0.5f}, {8.0f, -1.0f}, {2.0f, -1.0f}};
  for (const Case& c : cases) {
    agent.remainingDistance = c.remaining;
    agent.UpdateSpeed(10.0f);
    EXPECT_FLOAT_EQ(agent.speedFactor, c.expected) << c.remaining;
  }
}

TEST(NavAgents, SightIsCheckedEveryIntervalAlongAClearCorridorWithinItsReach) {
  testing_nav::NavWorldScope scope(testing_nav::GridResource(64));
  struct Case {
    Float3 b;
    uint8_t visible;
  } cases[] = {{{10.5f, 0.0f, 2.5f}, 1}, {{2.5f, 0.0f, 60.5f}, 0}};  // the second beyond the reach
  for (const Case& c : cases) {
    NavLineOfSight sight;
    sight.Set(NewFixedAttachmentFromParts({2.5f, 0.0f, 2.5f}, {0, 0, 1}), NewFixedAttachmentFromParts(c.b, {0, 0, 1}),
              0.5f);
    // Sight counts as clear until the first check, so the 0 expected for the far target, 58 away
    // along z, can only come from the update that follows.
    EXPECT_EQ(sight.visible, 1);
    sight.Update(0.05f);
    EXPECT_EQ(sight.visible, c.visible) << c.b.z;
    // 7 is a marker that neither expected outcome matches, so finding it unchanged shows that the
    // second update skipped the check.
    sight.visible = 7;
    sight.Update(0.1f);
    EXPECT_EQ(sight.visible, 7) << "within the interval nothing is checked";
  }
}

class NavAgentScript : public ::testing::Test {
 protected:
  // The agent object comes last because it needs its class, which in turn needs the module.
  // TearDown goes the other way and drops the object while the module is still up.
  void SetUp() override {
    previous = SetScriptEnvironment(&environment);
    vectorClass = vm.CreateClass("TestVector");
    SetScriptVectorCallbacks(vectorClass.Get());
    SetScriptVectorClass(vectorClass.Get());
    ASSERT_TRUE(NavModuleInit());
    pathClass = Request(kPathClass, "Path");
    agentClass = Request(kAgentClass, "Agent");
    moveInfoClass = Request(0xd9db9f72u, "MoveInfo");
    // Builds a handler that notes its name and, when given a MoveInfo, the direction's x and z and
    // ten times the weight, all rounded: direction (1, 0, 0) with weight 1 becomes "move 1,0 10".
    // Rounding lets the tests compare whole strings. Returning false reports that no script error
    // occurred.
    auto record = [this](const char* what) {
      return [this, what](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
        std::string call = what;
        if (argc == 1) {
          auto* info = GetNavValue<NavWeightedRefValue>(ScriptRef(argv[0].AsObject()), 0xd9db9f72u);
          Float3 d;
          if (info != nullptr && ReadScriptVector3(info->object, &d)) {
            char text[48];
            std::snprintf(text, sizeof text, " %ld,%ld %ld", std::lround(d.x), std::lround(d.z),
                          std::lround(info->weight * 10));
            call += text;
          }
        }
        calls.push_back(call);
        return false;
      };
    };
    vm.ImplementMember(agentClass->Scope(), 0xc56233cbu, record("move"));
    vm.ImplementMember(agentClass->Scope(), 0x69395480u, record("arrived"));
    vm.ImplementMember(agentClass->Scope(), 0x6ef96c44u, record("lost"));
    NewNavScriptObject(kAgentClass, &agentObject);
    agent = GetNavValue<NavPathFollower>(agentObject, kAgentClass);
    ASSERT_NE(agent, nullptr);
  }
  void TearDown() override {
    agentObject.Reset();
    NavModuleShutdown();
    SetScriptVectorClass(nullptr);
    SetScriptEnvironment(previous);
  }
  ClassRef Request(uint32_t hash, const char* name) {
    ClassRef c = vm.CreateClass(name);
    OnNavScriptClassRequest(hash, c.Get());
    return c;
  }
  // Places the agent facing +z.
  void PlaceAt(float x, float z) {
    // The handle holds a count of its attachment, so the old one is released before the pointer is
    // overwritten. The attachments are fixed, so the agent changes place only through this call.
    ReleaseAttachment(&agent->handle.attachment);
    agent->handle.attachment = NewFixedAttachmentFromParts({x, 0.0f, z}, {0.0f, 0.0f, 1.0f});
  }
  ScriptRef NewPath(std::initializer_list<Float3> points, float switchDistance = 0.0f) {
    ScriptRef path;
    NewNavScriptObject(kPathClass, &path);
    NavPointSet* record = GetNavValue<NavPointSet>(path, kPathClass);
    for (const Float3& p : points) record->AppendPoint(p, switchDistance);
    return path;
  }
  // Returns the thunk's error flag: false for success, true when a script error was raised. An
  // empty argument list is passed as a null pointer with count 0.
  bool Call(ScriptMethodThunk thunk, ScriptObject* self, std::vector<ScriptValue> args, ScriptValue* result) {
    return vm.CallThunk(thunk, self, static_cast<int32_t>(args.size()), args.empty() ? nullptr : args.data(), result);
  }
  // One frame as the script sees it. The queue is pumped before calls is read, so that handlers
  // queued by the update have run; clearing first keeps out the calls of earlier frames.
  std::vector<std::string> Frame() {
    calls.clear();
    agent->Update();
    vm.EventQueue().Pump();
    return calls;
  }
  // Declared first so that it is destroyed last, after the class and object references below,
  // which belong to it.
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  ClassRef vectorClass, pathClass, agentClass, moveInfoClass;
  ScriptRef agentObject;
  // Points into the record held by agentObject and is valid only as long as that reference is.
  NavPathFollower* agent = nullptr;
  std::vector<std::string> calls;
};

TEST_F(NavAgentScript, ATwoPointPathMovesUntilThePlaneThenArrivesInTheSameFrame) {
  using V = std::vector<std::string>;
  PlaceAt(0.0f, 0.0f);
  ScriptRef path = NewPath({{0, 0, 0}, {10, 0, 0}});
  ScriptValue result, argument = ScriptValue::FromObject(path.Get());
  EXPECT_FALSE(Call(&NavAgentFollowPathThunk, agentObject.Get(), {argument}, &result));
  EXPECT_FLOAT_EQ(agent->remainingDistance, 10.0f);
  // Set by hand, as the test makes no UpdateSpeed call; it shows up as the 10 at the end of each
  // recorded move.
  agent->speedFactor = 1.0f;
  EXPECT_EQ(Frame(), V{"move 1,0 10"});
  PlaceAt(9.0f, 0.0f);
  EXPECT_EQ(Frame(), V{"move 1,0 10"});
  EXPECT_FLOAT_EQ(agent->remainingDistance, 1.0f);
  // Switch distance 0: the plane through the waypoint itself; reaching it passes.
  PlaceAt(10.0f, 0.0f);
  EXPECT_EQ(Frame(), (V{"move 0,1 10", "arrived"})) << "the forward axis once passed";
  EXPECT_TRUE(Frame().empty()) << "a finished agent is skipped";
}

// A closed square of side 10 whose last point repeats the first. With a switch distance of 2 the
// plane before (10, 0, 0) lies at x = 8, so 7.5 keeps waypoint 1 and 8.5 moves on to 2.
TEST_F(NavAgentScript, ALoopNeverArrivesAndSwitchDistancesPassEarly) {
  PlaceAt(0.0f, 0.0f);
  ScriptRef path = NewPath({{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}, {0, 0, 0}}, 2.0f);
  agent->FollowPath(GetNavValue<NavPointSet>(path, kPathClass));
  agent->follower.list.flags = 1;
  PlaceAt(7.5f, 0.0f);
  Frame();
  EXPECT_EQ(agent->follower.current, 1) << "before the switch plane";
  PlaceAt(8.5f, 0.0f);
  Frame();
  EXPECT_EQ(agent->follower.current, 2) << "past the corner's plane, 2 before the waypoint";
  // Stands the agent on waypoints 2, 3 and 4 and then on 1 again, which takes it once across the
  // closing point, where a plain path would arrive.
  for (const Float3& p : {Float3{10, 0, 10}, Float3{0, 0, 10}, Float3{0, 0, 0}, Float3{10, 0, 0}}) {
    PlaceAt(p.x, p.z);
    for (const std::string& call : Frame()) EXPECT_NE(call, "arrived");
  }
  EXPECT_EQ(agent->follower.finished, 0);
  EXPECT_GE(agent->follower.current, 1);
}

TEST_F(NavAgentScript, StopCopyAndANullPathStopTheAgent) {
  PlaceAt(0.0f, 0.0f);
  ScriptRef path = NewPath({{0, 0, 0}, {4, 0, 0}, {8, 0, 0}});
  ScriptValue result, argument = ScriptValue::FromObject(path.Get());
  Call(&NavAgentFollowPathThunk, agentObject.Get(), {argument}, &result);
  ScriptValue copy;
  EXPECT_FALSE(Call(&NavAgentCopyPointsThunk, agentObject.Get(), {}, &copy));
  NavPointSet* copied = GetNavValue<NavPointSet>(ScriptRef(copy.AsObject()), kPathClass);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->PointCount(), 3);
  ScriptValue nothing = ScriptValue::FromObject(nullptr);
  EXPECT_FALSE(Call(&NavAgentFollowPathThunk, agentObject.Get(), {nothing}, &result));
  EXPECT_EQ(agent->follower.finished, 1);
  EXPECT_EQ(agent->path, nullptr);
  ScriptValue none;
  EXPECT_FALSE(Call(&NavAgentCopyPointsThunk, agentObject.Get(), {}, &none));
  EXPECT_EQ(none.AsObject(), nullptr) << "no points: null";
  Call(&NavAgentFollowPathThunk, agentObject.Get(), {argument}, &result);
  // Frame is not used here, so the list is cleared and the queue pumped by hand. Stop itself sends
  // one last move of weight 0 along the agent's forward axis.
  calls.clear();
  EXPECT_FALSE(Call(&NavAgentStopThunk, agentObject.Get(), {}, &result));
  vm.EventQueue().Pump();
  EXPECT_EQ(calls, std::vector<std::string>{"move 0,1 0"});
  EXPECT_EQ(agent->follower.current, -1);
}

// Ten points in chunks of 4 give 4, 4 and 2. Only the last chunk ends where the whole path ends,
// so it alone carries the target.
TEST_F(NavAgentScript, SplitGivesChunksWithTheTargetOnTheLastAndRefusesSizesBelowOne) {
  ScriptRef path = NewPath({});
  NavPointSet* record = GetNavValue<NavPointSet>(path, kPathClass);
  Fill(record, 10);
  record->SetTarget(NewFixedAttachmentFromParts({9, 0, 0}, {0, 0, 1}));
  TransformAttachment::Release(record->attachment);  // SetTarget took its own count
  ScriptValue result, four = ScriptValue::FromInt(4);
  EXPECT_FALSE(Call(&NavPathSplitThunk, path.Get(), {four}, &result));
  ScriptArrayPayload* chunks = GetScriptArray(ScriptRef(result.AsObject()));
  ASSERT_NE(chunks, nullptr);
  ASSERT_EQ(chunks->Count(), 3);
  const int32_t sizes[] = {4, 4, 2};
  for (int32_t i = 0; i < 3; ++i) {
    NavPointSet* chunk = GetNavValue<NavPointSet>(ScriptRef(chunks->At(i).AsObject()), kPathClass);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->PointCount(), sizes[i]);
    EXPECT_EQ(chunk->attachment != nullptr, i == 2) << i;
  }
  LogCapture capture;
  ScriptValue zero = ScriptValue::FromInt(0), refused;
  EXPECT_TRUE(Call(&NavPathSplitThunk, path.Get(), {zero}, &refused));
  EXPECT_STREQ(vm.GetError().message.CStr(), NavScriptErrorText);
  // The refused size leaves an error set on the VM, which is cleared before the next call.
  vm.ClearError();
  ScriptValue nothing;
  // The path does have a target, but one made from plain parts rather than from a script object,
  // and the answer is null without an error.
  EXPECT_FALSE(Call(&NavPathTargetObjectThunk, path.Get(), {}, &nothing));
  EXPECT_EQ(nothing.AsObject(), nullptr);
}

}  // namespace
}  // namespace engine
