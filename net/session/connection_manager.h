#pragma once
// The connection manager: the session's view of its peers. 32 connection
// slots, one per transport peer index, each with a generation-checked
// handle (slot index in bits 0-4, generation in bits 5-31), a small state
// machine (free, reserved, connecting, established, dropped, closing), the
// handlers attached while it is established and the packet sinks it
// registers with the transport. Messages are dispatched by their 5-bit id
// to the handler of the id's owner key; sends go to a slot, to all peers or
// to an endpoint outside any connection.
//
// Ownership and order (examples/session_replication.cpp): the manager keeps
// the SessionTransport it is made with (a TransportBridge over a Transport
// for UDP) without owning it, so the transport and the bridge outlive it.
// Start the Transport (Startup, SetServing(true) on a host), then Start the
// manager and OpenSocket; a host that takes session messages gives the
// handlers of its incoming connections with SetDefaultHandlers, and a
// client then calls Connect. Each frame Update runs the transport's poll
// and update. Handlers and packet handlers stay the caller's: detach them
// (Disconnect, RemovePacketSink or their owner's Shutdown) before they go,
// then Stop, then shut the transport down.
//
// Generations fit the 7 bits a peer reference carries: the counter runs
// 1..127 and wraps to 1; 0 is never handed out, so no handle validates a
// free slot. The manager keeps no lock: it runs on the session's thread,
// and the transport calls into it from within its two per-frame steps.
#include <cstdint>
#include <memory>

#include "engine/callable.h"
#include "engine/string.h"
#include "engine/weak_ref.h"
#include "net/session/message_ids.h"
#include "net/session/reason_names.h"
#include "net/session/session_transport.h"
#include "script/bitstream/message_header.h"

namespace engine {

inline constexpr int32_t kConnectionSlots = 32;
inline constexpr uint32_t kMaxGeneration = 127;
inline constexpr int32_t kOutOfBandBytes = 256;
inline constexpr FieldKey kOutOfBandKindKey = FieldKey::Make(0x4a072a12u);

enum class SlotState : int32_t { Free = 0, Reserved = 1, Connecting = 2, Established = 3, Dropped = 4, Closing = 5 };

inline constexpr uint32_t SlotIndexOf(ConnectionHandle handle) { return handle & 31u; }
inline constexpr uint32_t GenerationOf(ConnectionHandle handle) { return handle >> 5; }
inline constexpr ConnectionHandle MakeConnectionHandle(uint32_t generation, uint32_t index) {
  return (generation << 5) | (index & 31u);
}

// What a packet sink's handler implements: the transport's per-peer
// contributor to the peer's packets, addressed by connection handle.
class PacketHandler {
 public:
  virtual ~PacketHandler() = default;
  virtual bool WantsToWrite(ConnectionHandle handle) = 0;
  virtual bool WritePayload(ConnectionHandle handle, int32_t sequence, BitWriter* writer) = 0;
  // 0 when the payload was read fully.
  virtual int32_t ReadPayload(ConnectionHandle handle, int32_t sequence, BitReader* reader) = 0;
  virtual void OnDelivery(ConnectionHandle handle, int32_t sequence, bool delivered, bool dropped) = 0;
  virtual void OnReset(ConnectionHandle handle) = 0;
  virtual const char* GetName(int32_t a, int32_t b, int32_t c) = 0;
  // The connection closed (for any reason: a disconnect, a peer that
  // vanished, a stop): the handler's hold on it ends with it.
  virtual void OnConnectionClosed(ConnectionHandle) {}

  // Payloads written ahead of packet time. Before the update's send pass
  // the transport offers the handler each of its connections' coming
  // packets: the sequence the first will get, how many the update may
  // send and the room in bits the payload had in each packet of the last
  // pass. A handler that can write several connections' payloads at once
  // (on job workers) does so then; at packet time PutStagedPayload copies
  // a staged payload into the packet. Handlers that stage nothing keep the
  // defaults and are written at packet time.
  struct PayloadStage {
    ConnectionHandle handle = 0;
    uint8_t tagMode = 0;
    int32_t firstSequence = 0;
    int32_t packets = 0;
    const int32_t* rooms = nullptr;  // per packet of the last pass
    int32_t roomCount = 0;
  };
  virtual void StagePayloads(const PayloadStage*, int32_t /*count*/) {}
  // 1: the staged payload of the packet is in the writer; 0: nothing staged
  // (or it does not fit the packet's room or sequence): write it in place;
  // -1: the staged write failed as WritePayload would have.
  virtual int32_t PutStagedPayload(ConnectionHandle, int32_t /*sequence*/, BitWriter*) { return 0; }
  // After the send pass: what no packet took is withdrawn, and reports held
  // back during the pass are resolved.
  virtual void EndSendPass() {}
  // Around the transport's frame update (its poll and its update, where
  // delivery reports come and packets go): a handler may hold reports back
  // within it, and resolves whatever it holds when it ends.
  virtual void OnFrameUpdate(bool /*starting*/) {}
};

class ConnectionManager;

// What a sink's ReadPayload answers when no handler takes the payload.
inline constexpr int32_t kPayloadNotTaken = 3;

// One sink entry of a slot, as the transport calls it (index = peer index =
// slot index). Slots that are free or reserved never reach their handler,
// except for GetName and the establishing step of ReadPayload.
class PacketSink {
 public:
  bool WantsToWrite(int32_t index);
  bool WritePayload(int32_t index, int32_t sequence, BitWriter* writer);
  int32_t ReadPayload(int32_t index, int32_t sequence, BitReader* reader);
  void OnDelivery(int32_t index, int32_t sequence, bool delivered, bool dropped);
  void OnReset(int32_t index);
  const char* GetName(int32_t a, int32_t b, int32_t c);
  // The handle of the slot when it is at least connecting, else 0.
  ConnectionHandle ActiveHandle(int32_t index) const {
    ConnectionHandle handle = 0;
    return Active(index, &handle) != nullptr ? handle : 0;
  }
  int32_t PutStagedPayload(int32_t index, int32_t sequence, BitWriter* writer);

  PacketHandler* handler = nullptr;
  ConnectionManager* owner = nullptr;
  int32_t slotIndex = 0;

 private:
  // The handler when the slot is at least connecting, else null.
  PacketHandler* Active(int32_t index, ConnectionHandle* handle) const;
};

using ConnectResultCallable = Callable<void(const EngineString& reason)>;

struct ConnectionSlot {
  SlotState state = SlotState::Free;
  ConnectResultCallable onConnectResult;
  uint32_t generation = 0;
  NetEndpoint endpoint;
  int32_t socketIndex = -1;
  SmallList8 handlers;
  PacketSink sinksKind0[2];
  PacketSink sinksKind1[2];
  uint64_t tokens[SmallList8::kCapacity] = {~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull};
  int32_t unhandledCount = 0;
};

// The source of an out-of-band message: a query body, or a reply body for
// the endpoint that asked.
class OutOfBandSource {
 public:
  virtual ~OutOfBandSource() = default;
  virtual bool WriteQuery(BitWriter* writer) = 0;
  virtual bool WriteReply(BitWriter* writer, const NetEndpoint& to) = 0;
  // A received query (the host's side) or reply (the asking side); the
  // reader stands after the message kind.
  virtual void OnQuery(const NetEndpoint& from, BitReader* reader) {
    (void)from;
    (void)reader;
  }
  virtual void OnQueryReply(const NetEndpoint& from, BitReader* reader) {
    (void)from;
    (void)reader;
  }
};

// Reads the message kind and hands a query or a reply to the replica; false
// (nothing called) without one or for an unreadable or unknown kind.
bool DispatchOutOfBand(OutOfBandSource* replica, const NetEndpoint& from, BitReader* reader);

class ConnectionManager : public TransportEventListener, public MessageSession {
 public:
  explicit ConnectionManager(SessionTransport* transport);
  ~ConnectionManager() override;
  ConnectionManager(const ConnectionManager&) = delete;
  ConnectionManager& operator=(const ConnectionManager&) = delete;

  // --- Lifecycle ------------------------------------------------------------
  // Creates the status board and registers the generic, protocol-error and
  // stop reasons.
  void Start();
  // The network thread stops, the reasons go, the board is deleted; a
  // callback list left holding callables is reported and emptied.
  void Stop();
  void PrepareTransport() { transport_->Prepare(); }
  // The per-frame step: the three callback lists (skipped while the
  // transport's global peer flag is set) around the transport's frame
  // update, the status copy and the board update.
  void Update();
  void UseSocket(int32_t index) { transport_->UseSocket(index); }
  void SetGlobalPeerFlag(bool on) { transport_->SetGlobalPeerFlag(on); }

  CallbackList<void()>& OnTransportResetList() { return onTransportReset_; }
  CallbackList<void()>& BeforeFrameUpdate() { return beforeFrameUpdate_; }
  CallbackList<void()>& AfterFrameUpdate() { return afterFrameUpdate_; }
  CallbackList<void()>& AfterBoardUpdate() { return afterBoardUpdate_; }

  // --- Connections ----------------------------------------------------------
  // Opens an outgoing connection: the handle, or kInvalidConnectionHandle
  // (no slot touched) when the transport has no peer for the endpoint. An
  // empty endpoint (what NetEndpoint::FromText gives for a text that does
  // not parse) is refused at once, before the transport is asked, so no
  // connect request is ever sent for it. The handlers are copied into the
  // slot and attached once it is established; the callable is kept in the
  // slot and told the reason when the connection fails. The transport must
  // be started and the socket open (OpenSocket) first.
  ConnectionHandle Connect(int32_t socketIndex, const NetEndpoint& endpoint, const SmallList8& handlers,
                           ConnectResultCallable onResult);
  // Moves the set into the defaults given to incoming connections (the
  // source is emptied) and accepts incoming connections. The handlers are
  // not owned.
  void SetDefaultHandlers(SmallList8* handlers);
  int32_t OpenSocket(const NetEndpoint& endpoint) { return transport_->OpenSocket(endpoint); }
  void CloseSocket(int32_t index) { transport_->ReleaseChannel(index); }
  bool GetSocketAddress(NetEndpoint* out, int32_t index) { return transport_->GetSocketAddress(out, index); }
  void SetListenSocket(int32_t index) { listenSocket_ = index; }
  // The socket a host listens on; -1 while none does.
  int32_t ListenSocket() const { return listenSocket_; }

  void PrepareSlot(int32_t index, const NetEndpoint& endpoint, const SmallList8& handlers);
  void EstablishSlot(int32_t index);
  void CloseSlot(int32_t index);
  void CloseSlotLogged(int32_t index);
  void RegisterSlotSinks(int32_t index);
  bool IsDroppedOffListener(int32_t index) const;

  void Disconnect(ConnectionHandle handle, std::string_view reason);
  void DisconnectAll(std::string_view reason);
  void OnTransportReset();
  void SwapHandlers(ConnectionHandle handle, const SmallList8& handlers);
  void SwapToSingleHandler(ConnectionHandle handle, SlotHandler* handler);
  // The handler leaves the defaults and every slot that holds it, each
  // slot it is attached to detaching it on the way: its owner calls this
  // before the handler goes, so that no slot calls it afterwards.
  void RemoveHandler(SlotHandler* handler);
  // True while DisconnectAll closes every connection for a stop: the
  // handlers told of a connection then know this side left it.
  bool StoppingAll() const { return stoppingAll_; }

  // --- Queries --------------------------------------------------------------
  bool IsEstablished(ConnectionHandle handle) const;
  bool IsConnecting(ConnectionHandle handle) const;
  bool AnyEstablished() const;
  // A copy; the empty endpoint for an invalid handle.
  NetEndpoint GetSlotEndpoint(ConnectionHandle handle) const;
  ConnectionHandle HandleOfIndex(int32_t index) const {
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(kConnectionSlots)) return kInvalidConnectionHandle;
    return MakeConnectionHandle(slots_[index].generation, static_cast<uint32_t>(index));
  }
  ConnectionSlot* SlotAt(int32_t index);
  const ConnectionSlot* SlotAt(int32_t index) const;
  // The slot of a live handle, else null.
  ConnectionSlot* FindSlot(ConnectionHandle handle);
  const ConnectionSlot* FindSlot(ConnectionHandle handle) const;
  uint8_t GetPeerTagMode(ConnectionHandle handle) const;
  // Only the index bits of the handle are used.
  const PeerStatusRecord& PeerStatus(ConnectionHandle handle) const { return peerStatus_[SlotIndexOf(handle)]; }
  EngineString DescribeSlot(const ConnectionSlot& slot) const;
  uint32_t GenerationCounter() const { return generationCounter_; }
  bool AcceptsIncoming() const { return acceptsIncoming_; }
  void StopAccepting() { acceptsIncoming_ = false; }
  const SmallList8& DefaultHandlers() const { return defaultHandlers_; }

  // Puts the handler into the first free sink entry of the kind: the
  // entry's index, -1 for a stale handle, another kind or no free entry.
  int32_t AddPacketSink(ConnectionHandle handle, int32_t kind, PacketHandler* handler);
  void RemovePacketSink(ConnectionHandle handle, int32_t kind, PacketHandler* handler);

  // --- Messages -------------------------------------------------------------
  IdRangeTable& MessageIds() { return messageIds_; }
  // Clears the id table and stops accepting incoming connections.
  void ClearMessageIds();
  // Dispatch without failure handling, the reader standing at the message
  // id: false when the id cannot be read or is outside the table, or when
  // the handler answers false.
  bool DispatchMessage(int32_t index, BitReader* reader);
  // Places the writer over the send buffer of the peer's tag mode and
  // writes the message kind 0 and the id firstId + localIndex.
  void BeginMessage(ConnectionHandle handle, int32_t firstId, int32_t localIndex, BitWriter* writer);
  void SendToSlot(uint32_t traceId, ConnectionHandle handle, const BitWriter& writer, int32_t sendClass);
  void SendOrBroadcast(uint32_t traceId, bool broadcast, int32_t sendClass, ConnectionHandle handle,
                       const BitWriter& writer);
  // Writes the 2-bit kind (0 query, 1 reply) and the source's body into a
  // 256-byte buffer and sends it to the endpoint; false when writing failed.
  bool SendOutOfBand(OutOfBandSource* source, int32_t socketIndex, const NetEndpoint& to);
  bool SendOutOfBandReply(OutOfBandSource* source, int32_t socketIndex, const NetEndpoint& to);

  ReasonNameTable& ReasonNames() { return reasonNames_; }
  const ReasonNameTable& ReasonNames() const { return reasonNames_; }
  // Why the peer of the handle's slot index went away.
  EngineString ReasonNameOfPeer(ConnectionHandle handle) const;

  // --- TransportEventListener --------------------------------------------------
  int32_t GetSlotState(int32_t index) override;
  void SetSlotState(int32_t index, int32_t state, int32_t unused) override;
  void SetSlotEndpoint(int32_t index, NetEndpoint* endpoint) override;
  // Reads the message kind through the session's message receiver; the
  // body (message id first) goes to ReceiveBody.
  void ReceiveMessage(int32_t index, BitReader* reader) override;
  // The message id dispatch to the slot's handlers, the reader standing at
  // the id; a message that no handler takes counts against the slot.
  void ReceiveBody(int32_t index, BitReader* reader);

  // --- MessageSession ------------------------------------------------------------
  void GetPeerFlagByte(uint8_t* out, int32_t peer) override;
  uint8_t* MessageBuffer(int32_t index) override;
  int32_t IdEntryCount() const override { return messageIds_.EntryCount(); }
  int32_t IdEntryKey(int32_t id) const override;
  int32_t AcquireIds(uint32_t key, int32_t count) override { return messageIds_.Acquire(key, count); }

  SessionTransport* Transport() const { return transport_; }
  // Channels that outlive the manager hold it weakly; the block is made on
  // first use and loses its target when the manager goes.
  WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }

 private:
  friend class PacketSink;
  uint32_t NextGeneration();
  void ResetSlot(int32_t index);
  void UnregisterSlotSinks(int32_t index);
  // The failure step of a received message: the peer event, the count and
  // the disconnect once the count passes the limit.
  [[gnu::noinline]] void NoteFailedMessage(int32_t index);
  bool SendOutOfBandKind(OutOfBandSource* source, int32_t socketIndex, const NetEndpoint& to, int32_t kind);

  SessionTransport* transport_;
  CallbackList<void()> onTransportReset_;
  CallbackList<void()> beforeFrameUpdate_;
  CallbackList<void()> afterFrameUpdate_;
  CallbackList<void()> afterBoardUpdate_;
  uint32_t generationCounter_ = 0;
  ConnectionSlot slots_[kConnectionSlots];
  IdRangeTable messageIds_;
  bool acceptsIncoming_ = false;
  bool stoppingAll_ = false;
  int32_t listenSocket_ = -1;
  SmallList8 defaultHandlers_;
  static constexpr int32_t kSendBufferCount = 4;
  std::unique_ptr<uint8_t[]> sendBuffers_[kSendBufferCount];
  PeerStatusRecord peerStatus_[kSessionPeerCount];
  ReasonNameTable reasonNames_;
  WeakRefBlock* weakBlock_ = nullptr;
};

}  // namespace engine
