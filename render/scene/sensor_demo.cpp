// The headless run's sensors: before the first frame three entities join a
// group at 1, 2 and 10 units from an observer; a proximity sensor of radius
// 5 and a view cone looking along +x (30 degrees, range 20) are asked for
// their members, and the counts are printed ("sensors: proximity 3 of 4,
// view cone 2"; the observer is in the group and only the proximity sensor
// finds it). The run's own script VM and entity class are used when there
// are, else classes of the demo's own.
#include <cstdio>
#include <memory>
#include <vector>

#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/groups/object_groups.h"
#include "core/startup/module_entry_points.h"
#include "engine/application.h"
#include "render/scene/demo_scripts.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "render/scene/sensors.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "engine/run_report.h"

namespace engine {

namespace {

constexpr const char* kDemoGroup = "sensor demo";

size_t Count(const ScriptRef& array) {
  const ScriptArrayPayload* payload = GetScriptArray(array);
  return payload != nullptr ? static_cast<size_t>(payload->Count()) : 0;
}

void RunSensorDemo() {
  // Entity objects are made through the script environment's VM.
  DemoScriptScope scripts("SensorDemo");
  ScriptVm* vm = scripts.Vm();
  ClassRef proximityClass = vm->CreateClass("SensorDemoProximity");
  ClassRef coneClass = vm->CreateClass("SensorDemoCone");
  LoadProximitySensorClass(proximityClass.Get());
  LoadViewConeSensorClass(coneClass.Get());
  {
    std::vector<Entity*> entities;
    std::vector<ScriptRef> objects;
    for (const Float3 at : {Float3{0, 0, 0}, Float3{1, 0, 0}, Float3{0, 2, 0}, Float3{10, 0, 0}}) {
      Entity* e = Entity::Create("sensor demo member");
      e->SetWorldMatrix(Matrix4::Translation(at));
      entities.push_back(e);
      ScriptRef object;
      NewEntityScriptObject(e, &object);
      GetObjectGroups().Add(kDemoGroup, object.Get());
      objects.push_back(object);
    }
    // The sensors look from where the owner's attachment puts it.
    Entity* anchor = Entity::Create("sensor demo anchor");
    entities[0]->AttachToEntity(anchor);
    ScriptRef proximity, cone, forward, found, seen;
    vm->CreateObject(vm->ObjectAllocator(), proximityClass, &proximity);
    vm->CreateObject(vm->ObjectAllocator(), coneClass, &cone);
    if (ProximitySensor* p = ProximitySensorOf(proximity.Get())) {
      p->SetOwner(objects[0]);
      p->SetGroup(kDemoGroup);
      p->SetRadius(5);
      p->Query(&found);
    }
    NewScriptVector3({1, 0, 0}, &forward);
    if (ViewConeSensor* c = ViewConeSensorOf(cone.Get())) {
      c->owner = objects[0];
      c->group = EngineString(kDemoGroup);
      c->direction = forward;
      c->halfAngle = 30;
      c->range = 20;
      c->Query(&seen);
    }
    AddRunReportF("render", "sensors: proximity %zu of %zu, view cone %zu", Count(found), objects.size(), Count(seen));
    for (const ScriptRef& o : objects) GetObjectGroups().Remove(kDemoGroup, o.Get());
    objects.clear();
    for (Entity* e : entities) e->Release();
    anchor->Release();
  }
  ForgetSensorClasses();
}

}  // namespace

bool InstallSensorDemo(Application& app) {
  return app.AddHook(HookPhase::BeforeFrames, [](ServiceRegistry*) { RunSensorDemo(); });
}

}  // namespace engine
