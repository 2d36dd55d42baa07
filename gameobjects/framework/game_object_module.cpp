/*
 * Starts and stops the game-object module and its node timing half, and chains them with the
 * component script, secondary motion and console graph modules. Script classes go in through
 * callbacks handed to RequestScriptRegistration, so they can reach an environment that is
 * installed later. File-level flags and one callback id record what was hooked into the frame and
 * the periodic thread; start-up tests them to avoid adding twice, and shutdown tests them to
 * remove only what was added. The combined shutdown runs the modules in the reverse of their
 * start-up order.
 */
#include "gameobjects/framework/game_object_module.h"

#include "gameobjects/components/component_module.h"
#include "core/components/effect_list.h"
#include "core/jobs/frame_tick.h"
#include "core/reflection/class_desc.h"
#include "core/reflection/object_type_registry.h"
#include "core/startup/program_entry.h"
#include "diagnostics/graphs/background_ticks.h"
#include "engine/application.h"
#include "engine/script/script_environment.h"
#include "engine/script/value_resolvers.h"
#include "gameobjects/bones/secondary_motion.h"
#include "gameobjects/components/empty_descriptors.h"
#include "gameobjects/components/kinematic_transform.h"
#include "gameobjects/components/node_timing.h"
#include "gameobjects/debug/console_graphs.h"
#include "gameobjects/framework/framework_services.h"
#include "gameobjects/game_object.h"
#include "gameobjects/registration.h"
#include "gameobjects/script/game_object_classes.h"
#include "gameobjects/script/global_functions.h"
#include "gameobjects/script/object_lookup.h"
#include "core/objects/ui_class_desc.h"
#include "engine/hook_directory.h"
#include "gameobjects/world/world_environment_objects.h"
#include "gameobjects/world/world_volume_sources.h"

namespace engine {

namespace {

// The script side of the first half, once per environment.
void RegisterGameObjectScripting(ScriptEnvironment* environment) {
  // A handler already present under the class hash means this environment has been served, so a
  // repeated request returns here. The test looks at the environment rather than at a static flag,
  // so a fresh environment gets the full set again.
  if (environment == nullptr || environment->HandlerCount(GameObjectClassHash) > 0) return;
  RegisterComponentAndObjectClasses(environment);
  RegisterClassFinalizers(environment);
  RegisterGameObjectFunctionBinders(environment);
  RegisterSpawnerClass(environment);
}

void RegisterNodeTimingScripting(ScriptEnvironment* environment) {
  if (environment == nullptr || environment->HandlerCount(NodeTimingComponentClassHash) > 0) return;
  RegisterNodeTimingComponentClass(environment);
}

// Each flag keeps the answer of AppendPostFrameCallback, so an append that failed is tried again
// at the next start-up and shutdown removes only a callback that was really added.
bool g_frameCheckInstalled = false;
bool g_kinematicStepInstalled = false;
// 0 can mean "not added" because AddPeriodicCallback gives ids above 0. Without this test a second
// start-up would run the background ticks twice in each pass.
int32_t g_backgroundTicksEntry = 0;  // the periodic entry that runs the background tick list

// The effect list's named values come from the object whose script runs.
CompositeObject* ScriptContextObject() { return CurrentContextObject(); }

}  // namespace

// The condition compares the function registered under the name with ours, so it is false both
// before start-up and when another resolver has the name.
ENGINE_HOOK_SLOT(ObjectReferenceResolver, "game objects",
                 FindValueResolver(ObjectReferenceResolverName) == &ResolveObjectReference);

bool InitGameObjectModule() {
  AddDescriptorTypeProperty(DescriptorTypeForm::TypedDescriptor, GetModuleClassDesc(), TypedDescriptorClassName,
                            DescriptorTypeCategory);
  AddDescriptorTypeProperty(DescriptorTypeForm::ObjectType, GetNavClassDesc(), ObjectTypeClassName,
                            DescriptorTypeCategory);
  RequestScriptRegistration(&RegisterGameObjectScripting);
  RegisterValueResolver(ObjectReferenceResolverName, &ResolveObjectReference);
  SetContextObjectSource(&ScriptContextObject);
  InstallWorldVolumeSources();
  InstallWorldEnvironmentObjects();
  AddSpawnerDescriptorMember(GetUiClassDesc());
  RegisterKinematicTransform();
  if (!g_kinematicStepInstalled) g_kinematicStepInstalled = AppendPostFrameCallback(&StepKinematicTransformsForFrame);
  DeclareEmptyDescriptorTypes();
  // The periodic thread also walks the background tick list, which modules
  // below this one fill (the online service's tick among its entries).
  if (g_backgroundTicksEntry == 0) g_backgroundTicksEntry = AddPeriodicCallback(PeriodicCallback(&RunBackgroundTicks));
  // The tick entry is added before the thread starts, so the first pass already includes it. The
  // answer is ignored because false only means that the thread runs already.
  StartPeriodicCallbackThread();
  return true;
}

void ShutdownGameObjectModule() {
  // Stopping joins the thread, so no pass is in progress while the entries and registrations below
  // are taken away.
  StopPeriodicCallbackThread();
  if (g_kinematicStepInstalled) RemovePostFrameCallback(&StepKinematicTransformsForFrame);
  g_kinematicStepInstalled = false;
  if (g_backgroundTicksEntry != 0) RemovePeriodicCallback(g_backgroundTicksEntry);
  g_backgroundTicksEntry = 0;
  // The request is withdrawn before the classes are, so an environment installed later is not
  // given the classes of a module that has shut down.
  CancelScriptRegistration(&RegisterGameObjectScripting);
  UnregisterSpawnerClass(GetScriptEnvironment());
  UnregisterGameObjectFunctionBinders(GetScriptEnvironment());
  UnregisterComponentAndObjectClasses(GetScriptEnvironment());
  UnregisterValueResolver(ObjectReferenceResolverName, &ResolveObjectReference);
  // Another source may have been set since start-up; only our own is cleared.
  if (GetContextObjectSource() == &ScriptContextObject) SetContextObjectSource(nullptr);
  RemoveWorldEnvironmentObjects();
  RemoveWorldVolumeSources();
  // The class registries keep their classes: live descriptors point at
  // their records until the process ends.
}

bool InitNodeTimingModule(bool headless) {
  SetNodeTimingHeadless(headless);
  RequestScriptRegistration(&RegisterNodeTimingScripting);
  AddDescriptorTypeProperty(DescriptorTypeForm::NodeTiming, GetModuleClassDesc(), NodeTimingDescriptorClassName,
                            DescriptorTypeCategory);
  // Game objects make their components through the part factory.
  if (PropertyDesc* property = GetModuleClassDesc()->FindProperty(NodeTimingDescriptorClassName)) {
    // The property is looked up under the name added just above, so this must follow
    // AddDescriptorTypeProperty. A factory that is already set is kept.
    if (property->createPart == nullptr) property->createPart = &NewNodeTimingPart;
  }
  // A headless start adds no frame check and leaves the flag false, so a later start that is not
  // headless can still add it.
  if (!headless && !g_frameCheckInstalled) g_frameCheckInstalled = AppendPostFrameCallback(&CheckLiveNodeTimingComponents);
  InstallNodeTimingEngineHooks();
  return true;
}

void ShutdownNodeTimingModule() {
  SetNodeTimingHeadless(false);
  CancelScriptRegistration(&RegisterNodeTimingScripting);
  UnregisterNodeTimingComponentClass(GetScriptEnvironment());
  if (g_frameCheckInstalled) RemovePostFrameCallback(&CheckLiveNodeTimingComponents);
  g_frameCheckInstalled = false;
  RemoveNodeTimingEngineHooks();
  // Nodes that still draw with one keep their own counts.
  ClearNodeRenderObjects();
}

bool InitGameObjectModules(ServiceRegistry*) {
  const Application* app = GetCurrentApplication();
  // Without a current application the modules start as not headless.
  const bool headless = app != nullptr && app->IsHeadless();
  // The first false ends the chain. The two inits at its head always return true, so it can stop
  // at the component script module at the earliest; the modules started before that point are not
  // shut down here.
  return InitGameObjectModule() && InitNodeTimingModule(headless) && InitComponentScriptModule() &&
         InitSecondaryMotionModule() && InitConsoleGraphs();
}

void ShutdownGameObjectModules(ServiceRegistry*) {
  ShutdownConsoleGraphs();
  ShutdownSecondaryMotionModule();
  ShutdownComponentScriptModule();
  ShutdownNodeTimingModule();
  ShutdownGameObjectModule();
}

}  // namespace engine
