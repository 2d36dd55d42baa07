#include "gameobjects/world/start_world.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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
#include "gameobjects/world/play_menu.h"
#include "input/input_system.h"
#include "input/binding_descriptors.h"
#include "input/input_constants.h"
#include "tests/gameobjects/script_world.h"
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
  EXPECT_EQ(result_.records, 9);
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
  // The ground, two crates, the lamp, the fire and the walker, from five
  // model files, and the crate a world script spawned.
  // The level's five walls (the one across the floor and the rim round
  // it) are drawn, each with the wall model's box.
  EXPECT_EQ(result_.worldModels, 6);
  EXPECT_EQ(result_.modelInstances, 12);
  EXPECT_EQ(result_.modelsShown, 12);
  EXPECT_EQ(result_.meshNodes, 18);
  // The fire: eight stones, two logs and the embers, boxes of 12 triangles.
  EXPECT_EQ(result_.triangles, 2 + 3 * 24 + 48 + 156 + 11 * 12 + 5 * 12);
  // The crates fell with their bodies: the lower one rests on the floor.
  EXPECT_EQ(result_.crates, 3);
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
  // The triggers are the volume module's, in its one manager beside the
  // listener source that follows the main view, and that manager ran once a
  // frame: the frame runner's run is the only one.
  EXPECT_EQ(result_.volumesInModule, 2);
  EXPECT_TRUE(result_.volumeListener);
  EXPECT_EQ(result_.volumeRuns, result_.frames);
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
// path: W and A held from the first frame take it forwards and to the left,
// towards the floor's near edge 1.5 m away, where the rim stops it; it
// never arrives at the path's goal and never leaves the floor.
TEST(StartWorldPlayerTest, AHeldKeyWalksTheCharacterInsteadOfItsPath) {
  // The event queue outlives the run's own start and stop of SDL.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  for (SDL_Scancode key : {SDL_SCANCODE_W, SDL_SCANCODE_A}) {
    event.key.keysym.scancode = key;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  }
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
  EXPECT_GT(result.walked, 2.0f) << "the held keys walked it";
  EXPECT_GT(result.position.x, 0.0f) << "the rim held it on the floor";
  EXPECT_NEAR(result.position.y, 0.0f, 0.1f) << "standing on the floor";
  EXPECT_EQ(result.putBack, 0);
}

// A person at the game's window: the run's frames step a fixed 1/30 s, and
// the desktop's keyboard and mouse act through the X server's test
// extension at chosen frames. Each xdotool call returns once the server has
// sent its events, so the window's next pump takes them in: the frame an
// event lands in is the same in every run. Runs on a desktop of its own
// (CTest runs it under a virtual X server of 1280x800, the window at its
// default 1280x720); elsewhere it is skipped.
struct WindowStep {
  int32_t frame;
  // A command after the search for the run's window when it starts with
  // "@" or names the window found as %1.
  std::string xdotool;
};
struct WindowSeen {
  bool menuShown = false;
  bool inputToUi = false;  // the input module's UI flag
  int32_t played = 0;
  float heading = 0.0f;
  Float3 position;
};
struct WindowPlay {
  std::vector<WindowStep> steps;
  int32_t frame = 0;
  bool failed = false;
  std::string window;  // xdotool's search for the run's own window
  std::vector<WindowSeen> seen;  // at the start of each frame, from frame 1
};
WindowPlay g_play;

// The Play and Quit buttons' centres on the window, as the run's movie
// lays them out.
constexpr const char* ClickPlay = "mousemove --window %1 640 340 click 1";
constexpr const char* ClickQuit = "mousemove --window %1 640 420 click 1";

void DriveWindowPlay() {
  WindowPlay& p = g_play;
  ++p.frame;
  const StartWorldResult& now = GetStartWorldResult();
  p.seen.push_back({GetPlayMenuState().shown, InputUiFlag() != 0, GetPlayMenuState().played, now.heading, now.position});
  for (const WindowStep& step : p.steps) {
    if (step.frame != p.frame || step.xdotool.empty()) continue;
    std::string command = step.xdotool;
    if (command[0] == '@') {
      command = p.window + command.substr(1);
    } else if (command.find("%1") != std::string::npos) {
      command = p.window + " " + command;
    }
    if (std::system(("xdotool " + command + " > /dev/null 2>&1").c_str()) != 0) p.failed = true;
  }
}

// Runs the program in a window for `frames` frames with the steps; its exit
// code.
int32_t RunWindowPlay(int32_t frames, std::vector<WindowStep> steps,
                      const std::string& world = GAME_SOURCE_DIR "/data/worlds/start") {
  testing::TempFolder folder("window-play");
  g_play = WindowPlay{};
  g_play.steps = std::move(steps);
  g_play.window = "search --sync --pid " + std::to_string(getpid()) + " --name '^game$'";
  StartWorldSetting.SetValue(world);
  EnsureStartupGlobals();
  for (const std::string& command : std::vector<std::string>{
           "set InputEnabled true", "set UiDemoMovie " GAME_SOURCE_DIR "/run/ui/demo",
           "set render.frameFiles " + folder.Path() + "/", "set render.frameEvery 1000"}) {
    GetSettings()->Execute(TextRef(std::string_view(command)), false);
  }
  SetFixedFrameTime(HeadlessStepSeconds);
  const int32_t key = FrameBeginCallbacks().Add(&DriveWindowPlay);
  SetStandardErrorLogging(false);
  static int instance;
  const std::string line = "--window --frames " + std::to_string(frames);
  const int32_t code = ProgramEntry(&instance, nullptr, line.c_str(), 0);
  SetStandardErrorLogging(true);
  FrameBeginCallbacks().Remove(key);
  SetFixedFrameTime(0.0f);
  for (const char* command : {"set InputEnabled false", "set UiDemoMovie \"\"", "set render.frameFiles build/run/frames/",
                              "set render.frameEvery 30"}) {
    GetSettings()->Execute(TextRef(command), false);
  }
  StartWorldSetting.SetValue("");
  return code;
}

// The desktop is the test's alone only in the run CTest gives it (its own
// virtual X server, run serially, GAME_DRIVES_DESKTOP set): elsewhere another
// window could take the focus and the keys.
bool CanDriveTheDesktop() {
  const char* display = std::getenv("DISPLAY");
  const char* own = std::getenv("GAME_DRIVES_DESKTOP");
  return display != nullptr && display[0] != '\0' && own != nullptr && own[0] == '1' &&
         std::system("command -v xdotool > /dev/null") == 0;
}

TEST(StartWorldWindowTest, HeldWWalksAtTheWalkSpeedAndTheMouseTurnsByTheLookRate) {
  if (!CanDriveTheDesktop()) GTEST_SKIP() << "no desktop of its own or no xdotool";
  constexpr int32_t Turn = 8, TurnRead = 14, KeyDown = 16, KeyUp = 76;
  const int32_t code = RunWindowPlay(90, {{3, "@ windowfocus --sync"}, {4, ClickPlay},
                                          {Turn, "mousemove_relative -- 200 0"}, {KeyDown, "keydown w"},
                                          {KeyUp, "keyup w"}});
  EXPECT_EQ(code, ExitOk);
  ASSERT_FALSE(g_play.failed) << "xdotool reached the window";
  ASSERT_EQ(g_play.seen.size(), 90u);
  const auto at = [](int32_t frame) { return g_play.seen[static_cast<size_t>(frame - 1)]; };
  EXPECT_TRUE(at(2).menuShown) << "the menu has the input at the start";
  EXPECT_TRUE(at(2).inputToUi) << "the UI told the input module";
  EXPECT_FALSE(at(Turn).menuShown) << "Play gave it to the game";
  EXPECT_FALSE(at(Turn).inputToUi);
  const StartWorldResult& result = GetStartWorldResult();

  // 200 counts of the mouse at the look settings' sensitivity; a look unit
  // turns the character a degree.
  const float turn = 200.0f * LookTuningFields::DefaultMouseSensitivity * LookMouseFactor * 3.14159265f / 180.0f;
  EXPECT_NEAR(at(TurnRead).heading - at(Turn).heading, turn, 0.1f * turn) << "the mouse to the right turns right";
  EXPECT_NEAR(result.heading, at(TurnRead).heading, 1e-4f) << "and nothing turned it after";
  EXPECT_LT(Distance(at(KeyDown).position, at(2).position), 1e-3f) << "it stood until the key went down";

  // W held for 60 frames of 1/30 s at the walk speed of 4 m/s.
  const Float3 walked = result.position - at(KeyDown).position;
  const float expected = 4.0f * 2.0f;
  EXPECT_NEAR(std::hypot(walked.x, walked.z), expected, 0.1f * expected);
  EXPECT_NEAR(std::atan2(walked.x, walked.z), result.heading, 0.05f) << "forwards is where it faces";
  EXPECT_EQ(result.arrivedFrame, -1) << "the player walked it, not its path";
  // What the window shows moved with it: the model on the character, posed
  // by its walk clip, and its marker on the map; the drawn view follows it.
  EXPECT_LT(result.modelOffset, 1e-3f);
  EXPECT_GT(result.largestSwing, 0.3f);
  const float scale = result.mapRadius / result.mapRange;
  EXPECT_NEAR(result.mapPlacement.x, (result.position.x - result.mapCentre.x) * scale, 0.05f);
  EXPECT_NEAR(result.mapPlacement.y, -(result.position.z - result.mapCentre.z) * scale, 0.05f);
  EXPECT_EQ(result.viewIndex, 0);
  EXPECT_GT(result.viewFacing, 0.99f);
}

// Play hides the menu, Escape brings it back, Play again hides it; Escape
// once more and Quit ends the run at once through its shutdown.
TEST(StartWorldWindowTest, PlayHidesTheMenuEscapeBringsItBackAndQuitEndsTheRun) {
  if (!CanDriveTheDesktop()) GTEST_SKIP() << "no desktop of its own or no xdotool";
  constexpr int32_t Limit = 60;
  const int32_t code = RunWindowPlay(Limit, {{3, "@ windowfocus --sync"}, {5, ClickPlay}, {8, "key Escape"},
                                             {11, ClickPlay}, {14, "key Escape"}, {17, ClickQuit}});
  EXPECT_EQ(code, ExitOk);
  ASSERT_FALSE(g_play.failed) << "xdotool reached the window";
  ASSERT_GE(g_play.seen.size(), 18u);
  EXPECT_LT(g_play.seen.size(), static_cast<size_t>(Limit)) << "Quit ended the run before its frame limit";
  struct Case {
    int32_t frame;
    bool shown;
  } cases[] = {{4, true}, {7, false}, {10, true}, {13, false}, {16, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(g_play.seen[static_cast<size_t>(c.frame - 1)].menuShown, c.shown) << "frame " << c.frame;
  }
  EXPECT_TRUE(GetPlayMenuState().quit);
  EXPECT_EQ(GetPlayMenuState().played, 2);
}

// In a portrait window the run's UI keeps its shape: its stage is fitted
// into the window (a quarter of its width across 333 pixels, centred top
// to bottom), and the menu's buttons answer where they are drawn.
TEST(StartWorldWindowTest, InAPortraitWindowTheMenuAnswersWhereItIsDrawn) {
  if (!CanDriveTheDesktop()) GTEST_SKIP() << "no desktop of its own or no xdotool";
  for (const char* command : {"set window.width 333", "set window.height 777"}) {
    GetSettings()->Execute(TextRef(command), false);
  }
  // The stage's (640, 340) and (640, 420) at the fit's scale 333/1280 and
  // its top margin (777 - 720 * 333/1280) / 2.
  constexpr int32_t Limit = 40;
  const int32_t code = RunWindowPlay(Limit, {{3, "@ windowfocus --sync"}, {5, "mousemove --window %1 166 383 click 1"},
                                             {8, "key Escape"}, {11, "mousemove --window %1 166 404 click 1"}});
  for (const char* command : {"set window.width 1280", "set window.height 720"}) {
    GetSettings()->Execute(TextRef(command), false);
  }
  EXPECT_EQ(code, ExitOk);
  ASSERT_FALSE(g_play.failed) << "xdotool reached the window";
  ASSERT_GE(g_play.seen.size(), 12u);
  EXPECT_LT(g_play.seen.size(), static_cast<size_t>(Limit)) << "Quit ended the run";
  EXPECT_TRUE(g_play.seen[3].menuShown);
  EXPECT_FALSE(g_play.seen[6].menuShown) << "Play, where the fitted menu draws it, hid the menu";
  EXPECT_TRUE(g_play.seen[9].menuShown);
  EXPECT_TRUE(GetPlayMenuState().quit);
}

// A world script's listeners hear the keyboard of the window: typed text
// reaches a TextInputListener while the menu has the input and while the
// game has it, and a key bound to an action of the script triggers it.
TEST(StartWorldWindowTest, AWorldScriptsListenersHearTheKeysTypedAtTheWindow) {
  if (!CanDriveTheDesktop()) GTEST_SKIP() << "no desktop of its own or no xdotool";
  testing::ScriptWorld world;
  ASSERT_TRUE(world.Ok());
  world.Write("keys.lua", R"(
    local heard = {}
    Listener = TextInputListener.new()
    function Listener:OnChar(text, code) heard[#heard + 1] = text .. code end
    Listener:Start()
    function OnWorldEnded() Listener:Stop(); return "heard " .. table.concat(heard, ",") end
  )");
  const int32_t code = RunWindowPlay(24, {{3, "@ windowfocus --sync"}, {5, "key h"}, {7, ClickPlay},
                                          {10, "type ok"}}, world.World());
  EXPECT_EQ(code, ExitOk);
  ASSERT_FALSE(g_play.failed) << "xdotool reached the window";
  const StartWorldResult& result = GetStartWorldResult();
  EXPECT_EQ(result.scripts.failed, 0);
  EXPECT_EQ(result.scripts.saidAtEnd, "heard h104,o111,k107");
}

// A world script that spawns two crates of the world's type into the
// running world: each shows its model on a body of its own, and the first
// is still there, under its own name, when the second comes.
// While the menu shows, its backdrop dims everything of the run's movie a
// player is not meant to use: the picture-in-picture frame, the minimap and
// the intro video's panel are drawn before it (the movie draws its root's
// children in order), the menu after it.
TEST(StartWorldMenuTest, TheRunsPanelsLieUnderTheMenusBackdrop) {
  std::ifstream in(GAME_SOURCE_DIR "/run/ui/demo.uimovie");
  ASSERT_TRUE(in.good());
  const nlohmann::json movie = nlohmann::json::parse(in);
  std::vector<std::string> order;
  for (const nlohmann::json& child : movie.at("root").at("children")) order.push_back(child.value("name", ""));
  const auto at = [&](const char* name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
  const auto backdrop = at("background");
  ASSERT_LT(backdrop, static_cast<std::ptrdiff_t>(order.size()));
  for (const char* panel : {"frame", "minimap", "intro"}) EXPECT_LT(at(panel), backdrop) << panel;
  EXPECT_GT(at("menu"), backdrop);
}

TEST(StartWorldSpawnTest, TwoSpawnedCratesShowTwoMoreModelsAndNeitherEndsTheOther) {
  testing::ScriptWorld world;
  ASSERT_TRUE(world.Ok());
  world.Write("spawn.lua", R"(
    local function spawn(x)
      return SpawnObjectFromScript("Crate", DocumentTable.new(), "", {x = x, y = 1, z = 4}, {x = 0, y = 1, z = 0},
                                   {x = 0, y = 0, z = 1}, {x = 1, y = 1, z = 1})
    end
    local first = spawn(3)
    local firstName = first:Name()
    local second = spawn(5)
    function OnWorldLoaded()
      return table.concat({firstName, first:Name(), second:Name(), first:GameObjectTypeName()}, ",")
    end
  )");
  world.Write("unknown.lua",
              "SpawnObjectFromScript('Crat', DocumentTable.new(), '', {x = 0, y = 1, z = 0}, {x = 0, y = 1, z = 0},\n"
              "  {x = 0, y = 0, z = 1}, {x = 1, y = 1, z = 1})");
  world.Write("nowhere.lua",
              "SpawnObjectFromScript('Crate', DocumentTable.new(), '', {x = 0 / 0, y = 1, z = 0}, {x = 0, y = 1, z = 0},\n"
              "  {x = 0, y = 0, z = 1}, {x = 1, y = 1, z = 1})");
  StartWorldSetting.SetValue(world.World());
  LogCapture log;
  SetStandardErrorLogging(false);
  static int instance;
  const int32_t code = ProgramEntry(&instance, nullptr, "--headless --frames 20", 0);
  SetStandardErrorLogging(true);
  StartWorldSetting.SetValue("");
  EXPECT_EQ(code, ExitOk);
  const StartWorldResult& result = GetStartWorldResult();
  EXPECT_EQ(result.scripts.said, "Crate,Crate,Crate#2,Crate");
  EXPECT_EQ(result.scripts.failed, 2) << "the spawn of a type there is not, or at no number, is the script's error";
  EXPECT_TRUE(log.Contains("unknown.lua:1: SpawnObjectFromScript: no object type is named 'Crat'"));
  EXPECT_TRUE(log.Contains("nowhere.lua:1: SpawnObjectFromScript: a spawn's position, axes and scale must be finite"));
  EXPECT_EQ(result.modelInstances, 13) << "the world's eleven and the two spawned crates";
  EXPECT_EQ(result.crates, 4);
  EXPECT_NEAR(result.lowestCrate, 0.5f, 0.05f) << "the spawned crates rest on the floor";
}

// A character below the world (here placed there by its world file) is put
// back at its start, lifted to the floor, and the report says so.
TEST(StartWorldFallTest, ACharacterBelowTheWorldIsPutBackAtItsStart) {
  testing::ScriptWorld world;
  ASSERT_TRUE(world.Ok());
  std::ifstream in(GAME_SOURCE_DIR "/data/worlds/start.wld");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string placed = "0,0,1,0, 1.5,0,1.5,1]";
  const size_t at = text.find(placed);
  ASSERT_NE(at, std::string::npos) << "the walker's placement in the shipped world";
  text.replace(at, placed.size(), "0,0,1,0, 1.5,-20,1.5,1]");
  world.WriteWorld(text);
  StartWorldSetting.SetValue(world.World());
  SetStandardErrorLogging(false);
  static int instance;
  const int32_t code = ProgramEntry(&instance, nullptr, "--headless --frames 10", 0);
  SetStandardErrorLogging(true);
  StartWorldSetting.SetValue("");
  EXPECT_EQ(code, ExitOk);
  const StartWorldResult& result = GetStartWorldResult();
  EXPECT_EQ(result.putBack, 1) << "put back once, not again and again";
  EXPECT_GT(result.position.y, -1.0f) << "on the floor at the end";
  std::vector<std::string> lines;
  CollectWorldReport(&lines);
  bool said = false;
  for (const std::string& line : lines) said = said || line.find("put back at its start after falling off") != std::string::npos;
  EXPECT_TRUE(said);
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
