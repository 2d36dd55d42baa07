/*
 * Keeps one playback slot per layer and moves the clips' clocks through them. Commands look up a
 * clip by its index, take the layer that clip names and set the slot's clip, time and pause state.
 * Advance then steps the slots by the elapsed seconds, collecting crossed marks, finished clips
 * and summed root motion. Those results describe a single step, so they have to be read before the
 * next Advance. GetPlaybackState reports each slot's clip with its current and previous time.
 */
#include "platform/animplayer/animation_player.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace engine::platform {

void AnimationPlayer::AddClip(const AnimationClip& clip) {
  // The position in clips_ is the index that commands and layers use for this clip.
  clips_.push_back(clip);
  // Clamping the stored copy keeps its layer within the range EnsureLayer accepts.
  clips_.back().layer = std::clamp(clip.layer, 0, MaxLayers - 1);
}

const AnimationClip* AnimationPlayer::Clip(int32_t index) const {
  return index >= 0 && index < ClipCount() ? &clips_[static_cast<size_t>(index)] : nullptr;
}

// Splits an optional part number off the name: "walk:2" looks for "walk" and yields part 2, while
// plain "walk" yields part -1. Among clips of the same name the first added wins.
ClipId AnimationPlayer::FindClip(std::string_view name) const {
  ClipId id;
  std::string_view clipName = name;
  int32_t part = -1;
  const size_t colon = name.find(':');
  if (colon != std::string_view::npos) {
    clipName = name.substr(0, colon);
    const std::string_view digits = name.substr(colon + 1);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole suffix must be a non-negative number that fits, so "walk:", "walk:2x" and
    // "walk:-1" yield the default id.
    if (error != std::errc() || end != digits.data() + digits.size() || value < 0) return id;
    part = value;
  }
  for (int32_t i = 0; i < ClipCount(); ++i) {
    if (clips_[static_cast<size_t>(i)].name == clipName) {
      id.clip = i;
      id.part = part;
      return id;
    }
  }
  return id;
}

bool AnimationPlayer::IsQuickPlay(int32_t clip) const {
  const AnimationClip* c = Clip(clip);
  return c != nullptr && c->quickPlay;
}

int32_t AnimationPlayer::LayerOf(int32_t clip) const {
  const AnimationClip* c = Clip(clip);
  return c != nullptr ? c->layer : -1;
}

const AnimationPlayer::Layer* AnimationPlayer::LayerAt(int32_t layer) const {
  return layer >= 0 && layer < static_cast<int32_t>(layers_.size()) ? &layers_[static_cast<size_t>(layer)] : nullptr;
}

// Grows the list up to the requested layer. The mode goes only to slots created here, including
// the lower ones filled in on the way; an existing slot keeps its own.
AnimationPlayer::Layer* AnimationPlayer::EnsureLayer(int32_t layer, int32_t mode) {
  if (layer < 0 || layer >= MaxLayers) return nullptr;
  while (static_cast<int32_t>(layers_.size()) <= layer) {
    layers_.push_back(Layer{});
    layers_.back().mode = mode;
  }
  return &layers_[static_cast<size_t>(layer)];
}

bool AnimationPlayer::IsPlaying(int32_t clip) const {
  const Layer* layer = LayerAt(LayerOf(clip));
  return layer != nullptr && layer->clip == clip && !layer->finished;
}

void AnimationPlayer::ClearCommands() {
  commands_.Clear();
  commandCount_ = 0;
}

void AnimationPlayer::Command(const AnimationCommand& command) {
  // Recorded before any check, so a command naming an unknown clip is counted and kept too.
  ++commandCount_;
  commands_.Add(command);
  using Kind = AnimationCommand::Kind;
  const AnimationClip* clip = Clip(command.clip);
  switch (command.kind) {
    case Kind::PlayShort:
    case Kind::PlayFull:
      if (clip == nullptr) return;
      if (Layer* layer = EnsureLayer(clip->layer, command.mode)) {
        layer->clip = command.clip;
        layer->mode = command.mode;
        layer->time = std::clamp(clip->start + command.start, clip->start, clip->end);
        // A backwards clip measures the offset from its end: with start 1, end 3 and offset 0.5 it
        // begins at 2.5, where a forward clip begins at 1.5.
        if ((clip->flags & ClipPlaysBackwards) != 0) layer->time = std::clamp(clip->end - command.start, clip->start, clip->end);
        layer->previousTime = layer->time;
        layer->paused = false;
        layer->finished = false;
      }
      return;
    case Kind::Stop:
      if (clip == nullptr) return;
      // Acts only while this clip still holds the layer, so a late stop leaves a newer clip
      // running. The slot is reset rather than removed, which keeps the other layers' indices.
      if (Layer* layer = EnsureLayer(clip->layer, 0); layer != nullptr && layer->clip == command.clip) *layer = Layer{};
      return;
    case Kind::StopAll:
      for (Layer& layer : layers_) layer = Layer{};
      return;
    case Kind::Pause:
    case Kind::Resume:
      if (clip == nullptr) return;
      if (Layer* layer = EnsureLayer(clip->layer, 0); layer != nullptr && layer->clip == command.clip) {
        layer->paused = command.kind == Kind::Pause;
      }
      return;
    case Kind::Seek:
      SetClipTime(command.clip, command.time);
      return;
    case Kind::FrameDone:
      return;
  }
}

bool AnimationPlayer::SetClipTime(int32_t clip, float time) {
  const AnimationClip* c = Clip(clip);
  if (c == nullptr) return false;
  Layer* layer = EnsureLayer(c->layer, 0);
  if (layer == nullptr) return false;
  if (layer->clip != clip) {
    layer->clip = clip;
    layer->finished = false;
  }
  layer->time = std::clamp(time, c->start, c->end);
  // Both times are set alike so that the jump doesn't show up as a played interval.
  layer->previousTime = layer->time;
  return true;
}

// On failure out is left untouched. A layer without a valid clip still succeeds, with a null clip
// and flags 0.
bool AnimationPlayer::GetPlaybackState(int32_t index, PlaybackState* out) const {
  const Layer* layer = LayerAt(index);
  if (layer == nullptr || out == nullptr) return false;
  const AnimationClip* clip = Clip(layer->clip);
  *out = PlaybackState{layer->clip, clip, clip != nullptr ? clip->flags : 0u, layer->time, layer->previousTime};
  return true;
}

bool AnimationPlayer::Advance(float seconds, float weight) {
  (void)weight;
  ++advances_;
  events_.clear();
  finished_.clear();
  hasRootMotion_ = false;
  rootMotion_ = Float3{0.0f, 0.0f, 0.0f};
  bool moved = false;
  for (Layer& layer : layers_) {
    const AnimationClip* clip = Clip(layer.clip);
    // Done before the skip below, so a layer that stands still reports equal times.
    layer.previousTime = layer.time;
    if (clip == nullptr || layer.paused || layer.finished || seconds <= 0.0f) continue;
    const float from = layer.time;
    if ((clip->flags & ClipPlaysBackwards) != 0) {
      // Backwards clips run from their end to their start; they cross no
      // marks here.
      const float length = clip->end - clip->start;
      float back = from - seconds;
      if (back <= clip->start) {
        // The length check keeps the wrap from looping forever on an empty clip. With start 0, end
        // 2, time 0.5 and a step of 1, back goes from -0.5 to 1.5.
        if (clip->looping && length > 0.0f) {
          while (back <= clip->start) back += length;
        } else {
          back = clip->start;
          layer.finished = true;
          finished_.push_back(layer.clip);
        }
      }
      layer.time = back;
      moved = true;
      continue;
    }
    float to = from + seconds;
    for (const AnimationClip::Mark& mark : clip->marks) {
      // The interval excludes from and includes to, so a mark lying exactly where one step ends
      // isn't reported again by the next.
      if (mark.time > from && mark.time <= std::min(to, clip->end)) {
        events_.push_back({mark.name, layer.clip, mark.type});
      }
    }
    const float length = clip->end - clip->start;
    if (to >= clip->end) {
      if (clip->looping && length > 0.0f) {
        while (to >= clip->end) to -= length;
      } else {
        to = clip->end;
        layer.finished = true;
        finished_.push_back(layer.clip);
      }
    }
    // A clip that ends in this step contributes only the time it had left: from 1.8 to an end of 2
    // gives 0.2, even for a step of 0.5. A looping clip counts the full step.
    const float moveTime = layer.finished ? clip->end - from : seconds;
    if (clip->rootMotionPerSecond.x != 0.0f || clip->rootMotionPerSecond.y != 0.0f ||
        clip->rootMotionPerSecond.z != 0.0f) {
      hasRootMotion_ = true;
      rootMotion_.x += clip->rootMotionPerSecond.x * moveTime;
      rootMotion_.y += clip->rootMotionPerSecond.y * moveTime;
      rootMotion_.z += clip->rootMotionPerSecond.z * moveTime;
    }
    layer.time = to;
    moved = true;
  }
  return moved;
}

}  // namespace engine::platform
