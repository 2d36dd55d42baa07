#pragma once
// Start-up and shutdown of the gameplay component classes: the class
// handlers of the stopwatch, interval timer, delegate table, date-time and
// transform link, the script side of the resource loader, the timer tick
// and the named-list purge once per frame, and the timer clock hooks
// around scene loads (the clock is marked before a scene loads and catches
// up once it starts).
namespace engine {

bool InitComponentScriptModule();
void ShutdownComponentScriptModule();

}  // namespace engine
