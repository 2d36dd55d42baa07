/*
 * Keeps one list of weak object records, at most one per object, which holds both the countdown
 * and the uniform scale. The setters find or add a record, and Step counts the timed ones down,
 * closes the gaps in the list and then destroys the expired objects. A frame-begin callback on the
 * running application drives Step with the frame's delta time. The application that took the
 * callback is remembered, so that it is added once and removed from the same place.
 */
#include "core/objects/object_lifetimes.h"

#include <cmath>
#include <vector>

#include "core/jobs/frame_pacing.h"
#include "core/objects/models/object_creation.h"
#include "core/objects/object_part.h"
#include "core/startup/program_entry.h"
#include "engine/application.h"
#include "engine/weak_ref.h"

namespace engine {

namespace {

struct LifetimeRecord {
  WeakRef object;
  float timeLeft = 0.0f;
  bool timed = false;
  Float3 scale{1.0f, 1.0f, 1.0f};
};

std::vector<LifetimeRecord>& Records() {
  static std::vector<LifetimeRecord> records;
  return records;
}

LifetimeRecord* Find(const CompositeObject* object) {
  if (object == nullptr) return nullptr;
  for (LifetimeRecord& record : Records()) {
    if (record.object.Get() == object) return &record;
  }
  return nullptr;
}

LifetimeRecord* FindOrAdd(CompositeObject* object) {
  if (LifetimeRecord* found = Find(object)) return found;
  // The returned pointer points into the vector and is good only until a record is added or the
  // list is compacted.
  LifetimeRecord& added = Records().emplace_back();
  added.object.Assign(object);
  return &added;
}

int32_t g_frameKey = -1;
Application* g_frameOwner = nullptr;

}  // namespace

void LifetimeComponent::SetLifetime(CompositeObject* object, float seconds) {
  if (object == nullptr) return;
  const bool timed = std::fabs(seconds) >= Epsilon;
  // Cancelling only looks a record up, so an object without one does not gain one; an existing
  // record stays because it may carry a scale.
  LifetimeRecord* record = timed ? FindOrAdd(object) : Find(object);
  if (record == nullptr) return;
  record->timed = timed;
  record->timeLeft = timed ? seconds : 0.0f;
}

void LifetimeComponent::SetUniformScale(CompositeObject* object, float s) {
  if (object == nullptr) return;
  FindOrAdd(object)->scale = {s, s, s};
}

bool LifetimeComponent::TimeLeft(const CompositeObject* object, float* seconds) {
  const LifetimeRecord* record = Find(object);
  if (record == nullptr || !record->timed) return false;
  if (seconds != nullptr) *seconds = record->timeLeft;
  return true;
}

Float3 LifetimeComponent::Scale(const CompositeObject* object) {
  const LifetimeRecord* record = Find(object);
  return record != nullptr ? record->scale : Float3{1.0f, 1.0f, 1.0f};
}

int32_t LifetimeComponent::Step(float frameTime) {
  std::vector<LifetimeRecord>& records = Records();
  std::vector<CompositeObject*> expired;
  size_t kept = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    LifetimeRecord& record = records[i];
    auto* object = record.object.GetAs<CompositeObject>();
    // Skipped without advancing kept, which is what drops the record of an object destroyed
    // elsewhere.
    if (object == nullptr) continue;
    if (record.timed) {
      // With 0.05 seconds and frames of 0.02 the time goes 0.03, 0.01, -0.01, so the object
      // expires in the third step.
      record.timeLeft -= frameTime;
      // A negative lifetime is as good as run out.
      if (record.timeLeft <= 0.0f) {
        expired.push_back(object);
        continue;
      }
    }
    // Survivors slide down over the gaps in order: if the second of three records expires, the
    // third moves to index 1 and the list shrinks to two. The test avoids moving a record onto
    // itself.
    if (kept != i) records[kept] = std::move(record);
    ++kept;
  }
  records.resize(kept);
  // Destroyed only once the list is settled: teardown may give other
  // objects lifetimes.
  for (CompositeObject* object : expired) DestroyObject(object);
  return static_cast<int32_t>(expired.size());
}

int32_t LifetimeComponent::Count() {
  int32_t live = 0;
  for (const LifetimeRecord& record : Records()) live += record.object.IsAlive() ? 1 : 0;
  return live;
}

void LifetimeComponent::Clear() { Records().clear(); }

void StartObjectLifetimes() {
  Application* app = GetCurrentApplication();
  // A repeated start finds the owner set and adds no second callback, which would count the time
  // down twice a frame.
  if (app == nullptr || g_frameOwner != nullptr) return;
  g_frameKey = app->FrameBeginCallbacks().Add([](Application&) { LifetimeComponent::Step(FrameDeltaTime); });
  g_frameOwner = app;
}

void StopObjectLifetimes() {
  if (g_frameOwner != nullptr) {
    g_frameOwner->FrameBeginCallbacks().Remove(g_frameKey);
    g_frameOwner = nullptr;
    g_frameKey = -1;
  }
  LifetimeComponent::Clear();
}

}  // namespace engine
