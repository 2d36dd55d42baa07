#pragma once
// Static collision from outside shapes: shape holders (a counted shape with
// the id and the object it stands for), collision instances (the kind slots
// of one placed holder), their registrations and the registry that lists
// them. The program's layer builder groups what the instances carry into
// combined shapes.
#include <cstdint>
#include <vector>

#include "engine/script/values/script_object.h"
#include "platform/physics/physics_engine.h"

namespace engine::phx {

inline constexpr int32_t CollisionKindCount = 7;

class ShapeHolder;

// The seven kind slots of a collision part: the shape of each kind that is
// present and, for shapes that came from a holder, that holder (neither
// counted: the part's owner keeps them alive).
struct CollisionPart {
  Shape* kinds[CollisionKindCount] = {};
  ShapeHolder* holders[CollisionKindCount] = {};
};

struct CollisionRegistration;

// A counted shape and what it stands for.
class ShapeHolder : public Object {
 public:
  // Takes a reference to the shape (null allowed).
  explicit ShapeHolder(Shape* shape);
  ~ShapeHolder() override;
  // Drops the shape and the object (the holder itself stays).
  void ReleaseShape();
  Shape* shape;
  uint32_t shapeId = 0;
  engine::ScriptRef object;
  int32_t notices = 0;  // registration notices received
  // The registration the holder is listed under while it is (not owned:
  // whoever deletes the registration clears this first).
  CollisionRegistration* registration = nullptr;
};

class RegistrationOwner;

// What one registered holder is known by; its owner removes it.
struct CollisionRegistration {
  virtual ~CollisionRegistration() = default;
  // Told once per frame for every built group that holds the holder's
  // shape, while the group lives.
  virtual void NotifyGroup() { ++groupNotices; }
  int32_t groupNotices = 0;
  uint32_t kindWord = 5;
  uint8_t flag = 0;
  ShapeHolder* holder = nullptr;  // not counted
  RegistrationOwner* owner = nullptr;
};

class RegistrationOwner {
 public:
  virtual ~RegistrationOwner() = default;
  virtual void Remove() = 0;
};

// One placed holder: kind 0 carries the holder's shape.
class CollisionInstance : public Object {
 public:
  void Attach(ShapeHolder* holder, CollisionRegistration* registration);
  CollisionPart part;
  CollisionRegistration* registration = nullptr;  // not owned
};

class CollisionRegistry {
 public:
  static CollisionRegistry& Get();
  // Lists the holders under the registration; the owner it answers takes
  // them out again (once). Null for an empty list or no registration.
  RegistrationOwner* Register(ShapeHolder* const* holders, int32_t count, CollisionRegistration* registration,
                              int32_t flags);
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  void Clear();

 private:
  class Owner;
  std::vector<Owner*> entries_;
};

}  // namespace engine::phx
