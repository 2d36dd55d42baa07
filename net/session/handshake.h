#pragma once
// The first message on every new connection, in each direction: the
// sender's id, protocol version 8 and, from the host, its table of
// message-id blocks (key and id count per block, in table order). The
// client checks the host's table against its own: both must have reserved
// the same blocks in the same order, or their message ids differ. Until the
// handshake succeeds the slot's only handler is this one; success swaps in
// the owner's working handlers, failure disconnects with KickReason and
// tells the owner once.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/callable.h"
#include "engine/string.h"
#include "net/session/message_ids.h"
#include "net/session/reason_names.h"

namespace engine {

class ConnectionManager;

inline constexpr int32_t kProtocolVersion = 8;
inline constexpr FieldKey kHandshakeVersionKey = FieldKey::Make(0x0cde2623u);
inline constexpr FieldKey kHandshakeBlockCountKey = FieldKey::Make(0x27eadae7u);
inline constexpr FieldKey kHandshakeBlockKeyKey = FieldKey::Make(0x093a2e37u);
inline constexpr FieldKey kHandshakeBlockIdsKey = FieldKey::Make(0x71d9fa83u);
// The reason every handshake failure disconnects with.
inline constexpr std::string_view KickReason = reason_names::Kick;
// Handshakes must arrive, in order.
inline constexpr int32_t kHandshakeSendClass = 0;

using HandshakeFailureCallable = Callable<void(const EngineString& reason)>;

class HandshakeHandler : public SlotHandler {
 public:
  // Reserves the handler's id and registers KickReason.
  void Init(ConnectionManager* connections, bool isHost);
  void Shutdown();
  // The connection manager went first: it is not touched again.
  void ForgetConnections() { connections_ = nullptr; }

  void SetFailureCallback(HandshakeFailureCallable callable) { onFailure_ = std::move(callable); }
  void ClearFailureCallback() { onFailure_ = HandshakeFailureCallable(); }
  bool HasFailureCallback() const { return !onFailure_.IsEmpty(); }
  void SetNextHandlers(const SmallList8* handlers) { nextHandlers_ = handlers; }
  const SmallList8* NextHandlers() const { return nextHandlers_; }

  uint64_t Attach(ConnectionHandle handle) override;
  bool OnMessage(ConnectionHandle handle, BitReader* reader, uint64_t token) override;
  void Detach(ConnectionHandle handle, uint64_t token) override;

  // Disconnects with KickReason and reports the failure.
  void Fail(ConnectionHandle handle);
  // The client's check of the host's block table (the reader stands at its
  // count); every difference is logged, true when none.
  bool CheckIdTable(BitReader* reader);

  int32_t FirstMessageId() const { return firstMessageId_; }
  bool IsHost() const { return isHost_; }
  // A handshake ended (done or failed) and none is still under way.
  bool Finished() const { return finished_ && pending_.empty(); }

 private:
  // Finishes the handshake as failed and reports it (once).
  void Kick(ConnectionHandle handle);
  void Report();
  // Ends the connection's handshake; false when it had none under way.
  bool End(ConnectionHandle handle);

  ConnectionManager* connections_ = nullptr;
  int32_t firstMessageId_ = 0;
  uint32_t messageKey_ = kHandshakeKey;
  int32_t messageCount_ = 0;
  const SmallList8* nextHandlers_ = nullptr;
  HandshakeFailureCallable onFailure_;
  bool isHost_ = false;
  bool finished_ = false;
  // The connections whose handshake is under way: each closes or finishes
  // on its own (a host has many).
  std::vector<ConnectionHandle> pending_;
};

}  // namespace engine
