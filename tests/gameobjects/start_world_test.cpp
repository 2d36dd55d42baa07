#include "gameobjects/world/start_world.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/globals/command_registry.h"
#include "core/globals/startup_globals.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_tick.h"
#include "core/startup/program_entry.h"
#include "engine/log.h"
#include "engine/log_capture.h"
#include "gameobjects/world/world_manager.h"
#include "gameobjects/world/world_report.h"
#include "input/binding_descriptors.h"
#include "input/input_constants.h"
#include "tests/support/test_files.h"

namespace engine {
namespace {

float FlatDistance(const Float3& a, const Float3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// The program's run of the shipped start world: all modules started, 120
// headless frames, shutdown.
class StartWorldRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartWorldSetting.SetValue(GAME_SOURCE_DIR "/data/worlds/start");
    SetStandardErrorLogging(false);
    static int instance;
    exitCode_ = ProgramEntry(&instance, nullptr, "--headless --frames 120", 0);
    SetStandardErrorLogging(true);
    StartWorldSetting.SetValue("");
    result_ = GetStartWorldResult();
    lines_.clear();
    CollectWorldReport(&lines_);
  }
  static int32_t exitCode_;
  static StartWorldResult result_;
  static std::vector<std::string> lines_;
};
int32_t StartWorldRunTest::exitCode_ = -1;
StartWorldResult StartWorldRunTest::result_;
std::vector<std::string> StartWorldRunTest::lines_;

TEST_F(StartWorldRunTest, TheWorldLoadsAndEndsWithTheRun) {
  EXPECT_EQ(exitCode_, ExitOk);
  EXPECT_FALSE(IsStartWorldRunning());
  ASSERT_TRUE(result_.loaded);
  EXPECT_EQ(result_.records, 8);
  EXPECT_EQ(result_.built, result_.records);
  EXPECT_TRUE(result_.character);
  EXPECT_EQ(result_.levelBodies, 1) << "the floor and the wall in the level's one static body";
  EXPECT_EQ(result_.frames, 120);
  EXPECT_EQ(FixedFrameTime, 0.0f) << "the headless run's fixed step ends with the world";
}

TEST_F(StartWorldRunTest, TheCharacterWalksAroundTheWallToTheEndOfItsPath) {
  ASSERT_GE(result_.pathCorners, 3) << "the wall stands between start and goal";
  EXPECT_GT(result_.pathLength, 9.5f) << "longer than the straight line";
  EXPECT_GT(result_.arrivedFrame, 0);
  EXPECT_LE(result_.arrivedFrame, 120);
  EXPECT_LT(FlatDistance(result_.position, result_.goal), 0.5f);
  EXPECT_NEAR(result_.position.y, 0.0f, 0.05f) << "standing on the floor";
  EXPECT_EQ(result_.groundState, 1) << "on the ground";
  EXPECT_GE(result_.physicsSteps, result_.arrivedFrame) << "the physics step moved the body every frame";
}

TEST_F(StartWorldRunTest, TheModelItsClipItsSoundItsEffectAndItsCameraFollowTheCharacter) {
  EXPECT_EQ(result_.clip, "walk");
  EXPECT_TRUE(result_.clipPlaying);
  EXPECT_GE(result_.clipAdvances, 100) << "the animation job advanced it in the frames";
  EXPECT_LT(result_.modelOffset, 1e-3f);
  EXPECT_EQ(result_.soundsPlayed, 1);
  ASSERT_GE(result_.soundOffset, 0.0f) << "the sound has a playing instance";
  EXPECT_LT(result_.soundOffset, 0.2f);
  EXPECT_EQ(result_.effects, 1);
  EXPECT_GT(result_.particles, 0) << "the particle jobs ran its emitter";
  ASSERT_GE(result_.effectOffset, 0.0f) << "the effect built its emitters";
  EXPECT_LT(result_.effectOffset, 0.2f);
  EXPECT_TRUE(result_.effectOwnedByCharacter) << "the character's object owns the effect and gives it its model";
  EXPECT_EQ(result_.viewIndex, 0) << "the main view, the one drawn";
  EXPECT_NEAR(result_.viewDistance, std::hypot(4.0f, 2.0f), 0.1f) << "4 m behind and 2 m above it";
  EXPECT_GT(result_.viewFacing, 0.99f) << "looking at it";
}

TEST_F(StartWorldRunTest, TheWorldsTypesShowTheirModelsWhereTheSimulationAndTheWalkPutThem) {
  // The ground, two crates, the lamp and the walker, from four model files.
  EXPECT_EQ(result_.worldModels, 4);
  EXPECT_EQ(result_.modelInstances, 5);
  EXPECT_EQ(result_.modelsShown, 5);
  EXPECT_EQ(result_.meshNodes, 8);
  EXPECT_EQ(result_.triangles, 2 + 2 * 24 + 48 + 156);
  // The crates fell with their bodies: the lower one rests on the floor.
  EXPECT_EQ(result_.crates, 2);
  EXPECT_LT(result_.crateOffset, 1e-3f);
  EXPECT_NEAR(result_.lowestCrate, 0.5f, 0.05f);
  // Every frame the walk clip's time posed the skeleton, swinging its limbs.
  EXPECT_EQ(result_.posedFrames, result_.frames);
  EXPECT_GT(result_.largestSwing, 0.3f);
}

TEST_F(StartWorldRunTest, ThePeersCopyOfItsTransformAgreesWithinTheSendersPrecision) {
  EXPECT_EQ(result_.replicatedMessages, 120) << "one message a frame, each read back whole";
  EXPECT_GT(result_.replicatedBits, 0);
  ASSERT_GT(result_.replicationError, 0.0f);
  EXPECT_LE(result_.largestReplicationError, result_.replicationError);
  EXPECT_LE(Distance(result_.replicatedCopy, result_.position), result_.replicationError);
}

TEST_F(StartWorldRunTest, TheCharacterEntersTheGateAndTheFinishAndLeavesTheGate) {
  EXPECT_EQ(result_.volumes, 2);
  EXPECT_EQ(result_.enters, 2);
  EXPECT_EQ(result_.leaves, 1);
}

// The map is north up around the level's centre: a point dx east and dz
// north of it lies at (dx, -dz) scaled by radius / range, on the disc while
// nearer than the range.
TEST_F(StartWorldRunTest, TheCharactersMapMarkerFollowsItThroughTheMapsProjection) {
  ASSERT_GT(result_.mapRange, 0.0f) << "the map was built";
  EXPECT_TRUE(result_.mapTracked) << "the marker's link resolved through the HUD's function";
  const float scale = result_.mapRadius / result_.mapRange;
  const float dx = result_.position.x - result_.mapCentre.x, dz = result_.position.z - result_.mapCentre.z;
  EXPECT_NEAR(result_.mapPlacement.x, dx * scale, 0.05f);
  EXPECT_NEAR(result_.mapPlacement.y, -dz * scale, 0.05f);
  EXPECT_TRUE(result_.mapOnDisc);
  EXPECT_GE(result_.mapUpdates, result_.arrivedFrame - 2) << "it moved with the character while it walked";
  EXPECT_LE(result_.mapUpdates, result_.frames);
}

TEST_F(StartWorldRunTest, TheReportHasOneLinePerSubsystem) {
  const char* const starts[] = {"world: ", "models: ", "navigation: ", "physics: ", "animation: ", "audio: ", "effects: ", "views: ", "replication: ", "hud: ", "volumes: ", "script: "};
  ASSERT_EQ(lines_.size(), std::size(starts));
  for (size_t i = 0; i < lines_.size(); ++i) {
    EXPECT_EQ(lines_[i].rfind(starts[i], 0), 0u) << lines_[i];
    EXPECT_EQ(lines_[i].find('\n'), std::string::npos);
  }
  EXPECT_NE(lines_[2].find("walked to its end in frame " + std::to_string(result_.arrivedFrame)), std::string::npos)
      << lines_[2];
}

// Worlds the runtime gives fewer parts than their records ask for, begun
// and ended outside a run: what it logs and what it makes.
// On the system's devices the player walks the character instead of its
// path: a W held from the first frame takes it forwards, and it never
// arrives at the path's goal.
TEST(StartWorldPlayerTest, AHeldKeyWalksTheCharacterInsteadOfItsPath) {
  // The event queue outlives the run's own start and stop of SDL.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.scancode = SDL_SCANCODE_W;
  ASSERT_EQ(SDL_PushEvent(&event), 1);
  StartWorldSetting.SetValue(GAME_SOURCE_DIR "/data/worlds/start");
  EnsureStartupGlobals();
  ASSERT_TRUE(GetSettings()->Execute(TextRef("set input.devices system"), false));
  ASSERT_TRUE(GetSettings()->Execute(TextRef("set InputEnabled true"), false));
  SetStandardErrorLogging(false);
  static int instance;
  const int32_t code = ProgramEntry(&instance, nullptr, "--headless --frames 60", 0);
  SetStandardErrorLogging(true);
  GetSettings()->Execute(TextRef("set input.devices virtual"), false);
  GetSettings()->Execute(TextRef("set InputEnabled false"), false);
  StartWorldSetting.SetValue("");
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
  EXPECT_EQ(code, ExitOk);
  const StartWorldResult& result = GetStartWorldResult();
  EXPECT_EQ(result.arrivedFrame, -1);
  EXPECT_GT(result.walked, 2.0f) << "the held key walked it";
}

// A person at the game's window: the run's frames step a fixed 1/30 s, and
// the desktop's keyboard and mouse act through the X server's test
// extension at chosen frames. Each xdotool call returns once the server has
// sent its event, so the window's next pump takes it in: the frame an event
// lands in is the same in every run. Runs where a display is reachable
// (CTest runs it under a virtual X server); elsewhere it is skipped.
struct WindowPlay {
  int32_t frame = 0;
  bool failed = false;
  float headingBefore = 0.0f, headingTurned = 0.0f;
  Float3 walkFrom;
  std::string window;  // xdotool's search for the run's own window
};
WindowPlay g_play;

constexpr int32_t FocusFrame = 3, TurnFrame = 6, ReadTurnFrame = 12, KeyDownFrame = 14, KeyUpFrame = 74;
constexpr int32_t WindowPlayFrames = 90;

void Xdotool(const std::string& arguments) {
  if (std::system(("xdotool " + arguments + " > /dev/null 2>&1").c_str()) != 0) g_play.failed = true;
}

void DriveWindowPlay() {
  WindowPlay& p = g_play;
  ++p.frame;
  const StartWorldResult& now = GetStartWorldResult();
  if (p.frame == FocusFrame) Xdotool(p.window + " windowfocus --sync");
  if (p.frame == TurnFrame) {
    p.headingBefore = now.heading;
    Xdotool("mousemove_relative -- 200 0");
  }
  if (p.frame == ReadTurnFrame) p.headingTurned = now.heading;
  if (p.frame == KeyDownFrame) {
    p.walkFrom = now.position;
    Xdotool("keydown w");
  }
  if (p.frame == KeyUpFrame) Xdotool("keyup w");
}

TEST(StartWorldWindowTest, HeldWWalksAtTheWalkSpeedAndTheMouseTurnsByTheLookRate) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') GTEST_SKIP() << "no display";
  if (std::system("command -v xdotool > /dev/null") != 0) GTEST_SKIP() << "no xdotool";
  testing::TempFolder frames("window-play");
  ASSERT_TRUE(frames.Ok());
  g_play = WindowPlay{};
  g_play.window = "search --sync --pid " + std::to_string(getpid()) + " --name '^game$'";
  StartWorldSetting.SetValue(GAME_SOURCE_DIR "/data/worlds/start");
  EnsureStartupGlobals();
  for (const std::string& command : std::vector<std::string>{"set InputEnabled true", "set window.width 320", "set window.height 180",
                                    "set render.frameFiles " + frames.Path() + "/"}) {
    ASSERT_TRUE(GetSettings()->Execute(TextRef(std::string_view(command)), false)) << command;
  }
  SetFixedFrameTime(HeadlessStepSeconds);
  const int32_t key = FrameBeginCallbacks().Add(&DriveWindowPlay);
  SetStandardErrorLogging(getenv("SHOWLOG") != nullptr);
  static int instance;
  const std::string line = "--window --frames " + std::to_string(WindowPlayFrames);
  const int32_t code = ProgramEntry(&instance, nullptr, line.c_str(), 0);
  SetStandardErrorLogging(true);
  FrameBeginCallbacks().Remove(key);
  SetFixedFrameTime(0.0f);
  for (const char* command : {"set InputEnabled false", "set window.width 1280", "set window.height 720",
                              "set render.frameFiles build/run/frames/"}) {
    GetSettings()->Execute(TextRef(command), false);
  }
  StartWorldSetting.SetValue("");
  EXPECT_EQ(code, ExitOk);
  ASSERT_FALSE(g_play.failed) << "xdotool reached the window";
  ASSERT_EQ(g_play.frame, WindowPlayFrames);
  const StartWorldResult& result = GetStartWorldResult();

  // 200 counts of the mouse at the look settings' sensitivity; a look unit
  // turns the character a degree.
  const float turn = 200.0f * LookTuningFields::DefaultMouseSensitivity * LookMouseFactor * 3.14159265f / 180.0f;
  EXPECT_NEAR(g_play.headingTurned - g_play.headingBefore, turn, 0.1f * turn) << "the mouse to the right turns right";
  EXPECT_NEAR(result.heading, g_play.headingTurned, 1e-4f) << "and nothing turned it after";

  // W held for 60 frames of 1/30 s at the walk speed of 4 m/s.
  const Float3 walked = result.position - g_play.walkFrom;
  const float expected = 4.0f * 2.0f;
  EXPECT_NEAR(std::hypot(walked.x, walked.z), expected, 0.1f * expected);
  EXPECT_NEAR(std::atan2(walked.x, walked.z), result.heading, 0.05f) << "forwards is where it faces";
  EXPECT_EQ(result.arrivedFrame, -1) << "the player walked it, not its path";
  // What the window shows moved with it: the model on the character and
  // its marker on the map.
  EXPECT_LT(result.modelOffset, 1e-3f);
  const float scale = result.mapRadius / result.mapRange;
  EXPECT_NEAR(result.mapPlacement.x, (result.position.x - result.mapCentre.x) * scale, 0.05f);
  EXPECT_NEAR(result.mapPlacement.y, -(result.position.z - result.mapCentre.z) * scale, 0.05f);
  EXPECT_EQ(result.viewIndex, 0) << "the drawn view follows it";
  EXPECT_GT(result.viewFacing, 0.99f);
}

TEST(StartWorldFileTest, RecordsItCannotServeAreLoggedAndBounded) {
  struct Case {
    const char* name;
    std::string objects;
    const char* logged;
    bool character;
  };
  const std::string walker =
      R"({"name": "w", "type": "Walker", "transform": [1,0,0,0, 0,1,0,0, 0,0,1,0, 1.5,0,1.5,1],
          "fields": {"goal": [10.5, 0, 1.5]}})";
  std::string many;
  for (int i = 0; i < 9; ++i) many += (i > 0 ? ", " : "") + walker;
  const Case cases[] = {
      {"no level", walker, "has no level to walk on", true},
      {"too many characters", R"({"name": "level", "type": "Level"}, )" + many, "more characters than the 8", true},
      {"no characters", R"({"name": "level", "type": "Level"})", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder("start-world");
    ASSERT_TRUE(folder.Ok());
    std::ofstream(folder.Path("bad.wld"))
        << R"({"types": [{"name": "Level"}, {"name": "Walker"}], "objects": [)" << c.objects << "]}";
    StartWorldSetting.SetValue(folder.Path("bad"));
    LogCapture capture;
    SetStandardErrorLogging(false);
    BeginStartWorld();
    const bool running = IsStartWorldRunning();
    EndStartWorld();
    SetStandardErrorLogging(true);
    StartWorldSetting.SetValue("");
    const StartWorldResult& r = GetStartWorldResult();
    EXPECT_TRUE(running);
    EXPECT_FALSE(IsStartWorldRunning());
    EXPECT_TRUE(r.loaded);
    EXPECT_EQ(r.character, c.character);
    EXPECT_EQ(r.arrivedFrame, -1) << "no frame ran";
    if (c.logged != nullptr) {
      EXPECT_TRUE(capture.Contains(c.logged));
    }
  }
}

}  // namespace
}  // namespace engine
