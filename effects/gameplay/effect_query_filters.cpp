/*
 * Decides body by body what a physics query may report, tracing each body to its scene object
 * through its owner. The sight-line filter turns down ignored objects, then asks the engine's
 * test, then keeps solid bodies. The model filter first requires that the body belongs to one
 * model, then runs that same chain.
 */
#include "effects/gameplay/effect_query_filters.h"

#include "core/objects/object_attachments.h"
#include "core/objects/object_part.h"
#include "effects/gameplay/effect_targets.h"
#include "engine/script/values/script_object.h"

namespace engine::gameplay {

namespace {

// The base's list passes by bodies that stand for the object or that its
// own script object owns.
void PushIgnored(phx::QueryFilter* filter, CompositeObject* object) {
  WeakRef self;
  self.Assign(object);
  filter->ignored.push_back(self);
  // Looked up once, at this call: a script object attached later does not reach the list.
  if (ScriptObject* script = object->scriptObject.Get()) {
    WeakRef scriptSelf;
    AssignWeak(&scriptSelf, script);
    filter->ignored.push_back(scriptSelf);
  }
}

}  // namespace

IgnoreObjectFilter::IgnoreObjectFilter(int32_t group, CompositeObject* ignored, uint32_t userValue) {
  Init(group, 0, 0, userValue);
  flags |= IgnoresObjectFlag;
  Ignore(ignored);
}

void IgnoreObjectFilter::Ignore(CompositeObject* object) {
  if (object == nullptr) return;
  PushIgnored(this, object);
  WeakRef self;
  self.Assign(object);
  objects_.push_back(self);
}

uint32_t IgnoreObjectFilter::BodyFlagsOf(const phx::Body& body) {
  // A solid body gives 0x1 and passes AcceptsBody; a touch-only one gives 0x101 and one with
  // collisions off gives 0, and both are rejected.
  return (body.collisionsOff == 0 ? CollidesFlag : 0u) | (body.touchOnly != 0 ? TouchOnlyFlag : 0u);
}

bool IgnoreObjectFilter::AcceptsBody(const phx::Body& body) const {
  // Bodies whose owner's holder leads to a passed-by object.
  if (const CompositeObject* owner = SceneObjectOfScriptObject(body.ownerObject)) {
    for (const WeakRef& object : objects_) {
      // An expired reference yields null and cannot match, as owner is not null here.
      if (object.Get() == owner) return false;
    }
  }
  if (!QueryFilter::AcceptsBody(body)) return false;
  const uint32_t bodyFlags = BodyFlagsOf(body);
  return (bodyFlags & TouchOnlyFlag) == 0 && (bodyFlags & CollidesFlag) != 0;
}

ModelBodiesFilter::ModelBodiesFilter(int32_t group, const CompositeObject* model, CompositeObject* ignored)
    : IgnoreObjectFilter(group, ignored, 0) {
  model_.Assign(const_cast<CompositeObject*>(model));
}

bool ModelBodiesFilter::AcceptsBody(const phx::Body& body) const {
  const auto* model = model_.GetAs<CompositeObject>();
  // Without this, a vanished model would compare equal to a null user slot and let unrelated
  // bodies in.
  if (model == nullptr) return false;
  // The null test on the owner keeps ownerless bodies from matching a model that has no script
  // object.
  const bool owned = body.userSlot == model || SceneObjectOfScriptObject(body.ownerObject) == model ||
                     (body.ownerObject != nullptr && body.ownerObject == model->scriptObject.Get());
  return owned && IgnoreObjectFilter::AcceptsBody(body);
}

DefaultTargetFilter::DefaultTargetFilter() { Init(Group, Mask, Flags, 0); }

bool DefaultTargetFilter::AcceptsObject(const CompositeObject* object) {
  return object != nullptr && FindEffectTarget(object) != nullptr;
}

bool DefaultTargetFilter::AcceptsBody(const phx::Body& body) const {
  return AcceptsObject(SceneObjectOfScriptObject(body.ownerObject)) && QueryFilter::AcceptsBody(body);
}

}  // namespace engine::gameplay
