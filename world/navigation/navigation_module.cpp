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

namespace engine {

namespace {

// The module's own fatal message.
constexpr const char* OwnShortText = "Navigation state";
constexpr const char* OwnMessage = "The navigation module could not create its state.";

// The module's singleton state, alive from init to shutdown: one record in
// each registry, so that the start-up shows the registries running.
struct NavigationModuleState {
  NavLibraryRecord libraryRecord;
  NavPathFollower follower;
  NavLibraryClient client;
  NavRegisteredRecord registered;
};

NavigationModuleState* g_state = nullptr;

}  // namespace

bool NavigationModule::Init(ServiceRegistry*) {
  if (!FinishCheckedInit(CreateModuleState(g_state), OwnShortText, OwnMessage)) return false;
  if (!NavModuleInit()) return false;
  NavModuleGlobals& g = GetNavModuleGlobals();
  std::printf("navigation: %d class handlers and %d function binders registered (%d classes, %d functions;%s)\n",
              g.bodyHandlers + g.trackingHandlers + g.edgeWatchHandlers, g.binders, NavScriptClassCount,
              NavGlobalFunctionCount, GetScriptEnvironment() != nullptr ? " lazily bound" : " no script environment");
  g.registry1->Add(&g_state->libraryRecord);
  g.registry2->Add(&g_state->follower);
  g.registry3->Add(&g_state->client);
  g.registry4->Add(&g_state->registered);
  // The queries on the built-in test grid, as a start-up check.
  constexpr int32_t DemoGrid = 64;
  const int32_t corners = RunNavGridDemo(DemoGrid);
  std::printf("navigation: path across a %d x %d grid with a wall: %d corners\n", DemoGrid, DemoGrid, corners);
  std::printf("navigation: an agent walked across the grid and arrived in frame %d\n", RunNavAgentDemo(DemoGrid));
  const NavTrackingDemoResult tracking = RunNavTrackingDemo(DemoGrid);
  std::printf("navigation: %d markers tracked, %d ledge edges, link graph of %d nodes and %d after a stream copy\n",
              tracking.markersLocated, tracking.edges, tracking.nodesBefore, tracking.nodesAfter);
  const NavLinkDemoResult linkDemo = RunNavLinkDemo(16);
  std::printf("navigation: a link detector reports link %d %.2f m ahead of a walker (%d with its category refused)\n",
              linkDemo.reported, linkDemo.distance, linkDemo.reportedWhenRefused);
  const NavCharacterDemoResult walk = RunNavCharacterDemo();
  std::printf("navigation: a character walked %.1f m to its target in frame %d; a detector reported link %d %.2f m "
              "ahead of it on the way\n",
              walk.walked, walk.arrivedFrame, walk.link, walk.linkDistance);
  const NavScriptApiDemoResult api = RunNavScriptApiDemo(DemoGrid);
  std::printf("navigation: %d script classes bound with %d methods, %d properties and %d script members, %d "
              "functions; a path of %d points, %.1f m, between the mesh points they found\n",
              api.classes, api.methods, api.properties, api.members, api.functions, api.pathPoints, api.pathLength);
  std::printf("navbuild: document %s after 3 forms\n",
              NavDocumentSurvivesThreeForms(FilledNavDocument()) ? "equal" : "differs");
  constexpr int32_t DemoCells = 24;
  const NavBuildDemoResult built = RunNavBuildDemo(DemoCells);
  std::printf("navbuild: %d faces from %d triangles, second request %s\n", built.faces, built.triangles,
              built.reused ? "reused" : "rebuilt");
  return true;
}

void NavigationModule::Shutdown(ServiceRegistry*) {
  if (g_state != nullptr && GetNavModuleGlobals().registry1 != nullptr) {
    const NavigationModuleState& s = *g_state;
    std::printf("navigation: 4 registries ran their records %d, %d, %d and %d times\n", s.libraryRecord.updates,
                s.follower.updates, s.client.updates, s.registered.updates);
  }
  NavModuleShutdown();
  NavServiceState::Reset();
  DestroyModuleState(g_state);
}

}  // namespace engine
