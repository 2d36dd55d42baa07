#include "world/navigation/nav_module.h"

#include <new>

#include "core/entity/entity_world.h"
#include "core/entity/world_callbacks.h"
#include "core/jobs/frame_graph.h"
#include "core/jobs/frame_scheduler.h"
#include "core/scene/scene_hooks.h"
#include "core/startup/named_handlers.h"
#include "engine/atomics.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/query_flags.h"
#include "engine/script/script_environment.h"
#include "platform/navmesh/navmesh.h"
#include "platform/physics/middleware_runtime.h"
#include "world/navigation/nav_build_descriptor.h"
#include "world/navigation/nav_link_categories.h"
#include "world/navigation/nav_link_registry.h"
#include "world/navigation/nav_link_stream.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_mesh_view.h"
#include "world/navigation/nav_outline_feature.h"
#include "world/navigation/nav_rebuild.h"
#include "world/navigation/nav_script_classes.h"
#include "world/navigation/nav_tracked_objects.h"

namespace engine {

const uint32_t NavClassHashes[NavClassCount + 1] = {
    0,          0xf6327bcb, 0xc6ea3c9b, 0xc0c43ce8, 0x6ddcfdd6, 0x3ff22b7c, 0x5ad96cc2, 0xe1b2563d, 0x9fa553d1,
    0x9f828d99, 0xbff735c6, 0x3fce2284, 0x3de68b23, 0xc2d61b81, 0x4be41b04, 0x1e61a67c, 0xd9db9f72, 0x90f7681d,
    0x6acfeac8, 0x8879749a, 0xdd762ac0, 0xe8540d77, 0x8a9e7aac, 0x0547953c, 0x26032844, 0xae578ab7, 0x3e3975c7,
    0x412399d5, 0xec8d479a, 0x7e8819fc, 0x98781137, 0x58ef8056, 0xab56fda6, 0xa78320c3,
};

namespace {

constexpr const char* kBodyTitle = "Navigation";
// The module's own line, after the line of whatever stopped its start-up.
constexpr const char* kModuleMessage = "The navigation module could not be started.";
constexpr const char* kBodyMessage = "The navigation module could not make its registries, tables or world record.";
// Each feature start-up that can fail names itself, so a failed start says
// which feature stopped it.
constexpr const char* kWorldMessage = "The navigation world could not be started.";
constexpr const char* kLinkCategoriesMessage = "The navigation link categories could not be started.";
constexpr const char* kEdgeWatchMessage = "The navigation edge watch could not be started.";
constexpr const char* kCharacterMessage = "The navigation characters could not be started.";
constexpr const char* kUsageMessage = "The navigation usage settings could not be started.";
constexpr const char* kBlockerAMessage = "The first navigation blockers could not be started.";
constexpr const char* kBlockerBMessage = "The second navigation blockers could not be started.";
constexpr const char* kOutlinesMessage = "The navigation mesh outlines could not be started.";

// False with the feature's own fatal line when its start-up failed.
bool Started(bool ok, const char* message) {
  if (!ok) LogFatal(kBodyTitle, message);
  return ok;
}

// False with the module's general fatal line (what failed is no feature's
// start-up: a registry, a table or the world record could not be made).
bool Made(bool ok) { return Started(ok, kBodyMessage); }

constexpr const char* kHandlersTitle = "Navigation classes";
constexpr const char* kHandlersMessage = "The navigation module could not register its script classes.";

const uint32_t kTrackingClasses[4] = {NavTrackerClass, NavObserverClass, NavMarkerClass, NavMarkerPairClass};

ScriptClassSlot g_slots[NavClassCount + 1];
int32_t g_slotsOnce = 0;
NavModuleGlobals g_globals;
CoreJobNode* g_fixedNode = nullptr;

void SetUpSlots() {
  RunOnce(&g_slotsOnce, [] {
    for (int32_t i = 1; i <= NavClassCount; ++i) g_slots[i].constantHash = NavClassHashes[i];
  });
}

// Registries that run after the navigation world's mesh instance, when one
// is loaded, or after the fixed node.
template <class T, bool AfterWorld>
class NavRegistry final : public ObjectRegistry<T> {
 public:
  using ObjectRegistry<T>::ObjectRegistry;
  void AddFrameDependencies() override {
    if constexpr (AfterWorld) {
      if (NavMeshInstance* instance = GetLoadedMeshInstance()) this->DependOn(instance);
    }
    // A follower steers by the followed entity's world matrix.
    if (g_fixedNode != nullptr) this->DependOn(g_fixedNode);
    if (EntityWorldsEndNode != nullptr) this->DependOn(EntityWorldsEndNode);
    if (FrameUpdateNode != nullptr) this->DependOn(FrameUpdateNode);
  }
};

template <class Registry, class Arg>
Registry* NewRegistry(Arg update) {
  void* memory = EngineAlloc(sizeof(Registry), alignof(Registry));
  return memory != nullptr ? ::new (memory) Registry(update) : nullptr;
}

template <class Registry>
void DeleteRegistry(Registry*& registry) {
  if (registry == nullptr) return;
  registry->~Registry();
  EngineFree(registry);
  registry = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Class slots

uint32_t ScriptClassSlot::Hash() {
  RunOnce(&once, [this] { nameHash = constantHash; });
  return nameHash;
}

void ScriptClassSlot::Release(ScriptClassSlot* slot) { ReleaseFrom(GetScriptEnvironment(), slot); }

void ScriptClassSlot::ReleaseFrom(ScriptEnvironment* environment, ScriptClassSlot* slot) {
  if (environment == nullptr || slot == nullptr) return;
  environment->Unregister(slot->Hash());
  slot->classRef.Release();
}

ScriptClassSlot* NavClassSlot(int32_t number) {
  if (number < 1 || number > NavClassCount) return nullptr;
  SetUpSlots();
  return &g_slots[number];
}

ScriptClassSlot* FindNavClassSlot(uint32_t hash) {
  for (int32_t i = 1; i <= NavClassCount; ++i)
    if (NavClassHashes[i] == hash) return NavClassSlot(i);
  return nullptr;
}

NavModuleGlobals& GetNavModuleGlobals() { return g_globals; }
void SetNavFixedJobNode(CoreJobNode* node) { g_fixedNode = node; }

void OrderNavJobAfterEntityUpdate(CoreJobNode* node) {
  if (g_fixedNode != nullptr) CoreJobNode::AddDependency(node, g_fixedNode);
  if (EntityWorldsEndNode != nullptr) CoreJobNode::AddDependency(node, EntityWorldsEndNode);
  if (FrameUpdateNode != nullptr) CoreJobNode::AddDependency(node, FrameUpdateNode);
}
CoreJobNode* GetNavFixedJobNode() { return g_fixedNode; }

void NavLibraryRecordStep(NavLibraryRecord* record) { NavTrackedRecordUpdateItem(record); }

// ---------------------------------------------------------------------------
// Start-up and shutdown

bool NavModuleInit() {
  // Records named as the module's meshes carry its query flags.
  AddQueryFlagHook(&NavModuleNameHook);
  // The body has logged the step that stopped it; the module's line
  // follows.
  if (!NavModuleInitBody()) {
    LogFatal(kBodyTitle, kModuleMessage);
    return false;
  }
  if (!RegisterNavClassHandlers()) {
    LogFatal(kHandlersTitle, kHandlersMessage);
    return false;
  }
  return true;
}

void NavModuleShutdown() {
  UnregisterNavClassHandlers();
  NavModuleShutdownBody();
  RemoveQueryFlagHook(&NavModuleNameHook);
}

bool NavModuleInitBody() {
  NavModuleGlobals& g = g_globals;
  // The locator and the path classes come first: they stay registered even
  // when a feature after them fails to start.
  g.bodyHandlers = RegisterNavClassHandlersOf(GetScriptEnvironment(), NavRegistrar::Paths);
  // Registries 1 to 3.
  g.registry1 = NewRegistry<NavRegistry<NavLibraryRecord, true>>(&NavLibraryRecordStep);
  g.registry2 = NewRegistry<NavRegistry<NavPathFollower, false>>(&NavPathFollower::Update);
  g.registry3 = NewRegistry<NavRegistry<NavLibraryClient, true>>(&NavLibraryClient::Update);
  if (!Made(g.registry1 != nullptr && g.registry2 != nullptr && g.registry3 != nullptr)) return false;
  void* table = EngineAlloc(sizeof(EngineStringMap), alignof(EngineStringMap));
  if (!Made(table != nullptr)) return false;
  g.libraryObjects = ::new (table) EngineStringMap();
  AddWorldUnloadCallback(&ClearNavLibraryObjectTable);
  // The module's world record (unless one is installed already).
  if (GetNavWorldState() == nullptr) {
    g.world = NewNavRecord<NavWorldState>();
    if (!Made(g.world != nullptr)) return false;
    SetNavWorldState(g.world);
  }
  // The world's sub-inits: its named handler, the two rebuild triggers and
  // the links that follow its mesh instance.
  ApplyNavRebuildVariables();
  if (!Started(InitNavWorld(), kWorldMessage)) return false;
  // The tracked objects' step: the per-frame flush of deferred releases
  // (listed once, however often the module starts).
  RemovePerFrameCallback(&FlushNavDeferredReleases);
  if (!Made(AddPerFrameCallback(&FlushNavDeferredReleases))) return false;
  if (!Started(NavModuleInitLinks() && NavLinkCategoriesInitFeature(), kLinkCategoriesMessage)) return false;
  // The edge watch, between the first registries and the other classes.
  if (!Started(InitNavEdgeWatch(), kEdgeWatchMessage)) return false;
  // The character feature, the corner walk's result classes and the usage
  // settings.
  if (!Started(InitNavFeatureClasses(NavRegistrar::Character), kCharacterMessage)) return false;
  InitNavFeatureClasses(NavRegistrar::Results);
  if (!Started(InitNavFeatureClasses(NavRegistrar::Usage), kUsageMessage)) return false;
  ScriptEnvironment* environment = GetScriptEnvironment();
  g.bodyHandlers += RegisterNavClassHandlersOf(environment, NavRegistrar::Body);
  // The two blocker features and the path followers.
  if (!Started(InitNavBlockerA(), kBlockerAMessage) || !Started(InitNavBlockerB(), kBlockerBMessage)) return false;
  InitNavFeatureClasses(NavRegistrar::Agent);
  // The script functions with their filter class, then the outline feature
  // with its own four.
  g.binders = RegisterNavGlobalFunctionBinders(environment);
  InitNavFeatureClasses(NavRegistrar::ScriptFunctions);
  if (!Started(InitNavOutlines(), kOutlinesMessage)) return false;
  g.outlineHandlers = NavOutlineHandlerCount();
  g.outlineBinders = NavOutlineBinderCount();
  // With the outlines in place the physics runtime may take a view of the
  // mesh.
  InstallNavMeshViewHooks();
  return Made(AddNavBuildEntries());
}

void NavModuleShutdownBody() {
  NavModuleGlobals& g = g_globals;
  RemoveNavMeshViewHooks();
  ShutdownNavOutlines();
  g.outlineHandlers = g.outlineBinders = 0;
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    UnregisterNavGlobalFunctionBinders(environment);
    ReleaseNavClassHandlersOf(environment, NavRegistrar::ScriptFunctions);
    ReleaseNavClassHandlersOf(environment, NavRegistrar::Agent);
    ShutdownNavBlockerB();
    ShutdownNavBlockerA();
    for (NavRegistrar feature : {NavRegistrar::Usage, NavRegistrar::Character, NavRegistrar::Results})
      ReleaseNavClassHandlersOf(environment, feature);
    g.featureHandlers = 0;
    ReleaseNavClassHandlersOf(environment, NavRegistrar::Body);
  }
  g.bodyHandlers = g.binders = 0;
  ShutdownNavEdgeWatch();
  NavModuleShutdownLinks();
  RemovePerFrameCallback(&FlushNavDeferredReleases);
  FlushNavDeferredReleases();
  g.deferredReleases.Free();
  ShutdownNavWorld();
  ClearNavLibraryMeshCache();
  if (g.world != nullptr) {
    // A mesh the world built from a geometry source goes with it.
    if (g.world->geometrySource != nullptr) NavWorldState::RemoveInstance(g.world, g.world->geometrySource);
    if (GetNavWorldState() == g.world) SetNavWorldState(nullptr);
    ReleaseNavRecord(&g.world);
    g.world = nullptr;
  }
  // The first classes registered go last.
  ReleaseNavClassHandlersOf(GetScriptEnvironment(), NavRegistrar::Paths);
  RemoveWorldUnloadCallback(&ClearNavLibraryObjectTable);
  if (g.libraryObjects != nullptr) {
    ClearNavLibraryObjectTable();
    g.libraryObjects->~EngineStringMap();
    EngineFree(g.libraryObjects);
    g.libraryObjects = nullptr;
  }
  DeleteRegistry(g.registry3);
  DeleteRegistry(g.registry2);
  DeleteRegistry(g.registry1);
}

bool RegisterNavClassHandlers() {
  g_globals.trackingHandlers = RegisterNavClassHandlersOf(GetScriptEnvironment(), NavRegistrar::Tracking);
  return true;
}

void UnregisterNavClassHandlers() {
  for (uint32_t hash : kTrackingClasses) ScriptClassSlot::Release(FindNavClassSlot(hash));
}

namespace {
class NavModuleHandler final : public NamedHandler {};
NavModuleHandler* g_handler = nullptr;
}  // namespace

bool InitNavWorld() {
  // The library's objects are made and freed through the runtime context of
  // the thread that makes or frees them (the context slot's allocator).
  navmesh::SetLibraryMemoryFunctions(&phx::AllocateRuntimeMemory, &phx::FreeRuntimeMemory);
  RemovePreGraphFunction(&NavWorldState::RebuildTriggerA);
  RemovePostGraphFunction(&NavWorldState::RebuildTriggerB);
  if (!AddPreGraphFunction(&NavWorldState::RebuildTriggerA) || !AddPostGraphFunction(&NavWorldState::RebuildTriggerB))
    return false;
  if (g_handler == nullptr) g_handler = new NavModuleHandler();
  return NamedHandlerRegistry::Register(NavHandlerName, g_handler);
}

void ShutdownNavWorld() {
  if (NamedHandlerRegistry::Find(NavHandlerName) == g_handler) NamedHandlerRegistry::Unregister(NavHandlerName);
  delete g_handler;
  g_handler = nullptr;
  ReleaseNavWorldObject();
  RemovePreGraphFunction(&NavWorldState::RebuildTriggerA);
  RemovePostGraphFunction(&NavWorldState::RebuildTriggerB);
}

bool InitNavEdgeWatch() {
  NavModuleGlobals& g = g_globals;
  // 1.
  g.edgeWatchHandlers = RegisterNavClassHandlersOf(GetScriptEnvironment(), NavRegistrar::EdgeWatch);
  // 2.
  void* cache = EngineAlloc(sizeof(NavEdgeCache), alignof(NavEdgeCache));
  if (cache != nullptr) {
    g.edgeCache = ::new (cache) NavEdgeCache();
    AddWorldLoadedCallback(&OnNavWorldLoaded);
    AddWorldUnloadCallback(&OnNavWorldUnloaded);
  }
  // 3. Edge-watch records are added and removed without a test, so the
  // registry must exist.
  g.registry4 = NewRegistry<NavRegistry<NavRegisteredRecord, false>>(&NavEdgeWatchStep);
  return g.registry4 != nullptr;
}

void ShutdownNavEdgeWatch() {
  NavModuleGlobals& g = g_globals;
  // 1.
  ScriptClassSlot::Release(FindNavClassSlot(NavRegisteredItemClass));
  // 2.
  if (g.edgeCache != nullptr) {
    RemoveWorldLoadedCallback(&OnNavWorldLoaded);
    RemoveWorldUnloadCallback(&OnNavWorldUnloaded);
    g.edgeCache->~NavEdgeCache();
    EngineFree(g.edgeCache);
    g.edgeCache = nullptr;
  }
  // The edge-watch registry goes with the others.
  DeleteRegistry(g.registry4);
}

bool InitNavFeatureClasses(NavRegistrar feature) {
  g_globals.featureHandlers += RegisterNavClassHandlersOf(GetScriptEnvironment(), feature);
  return true;
}

// The blocker features: each registers its class.
bool InitNavBlockerA() { return InitNavFeatureClasses(NavRegistrar::BlockerA); }
bool InitNavBlockerB() { return InitNavFeatureClasses(NavRegistrar::BlockerB); }
void ShutdownNavBlockerA() { ReleaseNavClassHandlersOf(GetScriptEnvironment(), NavRegistrar::BlockerA); }
void ShutdownNavBlockerB() { ReleaseNavClassHandlersOf(GetScriptEnvironment(), NavRegistrar::BlockerB); }

bool DeferNavLibraryRelease(navmesh::LibraryObject* object) {
  if (object == nullptr) return false;
  // Only while the module runs: its shutdown flushes the table once.
  void* slot = g_globals.registry1 != nullptr ? g_globals.deferredReleases.Grow(ElementWordOf<navmesh::LibraryObject*>())
                                              : nullptr;
  if (slot == nullptr) {
    navmesh::ReleaseLibraryReference(object);
    return false;
  }
  *static_cast<navmesh::LibraryObject**>(slot) = object;
  return true;
}

void FlushNavDeferredReleases() {
  EngineArray& table = g_globals.deferredReleases;
  // A release that ends a count may run code that defers another object:
  // that one waits for the next frame.
  const int32_t count = table.count;
  for (int32_t i = 0; i < count; ++i) {
    navmesh::LibraryObject* object = ArrayItems<navmesh::LibraryObject*>(table)[i];
    ArrayItems<navmesh::LibraryObject*>(table)[i] = nullptr;
    navmesh::ReleaseLibraryReference(object);
  }
  table.RemoveAt(0, count, ElementWordOf<navmesh::LibraryObject*>());
}

int32_t NavDeferredReleaseCount() { return g_globals.deferredReleases.count; }

void ClearNavLibraryObjectTable() {
  // The library meshes made for named objects belong to the world that
  // named them: a world loaded next may give the same name to other
  // geometry. Mesh objects still placed keep their own count of theirs.
  ClearNavLibraryMeshCache();
  EngineStringMap* table = g_globals.libraryObjects;
  if (table == nullptr) return;
  for (auto it = table->Begin(); it != table->End(); it = table->Next(it)) {
    navmesh::ReleaseLibraryReference(static_cast<navmesh::LibraryObject*>(it.node->value));
    it.node->value = nullptr;
  }
  table->Clear();
}


}  // namespace engine
