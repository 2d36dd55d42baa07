#pragma once
// The start world's map: a north-up map widget around the level's centre
// with one marker on the world's character. The marker's link is a node
// attachment object that follows the character's entity, so the widget
// finds its place through the link function the map HUD installs; the
// heading comes from a camera component that looks along +z, read through the
// HUD's owner-view function. The world's frame node updates the widget
// after the character moved.
//
// The script objects live in a script environment of the map's own, made
// the process-wide one only while they are made and let go (the run's UI
// scene installs its own for the frames).
//
// Main thread.
#include <cstdint>
#include <memory>

#include "engine/math.h"

namespace engine {

class Entity;

struct WorldMapPlacement {
  bool tracked = false;   // the marker's link resolved to the character
  Float2 placement;       // the icon's last place on the map
  bool onDisc = false;    // inside the map's disc
  int32_t updates = 0;    // frames in which the icon moved
};

class WorldMapMarker {
 public:
  WorldMapMarker();
  ~WorldMapMarker();
  WorldMapMarker(const WorldMapMarker&) = delete;
  WorldMapMarker& operator=(const WorldMapMarker&) = delete;

  // The map centred at `centre` (its height ignored), `range` metres to
  // the disc's edge, `radius` its size on screen. False when the objects
  // could not be made (the map then stays empty).
  bool Begin(Entity* character, const Float3& centre, float range, float radius);
  // One frame of the widget.
  void Update();
  // What the marker did; valid until End.
  WorldMapPlacement Read() const;
  // Lets the objects go, then the environment.
  void End();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace engine
