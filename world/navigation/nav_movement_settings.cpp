// The movement settings class: a library parameter object with its
// defaults, the turn values that belong to turn mode 1, the extents and the
// derivation of speed and turning from three numbers; and its thunks.
#include <atomic>
#include <cmath>
#include <initializer_list>
#include <new>

#include "platform/navmesh/navmesh.h"
#include "script/binding/finite_args.h"
#include "script/binding/thunk.h"
#include "world/navigation/nav_field_thunks.h"
#include "world/navigation/nav_records.h"
#include "world/navigation/nav_script_classes.h"
#include "world/navigation/nav_signatures.h"

namespace engine {

namespace {

constexpr LogSite kTurnMode{5, "navigation", "a turn value belongs to turn mode 1"};
constexpr LogSite kTurnRead{5, "navigation", "a turn value set in turn mode 1 is read in another mode"};
constexpr LogSite kNoDivisor{5, "navigation", "a turn time needs a turn rate or an acceleration"};
constexpr LogSite kTurnTimeOverflow{5, "navigation", "a turn time is too large for a number"};

// These index the values array, and their numbers reappear as the template arguments of GetFloat
// and SetFloat: GetFloat<2> reads Acceleration. Reordering them would point script properties at
// the wrong numbers without a compile error.
enum : int { Slow, MaxSpeed, Acceleration, Deceleration, LimitA, LimitB, TurnRate, TurnSpeed };

}  // namespace

// The block comes from the library's allocator because the destructor hands it back through
// LibraryFree with the same size. The methods below dereference parameters without a test, so they
// count on Resolve turning away an object that has no block.
NavLibraryRef::NavLibraryRef() {
  void* memory = nav::LibraryAllocate(sizeof(NavMotionParameters));
  if (memory != nullptr) parameters = ::new (memory) NavMotionParameters();
}

NavLibraryRef::~NavLibraryRef() {
  if (parameters == nullptr) return;
  // The object's 16-bit count, shared with the library's readers: the last
  // release frees it.
  std::atomic_ref<uint32_t> word(parameters->referenceWord);
  uint32_t old = word.load();
  // The count is the lower 16 bits. A word whose upper half is zero is left alone: no count is
  // dropped and nothing is freed.
  if ((old & 0xffff0000u) != 0) {
    uint32_t next;
    // A failed exchange loads the current word into old, so next is worked out again from fresh
    // bits. The masks keep the upper half as it is: 0x00300002 becomes 0x00300001.
    do {
      next = (old & 0xffff0000u) | ((old - 1) & 0xffffu);
    } while (!word.compare_exchange_weak(old, next));
    // Only the release whose own exchange brought the lower half to zero frees the block, so two
    // threads letting go together cannot both do it.
    if ((next & 0xffffu) == 0) nav::LibraryFree(parameters, sizeof(NavMotionParameters));
  }
  parameters = nullptr;
}

// Writes the two horizontal lanes alike and mirrors them around zero, so the box stays centred and
// boxMax[0] speaks for both axes.
void NavLibraryRef::SetHorizontalExtent(float v) {
  parameters->boxMax[0] = parameters->boxMax[2] = v * HalfFactor;
  parameters->boxMin[0] = parameters->boxMin[2] = -v * HalfFactor;
}

void NavLibraryRef::SetVerticalExtent(float v) {
  // The fourth lane of each vector is not an extent: it stays.
  parameters->boxMax[1] = v * HalfFactor;
  parameters->boxMin[1] = -v * HalfFactor;
}

// The stored speed counts only in turn mode 1; another mode yields NeutralTurnValue. The error is
// raised only if SetTurnSpeed once stored a value, since Configure writes the number without
// setting the flag.
float NavLibraryRef::GetTurnSpeed() const {
  if (parameters->modeA == 1) return parameters->values[TurnSpeed];
  if (turnSpeedSet != 0) RaiseNavScriptError(nullptr, kTurnRead);
  return NeutralTurnValue;
}

void NavLibraryRef::SetTurnSpeed(float v) {
  // Written as a negated comparison so that NaN is dropped along with negative numbers, while zero
  // passes. It stands before the mode test, so such a value raises no error in any mode.
  if (!(v >= 0.0f)) return;
  if (parameters->modeA != 1) {
    RaiseNavScriptError(nullptr, kTurnMode);
    return;
  }
  turnSpeedSet = 1;
  parameters->values[TurnSpeed] = v;
}

float NavLibraryRef::GetTurnRate() const {
  if (parameters->modeA == 1) return parameters->values[TurnRate];
  if (turnRateSet != 0) RaiseNavScriptError(nullptr, kTurnRead);
  return NeutralTurnValue;
}

// Follows the same steps as SetTurnSpeed but keeps its own flag, so storing a rate does not make a
// later read of the speed raise an error.
void NavLibraryRef::SetTurnRate(float v) {
  if (!(v >= 0.0f)) return;
  if (parameters->modeA != 1) {
    RaiseNavScriptError(nullptr, kTurnMode);
    return;
  }
  turnRateSet = 1;
  parameters->values[TurnRate] = v;
}

// The range is tested on the full integer before narrowing: 257 becomes 0 rather than wrapping to
// 1. Stored turn values and their flags survive a mode change, so going back to mode 1 brings the
// old numbers back.
void NavLibraryRef::SetTurnMode(int32_t mode) { parameters->modeA = mode == 1 || mode == 2 ? static_cast<uint8_t>(mode) : 0; }

// Derives the speeds from top speed a, acceleration b and turn radius c. With a = 6, b = 8, c = 2
// the turn speed is sqrt(16) = 4 and the turn rate 4 / 2 = 2; with a = 3 the speed is capped at 3
// and the rate is 1.5. It writes the turn values in every turn mode.
void NavLibraryRef::Configure(float a, float b, float c) {
  float* v = parameters->values;
  v[MaxSpeed] = a;
  v[Slow] = a * SlowFactor;
  v[Acceleration] = b;
  v[Deceleration] = b;
  // The three values come from a script: a negative product under the root
  // or a standing agent (no top speed) would otherwise store a NaN turn that
  // every later step of the agent carries.
  if (c > 0.0f) {
    v[TurnSpeed] = std::fmin(std::sqrt(std::fmax(b * c, 0.0f)), a);
    v[TurnRate] = v[TurnSpeed] / c;
  } else {
    // Without a positive radius the agent turns at top speed: a = 5 and b = 10 give a rate of 2.
    v[TurnSpeed] = a;
    v[TurnRate] = a != 0.0f ? b / a : 0.0f;  // a / (a * a / b), without its 0 / 0
  }
}

// In turn mode 1 the time is x over the turn rate: x = 3 at rate 2 takes 1.5. In other modes it is
// 2x² over the summed accelerations: x = 3 with 4.5 each way gives 18 / 9 = 2.
float NavLibraryRef::TurnTime(float x) const {
  const float* v = parameters->values;
  // A zero divisor would hand scripts an infinity or NaN.
  const float divisor = parameters->modeA == 1 ? v[TurnRate] : v[Deceleration] + v[Acceleration];
  // Outside mode 1 the sum can also be zero when the two accelerations cancel, such as 4 and -4.
  if (divisor == 0.0f) {
    RaiseNavScriptError(nullptr, kNoDivisor);
    return 0.0f;
  }
  const float time = parameters->modeA == 1 ? x / divisor : 2.0f * x * x / divisor;
  // A large distance over a small divisor overflows to an infinity.
  if (!std::isfinite(time)) {
    RaiseNavScriptError(nullptr, kTurnTimeOverflow);
    return 0.0f;
  }
  return time;
}

// ---------------------------------------------------------------------------
// Thunks

namespace {

constexpr uint32_t kSettingsClass = 0xae578ab7u;

// The thunks pass this to the call helpers as their way from script object to settings. It yields
// null for an object without a value or without a parameter block, which is why the callbacks use
// s->parameters untested.
void* Resolve(ScriptObject* self) {
  auto* settings = GetNavValue<NavLibraryRef>(ScriptRef(self), kSettingsClass);
  return settings != nullptr && settings->parameters != nullptr ? settings : nullptr;
}

using Get = bool (*)(ScriptVm*, ScriptObject*, int32_t, ScriptValue*);

// Serves setters as well as getters: the callback either fills value or reads the new number from
// it. If the call cannot begin, the callback is skipped and the thunk still returns true.
template <class Read>
bool Getter(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value, Read read) {
  NavLibraryRef* s;
  if (!BeginPropertyCall<NavLibraryRef, &Resolve>(vm, self, argc, value, &s)) return true;
  read(s, value);
  return EndCall(vm);
}

// Maps one index range onto two arrays: k = 10 is tuning[2]. Nothing checks k, so template
// arguments must stay within 0..13.
float* FloatField(NavMotionParameters* p, int k) {
  if (k < 8) return &p->values[k];
  return &p->tuning[k - 8];
}

// Plain floats: k 0..7 the speed values (turn values excluded), 8..13 c..h.
template <int K>
bool GetFloat(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter(vm, self, argc, value, [](NavLibraryRef* s, ScriptValue* v) { ReturnFloat(v, *FloatField(s->parameters, K)); });
}
template <int K>
bool SetFloat(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter(vm, self, argc, value, [](NavLibraryRef* s, ScriptValue* v) {
    // When the payload yields no number, the field keeps its former value.
    if (float x; NavPayloadNumber(v, &x)) *FloatField(s->parameters, K) = x;
  });
}

bool GetTurnRate(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter(vm, self, argc, value, [](NavLibraryRef* s, ScriptValue* v) { ReturnFloat(v, s->GetTurnRate()); });
}
bool SetTurnRate(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter(vm, self, argc, value, [](NavLibraryRef* s, ScriptValue* v) {
    // A negative or NaN turn value is passed over without a word, in every
    // mode; only an infinite one is refused as a number.
    if (!(NavPayloadFloat(v) >= 0.0f)) return;
    if (float x; NavPayloadNumber(v, &x)) s->SetTurnRate(x);
  });
}
bool GetTurnSpeed(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter(vm, self, argc, value, [](NavLibraryRef* s, ScriptValue* v) { ReturnFloat(v, s->GetTurnSpeed()); });
}
bool SetTurnSpeed(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter(vm, self, argc, value, [](NavLibraryRef* s, ScriptValue* v) {
    // A negative or NaN turn value is passed over without a word, in every
    // mode; only an infinite one is refused as a number.
    if (!(NavPayloadFloat(v) >= 0.0f)) return;
    if (float x; NavPayloadNumber(v, &x)) s->SetTurnSpeed(x);
  });
}
bool GetTurnMode(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter(vm, self, argc, value, [](NavLibraryRef* s, ScriptValue* v) { ReturnInt(v, s->parameters->modeA); });
}
bool SetTurnMode(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter(vm, self, argc, value, [](NavLibraryRef* s, ScriptValue* v) {
    s->SetTurnMode(NavPayloadInt(v));
  });
}
bool GetEnabled(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter(vm, self, argc, value, [](NavLibraryRef* s, ScriptValue* v) { ReturnInt(v, s->parameters->modeB != 0 ? 1 : 0); });
}
bool SetEnabled(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter(vm, self, argc, value, [](NavLibraryRef* s, ScriptValue* v) {
    // Any nonzero number is stored as 1, so no high bits are lost in narrowing.
    s->parameters->modeB = NavPayloadInt(v) != 0 ? 1 : 0;
  });
}
template <int Lane>
bool GetExtent(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter(vm, self, argc, value, [](NavLibraryRef* s, ScriptValue* v) { ReturnFloat(v, s->parameters->boxMax[Lane]); });
}
template <int Lane>
bool SetExtent(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter(vm, self, argc, value, [](NavLibraryRef* s, ScriptValue* v) {
    float x = 0.0f;
    if (!NavPayloadNumber(v, &x)) return;
    // Lane 0 stands for both horizontal axes; the other lane in use, 1, is the vertical one.
    if (Lane == 0) {
      s->SetHorizontalExtent(x);
    } else {
      s->SetVerticalExtent(x);
    }
  });
}
bool GetSlots(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter(vm, self, argc, value, [](NavLibraryRef* s, ScriptValue* v) { ReturnInt(v, s->parameters->slots); });
}
bool SetSlots(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter(vm, self, argc, value, [](NavLibraryRef* s, ScriptValue* v) {
    s->parameters->slots = NavPayloadInt(v);
  });
}

bool ConfigureThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  NavLibraryRef* s;
  if (!BeginMethodCall<NavLibraryRef, &Resolve>(vm, self, argc, 3, argv, &s)) return true;
  ScriptArguments args(vm, argv);
  const float a = FiniteFloatArg(args, 0), b = FiniteFloatArg(args, 1), c = FiniteFloatArg(args, 2);
  // One test after all three reads is enough, and it comes before Configure so that a bad argument
  // leaves the settings wholly unchanged.
  if (args.Failed()) return true;
  s->Configure(a, b, c);
  return EndCall(vm);
}

bool TurnTimeThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  NavLibraryRef* s;
  if (!BeginMethodCall<NavLibraryRef, &Resolve>(vm, self, argc, 1, argv, &s)) return true;
  ScriptArguments args(vm, argv);
  const float x = FiniteFloatArg(args, 0);
  if (args.Failed()) return true;
  ReturnFloat(result, s->TurnTime(x));
  return EndCall(vm);
}

}  // namespace

// Fills 21 consecutive slots from slot: 11 properties, 2 methods, then 8 properties, so the first
// method lands at slot + 11. The order of the entries decides their slots. Indices 6 and 7 have no
// plain float accessors here, because turn rate and turn speed must pass the mode checks.
void AddNavMovementSettingsEntries(NavBindingTable* t, int32_t slot) {
  namespace s = nav_sig;
  struct P {
    uint32_t hash;
    Get get, set;
  };
  // Captures slot by reference, so numbering runs on across both lists and the methods between
  // them.
  auto add = [&](std::initializer_list<P> properties) {
    for (const P& p : properties) t->AddProperty(p.hash, p.get, p.set, 0, t->Slot(slot++));
  };
  add({{0x6156d10eu, &GetEnabled, &SetEnabled},   {0xc478f190u, &GetExtent<0>, &SetExtent<0>},
       {0xf3fc2ce6u, &GetExtent<1>, &SetExtent<1>}, {0x2beb2360u, &GetFloat<8>, &SetFloat<8>},
       {0x622bba2cu, &GetFloat<9>, &SetFloat<9>},   {0x3f227cbau, &GetFloat<10>, &SetFloat<10>},
       {0xa68d5a8du, &GetFloat<11>, &SetFloat<11>}, {0xae935befu, &GetFloat<12>, &SetFloat<12>},
       {0x44988fe5u, &GetFloat<13>, &SetFloat<13>}, {0x1f7f3244u, &GetSlots, &SetSlots},
       {0xeb1c7fcfu, &GetTurnSpeed, &SetTurnSpeed}});
  t->AddMethod(0xcc50b07fu, &ConfigureThunk, s::VoidFloat3, t->Slot(slot++));
  t->AddMethod(0x11c9d0fdu, &TurnTimeThunk, s::FloatFloat, t->Slot(slot++));
  add({{0x0909ce04u, &GetTurnRate, &SetTurnRate}, {0x6271701fu, &GetFloat<0>, &SetFloat<0>},
       {0xe50b3387u, &GetFloat<1>, &SetFloat<1>}, {0xa6d67472u, &GetFloat<2>, &SetFloat<2>},
       {0x02cb75c4u, &GetFloat<3>, &SetFloat<3>}, {0x32d0310cu, &GetFloat<4>, &SetFloat<4>},
       {0x768283e8u, &GetFloat<5>, &SetFloat<5>}, {0x4b840de6u, &GetTurnMode, &SetTurnMode}});
}

}  // namespace engine
