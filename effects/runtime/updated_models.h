#pragma once
// The global list of effect models that are advanced every frame whether or
// not anything else updates them, and the small module that owns the
// per-frame step and announces the updated-model script class.
#include <cstdint>
#include <vector>

#include "engine/weak_ref.h"

namespace engine {
class RenderObject;
}

namespace engine {

inline constexpr uint32_t UpdatedModelClassHash = 0x7b9bb3bbu;

namespace UpdatedModels {
// On: the model joins the list once (counted). Off: a listed model leaves
// (its count dropped; the last model takes its place). Otherwise nothing.
void SetUpdated(bool on, RenderObject* model);
bool Contains(const RenderObject* model);
int32_t Count();
// Drops every listed model.
void ReleaseAll();
}  // namespace UpdatedModels

// One per-frame step: every listed model through the model updater.
void UpdateListedModels(const void* frame);

struct UpdatedModelModule {
  static bool Ready() { return true; }
  // Announces the class and adds the per-frame step to the current
  // application (when there is one). Safe to call again: the step is added
  // once.
  static bool Init();
  // Withdraws the class, removes the per-frame step and releases the listed
  // models.
  static void Shutdown();
  // The class the handler was handed (empty before it ran and after
  // shutdown).
  static WeakRef& ClassRef();
};

}  // namespace engine
