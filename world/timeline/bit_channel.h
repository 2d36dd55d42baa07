#pragma once
// Named bit-stream channels: an append-only stream of bits from one side of
// a session to every peer holding a channel of the same name. Each peer gets
// a full initial state written for it, then the stream from that moment on,
// in chunks with a stop-and-wait acknowledgement per chunk; each complete
// message reaches the receiving side's source of the same name.
//
// The hub sends through a small sender interface and reads its four message
// ids through the session's id table (IdBlock), so it works over the real
// session and over in-process pairs alike. The hub takes no locks: the
// session's calls and Run must not overlap.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/weak_ref.h"
#include "script/bitstream/bit_stream.h"
#include "script/bitstream/message_header.h"

namespace engine {

// The object that feeds and consumes a channel. The hub holds it weakly, so
// a source destroyed without unregistering is released at the next Run.
class BitChannelHub;

class BitChannelSource {
 public:
  BitChannelSource() = default;
  BitChannelSource(const BitChannelSource&) = delete;
  BitChannelSource& operator=(const BitChannelSource&) = delete;
  virtual ~BitChannelSource();

  // The full state for a newly linked peer.
  virtual void WriteInitialState(BitWriter* writer) = 0;
  // This frame's new bits of the stream.
  virtual void WriteUpdates(BitWriter* writer) = 0;
  // One complete message; `local` for the echo of bits just written.
  virtual void Receive(BitReader* reader, bool local) = 0;
  virtual void OnPeerOpened() {}
  virtual bool WantsLocalEcho() { return false; }
  // The hub the source is registered with goes away: the source must not
  // reach it again.
  virtual void OnHubDestroyed(BitChannelHub* /*hub*/) {}

  WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }

 private:
  WeakRefBlock* weakBlock_ = nullptr;
};

// How the hub's messages leave: the writer was placed by IdBlock::BeginWrite
// for the peer and holds one whole message.
class BitChannelSender {
 public:
  virtual ~BitChannelSender() = default;
  virtual void SendMessage(uint32_t peerKey, const BitWriter& writer) = 0;
};

inline constexpr uint32_t kBitChannelMessageKey = 0xe68681b9u;
inline constexpr int32_t kBitChannelMessageCount = 4;
inline constexpr int32_t kBitChannelBufferBytes = 614400;
inline constexpr int32_t kBitChannelBufferBits = kBitChannelBufferBytes * 8;
inline constexpr int32_t kBitChannelChunkBits = 7192;
inline constexpr uint32_t kBitChannelBacklogBits = 2457600;
inline constexpr uint32_t kBitChannelCompactBits = 64768;
// Links a peer may hold for names the local side has no channel of.
inline constexpr int32_t kBitChannelMaxForeignLinks = 64;
// Seconds before an unacknowledged chunk goes again.
inline constexpr float kBitChannelResendInterval = 0.2f;

enum class BitChannelMessage : int32_t { Open = 0, OpenAck = 1, Data = 2, DataAck = 3 };

struct BitChannel {
  std::string name;
  WeakRef source;
  std::vector<uint8_t> buffer;
  BitWriter writer;

  bool IsFree() const { return name.empty(); }
  int32_t WrittenBits() const { return writer.cursorBit - writer.startBit; }
  // Empties the record and reopens the writer over the whole buffer.
  void Reset(uint8_t modeByte);
  void OpenWriter(uint8_t modeByte);
};

struct BitChannelLink {
  uint32_t nameHash = 0;
  int32_t channelIndex = -1;
  int32_t localSerial = 0;
  int32_t remoteSerial = 0;
  uint8_t openAcked = 0;
  float nextSendTime = 0.0f;
  // Both buffers are made when first needed.
  std::vector<uint8_t> initialBuffer;
  int32_t initialTotal = -1;
  int32_t initialSent = -1;
  int32_t streamAcked = 0;
  std::vector<uint8_t> receiveBuffer;
  int32_t receivedBits = 0;
  int32_t lastChunkBits = 0;
  uint8_t receiveToggle = 0;
  uint8_t sendToggle = 0;

  bool IsFree() const { return localSerial == 0 && remoteSerial == 0; }
  bool IsLive() const { return localSerial != 0 && remoteSerial != 0; }
  void ResetTransfer();
  void Clear();
};

struct BitChannelPeer {
  uint32_t key = 0;  // connection id; below 32 marks a free entry
  std::vector<BitChannelLink> links;

  bool IsFree() const { return key < 32; }
  // The first free link, appended when none is free.
  BitChannelLink* AcquireLink();
  BitChannelLink* FindLink(uint32_t nameHash);
};

class BitChannelHub {
 public:
  BitChannelHub() = default;
  // Tells every registered source that the hub is gone.
  ~BitChannelHub();
  BitChannelHub(const BitChannelHub&) = delete;
  BitChannelHub& operator=(const BitChannelHub&) = delete;

  // Binds the hub to a session: its role flag, its id table (the four ids
  // under 0xe68681b9 start at firstId) and how messages are sent.
  void Bind(MessageSession* session, int32_t firstId, BitChannelSender* sender, bool roleFlag);
  // The tag mode byte of the channel writers and readers.
  void SetModeByte(uint8_t modeByte) { modeByte_ = modeByte; }
  uint8_t ModeByte() const { return modeByte_; }

  // True, with nothing changed, when a channel of that name exists. An
  // empty name or a missing source is refused.
  bool RegisterChannel(const std::string& name, BitChannelSource* source);
  void UnregisterChannel(BitChannelSource* source);

  int32_t AddPeer(uint32_t key);
  void RemovePeer(int32_t index);
  // One message of the session; false when it is not the hub's or it is
  // malformed. The reader stands at the message id.
  bool OnMessage(BitReader* reader, int32_t peerIndex);
  void OnSessionClosed();

  // The per-frame work at game time `now`.
  void Run(float now);

  // The bound session and how its messages are sent; null when unbound or
  // once the session closed.
  MessageSession* GetSession() const { return ids_.session; }
  BitChannelSender* GetSender() const { return sender_; }

  int32_t NextSerial();
  bool RoleFlag() const { return roleFlag_ != 0; }
  const std::vector<BitChannel>& Channels() const { return channels_; }
  const std::vector<BitChannelPeer>& Peers() const { return peers_; }
  std::vector<BitChannelPeer>& MutablePeers() { return peers_; }
  int32_t FindChannel(const std::string& name) const;
  // The room of one data chunk's payload in the given tag mode.
  static int32_t ChunkRoom(uint8_t modeByte);
  // Three level-1 records of one sent message under one sequence id: its
  // kind, its channel and its payload bytes (the writer's bytes past the
  // message header).
  static void TraceMessage(const BitWriter& writer, int32_t headerBytes, const char* kindText, int32_t channelIndex);

 private:
  void StepChannel(int32_t index);
  void StepPeer(BitChannelPeer& peer);
  void ReleaseChannel(int32_t index);
  void DetachLinks(int32_t index);
  void SendOpen(const BitChannelPeer& peer, BitChannelMessage kind, uint32_t hash, int32_t serial,
                int32_t channelIndex);
  void SendDataChunk(int32_t total, int32_t acked, const uint8_t* buffer, BitChannelLink& link,
                     const BitChannelPeer& peer);
  void SendDataAck(const BitChannelPeer& peer, const BitChannelLink& link);
  bool OnOpen(BitChannelPeer& peer, uint32_t hash, int32_t serial, bool ack);
  bool OnData(BitChannelPeer& peer, BitReader* reader);
  bool OnDataAck(BitChannelPeer& peer, BitReader* reader);
  BitChannelSource* SourceOf(const BitChannelLink& link) const;

  IdBlock ids_;
  BitChannelSender* sender_ = nullptr;
  uint8_t roleFlag_ = 0;
  uint8_t modeByte_ = 0;
  std::vector<BitChannel> channels_;
  std::vector<BitChannelPeer> peers_;
  int32_t serialCounter_ = 0;
  float now_ = 0.0f;
};
using ChannelRegistry = BitChannelHub;  // the registry of named channels and their users

}  // namespace engine
