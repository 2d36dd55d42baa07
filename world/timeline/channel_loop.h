#pragma once
// Two channel hubs joined in process: each one's messages are queued and
// handed to the other's OnMessage when Deliver runs. Used by the timeline's
// report line and its tests to run a session without a transport.
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "world/timeline/bit_channel.h"

namespace engine {

class ChannelLoop {
 public:
  ChannelLoop();
  ~ChannelLoop();

  BitChannelHub& Local() { return *sides_[0].hub; }
  BitChannelHub& Remote() { return *sides_[1].hub; }
  // Hands over every queued message, in both directions, until none are
  // left or `limit` were delivered; the count delivered. A message whose
  // index is in the drop list is lost instead (counted from 0).
  int32_t Deliver(int32_t limit = 1 << 20);
  void DropMessage(int64_t serial) { drops_.push_back(serial); }
  int64_t MessagesSent() const { return sent_; }
  void Run(float now);

 private:
  struct Message {
    int32_t to;
    std::vector<uint8_t> bytes;
    int32_t bits;
  };
  struct Side {
    std::unique_ptr<MessageSession> session;
    std::unique_ptr<BitChannelSender> sender;
    std::unique_ptr<BitChannelHub> hub;
    int32_t peerIndex = -1;
  };
  Side sides_[2];
  std::deque<Message> queue_;
  std::vector<int64_t> drops_;
  int64_t sent_ = 0;
  friend class ChannelLoopSender;
};

}  // namespace engine
