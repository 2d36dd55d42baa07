/*
 * Brings the navigation up and takes it down around one state record. Start-up creates that record
 * first, then runs the inner module's init, provides the script class for link handles, puts one
 * record into each of four registries and runs the built-in demos, whose figures go to the run
 * report. Shutdown reads the registries' counts while the state still stands, closes the inner
 * module and destroys the state last.
 */
#include "world/navigation/navigation_module.h"

#include <cstdio>

#include "core/startup/module_support.h"
#include "engine/script/script_environment.h"
#include "world/navbuild/nav_build_demo.h"
#include "world/navbuild/nav_document_demo.h"
#include "world/navigation/nav_character.h"
#include "world/navigation/nav_demo.h"
#include "world/navigation/nav_link_detector.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_module.h"
#include "world/navigation/nav_script_classes.h"
#include "engine/run_report.h"

namespace engine {

namespace {

// The module's own fatal message.
constexpr const char* OwnShortText = "Navigation state";
constexpr const char* OwnMessage = "The navigation module could not create its state.";

// The module's singleton state, alive from init to shutdown: one record in
// each registry, so that the start-up shows the registries running.
struct NavigationModuleState {
  // The class of the link handles that markers carry, made in the program's
  // VM: the module owns it while it runs.
  ClassRef handleClass;
  NavLibraryRecord libraryRecord;
  NavPathFollower follower;
  NavLibraryClient client;
  NavRegisteredRecord registered;
};

NavigationModuleState* g_state = nullptr;

}  // namespace

bool NavigationModule::Init(ServiceRegistry*) {
  if (!FinishCheckedInit(CreateModuleState(g_state), OwnShortText, OwnMessage)) return false;
  // A failure here leaves g_state in place; it is Shutdown that destroys it.
  if (!NavModuleInit()) return false;
  // The class is made only when a VM exists and no handle class is set yet. Otherwise handleClass
  // stays empty, which tells Shutdown that there is nothing of its own to take back.
  if (ScriptEnvironment* environment = GetScriptEnvironment();
      environment != nullptr && environment->Vm() != nullptr && GetNavHandleClass() == nullptr) {
    g_state->handleClass = environment->Vm()->CreateClass("NavLinkHandle");
    SetNavHandleClass(g_state->handleClass.Get());
  }
  NavModuleGlobals& g = GetNavModuleGlobals();
  AddRunReportF("navigation", "%d class handlers, %d binders (%d classes, %d functions,%s)",
              g.bodyHandlers + g.trackingHandlers + g.edgeWatchHandlers + g.outlineHandlers + g.featureHandlers,
              g.binders + g.outlineBinders, NavScriptClassCount,
              NavGlobalFunctionCount, GetScriptEnvironment() != nullptr ? " lazily bound" : " no script environment");
  // The registries receive the addresses of members of g_state, so the state has to outlive their
  // last update.
  g.registry1->Add(&g_state->libraryRecord);
  g.registry2->Add(&g_state->follower);
  g.registry3->Add(&g_state->client);
  g.registry4->Add(&g_state->registered);
  // The queries on the built-in test grid, as a start-up check.
  constexpr int32_t DemoGrid = 64;
  // The demo results are only reported: a poor figure here or below does not make Init fail.
  const int32_t corners = RunNavGridDemo(DemoGrid);
  AddRunReportF("navigation", "grid path %dx%d: %d corners", DemoGrid, DemoGrid, corners);
  const NavTrackingDemoResult tracking = RunNavTrackingDemo(DemoGrid);
  AddRunReportF("navigation", "%d markers, %d ledge edges, link graph %d nodes (%d copied)",
              tracking.markersLocated, tracking.edges, tracking.nodesBefore, tracking.nodesAfter);
  const NavLinkDemoResult linkDemo = RunNavLinkDemo(16);
  AddRunReportF("navigation", "link %d %.2f m ahead (%d refused)",
              linkDemo.reported, linkDemo.distance, linkDemo.reportedWhenRefused);
  const NavCharacterDemoResult walk = RunNavCharacterDemo();
  AddRunReportF("navigation",
                "a sample's own walk: character walked %.1f m, arrived in its frame %d, link %d %.2f m ahead, %s",
              walk.walked, walk.arrivedFrame, walk.link, walk.linkDistance,
              walk.crossed ? "crossed it" : "did not cross it");
  const NavScriptApiDemoResult api = RunNavScriptApiDemo(DemoGrid);
  AddRunReportF("navigation", "script: %d classes, %d methods, %d properties, %d members, %d functions, path %d points %.1f m",
              api.classes, api.methods, api.properties, api.members, api.functions, api.pathPoints, api.pathLength);
  AddRunReportF("navigation", "build document %s after 3 forms",
              NavDocumentSurvivesThreeForms(FilledNavDocument()) ? "equal" : "differs");
  constexpr int32_t DemoCells = 24;
  const NavBuildDemoResult built = RunNavBuildDemo(DemoCells);
  AddRunReportF("navigation", "built %d faces from %d triangles, second request %s", built.faces, built.triangles,
              built.reused ? "reused" : "rebuilt");
  return true;
}

void NavigationModule::Shutdown(ServiceRegistry*) {
  // Without a first registry there are no counts worth reporting, as after an init that stopped
  // early. The counts must be read before the state that holds them goes.
  if (g_state != nullptr && GetNavModuleGlobals().registry1 != nullptr) {
    const NavigationModuleState& s = *g_state;
    AddRunReportF("navigation", "registries ran %d/%d/%d/%d times", s.libraryRecord.updates,
                s.follower.updates, s.client.updates, s.registered.updates);
  }
  NavModuleShutdown();
  NavServiceState::Reset();
  // The global is cleared only while it still names this module's class, so a class set by other
  // code stays. This has to come before the state is destroyed, because handleClass goes with it
  // and the global holds just the plain pointer.
  if (g_state != nullptr && g_state->handleClass && GetNavHandleClass() == g_state->handleClass.Get())
    SetNavHandleClass(nullptr);
  // Last, since both the registered records and the class reference live inside the state.
  DestroyModuleState(g_state);
}

}  // namespace engine
