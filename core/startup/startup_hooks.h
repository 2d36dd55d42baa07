#pragma once
// The four hooks that the start paths put into the HookLists service. The
// engine core runs them at the phases of their lists (hook_lists.h); each
// receives the registry.

namespace engine {

struct ServiceRegistry;

// List 0 (both start paths): replaces text2 of ApplicationInfo with the
// snapshot timeline's folder text, then adds one handler to each of the
// input module's two keyed handler lists; when the input singleton exists
// the first handler enables input (a counted request) and the second
// disables it.
void FolderHook(ServiceRegistry* registry);

// List 1 (both start paths): installs the crash handler when crash
// reporting is enabled.
void CrashHook(ServiceRegistry* registry);

// List 3 (normal start only), first: the modules' wait steps after their
// start (WaitForModules). The list runs only when every init succeeded, and
// before the first frame.
void ModuleWaitsHook(ServiceRegistry* registry);

// List 3 (normal start only), after ModuleWaitsHook: creates the service
// documents' state and sets
// it as the DocumentState service (it also becomes the current document
// state), adds RefreshDocumentState to the tool-window module's function
// list, and sets a ServiceConnection named ServiceConnectionName with a
// protocol of (103, 2) and a handler bound to the document state.
void ServicesHook(ServiceRegistry* registry);

// The scene hook lists at the program's phases (scene_hooks.h): the
// ScenePhase list when the frames begin (BeforeFrames, first), the SceneEnd
// and then the ShutdownPhase list when the shutdown begins (BeforeShutdown,
// first), while the modules' hooks are still listed.
void ScenePhaseHook(ServiceRegistry* registry);
void SceneEndHook(ServiceRegistry* registry);

// The tool-window function: refreshes the current document state with
// (1, 0) when there is one.
void RefreshDocumentState();

}  // namespace engine
