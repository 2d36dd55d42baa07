/*
 * Lets scripts read the points of a route result and read or write the fields of segments and
 * weighted references. Self must resolve to its native value; a mismatch is reported and ends the
 * thunk before the call is entered. From then on EndCall closes the call, for a rejected value as
 * well as for success. Field accessors use one slot for both directions: a getter overwrites it
 * with its result, a setter reads the new value from it.
 */
#include "world/navigation/nav_thunks.h"

#include "script/binding/thunk.h"
#include "script/values/script_vector.h"
#include "world/navigation/nav_field_thunks.h"
#include "world/navigation/nav_script_classes.h"

namespace engine {

namespace {

// A hash and the native type given to ValueSelf must belong together; the template takes the two
// separately and does not compare them itself.
constexpr uint32_t RouteResultClass = 0xc2d61b81u;
constexpr uint32_t SegmentClass = 0xc6ea3c9bu;
constexpr uint32_t WeightedRefClass = 0xd9db9f72u;

constexpr LogSite kDeadVector{5, "navigation", "a segment point needs a live vector"};
constexpr LogSite kNotFiniteVector{5, "navigation", "a segment point must have finite components"};

// The value of a value-class self, or null after a bad-self report.
template <class V>
V* ValueSelf(ScriptVm* vm, ScriptObject* self, uint32_t classHash, int32_t argc, ScriptValue* argv) {
  // This reference ends with the function, so the caller has to keep self alive while it uses the
  // returned pointer.
  ScriptRef ref(self);
  V* value = GetNavValue<V>(ref, classHash);
  if (value == nullptr) vm->ReportBadSelf(self, argc, argv);
  return value;
}

void ReturnVector(ScriptValue* result, const Float3& v) {
  ScriptRef box;
  NewScriptVector3(v, &box);
  ReturnObject(result, std::move(box));
}

// K is a compile-time index into the result's vectors. The thunks below use 0 to 4, so no index
// needs a check at run time.
template <int K>
bool RouteResultPoint(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // 1. The count first, whatever self is.
  if (argc != 0) return vm->ReportArgumentCount(argc, 0, argv);
  // 2.
  auto* value = ValueSelf<NavRouteResult>(vm, self, RouteResultClass, argc, argv);
  // The bad self is already reported and the call was not entered, so this path leaves without
  // EndCall.
  if (value == nullptr) return true;
  // 3.-6.
  vm->EnterCall(self, argc, argv);
  ReturnVector(result, value->vectors[K]);
  // 7.
  return EndCall(vm);
}

// Reads b when end is true, otherwise a. The count is not tested here; it only goes into the
// report and into EnterCall.
bool GetPoint(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value, bool end) {
  auto* segment = ValueSelf<NavSegmentValue>(vm, self, SegmentClass, argc, value);
  if (segment == nullptr) return true;
  vm->EnterCall(self, argc, value);
  // The slot is overwritten only now, after EnterCall has been given it with its incoming content.
  ReturnVector(value, end ? segment->segment.b : segment->segment.a);
  return EndCall(vm);
}

// The new point is read into a local and tested first, so a refused value leaves the segment as it
// was.
bool SetPoint(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value, bool end) {
  auto* segment = ValueSelf<NavSegmentValue>(vm, self, SegmentClass, argc, value);
  if (segment == nullptr) return true;
  vm->EnterCall(self, argc, value);
  Float3 v;
  // AsObject is reached only for a slot that exists and is tagged as an object; otherwise the
  // reference is made from null.
  ScriptRef given(value != nullptr && value->Is(ScriptValueTag::Object) ? value->AsObject() : nullptr);
  if (!ReadScriptVector3(given, &v)) {
    RaiseNavScriptError(vm, kDeadVector);
    return EndCall(vm);
  }
  // A vector that was read can still hold NaN or infinity, which would otherwise end up in the
  // stored segment.
  if (!IsFinite(v)) {
    RaiseNavScriptError(vm, kNotFiniteVector);
    return EndCall(vm);
  }
  (end ? segment->segment.b : segment->segment.a) = v;
  return EndCall(vm);
}

}  // namespace

bool NavRouteResultPointThunk0(ScriptVm* vm, ScriptObject* s, int32_t c, ScriptValue* a, ScriptValue* r) {
  return RouteResultPoint<0>(vm, s, c, a, r);
}
bool NavRouteResultPointThunk1(ScriptVm* vm, ScriptObject* s, int32_t c, ScriptValue* a, ScriptValue* r) {
  return RouteResultPoint<1>(vm, s, c, a, r);
}
bool NavRouteResultPointThunk2(ScriptVm* vm, ScriptObject* s, int32_t c, ScriptValue* a, ScriptValue* r) {
  return RouteResultPoint<2>(vm, s, c, a, r);
}
bool NavRouteResultPointThunk3(ScriptVm* vm, ScriptObject* s, int32_t c, ScriptValue* a, ScriptValue* r) {
  return RouteResultPoint<3>(vm, s, c, a, r);
}
bool NavRouteResultPointThunk4(ScriptVm* vm, ScriptObject* s, int32_t c, ScriptValue* a, ScriptValue* r) {
  return RouteResultPoint<4>(vm, s, c, a, r);
}

bool NavSegmentGetStart(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return GetPoint(vm, self, argc, value, false);
}
bool NavSegmentSetStart(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return SetPoint(vm, self, argc, value, false);
}
bool NavSegmentGetEnd(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return GetPoint(vm, self, argc, value, true);
}
bool NavSegmentSetEnd(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return SetPoint(vm, self, argc, value, true);
}

bool NavWeightedRefGetObject(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  auto* weighted = ValueSelf<NavWeightedRefValue>(vm, self, WeightedRefClass, argc, value);
  if (weighted == nullptr) return true;
  vm->EnterCall(self, argc, value);
  ReturnObject(value, weighted->object.Get());  // a null field gives an object value holding null
  return EndCall(vm);
}

bool NavWeightedRefSetObject(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  auto* weighted = ValueSelf<NavWeightedRefValue>(vm, self, WeightedRefClass, argc, value);
  if (weighted == nullptr) return true;
  vm->EnterCall(self, argc, value);
  ScriptRef object;
  // The field is replaced only when a payload was obtained; otherwise the old object stays. The
  // local is not used again, so it can be moved.
  if (NavObjectPayload(vm, value, &object)) weighted->object = std::move(object);
  return EndCall(vm);
}

bool NavWeightedRefGetWeight(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  auto* weighted = ValueSelf<NavWeightedRefValue>(vm, self, WeightedRefClass, argc, value);
  if (weighted == nullptr) return true;
  vm->EnterCall(self, argc, value);
  ReturnFloat(value, weighted->weight);
  return EndCall(vm);
}

bool NavWeightedRefSetWeight(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  auto* weighted = ValueSelf<NavWeightedRefValue>(vm, self, WeightedRefClass, argc, value);
  if (weighted == nullptr) return true;
  vm->EnterCall(self, argc, value);
  // The value is used only when a number was read, so a failed read keeps the old weight.
  if (float x; NavPayloadNumber(value, &x)) weighted->weight = x;
  return EndCall(vm);
}

}  // namespace engine
