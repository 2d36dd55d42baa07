/*
 * Runs a small fixed scene through a volume manager of its own and reports how many enter and
 * leave events came back. Four walkers move along x past three box volumes, one manager run per
 * frame, and are then removed. The volumes share one counter, which each callback increments.
 */
#include "core/objects/volumes/volume_demo.h"

#include <string>

#include "core/entity/transform_attachment.h"
#include "core/objects/volumes/volume_manager.h"
#include "engine/log.h"

namespace engine {

namespace {

constexpr LogSite kFrameEvent(2, "volumes", "frame {}: walker {} {} {}");
constexpr LogSite kRemovedEvent(2, "volumes", "removed: walker {} {} {}");

// Only the address matters: it serves as the type's identity, both for the resolver and in the
// chain given to AddSource.
int gWalker = 0;
VolumeTypeId ResolveDemoType(std::string_view name, void*) { return name == "walker" ? &gWalker : nullptr; }

class Walker : public TransformAttachment {
 public:
  bool Update(Matrix4* out) const override {
    *out = Matrix4{};
    // Row 3 holds the translation, so the walker is at (x, 0, 0).
    out->m[3][0] = x;
    return true;
  }
  float x = 0;
};

class DemoVolume : public TriggerVolume {
 public:
  DemoVolume(const char* name, float x0, float x1, int* events)
      : name_(name), box_{{x0, -5, -5}, {x1, 5, 5}}, events_(events) {}
  void OnSourceEntered(uint16_t source) override { Print("enter", source); }
  void OnSourceLeft(uint16_t source) override { Print("leave", source); }
  // Only x is tested, and both edges count as inside.
  bool Contains(const Float3& p) const override { return p.x >= box_.min.x && p.x <= box_.max.x; }
  VolumeBox GetBounds() const override { return box_; }
  const VolumeSelector* GetSelector() const override { return &selector_; }
  EngineString GetVolumeName() const override { return EngineString(name_); }
  int frame = 0;

 private:
  // Each event is a debug line of the log; the report gets the count.
  void Print(const char* what, uint16_t source) {
    const std::string walker = std::to_string(source);
    if (frame < 0) {
      kRemovedEvent.Log({walker, what, name_});
    } else {
      kFrameEvent.Log({std::to_string(frame), walker, what, name_});
    }
    ++*events_;
  }
  const char* name_;
  VolumeBox box_;
  VolumeSelector selector_{{"walker"}, {}, false};
  int* events_;
};

}  // namespace

int PrintVolumeReport(std::FILE* out) {
  int events = 0;
  VolumeManager manager;
  if (!manager.IsUsable()) return 0;
  manager.Selectors().SetResolver(ResolveDemoType, nullptr);
  manager.FitGridToWorld(VolumeBox{{-100, -10, -10}, {100, 10, 10}});
  DemoVolume volumes[] = {{"gate", -40, -20, &events}, {"hall", 0, 30, &events}, {"yard", 50, 90, &events}};
  for (DemoVolume& v : volumes) manager.RegisterVolume(&v);
  Walker* walkers[4];
  int16_t ids[4];
  const VolumeTypeId chain[] = {&gWalker};
  for (int i = 0; i < 4; ++i) {
    walkers[i] = new Walker();
    // The walkers start at -60, -45, -30 and -15.
    walkers[i]->x = -60.0f + 15.0f * static_cast<float>(i);
    ids[i] = manager.AddSource(walkers[i], chain, false);
    TransformAttachment::Release(walkers[i]);  // the manager holds it now
  }
  for (int frame = 0; frame < 6; ++frame) {
    for (DemoVolume& v : volumes) v.frame = frame;
    // Frame 0 runs at the starting positions, so six frames make five moves. Walker 0 goes from
    // -60 to 30, ending exactly on the inclusive edge of "hall".
    if (frame > 0) {
      for (int i = 0; i < 4; ++i) {
        // These pointers stay usable only while the manager holds the walkers, up to RemoveSource.
        walkers[i]->x += 18.0f;
        manager.MarkSourceDirty(ids[i]);
      }
    }
    manager.Run();
  }
  // A negative frame makes Print use the removal line, so it must be set before the sources are
  // removed.
  for (DemoVolume& v : volumes) v.frame = -1;
  for (int16_t id : ids) manager.RemoveSource(id);
  std::fprintf(out, "volumes: %d events\n", events);
  return events;
}

}  // namespace engine
