/*
 * Joins two channel hubs in memory, with one queue carrying the messages of both directions. What
 * a hub sends is copied into the queue by its sender, addressed to the other side, and stays there
 * until Deliver passes it through a MessageReceiver to that side's hub. Run steps the hubs but
 * moves no messages, so a caller alternates Run and Deliver.
 */
#include "world/timeline/channel_loop.h"

#include <algorithm>
#include <cstring>

#include "net/session/message_receiver.h"

namespace engine {

namespace {

// Ids 0-3 belong to the channel hub; both sides use the same table.
constexpr int32_t kFirstId = 0;

// Each side's hub reads what follows the message kind; the channel's
// messages have no lead-in.
class HubMessageHandler final : public MessageHandler {
 public:
  HubMessageHandler(BitChannelHub* hub, int32_t peerIndex) : hub_(hub), peerIndex_(peerIndex) {}
  void ReadLeadIn(PeerRef, BitReader*) override {}
  void ReadBody(PeerRef, BitReader* reader) override { hub_->OnMessage(reader, peerIndex_); }

 private:
  BitChannelHub* hub_;
  int32_t peerIndex_;
};

class LoopSession : public MessageSession {
 public:
  LoopSession() : buffer_(kMessageBufferBytes, 0) {}
  void GetPeerFlagByte(uint8_t* out, int32_t) override { *out = 0; }
  uint8_t* MessageBuffer(int32_t) override { return buffer_.data(); }
  int32_t IdEntryCount() const override { return kFirstId + kBitChannelMessageCount; }
  int32_t IdEntryKey(int32_t id) const override {
    return id >= kFirstId && id < kFirstId + kBitChannelMessageCount ? static_cast<int32_t>(kBitChannelMessageKey) : 0;
  }

 private:
  std::vector<uint8_t> buffer_;
};

}  // namespace

class ChannelLoopSender : public BitChannelSender {
 public:
  ChannelLoopSender(ChannelLoop* loop, int32_t to) : loop_(loop), to_(to) {}
  void SendMessage(uint32_t, const BitWriter& writer) override {
    // A part-filled byte goes whole: 13 bits take (13 + 7) / 8 = 2 bytes. The queue holds its own
    // copy, so the message does not depend on the writer afterwards.
    const int32_t bits = writer.cursorBit;
    std::vector<uint8_t> bytes(writer.buffer, writer.buffer + (bits + 7) / 8);
    // One count serves both directions and includes lost messages: with 0 in the drop list, the
    // first message from either hub vanishes, yet MessagesSent reports 1.
    const int64_t serial = loop_->sent_++;
    if (std::find(loop_->drops_.begin(), loop_->drops_.end(), serial) != loop_->drops_.end()) return;
    loop_->queue_.push_back({to_, std::move(bytes), bits});
  }

 private:
  ChannelLoop* loop_;
  int32_t to_;
};

ChannelLoop::ChannelLoop() {
  for (int32_t i = 0; i < 2; ++i) {
    Side& side = sides_[i];
    side.session = std::make_unique<LoopSession>();
    side.sender = std::make_unique<ChannelLoopSender>(this, 1 - i);
    side.hub = std::make_unique<BitChannelHub>();
    // The hub is bound to raw pointers, so session and sender must exist first; Side declares them
    // before the hub, so they also outlive it.
    side.hub->Bind(side.session.get(), kFirstId, side.sender.get(), i == 0);
    // Connection ids carry a generation above the 5 slot bits.
    side.peerIndex = side.hub->AddPeer((1u << 5) | static_cast<uint32_t>(1 - i));
  }
}

ChannelLoop::~ChannelLoop() = default;

void ChannelLoop::Run(float now) {
  sides_[0].hub->Run(now);
  sides_[1].hub->Run(now);
}

int32_t ChannelLoop::Deliver(int32_t limit) {
  int32_t delivered = 0;
  while (!queue_.empty() && delivered < limit) {
    // The message leaves the queue before it is handled, because anything a hub sends meanwhile
    // joins the back and is delivered by this same loop, within the limit.
    Message message = std::move(queue_.front());
    queue_.pop_front();
    Side& side = sides_[message.to];
    HubMessageHandler handler(side.hub.get(), side.peerIndex);
    MessageHandler* current = &handler;
    MessageReceiver receiver(&current);
    ReceivedPayload payload;
    payload.bytes = message.bytes.data();
    payload.byteCount = static_cast<int32_t>(message.bytes.size());
    payload.tagMode = 0;
    receiver.Dispatch(PeerRef{}, payload);
    ++delivered;
  }
  return delivered;
}

}  // namespace engine
