#pragma once
// The query filter of bodies scripts tagged for the timeline: a body passes
// only when it has a shape, its owner's native carries the module's tag bit
// and the filter's usual test accepts it.
#include "platform/physics/physics_engine.h"

namespace engine {

struct TimelineBodyFilter : phx::QueryFilter {
  bool AcceptsBody(const phx::Body& body) const override;
};
using TimelineQueryFilter = TimelineBodyFilter;  // the module's physics query filter

}  // namespace engine
