#pragma once
// The receiving end of session messages: every payload opens with its
// kind (0..2, under the message kind key), and the kind decides which of
// the current handler's readers consume the rest: kind 0 the lead-in and
// then the body, kind 1 the body, kind 2 nothing. The handler pointer is
// read again before each call, so a lead-in reader that replaces or
// removes the handler decides who reads the body.
#include <cstdint>

#include "net/session/peer_ref.h"
#include "script/bitstream/bit_stream.h"
#include "script/bitstream/message_header.h"

namespace engine {

class MessageHandler {
 public:
  virtual ~MessageHandler() = default;
  virtual void ReadBody(PeerRef sender, BitReader* reader) = 0;
  virtual void ReadLeadIn(PeerRef sender, BitReader* reader) = 0;
};

struct ReceivedPayload {
  const uint8_t* bytes = nullptr;
  int32_t byteCount = 0;
  uint8_t tagMode = 0;
};

class MessageReceiver {
 public:
  explicit MessageReceiver(MessageHandler** handlerSlot) : handlerSlot_(handlerSlot) {}
  // A kind that cannot be read is taken as 0 and the failed reader handed
  // on (its reads fail too); the reader error text gathered is dropped.
  void Dispatch(PeerRef sender, const ReceivedPayload& payload);

 private:
  MessageHandler** handlerSlot_;
};

}  // namespace engine
