/*
 * Keeps the process's one current provider in g_provider: making a new one first destroys the old,
 * and the transport lets go of it before its memory is freed.
 */
#include "net/session/host_replica_provider.h"

#include <new>

#include "net/session/session_transport.h"

namespace engine {

namespace {

HostReplicaProvider* g_provider = nullptr;

}  // namespace

HostReplicaProvider* CreateHostReplicaProvider(SessionTransport* transport, OutOfBandSource* const* target) {
  if (g_provider != nullptr) DestroyHostReplicaProvider(transport, &g_provider);
  g_provider = new (std::nothrow) HostReplicaProvider(target);
  if (g_provider != nullptr && transport != nullptr) transport->SetHostProvider(g_provider);
  return g_provider;
}

void DestroyHostReplicaProvider(SessionTransport* transport, HostReplicaProvider** provider) {
  if (provider == nullptr || *provider == nullptr) return;
  // Kept in a local because Create passes &g_provider itself, and clearing that would lose the
  // pointer before the delete.
  HostReplicaProvider* doomed = *provider;
  if (transport != nullptr) transport->ClearHostProvider();
  if (g_provider == doomed) g_provider = nullptr;
  *provider = nullptr;
  delete doomed;
}

HostReplicaProvider* CurrentHostReplicaProvider() { return g_provider; }

}  // namespace engine
