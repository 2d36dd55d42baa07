#pragma once
// The gameplay module's physics query filters.
//
// IgnoreObjectFilter: the sight lines' and the model query's filter of a
// query group. It passes by one object and any further object given: the
// bodies that lead to the object (through their owner's holder, or owned
// by the object's own script object, or standing for it); of the other
// bodies only the solid ones count: a body
// whose collisions are on (body flag 0x1) and that is not touch-only
// (body flag 0x100).
//
// DefaultTargetFilter: the area requests' candidate filter: only the
// bodies of objects that carry an effect target component go on to the
// engine's test.
#include <cstdint>
#include <vector>

#include "engine/weak_ref.h"
#include "platform/physics/physics_engine.h"

namespace engine {
class CompositeObject;
}

namespace engine::gameplay {

class IgnoreObjectFilter : public phx::QueryFilter {
 public:
  // The filter's own flag: it ignores an object.
  static constexpr uint32_t IgnoresObjectFlag = 0x20;
  // Body flags the filter reads (BodyFlagsOf).
  static constexpr uint32_t CollidesFlag = 0x1;
  static constexpr uint32_t TouchOnlyFlag = 0x100;

  IgnoreObjectFilter(int32_t group, CompositeObject* ignored, uint32_t userValue);
  // Passes by another object too (null: nothing).
  void Ignore(CompositeObject* object);
  bool AcceptsBody(const phx::Body& body) const override;

  static uint32_t BodyFlagsOf(const phx::Body& body);

 private:
  // The objects passed by (their script objects go into the base's list).
  std::vector<WeakRef> objects_;
};

// A model's own query: only the bodies of one object (those whose owner's
// holder leads to it, that its script object owns or that stand for it),
// through an IgnoreObjectFilter of the given group that passes by another
// object (the request's link).
class ModelBodiesFilter : public IgnoreObjectFilter {
 public:
  ModelBodiesFilter(int32_t group, const CompositeObject* model, CompositeObject* ignored);
  bool AcceptsBody(const phx::Body& body) const override;

 private:
  WeakRef model_;
};

class DefaultTargetFilter : public phx::QueryFilter {
 public:
  static constexpr int32_t Group = 0x1100;
  static constexpr uint32_t Mask = 0xfffeffu;
  static constexpr uint32_t Flags = phx::DefaultQueryFilterFlags | 0x1ebfu;

  DefaultTargetFilter();
  // Whether the object may be a target: it carries an effect target component.
  static bool AcceptsObject(const CompositeObject* object);
  // The body's object must be accepted, then the engine's test decides.
  bool AcceptsBody(const phx::Body& body) const override;
};

}  // namespace engine::gameplay
