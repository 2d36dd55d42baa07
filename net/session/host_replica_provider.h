#pragma once
// How the transport reaches the replica that currently speaks for this
// process (the one whose query or reply bodies go out of band): a small
// provider over a pointer the owner keeps up to date, typically the session
// manager's host-replica field. One provider at a time is current; it is
// handed to the transport when made and taken back before it is deleted.
namespace engine {

class OutOfBandSource;
class SessionTransport;

class HostReplicaProvider {
 public:
  explicit HostReplicaProvider(OutOfBandSource* const* target) : target_(target) {}
  virtual ~HostReplicaProvider() = default;
  HostReplicaProvider(const HostReplicaProvider&) = delete;
  HostReplicaProvider& operator=(const HostReplicaProvider&) = delete;

  // The replica the target names now; null when none (or no target).
  OutOfBandSource* Current() const { return target_ != nullptr ? *target_ : nullptr; }

 private:
  OutOfBandSource* const* target_;
};

// Makes a provider over `target`, makes it the current one and hands it to
// the transport; a provider that was current before is taken back and
// deleted first, so none is left behind. Null when memory runs out (the
// transport then has none).
HostReplicaProvider* CreateHostReplicaProvider(SessionTransport* transport, OutOfBandSource* const* target);
// The transport forgets the provider, it is deleted, and *provider and the
// current provider (when it was this one) are cleared. Nothing for null.
void DestroyHostReplicaProvider(SessionTransport* transport, HostReplicaProvider** provider);
HostReplicaProvider* CurrentHostReplicaProvider();

}  // namespace engine
