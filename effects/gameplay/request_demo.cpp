/*
 * Fires one effect request at a small scene object before the first frame and reports after the
 * frames how often the object's script member ran. StartRequestDemo builds the VM, the two script
 * classes and the object, then submits the request; StopRequestDemo pumps the event queue, reads
 * the count and tears everything down. Both work on the single g_demo, which the script member
 * also uses to count.
 */
#include "effects/gameplay/request_demo.h"

#include <cstdio>
#include <memory>

#include "core/objects/object_types.h"
#include "effects/gameplay/effect_records.h"
#include "effects/gameplay/effect_registries.h"
#include "effects/gameplay/effect_request_queue.h"
#include "effects/gameplay/effect_requests.h"
#include "effects/gameplay/gameplay_script_classes.h"
#include "effects/gameplay/particle_effect_module.h"
#include "engine/application.h"
#include "engine/script/script_environment.h"
#include "engine/run_report.h"

namespace engine::gameplay {

namespace {

constexpr uint32_t OnEffectEventHash = 0x79fc8bc3u;

// The script side stands in for scripts that name the event and target
// classes: a VM of the demo's own builds them, so no object of the demo
// outlives the VM that made it.
struct Demo {
  // Declared first so that it is destroyed last: members go in reverse order, and the class
  // references and the object need the VM until then.
  ScriptVm vm;
  ClassRef eventClass;
  ClassRef targetClass;
  std::unique_ptr<CompositeObject> object;
  int memberRuns = 0;
};

// Null while no demo runs. It has to stay set as long as queued events can still reach the
// counting member.
Demo* g_demo = nullptr;

DescriptorRef NewDefinition() {
  const MemberDesc* type = GetEffectRequestClassDesc()->FindType(AreaDefinition::TypeName);
  DescriptorRef definition = CountedRef::Adopt(type != nullptr ? CreateRecord(type) : nullptr);
  // The cast gives null for a missing record or one of another type, and the definition is then
  // returned without these values.
  if (auto* area = dynamic_cast<AreaDefinition*>(RecordOf(definition))) {
    area->radius = 5.0f;
    area->baseScore = 1.0f;
  }
  return definition;
}

// A scene object whose one part is the effect target entry's.
bool BuildTarget(Demo& d) {
  const PropertyDesc* entry = GetModuleClassDesc()->FindProperty("EffectTargetComponent");
  if (entry == nullptr || entry->create == nullptr) return false;
  DescriptorBase* settings = entry->create();
  if (settings == nullptr) return false;
  settings->typeRecord = entry;
  settings->scriptClass = d.targetClass;
  auto* descriptor = new ObjectDescriptor();
  descriptor->layout.AddPart(settings);
  // The local reference is given up once the layout has the part; the descriptor below is treated
  // the same way, whether or not the object could be built.
  DescriptorBase::Release(settings);
  d.object = std::make_unique<CompositeObject>();
  const bool built = d.object->SetDescriptor(descriptor);
  DescriptorBase::Release(descriptor);
  return built;
}

}  // namespace

bool StartRequestDemo() {
  if (g_demo != nullptr) return true;
  g_demo = new Demo();
  Demo& d = *g_demo;
  d.eventClass = d.vm.CreateClass("EffectRequestEvent");
  d.targetClass = d.vm.CreateClass("EffectTarget");
  DefineGameplayClass(GameplayClass::RequestEvent, d.eventClass.Get());
  DefineGameplayClass(GameplayClass::EffectTarget, d.targetClass.Get());
  d.vm.ImplementMember(d.targetClass->Scope(), OnEffectEventHash,
                       [](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                         // The lambda captures nothing, so it reaches the count through g_demo.
                         ++g_demo->memberRuns;
                         return false;
                       });
  // A failure here leaves g_demo set. StopRequestDemo must still run to free it, and until then
  // another start returns true without submitting anything.
  if (!BuildTarget(d)) return false;
  EffectRequest request;
  request.position = {0.0f, 0.0f, 0.0f};
  request.vector = {0.0f, 0.0f, 0.0f};  // the event points at the target
  request.target.SetObject(d.object.get());
  request.target.x = 1.0f;
  return SubmitEffectRequest(NewDefinition(), request, true);
}

int StopRequestDemo(bool print) {
  if (g_demo == nullptr) return 0;
  Demo& d = *g_demo;
  // Pumped before the count is read, so that member calls still waiting in the queue are included.
  d.vm.EventQueue().Pump();
  const int runs = d.memberRuns;
  if (print) {
    const RequestFrameReport report = GetRequestFrameReport();
    AddRunReportF("effects", "requests: %d served, %d event%s in frame %lld, target script ran %d time%s",
                report.served, report.delivered, report.delivered == 1 ? "" : "s", static_cast<long long>(report.frame), runs, runs == 1 ? "" : "s");
  }
  // The object, the class slots and the queued events go before the Demo, since its VM is
  // destroyed with it. The slots live outside the Demo and would otherwise still refer to that
  // VM's classes.
  d.object.reset();
  GameplayClassSlot(GameplayClass::RequestEvent).Release();
  GameplayClassSlot(GameplayClass::EffectTarget).Release();
  d.vm.EventQueue().Clear();
  delete g_demo;
  g_demo = nullptr;
  return runs;
}

bool InstallRequestDemo(Application& app) {
  // Both hooks are added even if the first one fails. The start's result is dropped, and the stop
  // hook cleans up after a failed start too.
  const bool before = app.AddHook(HookPhase::BeforeFrames, [](ServiceRegistry*) { StartRequestDemo(); });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) { StopRequestDemo(true); });
  return before && after;
}

}  // namespace engine::gameplay
