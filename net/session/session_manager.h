#pragma once
// The session module's singleton: it holds the connection manager, the
// pointer to the replica that currently speaks for this process, the
// scratch buffer of one-shot messages and a list of callables run once per
// round. Create builds it with the engine allocator and registers, in this
// order, the session classes' hooks (each caches its class), the
// bit-stream pairs of the peer-address and time-point values, the module's
// sub-inits, the network start (status board, reason names, the
// host-replica provider handed to the transport), three frame callbacks
// (the connection manager's step every frame and on the job system's timed
// loop, the manager's own frame update after the activations: the network
// clock's step, then its callables) and the module's
// global functions; Destroy undoes it.
#include <cstdint>

#include "engine/callable.h"

namespace engine {

class ConnectionManager;
class OutOfBandSource;
class SessionTransport;

class SessionManager {
 public:
  static constexpr int32_t kScratchBytes = 256;
  static constexpr int32_t kCreateHookCount = 14;
  static constexpr int32_t kReleasedHookCount = 9;
  static constexpr int32_t kGlobalFunctionCount = 17;

  // The class hooks in registration order (the peer-address and time-point
  // serializers go in after the twelfth), the nine Destroy releases in its
  // order, and the global functions in registration order.
  static const uint32_t kCreateHooks[kCreateHookCount];
  static const uint32_t kReleasedHooks[kReleasedHookCount];
  static const uint32_t kGlobalFunctions[kGlobalFunctionCount];

  // Creates the singleton over its own peer transport; false (logged
  // fatally) when a sub-init fails, and false without a manager when
  // memory runs out. While a manager is up a second one is refused: false,
  // logged, the live one untouched.
  static bool Create();
  // The same over a transport the caller keeps alive until Destroy.
  static bool CreateWith(SessionTransport* transport);
  // Releases what Create set up; nothing when no manager exists.
  static void Destroy();
  // The module start-up's names of the same two steps.
  static bool Init() { return Create(); }
  static bool InitWith(SessionTransport* transport) { return CreateWith(transport); }
  static void Shutdown() { Destroy(); }
  static bool IsUp();
  // The timed loop's runs while sessions ran (the session owns the loop):
  // those that stepped the connections, and those that left the step to
  // the frames that had stepped them since. Counted over the process.
  struct TimedLoopRuns {
    uint64_t stepped = 0;
    uint64_t leftToFrames = 0;
  };
  static TimedLoopRuns TimedLoopCounts();
  // Null before Create and after Destroy.
  static SessionManager* Instance();
  static ConnectionManager* GetConnectionManager();

  ConnectionManager& Connections();
  OutOfBandSource* HostReplica() const;
  void SetHostReplica(OutOfBandSource* replica);
  uint8_t* Scratch();
  CallbackList<void()>& Callbacks();

  // The connection manager's start (status board, reason names), then a
  // host-replica provider over this manager's host-replica field, handed to
  // the transport.
  void StartNetwork();
  // The connection manager's stop; the transport forgets the provider,
  // which is deleted, and the host replica is cleared.
  void StopNetwork();
  // The connection manager's per-frame step.
  void UpdateNetwork();
  // The manager's own frame callback, run once per frame after the
  // activations: it advances the network clock to the transport time, so
  // every reader of GetNetClock (update times, receive stamps, timelines,
  // clocked fields) sees this frame's time, then runs every callable of
  // Callbacks().
  void FrameUpdate();

  struct State;

 private:
  explicit SessionManager(State* state) : state_(state) {}
  State* state_;
};

// The sub-inits of the replication and support modules that Create runs
// (the first two before the network start, the third last) and their
// shutdowns, which Destroy runs third, first, second: the replication
// class set-up (net_class_setup.h).
struct NetworkModule {
  static bool SubInitA();
  static bool SubInitB();
  static bool SubInitC();
  static void SubShutdownA();
  static void SubShutdownB();
  static void SubShutdownC();
};

// The key the session's frame callbacks are added under (with the top bit
// set), drawn once per process.
int32_t ModuleCallbackKey();

}  // namespace engine
