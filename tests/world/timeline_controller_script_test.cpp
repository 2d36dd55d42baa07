/*
 * Exercises the timeline module through a real ScriptVm: tests call the bound classes by member
 * hash, as a script would, and check the outcome in script values and in the native objects behind
 * them. SetUp declares the module's classes and puts recorders on members the controller calls
 * back. Tests file callbacks in atStep by step number; Started gives a running controller,
 * BuildWorld or BuildPile file the opening steps, and Frames drives the updates in which the
 * callbacks run. Gates, movers and grids can be changed only inside such a step, so many tests
 * note results there and assert them after Frames.
 */
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/entity/entity.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/job_globals.h"
#include "core/objects/script/part_script.h"
#include "engine/hash.h"
#include "engine/script/script_environment.h"
#include "net/session/class_schema.h"
#include "net/session/path_text.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/member_ref.h"
#include "platform/scriptvm/script_vm.h"
#include "script/bitstream/value_serializers.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "world/timeline/cell_grid.h"
#include "world/timeline/channel_hub_job.h"
#include "world/timeline/channel_loop.h"
#include "world/timeline/snapshot_timeline_module.h"
#include "world/timeline/timeline_binding.h"
#include "world/timeline/timeline_natives.h"
#include "world/timeline/timeline_script_classes.h"

namespace engine {
namespace {

// These hashes are keys of the classes map and arguments of Make. SetUp fills the map from
// kTimelineClasses, so a value here must match an entry's hash there: std::map's operator[]
// quietly adds an empty ClassRef for a key it lacks. They are the table's class hashes, which the
// code keeps apart from a script class's own NameHash(), the key used for the codecs.
constexpr uint32_t kController = 0x01f578deu;
constexpr uint32_t kConfig = 0xe23b0ca5u;
constexpr uint32_t kStepScript = 0xa594b008u;
constexpr uint32_t kHandle = 0x7cba4f9bu;

// The module with its classes declared, the step script's class carrying
// a remote method "mark" (int), and the script members the controller
// calls implemented by recorders.
class TimelineScript : public ::testing::Test {
 protected:
  // The environment goes in before Init and comes out last in TearDown, so the module starts and
  // shuts down with this fixture's VM installed. The previous pointer is kept because the
  // environment is process-wide and other fixtures may rely on it.
  void SetUp() override {
    previous_ = SetScriptEnvironment(&environment);
    ASSERT_TRUE(SnapshotTimelineModule::Init(nullptr));
    savedDelta_ = FrameDeltaTime;
    // FrameDeltaTime is a global, hence the save and restore. At 0.2 seconds a frame, and with the
    // 0.15 second steps that Started asks for, a frame is longer than a step: 3 frames bring 0.6
    // seconds, the time of step 4, and 10 frames bring 2.0 seconds, past step 13. Keep this in
    // mind when choosing how many frames a callback at a given step needs.
    FrameDeltaTime = 0.2f;
    // Float3 arguments and results cross into scripts as objects of this class, so it has to be
    // registered before a test makes its first vector. The registration is global while the class
    // belongs to this fixture's VM; TearDown therefore resets it to null before the VM goes away.
    vectorClass = vm.CreateClass("Vector3");
    SetScriptVectorCallbacks(vectorClass.Get());
    SetScriptVectorClass(vectorClass.Get());
    for (const TimelineClassInfo& info : kTimelineClasses) {
      ClassRef c = vm.CreateClass(info.name);
      if (info.hash == kStepScript) {
        // The method is described three times over: the layout entry carries its attribute and its
        // int parameter, DeclareMember adds its hash to the class scope, and ImplementMember gives
        // it a body. MemberRef::CreateCall later looks it up by the name "mark", so the text and
        // the hash must stay in step.
        platform::MemberInfo& mark = platform::LayoutOf(c.Get())->AddMember("mark", platform::MethodMember, ScriptType::Void());
        mark.AddAttribute(net_attributes::RemoteMethod);
        mark.parameters.push_back({EngineString("value"), ScriptType::Int()});
        ScriptVm::DeclareMember(c->Scope(), NameHash("mark"), nullptr);
        vm.ImplementMember(c->Scope(), NameHash("mark"), [this](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
          // The recorder stores the int only when exactly one argument arrived, so a call whose
          // argument was lost shows up as a missing entry in marks and not as a read past argv.
          if (argc == 1) marks.push_back(argv[0].AsInt());
          return false;
        });
      }
      // The module hears of a class once its members are complete, which for the step script means
      // after "mark" was added. The map then holds a reference to the class for the life of the
      // fixture, and tests reach scopes and name hashes through it.
      SnapshotTimelineModule::OnClassDeclared(info.hash, c.Get());
      classes[info.hash] = c;
    }
    // The configuration, the handles and the step script travel as objects
    // without fields.
    for (uint32_t hash : {kConfig, kHandle, kStepScript}) {
      // The codec is keyed by the script class's NameHash(), not by the table hash the loop runs
      // over, and TearDown unregisters by that same key. CreateMissingInstance is the creation
      // marker for all three, which lets a snapshot or a saved blob that names such an object
      // produce a new instance when it is read back.
      ScriptCodec* codec = RegisterScriptCodec(classes[hash]->NameHash());
      codec->scriptClass.Assign(classes[hash].Get());
      codec->creationMarker = ScriptCodec::CreateMissingInstance;
    }
    // The first two recorders receive the follower at index 0 and the mover's handle at index 1,
    // which is the layout tests read as filled[i][0] and filled[i][1]. The order of entries is the
    // order of the calls, so filled[0] is the first mover announced.
    Record(kController, 0xcad2e23eu, &filled);
    Record(kController, 0x4a29a815u, &cleared);
    Record(kController, 0xa9a53e0au, &confirmed);
    Record(kController, 0x45928fcau, &writes);
    // This is what turns atStep into code run inside a step: the controller calls the step
    // script's member with the step number and the matching callback runs before the member
    // returns. A call with another argument count maps to -1, a key no test uses. A callback runs
    // again whenever its step is announced again, as happens when the simulation rewinds, unless
    // the test erased or replaced it.
    vm.ImplementMember(classes[kStepScript]->Scope(), 0x5a2f9472u,
                       [this](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                         const int32_t step = argc == 1 ? argv[0].AsInt() : -1;
                         if (auto it = atStep.find(step); it != atStep.end()) it->second();
                         return false;
                       });
  }
  void TearDown() override {
    // The steps' callbacks hold controllers: they go while the recorders'
    // lists still exist.
    atStep.clear();
    for (uint32_t hash : {kConfig, kHandle, kStepScript}) UnregisterValueSerializer(classes[hash]->NameHash());
    // The vector class is a global pointer into this fixture's VM, so it is cleared before the
    // fixture's members are destroyed. Codecs go first because their keys are read from the
    // classes map, which is still filled at this point.
    SetScriptVectorClass(nullptr);
    FrameDeltaTime = savedDelta_;
    SnapshotTimelineModule::Shutdown(nullptr);
    SetScriptEnvironment(previous_);
  }
  // Each call of the member appends its arguments (objects as pointers).
  void Record(uint32_t classHash, uint32_t member, std::vector<std::vector<ScriptObject*>>* into) {
    // The list is captured as a bare pointer and nothing here owns it, so it has to outlive the
    // last call of the member. Lists that are locals of a test therefore go together with a
    // controller that is stopped, or no longer updated, before the test returns.
    vm.ImplementMember(classes[classHash]->Scope(), member,
                       [into](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                         // Arguments that are not objects are stored as nullptr and not dropped,
                         // so positions stay aligned with the member's parameters. A member called
                         // with (object, 5) yields {object, nullptr}, and a call without arguments
                         // still adds an empty entry, which keeps the list's size equal to the
                         // number of calls.
                         std::vector<ScriptObject*> args;
                         for (int32_t i = 0; i < argc; ++i)
                           args.push_back(argv[i].Tag() == ScriptValueTag::Object ? argv[i].AsObject() : nullptr);
                         into->push_back(args);
                         return false;
                       });
  }
  ScriptRef Make(uint32_t hash) {
    ScriptRef out;
    NewScriptInstance(hash, &out);
    return out;
  }
  ScriptValue Call(const ScriptRef& object, uint32_t method, std::vector<ScriptValue> args = {}) {
    ScriptValue result;
    // InvokeByHash's result and the VM's error are separate signals: it returns true even when the
    // member raised an error, and the error code is what tells a refusal. Call demands a clean
    // error code, so a test that expects a refusal invokes the VM itself, reads the code and then
    // clears it. The arguments are taken by value because the VM wants a mutable pointer.
    EXPECT_TRUE(vm.InvokeByHash(object.Get(), method, static_cast<int32_t>(args.size()), args.data(), &result))
        << std::hex << method;
    EXPECT_EQ(vm.GetError().code, 0) << std::hex << method;
    return result;
  }
  static ScriptValue Obj(const ScriptRef& object) { return ScriptValue::FromObject(object.Get()); }
  // The wander area built from two gate lists of one element type, then
  // both movers spawned into it (inside a step).
  void BuildAndSpawn(const ScriptRef& area, const ScriptType& type, const std::vector<ScriptValue>& starts,
                     const std::vector<ScriptValue>& ends) {
    // Both gate lists take the one element type, int for gate indexes or Vector3 for points, and
    // the movers list holds handleA before handleB. The handles must already exist, which
    // BuildWorld sees to. A failed ASSERT_TRUE leaves only this helper and not the test, so
    // callers still check the hosted count afterwards.
    ScriptRef startList, endList, movers;
    ASSERT_TRUE(NewScriptArray(&startList, type));
    ASSERT_TRUE(NewScriptArray(&endList, type));
    ASSERT_TRUE(NewScriptArray(&movers, ScriptType::Object("MoverHandle")));
    for (const ScriptValue& v : starts) GetScriptArray(startList)->PushBack(v);
    for (const ScriptValue& v : ends) GetScriptArray(endList)->PushBack(v);
    GetScriptArray(movers)->PushBack(Obj(handleA));
    GetScriptArray(movers)->PushBack(Obj(handleB));
    // The area needs its gates before it can place movers, hence the build call first and the
    // spawn call second. Both go through Call, so an error raised by either one fails the test
    // with the member's hash in the message.
    Call(area, 0x8c8da36fu, {Obj(startList), Obj(endList)});
    Call(area, 0x29b16825u, {Obj(movers)});
  }
  static ScriptValue Vec(const Float3& v) {
    ScriptRef out;
    NewScriptVector3(v, &out);
    return ScriptValue::FromObject(out.Get());
  }
  static TimelineControllerNative* NativeOf(const ScriptRef& controller) {
    // The native is first fetched under the shared base TimelineNative and then narrowed, so an
    // object of another timeline class gives null. Callers dereference the result without a check
    // and must pass a controller that is alive.
    return dynamic_cast<TimelineControllerNative*>(CountedNativeOf<TimelineNative>(controller.Get()));
  }
  // A started controller with its configuration and step script, on a hub
  // of the side asked for (the program's hub needs a session).
  ScriptRef Started(bool local) {
    // The config and the step script are kept in fixture members so that tests can name them
    // later. A test that starts several controllers in a loop overwrites them, and config and
    // stepScript then belong to the newest controller.
    ScriptRef controller = Make(kController);
    config = Make(kConfig);
    stepScript = Make(kStepScript);
    // The script's own start binds the config and the step script to the controller. The native
    // Start below then runs the same channel name and step length on a hub bound for the chosen
    // side, which the script call cannot ask for.
    Call(controller, 0xc6db3acau,
         {ScriptValue::FromString("timeline"), Obj(config), Obj(stepScript), ScriptValue::FromFloat(0.15f)});
    BitChannelHub& hub = local ? localHub : remoteHub;
    hub.Bind(nullptr, 0, nullptr, local);
    NativeOf(controller)->controller.Start(&hub, "timeline", 0.15f, 0.0f);
    // The lag defaults to 0.15, one whole step length here, and would hold the target that far
    // behind the clock. With zero lag the number of frames a test runs translates directly into
    // steps reached.
    ScriptValue noLag = ScriptValue::FromFloat(0.0f);
    EXPECT_FALSE(vm.SetProperty(controller.Get(), 0xfb55fd1bu, &noLag));
    return controller;
  }
  // Updates; an error a member of the steps raised may stay pending.
  void Frames(const ScriptRef& controller, int n) {
    // The update goes through InvokeByHash and not Call because a step may leave an error pending
    // on purpose. Only the fact that the member could be invoked is checked, so a test that cares
    // about errors has to look inside its own callback.
    for (int i = 0; i < n; ++i) {
      ScriptValue result;
      EXPECT_TRUE(vm.InvokeByHash(controller.Get(), 0xc35bb0e4u, 0, nullptr, &result));
    }
  }
  // Step 0 makes two gates named "door", linked; step 1 adds a mover on
  // gate 0; step 2 one at a point.
  void BuildWorld(const ScriptRef& controller) {
    atStep[0] = [this, controller] {
      Call(controller, 0x715bfc27u);
      Call(controller, 0x715bfc27u);
      // The snapshot is the one being simulated, and CurrentSnapshot is asked for after both gates
      // were created so that gates[0] and gates[1] exist. Gate 0 spans x 0 to 4 at z = 0, and gate
      // 1 the same span at z = 3, so a mover crossing from one to the other travels 3 units.
      TimelineSnapshot* s = NativeOf(controller)->controller.CurrentSnapshot();
      s->gates[0].endA = {0, 0, 0};
      s->gates[0].endB = {4, 0, 0};
      s->gates[1].endA = {0, 0, 3};
      s->gates[1].endB = {4, 0, 3};
      s->gates[0].name = s->gates[1].name = "door";
      Call(controller, 0x3b7341bbu, {ScriptValue::FromInt(0), ScriptValue::FromInt(1), ScriptValue::FromBool(true)});
    };
    // The handles are made here and not inside the steps, so a test can use them in its own
    // callbacks before and after the mover is added. Assigning atStep[1] or atStep[2] after
    // BuildWorld replaces the mover added there, which is how several tests keep the gates but
    // choose their own movers.
    handleA = Make(kHandle);
    handleB = Make(kHandle);
    atStep[1] = [this, controller] {
      // The middle argument places the mover along the gate: 0.5 between x = 0 and x = 4 is x = 2.
      // The handle passed here becomes the identity scripts use for the mover from then on.
      Call(controller, 0xcfe71bffu, {ScriptValue::FromInt(0), ScriptValue::FromFloat(0.5f), Obj(handleA)});
    };
    atStep[2] = [this, controller] {
      Call(controller, 0x78ac745bu, {Vec({2, 0, 1}), ScriptValue::FromFloat(0.5f), Obj(handleB)});
    };
  }

  // Step 0 makes a grid, "pile", over gates 2, 1 and 0 with gate 3 linked to
  // its foot; step 1 adds a fast mover on gate 3, which walks into it.
  void BuildPile(const ScriptRef& controller, ScriptRef* grid = nullptr) {
    atStep[0] = [this, controller, grid] {
      TimelineSnapshot* s = NativeOf(controller)->controller.CurrentSnapshot();
      for (int i = 0; i < 4; ++i) Call(controller, 0x715bfc27u);
      // Gates 0 and 1 share z = 0 but sit at heights 2.5 and 0, so they bound the pile's top and
      // foot on one face. Gate 2 lies at z = 3 and gate 3 at z = 6 in front of it. The gates are
      // indexed only after the four creation calls, since adding to the list may move its
      // elements.
      const float zs[4] = {0, 0, 3, 6};
      const float ys[4] = {2.5f, 0, 0, 0};
      for (int i = 0; i < 4; ++i) {
        s->gates[i].endA = {1, ys[i], zs[i]};
        s->gates[i].endB = {0, ys[i], zs[i]};
      }
      Call(controller, 0x3b7341bbu, {ScriptValue::FromInt(3), ScriptValue::FromInt(2), ScriptValue::FromBool(true)});
      Call(controller, 0x5f969467u,
           {ScriptValue::FromString("pile"), ScriptValue::FromInt(2), ScriptValue::FromInt(1), ScriptValue::FromInt(0),
            Vec({1, 1, 1}), ScriptValue::FromInt(0)});
      // The caller's ScriptRef is written during step 0 through a captured pointer, so it must
      // outlive the Frames call and is empty until then. Passing nothing skips the lookup and
      // leaves the grid reachable only by its index or by the name "pile".
      if (grid != nullptr) *grid = ScriptRef(Call(controller, 0xa4dcc645u, {ScriptValue::FromInt(0)}).AsObject());
    };
    handleA = Make(kHandle);
    atStep[1] = [this, controller] {
      Call(controller, 0xcfe71bffu, {ScriptValue::FromInt(3), ScriptValue::FromFloat(0.5f), Obj(handleA)});
      // At 20 units a second and 0.15 seconds a step the mover covers 3 units a step, exactly the
      // distance from gate 3 at z = 6 to gate 2 at z = 3. Both speeds are set, so a return to the
      // base speed does not slow it down again.
      Mover& m = NativeOf(controller)->controller.CurrentSnapshot()->movers[0];
      m.speed = m.baseSpeed = 20.0f;
    };
  }

  // Set 0 of the controller's path library: a quiet path and a path that
  // warns the entity of its mover's follower.
  void UseWarningPaths(TimelineControllerNative* n) {
    // The set's id and a path's place in the list form the pair that later calls name:
    // NewPathAction with set 0 and index 1 means the warning path, index 0 the quiet one. The
    // library is the fixture's and the controller only receives its address, so tests hand the
    // controller a null library before they finish.
    auto set = std::make_shared<PathSet>();
    set->setId = 0;
    set->paths = {std::make_shared<MoverPath>(), std::make_shared<MoverPath>()};
    set->paths[1]->motion.warnsEntity = 1;
    library.Load({set});
    n->controller.SetPathLibrary(&library);
  }

  // Members are destroyed in reverse order, so the VM, declared first, outlives the references to
  // its classes and objects below. The recorder lists are declared after atStep and would go
  // before it; that is why TearDown empties atStep by hand while the lists still stand.
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous_ = nullptr;
  ClassRef vectorClass;
  // There is one hub for each side because the side is fixed when Bind is called. Started picks
  // between them, and a second Started for the same side binds the same hub again.
  BitChannelHub localHub, remoteHub;
  float savedDelta_ = 0.0f;
  std::map<uint32_t, ClassRef> classes;
  // The key is the step number and there is one callback for a step, so an assignment replaces
  // what a helper filed. Callbacks often capture locals by reference; tests that loop over cases
  // clear the map before the locals of that pass go out of scope.
  std::map<int32_t, std::function<void()>> atStep;
  std::vector<std::vector<ScriptObject*>> filled, cleared, confirmed, writes, heard;
  std::vector<int32_t> marks;
  ScriptRef config, stepScript, handleA, handleB;
  PathLibrary library;
};

// The 62 entries split at fixed places: 0 to 47 are 48 methods, 48 to 55 are 8 properties and 56
// to 61 are 6 members. The hashes at 0, 47 and 61 pin the order at the edges, so an entry inserted
// into the wrong block moves one of them and fails here.
TEST_F(TimelineScript, TheTableHoldsMethodsThenPropertiesThenMembers) {
  ScriptBindingTable* table = FindTimelineClass(kController)->table();
  ASSERT_EQ(table->EntryCount(), 62);
  for (int32_t i = 0; i < 62; ++i) {
    const ScriptEntryKind expected =
        i < 48 ? ScriptEntryKind::Method : i < 56 ? ScriptEntryKind::Property : ScriptEntryKind::Member;
    EXPECT_EQ(table->EntryAt(i)->Kind(), expected) << i;
  }
  EXPECT_EQ(table->EntryAt(0)->MemberHash(), 0xc6db3acau);
  EXPECT_EQ(table->EntryAt(47)->MemberHash(), 0x411e5432u);
  EXPECT_EQ(table->EntryAt(61)->MemberHash(), 0xfeffeb8bu);
}

TEST_F(TimelineScript, AFreshControllerAnswersEmptyAndKeepsItsDefaults) {
  ScriptRef controller = Make(kController);
  Call(controller, 0x5d768619u);  // stopping a controller never started does nothing
  // These are the answers of a controller with no snapshots: false, -1 for the number, 0 for the
  // counts and the checksum, and null for lookups by index. Scripts may ask before Start, so the
  // reads must give defaults and must not raise an error, which Call verifies.
  EXPECT_FALSE(Call(controller, 0x47becf8bu).AsBool());
  EXPECT_EQ(Call(controller, 0x411e5432u).AsInt(), -1);
  for (uint32_t count : {0xa13db14du, 0x0c93ac74u, 0x5a08b380u}) EXPECT_EQ(Call(controller, count).AsInt(), 0);
  EXPECT_EQ(Call(controller, 0xaf948558u, {ScriptValue::FromInt(0), ScriptValue::FromInt(-1)}).AsObject(), nullptr);
  EXPECT_EQ(Call(controller, 0x061d8b29u, {ScriptValue::FromInt(0)}).AsObject(), nullptr);
  EXPECT_EQ(Call(controller, 0x49b1f568u, {ScriptValue::FromInt(0), ScriptValue::FromInt(0)}).AsObject(), nullptr);
  EXPECT_EQ(Call(controller, 0x7cae2cadu, {ScriptValue::FromInt(0)}).AsInt(), 0);
  struct Property {
    uint32_t hash;
    float value;
  } floats[] = {{0xb196fa97u, 0.5f}, {0x46b98077u, 0.5f}, {0xfb55fd1bu, 0.15f}};
  // The properties are read before anything is written, so the values are those the native starts
  // with. The last one is the lag that Started sets to zero; its default of 0.15 equals the step
  // length used across these tests.
  for (const Property& p : floats) {
    ScriptValue v;
    EXPECT_FALSE(vm.GetProperty(controller.Get(), p.hash, &v));
    EXPECT_FLOAT_EQ(v.AsFloat(), p.value) << std::hex << p.hash;
  }
  ScriptValue tag = ScriptValue::FromInt(7);
  EXPECT_FALSE(vm.SetProperty(controller.Get(), 0xe99997ffu, &tag));
  EXPECT_EQ(NativeOf(controller)->controller.ExcludedGateTag(), 7);
  // Update before Start only moves the clocks.
  Call(controller, 0xc35bb0e4u);
  EXPECT_EQ(NativeOf(controller)->controller.SnapshotCount(), 0);
  // Started under no channel name it does not count as started: Stop
  // leaves its step script in place; a started run's Stop drops it.
  ScriptRef stepScript = Make(kStepScript);
  // The four start arguments are kept so that the same objects serve two starts that differ in the
  // channel name alone. That makes the name the one thing that decides whether the following stop
  // drops the step script.
  const ScriptValue start[] = {ScriptValue::FromString(""), Obj(Make(kConfig)), Obj(stepScript),
                               ScriptValue::FromFloat(0.15f)};
  Call(controller, 0xc6db3acau, {start[0], start[1], start[2], start[3]});
  ASSERT_EQ(Call(controller, 0xff0a1d5au).AsObject(), stepScript.Get());
  Call(controller, 0x5d768619u);
  EXPECT_EQ(Call(controller, 0xff0a1d5au).AsObject(), stepScript.Get());
  Call(controller, 0xc6db3acau, {ScriptValue::FromString("timeline"), start[1], start[2], start[3]});
  Call(controller, 0x5d768619u);
  EXPECT_EQ(Call(controller, 0xff0a1d5au).AsObject(), nullptr);
}

TEST_F(TimelineScript, StopLeavesAControllerThatIsNotRunningAsStartLeftIt) {
  // A start without a channel name binds its objects but runs nothing: the
  // stop has nothing to end and drops nothing.
  ScriptRef controller = Make(kController);
  config = Make(kConfig);
  stepScript = Make(kStepScript);
  Call(controller, 0xc6db3acau, {ScriptValue::FromString(""), Obj(config), Obj(stepScript), ScriptValue::FromFloat(0.15f)});
  Call(controller, 0x5d768619u);
  // Both bindings are read back after the stop: the step script and the configuration survive,
  // which tells a stop that did nothing apart from one that dropped part of the state. The second
  // half repeats the start on the same controller, so an earlier start without a name must not
  // block a real one.
  EXPECT_EQ(Call(controller, 0xff0a1d5au).AsObject(), stepScript.Get());
  EXPECT_EQ(Call(controller, 0xfe79276eu).AsObject(), config.Get());
  // Once running, the stop drops the step script.
  Call(controller, 0xc6db3acau,
       {ScriptValue::FromString("timeline"), Obj(config), Obj(stepScript), ScriptValue::FromFloat(0.15f)});
  Call(controller, 0x5d768619u);
  EXPECT_EQ(Call(controller, 0xff0a1d5au).AsObject(), nullptr);
}

TEST_F(TimelineScript, AChannelEndpointHearsItsPeerAndEveryMessageAsOneList) {
  constexpr uint32_t kEndpoint = 0x2364f3acu;
  int32_t opened = 0;
  std::vector<std::vector<int32_t>> lists;
  vm.ImplementMember(classes[kEndpoint]->Scope(), 0xc649fda9u,
                     [&opened](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                       ++opened;
                       return false;
                     });
  vm.ImplementMember(classes[kEndpoint]->Scope(), 0x07332946u,
                     [&lists](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                       // An entry is added before the argument is looked at, so lists.size()
                       // counts calls even when the list is empty or the argument is not an array.
                       // This is what lets the empty message at the end be told from a message
                       // that never came.
                       lists.emplace_back();
                       ScriptArrayPayload* array = argc == 1 ? GetScriptArray(ScriptRef(argv[0].AsObject())) : nullptr;
                       for (int32_t i = 0; array != nullptr && i < array->Count(); ++i)
                         lists.back().push_back(array->At(i).AsInt());
                       return false;
                     });
  ScriptRef listener = Make(kEndpoint);
  auto* endpoint = dynamic_cast<ScriptBitChannel*>(CountedNativeOf<TimelineNative>(listener.Get()));
  ASSERT_NE(endpoint, nullptr);
  // The two ends meet by registering under the same name, one on either side of the loop. The
  // rounds of Run and Deliver give the channel time to open, and the script hears of it only when
  // the event queue is pumped, which is why opened is checked after Pump.
  ChannelLoop loop;
  ScriptBitChannel writer;
  loop.Local().RegisterChannel("values", &writer);
  loop.Remote().RegisterChannel("values", endpoint);
  float now = 0.0f;
  for (int i = 0; i < 4; ++i, now += 1.0f) {
    loop.Run(now);
    loop.Deliver();
  }
  vm.EventQueue().Pump();
  EXPECT_EQ(opened, 1) << "the peer's channel opened once";
  // Both words are written before the next Run, so they travel together and reach the script as
  // one list. 0x80000000 checks that a word keeps its 32 bits when it becomes a script int: the
  // top bit turns it into INT32_MIN.
  for (uint32_t v : {5u, 0x80000000u}) writer.Write(v);
  for (int i = 0; i < 6; ++i, now += 1.0f) {
    loop.Run(now);
    loop.Deliver();
  }
  vm.EventQueue().Pump();
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0], (std::vector<int32_t>{5, INT32_MIN}));
  // A message without values still reaches the script, as an empty list.
  BitReader empty;
  // The reader is given a buffer view of no bytes and no bits, which stands for a message that
  // carries nothing. Handing it to Receive directly avoids the need for a sender that writes zero
  // values.
  empty.Init(0);
  ConstBitBufferView none{nullptr, 0};
  empty.AttachBuffer(&none, 0, 0);
  endpoint->Receive(&empty, false);
  vm.EventQueue().Pump();
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_TRUE(lists[1].empty());
  // Both channels are unregistered by hand because the loop was declared before the writer and is
  // destroyed after it. Left registered, the loop would hold a pointer to a channel that no longer
  // exists.
  loop.Local().UnregisterChannel(&writer);
  loop.Remote().UnregisterChannel(endpoint);
}

TEST_F(TimelineScript, ScriptsAddMoversAndFindThemByRowTagAndGate) {
  ScriptRef controller = Started(false);
  BuildWorld(controller);
  Frames(controller, 10);
  ASSERT_EQ(filled.size(), 2u);
  // Handle A comes first because its mover is added in step 1 and handle B's in step 2. The
  // announcement order follows the steps, and later checks rely on it when they use filled[0][0]
  // as the follower of gate 0's mover.
  EXPECT_EQ(filled[0][1], handleA.Get());
  EXPECT_EQ(filled[1][1], handleB.Get());
  EXPECT_EQ(Call(controller, 0xa13db14du).AsInt(), 2);
  EXPECT_EQ(Call(controller, 0x0c93ac74u).AsInt(), 2);
  // The row's handle for its generation; a stale one gives null.
  EXPECT_EQ(Call(controller, 0x49b1f568u, {ScriptValue::FromInt(0), ScriptValue::FromInt(1)}).AsObject(), handleA.Get());
  EXPECT_EQ(Call(controller, 0x49b1f568u, {ScriptValue::FromInt(0), ScriptValue::FromInt(0)}).AsObject(), nullptr);
  EXPECT_EQ(Call(controller, 0x49b1f568u, {ScriptValue::FromInt(9), ScriptValue::FromInt(1)}).AsObject(), nullptr);
  // Followers of the movers that left gate 0; none for the unset tag.
  ScriptRef byGate(Call(controller, 0xfded96c3u, {ScriptValue::FromInt(0)}).AsObject());
  ASSERT_NE(GetScriptArray(byGate), nullptr);
  ASSERT_GE(GetScriptArray(byGate)->Count(), 1);
  EXPECT_EQ(GetScriptArray(byGate)->At(0).AsObject(), filled[0][0]);
  ScriptRef byTag(Call(controller, 0x4f01307au, {ScriptValue::FromInt(-1)}).AsObject());
  ASSERT_NE(GetScriptArray(byTag), nullptr);
  EXPECT_EQ(GetScriptArray(byTag)->Count(), 0);
  // A name two gates share finds the lower index.
  ScriptRef door(Call(controller, 0x4532523fu, {ScriptValue::FromString("door")}).AsObject());
  auto* gate = dynamic_cast<GateRef*>(CountedNativeOf<TimelineNative>(door.Get()));
  ASSERT_NE(gate, nullptr);
  EXPECT_EQ(gate->gateIndex, 0);
  EXPECT_EQ(Call(controller, 0x4532523fu, {ScriptValue::FromString("none")}).AsObject(), nullptr);
  // Outside a step, and without build parameters, no grid is added.
  Call(controller, 0x5f969467u,
       {ScriptValue::FromString("g"), ScriptValue::FromInt(0), ScriptValue::FromInt(1), ScriptValue::FromInt(0),
        ScriptValue::FromObject(nullptr), ScriptValue::FromInt(0)});
  EXPECT_EQ(Call(controller, 0x5a08b380u).AsInt(), 0);
  // Outside a step no gate is made.
  EXPECT_EQ(Call(controller, 0x715bfc27u).AsObject(), nullptr);
  // Stop clears every live row with the member.
  Call(controller, 0x5d768619u);
  EXPECT_EQ(cleared.size(), 2u);
  EXPECT_TRUE(NativeOf(controller)->controller.Rows().empty());
}

// Stop ends only the movers whose followers still live: a destroyed
// follower's row is dropped without the member.
TEST_F(TimelineScript, StopEndsOnlyMoversWhoseFollowersLive) {
  ScriptRef controller = Started(false);
  BuildWorld(controller);
  Frames(controller, 10);
  ASSERT_EQ(filled.size(), 2u);
  // The second follower's pointer is noted before the first is destroyed, because after the stop
  // the rows are gone and the follower can no longer be looked up. One cleared entry with handle B
  // then proves which of the two rows was announced.
  ScriptObject* survivor = filled[1][0];
  vm.KillObject(filled[0][0]);
  Call(controller, 0x5d768619u);
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_EQ(cleared[0][0], survivor);
  EXPECT_EQ(cleared[0][1], handleB.Get());
  EXPECT_TRUE(NativeOf(controller)->controller.Rows().empty());
}

// A mover or disturbance placed at a value that is not finite is refused
// with an error and adds nothing.
TEST_F(TimelineScript, PlacesAndDrawBoundsThatAreNotFiniteAreRefused) {
  ScriptRef controller = Started(false);
  BuildWorld(controller);
  int32_t refusals = 0;
  // The helper invokes the VM directly, since Call would fail on the very error that is wanted.
  // Clearing the error after each attempt keeps one refusal from being counted again for the next
  // call.
  auto refused = [this, &controller, &refusals](uint32_t method, std::vector<ScriptValue> args) {
    ScriptValue result;
    vm.InvokeByHash(controller.Get(), method, static_cast<int32_t>(args.size()), args.data(), &result);
    if (vm.GetError().code != 0) ++refusals;
    vm.ClearError();
  };
  const float nan = std::nanf("");
  // This replaces the step in which BuildWorld adds its first mover, and the callback for step 2
  // replaces the second. No valid mover is therefore placed, which is why filled must be empty and
  // the mover count 0 at the end. The gates from step 0 stay, so gate 0 is a valid place and only
  // the number is at fault.
  atStep[1] = [&] {
    refused(0xcfe71bffu, {ScriptValue::FromInt(0), ScriptValue::FromFloat(nan), Obj(handleA)});
    refused(0x237d144du, {Vec({nan, 0, 0}), Vec({0, 1, 0})});
    refused(0x237d144du, {Vec({1, 0, 1}), Vec({0, INFINITY, 0})});
    // A grid's build parameters size its cells.
    const int32_t grids = Call(controller, 0x5a08b380u).AsInt();
    for (const Float3& params : {Float3{nan, 1, 1}, Float3{1, -INFINITY, 1}}) {
      refused(0x5f969467u, {ScriptValue::FromString("bad"), ScriptValue::FromInt(2), ScriptValue::FromInt(1),
                            ScriptValue::FromInt(0), Vec(params), ScriptValue::FromInt(0)});
    }
    EXPECT_EQ(Call(controller, 0x5a08b380u).AsInt(), grids);
  };
  float drawn = -1.0f;
  atStep[2] = [&] {
    refused(0x78ac745bu, {Vec({2, nan, 1}), ScriptValue::FromFloat(0.5f), Obj(handleB)});
    refused(0x78ac745bu, {Vec({2, 0, 1}), ScriptValue::FromFloat(nan), Obj(handleB)});
    // A draw below an infinite bound would hand back an infinity or no number.
    for (float bound : {INFINITY, -INFINITY, nan}) refused(0x6be1bf93u, {ScriptValue::FromFloat(bound)});
    // The draw takes a finite bound inside the step and must land in the half-open range from 0 to
    // 2. drawn starts at -1, so a callback that never ran would fail the lower check.
    drawn = Call(controller, 0x6be1bf93u, {ScriptValue::FromFloat(2.0f)}).AsFloat();
  };
  Frames(controller, 10);
  // The ten refusals are 1 mover on a gate, 2 disturbances and 2 grids in step 1, then 2 movers at
  // a point and 3 draw bounds in step 2. A count below ten means a bad value was accepted or a
  // step did not run.
  EXPECT_EQ(refusals, 10);
  EXPECT_GE(drawn, 0.0f);
  EXPECT_LT(drawn, 2.0f);
  EXPECT_TRUE(filled.empty());
  EXPECT_EQ(Call(controller, 0xa13db14du).AsInt(), 0);
}

// A move, launch, heading or speed given to a mover's handle that is not
// finite is refused with an error; the mover keeps what it had.
TEST_F(TimelineScript, MoverHandleChangesThatAreNotFiniteAreRefused) {
  ScriptRef controller = Started(false);
  BuildWorld(controller);
  const float nan = std::nanf("");
  int32_t refusals = 0;
  bool ran = false;
  atStep[3] = [&] {
    // The mover is copied by value, because the snapshot's own entry is what the calls would
    // change. After the calls the same entry is read again by reference and compared with the
    // copy.
    const Mover before = NativeOf(controller)->controller.CurrentSnapshot()->movers[0];
    const std::vector<std::pair<uint32_t, std::vector<ScriptValue>>> calls = {
        {0x896043eau, {ScriptValue::FromFloat(nan)}},
        {0x896043eau, {ScriptValue::FromFloat(INFINITY)}},
        {0x0c90f954u, {Vec({1, 0, 0}), ScriptValue::FromFloat(nan), ScriptValue::FromBool(true)}},
        {0x0c90f954u, {Vec({INFINITY, 0, 0}), ScriptValue::FromFloat(1.0f), ScriptValue::FromBool(true)}},
        {0xde1aa6ecu, {Vec({0, -INFINITY, 0})}},
        {0x5086ff7du, {Vec({1, 0, 0}), Vec({0, 0, 0}), ScriptValue::FromFloat(nan), Vec({0, 0, 0})}},
        {0x5086ff7du, {Vec({1, 0, 0}), Vec({0, INFINITY, 0}), ScriptValue::FromFloat(0.0f), Vec({0, 0, 0})}},
    };
    for (const auto& call : calls) {
      ScriptValue result;
      // The table of calls is const while the VM takes a mutable argument pointer, so each
      // argument list is copied first. The error is read and cleared inside the loop, which gives
      // one count for each of the seven calls.
      std::vector<ScriptValue> args = call.second;
      vm.InvokeByHash(handleA.Get(), call.first, static_cast<int32_t>(args.size()), args.data(), &result);
      if (vm.GetError().code != 0) ++refusals;
      vm.ClearError();
    }
    const Mover& after = NativeOf(controller)->controller.CurrentSnapshot()->movers[0];
    EXPECT_EQ(after.speed, before.speed);
    EXPECT_EQ(after.state, before.state);
    EXPECT_TRUE(IsFinite(after.position));
    EXPECT_TRUE(IsFinite(after.heading));
    ran = true;
  };
  Frames(controller, 6);
  EXPECT_TRUE(ran);
  EXPECT_EQ(refusals, 7);
  // The follower's slot amplitude likewise.
  ASSERT_FALSE(filled.empty());
  // The follower is reached through its announcement, and its amplitude is changed outside a step,
  // unlike the mover's values. One infinite component is enough to refuse the whole vector, so x
  // must keep the value read before the call.
  ScriptRef follower(filled[0][0]);
  auto* f = dynamic_cast<MoverFollower*>(CountedNativeOf<TimelineNative>(follower.Get()));
  ASSERT_NE(f, nullptr);
  const Float3 amplitude = f->slotOffset.amplitude;
  ScriptValue result;
  ScriptValue args[1] = {Vec({INFINITY, 1, 0})};
  vm.InvokeByHash(follower.Get(), 0x7adf84b6u, 1, args, &result);
  EXPECT_NE(vm.GetError().code, 0);
  vm.ClearError();
  EXPECT_EQ(f->slotOffset.amplitude.x, amplitude.x);
}

// A move given no offset, or an offset object already destroyed, leaves the
// mover where and as it was.
TEST_F(TimelineScript, AMoveWithoutALiveOffsetLeavesTheMoverAlone) {
  ScriptRef controller = Started(false);
  BuildWorld(controller);
  // The reference still holds the object after KillObject, so the argument is a non-null value
  // whose object is dead. That is a different input from the null passed beside it, and both must
  // end the same way.
  ScriptRef dead;
  NewScriptVector3({1, 0, 0}, &dead);
  vm.KillObject(dead.Get());
  int32_t ran = 0;
  atStep[3] = [&] {
    for (const ScriptValue& offset : {ScriptValue::FromObject(nullptr), Obj(dead)}) {
      const Mover before = NativeOf(controller)->controller.CurrentSnapshot()->movers[0];
      // Call also checks that no error is raised: a missing offset is ignored in silence, in
      // contrast to an offset that is not finite, which is refused with an error. ran must reach
      // 2, so a step that never ran cannot pass as an unchanged mover.
      Call(handleA, 0x0c90f954u, {offset, ScriptValue::FromFloat(1.0f), ScriptValue::FromBool(true)});
      vm.ClearError();
      const Mover& after = NativeOf(controller)->controller.CurrentSnapshot()->movers[0];
      EXPECT_EQ(after.state, before.state);
      EXPECT_EQ(after.speed, before.speed);
      EXPECT_EQ(after.target.x, before.target.x);
      EXPECT_EQ(after.heading.x, before.heading.x);
      ++ran;
    }
  };
  Frames(controller, 6);
  EXPECT_EQ(ran, 2);
}

// The wander area's tuning values, summon point and speed likewise.
TEST_F(TimelineScript, WanderAreaValuesThatAreNotFiniteAreRefused) {
  ScriptRef controller = Started(false);
  BuildWorld(controller);
  ScriptRef area(Call(controller, 0xd03d7219u).AsObject());
  ASSERT_TRUE(area);
  const float nan = std::nanf("");
  int32_t refusals = 0;
  float share = -1.0f;
  std::vector<float> tuning;
  // The share and the walk and wait bounds: an infinite bound draws no
  // number either.
  const uint32_t properties[] = {0x0b5c1c16u, 0x39db1190u, 0x5be69ad6u, 0xa5a5c52du, 0x3995a42fu};
  atStep[2] = [&] {
    for (uint32_t property : properties)
      for (float bad : {nan, INFINITY, -INFINITY}) {
        ScriptValue value = ScriptValue::FromFloat(bad);
        // A write counts as refused when SetProperty returns true and an error is pending as well.
        // SetProperty's sense is the reverse of a success flag: it gives false for a write that
        // was taken.
        if (vm.SetProperty(area.Get(), property, &value) && vm.GetError().code != 0) ++refusals;
        vm.ClearError();
      }
    // The values are read back within the same step, straight after the refused writes, so what is
    // stored is what the area kept. They are checked for being finite and not for a given default,
    // which leaves the defaults free to change.
    for (uint32_t property : properties) {
      ScriptValue read;
      vm.GetProperty(area.Get(), property, &read);
      tuning.push_back(read.AsFloat());
    }
    for (const std::vector<ScriptValue>& args :
         {std::vector<ScriptValue>{Vec({nan, 0, 0}), ScriptValue::FromFloat(1.0f)},
          std::vector<ScriptValue>{Vec({1, 0, 1}), ScriptValue::FromFloat(INFINITY)}}) {
      ScriptValue result;
      std::vector<ScriptValue> copy = args;
      vm.InvokeByHash(area.Get(), 0xc3928846u, 2, copy.data(), &result);
      if (vm.GetError().code != 0) ++refusals;
      vm.ClearError();
    }
    ScriptValue read;
    vm.GetProperty(area.Get(), 0x0b5c1c16u, &read);
    share = read.AsFloat();
  };
  Frames(controller, 4);
  // Five properties times the three bad values make 15, and the two calls with a bad point or
  // speed add 2. Writing the sum as 15 + 2 keeps the two groups visible when a property is added
  // to the list.
  EXPECT_EQ(refusals, 15 + 2);
  EXPECT_FALSE(std::isnan(share));
  ASSERT_EQ(tuning.size(), std::size(properties));
  for (float v : tuning) EXPECT_TRUE(std::isfinite(v)) << "the area keeps its own";
}

TEST_F(TimelineScript, AMoverWithoutALiveHandleIsRefused) {
  bool refused = false;
  ScriptRef controller = Started(false);
  BuildWorld(controller);
  // The callback takes the place of the first mover and passes a null object as its handle; the
  // gate and the position are valid. Step 2 is emptied too, so that the count of 0 at the end
  // speaks about this mover alone.
  atStep[1] = [this, controller, &refused] {
    ScriptValue result;
    ScriptValue args[3] = {ScriptValue::FromInt(0), ScriptValue::FromFloat(0.5f), ScriptValue::FromObject(nullptr)};
    EXPECT_TRUE(vm.InvokeByHash(controller.Get(), 0xcfe71bffu, 3, args, &result));
    EXPECT_NE(vm.GetError().code, 0);
    refused = true;
  };
  atStep[2] = [] {};
  Frames(controller, 10);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(filled.empty());
  EXPECT_EQ(Call(controller, 0xa13db14du).AsInt(), 0);
}

TEST_F(TimelineScript, TheLocalSideKeepsItsTargetTime) {
  for (bool local : {true, false}) {
    ScriptRef controller = Started(local);
    // One loop covers both sides so that the difference is plain: on the local side the write of
    // 5.0 leaves the target as it was, on the remote side it is taken. Call passes in both cases,
    // so the local side ignores the write and raises no error.
    EXPECT_EQ(Call(controller, 0xf1561088u).AsBool(), local);
    const float before = NativeOf(controller)->controller.TargetTime();
    Call(controller, 0xd875054fu, {ScriptValue::FromFloat(5.0f)});
    EXPECT_FLOAT_EQ(NativeOf(controller)->controller.TargetTime(), local ? before : 5.0f) << local;
    Call(controller, 0xede9304cu);
    EXPECT_EQ(Call(controller, 0x5031dad6u).AsInt(), 1);
    Call(controller, 0x5d768619u);
  }
}

// The script's Start takes the frame timing's tick rate as the fastest the
// controller may step.
TEST_F(TimelineScript, StartStepsNoFasterThanTheTickRateSetting) {
  // The setting is process-wide, so its value is saved and put back after the cases.
  const float saved = TickRate.Value();
  struct Case {
    float rate, given, expected;
  };
  // The shortest step is one over the rate. At rate 20 that is 1 / 20 = 0.05, so 0.01 is raised to
  // 0.05 while 0.15 is already longer and stays. A rate of 0 sets no limit, and 0.01 passes
  // unchanged.
  for (const Case& c : {Case{0.0f, 0.01f, 0.01f}, Case{20.0f, 0.01f, 0.05f}, Case{20.0f, 0.15f, 0.15f}}) {
    SCOPED_TRACE(c.rate);
    TickRate.SetValue(c.rate);
    ScriptRef controller = Make(kController);
    ScriptRef configObject = Make(kConfig);
    Call(controller, 0xc6db3acau,
         {ScriptValue::FromString("timeline"), Obj(configObject), Obj(Make(kStepScript)), ScriptValue::FromFloat(c.given)});
    EXPECT_FLOAT_EQ(Call(controller, 0x20bfd8dfu).AsFloat(), c.expected);
    Call(controller, 0x5d768619u);
  }
  TickRate.SetValue(saved);
}

TEST_F(TimelineScript, CallsRecordedOrScheduledRunOnTheStepScript) {
  // Local: the script writes a call and a marker when asked for its
  // records; the call runs at step 0, which is then confirmed.
  ScriptRef controller = Started(true);
  vm.ImplementMember(classes[kController]->Scope(), 0x45928fcau,
                     [this, controller](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                       // The controller asks for records again and again, and the list doubles as
                       // a flag: the empty entry pushed on the first request makes later ones
                       // return at once. So exactly one call and one marker are written by the
                       // script, which is what MarkersReceived is checked against.
                       if (!writes.empty()) return false;
                       writes.push_back({});
                       ScriptRef call;
                       EXPECT_TRUE(MemberRef::CreateCall(&vm, stepScript.Get(), "mark", {ScriptValue::FromInt(7)}, &call));
                       Call(controller, 0xf2839cd0u, {Obj(call), ScriptValue::FromFloat(0.0f)});
                       Call(controller, 0x21a4c3b0u, {ScriptValue::FromFloat(123.0f)});
                       return false;
                     });
  // A call scheduled in step 1 for the next step.
  atStep[1] = [this, controller] {
    ScriptRef call;
    ASSERT_TRUE(MemberRef::CreateCall(&vm, stepScript.Get(), "mark", {ScriptValue::FromInt(9)}, &call));
    // The call is filed in step 1, at 0.15 seconds, with a delay of 0.1. It falls due at 0.25,
    // after step 1 and before step 2 at 0.30, and so belongs to step 2. It cannot run until the
    // local side is allowed to take that step.
    Call(controller, 0xcb25f378u, {Obj(call), ScriptValue::FromFloat(0.1f)});
  };
  Frames(controller, 3);
  ASSERT_GE(marks.size(), 1u);
  EXPECT_EQ(marks[0], 7);
  ASSERT_FALSE(confirmed.empty());
  EXPECT_EQ(NativeOf(controller)->controller.MarkersReceived(), 1);
  // Without more markers the local side stops at step 1 and runs its
  // scheduled call when step 2 runs.
  NativeOf(controller)->controller.CountMarker();
  NativeOf(controller)->controller.CountMarker();
  Frames(controller, 3);
  EXPECT_NE(std::find(marks.begin(), marks.end(), 9), marks.end());
}

// A script's delay of any size files its call at most the readers' lead
// ahead (the step number and the frame ring stay in range, and the stream
// stays readable past it), and a step length, time or lag that is no
// number is refused with an error and changes nothing.
TEST_F(TimelineScript, DelaysBeyondTheLeadAndValuesThatAreNoNumber) {
  ScriptRef controller = Started(true);
  TimelineController& c = NativeOf(controller)->controller;
  // Here the helper returns whether an error was raised and clears it, so it can stand directly
  // inside an expectation. The result of the invocation itself is not looked at.
  auto refused = [this, &controller](uint32_t method, std::vector<ScriptValue> args) {
    ScriptValue result;
    vm.InvokeByHash(controller.Get(), method, static_cast<int32_t>(args.size()), args.data(), &result);
    const bool error = vm.GetError().code != 0;
    vm.ClearError();
    return error;
  };
  size_t framesAfterSchedule = 0;
  atStep[0] = [&] {
    // The three delays strain the conversion to a step number in different ways: 3.0e8 / 0.15 is
    // 2.0e9 steps, just inside a 32-bit int, 1.0e30 lies far outside it, and infinity has no step
    // at all. The delay has to be limited before it is turned into an int.
    for (const float delay : {3.0e8f, 1.0e30f, INFINITY}) {
      ScriptRef call;
      ASSERT_TRUE(MemberRef::CreateCall(&vm, stepScript.Get(), "mark", {ScriptValue::FromInt(1)}, &call));
      Call(controller, 0xcb25f378u, {Obj(call), ScriptValue::FromFloat(delay)});
    }
    // The ring is measured straight after the three calls, inside the step, before later frames
    // can trim it. The upper bound allows the lead plus 2 entries, so one call filed at its full
    // distance would already fail.
    framesAfterSchedule = c.Frames().size();
  };
  Frames(controller, 2);
  EXPECT_GT(framesAfterSchedule, 0u);
  EXPECT_LE(framesAfterSchedule, static_cast<size_t>(kTimelineMaxRecordLead) + 2) << "scheduled at most the lead ahead";

  ScriptRef far, near;
  ASSERT_TRUE(MemberRef::CreateCall(&vm, stepScript.Get(), "mark", {ScriptValue::FromInt(2)}, &far));
  ASSERT_TRUE(MemberRef::CreateCall(&vm, stepScript.Get(), "mark", {ScriptValue::FromInt(3)}, &near));
  const int32_t markers = c.MarkersReceived();
  // The far record is written first and the near one second, so reading the second proves that the
  // reader went on past the first. A delay of -1 is in the past and lands at the current marker's
  // step, while 1.0e30 lands at the greatest lead.
  Call(controller, 0xf2839cd0u, {Obj(far), ScriptValue::FromFloat(1.0e30f)});
  Call(controller, 0xf2839cd0u, {Obj(near), ScriptValue::FromFloat(-1.0f)});
  c.FeedLocalRecords();
  EXPECT_EQ(c.FrameAt(markers + kTimelineMaxRecordLead).streamCalls.size(), 1u);
  EXPECT_EQ(c.FrameAt(markers).streamCalls.size(), 1u) << "the record after the far one is read too";

  // Target and lag are read before the bad writes, and both are compared exactly afterwards: a NaN
  // that slipped in would compare unequal even with itself, so these checks cannot pass by
  // accident.
  const float target = c.TargetTime();
  const float lag = c.TargetLag();
  EXPECT_TRUE(refused(0xd875054fu, {ScriptValue::FromFloat(std::nanf(""))}));
  ScriptValue noNumber = ScriptValue::FromFloat(std::nanf(""));
  vm.SetProperty(controller.Get(), 0xfb55fd1bu, &noNumber);
  EXPECT_NE(vm.GetError().code, 0);
  vm.ClearError();
  EXPECT_EQ(c.TargetLag(), lag);
  EXPECT_EQ(c.TargetTime(), target);
  Call(controller, 0x5d768619u);

  // The controller was stopped just before, so an empty channel name means that this start did not
  // take hold. The step length still reads 0.15 from the earlier run and not infinity.
  EXPECT_TRUE(refused(0xc6db3acau, {ScriptValue::FromString("timeline2"), Obj(Make(kConfig)), Obj(Make(kStepScript)),
                                    ScriptValue::FromFloat(INFINITY)}));
  EXPECT_TRUE(c.ChannelName().empty()) << "a step length that is not finite starts nothing";
  EXPECT_FLOAT_EQ(c.StepLength(), 0.15f);
}

// The step script hears the objects it queued once the display reaches
// them, and lives in the snapshots: a call filed late for a simulated step
// rewinds to it, and the step script is then the one read back from that
// step's snapshot (a new object bound to the controller).
TEST_F(TimelineScript, TheStepScriptHearsItsPendingObjectsAndIsReadBackAfterARewind) {
  Record(kStepScript, 0x52c636fcu, &heard);
  ScriptRef controller = Started(false);
  ScriptRef message = Make(kConfig);
  // A timed event takes the step it is queued at and its due time.
  ScriptRef event = Make(0xe214952cu);
  auto* timed = dynamic_cast<TimelineEvent*>(CountedNativeOf<TimelineNative>(event.Get()));
  ASSERT_NE(timed, nullptr);
  atStep[1] = [this, &message] { Call(stepScript, 0xdf1212c8u, {Obj(message)}); };
  // Two objects are queued at different steps: the message at step 1 is followed to its delivery,
  // the event at step 4 to the values it receives. At 0.15 seconds a step, step 4 is due at 4 x
  // 0.15 = 0.6.
  atStep[4] = [this, &event] { Call(stepScript, 0xdf1212c8u, {Obj(event)}); };
  Frames(controller, 6);
  EXPECT_EQ(timed->number, 4);
  EXPECT_FLOAT_EQ(timed->time, 0.6f);
  ASSERT_GE(heard.size(), 1u);
  ASSERT_EQ(heard[0].size(), 1u);
  EXPECT_EQ(heard[0][0], message.Get());
  EXPECT_EQ(std::count_if(heard.begin(), heard.end(), [&](const auto& h) { return h[0] == message.Get(); }), 1)
      << "the queued object reaches the step script once";
  // The rewind below runs past steps again and with them their callbacks. Erasing step 4 keeps the
  // event from being queued a second time by a replayed step.
  atStep.erase(4);
  EXPECT_EQ(Call(controller, 0xff0a1d5au).AsObject(), stepScript.Get());

  TimelineController& c = NativeOf(controller)->controller;
  ASSERT_GT(c.SnapshotCount(), 2);
  // An empty call is placed in the frame just after the base step, which has long been simulated.
  // Finding it makes the next update go back there, and more than two snapshots are required
  // beforehand so that a kept one lies behind the present.
  c.FrameAt(c.BaseStep() + 1).streamCalls.push_back(StreamCall{});
  Frames(controller, 1);
  ScriptObject* after = Call(controller, 0xff0a1d5au).AsObject();
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, stepScript.Get()) << "read back from the kept snapshot";
  // The object read back must be whole: it has a native of the right class, and that native points
  // at this controller. A step script without that link could not queue objects or list movers.
  auto* native = dynamic_cast<StepScript*>(CountedNativeOf<TimelineNative>(after));
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->controller, &c);
  Call(controller, 0x5d768619u);
  EXPECT_EQ(Call(controller, 0xff0a1d5au).AsObject(), nullptr);
  EXPECT_EQ(native->controller, nullptr) << "a stopped controller lets its step script go";
}

TEST_F(TimelineScript, SavedStateRestoresIntoAnotherControllerWithTheSameChecksum) {
  ScriptRef a = Started(false);
  BuildWorld(a);
  Frames(a, 5);
  ScriptRef blob(Call(a, 0xba1f80e2u).AsObject());
  ASSERT_NE(blob.Get(), nullptr);
  // The second controller is made but not started, so whatever it holds afterwards came from the
  // blob. filled is emptied first, so its two entries are the announcements made by the restore
  // and not those of controller a.
  ScriptRef b = Make(kController);
  filled.clear();
  Call(b, 0x9df79675u, {Obj(blob)});
  TimelineController& ca = NativeOf(a)->controller;
  TimelineController& cb = NativeOf(b)->controller;
  EXPECT_EQ(cb.BaseStep(), ca.BaseStep());
  ASSERT_EQ(cb.Rows().size(), ca.Rows().size());
  EXPECT_EQ(filled.size(), 2u);  // each restored row is announced
  const ScriptValue step = ScriptValue::FromInt(ca.BaseStep());
  // The checksum is asked for at a's base step, which both controllers hold after the restore. It
  // must differ from 0, because 0 is also the answer for a step that is not held, and two such
  // answers would be equal without proving anything.
  const int32_t sumA = Call(a, 0x7cae2cadu, {step}).AsInt();
  EXPECT_NE(sumA, 0);
  EXPECT_EQ(Call(b, 0x7cae2cadu, {step}).AsInt(), sumA);
  EXPECT_NE(Call(b, 0xfe79276eu).AsObject(), nullptr);  // the configuration came back
  // Restored over its own live rows, a controller lets them go: each old
  // follower hears its mover ended, and no row is announced cleared.
  Record(0x537e321fu, 0xb679737du, &heard);
  const size_t clearedBefore = cleared.size();
  std::vector<ScriptRef> oldFollowers;
  // The followers are taken from the rows before the restore replaces them, and the ScriptRefs
  // keep the objects alive. Without these references there would be nothing left to ask whether
  // the old followers were unbound.
  for (const MoverRow& row : ca.Rows()) oldFollowers.emplace_back(NativeOf(a)->ObjectOf(row.follower));
  Call(a, 0x9df79675u, {Obj(blob)});
  EXPECT_EQ(heard.size(), 2u);
  EXPECT_EQ(cleared.size(), clearedBefore);
  // The old followers leave the controller; the restored rows have their
  // own, and their handles are bound to it.
  ASSERT_EQ(oldFollowers.size(), 2u);
  for (size_t i = 0; i < oldFollowers.size(); ++i) {
    auto* old = dynamic_cast<MoverFollower*>(CountedNativeOf<TimelineNative>(oldFollowers[i].Get()));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->controller, nullptr);
    ScriptObject* restored = NativeOf(a)->ObjectOf(ca.Rows()[i].follower);
    EXPECT_NE(restored, nullptr);
    EXPECT_NE(restored, oldFollowers[i].Get());
    auto* handle = dynamic_cast<MoverHandle*>(CountedNativeOf<TimelineNative>(NativeOf(a)->ObjectOf(ca.Rows()[i].handle)));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->BoundController(), &ca);
  }
}

TEST_F(TimelineScript, TheWanderHandleBuildsSpawnsAndCountsInsideASteps) {
  ScriptRef controller = Started(false);
  BuildWorld(controller);
  ScriptRef area(Call(controller, 0xd03d7219u).AsObject());
  ASSERT_NE(area.Get(), nullptr);
  atStep[1] = [this, area] {
    ScriptValue share = ScriptValue::FromFloat(1.0f);
    // The share is written inside the step and read back after the frames, so the value must have
    // been carried from the step's snapshot to the newest one. Steps 1 and 2 replace BuildWorld's
    // movers, so the two hosted movers are the area's own.
    EXPECT_FALSE(vm.SetProperty(area.Get(), 0x0b5c1c16u, &share));
    BuildAndSpawn(area, ScriptType::Int(), {ScriptValue::FromInt(0)}, {ScriptValue::FromInt(1)});
  };
  atStep[2] = [] {};
  Frames(controller, 10);
  EXPECT_EQ(filled.size(), 2u);
  EXPECT_EQ(Call(area, 0xa13db14du).AsInt(), 2);
  ScriptValue share;
  EXPECT_FALSE(vm.GetProperty(area.Get(), 0x0b5c1c16u, &share));
  EXPECT_FLOAT_EQ(share.AsFloat(), 1.0f);
  // Outside a step the area is not changed.
  ScriptValue none = ScriptValue::FromFloat(0.0f);
  // The same write that was taken in the step now returns true, the sign of a refusal, and the
  // next read still gives 1.0. The VM's error is not inspected here; the later call on a dead
  // controller is the one that must raise it.
  EXPECT_TRUE(vm.SetProperty(area.Get(), 0x0b5c1c16u, &none));
  EXPECT_FALSE(vm.GetProperty(area.Get(), 0x0b5c1c16u, &share));
  EXPECT_FLOAT_EQ(share.AsFloat(), 1.0f);
  // A handle whose controller is gone is refused.
  vm.KillObject(controller.Get());
  ScriptValue result;
  EXPECT_TRUE(vm.InvokeByHash(area.Get(), 0xa13db14du, 0, nullptr, &result));
  EXPECT_NE(vm.GetError().code, 0);
}


// The build member takes a gate by its index or by a point near it: gate 0
// lies along z = 0 and gate 1 along z = 3.
TEST_F(TimelineScript, TheWanderHandleBuildsFromPointsThroughTheirNearestGates) {
  struct Case {
    const char* what;
    std::vector<Float3> starts, ends;
    int32_t hosted;
  };
  // The points are measured against gate 0 at z = 0 and gate 1 at z = 3. (2, 0, 0.2) is 0.2 from
  // gate 0 and 2.8 from gate 1, (1, 0, 2.9) is 0.1 from gate 1, and (3, 0, -0.5) is 0.5 from gate
  // 0, so in the last case start and end name the same gate and no mover can be hosted.
  const Case cases[] = {
      {"points near the two gates", {{2, 0, 0.2f}}, {{1, 0, 2.9f}}, 2},
      {"a point beyond every gate names none", {{2, 0, 0.2f}}, {{2, 0, 3e7f}}, 0},
      {"points near the same gate reach no other", {{2, 0, 0.2f}}, {{3, 0, -0.5f}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptRef controller = Started(false);
    BuildWorld(controller);
    ScriptRef area(Call(controller, 0xd03d7219u).AsObject());
    ASSERT_NE(area.Get(), nullptr);
    // The case is captured by reference, which is sound because the frames that run the callback
    // are inside this pass of the loop. The vectors are made in the step as new script objects,
    // one for each point.
    atStep[1] = [this, area, &c] {
      std::vector<ScriptValue> starts, ends;
      for (const Float3& p : c.starts) starts.push_back(Vec(p));
      for (const Float3& p : c.ends) ends.push_back(Vec(p));
      BuildAndSpawn(area, ScriptType::Object("Vector3"), starts, ends);
    };
    atStep[2] = [] {};
    Frames(controller, 10);
    EXPECT_EQ(Call(area, 0xa13db14du).AsInt(), c.hosted);
  }
}

TEST_F(TimelineScript, GateHandlesEditLinksInsideAStepAndStopResolvingWhenTheirSlotIsReused) {
  ScriptRef controller = Started(false);
  std::vector<ScriptRef> gates;
  atStep[0] = [this, controller, &gates] {
    for (int i = 0; i < 4; ++i) gates.emplace_back(Call(controller, 0x715bfc27u).AsObject());
    // Ends through the handles: gates 1 and 2 one long, gate 3 two long.
    const float lengths[4] = {4, 1, 1, 2};
    for (int i = 0; i < 4; ++i) {
      ScriptValue a = Vec({0, 0, float(i)}), b = Vec({lengths[i], 0, float(i)});
      // The lengths set here decide the link windows checked further down, so the ends go in
      // before a link is made. The gates are spread along z by their index, which keeps them from
      // lying on one another.
      EXPECT_FALSE(vm.SetProperty(gates[i].Get(), 0x55f63e9cu, &a));
      EXPECT_FALSE(vm.SetProperty(gates[i].Get(), 0xc31517c4u, &b));
    }
    // An end that is not finite is refused; the gate keeps its own.
    ScriptValue far = Vec({INFINITY, 0, 0});
    EXPECT_TRUE(vm.SetProperty(gates[3].Get(), 0x55f63e9cu, &far));
    EXPECT_NE(vm.GetError().code, 0);
    vm.ClearError();
    EXPECT_EQ(NativeOf(controller)->controller.CurrentSnapshot()->gates[3].endA.x, 0.0f);
    // Links 4, 7, 9 less 7 leave 4, 9.
    for (int target : {4, 7, 9})
      Call(gates[0], 0x5e7c1bc0u, {ScriptValue::FromInt(target), ScriptValue::FromBool(false)});
    Call(gates[0], 0xa9b9583cu, {ScriptValue::FromInt(7)});
    EXPECT_EQ(Call(gates[0], 0xff9d40ceu).AsInt(), 2);
    EXPECT_EQ(Call(gates[0], 0x93478260u, {ScriptValue::FromInt(9)}).AsInt(), 1);
    EXPECT_EQ(Call(gates[0], 0x93478260u, {ScriptValue::FromInt(7)}).AsInt(), -1);
    Call(gates[0], 0xa9b9583cu, {ScriptValue::FromInt(4)});
    Call(gates[0], 0xa9b9583cu, {ScriptValue::FromInt(9)});
    // Disabled links to lengths 1, 1 and 2 toggled on share the range.
    for (int target : {1, 2, 3})
      Call(gates[0], 0x5e7c1bc0u, {ScriptValue::FromInt(target), ScriptValue::FromBool(false)});
    EXPECT_FALSE(Call(gates[0], 0x59460bbfu, {ScriptValue::FromInt(0)}).AsBool());
    // Opening the links divides the range from 0 to 1 by the lengths of the target gates. With
    // lengths 1, 1 and 2 the sum is 4, so the shares are 0.25, 0.25 and 0.5 and the windows meet
    // at 0.25 and 0.5. Each window starts where the one before ends.
    Call(gates[0], 0x27caec59u);
    const Gate& g = NativeOf(controller)->controller.CurrentSnapshot()->gates[0];
    ASSERT_EQ(g.links.size(), 3u);
    const float starts[3] = {0.0f, 0.25f, 0.5f}, ends[3] = {0.25f, 0.5f, 1.0f};
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(g.links[i].windowStart, starts[i]);
      EXPECT_FLOAT_EQ(g.links[i].windowEnd, ends[i]);
    }
    EXPECT_TRUE(Call(gates[0], 0x59460bbfu, {ScriptValue::FromInt(0)}).AsBool());
    EXPECT_FALSE(Call(gates[0], 0x59460bbfu, {ScriptValue::FromInt(3)}).AsBool());
    ScriptRef target(Call(gates[0], 0x0fb472afu, {ScriptValue::FromInt(2)}).AsObject());
    EXPECT_EQ(Call(target, 0x9342487fu).AsInt(), 3);
    EXPECT_EQ(Call(gates[0], 0x0fb472afu, {ScriptValue::FromInt(5)}).AsObject(), nullptr);
    Call(gates[1], 0x8499cbb1u, {ScriptValue::FromInt(42)});
    // The slot of gate 2 goes and comes back with another owner.
    Call(controller, 0x9d155015u, {Obj(gates[2])});
  };
  ScriptRef reused;
  atStep[1] = [this, controller, &reused] { reused = ScriptRef(Call(controller, 0x715bfc27u).AsObject()); };
  Frames(controller, 6);
  ASSERT_EQ(gates.size(), 4u);
  EXPECT_EQ(Call(gates[1], 0x2fa023f4u).AsInt(), 42);
  EXPECT_TRUE(Call(gates[1], 0x52ddb65fu).AsBool());
  ASSERT_NE(reused.Get(), nullptr);
  EXPECT_EQ(Call(reused, 0x9342487fu).AsInt(), 2);
  EXPECT_FALSE(Call(gates[2], 0x52ddb65fu).AsBool()) << "the slot belongs to another owner";
  // A handle that no longer resolves answers with the default of the member and raises no error.
  // Here the link count is 0 for the old handle, whatever the new gate in that slot holds.
  EXPECT_EQ(Call(gates[2], 0xff9d40ceu).AsInt(), 0) << "the default, nothing touched";
  // Outside a step a write is refused and changes nothing.
  Call(gates[1], 0x8499cbb1u, {ScriptValue::FromInt(7)});
  EXPECT_EQ(Call(gates[1], 0x2fa023f4u).AsInt(), 42);
  // A handle whose controller is gone resolves to nothing.
  vm.KillObject(controller.Get());
  EXPECT_FALSE(Call(gates[1], 0x52ddb65fu).AsBool());
  EXPECT_EQ(Call(gates[1], 0x2fa023f4u).AsInt(), 0);
}

TEST_F(TimelineScript, GateHandlesWalkTheirIncomingSideAndNameTheirGates) {
  ScriptRef controller = Started(false);
  std::vector<ScriptRef> gates;
  atStep[0] = [this, controller, &gates] {
    for (int i = 0; i < 3; ++i) gates.emplace_back(Call(controller, 0x715bfc27u).AsObject());
    // Gate 2 is entered from gate 0 (open) and from gate 1 (closed).
    Call(controller, 0x3b7341bbu, {ScriptValue::FromInt(0), ScriptValue::FromInt(2), ScriptValue::FromBool(true)});
    Call(controller, 0x3b7341bbu, {ScriptValue::FromInt(1), ScriptValue::FromInt(2), ScriptValue::FromBool(false)});
    const ScriptRef& g2 = gates[2];
    EXPECT_EQ(Call(g2, 0xb38f17dau).AsInt(), 2) << "closed links count too";
    EXPECT_EQ(Call(g2, 0xff9d40ceu).AsInt(), 0);
    EXPECT_TRUE(Call(g2, 0x7b9aed1du).AsBool()) << "two ways in make a junction";
    EXPECT_FALSE(Call(gates[0], 0x7b9aed1du).AsBool());
    // (k, the k-th incoming gate's index or -1 for none, its link open)
    const struct { int32_t k, source; bool open; } rows[] = {{0, 0, true}, {1, 1, false}, {2, -1, false}, {-1, -1, false}};
    for (const auto& row : rows) {
      ScriptRef in(Call(g2, 0x69a73e76u, {ScriptValue::FromInt(row.k)}).AsObject());
      EXPECT_EQ(in ? Call(in, 0x9342487fu).AsInt() : -1, row.source) << row.k;
      if (in) {
        // The handle found by walking back and the handle returned at creation are different
        // objects for one gate. The number read from both must agree, which shows that it belongs
        // to the gate and not to the handle.
        EXPECT_EQ(Call(in, 0x006e25cfu).AsInt(), Call(gates[row.source], 0x006e25cfu).AsInt());
      }
      EXPECT_EQ(Call(g2, 0x9db322acu, {ScriptValue::FromInt(row.k)}).AsBool(), row.open) << row.k;
    }
    // Opening gate 1's link by its target shows on gate 2's side; a target
    // without a link changes nothing.
    Call(gates[1], 0x1cfe2d55u, {ScriptValue::FromInt(2), ScriptValue::FromBool(true)});
    Call(gates[1], 0x1cfe2d55u, {ScriptValue::FromInt(0), ScriptValue::FromBool(true)});
    EXPECT_TRUE(Call(g2, 0x9db322acu, {ScriptValue::FromInt(1)}).AsBool());
    EXPECT_EQ(Call(gates[1], 0xff9d40ceu).AsInt(), 1);
    // Names and tags are written through the handle; a shared name finds the
    // lower gate.
    for (int i : {2, 1}) {
      ScriptValue name = ScriptValue::FromString("north");
      ScriptValue tag = ScriptValue::FromInt(10 + i);
      EXPECT_FALSE(vm.SetProperty(gates[i].Get(), 0xc3634219u, &name));
      EXPECT_FALSE(vm.SetProperty(gates[i].Get(), 0x9f5323e0u, &tag));
    }
    ScriptRef found(Call(controller, 0x4532523fu, {ScriptValue::FromString("north")}).AsObject());
    ASSERT_NE(found.Get(), nullptr);
    EXPECT_EQ(Call(found, 0x9342487fu).AsInt(), 1);
    EXPECT_EQ(Call(controller, 0x4532523fu, {ScriptValue::FromString("south")}).AsObject(), nullptr);
  };
  Frames(controller, 3);
  ASSERT_EQ(gates.size(), 3u);
  ScriptValue tag;
  EXPECT_FALSE(vm.GetProperty(gates[2].Get(), 0x9f5323e0u, &tag));
  EXPECT_EQ(tag.AsInt(), 12) << "outside a step the newest snapshot is read";
  ScriptValue name;
  EXPECT_FALSE(vm.GetProperty(gates[1].Get(), 0xc3634219u, &name));
  ASSERT_NE(name.AsString(), nullptr);
  EXPECT_EQ(name.AsString()->View(), "north");
}

TEST_F(TimelineScript, GridHandlesReadTheCurrentAndTheNewestGrid) {
  ScriptRef fresh = Make(kController);
  // On an empty ring the newest members give their defaults.
  ScriptRef empty = NewGridRef(NativeOf(fresh), 0);
  ASSERT_NE(empty.Get(), nullptr);
  EXPECT_EQ(Call(empty, 0x209384c0u).AsInt(), 0);
  EXPECT_FALSE(Call(empty, 0x7c3b617au).AsBool());
  EXPECT_FLOAT_EQ(Call(empty, 0x7c4c82b1u).AsFloat(), 0.0f);
  ScriptRef none(Call(empty, 0xd71f43beu).AsObject());
  ASSERT_NE(GetScriptArray(none), nullptr);
  EXPECT_EQ(GetScriptArray(none)->Count(), 0);
  Float3 extent{};
  EXPECT_TRUE(ReadScriptVector3(ScriptRef(Call(empty, 0xed8bef81u).AsObject()), &extent));
  EXPECT_FLOAT_EQ(extent.x, kTimelineUnsetFloat);
  EXPECT_EQ(Call(empty, 0x9342487fu).AsInt(), 0);

  ScriptRef controller = Started(false);
  ScriptRef grid;
  atStep[0] = [this, controller, &grid] {
    TimelineSnapshot* s = NativeOf(controller)->controller.CurrentSnapshot();
    for (int i = 0; i < 3; ++i) Call(controller, 0x715bfc27u);
    // Gates 0 and 1 stand above each other at z = 0, with heights 2.5 and 0, and gate 2 faces them
    // at z = 8. The gates are 5 long in x, which is the extent the grid reports for x at the end.
    s->gates[0].endA = {5, 2.5f, 0};
    s->gates[0].endB = {0, 2.5f, 0};
    s->gates[1].endA = {5, 0, 0};
    s->gates[1].endB = {0, 0, 0};
    s->gates[2].endA = {5, 0, 8};
    s->gates[2].endB = {0, 0, 8};
    Call(controller, 0x5f969467u,
         {ScriptValue::FromString("pile"), ScriptValue::FromInt(2), ScriptValue::FromInt(1), ScriptValue::FromInt(0),
          Vec({1, 1, 1}), ScriptValue::FromInt(0)});
    grid = ScriptRef(Call(controller, 0x99fa3b87u, {ScriptValue::FromString("pile")}).AsObject());
    ASSERT_NE(grid.Get(), nullptr);
    EXPECT_EQ(Call(controller, 0xc40a4a9eu, {ScriptValue::FromInt(1)}).AsObject() != nullptr, true);
    ScriptValue off = ScriptValue::FromBool(false);
    EXPECT_FALSE(vm.SetProperty(grid.Get(), 0xc67e2569u, &off));
    // A speed or sweep that is not finite is refused and starts nothing:
    // an infinite speed or fall takes the movers and the sweep's level to
    // infinity, and their products with a zero to no number.
    ScriptValue nan = ScriptValue::FromFloat(std::nanf(""));
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
      ScriptValue value = ScriptValue::FromFloat(bad);
      EXPECT_TRUE(vm.SetProperty(grid.Get(), 0x0cbbc287u, &value));
      EXPECT_NE(vm.GetError().code, 0);
      vm.ClearError();
      // Of the six sweep arguments the four in the middle are floats. k runs over exactly these
      // and spoils one at a time, so three bad values make twelve refused sweeps and show that
      // each float is checked on its own.
      for (int32_t k = 1; k <= 4; ++k) {
        ScriptValue sweep[6] = {ScriptValue::FromInt(3),   ScriptValue::FromFloat(1.0f), ScriptValue::FromFloat(1.0f),
                                ScriptValue::FromFloat(0.0f), ScriptValue::FromFloat(9.8f), ScriptValue::FromBool(true)};
        sweep[k] = ScriptValue::FromFloat(bad);
        EXPECT_TRUE(vm.InvokeByHash(grid.Get(), 0x766dba03u, 6, sweep, &nan)) << k;
        EXPECT_NE(vm.GetError().code, 0) << k;
        vm.ClearError();
      }
    }
    // The sweep flag is read after the refusals and before the valid call, so a sweep begun by a
    // refused call would be seen. The same arguments without a bad value then set the flag, which
    // shows that the refusals were due to the numbers alone.
    EXPECT_FALSE(Call(grid, 0x8b537e77u).AsBool());
    ScriptValue speed;
    EXPECT_FALSE(vm.GetProperty(grid.Get(), 0x0cbbc287u, &speed));
    EXPECT_TRUE(std::isfinite(speed.AsFloat()));
    Call(grid, 0x766dba03u,
         {ScriptValue::FromInt(3), ScriptValue::FromFloat(1.0f), ScriptValue::FromFloat(1.0f),
          ScriptValue::FromFloat(0.0f), ScriptValue::FromFloat(9.8f), ScriptValue::FromBool(true)});
    EXPECT_TRUE(Call(grid, 0x8b537e77u).AsBool());
    // The number is kept in 8 bits: 300 - 256 = 44 is what reads back after the frames. The later
    // write of 1 comes outside a step and leaves the 44 in place.
    Call(grid, 0xfc693bc6u, {ScriptValue::FromInt(300)});
    // A null mover handle is refused.
    ScriptValue result;
    ScriptValue args[2] = {ScriptValue::FromObject(nullptr), ScriptValue::FromInt(1)};
    EXPECT_TRUE(vm.InvokeByHash(grid.Get(), 0x10e351e3u, 2, args, &result));
    EXPECT_NE(vm.GetError().code, 0);
    vm.ClearError();
  };
  Frames(controller, 4);
  ASSERT_NE(grid.Get(), nullptr);
  EXPECT_EQ(Call(controller, 0x5a08b380u).AsInt(), 1);
  EXPECT_EQ(Call(grid, 0xd4b8a7d7u).AsInt(), 2);
  EXPECT_EQ(Call(grid, 0x50bd7ab1u).AsInt(), 0);
  EXPECT_EQ(Call(grid, 0xaa154ceau).AsInt(), 44);
  ScriptValue exit;
  EXPECT_FALSE(vm.GetProperty(grid.Get(), 0xc67e2569u, &exit));
  EXPECT_FALSE(exit.AsBool());
  EXPECT_TRUE(ReadScriptVector3(ScriptRef(Call(grid, 0xed8bef81u).AsObject()), &extent));
  EXPECT_FLOAT_EQ(extent.x, 5.0f);
  EXPECT_EQ(Call(grid, 0xa13db14du).AsInt(), 0);
  // Outside a step the grid is not changed.
  Call(grid, 0xfc693bc6u, {ScriptValue::FromInt(1)});
  EXPECT_EQ(Call(grid, 0xaa154ceau).AsInt(), 44);
  vm.KillObject(controller.Get());
  EXPECT_EQ(Call(grid, 0xd4b8a7d7u).AsInt(), -1) << "a gone controller gives the defaults";
}


TEST_F(TimelineScript, CellReportsReachTheControllersScriptWithThePointNameIndexAndFill) {
  struct Report {
    Float3 point;
    std::string grid;
    int32_t cell;
    bool filled;
  };
  std::vector<Report> reports;
  vm.ImplementMember(classes[kController]->Scope(), 0xfeffeb8bu,
                     [&reports](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                       EXPECT_EQ(argc, 4);
                       // The count is tested twice on purpose: the expectation reports a wrong
                       // number, and the early return keeps the lines below from reading arguments
                       // that were not passed.
                       if (argc != 4) return false;
                       Report r{};
                       EXPECT_TRUE(ReadScriptVector3(argv[0].ToObjectRef(), &r.point));
                       const EngineString* name = argv[1].AsString();
                       r.grid = name != nullptr ? std::string(name->View()) : std::string("(none)");
                       r.cell = argv[2].AsInt();
                       r.filled = argv[3].AsBool();
                       reports.push_back(r);
                       return false;
                     });
  ScriptRef controller = Started(false);
  ScriptValue on = ScriptValue::FromBool(true);
  EXPECT_FALSE(vm.SetProperty(controller.Get(), 0xe6e22556u, &on));
  BuildPile(controller);
  Frames(controller, 40);
  ASSERT_FALSE(reports.empty());
  // The reports of 40 frames are compared with the newest grid only. This works because the gates
  // stay where step 0 put them, so the cell size and the origin are the same for an early report
  // and a late one.
  const TimelineSnapshot* newest = NativeOf(controller)->controller.NewestSnapshot();
  ASSERT_NE(newest, nullptr);
  const CellGrid* grid = CellGridOf(*newest, 0);
  ASSERT_NE(grid, nullptr);
  const int32_t nx = grid->dims[0], ny = grid->dims[1], nz = grid->dims[2];
  bool anyFilled = false;
  for (const Report& r : reports) {
    EXPECT_EQ(r.grid, "pile");
    ASSERT_GE(r.cell, 0);
    ASSERT_LT(r.cell, nx * ny * nz);
    // The flat index runs x fastest, then y, then z.
    const Float3 at = grid->CellToWorld(r.cell % nx, (r.cell / nx) % ny, r.cell / (nx * ny), true);
    EXPECT_FLOAT_EQ(r.point.x, at.x) << r.cell;
    EXPECT_FLOAT_EQ(r.point.y, at.y) << r.cell;
    EXPECT_FLOAT_EQ(r.point.z, at.z) << r.cell;
    anyFilled = anyFilled || r.filled;
  }
  EXPECT_TRUE(anyFilled) << "the piece that took a cell is reported as filling it";
}

TEST_F(TimelineScript, AGridHandleListsTheFollowersOfItsHostedMovers) {
  ScriptRef controller = Started(false);
  ScriptRef grid;
  BuildPile(controller, &grid);
  Frames(controller, 40);
  // The grid handle is filled in during step 0, so an empty one here means that the step did not
  // run or the grid was refused. The checks after it would otherwise speak about a null object.
  ASSERT_NE(grid.Get(), nullptr);
  ASSERT_EQ(filled.size(), 1u);
  EXPECT_EQ(Call(grid, 0xa13db14du).AsInt(), 1);
  EXPECT_EQ(Call(grid, 0x209384c0u).AsInt(), 1);
  ScriptRef hosted(Call(grid, 0x900275bbu).AsObject());
  ASSERT_NE(GetScriptArray(hosted), nullptr);
  ASSERT_EQ(GetScriptArray(hosted)->Count(), 1);
  EXPECT_EQ(GetScriptArray(hosted)->At(0).AsObject(), filled[0][0]) << "the row's follower";
  EXPECT_GT(Call(grid, 0x7c4c82b1u).AsFloat(), 0.0f) << "a row was reached";
  // The climber choice draws from the step's random: refused outside one.
  EXPECT_EQ(Call(grid, 0x24dd5811u, {ScriptValue::FromBool(false)}).AsObject(), nullptr);
}

// A path's branch and entry numbers come from the fields a script sets on
// its record: a mover's branch distance is drawn from the record's range,
// and a grid plays an entry path by the record's chance.
TEST_F(TimelineScript, PathRecordsGiveBranchDistancesAndEntryChances) {
  // The entry paths: of the float kind with its own chance 1 (as made) or
  // 0, and of the plain kind, which has no chance.
  struct Case {
    uint32_t kind;
    float chance;
    bool enters;
  };
  // In the first case the chance is left as the record was made, so it tests the default of 1. The
  // second writes 0, and the third uses the plain kind, where the 1.0 is never written because
  // that kind has no such number.
  for (const Case& c : {Case{0xcdb4fb3fu, 1.0f, true}, Case{0xcdb4fb3fu, 0.0f, false}, Case{0x2fab5170u, 1.0f, false}}) {
    ScriptRef controller = Started(false);
    // Sets 0 (for branches), 29 and 30 (for entries) each hold one path.
    ScriptRef library = Make(0xc19ee743u), map, points;
    ASSERT_TRUE(NewScriptMap(&map, ScriptType::Object("PathSet")));
    ASSERT_TRUE(NewScriptArray(&points, ScriptType::Object("Vector3")));
    GetScriptArray(points)->PushBack(Vec({0, 0, 0}));
    GetScriptArray(points)->PushBack(Vec({0, 0.5f, 0}));
    std::vector<ScriptRef> keep;
    // The same layout is built for three set ids, one path in each. Set 0 uses the plain kind
    // whatever the case says, since it serves the branches, while the two entry sets take the kind
    // under test.
    for (int32_t id : {0, kEntryPathSetFront, kEntryPathSetBehind}) {
      ScriptRef path = Make(id == 0 ? 0x2fab5170u : c.kind), set = Make(0xfb089387u), paths;
      ASSERT_TRUE(NewScriptArray(&paths, ScriptType::Object("MoverPath")));
      GetScriptArray(paths)->PushBack(Obj(path));
      struct Field {
        uint32_t hash;
        ScriptValue value;
      } fields[] = {{0xa64a4ca7u, ScriptValue::FromFloat(0.0f)},  {0xfa7a0446u, ScriptValue::FromFloat(3.0f)},
                    {0x11ecf97fu, ScriptValue::FromFloat(4.0f)},  {0x2032e9bcu, Obj(points)},
                    {0x02ce6edeu, ScriptValue::FromFloat(1.0f)}};
      if (id == 0 || c.kind == 0x2fab5170u) {
        for (Field& f : fields) EXPECT_FALSE(vm.SetProperty(path.Get(), f.hash, &f.value)) << std::hex << f.hash;
      } else {
        // A script's kind takes the base fields from the base class; this
        // test's classes have no bases, so they are filled natively.
        auto* record = dynamic_cast<MoverPathNative*>(CountedNativeOf<TimelineNative>(path.Get()));
        ASSERT_NE(record, nullptr);
        record->link5 = points;
        record->value7 = 1.0f;
        if (c.chance != 1.0f) {
          ScriptValue chance = ScriptValue::FromFloat(c.chance);
          EXPECT_FALSE(vm.SetProperty(path.Get(), 0x85fdfb61u, &chance));
        }
      }
      ScriptValue v = Obj(paths);
      EXPECT_FALSE(vm.SetProperty(set.Get(), 0xcbe97e34u, &v));
      v = ScriptValue::FromInt(id);
      EXPECT_FALSE(vm.SetProperty(set.Get(), 0x4c420ce5u, &v));
      GetScriptMap(map)->entries.InsertOrAssign(EngineString(std::to_string(id)), Obj(set));
      // The references in keep hold the paths and sets until the end of the pass, so their objects
      // stay alive while the library is used by the running controller.
      keep.insert(keep.end(), {path, set});
    }
    Call(library, 0xae96008bu, {Obj(map)});
    ScriptValue v = Obj(library);
    EXPECT_FALSE(vm.SetProperty(controller.Get(), 0x5caaef44u, &v));

    // The pile; its mover walks in and asks for branches on its way.
    BuildPile(controller);
    std::vector<float> branches;
    // The callback BuildPile filed is copied into walkIn before the assignment replaces it, and is
    // run first so that mover 0 exists when the branches are computed. Capturing the map entry by
    // reference would make the callback call itself.
    atStep[1] = [&, controller, walkIn = atStep[1]] {
      walkIn();
      for (int32_t gate : {0, 1, 2, 3})
        branches.push_back(NativeOf(controller)->controller.ComputeBranch(0, gate, 0).branchDistance);
    };
    bool entered = false;
    // The mover plays an entry path for a few steps and then leaves it, so the path set is sampled
    // in each step and the result is kept once seen. A look at the final snapshot alone could miss
    // it.
    for (int32_t step = 2; step < 40; ++step)
      atStep[step] = [&, controller] {
        const int16_t set = NativeOf(controller)->controller.CurrentSnapshot()->movers[0].pathSet;
        entered = entered || set == kEntryPathSetFront || set == kEntryPathSetBehind;
      };
    Frames(controller, 40);
    ASSERT_EQ(branches.size(), 4u);
    for (float d : branches) {
      // The record's low and high were set to 3 and 4, and its least distance to 0. A draw outside
      // the range would mean that the script's fields did not reach the motion.
      EXPECT_GE(d, 3.0f) << "drawn from the record's range";
      EXPECT_LT(d, 4.0f);
    }
    EXPECT_NE(branches[0], branches[1]) << "each draw takes a number of its own";
    EXPECT_EQ(entered, c.enters) << std::hex << c.kind << " chance " << c.chance;
    Call(controller, 0x5d768619u);
    // The callbacks refer to branches and entered, which are locals of this pass, so they are
    // dropped before the pass ends. filled is emptied for the same reason of keeping one case from
    // counting in the next.
    atStep.clear();
    filled.clear();
  }
}

// A mover that reaches a branch point starts as the path record's
// behaviour asks: the record a script fills gives the kind, the duration,
// the offset, the launch vector and variant, the time range; the behaviour
// object hears the frame, the path and the value of the start.
TEST_F(TimelineScript, ABranchPointStartsTheMoveTheRecordsBehaviourAsksFor) {
  enum Expect { Follows, Launches, Stops, Timed, Nothing };
  struct Case {
    uint32_t record, behaviour;
    uint32_t link;  // the record's link that holds the behaviour
    float duration;
    Expect expect;
  } cases[] = {
      {0x2fab5170u, 0x0a1a6ad8u, 0x6af285d1u, 0.6f, Follows},
      {0x2fab5170u, 0x2d066361u, 0xa031b009u, 0.6f, Follows},  // the wait kind moves first
      {0x41fec11fu, 0xbc6da654u, 0x6af285d1u, 0.6f, Launches},
      {0x41fec11fu, 0xc9590793u, 0x4961cb41u, 0.6f, Launches},
      {0x41fec11fu, 0x76b242a7u, 0x6af285d1u, 0.6f, Launches},  // launched toward the gate's grid
      {0x2fab5170u, 0x5a233eb8u, 0x6af285d1u, 0.6f, Stops},
      {0x58e9f1aau, 0x5e19b0d6u, 0x6af285d1u, 0.6f, Timed},
      {0x2fab5170u, 0x0a1a6ad8u, 0x6af285d1u, std::nanf(""), Nothing},  // no number: no duration
      {0x2fab5170u, 0x2fab5170u, 0x6af285d1u, 0.6f, Nothing},           // a link that holds no behaviour
  };
  // The behaviours' frame objects are boxed matrices.
  ClassRef matrixClass = vm.CreateClass("Matrix4");
  const ScriptSizeCallable matrixSize = [] { return BoxedMatrixPartSize; };
  matrixClass->SetCallbacks(&matrixSize, nullptr, nullptr);
  MatrixClassHandle().ref.Assign(matrixClass.Get());
  // The matrix class is registered in a global handle, and the destructor releases it on each way
  // out of the test, including the early return of a failed assertion. Without it the handle would
  // still refer to a class of this fixture's VM in later tests.
  struct Unregister {
    ~Unregister() { MatrixClassHandle().ref.Release(); }
  } unregister;
  // Scripts reach the kinds through classes of their own that extend the
  // base record and the base behaviour: the kinds here take the base
  // tables as such a class would.
  for (uint32_t kind : {0x41fec11fu, 0x58e9f1aau})
    ASSERT_TRUE(ScriptVm::ApplyBindingTable(MoverPathTable(), classes[kind].Get()));
  for (uint32_t kind : {0x5a233eb8u, 0xbc6da654u, 0x76b242a7u, 0x2d066361u, 0x5e19b0d6u, 0xc9590793u})
    ASSERT_TRUE(ScriptVm::ApplyBindingTable(PathBehaviourTable(), classes[kind].Get()));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.behaviour << " in " << c.record);
    ScriptRef controller = Started(false);
    ScriptRef library = Make(0xc19ee743u), map, points, paths, set = Make(0xfb089387u);
    ScriptRef path = Make(c.record), behaviour = Make(c.behaviour), frame;
    const Matrix4 identity = Matrix4::Identity();
    ASSERT_NE(NewScriptMatrix4(&frame, &identity), nullptr);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(NewScriptMap(&map, ScriptType::Object("PathSet")));
    ASSERT_TRUE(NewScriptArray(&points, ScriptType::Object("Vector3")));
    ASSERT_TRUE(NewScriptArray(&paths, ScriptType::Object("MoverPath")));
    GetScriptArray(points)->PushBack(Vec({0, 0, 0}));
    GetScriptArray(points)->PushBack(Vec({0, 0, 2}));
    GetScriptArray(paths)->PushBack(Obj(path));
    struct Field {
      ScriptRef* object;
      uint32_t hash;
      // All the fields go through one loop so that the same check applies to them: the write must
      // succeed, except for the duration of no number, which must be refused. The link's hash
      // comes from the case, as the kinds of record hold their behaviour in different places.
      ScriptValue value;
    } fields[] = {{&path, c.link, Obj(behaviour)},
                  {&path, 0x6f91ef4au, ScriptValue::FromFloat(c.duration)},
                  {&path, 0xa64a4ca7u, ScriptValue::FromFloat(1.0f)},
                  {&path, 0x2adf12d2u, Vec({0, 0, 2})},
                  {&path, 0x2032e9bcu, Obj(points)},
                  {&path, 0x02ce6edeu, ScriptValue::FromFloat(1.0f)},
                  {&behaviour, 0x0c5f2917u, Obj(frame)},
                  {&set, 0xcbe97e34u, Obj(paths)},
                  {&set, 0x4c420ce5u, ScriptValue::FromInt(0)}};
    for (Field& f : fields) {
      if (f.object == &behaviour && c.behaviour == 0x2fab5170u) continue;  // a record has no frame
      // A duration of no number is refused: the path keeps none.
      const bool refused = f.hash == 0x6f91ef4au && std::isnan(c.duration);
      EXPECT_EQ(vm.SetProperty(f.object->Get(), f.hash, &f.value), refused) << std::hex << f.hash;
      if (refused) vm.ClearError();
    }
    if (c.record == 0x41fec11fu) {
      // The target (0, 4, 2) and the variant 2 are chosen to be recognisable later: launched looks
      // for exactly a velocity of 4 in y and 2 in z together with that variant. The refused point
      // that follows has the same y replaced by no number, so a half-applied write would show.
      Call(path, 0x16219e8eu, {Vec({0, 4, 2})});
      // A point that is not finite is refused; the launch below still heads
      // for the one set.
      ScriptValue bad[1] = {Vec({0, std::nanf(""), 2})};
      ScriptValue none;
      vm.InvokeByHash(path.Get(), 0x16219e8eu, 1, bad, &none);
      EXPECT_NE(vm.GetError().code, 0);
      vm.ClearError();
      ScriptValue variant = ScriptValue::FromInt(2);
      EXPECT_FALSE(vm.SetProperty(path.Get(), 0x585a887du, &variant));
    }
    if (c.record == 0x58e9f1aau) {
      ScriptValue low = ScriptValue::FromFloat(0.5f), high = ScriptValue::FromFloat(0.75f);
      EXPECT_FALSE(vm.SetProperty(path.Get(), 0x60dc314cu, &low));
      EXPECT_FALSE(vm.SetProperty(path.Get(), 0xec01e478u, &high));
    }
    GetScriptMap(map)->entries.InsertOrAssign(EngineString("0"), Obj(set));
    Call(library, 0xae96008bu, {Obj(map)});
    ScriptValue v = Obj(library);
    EXPECT_FALSE(vm.SetProperty(controller.Get(), 0x5caaef44u, &v));

    // Gates 0, 1 and 2 in a row, linked on; gate 1's chance stops every
    // mover, and the gate after it gives the stop's value.
    atStep[0] = [this, controller] {
      for (int i = 0; i < 3; ++i) Call(controller, 0x715bfc27u);
      TimelineSnapshot* s = NativeOf(controller)->controller.CurrentSnapshot();
      for (int i = 0; i < 3; ++i) {
        // The gates lie at z = 0, 3 and 6, each 4 wide, and are linked in a chain. The value 100
        // on gate 1 stops any mover that asks there, and the 5 on gate 2 is the value a stop hands
        // to the behaviour.
        s->gates[i].endA = {0, 0, 3.0f * i};
        s->gates[i].endB = {4, 0, 3.0f * i};
      }
      s->gates[1].userValue = 100;
      s->gates[2].userValue = 5;
      for (int i = 0; i < 2; ++i)
        Call(controller, 0x3b7341bbu, {ScriptValue::FromInt(i), ScriptValue::FromInt(i + 1), ScriptValue::FromBool(true)});
    };
    handleA = Make(kHandle);
    atStep[1] = [this, controller] {
      Call(controller, 0xcfe71bffu, {ScriptValue::FromInt(0), ScriptValue::FromFloat(0.5f), Obj(handleA)});
      Mover& m = NativeOf(controller)->controller.CurrentSnapshot()->movers[0];
      m.speed = m.baseSpeed = 5.0f;
    };
    bool followed = false, launched = false, linear = false;
    for (int32_t step = 2; step < 30; ++step)
      atStep[step] = [&, controller] {
        const Mover& m = NativeOf(controller)->controller.CurrentSnapshot()->movers[0];
        // States are sampled during the run, since a path or a launch is over before the last
        // frame. The path must also belong to set 0, so that a mover following some other set is
        // not counted.
        followed = followed || (m.state == static_cast<int32_t>(MoverState::ScriptPath) && m.pathSet == 0);
        linear = linear || m.state == static_cast<int32_t>(MoverState::LinearMove);
        launched = launched || (m.variant == 2 && m.velocity.y == 4.0f && m.velocity.z == 2.0f);
      };
    Frames(controller, 30);
    atStep.clear();
    // The mover is copied out before the stop frees its row. The speed of 0 that marks a stop can
    // then still be read and is not confused with the effect of stopping the controller.
    const Mover m = NativeOf(controller)->controller.CurrentSnapshot()->movers[0];
    Call(controller, 0x5d768619u);
    filled.clear();
    EXPECT_EQ(followed, c.expect == Follows || c.expect == Launches);
    EXPECT_EQ(launched, c.expect == Launches);
    EXPECT_EQ(linear, c.expect == Timed);
    EXPECT_EQ(m.speed == 0.0f, c.expect == Stops);
    if (c.behaviour == 0x2fab5170u) continue;
    ScriptValue heard;
    EXPECT_FALSE(vm.GetProperty(behaviour.Get(), 0x9259a511u, &heard));
    EXPECT_EQ(heard.AsObject(), path.Get()) << "the behaviour hears the path it started";
    if (c.expect == Nothing) continue;
    const Float3 at = GetBoxedMatrix(&frame)->GetTranslation();
    // The mover on gate 0's middle reaches a branch the path's least
    // distance (1) before gate 1 or, moving on, gate 2.
    EXPECT_FLOAT_EQ(at.x, 2.0f) << "the frame at the mover where it reached the branch";
    // The least distance is 1, so the branch lies at z = 3 - 1 = 2 before gate 1 or at z = 6 - 1 =
    // 5 before gate 2. Both leave 2 when divided by 3, and one check covers either gate.
    EXPECT_NEAR(std::fmod(at.z, 3.0f), 2.0f, 1e-4f) << at.z;
    if (c.expect == Stops) {
      EXPECT_TRUE(Call(behaviour, 0xb02e6cf6u).AsBool()) << "the stop gave the next gate's value";
    }
    if (c.expect == Timed) {
      const float drawn = Call(behaviour, 0x2c12b833u).AsFloat();
      EXPECT_GE(drawn, 0.5f);
      EXPECT_LT(drawn, 0.75f);
    }
  }
}

TEST_F(TimelineScript, AConfirmedRemovalNamesTheMoverRemovedEvenAfterItsRowWasRefilled) {
  ScriptRef controller = Started(false);
  BuildWorld(controller);
  std::vector<std::vector<ScriptObject*>> ended;
  Record(0x537e321fu, 0xb679737du, &ended);
  ScriptRef handleC = Make(kHandle);
  int32_t rowB = -1;
  atStep[4] = [&] {
    // The row number is stored while the mover lives, since it is needed later to show that the
    // ended handle still reports it. At the end of the step the handle keeps its number but no
    // longer has a mover.
    rowB = Call(handleB, 0x02628345u).AsInt();
    EXPECT_TRUE(Call(handleB, 0x52ddb65fu).AsBool());
    EXPECT_EQ(Call(handleB, 0x639b7627u).AsObject(), controller.Get());
    Call(handleB, 0xe84664c8u);
    // Ended: unbound at once, while the row number stays.
    EXPECT_FALSE(Call(handleB, 0x52ddb65fu).AsBool());
    EXPECT_EQ(Call(handleB, 0x639b7627u).AsObject(), nullptr);
    EXPECT_EQ(Call(handleB, 0x02628345u).AsInt(), rowB);
  };
  // One step after handle B's mover ended, another is added and takes the freed row. From here on
  // two followers and two handles name the same row, and the row's generation decides which of
  // them is bound.
  atStep[5] = [&] { Call(controller, 0x78ac745bu, {Vec({1, 0, 1}), ScriptValue::FromFloat(0.5f), Obj(handleC)}); };
  Frames(controller, 14);
  ASSERT_EQ(filled.size(), 3u);
  EXPECT_FALSE(Call(handleB, 0x52ddb65fu).AsBool()) << "its row now names another handle";
  EXPECT_TRUE(Call(handleC, 0x52ddb65fu).AsBool());
  // So do the followers: the removed mover's is unbound, the new one's bound.
  ScriptRef removedFollower(filled[1][0]), newFollower(filled[2][0]), firstFollower(filled[0][0]);
  EXPECT_FALSE(Call(removedFollower, 0x52ddb65fu).AsBool());
  EXPECT_EQ(Call(removedFollower, 0x639b7627u).AsObject(), nullptr);
  EXPECT_EQ(Call(removedFollower, 0x02628345u).AsInt(), rowB);
  EXPECT_TRUE(Call(newFollower, 0x52ddb65fu).AsBool());
  EXPECT_EQ(Call(newFollower, 0x639b7627u).AsObject(), controller.Get());
  // The row's stamp, agent and unit are the new mover's, never the removed one's.
  EXPECT_EQ(Call(removedFollower, 0x006e25cfu).AsInt(), -1);
  EXPECT_EQ(Call(removedFollower, 0x6c77fe3cu).AsObject(), nullptr);
  // Its pose reads answer nothing either, though its samples are kept.
  auto* removed = dynamic_cast<MoverFollower*>(CountedNativeOf<TimelineNative>(removedFollower.Get()));
  ASSERT_NE(removed, nullptr);
  // The samples are still there, so the null answers for the pose are due to the binding and not
  // to a lack of data. The first follower, still bound, gives both objects in the same frame.
  EXPECT_GE(removed->samples.count, 2);
  EXPECT_EQ(Call(removedFollower, 0x36e27d6cu).AsObject(), nullptr);
  EXPECT_EQ(Call(removedFollower, 0x88d07280u).AsObject(), nullptr);
  EXPECT_NE(Call(firstFollower, 0x36e27d6cu).AsObject(), nullptr);
  EXPECT_NE(Call(firstFollower, 0x88d07280u).AsObject(), nullptr);
  EXPECT_EQ(Call(removedFollower, 0x89daf88du).AsInt(), 0);
  // Nor does its frame update read the new mover's state.
  auto* added = dynamic_cast<MoverFollower*>(CountedNativeOf<TimelineNative>(newFollower.Get()));
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(removed->CurrentMover(), nullptr);
  EXPECT_NE(added->CurrentMover(), nullptr);
  EXPECT_EQ(Call(newFollower, 0x6c77fe3cu).AsObject(), handleC.Get());
  EXPECT_NE(Call(newFollower, 0x006e25cfu).AsInt(), -1);
  EXPECT_NE(Call(newFollower, 0x89daf88du).AsInt(), 0);
  ASSERT_EQ(Call(handleC, 0x02628345u).AsInt(), Call(handleB, 0x02628345u).AsInt()) << "the row is refilled";
  ASSERT_TRUE(cleared.empty()) << "nothing confirmed yet";
  // The remote side treats a removal as final only when markers cover its step. Eight markers
  // reach beyond step 4, where the mover ended; the next frames then announce it, and they must
  // name the follower and handle stored for the removed mover and not the row's present owner.
  for (int i = 0; i < 8; ++i) NativeOf(controller)->controller.CountMarker();
  Frames(controller, 2);
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_EQ(cleared[0][0], filled[1][0]) << "the removed mover's follower, not the new one";
  EXPECT_EQ(cleared[0][1], handleB.Get());
  ASSERT_EQ(ended.size(), 1u) << "the removed mover's follower hears of its end";
  EXPECT_EQ(ended[0][0], handleB.Get());
  Call(controller, 0x5d768619u);
  // The stop frees every row: no follower or handle stays bound.
  for (const ScriptRef& object : {firstFollower, newFollower, handleA, handleC})
    EXPECT_FALSE(Call(object, 0x52ddb65fu).AsBool());
  atStep.clear();
}

// Members that hand out a value object: a call site expecting its class
// takes the call, one expecting another class is refused, and one that
// leaves the result unused is not asked.
TEST_F(TimelineScript, ValueObjectResultsAreCheckedAgainstTheCallSitesClass) {
  const ScriptType ints[2] = {ScriptType::Int(), ScriptType::Int()};
  // CheckCallSite returns true when the call site is refused. The last argument says whether the
  // site uses the result: with true a foreign class is refused, with false the same foreign class
  // passes because the value is thrown away.
  const ScriptType otherClass = ScriptType::OfHash(ScriptTypeKind::Object, 0xfb089387u);
  struct ResultCase {
    uint32_t classHash, member, resultClass;
    int32_t argc;
  } cases[] = {
      {0xc19ee743u, 0xb7005045u, 0x2fab5170u, 2},  // the record index's lookup: a record's object
      {kStepScript, 0x68c73e8au, 0x40acadd9u, 0},  // the list of the movers' handles
      {0x7c2e309bu, 0x2d2a2ac0u, 0xca91fe1du, 0},  // the newest group's transform
  };
  for (const ResultCase& c : cases) {
    const ScriptScope* scope = classes[c.classHash]->Scope();
    const ScriptType* args = c.argc == 2 ? ints : nullptr;
    const ScriptType expected = ScriptType::OfHash(ScriptTypeKind::Object, c.resultClass);
    EXPECT_FALSE(vm.CheckCallSite(scope, c.member, expected, args, c.argc, true)) << std::hex << c.member;
    EXPECT_TRUE(vm.CheckCallSite(scope, c.member, otherClass, args, c.argc, true)) << std::hex << c.member;
    EXPECT_FALSE(vm.CheckCallSite(scope, c.member, otherClass, args, c.argc, false)) << std::hex << c.member;
  }
  // The lookup's arguments are two ints.
  const ScriptType intAndFloat[2] = {ScriptType::Int(), ScriptType::Float()};
  EXPECT_TRUE(vm.CheckCallSite(classes[0xc19ee743u]->Scope(), 0xb7005045u,
                               ScriptType::OfHash(ScriptTypeKind::Object, 0x2fab5170u), intAndFloat, 2, true));
}

TEST_F(TimelineScript, PathSetsChooseTheirPathsAndTheLibraryFindsThemByPair) {
  // The helper returns the script array and also appends the path objects to the caller's list.
  // The list keeps them alive and lets a test change or destroy a single path by its index.
  auto array = [this](int n, std::vector<ScriptRef>* paths) {
    ScriptRef out;
    EXPECT_TRUE(NewScriptArray(&out, ScriptType::Object("MoverPath")));
    for (int i = 0; i < n; ++i) {
      paths->push_back(Make(0x2fab5170u));
      GetScriptArray(out)->PushBack(Obj(paths->back()));
    }
    return out;
  };
  std::vector<ScriptRef> paths, extras;
  ScriptRef set = Make(0xfb089387u);
  ScriptValue v = Obj(array(5, &paths));
  EXPECT_FALSE(vm.SetProperty(set.Get(), 0xcbe97e34u, &v));
  v = ScriptValue::FromInt(2);
  EXPECT_FALSE(vm.SetProperty(set.Get(), 0x4c420ce5u, &v));
  auto choose = [&](int32_t draw, bool first, bool second) {
    return Call(set, 0x493dd123u, {ScriptValue::FromInt(draw), ScriptValue::FromBool(first), ScriptValue::FromBool(second)})
        .AsInt();
  };
  // With five paths and no flag asked for, the choice is the draw modulo the count: 7 % 5 = 2. For
  // -3 the remainder is brought into range, -3 + 5 = 2, where C++ would give -3 for the plain
  // operator. The fixed choice 7 is no path of five, so 12 % 5 = 2 decides again.
  EXPECT_EQ(choose(7, false, false), 2);
  EXPECT_EQ(choose(-3, false, false), 2) << "a negative draw takes its remainder";
  v = ScriptValue::FromInt(7);
  EXPECT_FALSE(vm.SetProperty(set.Get(), 0x161e3e0cu, &v));
  EXPECT_EQ(choose(12, false, false), 2) << "a fixed choice outside the paths falls through";
  v = ScriptValue::FromInt(-1);
  EXPECT_FALSE(vm.SetProperty(set.Get(), 0x161e3e0cu, &v));
  EXPECT_EQ(choose(3, true, false), -1) << "no flagged path";
  for (int i : {1, 3}) {
    v = ScriptValue::FromBool(true);
    EXPECT_FALSE(vm.SetProperty(paths[i].Get(), 0xad856e40u, &v));
  }
  // Paths 1 and 3 are flagged, so the draw is taken among these two: 3 % 2 = 1 picks the second
  // flagged path, which has index 3. The answer is an index into the full list and not into the
  // flagged ones.
  EXPECT_EQ(choose(3, true, false), 3);
  // The path's points, weights and timing come from its record's fields.
  ScriptRef points, weights;
  ASSERT_TRUE(NewScriptArray(&points, ScriptType::Object("Vector3")));
  ASSERT_TRUE(NewScriptArray(&weights, ScriptType::Float()));
  // Of the four points the null and the one with no number are left out, which keeps (1, 2, 3) and
  // (4, 5, 6). Weights are matched with points before anything is dropped: 0.5 stays with the
  // first, 9.0 goes with the null point, and the NaN belongs to the second kept point and reads as
  // 0.
  GetScriptArray(points)->PushBack(Vec({1, 2, 3}));
  GetScriptArray(points)->PushBack(ScriptValue::FromObject(nullptr));
  GetScriptArray(points)->PushBack(Vec({4, 5, 6}));
  GetScriptArray(points)->PushBack(Vec({7, std::nanf(""), 8}));
  for (float w : {0.5f, 9.0f, std::nanf("")}) GetScriptArray(weights)->PushBack(ScriptValue::FromFloat(w));
  struct Field {
    uint32_t hash;
    ScriptValue value;
  } fields[] = {{0x2032e9bcu, Obj(points)}, {0xeef78e17u, Obj(weights)}, {0xe52c7dcdu, ScriptValue::FromInt(1)},
                {0x02ce6edeu, ScriptValue::FromFloat(0.25f)}, {0xda94265au, ScriptValue::FromFloat(3.0f)},
                {0xa64a4ca7u, ScriptValue::FromFloat(1.5f)},  {0xfa7a0446u, ScriptValue::FromFloat(2.0f)},
                {0x11ecf97fu, ScriptValue::FromFloat(INFINITY)}, {0x8bf77f6cu, ScriptValue::FromBool(true)}};
  for (Field& f : fields) EXPECT_FALSE(vm.SetProperty(paths[0].Get(), f.hash, &f.value)) << std::hex << f.hash;
  // A time per point, exit speed or exit rate that is infinite: the path's
  // step would divide infinity by infinity, the exit leave its mover there.
  Field infinite[] = {{0x02ce6edeu, ScriptValue::FromFloat(INFINITY)},
                      {0xda94265au, ScriptValue::FromFloat(INFINITY)},
                      {0xb5d7afd6u, ScriptValue::FromFloat(-INFINITY)}};
  for (Field& f : infinite) EXPECT_FALSE(vm.SetProperty(paths[2].Get(), f.hash, &f.value)) << std::hex << f.hash;

  ScriptRef library = Make(0xc19ee743u);
  v = Obj(array(4, &extras));
  EXPECT_FALSE(vm.SetProperty(library.Get(), 0x75f18133u, &v));
  ScriptRef map;
  ASSERT_TRUE(NewScriptMap(&map, ScriptType::Object("PathSet")));
  // The map's key is the text "two" while the set's own id is 2, and lookups use the id. The key
  // could be any text without changing what find returns.
  GetScriptMap(map)->entries.InsertOrAssign(EngineString("two"), Obj(set));
  Call(library, 0xae96008bu, {Obj(map)});
  auto find = [&](int32_t s, int32_t p) {
    return Call(library, 0xb7005045u, {ScriptValue::FromInt(s), ScriptValue::FromInt(p)}).AsObject();
  };
  EXPECT_EQ(find(2, 1), paths[1].Get());
  // Set numbers from 1000 on name the extra list directly: 1002 is extra path 2 and the path index
  // 9 beside it is ignored. With four extras the last valid number is 1003, so 1004 gives null.
  EXPECT_EQ(find(1002, 9), extras[2].Get()) << "an extra path whatever the index";
  EXPECT_EQ(find(1004, 0), nullptr);
  EXPECT_EQ(find(1, 0), nullptr) << "a set the map skipped";
  const MoverPath& second = dynamic_cast<MoverPathNative*>(CountedNativeOf<TimelineNative>(paths[1].Get()))->path;
  EXPECT_EQ(second.pathSet, 2);
  EXPECT_EQ(second.pathIndex, 1);
  const MoverPath& first = dynamic_cast<MoverPathNative*>(CountedNativeOf<TimelineNative>(paths[0].Get()))->path;
  ASSERT_EQ(first.PointCount(), 2) << "the null point and the one of no number are skipped";
  EXPECT_FLOAT_EQ(first.points[1].z, 6.0f);
  EXPECT_FLOAT_EQ(first.LateralWeight(0), 0.5f);
  EXPECT_FLOAT_EQ(first.LateralWeight(1), 0.0f) << "the skipped point took its weight with it; no number reads 0";
  EXPECT_EQ(first.markIndex, 1);
  EXPECT_FLOAT_EQ(first.segmentDuration, 0.25f);
  EXPECT_FLOAT_EQ(first.exitSpeed, 3.0f);
  EXPECT_FLOAT_EQ(first.exitRate, -1.0f);
  EXPECT_FLOAT_EQ(first.minDistance, 1.5f);
  EXPECT_FLOAT_EQ(first.branchLow, 2.0f);
  EXPECT_FLOAT_EQ(first.branchHigh, 0.0f) << "an infinite number reads 0";
  EXPECT_FLOAT_EQ(first.entryChance, 0.0f) << "only the float kind is played on entry";
  EXPECT_EQ(first.motion.warnsEntity, 1) << "the record's second flag warns the entity";
  EXPECT_EQ(first.motion.start, PathStart::None) << "a record without a behaviour starts nothing";
  EXPECT_EQ(first.nearEndAtStart, 0);
  const MoverPath& third = dynamic_cast<MoverPathNative*>(CountedNativeOf<TimelineNative>(paths[2].Get()))->path;
  EXPECT_FLOAT_EQ(third.segmentDuration, 0.0f) << "no time per point: the path ends at once";
  EXPECT_FLOAT_EQ(third.exitSpeed, -1.0f) << "no exit: the mover keeps its speed";
  EXPECT_FLOAT_EQ(third.exitRate, -1.0f);
  EXPECT_EQ(dynamic_cast<MoverPathNative*>(CountedNativeOf<TimelineNative>(extras[2].Get()))->path.nearEndAtStart, 1)
      << "the extra list's paths start near their end";
  // The path's object can go while the library still holds its native.
  vm.KillObject(paths[1].Get());
  EXPECT_EQ(find(2, 1), nullptr);
  const PathLibrary& held = dynamic_cast<PathLibraryNative*>(CountedNativeOf<TimelineNative>(library.Get()))->library;
  EXPECT_EQ(held.Find(2, 1), nullptr) << "the motion finds no path whose object went";
  EXPECT_EQ(held.Find(2, 0), &first);
  vm.KillObject(extras[3].Get());
  EXPECT_EQ(held.Find(1003, 0), nullptr);
  EXPECT_NE(held.Find(1002, 0), nullptr);

  // The behaviours: the stop chance reads its value, the timed kind its time.
  ScriptRef stop = Make(0x5a233eb8u), timed = Make(0x5e19b0d6u);
  // (The kinds' classes take the base class's properties from scripts.)
  ScriptRef base = Make(0x0a1a6ad8u);
  v = ScriptValue::FromInt(-1);
  EXPECT_FALSE(vm.SetProperty(base.Get(), 0x40db7db0u, &v));
  EXPECT_EQ(dynamic_cast<PathBehaviour*>(CountedNativeOf<TimelineNative>(base.Get()))->value, -1);
  auto* stopping = dynamic_cast<PathBehaviour*>(CountedNativeOf<TimelineNative>(stop.Get()));
  stopping->value = -1;
  // A value of -1 stands for no stop and any value from 0 up, such as 4, for a stop that was
  // given. The value is set natively here because the kind's class in this test carries none of
  // the base class's properties.
  EXPECT_FALSE(Call(stop, 0xb02e6cf6u).AsBool());
  stopping->value = 4;
  EXPECT_TRUE(Call(stop, 0xb02e6cf6u).AsBool());
  EXPECT_FLOAT_EQ(Call(timed, 0x2c12b833u).AsFloat(), 0.0f);
}

// Ending a mover, or stopping the controller, frees the row: its handle lets
// go of the member objects it cached, and asked again makes new ones.
TEST_F(TimelineScript, FreeingAMoversRowReleasesItsHandlesMemberObjects) {
  ScriptRef controller = Started(false);
  BuildWorld(controller);
  const uint32_t type = classes[0x4ded3d5fu]->NameHash();
  // A handle makes a member object only for a member its script class declares, and takes the
  // object's class from the declared type. Without these two declarations the getters would return
  // null and the test would compare nothing.
  classes[kHandle]->AddMember(NameHash("arrivalObject"), ScriptClass::FieldKind, 0, type);
  classes[kHandle]->AddMember(NameHash("waitObject"), ScriptClass::FieldKind, 0, type);
  auto* a = dynamic_cast<MoverHandle*>(CountedNativeOf<TimelineNative>(handleA.Get()));
  auto* b = dynamic_cast<MoverHandle*>(CountedNativeOf<TimelineNative>(handleB.Get()));
  ScriptRef heldA, heldB;
  atStep[3] = [&] {
    // The objects are created inside step 3, when both movers are live, and then only B's mover is
    // ended. A serves as the control: its cached object must be the same one after the eight
    // frames.
    heldA = a->GetMemberObjectA();
    a->GetMemberObjectB();
    heldB = b->GetMemberObjectA();
    b->GetMemberObjectB();
    Call(handleB, 0xe84664c8u);
  };
  Frames(controller, 8);
  ASSERT_NE(heldA.Get(), nullptr);
  ASSERT_NE(heldB.Get(), nullptr);
  EXPECT_EQ(b->memberObjectA.Get(), nullptr) << "the ended mover's handle";
  EXPECT_EQ(b->memberObjectB.Get(), nullptr);
  // Asking the ended handle again makes a fresh object. It is compared with heldB, which still
  // holds the old one, so the two addresses cannot coincide by reuse of freed memory.
  EXPECT_NE(b->GetMemberObjectA().Get(), heldB.Get()) << "a new object, not the old one";
  EXPECT_EQ(a->memberObjectA.Get(), heldA.Get()) << "a live mover's handle keeps its own";
  EXPECT_NE(a->memberObjectB.Get(), nullptr);
  Call(controller, 0x5d768619u);
  EXPECT_EQ(a->memberObjectA.Get(), nullptr) << "the stop frees every row";
  EXPECT_EQ(a->memberObjectB.Get(), nullptr);
  EXPECT_EQ(a->controller, nullptr) << "and its handle leaves the controller";
  ASSERT_FALSE(filled.empty());
  auto* follower = dynamic_cast<MoverFollower*>(CountedNativeOf<TimelineNative>(filled[0][0]));
  ASSERT_NE(follower, nullptr);
  EXPECT_EQ(follower->controller, nullptr) << "so does its follower";
  FollowerUpdateContext context;
  context.dt = 0.1f;
  // After the stop the follower has no controller to give it a mover or a time. The update must
  // return with handled still false, so that whoever drives the entity knows that nothing was
  // placed.
  follower->UpdateFrame(context, 10.0f);
  EXPECT_FALSE(context.handled) << "a follower of a stopped controller shows nothing";
}

TEST_F(TimelineScript, HandlesKeepTheirMemberObjectsAndPostMessagesTheFollowerHears) {
  ScriptRef controller = Started(false);
  BuildWorld(controller);
  classes[kHandle]->AddMember(NameHash("arrivalObject"), ScriptClass::FieldKind, 0, classes[0x4ded3d5fu]->NameHash());
  std::vector<std::vector<ScriptObject*>> objects, valuesB;
  Record(0x537e321fu, 0x52c636fcu, &objects);
  std::vector<int32_t> valuesSeen;
  vm.ImplementMember(classes[0x537e321fu]->Scope(), 0x44b38c39u,
                     [&](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                       if (argc == 1) valuesSeen.push_back(argv[0].AsInt());
                       return false;
                     });
  ScriptRef message = Make(0x4b01f94cu);
  ScriptRef first, again, second;
  atStep[3] = [&] {
    auto* h = dynamic_cast<MoverHandle*>(CountedNativeOf<TimelineNative>(handleA.Get()));
    // The getter is called twice to show the cache, then the object is destroyed and a third call
    // must notice that. The cached reference alone is not enough, because it still points to the
    // dead object.
    first = h->GetMemberObjectA();
    again = h->GetMemberObjectA();
    vm.KillObject(first.Get());
    second = h->GetMemberObjectA();
    EXPECT_EQ(h->GetMemberObjectB().Get(), nullptr) << "the class declares no second member";
    EXPECT_TRUE(h->OnHostStateB(-1));
    Call(handleA, 0xdf1212c8u, {Obj(message)});
    // The heading is flattened before it is normalised: (0, 3, 2) loses its y and becomes (0, 0,
    // 2), and dividing by its length 2 gives z = 1. Normalising first would leave a z of about
    // 0.55.
    EXPECT_TRUE(h->SetHeadingFlat({0, 3, 2}));
    EXPECT_FLOAT_EQ(NativeOf(controller)->controller.CurrentSnapshot()->movers[0].heading.z, 1.0f);
    EXPECT_TRUE(h->StopNow());
  };
  Frames(controller, 14);
  ASSERT_NE(first.Get(), nullptr);
  EXPECT_EQ(again.Get(), first.Get()) << "a live cached object is given again";
  ASSERT_NE(second.Get(), nullptr);
  EXPECT_NE(second.Get(), first.Get()) << "a destroyed one is made anew";
  EXPECT_EQ(ScriptVm::ClassOfObject(second.Get()), classes[0x4ded3d5fu].Get());
  EXPECT_EQ(valuesSeen, (std::vector<int32_t>{-1})) << "the second value message sends -1 too";
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0][0], message.Get()) << "the object message hands on its object";
  auto* h = dynamic_cast<MoverHandle*>(CountedNativeOf<TimelineNative>(handleA.Get()));
  // The same calls that returned true inside the step now return false. The result tells the
  // caller whether the change was queued, since no error is raised.
  EXPECT_FALSE(h->OnHostStateB(1)) << "outside a step nothing is queued";
  EXPECT_FALSE(h->StopNow());
  EXPECT_FLOAT_EQ(Call(handleA, 0x8f20e8e2u).AsFloat(), 0.0f) << "halted";
  Call(controller, 0x5d768619u);
  atStep.clear();
}

TEST_F(TimelineScript, AHostsStateReachesTheFollowerUnlessItIsNone) {
  ScriptRef controller = Started(false);
  BuildWorld(controller);
  std::vector<int32_t> seen;
  vm.ImplementMember(classes[0x537e321fu]->Scope(), 0xe0aef7f1u,
                     [&](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                       if (argc == 1) seen.push_back(argv[0].AsInt());
                       return false;
                     });
  atStep[3] = [&] {
    // As a grid or the wander area tells it: through the snapshot's owner.
    TimelineSnapshotOwner* owner = NativeOf(controller)->controller.CurrentSnapshot()->owner;
    ASSERT_NE(owner, nullptr);
    // Both states are sent to row 0, first -1 and then 7. Fourteen frames give the display time to
    // pass the step in which they were queued, so a -1 that was going to be handed on would have
    // been recorded.
    owner->OnHostAction(0, -1);
    owner->OnHostAction(0, 7);
  };
  Frames(controller, 14);
  EXPECT_EQ(seen, (std::vector<int32_t>{7})) << "a state of -1 is queued and fires, but tells nothing";
  Call(controller, 0x5d768619u);
  atStep.clear();
}

// The data records' floats and the ride's are amounts that every step or
// frame reads (sway, oscillation, bank, disturbance times and distances,
// branch chances, the ride's bounce): an infinity is refused like no number,
// and the record keeps what it had.
TEST_F(TimelineScript, RecordFloatsThatAreNotFiniteAreRefused) {
  const struct {
    uint32_t record, property;
  } fields[] = {{0xd344ed15u, 0x821677cfu}, {0xd344ed15u, 0xdee5912fu}, {0x9844544fu, 0x253d845fu},
                {0x9844544fu, 0xd8f7e249u}, {0x23b00fb1u, 0x525b0798u}, {0x61372543u, 0x4c124fc8u},
                {0x762c3376u, 0x150de830u}, {0x762c3376u, 0x5ad876dfu}};
  for (const auto& f : fields) {
    SCOPED_TRACE(testing::Message() << std::hex << f.record << " " << f.property);
    ScriptRef record = Make(f.record);
    ScriptValue good = ScriptValue::FromFloat(2.5f);
    // A good value is stored first, so that the read at the end can tell a kept value from a
    // default. The value 2.5 is none of the defaults seen for these records in the neighbouring
    // test.
    EXPECT_FALSE(vm.SetProperty(record.Get(), f.property, &good));
    for (float bad : {INFINITY, -INFINITY, std::nanf("")}) {
      ScriptValue value = ScriptValue::FromFloat(bad);
      EXPECT_TRUE(vm.SetProperty(record.Get(), f.property, &value));
      EXPECT_NE(vm.GetError().code, 0);
      vm.ClearError();
    }
    ScriptValue read;
    EXPECT_FALSE(vm.GetProperty(record.Get(), f.property, &read));
    EXPECT_FLOAT_EQ(read.AsFloat(), 2.5f);
  }
  // The controller's movers take the record's sway as it stands.
  ScriptRef controller = Started(false);
  ScriptRef settings = Make(0xd344ed15u);
  ScriptValue frequency = ScriptValue::FromFloat(INFINITY);
  EXPECT_TRUE(vm.SetProperty(settings.Get(), 0x821677cfu, &frequency));
  vm.ClearError();
  ScriptValue amplitude = ScriptValue::FromFloat(1.5f);
  EXPECT_FALSE(vm.SetProperty(settings.Get(), 0x6a3b87ceu, &amplitude));
  ScriptValue v = Obj(settings);
  EXPECT_FALSE(vm.SetProperty(controller.Get(), 0x774976dfu, &v));
  // The infinite frequency was refused by the record, so the controller sees the untouched 0
  // together with the amplitude that was accepted. Two frames are enough for the settings to be
  // copied into the movers' values.
  Frames(controller, 2);
  EXPECT_FLOAT_EQ(NativeOf(controller)->moverValues.swayAmplitude, 1.5f);
  EXPECT_FLOAT_EQ(NativeOf(controller)->moverValues.swayFrequency, 0.0f);
}

TEST_F(TimelineScript, RideSettingsActionNodesAndTriplesBindTheirFields) {
  ScriptRef ride = Make(0x762c3376u);
  const struct {
    uint32_t hash;
    float value;
  } floats[] = {{0x21e1e8e2u, 0.0f}, {0x150de830u, 1.0f}, {0x687d1643u, 0.0f}, {0xfb4c42d5u, 1.5f}, {0x5ad876dfu, 45.0f}};
  for (const auto& f : floats) {
    ScriptValue v;
    EXPECT_FALSE(vm.GetProperty(ride.Get(), f.hash, &v));
    EXPECT_FLOAT_EQ(v.AsFloat(), f.value) << std::hex << f.hash;
  }
  ScriptValue v = ScriptValue::FromFloat(2.0f);
  EXPECT_FALSE(vm.SetProperty(ride.Get(), 0x21e1e8e2u, &v));
  ScriptRef curve = Make(0x4ded3d5fu);
  v = Obj(curve);
  EXPECT_FALSE(vm.SetProperty(ride.Get(), 0x1d282735u, &v));
  auto* r = dynamic_cast<RideMotionSettings*>(CountedNativeOf<TimelineNative>(ride.Get()));
  // The property's write is looked up in the native field, which is what the ride's motion uses.
  // timeScale was not written and must still hold its 1.0, so the two properties are not bound to
  // the same field.
  EXPECT_FLOAT_EQ(r->phase, 2.0f) << "the ride reads what scripts set";
  EXPECT_FLOAT_EQ(r->timeScale, 1.0f);
  EXPECT_EQ(r->depthWindow.Get(), curve.Get());

  ScriptRef node = Make(0xf6c45e0du);
  v = Obj(curve);
  EXPECT_FALSE(vm.SetProperty(node.Get(), 0x6af285d1u, &v));
  ScriptValue link;
  // Two links of one node are tested by setting one and reading the other. A table that bound both
  // hashes to the same field would hand back the curve here and not null.
  EXPECT_FALSE(vm.GetProperty(node.Get(), 0x4961cb41u, &link));
  EXPECT_EQ(link.AsObject(), nullptr) << "setting link 2 leaves link 1";
  ScriptValue result, extra = ScriptValue::FromInt(1);
  EXPECT_TRUE(vm.InvokeByHash(node.Get(), 0xb38f5d4au, 1, &extra, &result));
  EXPECT_NE(vm.GetError().code, 0) << "a wrong argument count is refused";
}

TEST_F(TimelineScript, ATriplesNativeIsAnActionNodeSoTheNodesMembersServeIt) {
  // The module declares the base as it starts; a triple's class takes the
  // node's table as the script runtime does from that declaration.
  uint32_t bases[4] = {};
  // The base list is fetched into a small array, and the search runs only over the count returned.
  // The entries behind it are zero from the initialiser and are not part of the answer.
  const int32_t count = platform::NativeBaseHashes(0x3b5220abu, bases, 4);
  EXPECT_NE(std::find(bases, bases + count, 0xf6c45e0du), bases + count);
  ScriptRef triple = Make(0x3b5220abu);
  ASSERT_TRUE(ScriptVm::ApplyBindingTable(ActionNodeTable(), classes[0x3b5220abu].Get()));
  // Before, a triple was a bad self for them.
  for (uint32_t method : {0xb38f5d4au, 0x8f9964e4u}) Call(triple, method);
  ScriptRef linked = Make(0x4ded3d5fu);
  ScriptValue v = Obj(linked);
  EXPECT_FALSE(vm.SetProperty(triple.Get(), 0x4961cb41u, &v));
  ScriptValue read;
  EXPECT_FALSE(vm.GetProperty(triple.Get(), 0x4961cb41u, &read));
  EXPECT_EQ(read.AsObject(), linked.Get());
  // The triple has links of its own besides those it inherits. The inherited link was just set, so
  // a null here shows that the two kinds are stored apart even though one native holds both.
  EXPECT_FALSE(vm.GetProperty(triple.Get(), 0x9788bfc1u, &read));
  EXPECT_EQ(read.AsObject(), nullptr) << "the triple's own links stay apart";
}

TEST_F(TimelineScript, PathActionsTakeTokensOfTheirOwnAndWarnAsTheirPathSays) {
  ScriptRef controller = Make(kController);
  TimelineControllerNative* n = NativeOf(controller);
  UseWarningPaths(n);
  const int32_t object = n->TokenOf(Make(0x4ded3d5fu));
  // Objects and path actions draw their tokens from one number space, so a token alone must tell
  // which it is. The arguments name row 0, set 0 and path 1 for the warning action and path 0 for
  // the quiet one.
  const int32_t warns = n->NewPathAction(n->controller, 0, 0, 1, true, 0, Matrix4::Identity());
  const int32_t quiet = n->NewPathAction(n->controller, 0, 0, 0, false, 0, Matrix4::Identity());
  EXPECT_NE(warns, object);
  EXPECT_NE(quiet, warns);
  EXPECT_TRUE(n->QueryAction(n->controller, warns));
  EXPECT_FALSE(n->QueryAction(n->controller, quiet));
  EXPECT_FALSE(n->QueryAction(n->controller, object));
  // A released token answers false like an unknown one. From here its number is free again, which
  // is why the wrap below is tested against the object and the quiet action only.
  n->ReleaseAction(n->controller, warns);
  EXPECT_FALSE(n->QueryAction(n->controller, warns));
  // A wrapped counter skips the tokens still held.
  n->nextToken = object;
  const int32_t next = n->NewToken();
  EXPECT_NE(next, object);
  EXPECT_NE(next, quiet);
  n->controller.SetPathLibrary(nullptr);
}

// A script may queue a path's behaviour itself as a mover's action: it warns
// as the record of the path it holds says, and not once that path is gone.
TEST_F(TimelineScript, AQueuedBehaviourWarnsAsItsOwnPathsRecordSays) {
  ScriptRef controller = Make(kController);
  TimelineControllerNative* n = NativeOf(controller);
  ScriptRef behaviourObject = Make(0x5e19b0d6u), warning = Make(0x2fab5170u), quiet = Make(0x2fab5170u);
  auto* behaviour = dynamic_cast<PathBehaviour*>(CountedNativeOf<TimelineNative>(behaviourObject.Get()));
  auto* record = dynamic_cast<MoverPathNative*>(CountedNativeOf<TimelineNative>(warning.Get()));
  ASSERT_NE(behaviour, nullptr);
  ASSERT_NE(record, nullptr);
  record->secondFlag = 1;
  // The token stays the same while the behaviour's path is changed under it: none, quiet, warning,
  // destroyed. The answers follow each change, so the query reads the path at the time of asking
  // and keeps no copy from when the token was made.
  const int32_t token = n->TokenOf(behaviourObject);
  EXPECT_FALSE(n->QueryAction(n->controller, token)) << "no path";
  behaviour->path.Assign(quiet.Get());
  EXPECT_FALSE(n->QueryAction(n->controller, token));
  behaviour->path.Assign(warning.Get());
  EXPECT_TRUE(n->QueryAction(n->controller, token));
  vm.KillObject(warning.Get());
  EXPECT_FALSE(n->QueryAction(n->controller, token)) << "the path is gone";
}

// The script's update fires the due actions and looks ahead: an action of
// a warning path about to fire marks the entity the mover's follower moves;
// a quiet one does not.
TEST_F(TimelineScript, AWarningActionAboutToFireMarksTheFollowersEntity) {
  ScriptRef controller = Started(false);
  BuildWorld(controller);
  Frames(controller, 3);
  ASSERT_FALSE(filled.empty());
  TimelineControllerNative* n = NativeOf(controller);
  UseWarningPaths(n);
  auto* follower = dynamic_cast<MoverFollower*>(CountedNativeOf<TimelineNative>(filled[0][0]));
  ASSERT_NE(follower, nullptr);
  Entity* entity = Entity::Create("rider");
  follower->SetEntity(entity);
  const int32_t row = follower->moverIndex;
  // The action lies 0.05 seconds ahead of the display: far enough that the update does not fire
  // it, near enough that the look-ahead sees it. It is queued for the base step, which is at or
  // before the steps on display.
  const float soon = n->controller.DisplayTime() + 0.05f;  // within the look-ahead, not yet due
  for (bool warns : {false, true}) {
    SCOPED_TRACE(warns);
    // The mark is reset before each case. The quiet path runs first, so a mark found then could
    // not be left over from the warning one.
    entity->actionImminent = 0;
    const int32_t action = n->NewPathAction(n->controller, row, 0, warns ? 1 : 0, warns, 0, Matrix4::Identity());
    ASSERT_TRUE(n->controller.QueueRowAction(row, soon, n->controller.BaseStep(), action));
    Call(controller, 0x2b89bdabu);
    EXPECT_EQ(entity->actionImminent, warns ? 1 : 0);
  }
  // The follower gives up the entity before the test releases its reference, since the follower
  // and the controller live on until the fixture is torn down.
  follower->SetEntity(nullptr);
  entity->Release();
  n->controller.SetPathLibrary(nullptr);
}

// A path action fires when the display reaches it, steps after its start;
// by then the simulation may have started the same path again. The path's
// behaviour then takes the firing action's own start back: its frame, flag
// and value.
TEST_F(TimelineScript, AFiringPathActionHandsItsOwnStartBackToThePathsBehaviour) {
  ClassRef matrixClass = vm.CreateClass("Matrix4");
  const ScriptSizeCallable matrixSize = [] { return BoxedMatrixPartSize; };
  matrixClass->SetCallbacks(&matrixSize, nullptr, nullptr);
  MatrixClassHandle().ref.Assign(matrixClass.Get());
  struct Unregister {
    ~Unregister() { MatrixClassHandle().ref.Release(); }
  } unregister;
  ScriptRef controller = Started(false);
  BuildWorld(controller);
  Frames(controller, 3);
  ASSERT_FALSE(filled.empty());
  TimelineControllerNative* n = NativeOf(controller);
  auto* follower = dynamic_cast<MoverFollower*>(CountedNativeOf<TimelineNative>(filled[0][0]));
  ASSERT_NE(follower, nullptr);
  const int32_t row = follower->moverIndex;

  ScriptRef pathObject = Make(0x2fab5170u), behaviourObject = Make(0x5a233eb8u), frame;
  const Matrix4 identity = Matrix4::Identity();
  ASSERT_NE(NewScriptMatrix4(&frame, &identity), nullptr);
  auto* behaviour = dynamic_cast<PathBehaviour*>(CountedNativeOf<TimelineNative>(behaviourObject.Get()));
  ASSERT_NE(behaviour, nullptr);
  behaviour->frame = frame;
  // The set is built natively, with the script object and the behaviour attached to the path by
  // hand. This skips the script library and leaves the test in control of when the behaviour is
  // started and with which values.
  auto set = std::make_shared<PathSet>();
  set->setId = 0;
  set->paths = {std::make_shared<MoverPath>()};
  set->paths[0]->scriptObject.Assign(pathObject.Get());
  set->paths[0]->behaviourObject.Assign(behaviourObject.Get());
  library.Load({set});
  n->controller.SetPathLibrary(&library);

  Matrix4 early = Matrix4::Identity(), late = Matrix4::Identity();
  early.SetTranslation({1.0f, 2.0f, 3.0f});
  late.SetTranslation({7.0f, 8.0f, 9.0f});
  // The action keeps the first start: flag true, value 5 and the frame at (1, 2, 3). The next call
  // plays the second start of the same path and overwrites the behaviour with the frame at (7, 8,
  // 9), flag false and value -1, as the check on the value confirms.
  const int32_t action = n->NewPathAction(n->controller, row, 0, 0, true, 5, early);
  n->OnPathBehaviourStarted(n->controller, *set->paths[0], late, false, -1, nullptr);
  ASSERT_EQ(behaviour->value, -1);
  // The time lies one second before the display, so the next update fires the action. Its own
  // start must then be in the behaviour again, all three parts of it, and the path's object with
  // them.
  ASSERT_TRUE(n->controller.QueueRowAction(row, n->controller.DisplayTime() - 1.0f, n->controller.BaseStep(), action));
  Call(controller, 0x2b89bdabu);
  EXPECT_TRUE(n->controller.Rows()[static_cast<size_t>(row)].actions.empty()) << "the action fired";
  const Float3 at = GetBoxedMatrix(&frame)->GetTranslation();
  EXPECT_EQ(at.x, 1.0f);
  EXPECT_EQ(at.y, 2.0f);
  EXPECT_EQ(at.z, 3.0f);
  EXPECT_EQ(behaviour->flag, 1);
  EXPECT_EQ(behaviour->value, 5);
  EXPECT_EQ(behaviour->path.GetAs<ScriptObject>(), pathObject.Get());
  n->controller.SetPathLibrary(nullptr);
}

TEST_F(TimelineScript, MoverHandlesResolveTheirOwnRowAndChangeMoversOnlyInsideASteps) {
  ScriptRef controller = Started(false);
  BuildWorld(controller);
  std::vector<std::vector<ScriptObject*>> valuesA;
  Record(0x537e321fu, 0xe0aef7f1u, &valuesA);
  ScriptRef handleC = Make(kHandle);
  ScriptRef messageA = Make(0xf9b85f0eu), messageNone = Make(0xf9b85f0eu);
  dynamic_cast<HostStateMessage*>(CountedNativeOf<TimelineNative>(messageA.Get()))->value = 5;
  dynamic_cast<HostStateMessage*>(CountedNativeOf<TimelineNative>(messageNone.Get()))->value = -1;
  float expectedTime = 0.0f;
  atStep[3] = [&] {
    Call(handleA, 0x896043eau, {ScriptValue::FromFloat(2.5f)});
    const Mover& m = NativeOf(controller)->controller.CurrentSnapshot()->movers[0];
    EXPECT_FLOAT_EQ(m.baseSpeed, 2.5f) << "speed and base speed";
    // An action is stamped with the moment inside the step at which it was queued. Step 3 ends at
    // 4 x 0.15 = 0.6, and the time the mover has not used yet, its budget and its carry, is taken
    // off that.
    expectedTime = 4 * 0.15f - m.timeBudget - m.carryTime;
    Call(handleA, 0xdf1212c8u, {Obj(messageNone)});
    Call(handleA, 0xdf1212c8u, {Obj(messageA)});
    const MoverRow& row = NativeOf(controller)->controller.Rows()[0];
    // Both messages are queued, also the one whose value is -1. The difference shows only when
    // they fire: one entry in valuesA at the end, from the value 5.
    ASSERT_EQ(row.actions.size(), 2u);
    EXPECT_FLOAT_EQ(row.actions.back().time, expectedTime);
    EXPECT_EQ(row.actions.back().step, 3);
  };
  atStep[4] = [&] { Call(handleB, 0xe84664c8u); };
  atStep[5] = [&] { Call(controller, 0x78ac745bu, {Vec({1, 0, 1}), ScriptValue::FromFloat(0.5f), Obj(handleC)}); };
  atStep[6] = [&] {
    Call(handleC, 0x896043eau, {ScriptValue::FromFloat(3.0f)});
    // By step 6 the row belongs to handle C. The write through handle B must not reach it, which
    // is checked by reading 3.0 through C at the end and not 7.0.
    Call(handleB, 0x896043eau, {ScriptValue::FromFloat(7.0f)});  // stale: refused
  };
  Frames(controller, 14);
  const int32_t rowB = Call(handleB, 0x02628345u).AsInt();
  ASSERT_EQ(Call(handleC, 0x02628345u).AsInt(), rowB) << "the removed mover's row is reused";
  EXPECT_FLOAT_EQ(Call(handleC, 0x8f20e8e2u).AsFloat(), 3.0f);
  EXPECT_FLOAT_EQ(Call(handleB, 0x8f20e8e2u).AsFloat(), 0.0f) << "the old handle no longer resolves";
  EXPECT_EQ(Call(handleB, 0xedbd472au).AsInt(), -1);
  EXPECT_FALSE(Call(handleB, 0xfe903472u, {ScriptValue::FromFloat(0.0f), ScriptValue::FromFloat(10.0f)}).AsBool());
  EXPECT_FLOAT_EQ(Call(handleA, 0x8f20e8e2u).AsFloat(), 2.5f);
  EXPECT_TRUE(Call(handleA, 0xfe903472u, {ScriptValue::FromFloat(0.0f), ScriptValue::FromFloat(10.0f)}).AsBool())
      << "within the remaining distance";
  // The fired value message reached the follower; the -1 one called nothing.
  ASSERT_EQ(valuesA.size(), 1u);
  // Outside a step a change is refused; a read of the step answers its default.
  Call(handleA, 0x896043eau, {ScriptValue::FromFloat(9.0f)});
  EXPECT_FLOAT_EQ(Call(handleA, 0x8f20e8e2u).AsFloat(), 2.5f);
  EXPECT_FLOAT_EQ(Call(handleA, 0x7585c62fu).AsFloat(), 0.0f);
  // The follower keeps its mover's samples and shows the display time's pose.
  ASSERT_FALSE(filled.empty());
  ScriptRef follower(filled[0][0]);
  ASSERT_NE(follower.Get(), nullptr);
  auto* f = dynamic_cast<MoverFollower*>(CountedNativeOf<TimelineNative>(follower.Get()));
  ASSERT_NE(f, nullptr);
  // The lower bound is what a pose between two samples needs. The upper bound of 8 after 14 frames
  // shows that old samples are removed as the display passes them and the history does not grow
  // with time.
  EXPECT_GE(f->samples.count, 2);
  EXPECT_LE(f->samples.count, 8) << "the samples the display passed are trimmed";
  EXPECT_TRUE(Call(follower, 0x52ddb65fu).AsBool());
  EXPECT_EQ(Call(follower, 0x6c77fe3cu).AsObject(), handleA.Get());
  EXPECT_NE(Call(follower, 0x36e27d6cu).AsObject(), nullptr);
  // The step script lists the handles of the rows whose followers live.
  EXPECT_EQ(Call(stepScript, 0x639b7627u).AsObject(), controller.Get());
  ScriptRef listed(Call(stepScript, 0x68c73e8au).AsObject());
  ASSERT_NE(GetScriptArray(listed), nullptr);
  ASSERT_EQ(GetScriptArray(listed)->Count(), 2);
  // The list is in row order: A in the first row, C in the row that B left. B itself is missing,
  // as its mover has ended, even though its follower was announced too.
  EXPECT_EQ(GetScriptArray(listed)->At(0).AsObject(), handleA.Get());
  EXPECT_EQ(GetScriptArray(listed)->At(1).AsObject(), handleC.Get());
  for (const auto& row : filled) vm.KillObject(row[0]);
  ScriptRef none(Call(stepScript, 0x68c73e8au).AsObject());
  ASSERT_NE(GetScriptArray(none), nullptr);
  EXPECT_EQ(GetScriptArray(none)->Count(), 0);
  vm.KillObject(controller.Get());
  EXPECT_FALSE(Call(handleA, 0x52ddb65fu).AsBool());
  EXPECT_FLOAT_EQ(Call(handleA, 0x8f20e8e2u).AsFloat(), 0.0f);
}

// A new slot amplitude drops the target drawn for the old one, so the next
// update draws again at the new size; the blend under way keeps its start.
TEST_F(TimelineScript, ANewSlotAmplitudeDropsTheDrawnTargetAndKeepsTheBlend) {
  ScriptRef follower = Make(0x537e321fu);
  auto* f = dynamic_cast<MoverFollower*>(CountedNativeOf<TimelineNative>(follower.Get()));
  ASSERT_NE(f, nullptr);
  // The offsets are set natively to values that differ from one another, so each later check shows
  // which of the three the call touched: the target is cleared, the start and the current offset
  // are kept.
  f->slotOffset.fromOffset = {0.2f, 0.0f, 0.1f};
  f->slotOffset.currentOffset = {0.3f, 0.1f, 0.1f};
  f->slotOffset.targetOffset = {0.4f, 0.2f, 0.1f};
  Call(follower, 0x7adf84b6u, {Vec({0.4f, 0.5f, 0.3f})});
  EXPECT_FLOAT_EQ(f->slotOffset.amplitude.y, 0.5f);
  EXPECT_FLOAT_EQ(f->slotOffset.targetOffset.x, 0.0f);
  EXPECT_FLOAT_EQ(f->slotOffset.targetOffset.y, 0.0f) << "drawn again at the new amplitude";
  EXPECT_FLOAT_EQ(f->slotOffset.fromOffset.x, 0.2f) << "the blend goes on from its start";
  EXPECT_FLOAT_EQ(f->slotOffset.currentOffset.x, 0.3f);
  // A vector too short to spread anything turns the offset off.
  Call(follower, 0x7adf84b6u, {Vec({0.0f, 0.0f, 0.0f})});
  EXPECT_FLOAT_EQ(f->slotOffset.amplitude.x, 0.0f);
}

// With no timeline to give a display time, placing at once shows the newest
// sample, wherever the held history lies in time.
TEST_F(TimelineScript, PlacingAtOnceWithoutATimelineShowsTheNewestSample) {
  Entity* entity = Entity::Create("follower");
  // The three start times place the same pair of samples at the origin, far from it and at a
  // fraction. A fallback time of 0 would show the older sample or none in the later cases, so the
  // result must come from the samples' own times.
  for (float start : {0.0f, 1000.0f, 888.5f}) {
    SCOPED_TRACE(start);
    ScriptRef follower = Make(0x537e321fu);
    auto* f = dynamic_cast<MoverFollower*>(CountedNativeOf<TimelineNative>(follower.Get()));
    ASSERT_NE(f, nullptr);
    f->SetEntity(entity);
    MoverSample older, newest;
    older.time = start;
    older.position = {0, 0, 0};
    older.heading = {0, 0, 1};
    newest.time = start + 1.0f;
    newest.position = {4, 0, 0};
    newest.heading = {1, 0, 0};
    f->PushSample(older);
    f->PushSample(newest);
    Call(follower, 0x2ed77582u);
    const Matrix4& m = entity->WorldMatrix();
    EXPECT_NEAR(m.GetTranslation().x, 4.0f, 1e-4f);
    // Row 2 of the matrix is the forward axis, so the newest heading (1, 0, 0) appears as 1 in its
    // first column and 0 in its third. The older heading (0, 0, 1) would give the reverse.
    EXPECT_NEAR(m.m[2][0], 1.0f, 1e-4f) << "the newest sample's heading";
    EXPECT_NEAR(m.m[2][2], 0.0f, 1e-4f);
    f->ReleaseEntity();
    // One entity serves the three cases, so its matrix is put back to the default. Without this a
    // case that placed nothing would still find the position of the case before it.
    entity->SetWorldMatrix(Matrix4());
  }
  entity->Release();
}

TEST_F(TimelineScript, TheFirstUpdateToReachAPosePostsTheFirstUpdateCall) {
  std::vector<std::vector<ScriptObject*>> heard;
  Record(0x537e321fu, kFollowerFirstUpdateMember, &heard);
  Entity* entity = Entity::Create("follower");
  ScriptRef follower = Make(0x537e321fu);
  auto* f = dynamic_cast<MoverFollower*>(CountedNativeOf<TimelineNative>(follower.Get()));
  ASSERT_NE(f, nullptr);
  f->SetEntity(entity);
  FollowerUpdateContext context;
  context.dt = 0.5f;
  MoverSample sample;
  sample.time = 0.0f;
  sample.position = {0, 0, 0};
  sample.heading = {0, 0, 1};
  sample.grounded = 0;
  f->PushSample(sample);
  // One sample alone gives no pose, so the first-update call must not be used up here. With a
  // second sample at time 10 the display time 1 lies between the two and the entity can be placed.
  f->UpdateAt(context, 1.0f, 1.0f, nullptr, nullptr);
  // The call is posted to the event queue and not made directly, so the queue is pumped before
  // each look at the list. Without the pump the list would be empty in either case.
  vm.EventQueue().Pump();
  EXPECT_TRUE(heard.empty()) << "an update that reaches no pose is not the first";
  sample.time = 10.0f;
  f->PushSample(sample);
  f->UpdateAt(context, 1.0f, 1.0f, nullptr, nullptr);
  vm.EventQueue().Pump();
  ASSERT_EQ(heard.size(), 1u) << "posted by the first update that places the entity";
  f->UpdateAt(context, 1.0f, 1.0f, nullptr, nullptr);
  vm.EventQueue().Pump();
  EXPECT_EQ(heard.size(), 1u) << "and by no later one";
  f->ReleaseEntity();
  entity->Release();
}

TEST_F(TimelineScript, AFinishedEntryPathQueuesThePathsObjectOnTheMoversHandle) {
  for (bool local : {false, true}) {
    ScriptRef controller = Started(local);
    BuildWorld(controller);
    // Set 29 holds two paths, the second of which goes; the library is the
    // controller's.
    ScriptRef path = Make(0x2fab5170u), gone = Make(0x2fab5170u), set = Make(0xfb089387u), paths;
    ASSERT_TRUE(NewScriptArray(&paths, ScriptType::Object("MoverPath")));
    GetScriptArray(paths)->PushBack(Obj(path));
    GetScriptArray(paths)->PushBack(Obj(gone));
    ScriptValue v = Obj(paths);
    EXPECT_FALSE(vm.SetProperty(set.Get(), 0xcbe97e34u, &v));
    v = ScriptValue::FromInt(kEntryPathSetFront);
    EXPECT_FALSE(vm.SetProperty(set.Get(), 0x4c420ce5u, &v));
    ScriptRef library = Make(0xc19ee743u), map;
    ASSERT_TRUE(NewScriptMap(&map, ScriptType::Object("PathSet")));
    GetScriptMap(map)->entries.InsertOrAssign(EngineString("entry"), Obj(set));
    Call(library, 0xae96008bu, {Obj(map)});
    v = Obj(library);
    EXPECT_FALSE(vm.SetProperty(controller.Get(), 0x5caaef44u, &v));
    // The second path is destroyed after the library was loaded, so the library holds an entry
    // whose object is gone. An object destroyed before loading would test the loading instead.
    vm.KillObject(gone.Get());

    std::vector<ScriptObject*> queued;
    atStep[3] = [&] {
      TimelineControllerNative* n = NativeOf(controller);
      // As a grid's announcement reaches it: through the snapshot's owner.
      TimelineSnapshotOwner* owner = n->controller.CurrentSnapshot()->owner;
      ASSERT_NE(owner, nullptr);
      // The three indexes stand for a live path, the path whose object went and a place the set
      // does not have. The actions are turned back into objects inside the step, before the
      // display can fire them and empty the list.
      for (int32_t index : {0, 1, 2}) owner->OnGridPathAction(0, kEntryPathSetFront, index);
      for (const RowAction& a : n->controller.Rows()[0].actions) queued.push_back(n->ObjectOf(a.action));
    };
    Frames(controller, 10);
    if (local) {
      EXPECT_TRUE(queued.empty()) << "the local side queues no actions";
    } else {
      // Neither the gone path's object nor a path the set lacks is queued.
      EXPECT_EQ(queued, (std::vector<ScriptObject*>{path.Get()}));
    }
    Call(controller, 0x5d768619u);
    atStep.clear();
    filled.clear();
  }
}

TEST_F(TimelineScript, ABranchPointOrALandingWhosePathsObjectWentDoesNothing) {
  ScriptRef controller = Started(false);
  BuildWorld(controller);
  // Set 0 (gate 0's tag) holds a live path and one whose object goes; so do
  // the extra paths of the landings.
  auto array = [this](std::vector<ScriptRef>* objects) {
    ScriptRef out;
    EXPECT_TRUE(NewScriptArray(&out, ScriptType::Object("MoverPath")));
    for (int i = 0; i < 2; ++i) {
      objects->push_back(Make(0x2fab5170u));
      GetScriptArray(out)->PushBack(Obj(objects->back()));
    }
    return out;
  };
  std::vector<ScriptRef> paths, extras;
  ScriptRef set = Make(0xfb089387u), library = Make(0xc19ee743u), map;
  ScriptValue v = Obj(array(&paths));
  EXPECT_FALSE(vm.SetProperty(set.Get(), 0xcbe97e34u, &v));
  v = ScriptValue::FromInt(0);
  EXPECT_FALSE(vm.SetProperty(set.Get(), 0x4c420ce5u, &v));
  v = Obj(array(&extras));
  EXPECT_FALSE(vm.SetProperty(library.Get(), 0x75f18133u, &v));
  ASSERT_TRUE(NewScriptMap(&map, ScriptType::Object("PathSet")));
  GetScriptMap(map)->entries.InsertOrAssign(EngineString("zero"), Obj(set));
  Call(library, 0xae96008bu, {Obj(map)});
  v = Obj(library);
  EXPECT_FALSE(vm.SetProperty(controller.Get(), 0x5caaef44u, &v));
  // The second entry of both lists goes after the library has them. Index 1 therefore means a lost
  // object for the branch and for the landing alike, and index 0 a live one.
  vm.KillObject(paths[1].Get());
  vm.KillObject(extras[1].Get());

  struct Seen {
    size_t actions;
    uint8_t notify;
  };
  std::vector<Seen> seen;
  atStep[3] = [&] {
    TimelineController& c = NativeOf(controller)->controller;
    Mover& m = c.CurrentSnapshot()->movers[0];
    auto record = [&] { seen.push_back({c.Rows()[0].actions.size(), m.landNotify}); };
    // Without branch chances a branch point clears the landing notice; one
    // whose path went leaves it, as it queues nothing.
    for (int32_t path : {1, 0}) {
      m.landNotify = 1;
      c.OnBranchReached(0, 0, path);
      record();
    }
    m.landNotify = m.landFlag = 0;
    // For a landing the mover's variant chooses the extra path. Variant 1 leads to the lost object
    // and adds nothing; variant 0 leads to the live one and adds the second action.
    for (int16_t variant : {1, 0}) {
      m.variant = variant;
      c.OnLanded(0);
      record();
    }
  };
  Frames(controller, 10);
  ASSERT_EQ(seen.size(), 4u);
  // The pairs are the queue length and the notice after each call: a lost branch (0, 1), a live
  // branch (1, 0), a lost landing (1, 0) and a live landing (2, 0). The length is a running total,
  // as nothing fires inside the step.
  const Seen expected[] = {{0, 1}, {1, 0}, {1, 0}, {2, 0}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(seen[i].actions, expected[i].actions) << i;
    EXPECT_EQ(seen[i].notify, expected[i].notify) << i;
  }
  Call(controller, 0x5d768619u);
  atStep.clear();
}

TEST_F(TimelineScript, FlagMessagesQueueOnTheRemoteSideOnly) {
  // The local side writes a step marker whenever it is asked for records.
  vm.ImplementMember(classes[kController]->Scope(), 0x45928fcau,
                     [this](ScriptVm*, ScriptObject* self, int32_t, ScriptValue*, ScriptValue*) {
                       ScriptValue ignored;
                       vm.InvokeByHash(self, 0xede9304cu, 0, nullptr, &ignored);
                       return false;
                     });
  for (bool local : {false, true}) {
    ScriptRef controller = Started(local);
    BuildWorld(controller);
    // 99 is a count neither side can produce here, so a callback that did not run fails the check
    // on both sides. A start at 0 would pass unnoticed on the local side.
    size_t queued = 99;
    atStep[3] = [&] {
      TimelineControllerNative* n = NativeOf(controller);
      n->OnMoverFlag(n->controller, 0, true);
      queued = n->controller.Rows()[0].actions.size();
    };
    Frames(controller, 10);
    EXPECT_EQ(queued, local ? 0u : 1u) << (local ? "local" : "remote");
    Call(controller, 0x5d768619u);
    atStep.clear();
    filled.clear();
  }
}

TEST_F(TimelineScript, HostValueMessagesQueueOnTheRemoteSideOnly) {
  vm.ImplementMember(classes[kController]->Scope(), 0x45928fcau,
                     [this](ScriptVm*, ScriptObject* self, int32_t, ScriptValue*, ScriptValue*) {
                       ScriptValue ignored;
                       vm.InvokeByHash(self, 0xede9304cu, 0, nullptr, &ignored);
                       return false;
                     });
  for (bool local : {false, true}) {
    ScriptRef controller = Started(local);
    BuildWorld(controller);
    size_t queued = 99;
    bool posted = !local;
    atStep[3] = [&] {
      TimelineControllerNative* n = NativeOf(controller);
      auto* h = dynamic_cast<MoverHandle*>(CountedNativeOf<TimelineNative>(handleA.Get()));
      ASSERT_NE(h, nullptr);
      posted = h->OnHostStateB(4);
      // The first value message comes from a grid or the wander area.
      n->controller.CurrentSnapshot()->owner->OnHostAction(0, 7);
      queued = n->controller.Rows()[0].actions.size();
    };
    Frames(controller, 10);
    EXPECT_EQ(posted, !local) << (local ? "local" : "remote");
    EXPECT_EQ(queued, local ? 0u : 2u) << (local ? "local" : "remote");
    Call(controller, 0x5d768619u);
    atStep.clear();
    filled.clear();
  }
}

}  // namespace
}  // namespace engine
