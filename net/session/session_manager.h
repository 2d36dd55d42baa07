#pragma once
// The session module's singleton: it holds the connection manager, the
// pointer to the replica that currently speaks for this process and the
// scratch buffer of one-shot messages. Created by Init with the engine
// allocator, destroyed by Shutdown. The session object, its replication
// classes, codecs and global functions join it as they are built.
#include <cstdint>

namespace engine {

class ConnectionManager;
class OutOfBandSource;
class SessionTransport;

class SessionManager {
 public:
  static constexpr int32_t kScratchBytes = 256;

  // Creates the singleton over its own peer transport and starts its
  // network side (StartNetwork); false (and nothing created) when memory
  // runs out. A second call keeps the first singleton.
  static bool Init();
  // The same over a transport the caller keeps alive until Shutdown.
  static bool InitWith(SessionTransport* transport);
  // Stops the network side and destroys the singleton; nothing when none
  // exists.
  static void Shutdown();
  static bool IsUp();
  // Null before Init and after Shutdown.
  static SessionManager* Instance();

  ConnectionManager& Connections();
  OutOfBandSource* HostReplica() const;
  void SetHostReplica(OutOfBandSource* replica);
  uint8_t* Scratch();

  // The connection manager's start (status board, reason names), then a
  // host-replica provider over this manager's host-replica field, handed to
  // the transport.
  void StartNetwork();
  // The connection manager's stop; the transport forgets the provider,
  // which is deleted, and the host replica is cleared.
  void StopNetwork();
  // The connection manager's per-frame step.
  void UpdateNetwork();

  struct State;

 private:
  explicit SessionManager(State* state) : state_(state) {}
  State* state_;
};

}  // namespace engine
