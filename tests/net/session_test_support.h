/*
 * Gives a test a transport and a slot handler whose behaviour it scripts through public fields.
 * Calls are counted or appended to public lists, and the answers come from fields the test sets
 * beforehand. Most lists keep order within one kind of call; `steps` and the handler's log keep it
 * across different methods. Handlers given the same log vector interleave their entries in call
 * order. They only borrow that vector, so it must outlive them.
 */
#pragma once
// A transport stand-in for the connection manager's tests: it records sinks,
// sends and disconnects, answers peer indices and disconnect records from
// fields, and calls the listener as the real transport does.
#include <functional>
#include <string>
#include <vector>

#include "net/session/connection_manager.h"
#include "net/session/null_session_transport.h"

namespace engine::testing_support {

// An endpoint the stand-in transports take as any peer's (Connect refuses
// the empty one).
inline NetEndpoint SomePeerEndpoint() {
  NetEndpoint endpoint;
  endpoint.kind = EndpointKind::Numbered;
  endpoint.numberedKind = 1;
  endpoint.number = 1;
  return endpoint;
}

class FakeSessionTransport : public NullSessionTransport {
 public:
  void Prepare() override { ++prepared; }
  void StopNetworkThread() override { ++stopped; }
  int32_t PeerIndexFor(int32_t, const NetEndpoint&) override {
    // Counts the request and returns `nextPeer` without advancing it: two requests in a row get
    // the same index unless the test changes the field between them.
    ++peerRequests;
    return nextPeer;
  }
  void DisconnectPeer(int32_t peer, uint32_t hash) override {
    // The list entry and the record are written before the base class runs, so whatever that call
    // sets off already finds this disconnect's hash.
    disconnects.push_back({peer, hash});
    records[peer] = {8, 0, hash};
    NullSessionTransport::DisconnectPeer(peer, hash);
  }
  void DisconnectAll(uint32_t hash) override { disconnectAllHash = hash; }
  // The mask keeps the index inside the 32 records: peer 33 reads record 1, and -1 reads record
  // 31.
  PeerDisconnectRecord GetDisconnectRecord(int32_t peer) override { return records[peer & 31]; }
  void ResetConnections() override { ++resets; }
  void CopyPeerEndpoint(int32_t, NetEndpoint* out) override { *out = peerEndpoint; }
  uint8_t GetPeerFlagByte(int32_t peer) override { return flagBytes[peer & 31]; }
  bool GetGlobalPeerFlag() override { return globalFlag; }
  void SetGlobalPeerFlag(bool on) override { globalFlag = on; }
  void AddPacketSink(int32_t peer, int32_t kind, PacketSink* sink) override {
    // Only the low bit of `kind` picks the list, so kinds 0 and 2 share one. A sink added twice is
    // held twice.
    sinks[peer & 31][kind & 1].push_back(sink);
  }
  void RemovePacketSink(int32_t peer, int32_t kind, PacketSink* sink) override {
    auto& list = sinks[peer & 31][kind & 1];
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i] == sink) {
        // The last sink fills the gap, so order is not kept: taking A out of [A, B, C] leaves [C,
        // B]. Only the first match goes, and an unknown sink changes nothing.
        list[i] = list.back();
        list.pop_back();
        break;
      }
    }
  }
  struct Sent {
    uint32_t traceId;
    int32_t peer;  // -1 for a broadcast
    uint8_t tagMode;
    // A copy, so the sender may reuse or free its buffer once the call returns.
    std::vector<uint8_t> bytes;
    int32_t sendClass;
  };
  void SendBuffer(uint32_t traceId, int32_t peer, uint8_t tagMode, const uint8_t* data, int32_t size,
                  int32_t sendClass) override {
    sent.push_back({traceId, peer, tagMode, std::vector<uint8_t>(data, data + size), sendClass});
  }
  void Broadcast(uint32_t traceId, uint8_t tagMode, const uint8_t* data, int32_t size, int32_t sendClass) override {
    sent.push_back({traceId, -1, tagMode, std::vector<uint8_t>(data, data + size), sendClass});
  }
  void SendUnconnected(int32_t, const NetEndpoint&, const uint8_t* data, int32_t size) override {
    unconnected.emplace_back(data, data + size);
  }
  bool NoteEvent(int32_t peer, int32_t kind, const char*, int32_t, int32_t) override {
    events.push_back({peer, kind});
    return true;
  }
  void FrameUpdate() override {
    // Noted before the callback runs, so steps that `onFrame` adds come after "frame".
    steps.push_back("frame");
    if (onFrame) onFrame();
  }
  void BoardUpdate(bool, bool) override { steps.push_back("board"); }
  float CurrentFigure() override { return figure; }
  void CopyPeerStatus(PeerStatusRecord* out, int32_t count) override {
    steps.push_back("copy");
    // Fills `count` records with the same three values and leaves their other fields as the caller
    // had them.
    for (int32_t i = 0; i < count; ++i) {
      out[i].blockValue = statusValue;
      out[i].ratio = statusRatio;
      out[i].recentEvents = statusEvents;
    }
  }

  int32_t nextPeer = 0;
  int32_t peerRequests = 0;  // PeerIndexFor calls: each may dial the endpoint
  int32_t prepared = 0, stopped = 0, resets = 0;
  bool globalFlag = false;
  uint32_t disconnectAllHash = 0;
  float statusValue = 0;
  float statusRatio = 0;
  uint32_t statusEvents = 0;
  float figure = 0;
  NetEndpoint peerEndpoint;
  uint8_t flagBytes[32] = {};
  PeerDisconnectRecord records[32] = {};
  std::vector<PacketSink*> sinks[32][2];
  std::vector<std::pair<int32_t, uint32_t>> disconnects;
  std::vector<Sent> sent;
  std::vector<std::vector<uint8_t>> unconnected;
  std::vector<std::pair<int32_t, int32_t>> events;
  std::vector<std::string> steps;
  std::function<void()> onFrame;
};

// A handler that records its calls and answers from fields.
class RecordingHandler : public SlotHandler {
 public:
  explicit RecordingHandler(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  uint64_t Attach(ConnectionHandle handle) override {
    log_->push_back("attach " + name_);
    lastHandle = handle;
    // Runs after the handle is noted but before `token` is read, so a callback that changes
    // `token` changes what this attach returns.
    if (onAttach) onAttach(handle);
    return token;
  }
  bool OnMessage(ConnectionHandle, BitReader*, uint64_t seenToken) override {
    log_->push_back("message " + name_);
    lastToken = seenToken;
    return answer;
  }
  void Detach(ConnectionHandle, uint64_t seenToken) override {
    // With name "a" and token 7 the entry is "detach a 7", so comparing logs also checks which
    // token came back.
    log_->push_back("detach " + name_ + " " + std::to_string(seenToken));
  }

  // Differs from the initial `lastToken` of 0, so a message that brought the token back can be
  // told from no message at all.
  uint64_t token = 7;
  bool answer = true;
  uint64_t lastToken = 0;
  ConnectionHandle lastHandle = 0;
  std::function<void(ConnectionHandle)> onAttach;

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

}  // namespace engine::testing_support
