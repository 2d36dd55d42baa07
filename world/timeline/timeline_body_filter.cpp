#include "world/timeline/timeline_body_filter.h"

#include "engine/script/values/script_object.h"
#include "world/timeline/timeline_flags.h"

namespace engine {

bool TimelineBodyFilter::AcceptsBody(const phx::Body& body) const {
  // A body without a shape has nothing a query could meet.
  if (body.GetShape() == nullptr) return false;
  ScriptObject* owner = body.ownerObject;
  if (owner == nullptr || owner->IsDestroyed()) return false;
  const uint32_t* word = owner->NativeTagWord();
  if (word == nullptr || (*word & GetTimelineFlagBit()) == 0) return false;
  return phx::QueryFilter::AcceptsBody(body);
}

}  // namespace engine
