#pragma once
// Lifetimes of scene objects: an object given a lifetime is destroyed once
// that much frame time has passed, and the same record keeps the uniform
// scale the object was given (spawned effect objects are placed scaled and
// shrink or grow with the spawn). Objects are held weakly: one destroyed
// elsewhere leaves its record at the next step.
//
// The object model's start-up adds the per-frame step to the running
// application and its shutdown takes it out again.
//
// Main (script) thread only, like the objects themselves.
#include <cstdint>

#include "engine/math.h"

namespace engine {

class CompositeObject;

class LifetimeComponent {
 public:
  // Below this a lifetime counts as none.
  static constexpr float Epsilon = 1e-4f;

  // The object is destroyed after `seconds` more frame time; a lifetime
  // whose magnitude is below the epsilon leaves the object to live on (and
  // cancels an earlier one). Nothing for a null object.
  static void SetLifetime(CompositeObject* object, float seconds);
  // Gives the object the uniform scale (s, s, s).
  static void SetUniformScale(CompositeObject* object, float s);
  // The time left before the object goes; false when it has no lifetime.
  static bool TimeLeft(const CompositeObject* object, float* seconds);
  // The object's scale; (1, 1, 1) when none was given.
  static Float3 Scale(const CompositeObject* object);

  // Counts every lifetime down by the frame time and destroys the objects
  // whose time ran out; the number destroyed. Records of objects destroyed
  // elsewhere are dropped.
  static int32_t Step(float frameTime);
  // Records of live objects (those with a lifetime or a scale).
  static int32_t Count();
  // Forgets every record; the objects live on.
  static void Clear();
};

// The per-frame step on the running application (at the beginning of each
// frame, with its delta time); each only once in a row.
void StartObjectLifetimes();
void StopObjectLifetimes();

}  // namespace engine
