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
//
// With `session.mode` host or join the process plays with others instead:
// the session manager comes up, and `data/scripts/session.lua` hosts on or
// joins `session.address` through the session's script classes. Every
// connection then carries the players' characters (WorldSessionLink): each
// process sends its own character, the host sends each client every other
// character it holds, and what a client holds is what the host last sent
// (a player missing from it has left). A host takes `session.players`
// clients, numbering each with a number no connected one holds, and turns
// away the rest naming why. A client whose join fails for good (its one
// line says why) ends the run, its failure kept for the exit code, unless
// `session.playOnAlone` is set.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/math.h"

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
// Why the last session with other processes could not run (a host whose
// socket did not open, a join that failed for good; the run was asked to
// end), with the address and the likely cause; empty when it ran. Kept
// after the session ended.
const std::string& WorldSessionFailure();

enum class WorldSessionMode { Local, Host, Join, Invalid };
// The mode the settings ask for (`session.mode`; empty is local).
WorldSessionMode WorldSessionModeSetting();
WorldSessionMode ParseWorldSessionMode(std::string_view text);
// What keeps the session settings from being used, as one line for the one
// who set them (an unknown `session.mode`; for host or join a
// `session.address` that is no host:port, a number that is no IPv4 address,
// a join to port 0); empty when they can be. Names are not looked up here.
std::string CheckSessionSettings();
// `host:port` as the transport's endpoint text ("udp://a.b.c.d:port", a
// host name such as localhost looked up); empty when it is no host and
// port (the port 1..65535, or 0 to bind any) or the name has no address.
std::string SessionEndpointText(std::string_view address);
// The clients a host takes: the setting within 1 and the transport's peer
// limit (`net.transport.peerCount`).
int32_t SessionPlayerLimit(int32_t asked);

// The process's own character, set each frame by whoever moves it.
void SetWorldSessionCharacter(const Float3& position, float yaw);

// A character of another process as this one sees it.
struct SessionCharacter {
  int32_t player = 0;  // 0 is the host's
  Float3 position;
  float yaw = 0.0f;
  bool present = false;  // false once it left (the last place stays)
};
struct WorldSessionStatus {
  WorldSessionMode mode = WorldSessionMode::Local;
  int32_t player = -1;  // this process's player number once known
  int32_t players = 0;  // connected peers (a host's clients; 1 for a joined client)
  int64_t bytesIn = 0, bytesOut = 0;  // character payload bytes so far
  int32_t worstRoundTripMs = -1;      // -1 before a round trip was measured
  std::vector<SessionCharacter> others;
};
WorldSessionStatus GetWorldSessionStatus();
// A host's status line over the time since `before`: its players, the bytes
// a second each way and the worst round trip measured since.
std::string DescribeHostStatus(const WorldSessionStatus& now, const WorldSessionStatus& before, double seconds);
// Starts a new window for the worst round trip.
void ResetWorldSessionRoundTrip();
// What the session script is told, as (global name, text) pairs: the mode,
// the endpoint to host on or join, and the endpoint a joining process
// binds (`session.localAddress`, any address of the machine unless set).
// Empty without a session with other processes.
std::vector<std::pair<std::string, std::string>> WorldSessionScriptGlobals();

}  // namespace engine
