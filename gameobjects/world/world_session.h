#pragma once
// The world scripts' session: a host and a client in this process over
// loopback (LoopbackSession), joined before the first script runs. The
// scripts get the client's connection to the host as the global
// `Connection` (an object of the session's host-connection class, whose
// remote call, member 0x8e9eb028, takes a call reference such as
// `ref(greeting, "Greet", 7)`) and the network class `Greeting`, whose
// remote method `Greet(n)` (an int) a script implements (`function
// Greeting:Greet(n) ... end`). Both sides hold the class at call target 1;
// a call arrives on the host, where it runs on the host's own Greeting
// object. The connections step once a frame.
#include <cstdint>

#include "engine/script/values/script_object.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

// Starts the session and makes the class on the VM (once per VM); false
// when the session did not join, and then the scripts get no connection.
bool StartWorldSession(ScriptVm* vm, int32_t maxSteps);
// The connection object for the scripts' global (null without a joined
// session on the process-wide environment).
ScriptObject* WorldSessionConnection();
// Steps both sides' connections once (the world's frames).
void StepWorldSession();
// Closes the session; the class stays with the VM.
void EndWorldSession();

}  // namespace engine
