/*
 * Moves a time value along a script curve and evaluates the curve there. The operations that need
 * the track look it up afresh through LiveTrack, so a track lost between calls is noticed at the
 * next one.
 */
#include "gameobjects/bones/track_player.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "script/curves/curve.h"
#include "script/jobbindings/native_class.h"

namespace engine {

void TrackPlayer::Release(TrackPlayer* player) {
  if (player != nullptr && AtomicDecrement(&player->refCount) < 1) delete player;
}

// Gives null when memory runs out; otherwise the caller holds the first count.
TrackPlayer* TrackPlayer::Create() { return new (std::nothrow) TrackPlayer(); }

void TrackPlayer::AttachScriptSelf(ScriptObject* object) { native_class_detail::BindWeakSelfTo(&selfRef, object); }

const Curve* TrackPlayer::LiveTrack(float* start, float* end) const {
  const Curve* curve = GetScriptCurve(track);
  if (curve == nullptr || !curve->KeyRange(start, end)) return nullptr;
  return curve;
}

void TrackPlayer::Play() {
  float start = 0.0f, end = 0.0f;
  if (playing || LiveTrack(&start, &end) == nullptr) return;
  playing = true;
  time = start;
}

float TrackPlayer::Evaluate() const {
  float start = 0.0f, end = 0.0f;
  const Curve* curve = LiveTrack(&start, &end);
  // Only the upper end is limited here.
  return curve != nullptr ? curve->Evaluate(std::min(time, end)) : 0.0f;
}

void TrackPlayer::Rewind() {
  float start = 0.0f, end = 0.0f;
  if (LiveTrack(&start, &end) == nullptr) return;
  time = start;
  stopAtLoopEnd = false;
}

void TrackPlayer::Advance(float step) {
  float start = 0.0f, end = 0.0f;
  // A step that is not finite would leave the time lost for good.
  if (!playing || !std::isfinite(step) || LiveTrack(&start, &end) == nullptr) return;
  // With keys from 0 to 2 and `loop` set, time 1.9 and step 0.3 give 2.2, which becomes 0, not
  // 0.2.
  time += step;
  // A wrap lands on the other end; the rest of the step is dropped.
  if (time >= end) {
    if (loop) {
      time = start;
      // Clears both flags, so the stop request is used up by one wrap.
      if (stopAtLoopEnd) playing = stopAtLoopEnd = false;
    } else {
      time = end;
      playing = false;
    }
  }
  if (time < start - Epsilon) {
    if (loop) {
      time = end;
      if (stopAtLoopEnd) playing = stopAtLoopEnd = false;
    } else {
      time = start;
      playing = false;
    }
  }
}

}  // namespace engine
