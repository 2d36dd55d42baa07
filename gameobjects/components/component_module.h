#pragma once
// Start-up and shutdown of the gameplay component classes. Each part
// registers its class handlers with the script environment and its frame
// callbacks: the interval timers (timer and stopwatch classes, the timer
// tick before every frame graph, the clock marked before a scene loads and
// caught up once it starts), the named object lists (class, purge after
// every frame graph), the date-time class, the transform links (class and
// pool handlers), the script side of the resource loaders and the entry-list
// component (class loader, part type, list resource type). A second
// start adds nothing; the shutdowns take everything out again.
namespace engine {

bool IntervalTimerModuleInit();
void IntervalTimerModuleShutdown();
bool DelegateTableModuleInit();
void DelegateTableModuleShutdown();
bool TransformLinkModuleInit();
void TransformLinkModuleShutdown();

// All of the above, the date-time class and the resource loaders' script side.
bool InitComponentScriptModule();
void ShutdownComponentScriptModule();

}  // namespace engine
