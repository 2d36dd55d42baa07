#pragma once
// Remote calls of replicated objects over the session.
//
// A script sends a call through a replica with a call reference: a member
// of the replicated object, or of one of the objects nested in it, bound
// with its argument values. The call goes to every connected peer as one
// message: the object's id, then the call record (the method by its index
// among the class's remote methods, the arguments by their declared
// types). The receiving peer's channel finds its object of that id
// through the replication owner and runs the method on the object the
// call's path leads to.
//
// Calls arrive from peers: the record reader checks the method index and
// argument count against the receiving class before anything runs, and a
// call for an object that is not here is dropped.
#include <cstdint>

#include "net/replication/replica_object.h"
#include "net/session/message_ids.h"
#include "net/session/remote_call.h"

namespace engine {

class ConnectionManager;

inline constexpr uint32_t kRemoteCallMessageKey = 0x52504331u;
inline constexpr FieldKey kRemoteCallRecordKey = FieldKey::Make(0xf017e49au);

class RemoteCallChannel : public SlotHandler {
 public:
  // Calls must arrive, and in the order they were made.
  static constexpr int32_t kSendClass = 0;

  RemoteCallChannel();
  RemoteCallChannel(const RemoteCallChannel&) = delete;
  RemoteCallChannel& operator=(const RemoteCallChannel&) = delete;

  // Reserves the channel's message id and joins the owner, whose objects
  // the received calls name. False, with nothing bound, when the id table
  // has no room.
  bool Bind(ConnectionManager* manager, ReplicationOwner* owner);
  // The session ends: no more sends or receipts.
  void Close();
  bool IsBound() const { return manager_ != nullptr; }
  // Puts the channel into a handler set under its key; false when full.
  bool AddTo(SmallList8* handlers);

  // Writes the call of object `id` to each connected peer: false when a
  // write failed (that peer's message is not sent; the writer's error text
  // says why) or the channel is not bound.
  bool SendCall(int32_t id, const RemoteCall& call, const ReplicationDescriptor& descriptor);

  uint64_t Attach(ConnectionHandle handle) override;
  bool OnMessage(ConnectionHandle handle, BitReader* reader, uint64_t token) override;
  void Detach(ConnectionHandle handle, uint64_t token) override;

 private:
  ConnectionManager* manager_ = nullptr;
  ReplicationOwner* owner_ = nullptr;
  int32_t firstId_ = -1;
  ConnectionHandle peers_[32];  // by slot index; kInvalidConnectionHandle when none
};

// Sends a call of the bound member of `call` (a call reference) through
// the replica's owner: the member's object must be the replicated object
// or one nested in it, the member one of the class's remote methods, and
// the reference's values must fit the method's parameters in count and
// kind. Nothing is sent when the replica has no live owner with a bound
// channel. False, with a level-6 message for a wrong call, when nothing
// was sent.
bool SendRemoteCall(const ObjectReplicaBase& replica, const ScriptRef& call);

}  // namespace engine
