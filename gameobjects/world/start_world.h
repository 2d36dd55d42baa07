#pragma once
// The start world at run time: the world the StartWorld setting names,
// loaded before the first frame and left after the last one. Its objects
// get the parts of the subsystems their type names:
//   Level   the level's collision (a floor and a wall as the physics
//           level's bodies) and the navigation mesh over the same floor;
//   Walker  a character: an entity with a character controller, a
//           navigation agent walking a path to its goal, a model playing
//           its walk clip, and a looping sound, a dust effect and a
//           camera view that follow it, a marker on the map HUD; its
//           transform replicated to a peer on loopback;
//   Trigger a trigger volume (its box in the record's fields) that counts
//           the character entering and leaving it, entered in the volume
//           module's manager.
// The frame graph runs them: the physics module's controller and step jobs
// move the character's body, the animation module's update job plays the
// clip, one frame node of the world (after the physics step) puts the
// entity where the body is and steers the agent, and the volume module's
// manager, after that node, tells the triggers of the character's visits.
//
// Main thread; Begin and End between frames.
#include <cstdint>
#include <string>

#include "gameobjects/world/world_scripts.h"

#include "engine/math.h"

namespace engine {

// A headless run's frames are as short as the machine makes them: while
// the world runs there, every frame steps a fixed 1/30 s, so that what the
// world does does not depend on the machine's speed. A headless run without
// a frame count paces its frames to the same rate (the program sets it).
inline constexpr float HeadlessStepSeconds = 1.0f / 30.0f;

class Application;

// What the world did while it ran.
struct StartWorldResult {
  bool attempted = false;  // a start world is set
  bool loaded = false;
  int32_t built = 0;
  int32_t started = 0;
  int32_t records = 0;
  // The character: its path (corners, metres) and the frame it arrived in
  // (-1: not yet), the frames the world ran and where the character ended.
  bool character = false;
  int32_t pathCorners = 0;
  float pathLength = 0.0f;
  Float3 goal;
  int32_t arrivedFrame = -1;
  int32_t frames = 0;
  Float3 position;
  float walked = 0.0f;
  // Where the character faced at the end: radians about the vertical, from
  // +z towards +x.
  float heading = 0.0f;
  // The physics level and the steps of the primary world.
  int32_t levelBodies = 0;
  int32_t physicsSteps = 0;
  int32_t groundState = 0;
  // Times the character fell below the world anyway and was put back at
  // its start.
  int32_t putBack = 0;
  // Crates that fell below the world and were removed with their objects.
  int32_t fellOut = 0;
  // The models the world's types name: the model files loaded, the model
  // instances made of them with their mesh nodes and triangles; the crates
  // on their bodies (the largest distance between a crate's model or lid
  // node and its body, the lowest crate's height at the end), and the
  // frames in which the walk clip posed the character's skeleton (and the
  // largest angle it gave a bone, radians).
  int32_t worldModels = 0;
  int32_t modelInstances = 0;
  int32_t modelsShown = 0;  // of the instances, those the scene draws
  int32_t meshNodes = 0;
  int32_t triangles = 0;
  int32_t crates = 0;
  float crateOffset = 0.0f;
  float lowestCrate = 0.0f;
  int32_t posedFrames = 0;
  float largestSwing = 0.0f;
  // The model and its clip: the clip's name, the advances of its player and
  // how far the model stood from the character at the end.
  std::string clip;
  int32_t clipAdvances = 0;
  bool clipPlaying = false;
  float modelOffset = -1.0f;
  // The sound: sounds started, and how far the playing one stood from the
  // character at the end (-1: no instance).
  int32_t soundsPlayed = 0;
  float soundOffset = -1.0f;
  // The effect: effects started, their live particles and how far their
  // emitters stood from the character at the end (-1: none built).
  int32_t effects = 0;
  int32_t particles = 0;
  float effectOffset = -1.0f;
  // Whether the effect's owner is the character's object and answered with
  // the character's model as the effect attached.
  bool effectOwnedByCharacter = false;
  // The camera view that follows the character: its slot, how far it
  // stood from the character and how straight it looked at it (1: dead on).
  int32_t viewIndex = -1;
  float viewDistance = -1.0f;
  float viewFacing = 0.0f;
  // Its transform sent to a loopback peer: the messages read back whole,
  // their bits, the simulated seconds they span, the peer's last copy of
  // the position, the largest distance between the character and the copy
  // and the error the sender's precision allows.
  int32_t replicatedMessages = 0;
  int64_t replicatedBits = 0;
  float seconds = 0.0f;
  Float3 replicatedCopy;
  float largestReplicationError = 0.0f;
  float replicationError = 0.0f;
  // Trigger volumes and the enter and leave events they heard.
  int32_t volumes = 0;
  int32_t enters = 0;
  int32_t leaves = 0;
  // Of those, the ones the volume module's manager holds; how often that
  // manager ran while the world ran; whether it held the listener source
  // that follows the main view at the end.
  int32_t volumesInModule = 0;
  int32_t volumeRuns = 0;
  bool volumeListener = false;
  // The map HUD's marker on the character: the map's centre, range and
  // radius (north up), whether the marker tracked the character, its last
  // place on the map (inside the disc or on its edge) and the frames in
  // which it moved.
  Float3 mapCentre;
  float mapRange = 0.0f;
  float mapRadius = 0.0f;
  bool mapTracked = false;
  Float2 mapPlacement;
  bool mapOnDisc = false;
  int32_t mapUpdates = 0;
  // The other players' characters: how many came, how many were drawn in
  // the last frame, the frames any was drawn and those in which one walked
  // by its clip, and the largest distance between a drawn model and its
  // player's place as the session gave it.
  int32_t friendsSeen = 0;
  // Whether a GPU device drew those frames: a run that records its frames
  // only (render.device record, a dedicated host) places the characters in
  // its scene but draws no picture of them.
  bool friendsOnGpu = false;
  int32_t friendsDrawn = 0;
  int32_t friendFrames = 0;
  int32_t friendWalkingFrames = 0;
  float friendOffset = 0.0f;
  // The world's scripts (data/scripts), run once the world loaded.
  WorldScriptsResult scripts;
};

// Loads the start world and gives its objects their parts (nothing when no
// start world is set). A world already running is ended first.
bool BeginStartWorld();
// Records the result and takes the parts down (the world stays loaded).
void StopStartWorldParts();
// The same, then the world is unloaded.
void EndStartWorld();
// True from Begin until the parts are taken down.
bool IsStartWorldRunning();
// The result of the last run (also while it runs).
const StartWorldResult& GetStartWorldResult();

// Before the first frame (installed before the other scenes of the run, so
// that they stand in the loaded world): the world begins (in a headless
// run, whose frames are as short as the machine makes them, every frame
// steps a fixed 1/30 s while it runs, so that what the world does does not
// depend on the machine's speed); after the last frame its parts are taken
// down and the frame time is restored, and after the modules' shutdown the
// world is left.
bool InstallStartWorld(Application& app);

}  // namespace engine
