#pragma once
// The track player behind the time-controller script class: it plays a
// track by time, one step at a time as its script advances it, and answers
// the track's value at the current time. The track is a script curve
// object: its value at a time, and its first and last key as the start and
// end times. A player without a live track (none assigned, destroyed, not
// a curve or a curve without keys) ignores Play, Advance and Rewind and
// evaluates to 0.
//
// Script thread only; the count is atomic.
#include <cstdint>

#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"

namespace engine {

class Curve;

class TrackPlayer {
 public:
  // Times closer than this to the start count as the start when playing
  // backwards.
  static constexpr float Epsilon = 1e-6f;

  TrackPlayer() = default;
  TrackPlayer(const TrackPlayer&) = delete;
  TrackPlayer& operator=(const TrackPlayer&) = delete;

  void AddRef() { AtomicIncrement(&refCount); }
  // Drops a count; at zero the track and the back reference go with it.
  static void Release(TrackPlayer* player);
  static TrackPlayer* Create();
  // The instance hook's binding of `selfRef` (null clears it).
  void AttachScriptSelf(ScriptObject* object);

  // Not playing: playing from the start; playing: nothing.
  void Play();
  void Stop() { playing = false; }
  void StopAtLoopEnd() { stopAtLoopEnd = true; }
  bool IsPlaying() const { return playing; }
  // The track's value at min(time, end).
  float Evaluate() const;
  // Back to the start; `playing` unchanged.
  void Rewind();
  // One step (negative plays backwards): wraps with `loop`, else stops at
  // the end it passed; a wrap after StopAtLoopEnd stops at the far end.
  void Advance(float step);
  // The track's live curve with keys (its start and end), or null.
  const Curve* LiveTrack(float* start, float* end) const;

  int32_t refCount = 1;
  WeakRef selfRef;
  ScriptRef track;
  bool loop = false;
  float time = 0.0f;
  bool playing = false;
  bool stopAtLoopEnd = false;
};

}  // namespace engine
