/*
 * Keeps one process-wide table of 32 layer names and the collision filter that goes with it. Calls
 * by name pass through IndexOf to a layer number and then change the filter's pair matrix.
 * Collision queries ask RuleAllows first and go on to the engine's layer matrix when that rule
 * passes. Reset has to run before the default names and matrix are in place, because State() alone
 * does not fill them in.
 */
#include "physics/collision_layers.h"

#include "physics/body_event_hub.h"
#include "physics/physics_settings.h"

namespace engine {

namespace {

// Layer 0 and layers 1 to 6 are named; the rest are free.
constexpr const char* DefaultNames[7] = {"Default", "Ignore", "Static", "Dynamic", "Trigger", "Camera", "Vision"};

struct LayerTableState {
  EngineString names[CollisionLayerCount];
  int32_t count = CollisionLayerCount;
  LayerCollisionFilter filter;
};

LayerTableState& State() {
  static LayerTableState state;
  return state;
}

bool StillBody(const phx::Body* body) {
  return body->motionType == phx::MotionKeyframed || body->motionType == phx::MotionFixed;
}

bool WantsStatic(const phx::Body* body) {
  // Find takes a non-const pointer, hence the cast. A body without a hub asks for nothing.
  const BodyEventHub* hub = BodyEventHub::Find(const_cast<phx::Body*>(body));
  return hub != nullptr && hub->collideWithStatic != 0;
}

}  // namespace

bool LayerCollisionFilter::RuleAllows(const phx::Body* a, const phx::Body* b) {
  // With no body on one side the rule has no objection, so the layer matrix decides alone.
  if (a == nullptr || b == nullptr) return true;
  if (!StillBody(a) || !StillBody(b)) return true;
  return WantsStatic(a) || WantsStatic(b);
}

bool LayerCollisionFilter::IsBodyPairEnabled(const phx::Body& a, const phx::Body& b) const {
  // The engine has no body-pair query of its own to forward to.
  return RuleAllows(&a, &b);
}

bool LayerCollisionFilter::IsCollidablePairEnabled(const phx::Collidable& a, const phx::Collidable& b,
                                                   uint8_t* result) const {
  if (!RuleAllows(a.RootBody(), b.RootBody())) {
    // A refusal returns before the base filter runs, so the result byte has to be written here.
    if (result != nullptr) *result = 0;
    return false;
  }
  return LayerFilter::IsCollidablePairEnabled(a, b, result);
}

bool LayerCollisionFilter::IsShapeKeyPairEnabled(const phx::Collidable& a, uint32_t keyA, const phx::Collidable& b,
                                                 uint32_t keyB, uint8_t* result) const {
  if (!RuleAllows(a.RootBody(), b.RootBody())) {
    if (result != nullptr) *result = 0;
    return false;
  }
  return LayerFilter::IsShapeKeyPairEnabled(a, keyA, b, keyB, result);
}

void LayerCollisionFilter::PrepareBody(phx::Body& body) {
  if (!PreserveBodyQuality.Value()) body.qualityClass = 3;
}

// fetch_add returns the value before the addition: after ResetSystemGroups(5) the calls give 6,
// then 7.
int32_t LayerCollisionFilter::NextSystemGroup() { return systemGroups_.fetch_add(1) + 1; }

void CollisionLayerTable::Reset() {
  LayerTableState& s = State();
  for (EngineString& name : s.names) name.Clear();
  s.count = CollisionLayerCount;
  for (int32_t i = 0; i < 7; ++i) s.names[i].Assign(DefaultNames[i]);
  // A fresh engine filter's state over the global one.
  const phx::LayerFilter fresh;
  // The filter object stays in place and takes over the fresh state, so pointers handed out by
  // GetFilter remain valid.
  s.filter.CopyStateFrom(fresh);
  // The atomic counter is this class's own member, which a plain engine filter does not have, so
  // it is set separately.
  s.filter.ResetSystemGroups(fresh.nextSystemGroup);
  LayerCollisionFilter& f = s.filter;
  f.EnableLayerBits(0xffffffffu, 0xffffffffu);
  // Mask 0xfffffffe leaves out bit 0: layer 1 loses its pairs with layers 1 to 31 and keeps the
  // one with layer 0.
  f.DisableLayerBits(0x2, 0xfffffffeu);
  f.DisableLayerBits(0x4, 0xfffffffeu);
  // Has to follow the line above, which also cleared the pair of layer 2 with itself.
  f.EnableLayerPair(2, 2);
  f.DisableLayerBits(0x8, 0xfffffffeu);
  // Layer 3 meets layer 2 but not itself. Done any earlier, the line above would clear this pair
  // again.
  f.EnableLayerPair(3, 2);
  f.DisableLayerBits(0x10, 0xfffffffeu);
  f.DisableLayerBits(0x20, 0xfffffffeu);
  f.DisableLayerBits(0x40, 0xfffffffeu);
}

int32_t CollisionLayerTable::IndexOf(std::string_view name) {
  // The empty text marks a free layer; it is no layer's name. Matched, it
  // put a body with no layer name on the first free layer, which meets
  // none of the named layers (the level's static bodies among them).
  if (name.empty()) return DefaultCollisionLayer;
  const LayerTableState& s = State();
  for (int32_t i = 0; i < CollisionLayerCount; ++i) {
    if (!(s.names[i] == name)) continue;
    // The lowest index wins when two layers share a name. A match at 0 gives 2, so no name ever
    // resolves to layer 0.
    return i >= 1 ? i : DefaultCollisionLayer;
  }
  return DefaultCollisionLayer;
}

bool CollisionLayerTable::SetName(int32_t index, std::string_view name) {
  if (index < 0 || index >= CollisionLayerCount) return false;
  State().names[index].Assign(name);
  return true;
}

EngineString CollisionLayerTable::GetName(int32_t index) { return State().names[index & 31]; }

bool CollisionLayerTable::AddName(std::string_view name) {
  LayerTableState& s = State();
  // After Reset the first free slot is 7, which leaves room for 25 names. Duplicates are not
  // looked for, and an empty name leaves its slot free.
  for (EngineString& slot : s.names) {
    if (!slot.Empty()) continue;
    slot.Assign(name);
    return true;
  }
  return false;
}

void CollisionLayerTable::IsolateLayer(std::string_view name) {
  // An unknown name resolves to layer 2, so that layer is then the one isolated. The pair with
  // layer 0 stays as it was.
  State().filter.DisableLayerBits(1u << (IndexOf(name) & 31), 0xfffffffeu);
}

void CollisionLayerTable::DisablePair(std::string_view a, std::string_view b) {
  State().filter.DisableLayerPair(IndexOf(a), IndexOf(b));
}

void CollisionLayerTable::EnablePair(std::string_view a, std::string_view b) {
  State().filter.EnableLayerPair(IndexOf(a), IndexOf(b));
}

LayerCollisionFilter* CollisionLayerTable::GetFilter() { return &State().filter; }

int32_t CollisionLayerTable::LayerCount() { return State().count; }

}  // namespace engine
