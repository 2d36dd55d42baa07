/*
 * Drives the effect classes through script calls: the start builds them on a VM, makes a light, a
 * plane component and a controller and calls them by member hash, and the stop reads back what
 * reached the model, then takes everything down in order. Both work on one heap object behind
 * g_demo, which the call helpers read too, so those need a started demo. A start that returns
 * false still leaves the demo in place for the stop to remove.
 */
#include "effects/registration/registration_demo.h"

#include <cstdio>
#include <memory>
#include <string>

#include "core/globals/test_bench_setting.h"
#include "core/objects/models/model_object.h"
#include "core/objects/script/part_script.h"
#include "effects/registration/effect_classes.h"
#include "effects/registration/plane_component.h"
#include "effects/registration/view_effects.h"
#include "engine/application.h"
#include "engine/script/script_environment.h"
#include "engine/script/environment_scope.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_vector.h"
#include "engine/run_report.h"

namespace engine {

namespace {

// The demo's objects live on the program's VM (one of the demo's own when
// no environment is installed), which outlives them.
struct Demo {
  // Declared first so that it is destroyed last: the class and object references below are
  // released while the VM still exists.
  ScriptEnvironmentScope script{ScriptEnvironmentScope::BuiltClasses::Keep};
  ClassRef classes[6];
  ClassRef entityClass;
  // Boxed vectors (a plane component's defaults) come from the process-wide
  // vector class; while the demo runs it is one of the demo's own VM, so no
  // object of the demo outlives the VM that made it.
  ClassRef vectorClass;
  ModelInstance model{0x64656d6fu};
  ModelObject part;
  ScriptRef entity;
  ScriptRef light;
  ScriptRef plane;
  ScriptRef controller;
  int32_t pushesBefore = 0;
  ScriptVm* vm = &script.Vm();
};

// Installs the demo's vector class for its lifetime.
class UseDemoVectorClass {
 public:
  // The first use creates the class and the demo keeps it, so the stop installs the same one as
  // the start. The class installed before is remembered and put back, even when it was null.
  explicit UseDemoVectorClass(Demo& d) : vectorClass_(GetScriptVectorClass()) {
    if (!d.vectorClass) {
      d.vectorClass = d.vm->CreateClass("EffectClassesDemoVector");
      SetScriptVectorCallbacks(d.vectorClass.Get());
    }
    SetScriptVectorClass(d.vectorClass.Get());
  }
  ~UseDemoVectorClass() { SetScriptVectorClass(vectorClass_); }
  UseDemoVectorClass(const UseDemoVectorClass&) = delete;
  UseDemoVectorClass& operator=(const UseDemoVectorClass&) = delete;

 private:
  ScriptClass* vectorClass_;
};

Demo* g_demo = nullptr;

bool Call(const ScriptRef& self, uint32_t method, std::initializer_list<ScriptValue> args) {
  ScriptVm* vm = g_demo->vm;
  std::vector<ScriptValue> values(args);
  ScriptValue result;
  // Without this, an error left by an earlier call would be read as this call's failure.
  vm->ClearError();
  vm->InvokeByHash(self.Get(), method, static_cast<int32_t>(values.size()), values.empty() ? nullptr : values.data(),
                   &result);
  return vm->GetError().code == 0;
}

bool SetBool(const ScriptRef& self, uint32_t property, bool on) {
  ScriptVm* vm = g_demo->vm;
  ScriptValue value = ScriptValue::FromBool(on);
  vm->ClearError();
  vm->SetProperty(self.Get(), property, &value);
  return vm->GetError().code == 0;
}

}  // namespace

bool StartEffectClassesDemo() {
  // A second start returns true without running the script again, whatever the first one returned.
  if (g_demo != nullptr) return true;
  g_demo = new Demo();
  Demo& d = *g_demo;
  const UseDemoVectorClass use(d);
  ScriptVm* vm = d.vm;
  // The classes as the VM builds them when a script first names them.
  for (int32_t i = 0; i < 6; ++i) {
    d.classes[i] = vm->CreateClass(("EffectClass" + std::to_string(i)).c_str());
    // The hash picks the definition; the names EffectClass0 to EffectClass5 play no part in it.
    DefineEffectBindingClass(EffectBindingClassHashes[i], d.classes[i].Get());
  }
  d.entityClass = vm->CreateClass("EffectClassesDemoEntity");
  const ScriptSizeCallable size = [] { return NativeHolderSize; };
  const ScriptSizeCallable alignment = [] { return NativeHolderAlignment; };
  d.entityClass->SetCallbacks(&size, &alignment, nullptr);
  d.model.Nodes().Add("demo entity", d.model.Key(), -1, Float3{});
  d.part.model = &d.model;
  CreateWeakRefScriptObject(&d.entity, &d.entityClass, &d.part, d.part.WeakBlockSlot());
  // The report counts pushes from here: with 3 now and 5 at the stop, it prints 2.
  d.pushesBefore = GetViewEffectManager().PushCount();

  // The script.
  NewEffectBindingObject(NodeLightBindingClassHash, &d.light);
  NewEffectBindingObject(NodePlaneComponentClassHash, &d.plane);
  NewEffectBindingObject(ViewEffectControllerClassHash, &d.controller);
  const ScriptValue entity = ScriptValue::FromObject(d.entity.Get());
  // Enable is tried only when the bind succeeded. In the later steps ok stands last, so they are
  // still tried after an earlier failure while the result stays false.
  bool ok = Call(d.light, BindMemberHash, {entity}) && Call(d.light, EnableMemberHash, {});
  ok = Call(d.plane, BindMemberHash, {entity}) && SetBool(d.plane, 0xd65491d5u, true) && ok;
  // The flashes light the whole view with nothing hit: the test bench's.
  if (TestBenchShown()) {
    ok = Call(d.controller, 0xb214df71u,
              {ScriptValue::FromFloat(0.5f), ScriptValue::FromFloat(255), ScriptValue::FromFloat(255),
               ScriptValue::FromFloat(255), ScriptValue::FromFloat(128)}) &&
         ok;
    ok = Call(d.controller, 0x1c77b53fu, {ScriptValue::FromString("hit")}) && ok;
  }
  ok = Call(d.controller, 0x10d47f38u, {ScriptValue::FromFloat(0.5f), ScriptValue::FromInt(-1)}) && ok;
  return ok;
}

int StopEffectClassesDemo(bool print) {
  if (g_demo == nullptr) return 0;
  Demo& d = *g_demo;
  int records = 0;
  {
    // The enclosing block ends this scope before the demo drops its vector class, so the earlier
    // class is installed again by then.
    const UseDemoVectorClass use(d);
    const bool lightOn = FindLight(&d.model) != nullptr && (d.model.flags & NodeLightBinding::DisabledBit) == 0;
    // Finds without creating, so the report cannot make the record it asks about.
    const bool planeWritten = d.model.Extensions().Find<PlaneExtension>() != nullptr && d.model.extensionChanges > 0;
    records = d.model.Extensions().Count();
    const ViewEffectManager& views = GetViewEffectManager();
    const int pushed = views.PushCount() - d.pushesBefore;
    if (print) {
      AddRunReportF("effects",
          "%d extension records (light %s, plane %s), %d view effects pushed, %d running",
                  records, lightOn ? "enabled" : "off", planeWritten ? "written" : "not written", pushed,
                  views.RunningCount(0));
  }
  SetBool(d.plane, 0xd65491d5u, false);
  d.plane.Reset();
  // The last release only posts the removal; applying it now frees the component, and the vectors
  // it holds, before their class and the VM go.
  if (TimedItemJob* job = GetNodePlaneJob()) job->ApplyPending();  // the component goes with its removal
  d.light.Reset();
  d.controller.Reset();
  d.entity.Reset();
  d.part.model = nullptr;
  GetViewEffectManager().Clear();
  for (ClassRef& c : d.classes) c.Reset();
  d.entityClass.Reset();
  }
  d.vectorClass.Reset();
  delete g_demo;
  g_demo = nullptr;
  return records;
}

// The second hook is added even if the first fails. The start's result is dropped, and the stop
// does nothing when no demo exists.
bool InstallEffectClassesDemo(Application& app) {
  const bool before = app.AddHook(HookPhase::BeforeFrames, [](ServiceRegistry*) { StartEffectClassesDemo(); });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) { StopEffectClassesDemo(true); });
  return before && after;
}

}  // namespace engine
