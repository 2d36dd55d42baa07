#pragma once
// Messages sent to an endpoint without a connection: the handshake and
// control messages. Messages for one destination gather in one open packet
// (a list of "more" bits each followed by a message), which goes out when
// the next message does not fit, when a message for another endpoint comes,
// or on Flush. Received packets are read message by message and handed to
// the control dispatcher.
#include <cstdint>
#include <vector>

#include "net/transport/message_types.h"
#include "net/transport/net_endpoint.h"

namespace engine {

// What the layer needs of the link that carries its packets.
class ConnectionlessLayer;

class ConnectionlessSender {
 public:
  virtual ~ConnectionlessSender() = default;
  // The layer that received connectionless packets go to: a layer sets
  // itself when it starts and clears itself when it stops, so that nothing
  // is handed to a layer that is gone.
  virtual void SetConnectionlessLayer(ConnectionlessLayer* layer) { (void)layer; }
  // Sends the writer's bytes as a connectionless link packet on the slot.
  virtual void SendTracedBitStream(int32_t slot, BitWriter* writer, const int32_t* messageIds, int32_t count,
                                   const NetEndpoint& destination) = 0;
};

// A received control message: payload, arrival time and the tag mode it was
// written in.
struct ControlMessage {
  const uint8_t* data = nullptr;
  int32_t length = 0;
  uint32_t receiveTime = 0;
  uint8_t tagMode = 0;
};

class ConnectionlessDispatcher {
 public:
  virtual ~ConnectionlessDispatcher() = default;
  virtual void OnConnectionlessMessage(int32_t slot, const NetEndpoint& from, int32_t type,
                                       const ControlMessage& message) = 0;
  // Before the first message of each received packet.
  virtual void OnConnectionlessPacket(int32_t /*slot*/, const NetEndpoint& /*from*/) {}
};

inline constexpr int32_t kConnectionlessMaxMessages = 1024;

class ConnectionlessLayer {
 public:
  ConnectionlessLayer();

  // Sizes the packet buffer from DatagramLimit (less the 2-byte link header)
  // and takes the configured tag mode.
  bool Init(ConnectionlessSender* link, const MessageTypeTable* types);
  void SetDispatcher(ConnectionlessDispatcher* dispatcher) { dispatcher_ = dispatcher; }
  void Shutdown();
  // -1: flushed packets are dropped.
  void SetSocket(int32_t slot) { socketIndex_ = slot; }
  int32_t Socket() const { return socketIndex_; }

  // Adds a message to the open packet for the endpoint. False when the
  // message does not fit even an empty packet (nothing is sent for it). The
  // payload view is cleared in every case.
  bool QueueMessage(int32_t messageId, const NetEndpoint& to, int32_t type, MessageBytes* payload);
  void Flush();
  void FlushFor(const NetEndpoint& endpoint);
  bool IsIdle() const { return !open_; }
  // Reads every message of a received packet; false at the first one that
  // cannot be read (those before it were dispatched).
  bool OnPacket(int32_t slot, const NetEndpoint& from, uint32_t receiveTime, BitReader* reader);

  int32_t OpenMessageCount() const { return messageIdCount_; }

 private:
  void OpenPacket(const NetEndpoint& to);

  bool initialised_ = false;
  ConnectionlessSender* link_ = nullptr;
  const MessageTypeTable* types_ = nullptr;
  ConnectionlessDispatcher* dispatcher_ = nullptr;
  int32_t socketIndex_ = -1;
  bool open_ = false;
  std::vector<uint8_t> packetBuffer_;
  NetEndpoint destination_;
  BitWriter writer_;
  int32_t messageIds_[kConnectionlessMaxMessages] = {};
  int32_t messageIdCount_ = 0;
  std::vector<uint8_t> receiveBuffer_;
};

// Puts a writer back to an earlier bit position: error flag cleared, the
// bits from the position to the end of the buffer zeroed.
void RollbackWriter(BitWriter* writer, int32_t bitPosition);

}  // namespace engine
