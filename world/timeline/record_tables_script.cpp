// The script faces of the follower's ride settings, the action node and
// the entity triple: plain field properties, and the action node's three
// operations, which its kinds without operations of their own answer by
// doing nothing.
#include <iterator>

#include "script/binding/signature.h"
#include "world/timeline/timeline_binding.h"
#include "world/timeline/timeline_natives.h"

namespace engine {

namespace {

using motion_thunks::Method;

bool ActionBindThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<ActionNode, 2>(vm, self, argc, argv, [](ActionNode*, ScriptArguments&) {});
}
bool ActionStartThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<ActionNode, 0>(vm, self, argc, argv, [](ActionNode*, ScriptArguments&) {});
}
bool ActionStopThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<ActionNode, 0>(vm, self, argc, argv, [](ActionNode*, ScriptArguments&) {});
}

namespace e = expect;
using timeline_binding::FiniteFloatField;
using timeline_binding::MethodEntry;
using timeline_binding::ObjectField;
using timeline_binding::TableEntry;
using R = RideMotionSettings;
// The ride's phase, time scale, lift, fade and tilt move the follower's
// entity every frame: an infinity would leave it nowhere.

constexpr TableEntry kRideEntries[] = {
    ObjectField<&R::bounceX>(0x4aef320eu),   ObjectField<&R::bounceY>(0xb1ef812du),
    ObjectField<&R::bounceZ>(0xd43bc265u),   ObjectField<&R::heightCurve>(0xcc705942u),
    FiniteFloatField<&R::phase>(0x21e1e8e2u), FiniteFloatField<&R::timeScale>(0x150de830u),
    FiniteFloatField<&R::lift>(0x687d1643u),  FiniteFloatField<&R::fadeInTime>(0xfb4c42d5u),
    ObjectField<&R::depthWindow>(0x1d282735u), FiniteFloatField<&R::defaultTilt>(0x5ad876dfu),
};
static_assert(std::size(kRideEntries) == 10);
constexpr ExpectedType kMessageType = e::Class(0x4b01f94cu);
constexpr ExpectedType kFollowerType = e::Class(0x537e321fu);
constexpr TableEntry kActionNodeEntries[] = {
    MethodEntry(0x1f66a801u, &ActionBindThunk, &CheckSignatureOf<e::Void, kMessageType, kFollowerType>),
    MethodEntry(0xb38f5d4au, &ActionStartThunk, &CheckSignatureOf<e::Void>),
    MethodEntry(0x8f9964e4u, &ActionStopThunk, &CheckSignatureOf<e::Void>),
    ObjectField<&ActionNode::first>(0x4961cb41u),
    ObjectField<&ActionNode::second>(0x6af285d1u),
};
constexpr TableEntry kEntityTripleEntries[] = {
    ObjectField<&EntityTriple::objectA>(0x9788bfc1u),
    ObjectField<&EntityTriple::objectB>(0x7a92f413u),
    ObjectField<&EntityTriple::objectC>(0x74db5a51u),
};

}  // namespace

ScriptBindingTable* RideMotionSettingsTable() { return timeline_binding::TableOf<kRideEntries>(); }
ScriptBindingTable* ActionNodeTable() { return timeline_binding::TableOf<kActionNodeEntries>(); }
ScriptBindingTable* EntityTripleTable() { return timeline_binding::TableOf<kEntityTripleEntries>(); }

}  // namespace engine
