/*
 * Runs two scenarios inside a script VM and returns what they observed. The first places three
 * spheres around an entity, runs a sight probe and records the number of the body it reports. The
 * second joins two script channels through a loop, writes three integers on one side and collects
 * what the other side sends back. Both depend on script members implemented here as lambdas, which
 * store into the result while the VM's event queue is pumped, so each scenario has to pump before
 * its outcome is read.
 */
#include "world/timeline/support_demo.h"

#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "engine/script/environment_scope.h"
#include "engine/script/script_environment.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"
#include "world/timeline/channel_loop.h"
#include "world/timeline/timeline_natives.h"
#include "world/timeline/timeline_script_classes.h"

namespace engine {

namespace {

constexpr uint32_t kProbeClass = 0xca7c37e1u;
constexpr uint32_t kChannelClass = 0x2364f3acu;
constexpr uint32_t kRecordClass = 0x4ded3d5fu;

template <class T>
T* NativeOf(ScriptObject* object) {
  // The cast checks the concrete type, so an object whose native is of another kind gives null,
  // just like no object.
  return object != nullptr ? dynamic_cast<T*>(CountedNativeOf<TimelineNative>(object)) : nullptr;
}

// A class of the module in the demo's own VM, its slot the demo's.
struct DemoClass {
  DemoClass(ScriptVm& vm, uint32_t hash) {
    // The lookup result is used unchecked: the hash must be one that FindTimelineClass knows.
    scriptClass = vm.CreateClass(FindTimelineClass(hash)->name);
    BindTimelineClass(hash, &slot, scriptClass.Get());
  }
  ScriptRef Make() const {
    ScriptRef out;
    NewScriptInstanceInClass(&out, scriptClass);
    return out;
  }
  ClassRef scriptClass;
  WeakRef slot;
};

// The values of a received int array.
void ReadInts(const ScriptValue& value, std::vector<int32_t>* out) {
  // A value that is no object becomes an empty reference, and without an array payload nothing is
  // appended to out.
  ScriptRef array(value.Is(ScriptValueTag::Object) ? value.AsObject() : nullptr);
  const ScriptArrayPayload* payload = GetScriptArray(array);
  if (payload == nullptr) return;
  for (int32_t i = 0; i < payload->Count(); ++i) out->push_back(payload->At(i).AsInt());
}

}  // namespace

TimelineSupportDemoResult RunTimelineSupportDemo() {
  TimelineSupportDemoResult result;
  // The process-wide environment (one of its own when none is installed).
  ScriptEnvironmentScope scriptScope;
  ScriptVm& vm = scriptScope.Vm();
  // The entity class slot is borrowed for the watched entity and given back.
  const WeakRef previousEntityClass = EntityRefClassSlot();
  ClassRef entityClass = vm.CreateClass("EntityRef");
  const ScriptSizeCallable size = [] { return EntityRefNativeSize(); };
  const ScriptSizeCallable alignment = [] { return EntityRefNativeAlignment(); };
  entityClass->SetCallbacks(&size, &alignment, nullptr);
  EntityRefClassSlot().Assign(entityClass.Get());
  {
    DemoClass probeClass(vm, kProbeClass), channelClass(vm, kChannelClass), recordClass(vm, kRecordClass);

    // The probe's script side: the reported body's number.
    vm.ImplementMember(probeClass.scriptClass->Scope(), SightProbeJob::FoundMember,
                       [&result](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                         // Counted even when the call brings no object; probeFound is then 0, a
                         // number no body carries.
                         ++result.probeReports;
                         ScriptObject* found = argc > 0 && argv[0].Is(ScriptValueTag::Object) ? argv[0].AsObject()
                                                                                               : nullptr;
                         const ScriptIntRecord* record = NativeOf<ScriptIntRecord>(found);
                         result.probeFound = record != nullptr ? record->first : 0;
                         return false;
                       });

    // A watched entity at the origin facing +z; behind it a body, ahead a
    // far one that a nearer one hides.
    Entity* anchor = Entity::Create("probe anchor");
    Entity* watched = Entity::Create("probe");
    if (anchor != nullptr && watched != nullptr) watched->AttachToEntity(anchor);
    phx::World world{phx::WorldDesc{}, phx::WorldVersion};
    phx::QueryWorld query{&world};
    // The bodies are numbered 1, 2, 3 in this order. Body 3 spans z 3 to 5 and so stands in front
    // of body 2, which spans z 7 to 9.
    const Float3 places[] = {{0, 0, -5}, {0, 0, 8}, {0, 0, 4}};
    std::vector<ScriptRef> owners;
    for (const Float3& at : places) {
      ScriptRef owner = recordClass.Make();
      // The size is read before the push below, so the first record gets 1.
      if (auto* record = NativeOf<ScriptIntRecord>(owner.Get())) record->first = static_cast<int32_t>(owners.size()) + 1;
      phx::AddStaticSphere(&world, at, 1.0f)->ownerObject = owner.Get();
      // Keeps the record objects referenced until the bodies that point to them are removed.
      owners.push_back(owner);
    }
    result.bodies = static_cast<int32_t>(owners.size());
    ScriptRef probeObject = probeClass.Make();
    if (SightProbeJob* probe = NativeOf<SightProbeJob>(probeObject.Get())) {
      {
        // Held only while the fields are set; the inner block ends the lock before the probe is
        // registered and run.
        MutexLock hold(probe->AccessLock());
        NewEntityScriptObject(watched, &probe->watched);
        probe->radius = 10.0f;
        probe->coneAngle = 45.0f;
      }
      probe->Register();
      probe->Run(&query);
      // Lets a report queued by the run reach the handler above before the probe's references are
      // dropped.
      vm.EventQueue().Pump();
      // Gives up the probe's reference to the entity's script object before the entity itself is
      // released.
      probe->watched = ScriptRef();
    }
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
    owners.clear();
    if (watched != nullptr) watched->Release();
    if (anchor != nullptr) anchor->Release();

    // The echo: the far side's channel writes back what it receives.
    ScriptRef localObject = channelClass.Make(), remoteObject = channelClass.Make();
    ScriptBitChannel* local = NativeOf<ScriptBitChannel>(localObject.Get());
    ScriptBitChannel* remote = NativeOf<ScriptBitChannel>(remoteObject.Get());
    // Both channels share one class and therefore this one handler; self tells which side
    // received.
    vm.ImplementMember(channelClass.scriptClass->Scope(), ScriptBitChannel::ReceivedEvent,
                       [&](ScriptVm*, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
                         if (argc < 1) return false;
                         std::vector<int32_t> values;
                         ReadInts(argv[0], &values);
                         if (self == remoteObject.Get()) {
                           // The far side answers on its own channel, so the values come back
                           // through this same handler with the local object as self.
                           for (int32_t v : values) remote->Write(static_cast<uint32_t>(v));
                         } else {
                           result.echoed.insert(result.echoed.end(), values.begin(), values.end());
                         }
                         return false;
                       });
    if (local != nullptr && remote != nullptr) {
      ChannelLoop loop;
      loop.Local().RegisterChannel("echo", local);
      loop.Remote().RegisterChannel("echo", remote);
      // Time runs on across both loops: 0 to 3 while the sides connect, then from 4 for the echo.
      float now = 0.0f;
      // The two sides find each other first.
      for (int i = 0; i < 4; ++i, now += 1.0f) {
        loop.Run(now);
        loop.Deliver();
      }
      result.written = {7, -1, 42};
      // The cast keeps the 32 bits: -1 is written as 0xffffffff.
      for (int32_t v : result.written) local->Write(static_cast<uint32_t>(v));
      // Stops as soon as three values are back, and after eight rounds at the latest, so a lost
      // echo leaves a short list instead of a hang.
      for (int i = 0; i < 8 && result.echoed.size() < result.written.size(); ++i, now += 1.0f) {
        loop.Run(now);
        loop.Deliver();
        vm.EventQueue().Pump();
      }
      // The channels leave both hubs while the loop and the script objects still exist.
      loop.Local().UnregisterChannel(local);
      loop.Remote().UnregisterChannel(remote);
    }
    // Drops leftover events before the objects and locals that the handlers capture by reference
    // go out of scope.
    vm.EventQueue().Clear();
  }
  // The earlier class goes back into the slot before the demo lets go of its own.
  EntityRefClassSlot() = previousEntityClass;
  entityClass = ClassRef();
  return result;
}

}  // namespace engine
