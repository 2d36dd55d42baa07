// The binding tables of the step sequence and step classes.
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/script/binding_table.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/bound_thunks.h"
#include "script/utility/library_tables.h"
#include "script/utility/runtime_unit.h"
#include "script/utility/step_sequence.h"
#include "script/utility/unit_globals.h"
#include "script/utility/utility_signatures.h"
#include "script/values/script_containers.h"

namespace script {

using namespace engine;

namespace {

StepSequence* ResolveSequence(ScriptObject* self) { return SequenceOfObject(ScriptRef(self)); }
SequenceStep* ResolveStep(ScriptObject* self) { return StepOfObject(ScriptRef(self)); }
template <class Kind>
Kind* ResolveKind(ScriptObject* self) {
  return dynamic_cast<Kind*>(StepOfObject(ScriptRef(self)));
}

template <void (StepSequence::*Op)()>
bool SequenceActionThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return RunBoundMethod<StepSequence>(vm, self, argc, 0, argv, &ResolveSequence,
                                      [](StepSequence& s, ScriptArguments&) { (s.*Op)(); });
}

bool IsActiveThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return RunBoundMethod<StepSequence>(vm, self, argc, 0, argv, &ResolveSequence,
                                      [&](StepSequence& s, ScriptArguments&) { ReturnBool(result, s.IsActive()); });
}

// The steps array: the live step objects of a new array become the
// sequence's steps (while it is idle; a running sequence keeps its own).
bool StepsProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return RunBoundProperty<StepSequence>(vm, self, argc, value, &ResolveSequence, [&](StepSequence& s) {
    if (argc == 0) return ReturnObject(value, s.stepsArray.Get());
    ScriptObject* object = nullptr;
    if (!SetterObject(vm, value, &object)) return;
    ScriptRef array(object);
    std::vector<std::shared_ptr<SequenceStep>> steps;
    if (const ScriptArrayPayload* payload = GetScriptArray(array)) {
      for (int32_t i = 0; i < payload->Count(); ++i)
        if (std::shared_ptr<SequenceStep> step = SharedStepOf(ScriptRef(payload->At(i).AsObject())))
          steps.push_back(std::move(step));
    }
    if (s.SetSteps(std::move(steps))) s.stepsArray = std::move(array);
  });
}

bool ReportProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // Read-only in effect: the report is the sequence's own.
  return RunBoundProperty<StepSequence>(vm, self, argc, value, &ResolveSequence, [&](StepSequence& s) {
    if (argc == 0) ReturnString(value, s.Report().View());
  });
}

bool SequenceObjectThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return RunBoundMethod<SequenceStep>(vm, self, argc, 0, argv, &ResolveStep, [&](SequenceStep& step, ScriptArguments&) {
    StepSequence* sequence = step.Sequence();
    ReturnObject(result, sequence != nullptr ? ScriptRef::FromWeak(sequence->selfRef) : ScriptRef());
  });
}

bool ViewObjectProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return RunBoundProperty<ViewChangeStep>(vm, self, argc, value, &ResolveKind<ViewChangeStep>, [&](ViewChangeStep& step) {
    if (argc == 0) return ReturnObject(value, ScriptRef::FromWeak(step.viewObject));
    ScriptObject* object = nullptr;
    if (SetterObject(vm, value, &object)) AssignWeak(&step.viewObject, object);
  });
}

}  // namespace

ScriptBindingTable* GetStepSequenceTable() {
  static ScriptBindingTableOf<13> table([](ScriptBindingTableOf<13>& t) {
    using S = StepSequence;
    constexpr uint32_t kPlain = ScriptPropertyPlainField;
    t.AddMethod(0x2670932fu, &SequenceActionThunk<&S::Start>, sig::kVoid, t.Slot(0));
    t.AddMethod(0x2d796601u, &IsActiveThunk, sig::kBool, t.Slot(1));
    t.AddMethod(0xe6f5479cu, &SequenceActionThunk<&S::Stop>, sig::kVoid, t.Slot(2));
    t.AddMethod(0xebda345bu, &SequenceActionThunk<&S::Finish>, sig::kVoid, t.Slot(kSequenceFinishSlot));
    t.AddProperty(0x7e37a753u, &StepsProperty, &StepsProperty, kPlain, t.Slot(4));
    constexpr ScriptPropertyThunk name = &StringFieldProperty<S, &ResolveSequence, &S::name>;
    constexpr ScriptPropertyThunk fromStart = &BoolFieldProperty<S, &ResolveSequence, &S::measureFromStart>;
    constexpr ScriptPropertyThunk timeout = &IntFieldProperty<S, &ResolveSequence, &S::timeoutMs>;
    constexpr ScriptPropertyThunk text1 = &StringFieldProperty<S, &ResolveSequence, &S::text1>;
    constexpr ScriptPropertyThunk text2 = &StringFieldProperty<S, &ResolveSequence, &S::text2>;
    constexpr ScriptPropertyThunk context = &StringFieldProperty<S, &ResolveSequence, &S::context>;
    t.AddProperty(0xc3634219u, name, name, kPlain, t.Slot(5));
    t.AddProperty(0xe309d3eeu, fromStart, fromStart, kPlain, t.Slot(6));
    t.AddProperty(0xaca7ff97u, timeout, timeout, kPlain, t.Slot(7));
    t.AddProperty(0x864dd587u, text1, text1, kPlain, t.Slot(8));
    t.AddProperty(0x97430ab3u, text2, text2, kPlain, t.Slot(9));
    t.AddProperty(0x9c1e9bb2u, context, context, kPlain, t.Slot(10));
    t.AddProperty(0x61d18236u, &ReportProperty, &ReportProperty, kPlain, t.Slot(11));
    t.AddMember(0x60acdf09u, t.Slot(kSequenceFinishedSlot));
  });
  return &table;
}

ScriptBindingTable* GetSequenceStepTable() {
  static ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
    constexpr ScriptPropertyThunk signal = &BoolFieldProperty<SequenceStep, &ResolveStep, &SequenceStep::signal>;
    t.AddMethod(0x787ce6beu, &SequenceObjectThunk, sig::kObject, t.Slot(0));
    t.AddProperty(0x11bc2bc6u, signal, signal, ScriptPropertyPlainField, t.Slot(1));
  });
  return &table;
}

template <class Kind, uint32_t Hash>
ScriptBindingTable* PatternTable() {
  static ScriptBindingTableOf<1> table([](ScriptBindingTableOf<1>& t) {
    constexpr ScriptPropertyThunk pattern = &StringFieldProperty<Kind, &ResolveKind<Kind>, &Kind::pattern>;
    t.AddProperty(Hash, pattern, pattern, ScriptPropertyPlainField, t.Slot(0));
  });
  return &table;
}

ScriptBindingTable* GetContextCaptureStepTable() { return PatternTable<ContextCaptureStep, 0x6364faaeu>(); }
ScriptBindingTable* GetTextContainsStepTable() { return PatternTable<TextContainsStep, 0x4c0816e5u>(); }
ScriptBindingTable* GetTextEqualsStepTable() { return PatternTable<TextEqualsStep, 0x906946fbu>(); }

ScriptBindingTable* GetViewChangeStepTable() {
  static ScriptBindingTableOf<4> table([](ScriptBindingTableOf<4>& t) {
    using V = ViewChangeStep;
    constexpr ScriptPropertyThunk distance = &FloatFieldProperty<V, &ResolveKind<V>, &V::distanceThreshold>;
    constexpr ScriptPropertyThunk angle = &FloatFieldProperty<V, &ResolveKind<V>, &V::angleThreshold>;
    constexpr ScriptPropertyThunk flag = &BoolFieldProperty<V, &ResolveKind<V>, &V::restartTracking>;
    t.AddProperty(0x38517703u, &ViewObjectProperty, &ViewObjectProperty, ScriptPropertyPlainField, t.Slot(0));
    t.AddProperty(0x2e2dcf65u, distance, distance, ScriptPropertyPlainField, t.Slot(1));
    t.AddProperty(0xba851e67u, angle, angle, ScriptPropertyPlainField, t.Slot(2));
    t.AddProperty(0x30aa365eu, flag, flag, ScriptPropertyPlainField, t.Slot(3));
  });
  return &table;
}

ScriptBindingTable* GetContextPairStepTable() {
  static ScriptBindingTableOf<3> table([](ScriptBindingTableOf<3>& t) {
    using P = ContextPairStep;
    constexpr ScriptPropertyThunk pattern = &StringFieldProperty<P, &ResolveKind<P>, &P::pattern>;
    constexpr ScriptPropertyThunk second = &StringFieldProperty<P, &ResolveKind<P>, &P::secondPattern>;
    constexpr ScriptPropertyThunk match = &BoolFieldProperty<P, &ResolveKind<P>, &P::matchContext>;
    t.AddProperty(0xac42e0a7u, pattern, pattern, ScriptPropertyPlainField, t.Slot(0));
    t.AddProperty(0x48372dfeu, second, second, ScriptPropertyPlainField, t.Slot(1));
    t.AddProperty(0x6fb98ecau, match, match, ScriptPropertyPlainField, t.Slot(2));
  });
  return &table;
}

void BindSequenceToObject(ScriptObject* object) {
  StepSequence* sequence = SequenceOfObject(ScriptRef(object));
  if (sequence == nullptr) return;
  AssignWeak(&sequence->selfRef, object);
  // Finishing calls the script's OnFinished on the sequence's own object.
  sequence->onFinished = [](StepSequence& s) {
    ScriptVm* vm = GetScriptVm();
    const uint32_t handle = GetStepSequenceTable()->HandleAt(ScriptBindingTable::SlotOffsetOf(kSequenceFinishedSlot));
    ScriptRef self = ScriptRef::FromWeak(s.selfRef);
    if (vm != nullptr && self && handle != InvalidMemberHandle) vm->InvokeMember(self.Get(), handle, 0, nullptr);
  };
  // A finished sequence's Finish member runs later on the script thread,
  // posted on the event queue by the member's handle.
  sequence->postFinish = [](StepSequence& s) {
    ScriptVm* vm = GetScriptVm();
    const uint32_t handle = GetStepSequenceTable()->HandleAt(ScriptBindingTable::SlotOffsetOf(kSequenceFinishSlot));
    ScriptRef self = ScriptRef::FromWeak(s.selfRef);
    return vm != nullptr && self && handle != InvalidMemberHandle && InvokeMemberLater(vm, self.Get(), handle);
  };
}

}  // namespace script
