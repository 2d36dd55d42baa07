/*
 * Turns the start world's shared result into lines of text for the run's report, appended to the
 * caller's list. Counters and sentinel values in the result decide which lines appear, and a run
 * without a character stops after the models line. Some details are tails glued onto the line
 * added last, so the order of the calls to Add matters: a tail has to follow its own line before
 * another line is added. Nothing here changes the result.
 */
#include "gameobjects/world/world_report.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

#include "core/entity/world_callbacks.h"
#include "core/scene/scene_hooks.h"
#include "gameobjects/world/start_world.h"

namespace engine {

namespace {

// A line of any length: what the scripts said is not cut.
void Add(std::vector<std::string>* lines, const char* format, ...) {
  // The list is walked twice, once to measure and once to write. The first vsnprintf uses up
  // `args`, so the second pass needs its own copy, taken before that.
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // A format error gives a negative length and an empty text gives 0; neither adds a line.
  if (length > 0) {
    // The extra byte holds the terminator vsnprintf writes, and the resize takes it off again.
    // "world: not loaded" measures 17, is written into 18 bytes and ends as a string of 17.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(length));
    lines->push_back(std::move(text));
  }
  va_end(again);
}

// A state outside 0..2 gives "?" instead of reading past the table, so 2 is "on a character" and 3
// or -1 is "?".
const char* GroundName(int32_t state) {
  static const char* const Names[3] = {"in the air", "on the ground", "on a character"};
  return state >= 0 && state < 3 ? Names[state] : "?";
}

}  // namespace

void CollectWorldReport(std::vector<std::string>* lines) {
  const StartWorldResult& r = GetStartWorldResult();
  // A run that attempted no start world adds no line at all, while an attempt that failed to load
  // adds exactly one.
  if (lines == nullptr || !r.attempted) return;
  if (!r.loaded) {
    Add(lines, "world: not loaded");
    return;
  }
  // With what ran at the run's scene and world moments.
  Add(lines,
      "world: %d of %d objects built, %d started, ran %d frames; scene hooks ran pre-load %d, start %d, phase %d, "
      "unload %d, end %d, shutdown %d; world lists ran loading %d, loaded %d, unload %d",
      r.built, r.records, r.started, r.frames, SceneHookRuns(SceneHookList::PreLoad),
      SceneHookRuns(SceneHookList::SceneStart), SceneHookRuns(SceneHookList::ScenePhase),
      SceneHookRuns(SceneHookList::SceneUnload), SceneHookRuns(SceneHookList::SceneEnd),
      SceneHookRuns(SceneHookList::ShutdownPhase), WorldCallbackRuns(WorldCallbackPoint::Loading),
      WorldCallbackRuns(WorldCallbackPoint::Loaded), WorldCallbackRuns(WorldCallbackPoint::Unload));
  // Without model files the whole line is left out, and with it the crates and the other players,
  // whose texts hang on it.
  if (r.worldModels > 0) {
    std::string crates;
    if (r.crates > 0) {
      char text[160];
      // The tail is built first because it goes into the middle of the models line. For 3 crates
      // it starts "; 3 crates on their bodies"; with none it stays empty and prints as nothing.
      // Unlike Add, this buffer cuts a text longer than 159 characters.
      std::snprintf(text, sizeof(text), "; %d crate%s on %s bodies (%.2f m off), the lowest at y %.2f", r.crates,
                    r.crates == 1 ? "" : "s", r.crates == 1 ? "its" : "their", static_cast<double>(r.crateOffset),
                    static_cast<double>(r.lowestCrate));
      crates = text;
    }
    Add(lines, "models: %d model instance%s of %d model file%s (%d shown), %d mesh nodes with %d triangles%s; the "
        "character's skeleton posed by its walk clip in %d frames", r.modelInstances, r.modelInstances == 1 ? "" : "s",
        r.worldModels, r.worldModels == 1 ? "" : "s", r.modelsShown, r.meshNodes, r.triangles, crates.c_str(),
        r.posedFrames);
    // This has to stay inside the models block: only here is the last line of the list the models
    // line that the text continues.
    if (r.friendsSeen > 0) {
      char text[512];
      // "drawn" only where a GPU device drew the frames; a run that records
      // them only has placed the characters in its scene.
      std::snprintf(text, sizeof(text), "; %d other player%s %s with the character's model in %d frames "
                              "(%d at the end), at most %.3f m from their players' places, walking by the walk clip in %d",
                              r.friendsSeen, r.friendsSeen == 1 ? "'s character" : "s' characters",
                              r.friendsOnGpu ? "drawn" : "placed (not drawn)", r.friendFrames, r.friendsDrawn,
                              static_cast<double>(r.friendOffset), r.friendWalkingFrames);
      lines->back() += text;
    }
  }
  // All the lines below describe the character or what happened to it, so without one the report
  // ends here, scripts and volumes included.
  if (!r.character) return;
  // A negative frame means the end of the path was not reached; frame 0 counts as an arrival. Only
  // the other branch prints the distance walked.
  if (r.arrivedFrame >= 0) {
    Add(lines, "navigation: the character's path of %d corners, %.1f m, walked to its end in frame %d", r.pathCorners,
        static_cast<double>(r.pathLength), r.arrivedFrame);
  } else {
    Add(lines, "navigation: the character's path of %d corners, %.1f m, not walked to its end (%.1f m walked)",
        r.pathCorners, static_cast<double>(r.pathLength), static_cast<double>(r.walked));
  }
  Add(lines, "physics: %d level bod%s, %d steps; the character's controller ended at (%.2f, %.2f, %.2f) %s",
      r.levelBodies, r.levelBodies == 1 ? "y" : "ies", r.physicsSteps, static_cast<double>(r.position.x), static_cast<double>(r.position.y),
      static_cast<double>(r.position.z), GroundName(r.groundState));
  // Both tails below extend the physics line just added, so no other Add may come between them.
  // With both counts above 0 the line carries the character's tail first, then the crates'.
  if (r.putBack > 0) {
    char text[96];
    std::snprintf(text, sizeof(text), "; put back at its start after falling off the world %d time%s", r.putBack,
                  r.putBack == 1 ? "" : "s");
    lines->back() += text;
  }
  if (r.fellOut > 0) {
    char text[96];
    std::snprintf(text, sizeof(text), "; %d crate%s fell below the world and %s removed", r.fellOut,
                  r.fellOut == 1 ? "" : "s", r.fellOut == 1 ? "was" : "were");
    lines->back() += text;
  }
  if (!r.clip.empty()) {
    Add(lines, "animation: clip %s %s on the character's model in %d advances, the model %.2f m from it",
        r.clip.c_str(), r.clipPlaying ? "playing" : "stopped", r.clipAdvances, static_cast<double>(r.modelOffset));
  }
  // A negative offset means there is no distance to report; 0.0 is a real distance and is printed.
  if (r.soundOffset >= 0.0f) {
    Add(lines, "audio: %d sounds played, the character's sound %.2f m from it", r.soundsPlayed,
        static_cast<double>(r.soundOffset));
  } else {
    Add(lines, "audio: %d sounds played", r.soundsPlayed);
  }
  if (r.effectOffset >= 0.0f) {
    Add(lines, "effects: %d effect on the character, %d particles live, its emitters %.2f m from it", r.effects,
        r.particles, static_cast<double>(r.effectOffset));
  }
  // View 0 is a valid view, so only a negative index leaves the line out.
  if (r.viewIndex >= 0) {
    Add(lines, "views: view %d followed the character, %.2f m from it, facing it %.2f", r.viewIndex,
        static_cast<double>(r.viewDistance), static_cast<double>(r.viewFacing));
  }
  if (r.replicatedMessages > 0) {
    // Bits become bytes and are then spread over the run: 48000 bits in 10 seconds give 600 bytes
    // per second. A run of no length reports 0 instead of dividing by zero.
    const double rate = r.seconds > 0.0f ? static_cast<double>(r.replicatedBits) / 8.0 / r.seconds : 0.0;
    Add(lines, "replication: the character's transform sent to 1 loopback peer in %d messages, %.0f bytes per second; "
        "the copy within %.4f m of it (precision %.2f m)", r.replicatedMessages, rate,
        static_cast<double>(r.largestReplicationError), static_cast<double>(r.replicationError));
  }
  if (r.mapRange > 0.0f) {
    Add(lines, "hud: the character's marker %s on the map, ended at (%.1f, %.1f) %s, moved in %d frames",
        r.mapTracked ? "tracked" : "not tracked", static_cast<double>(r.mapPlacement.x),
        static_cast<double>(r.mapPlacement.y), r.mapOnDisc ? "inside the disc" : "on the disc's edge", r.mapUpdates);
  }
  Add(lines, "volumes: %d trigger volumes, the character entered %d times and left %d times", r.volumes, r.enters,
      r.leaves);
  if (r.scripts.scripts > 0) {
    const bool one = r.scripts.scripts == 1;
    // What the scripts said as the world loaded, then what they saw over
    // the frames (said after the last one).
    std::string said = r.scripts.said;
    // Each part puts "; " in front of itself only when some text is there already, so the joined
    // text has no separator at its start whichever parts are missing.
    if (!r.scripts.saidAtEnd.empty()) said += (said.empty() ? "" : "; ") + r.scripts.saidAtEnd;
    if (r.scripts.failedLater > 0) {
      said += (said.empty() ? "" : "; ") + std::to_string(r.scripts.failedLater) + " script function" +
              (r.scripts.failedLater == 1 ? "" : "s") + " failed during the run";
    }
    if (r.scripts.callbackErrors > 0) {
      said += (said.empty() ? "" : "; ") + std::to_string(r.scripts.callbackErrors) + " script error" +
              (r.scripts.callbackErrors == 1 ? "" : "s") + " in callbacks during the run (see the log)";
    }
    // Two scripts in the shared environment that said "ready" give "script: 2 world scripts ran in
    // the run's script environment, 0 failed; ready". The last separator is dropped when nothing
    // was said.
    Add(lines, "script: %d world script%s ran %s%s, %d failed%s%s", r.scripts.scripts, one ? "" : "s",
        r.scripts.sharedEnvironment ? "in the run's script environment" : "on a VM of ",
        r.scripts.sharedEnvironment ? "" : (one ? "its own (no script environment)" : "their own (no script environment)"),
        r.scripts.failed, said.empty() ? "" : "; ", said.c_str());
  }
}

}  // namespace engine
