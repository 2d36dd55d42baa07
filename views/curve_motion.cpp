/*
 * Moves two curve parameters forward on script triggers and walks them back to 0 when the triggers
 * stop. Advance, Run and Follow share the state: Advance stamps lastAdvanceTime, Run compares that
 * stamp with the clock before it rewinds, and Follow rewinds at once by what an input has used up.
 * The offset itself is not stored but read from the curves at the current parameters. Scripts
 * reach all this through the thunks and the binding table at the end.
 */
#include "views/curve_motion.h"

#include <algorithm>
#include <cmath>

#include "core/jobs/frame_pacing.h"
#include "views/view_registry.h"
#include "engine/script/script_environment.h"
#include "script/curves/curve.h"
#include "engine/script/binding_table.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"
#include "script/utility/bound_thunks.h"
#include "script/shared/vector_ops.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

// Used on two scales: parameters this close to 0 count as rewound, and a compensated part this
// small does not trigger a rewind.
constexpr float Epsilon = 1e-4f;
const char* const NodeName = "";

int SignClass(float x) { return x > 0.0f ? 1 : (x < 0.0f ? -1 : 0); }

// A missing curve reads as flat 0, so a component without curves has a zero offset and needs no
// check by the caller.
float CurveAt(const Curve* curve, float x) { return curve != nullptr ? curve->Evaluate(x) : 0.0f; }

CurveMotionComponent* CurveMotionOf(ScriptObject* self);

struct CurveMotionClass {
  using Native = CurveMotionComponent;
  static constexpr const char* Name = "CurveMotionComponent";
  static constexpr uint32_t ClassNameHash = CurveMotionClassHash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::BindWeakSelf;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return CurveMotionBindingTable(); }
  // The new component starts with a count of 1, which belongs to whoever receives it.
  static CurveMotionComponent* CreateDefault() { return new CurveMotionComponent(); }
};
using CurveMotionScript = NativeScriptClass<CurveMotionClass>;

CurveMotionComponent* CurveMotionOf(ScriptObject* self) { return CurveMotionScript::NativeOf(self); }

// The parameter value that Advance returns is dropped here, in line with the Void signature in the
// binding table.
bool AdvanceThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return script::RunBoundMethod<CurveMotionComponent>(vm, self, argc, 0, argv, &CurveMotionOf,
                                                      [](CurveMotionComponent& c, ScriptArguments&) { c.Advance(); });
}

bool FollowThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return script::RunBoundMethod<CurveMotionComponent>(vm, self, argc, 1, argv, &CurveMotionOf,
                                                      [&](CurveMotionComponent& c, ScriptArguments& args) {
                                                        const ScriptRef input = args.ObjectRef(0);
                                                        // A failed argument leaves before the component or
                                                        // the result is touched.
                                                        if (args.Failed()) return;
                                                        ScriptRef out;
                                                        c.Follow(input, &out);
                                                        ReturnObject(result, static_cast<ScriptRef&&>(out));
                                                      });
}

bool CurrentOffsetThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return script::RunBoundMethod<CurveMotionComponent>(vm, self, argc, 0, argv, &CurveMotionOf,
                                                      [&](CurveMotionComponent& c, ScriptArguments&) {
                                                        ScriptRef out;
                                                        c.CurrentOffset(&out);
                                                        ReturnObject(result, static_cast<ScriptRef&&>(out));
                                                      });
}

template <ScriptRef CurveMotionComponent::*Field>
constexpr ScriptPropertyThunk ObjectField = &script::ObjectFieldProperty<CurveMotionComponent, &CurveMotionOf, Field>;
template <float CurveMotionComponent::*Field>
constexpr ScriptPropertyThunk FloatField = &script::FloatFieldProperty<CurveMotionComponent, &CurveMotionOf, Field>;

}  // namespace

// With v = 0.5 and u = 2 the result is 0.5; with v = -3 and u = -1 it is -1; with v = 0.5 and u =
// -1 it is 0. The result therefore never exceeds either input in size.
float CompensatedPart(float v, float u) {
  if (SignClass(v) != SignClass(u)) return 0.0f;
  return static_cast<float>(SignClass(u)) * std::min(std::fabs(v), std::fabs(u));
}

CurveMotionComponent::CurveMotionComponent() : JobNode(&NodeName, 1, true) {}

CurveMotionComponent::~CurveMotionComponent() {
  curveA.Reset();
  curveB.Reset();
  weakSelf.Release();
}

float CurveMotionComponent::Advance() {
  // The cap keeps a long pause from turning into one big jump: with the default idleDelay of 0.3
  // and scale 1, a trigger 2 seconds after the last one adds 0.3, not 2.
  const float dt = std::min(TotalTime - lastAdvanceTime, idleDelay) * timeScale;
  // Stamped before the finite check below, so that even a trigger that moves nothing holds off the
  // rewind in Run.
  lastAdvanceTime = TotalTime;
  // A scale or delay a script set to no finite value moves nothing: an
  // infinite parameter would never walk back.
  if (!std::isfinite(dt)) return paramA;
  paramA += dt;
  paramB += dt;
  return paramA;
}

Float3 CurveMotionComponent::CurrentOffset() const {
  return {CurveAt(GetScriptCurve(curveA), paramA), CurveAt(GetScriptCurve(curveB), paramB), 0.0f};
}

// Steps x down by stepSize and charges the budget with the drop in curve size per step. On the
// curve y = x with x = 1, step 0.1 and budget 0.25, two steps leave 0.05 at x = 0.8, and the third
// overspends, so the walk ends at 0.75. Where the curve grows in size toward 0, the budget grows
// too.
float CurveMotionComponent::RewindParameter(float x, float budget, const Curve* curve) const {
  if (curve == nullptr) return 0.0f;
  if (x <= Epsilon) return x;
  // A step that is not a positive finite size would never get anywhere.
  if (!(std::isfinite(stepSize) && stepSize > 0.0f)) return x;
  float cur = curve->Evaluate(x);
  for (int32_t steps = 0; x > Epsilon && steps < MaxRewindSteps; ++steps) {
    // The last step is cut short at 0, so the curve is not read at a negative parameter.
    const float x2 = std::max(x - stepSize, 0.0f);
    const float next = curve->Evaluate(x2);
    const float remaining = budget - (std::fabs(cur) - std::fabs(next));
    // The curve reached or crossed zero: no offset is left to take back on this side, so the walk
    // ends at 0 whatever budget remains.
    if (next * cur <= 0.0f) return 0.0f;
    // This step uses up the budget, so the stop lies between x and x2, where the budget comes to
    // 0.
    if (remaining <= 0.0f) return LerpByKey(x, x2, budget, remaining, 0.0f);
    x = x2;
    cur = next;
    budget = remaining;
  }
  // A walk stopped by the step limit returns how far it got, and a later call goes on from there.
  // A remainder within Epsilon snaps to 0.
  return x > Epsilon ? x : 0.0f;
}

void CurveMotionComponent::Run() {
  // Until idleDelay has passed since the last Advance, the parameters hold still.
  if (TotalTime < lastAdvanceTime + idleDelay) return;
  paramA = RewindParameter(paramA, FrameDeltaTime * rateA, GetScriptCurve(curveA));
  paramB = RewindParameter(paramB, FrameDeltaTime * rateB, GetScriptCurve(curveB));
}

Float3 CurveMotionComponent::Follow(const Float3& u) {
  const Curve* a = GetScriptCurve(curveA);
  const Curve* b = GetScriptCurve(curveB);
  // With an x offset of 0.5 and an input x of 2, cA is 0.5 and the caller gets 1.5 back. An input
  // against the offset gives 0 and passes through whole.
  const float cA = CompensatedPart(CurveAt(a, paramA), u.x);
  if (std::fabs(cA) > Epsilon) {
    if (a == nullptr) paramA = 0.0f;
    else if (paramA > Epsilon) paramA = RewindParameter(paramA, std::fabs(cA), a);
  }
  const float cB = CompensatedPart(CurveAt(b, paramB), u.y);
  if (std::fabs(cB) > Epsilon) {
    if (b == nullptr) paramB = 0.0f;
    else if (paramB > Epsilon) paramB = RewindParameter(paramB, std::fabs(u.y), b);
  }
  return {u.x - cA, u.y - cB, u.z};
}

void CurveMotionComponent::CurrentOffset(ScriptRef* out) const { NewScriptVector3(CurrentOffset(), out); }

void CurveMotionComponent::Follow(const ScriptRef& input, ScriptRef* out) {
  // Cleared first, so that a rejected input leaves the caller null and not an older object.
  out->Reset();
  Float3 u;
  // Following rewinds the curve parameters: an input that is not finite
  // would leave them no number.
  if (!ReadFiniteScriptVector3(input, &u)) return;
  NewScriptVector3(Follow(u), out);
}

bool CurveMotionClassHandler::Register() {
  CurveMotionScript::RegisterWith(GetScriptEnvironment());
  return true;
}

void CurveMotionClassHandler::Unregister() { CurveMotionScript::Release(); }

ScriptBindingTable* CurveMotionBindingTable() {
  using namespace expect;
  using C = CurveMotionComponent;
  // Built once, on the first call. The size 10 is 3 methods plus 7 fields, and slots are handed
  // out in order, so a new entry needs the size raised too.
  static ScriptBindingTableOf<10> table([](ScriptBindingTableOf<10>& t) {
    int32_t slot = 0;
    t.AddMethod(0x975a9c87u, &AdvanceThunk, &CheckSignatureOf<Void>, t.Slot(slot++));
    t.AddMethod(0x43d71452u, &FollowThunk, &CheckSignatureOf<Vector3, Vector3>, t.Slot(slot++));
    t.AddMethod(0x054ff3acu, &CurrentOffsetThunk, &CheckSignatureOf<Vector3>, t.Slot(slot++));
    auto field = [&](uint32_t hash, ScriptPropertyThunk accessor) {
      // One accessor serves as both getter and setter.
      t.AddProperty(hash, accessor, accessor, ScriptPropertyPlainField, t.Slot(slot++));
    };
    field(0xfbba50d5u, ObjectField<&C::curveB>);
    field(0x9a4c002eu, ObjectField<&C::curveA>);
    field(0xd7d0ade0u, FloatField<&C::timeScale>);
    field(0x3c2a92eau, FloatField<&C::idleDelay>);
    field(0x5f40fb2bu, FloatField<&C::rateB>);
    field(0xbf39a525u, FloatField<&C::rateA>);
    field(0x806d2464u, FloatField<&C::stepSize>);
  });
  return &table;
}

}  // namespace engine
