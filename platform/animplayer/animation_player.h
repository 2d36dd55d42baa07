#pragma once
// Stand-in of the engine's per-model animation player: named clips on
// layers, play, stop, pause, resume and seek commands (the newest ones
// recorded, in a ring of a settable size),
// clip time advanced by the frame, event marks crossed during an advance,
// clips that ran to their end, and a root-motion delta per advance. It
// blends nothing and poses no node; a changed pose only means that some
// layer's time moved.
//
// One player belongs to one model and is used by one thread at a time.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/record_ring.h"

namespace engine::platform {

// A clip's flag word: clips that may start on their own carry it; clips
// that play from their end towards their start carry ClipPlaysBackwards.
inline constexpr uint32_t ClipAutoPlayable = 0x100;
inline constexpr uint32_t ClipPlaysBackwards = 0x200;

struct AnimationClip {
  struct Mark {
    float time = 0.0f;
    std::string name;  // empty: the event is named after its clip
    int32_t type = 0;
  };
  std::string name;
  float start = 0.0f;
  float end = 1.0f;
  int32_t layer = 0;
  uint32_t flags = ClipAutoPlayable;
  bool looping = false;
  // The player's clip test: clips that take the short play command.
  bool quickPlay = false;
  Float3 rootMotionPerSecond{0.0f, 0.0f, 0.0f};
  std::vector<Mark> marks;
};

// A clip found by name: the clip index and the part of it the name named
// (-1: the whole clip). Names "clip:part" address a numbered part.
struct ClipId {
  int32_t clip = -1;
  int32_t part = -1;
  bool IsValid() const { return clip >= 0; }
};

struct AnimationCommand {
  enum class Kind : uint8_t { PlayShort, PlayFull, Stop, StopAll, Pause, Resume, Seek, FrameDone };
  Kind kind = Kind::PlayShort;
  int32_t clip = -1;
  int32_t mode = 0;
  float blend = 0.0f;
  float start = 0.0f;
  float weight = 0.0f;
  float time = 0.0f;
};

struct AnimationEventRecord {
  std::string name;
  int32_t clip = -1;  // -1: no clip
  int32_t type = 0;
};

class AnimationPlayer {
 public:
  struct Layer {
    int32_t clip = -1;
    int32_t mode = 0;
    float time = 0.0f;
    float previousTime = 0.0f;  // the time before the last advance (or the set time)
    bool paused = false;
    bool finished = false;
  };
  // Layer indices are bounded so that clip data cannot make the player
  // grow without limit.
  static constexpr int32_t MaxLayers = 16;

  explicit AnimationPlayer(void* model) : model_(model) {}

  void* Model() const { return model_; }
  // Clips the player plays; a clip's layer is clamped into 0..MaxLayers-1.
  void AddClip(const AnimationClip& clip);
  int32_t ClipCount() const { return static_cast<int32_t>(clips_.size()); }
  const AnimationClip* Clip(int32_t index) const;
  ClipId FindClip(std::string_view name) const;
  bool IsQuickPlay(int32_t clip) const;
  int32_t LayerOf(int32_t clip) const;

  // The layer's state; null for an index outside the layers made so far.
  const Layer* LayerAt(int32_t layer) const;
  // The layer entry, made with `mode` when missing; null outside 0..MaxLayers-1.
  Layer* EnsureLayer(int32_t layer, int32_t mode);
  bool IsPlaying(int32_t clip) const;

  // A layer's playback state: its clip (id and record), the clip's flag
  // word, the time and the time before the last advance. False for a
  // layer that was never made.
  struct PlaybackState {
    int32_t clipId = -1;
    const AnimationClip* clip = nullptr;
    uint32_t flags = 0;
    float time = 0.0f;
    float previousTime = 0.0f;
  };
  bool GetPlaybackState(int32_t layer, PlaybackState* out) const;

  // Applies a command and records it.
  void Command(const AnimationCommand& command);
  // Sets the time of the layer that plays `clip` (made with the default
  // mode when missing).
  bool SetClipTime(int32_t clip, float time);

  // Moves every playing layer by `seconds`; true when some layer moved.
  // The events crossed, the clips that reached their end and the root
  // motion of this advance replace the previous advance's.
  bool Advance(float seconds, float weight);
  const std::vector<AnimationEventRecord>& Events() const { return events_; }
  const std::vector<int32_t>& FinishedClips() const { return finished_; }
  bool HasRootMotion() const { return hasRootMotion_; }
  Float3 RootMotion() const { return rootMotion_; }

  // The record of applied commands keeps the newest CommandRecordSize()
  // (DefaultCommandRecordSize unless set; 0 keeps none), so a long run
  // does not grow it. Commands() lists them oldest first; CommandCount()
  // counts every command applied since the player was made or cleared.
  static constexpr size_t DefaultCommandRecordSize = 256;
  void SetCommandRecordSize(size_t size) { commands_.SetSize(size); }
  size_t CommandRecordSize() const { return commands_.Size(); }
  std::vector<AnimationCommand> Commands() const { return commands_.Items(); }
  uint64_t CommandCount() const { return commandCount_; }
  void ClearCommands();
  int32_t Advances() const { return advances_; }

 private:
  void* model_;
  std::vector<AnimationClip> clips_;
  std::vector<Layer> layers_;
  RecordRing<AnimationCommand> commands_{DefaultCommandRecordSize};
  uint64_t commandCount_ = 0;
  std::vector<AnimationEventRecord> events_;
  std::vector<int32_t> finished_;
  Float3 rootMotion_{0.0f, 0.0f, 0.0f};
  bool hasRootMotion_ = false;
  int32_t advances_ = 0;
};

}  // namespace engine::platform
