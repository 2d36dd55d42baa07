/*
 * Keeps a fixed array of connection slots in step with the transport and routes messages to the
 * handlers of each slot. A slot is prepared by Connect, or on establishment for an incoming peer,
 * then has its handlers attached, and is emptied by CloseSlot. Handles combine a slot index with a
 * generation, so a handle from an earlier use of a slot isn't accepted. Handlers and packet sinks
 * can call back into the manager from inside its own calls, so state is changed before they are
 * called and checked again afterwards. Incoming messages are matched by id, and repeated failures
 * disconnect the peer.
 */
#include "net/session/connection_manager.h"

#include <cstring>
#include <string>
#include <utility>

#include "engine/log.h"
#include "net/session/message_receiver.h"
#include "net/session/session_trace.h"
#include "net/transport/transport_settings.h"
#include "script/bitstream/bit_access.h"

namespace engine {

namespace {

constexpr LogSite kSlotPrepared(2, "net", "connection slot prepared: {}");
constexpr LogSite kSlotEstablished(2, "net", "connection slot established: {}");
constexpr LogSite kSlotClosed(2, "net", "connection slot closed: {}");
constexpr LogSite kSlotFreed(2, "net", "connection slot {} is free");
constexpr LogSite kCloseIdle(4, "net", "connection slot {} is free or closing already");
// The address and what it most likely means; a detail where a client
// replica's join says in one line of its own what went wrong.
constexpr LogSite kConnectFailed(2, "net", "outgoing connection failed: {}");
constexpr LogSite kNoPeer(4, "net", "no transport peer for the endpoint {}");
// An endpoint whose text did not parse is empty; its parse named the text.
constexpr LogSite kEmptyEndpoint(4, "net", "connect refused: the endpoint is empty (an address text that does not parse gives one)");
constexpr LogSite kDisconnect(3, "net", "disconnecting {}");
constexpr LogSite kDisconnectAll(2, "net", "disconnecting every peer: {}");
constexpr LogSite kTransportReset(3, "net", "the transport was reset");
constexpr LogSite kHandlersSwapped(2, "net", "handlers swapped: {}");
constexpr LogSite kMessageFailed(5, "net", "session message failed: {}");
constexpr LogSite kTooManyUnhandled(5, "net", "connection slot {} left too many messages unhandled");
constexpr LogSite kListLeft(6, "net", "callbacks left in the connection manager's {} list");

BitStreamMessage kIdReadFailed{"session message: the message id could not be read", -1};
BitStreamMessage kIdOutsideTable{"session message: the message id is outside the id table", -1};
BitStreamMessage kOutOfBandKindFailed{"out-of-band message: the message kind could not be written", -1};

constexpr const char* kFailedMessageEvent = "session message not handled";

// Guards indices that come from the transport or from callers, including a negative one for a peer
// that wasn't found.
bool ValidIndex(int32_t index) { return index >= 0 && index < kConnectionSlots; }

// The self test lets a caller pass the very list that is to be filled, as SetDefaultHandlers may.
void CopyHandlers(const SmallList8& from, SmallList8* to) {
  if (&from == to) return;
  *to = from;
}

// A failed attempt's reason as the one who gave the address reads it: an
// attempt that nobody answered most likely went to a host that is not
// running, or to the wrong address or port.
std::string DescribeConnectFailure(std::string_view address, std::string_view reason) {
  using namespace reason_names;
  // With an empty address the generic words stand in, so the sentences below stay readable.
  const std::string at(address.empty() ? std::string_view("the host's address") : address);
  if (reason == Link2) return "no host answering at " + at + " (is the host running, on that address and port?)";
  if (reason == Link9 || reason == Link14 || reason == Remote9 || reason == Remote14)
    return "the host at " + at + " stopped answering (" + std::string(reason) + ")";
  if (reason == Link16 || reason == Remote16) return "the host at " + at + " refused the connection (" + std::string(reason) + ")";
  return "the connection to " + at + " failed: " + std::string(reason);
}

}  // namespace

// --- Packet sinks --------------------------------------------------------------

PacketHandler* PacketSink::Active(int32_t index, ConnectionHandle* handle) const {
  // A sink forwards nothing until AddPacketSink has given it both an owner and a handler, although
  // the transport may know it earlier.
  if (owner == nullptr || handler == nullptr || !ValidIndex(index)) return nullptr;
  const ConnectionSlot& slot = *owner->SlotAt(index);
  // Relies on the numeric order of the states: a free or reserved slot lies below Connecting and
  // gets no packet calls.
  if (static_cast<int32_t>(slot.state) < static_cast<int32_t>(SlotState::Connecting)) return nullptr;
  *handle = owner->HandleOfIndex(index);
  return handler;
}

bool PacketSink::WantsToWrite(int32_t index) {
  ConnectionHandle handle = 0;
  PacketHandler* active = Active(index, &handle);
  return active != nullptr && active->WantsToWrite(handle);
}

bool PacketSink::WritePayload(int32_t index, int32_t sequence, BitWriter* writer) {
  ConnectionHandle handle = 0;
  PacketHandler* active = Active(index, &handle);
  // With no active handler there is nothing to write, which counts as success; false is left for a
  // handler that really failed.
  return active == nullptr || active->WritePayload(handle, sequence, writer);
}

int32_t PacketSink::ReadPayload(int32_t index, int32_t sequence, BitReader* reader) {
  // Runs before the handler is looked up, so the handlers are attached by the time this first
  // payload is passed on.
  if (owner != nullptr && ValidIndex(index) && owner->SlotAt(index)->state != SlotState::Established) {
    // A payload from the peer proves the connection.
    owner->Transport()->CopyPeerEndpoint(index, &owner->SlotAt(index)->endpoint);
    // The endpoint is copied before this call because establishing logs it, and a handler can ask
    // for it while being attached.
    owner->SetSlotState(index, static_cast<int32_t>(SlotState::Established), 0);
  }
  ConnectionHandle handle = 0;
  // Looked up only now, because an Attach call may have closed the slot. The sink is part of the
  // slot and is emptied with it, so the payload is then reported as not taken.
  PacketHandler* active = Active(index, &handle);
  return active != nullptr ? active->ReadPayload(handle, sequence, reader) : kPayloadNotTaken;
}

void PacketSink::OnDelivery(int32_t index, int32_t sequence, bool delivered, bool dropped) {
  ConnectionHandle handle = 0;
  if (PacketHandler* active = Active(index, &handle)) active->OnDelivery(handle, sequence, delivered, dropped);
}

int32_t PacketSink::PutStagedPayload(int32_t index, int32_t sequence, BitWriter* writer) {
  ConnectionHandle handle = 0;
  PacketHandler* active = Active(index, &handle);
  return active != nullptr ? active->PutStagedPayload(handle, sequence, writer) : 0;
}

void PacketSink::OnReset(int32_t index) {
  ConnectionHandle handle = 0;
  if (PacketHandler* active = Active(index, &handle)) active->OnReset(handle);
}

const char* PacketSink::GetName(int32_t a, int32_t b, int32_t c) {
  return handler != nullptr ? handler->GetName(a, b, c) : "";
}

// --- Construction and lifecycle ----------------------------------------------------

ConnectionManager::ConnectionManager(SessionTransport* transport) : transport_(transport) {
  // Uses the same reset as a closing slot, which also gives each sink the index of its slot.
  for (int32_t i = 0; i < kConnectionSlots; ++i) ResetSlot(i);
}

ConnectionManager::~ConnectionManager() { WeakRefBlock::DetachTarget(&weakBlock_); }

void ConnectionManager::ResetSlot(int32_t index) {
  ConnectionSlot fresh;
  for (PacketSink& sink : fresh.sinksKind0) sink.slotIndex = index;
  for (PacketSink& sink : fresh.sinksKind1) sink.slotIndex = index;
  // The old contents are moved to a local and destroyed on return. Whatever their destructors call
  // then finds the slot already in its default state.
  ConnectionSlot old = std::move(slots_[index]);
  slots_[index] = std::move(fresh);
}

void ConnectionManager::Start() {
  // The manager passes itself to the board, so Stop has to delete the board before the manager
  // goes away.
  transport_->CreateStatusBoard(this);
  reasonNames_.Register(reason_names::Generic);
  reasonNames_.Register(reason_names::ProtocolError);
  reasonNames_.Register(reason_names::Stop);
  // A refusal names its reason to the one refused: both sides hold it.
  reasonNames_.Register(reason_names::SessionFull);
  reasonNames_.Register(reason_names::NoPlayerNumber);
  reasonNames_.Register(reason_names::NoAnswer);
}

void ConnectionManager::Stop() {
  // The network thread ends first, so that it no longer runs while the reason names and the status
  // board are taken down.
  transport_->StopNetworkThread();
  // The same six names that Start registered; a name added there needs its counterpart here.
  reasonNames_.Unregister(reason_names::Generic);
  reasonNames_.Unregister(reason_names::ProtocolError);
  reasonNames_.Unregister(reason_names::Stop);
  reasonNames_.Unregister(reason_names::SessionFull);
  reasonNames_.Unregister(reason_names::NoPlayerNumber);
  reasonNames_.Unregister(reason_names::NoAnswer);
  transport_->DeleteStatusBoard();
  // Pairs each callback list with the name used in the log. Subscribers are expected to have
  // removed themselves by now; what is left is reported and then dropped, so that it can't be
  // invoked after the stop.
  struct Named {
    CallbackList<void()>* list;
    const char* name;
  };
  const Named lists[] = {{&beforeFrameUpdate_, "before-frame-update"},
                         {&afterFrameUpdate_, "after-frame-update"},
                         {&afterBoardUpdate_, "after-board-update"},
                         {&onTransportReset_, "transport-reset"}};
  for (const Named& named : lists) {
    if (named.list->Size() == 0) continue;
    kListLeft.Log({named.name});
    named.list->Clear();
  }
}

void ConnectionManager::Update() {
  // The flag is asked again before each of the three lists, because the steps and callbacks in
  // between may change it.
  if (!transport_->GetGlobalPeerFlag()) beforeFrameUpdate_.Invoke();
  transport_->FrameUpdate();
  // Copied between the frame update and the callbacks after it, so that those see the peer status
  // of this frame.
  transport_->CopyPeerStatus(peerStatus_, kSessionPeerCount);
  if (!transport_->GetGlobalPeerFlag()) afterFrameUpdate_.Invoke();
  transport_->BoardUpdate(true, true);
  if (!transport_->GetGlobalPeerFlag()) afterBoardUpdate_.Invoke();
}

// --- Slots -------------------------------------------------------------------------

uint32_t ConnectionManager::NextGeneration() {
  // Peer references carry 7 bits of generation: the counter stays in 1..127.
  generationCounter_ = generationCounter_ >= kMaxGeneration ? 1 : generationCounter_ + 1;
  // One counter serves all slots, so the number returns after 127 uses in total. An old handle
  // could match again only if its own slot received the same number after such a full turn.
  return generationCounter_;
}

// Starts an attempt and returns at once. The handlers are only stored here; they are attached when
// the slot is established. `onResult` is called by CloseSlot if the attempt fails, and not when it
// succeeds.
ConnectionHandle ConnectionManager::Connect(int32_t socketIndex, const NetEndpoint& endpoint,
                                            const SmallList8& handlers, ConnectResultCallable onResult) {
  if (endpoint.Empty()) {
    kEmptyEndpoint.Log();
    return kInvalidConnectionHandle;
  }
  const int32_t index = transport_->PeerIndexFor(socketIndex, endpoint);
  // The transport decides which slot an endpoint gets, since its peer index is the slot index; an
  // index out of range means it has no peer to offer.
  if (!ValidIndex(index)) {
    kNoPeer.Log({endpoint.Describe().View()});
    return kInvalidConnectionHandle;
  }
  // Comes before the state change, so the slot has its new generation when its sinks are
  // registered. A generation other than 0 also tells EstablishSlot to keep these handlers instead
  // of the default ones.
  PrepareSlot(index, endpoint, handlers);
  SetSlotState(index, static_cast<int32_t>(SlotState::Connecting), 0);
  ConnectionSlot& slot = slots_[index];
  slot.socketIndex = socketIndex;
  slot.onConnectResult = std::move(onResult);
  return MakeConnectionHandle(slot.generation, static_cast<uint32_t>(index));
}

// Takes the set over: the caller's list is emptied afterwards, unless it is the manager's own
// list, which would lose its contents.
void ConnectionManager::SetDefaultHandlers(SmallList8* handlers) {
  CopyHandlers(*handlers, &defaultHandlers_);
  if (handlers != &defaultHandlers_) handlers->Clear();
  acceptsIncoming_ = true;
}

// Leaves the state alone; the caller moves the slot on with SetSlotState.
void ConnectionManager::PrepareSlot(int32_t index, const NetEndpoint& endpoint, const SmallList8& handlers) {
  if (!ValidIndex(index)) return;
  ConnectionSlot& slot = slots_[index];
  slot.endpoint = endpoint;
  slot.generation = NextGeneration();
  kSlotPrepared.Log({DescribeSlot(slot).View()});
  CopyHandlers(handlers, &slot.handlers);
}

int32_t ConnectionManager::GetSlotState(int32_t index) {
  // An index out of range reads as 0, the same answer as for a free slot.
  return ValidIndex(index) ? static_cast<int32_t>(slots_[index].state) : 0;
}

// Treats the number as a request and not as a plain assignment: each case does the work that
// belongs to the change, and a request that doesn't fit the current state is ignored.
void ConnectionManager::SetSlotState(int32_t index, int32_t state, int32_t /*unused*/) {
  if (!ValidIndex(index)) return;
  ConnectionSlot& slot = slots_[index];
  // Taken before the switch, since the cases change the state. Sinks are registered only on
  // leaving the free state, so going from 1 to 2 to 3 registers them once.
  const bool free = static_cast<int32_t>(slot.state) <= 0;
  switch (state) {
    case 0:
      if (!free) {
        CloseSlot(index);
        kSlotFreed.LogInt(index);
      }
      break;
    case 1:
      // Reserving has an effect only on a free slot, so it can't set back one that is already
      // connecting or established.
      if (free) {
        RegisterSlotSinks(index);
        slot.state = SlotState::Reserved;
      }
      break;
    case 2:
      if (free) RegisterSlotSinks(index);
      slot.state = SlotState::Connecting;
      break;
    case 3:
      if (free) RegisterSlotSinks(index);
      // Only upward: a repeated request for an established slot does nothing, so its handlers
      // aren't attached twice.
      if (static_cast<int32_t>(slot.state) < static_cast<int32_t>(SlotState::Established)) EstablishSlot(index);
      break;
    case 4:
      // Only marks the slot. Its handlers stay attached until the slot is closed.
      slot.state = SlotState::Dropped;
      break;
    default:
      break;
  }
}

// The caller's endpoint is consumed in either case; it is cleared even when the index is out of
// range.
void ConnectionManager::SetSlotEndpoint(int32_t index, NetEndpoint* endpoint) {
  if (ValidIndex(index)) slots_[index].endpoint = *endpoint;
  endpoint->Clear();
}

// The transport receives pointers into the slot itself. UnregisterSlotSinks must therefore remove
// the same three before the slot is reset.
void ConnectionManager::RegisterSlotSinks(int32_t index) {
  if (!ValidIndex(index)) return;
  ConnectionSlot& slot = slots_[index];
  transport_->AddPacketSink(index, 0, &slot.sinksKind0[0]);
  transport_->AddPacketSink(index, 1, &slot.sinksKind1[0]);
  transport_->AddPacketSink(index, 1, &slot.sinksKind1[1]);
}

void ConnectionManager::UnregisterSlotSinks(int32_t index) {
  ConnectionSlot& slot = slots_[index];
  transport_->RemovePacketSink(index, 0, &slot.sinksKind0[0]);
  transport_->RemovePacketSink(index, 1, &slot.sinksKind1[0]);
  transport_->RemovePacketSink(index, 1, &slot.sinksKind1[1]);
}

void ConnectionManager::EstablishSlot(int32_t index) {
  if (!ValidIndex(index)) return;
  ConnectionSlot& slot = slots_[index];
  kSlotEstablished.Log({EngineString::Format("%d %s", index, slot.endpoint.Describe().CStr()).View()});
  // Set before the handlers are attached, so that queries from inside Attach see an established
  // connection and the loop below can tell when one has closed it.
  slot.state = SlotState::Established;
  // Generation 0 means that nobody prepared this slot, so the peer connected from outside. It gets
  // its generation and the default handlers here.
  if (slot.generation == 0) {
    slot.generation = NextGeneration();
    CopyHandlers(defaultHandlers_, &slot.handlers);
  }
  const ConnectionHandle handle = MakeConnectionHandle(slot.generation, static_cast<uint32_t>(index));
  for (int32_t i = 0; i < slot.handlers.itemCount; ++i) {
    // The token is the handler's own value for this connection. It is kept beside the handler and
    // handed back with each message and on Detach.
    const uint64_t token = slot.handlers.items[i]->Attach(handle);
    // A handler may close the slot from inside Attach; the token then
    // belongs to no record (the slot holds its default contents again).
    if (slot.state != SlotState::Established) break;
    slot.tokens[i] = token;
  }
}

void ConnectionManager::CloseSlot(int32_t index) {
  if (!ValidIndex(index)) return;
  ConnectionSlot& slot = slots_[index];
  // Also catches a handler that closes the slot again from inside Detach or OnConnectionClosed,
  // since the state is Closing by then.
  if (slot.state == SlotState::Free || slot.state == SlotState::Closing) {
    kCloseIdle.LogInt(index);
    return;
  }
  // Remembered because only a slot that was still connecting reports a failed attempt at the end.
  const SlotState previous = slot.state;
  slot.state = SlotState::Closing;
  // The sinks leave the transport first, so that it has no sink of this slot left to call while
  // the handlers are being detached.
  UnregisterSlotSinks(index);
  const ConnectionHandle handle = MakeConnectionHandle(slot.generation, static_cast<uint32_t>(index));
  // Detached in the reverse of the attach order, so a handler can rely on those before it until
  // its own Detach. A token of all ones marks one that isn't attached or that RemoveHandler is
  // already dealing with.
  for (int32_t i = slot.handlers.itemCount - 1; i >= 0; --i) {
    if (slot.tokens[i] != ~0ull) slot.handlers.items[i]->Detach(handle, slot.tokens[i]);
  }
  // The packet handlers attached to the connection (a replicator's client
  // among them) go with it; one may remove itself from inside the call.
  PacketHandler* attached[4] = {slot.sinksKind0[0].handler, slot.sinksKind0[1].handler, slot.sinksKind1[0].handler,
                                slot.sinksKind1[1].handler};
  for (int32_t i = 0; i < 4; ++i) {
    bool seen = false;
    // A handler placed in several sinks hears of the close once: {A, none, A, B} calls A and B one
    // time each.
    for (int32_t j = 0; j < i; ++j) seen |= attached[j] == attached[i];
    if (attached[i] != nullptr && !seen) attached[i]->OnConnectionClosed(handle);
  }
  // The callback and the address are taken out before the reset, which would drop both.
  ConnectResultCallable onResult = std::move(slot.onConnectResult);
  const EngineString address = slot.endpoint.Describe();
  kSlotClosed.Log({DescribeSlot(slot).View()});
  ResetSlot(index);
  // Only a connection attempt that failed reports; an established
  // connection that closes does not.
  if (previous == SlotState::Connecting && !onResult.IsEmpty()) {
    // Still available after the reset, because the transport keeps the reason by slot index and
    // the generation in the handle isn't checked.
    const EngineString reason = ReasonNameOfPeer(handle);
    kConnectFailed.Log({DescribeConnectFailure(address.View(), reason.View())});
    // Called last, when the slot has its default contents again, so the callback may start the
    // next attempt, even one that lands in this slot.
    onResult(reason);
  }
}

void ConnectionManager::CloseSlotLogged(int32_t index) {
  CloseSlot(index);
  // Logged without a condition, whereas SetSlotState writes this line only if the slot wasn't free
  // before.
  kSlotFreed.LogInt(index);
}

bool ConnectionManager::IsDroppedOffListener(int32_t index) const {
  // Tells a lost outgoing connection from a lost client: a slot whose socket is the listening one
  // doesn't count.
  return ValidIndex(index) && slots_[index].state == SlotState::Dropped && slots_[index].socketIndex != listenSocket_;
}

// Asks the transport to end the connection and leaves the slot as it is, with its handlers
// attached; the clean-up is done by CloseSlot.
void ConnectionManager::Disconnect(ConnectionHandle handle, std::string_view reason) {
  const ConnectionSlot* slot = FindSlot(handle);
  if (slot == nullptr || slot->state == SlotState::Free) return;
  kDisconnect.Log({EngineString::Format("%s: %.*s", DescribeSlot(*slot).CStr(), static_cast<int>(reason.size()),
                                        reason.data())
                       .View()});
  // The peer gets a hash and not the text, so it can name the reason only if the same name is
  // registered on its side.
  const uint32_t hash = reasonNames_.HashOfName(reason);
  transport_->DisconnectPeer(static_cast<int32_t>(SlotIndexOf(handle)), hash);
}

void ConnectionManager::DisconnectAll(std::string_view reason) {
  kDisconnectAll.Log({reason});
  const uint32_t hash = reasonNames_.HashOfName(reason);
  // Handlers called during the loop may call this again. Only the outermost call clears the flag,
  // so a nested one can't end the stopping state too early.
  const bool outer = !stoppingAll_;
  if (reason == reason_names::Stop) stoppingAll_ = true;
  // The peers are told before the slots are closed, while their connections still exist.
  transport_->DisconnectAll(hash);
  for (int32_t i = 0; i < kConnectionSlots; ++i) {
    // A generation of 0 marks a slot that was never prepared or has been reset, so there is
    // nothing to detach.
    if (slots_[i].generation != 0) CloseSlot(i);
  }
  transport_->ResetConnections();
  defaultHandlers_.Clear();
  // With the default handlers gone as well, incoming connections need a new call of
  // SetDefaultHandlers.
  acceptsIncoming_ = false;
  if (outer) stoppingAll_ = false;
}

void ConnectionManager::OnTransportReset() {
  // Done before the callbacks, so that they find the transport's connections already reset.
  transport_->ResetConnections();
  kTransportReset.Log();
  onTransportReset_.Invoke();
}

// Replaces the handlers of a live connection without disturbing those in both sets. With {A, B} in
// the slot and {B, C} coming in, B keeps its token and moves to position 0, C is attached and A is
// detached.
void ConnectionManager::SwapHandlers(ConnectionHandle handle, const SmallList8& handlers) {
  ConnectionSlot* slot = FindSlot(handle);
  if (slot == nullptr) return;
  const SmallList8 incoming = handlers;  // the set may be the slot's own
  uint64_t tokens[SmallList8::kCapacity] = {};
  bool carried[SmallList8::kCapacity] = {};
  for (int32_t i = 0; i < incoming.itemCount; ++i) {
    const int32_t k = slot->handlers.Find(incoming.items[i]);
    // A handler present in both sets isn't attached again; its token moves to the new position,
    // and the mark keeps the loop below from detaching it.
    if (k >= 0) {
      tokens[i] = slot->tokens[k];
      carried[k] = true;
      continue;
    }
    tokens[i] = incoming.items[i]->Attach(handle);
    // An Attach call may have closed the slot. Going on would store handlers and tokens in a slot
    // that no longer belongs to this connection.
    if (slot->state != SlotState::Established) return;
  }
  // Runs after the new handlers are attached and while the slot still lists the old set, because
  // the positions in `carried` refer to that set.
  for (int32_t k = slot->handlers.itemCount - 1; k >= 0; --k) {
    if (!carried[k]) slot->handlers.items[k]->Detach(handle, slot->tokens[k]);
  }
  const int32_t oldCount = slot->handlers.itemCount;
  slot->handlers = incoming;
  // Tokens are matched to handlers by position, so set and tokens have to be replaced together.
  std::memcpy(slot->tokens, tokens, sizeof(tokens));
  kHandlersSwapped.Log(
      {EngineString::Format("slot %u, %d to %d handlers", SlotIndexOf(handle), oldCount, incoming.itemCount).View()});
}

// Takes a handler out of the default set and out of each slot that uses it, detaching it where it
// holds a token. To be called before the handler is destroyed, as the slots keep plain pointers.
void ConnectionManager::RemoveHandler(SlotHandler* handler) {
  if (handler == nullptr) return;
  defaultHandlers_.Remove(handler);
  for (int32_t index = 0; index < kConnectionSlots; ++index) {
    ConnectionSlot& slot = slots_[index];
    const int32_t k = slot.handlers.Find(handler);
    if (k < 0) continue;
    const ConnectionHandle handle = MakeConnectionHandle(slot.generation, static_cast<uint32_t>(index));
    const uint64_t token = slot.tokens[k];
    // Cleared before Detach runs, so that a close started from inside it doesn't detach the same
    // handler a second time.
    slot.tokens[k] = ~0ull;
    if (slot.state != SlotState::Closing) {
      // Out of the set before it is detached: a handler that closes the
      // slot from inside Detach is not met again by the slot's close.
      slot.handlers.Remove(handler);
      // The tokens move down with the handlers to keep positions equal: removing position 1 from
      // {a, b, c} leaves {a, c}, with the freed last place marked as having no token.
      for (int32_t i = k; i + 1 < SmallList8::kCapacity; ++i) slot.tokens[i] = slot.tokens[i + 1];
      slot.tokens[SmallList8::kCapacity - 1] = ~0ull;
    }
    // A slot that is closing keeps its set until it is reset, and its close
    // passes over an entry without a token.
    if (token != ~0ull) handler->Detach(handle, token);
  }
}

void ConnectionManager::SwapToSingleHandler(ConnectionHandle handle, SlotHandler* handler) {
  SmallList8 single;
  // The wildcard key matches any message key, so this one handler receives all messages whose id
  // is in the table.
  single.FindOrAdd(kWildcardMessageKey, handler);
  SwapHandlers(handle, single);
}

// --- Queries -------------------------------------------------------------------------

ConnectionSlot* ConnectionManager::SlotAt(int32_t index) { return ValidIndex(index) ? &slots_[index] : nullptr; }
const ConnectionSlot* ConnectionManager::SlotAt(int32_t index) const {
  return ValidIndex(index) ? &slots_[index] : nullptr;
}

// The check that makes stored handles usable after a close. A handle with generation 5 for slot 3
// finds nothing once that slot has been prepared again with generation 6, so the result must be
// tested for null.
const ConnectionSlot* ConnectionManager::FindSlot(ConnectionHandle handle) const {
  if (handle == kInvalidConnectionHandle) return nullptr;
  const ConnectionSlot& slot = slots_[SlotIndexOf(handle)];
  // Generation 0 is never handed out: it would validate handles of free slots.
  if (GenerationOf(handle) == 0 || slot.generation != GenerationOf(handle)) return nullptr;
  return &slot;
}
ConnectionSlot* ConnectionManager::FindSlot(ConnectionHandle handle) {
  return const_cast<ConnectionSlot*>(static_cast<const ConnectionManager*>(this)->FindSlot(handle));
}

bool ConnectionManager::IsEstablished(ConnectionHandle handle) const {
  const ConnectionSlot* slot = FindSlot(handle);
  return slot != nullptr && slot->state == SlotState::Established;
}

bool ConnectionManager::IsConnecting(ConnectionHandle handle) const {
  const ConnectionSlot* slot = FindSlot(handle);
  return slot != nullptr && slot->state == SlotState::Connecting;
}

bool ConnectionManager::AnyEstablished() const {
  for (const ConnectionSlot& slot : slots_) {
    if (slot.state == SlotState::Established) return true;
  }
  return false;
}

NetEndpoint ConnectionManager::GetSlotEndpoint(ConnectionHandle handle) const {
  const ConnectionSlot* slot = FindSlot(handle);
  // A handle that is no longer valid gives an empty endpoint, which Connect would refuse.
  return slot != nullptr ? slot->endpoint : NetEndpoint{};
}

uint8_t ConnectionManager::GetPeerTagMode(ConnectionHandle handle) const {
  // Without this test a stale handle would return the mode of whoever holds the slot now.
  if (FindSlot(handle) == nullptr) return 0;
  return transport_->GetPeerFlagByte(static_cast<int32_t>(SlotIndexOf(handle)));
}

EngineString ConnectionManager::DescribeSlot(const ConnectionSlot& slot) const {
  return EngineString::Format("[socket %d, generation %u, %s]", slot.socketIndex, slot.generation,
                              slot.endpoint.Describe().CStr());
}

// Returns the place taken, 0 or 1, or -1 if the handle is stale, the kind is unknown, the handler
// is null or both places are in use. Setting handler and owner is what switches the sink on.
int32_t ConnectionManager::AddPacketSink(ConnectionHandle handle, int32_t kind, PacketHandler* handler) {
  ConnectionSlot* slot = FindSlot(handle);
  if (slot == nullptr || (kind != 0 && kind != 1) || handler == nullptr) return -1;
  PacketSink* sinks = kind == 0 ? slot->sinksKind0 : slot->sinksKind1;
  for (int32_t i = 0; i < 2; ++i) {
    if (sinks[i].handler != nullptr) continue;
    sinks[i].handler = handler;
    sinks[i].owner = this;
    return i;
  }
  return -1;
}

void ConnectionManager::RemovePacketSink(ConnectionHandle handle, int32_t kind, PacketHandler* handler) {
  ConnectionSlot* slot = FindSlot(handle);
  if (slot == nullptr || (kind != 0 && kind != 1)) return;
  PacketSink* sinks = kind == 0 ? slot->sinksKind0 : slot->sinksKind1;
  // Goes over both places without stopping, so a handler that was added twice for a kind is
  // removed completely. The handler itself isn't notified.
  for (int32_t i = 0; i < 2; ++i) {
    if (sinks[i].handler == handler && sinks[i].owner == this) {
      sinks[i].handler = nullptr;
      sinks[i].owner = nullptr;
    }
  }
}

// Uses only the slot index of the handle, so it still answers after the slot has been reset;
// CloseSlot depends on that.
EngineString ConnectionManager::ReasonNameOfPeer(ConnectionHandle handle) const {
  return reasonNames_.NameOfRecord(transport_->GetDisconnectRecord(static_cast<int32_t>(SlotIndexOf(handle))));
}

// --- Messages ----------------------------------------------------------------------------

void ConnectionManager::ClearMessageIds() {
  messageIds_.Clear();
  // Without an id table no message can be matched to a handler, so new peers are turned away too.
  acceptsIncoming_ = false;
}

int32_t ConnectionManager::IdEntryKey(int32_t id) const {
  uint32_t key = 0;
  // An id outside the table gives 0.
  return messageIds_.KeyOf(id, &key) ? static_cast<int32_t>(key) : 0;
}

// The mask keeps the index within 0..31, so 33 reads peer 1 and no value reaches past the range.
void ConnectionManager::GetPeerFlagByte(uint8_t* out, int32_t peer) { *out = transport_->GetPeerFlagByte(peer & 31); }

uint8_t* ConnectionManager::MessageBuffer(int32_t index) {
  // The mask works as a remainder only while the buffer count is a power of two. Indices that far
  // apart share a buffer, so the contents of one last only until its turn comes round again.
  std::unique_ptr<uint8_t[]>& buffer = sendBuffers_[index & (kSendBufferCount - 1)];
  // Allocated on first use and kept for later calls, so places that are never used cost no memory.
  if (!buffer) buffer = std::make_unique<uint8_t[]>(kMessageBufferBytes);
  return buffer.get();
}

namespace {

// The Hashed-mode tag of the message id key.
const uint32_t kMessageIdTag = FoldTagValue(kMessageIdKey.Hash() ^ static_cast<uint32_t>(kMessageIdKey.Index()), 8);

// Reads the message id and puts the position back, so that the handler
// reads the message from its start. Untagged and hashed streams with room
// for the id are peeked at in place (this runs for every received message);
// every other case takes the keyed read with its checks and messages.
bool PeekMessageId(BitReader* reader, int32_t* id) {
  const TagMode mode = reader->Mode();
  if (reader->errorFlag == 0 && reader->buffer != nullptr && reader->cursorBit >= 0 &&
      (mode == TagMode::None || mode == TagMode::Hashed)) {
    // Hashed streams carry an 8-bit tag in front of the id, untagged ones nothing.
    const int32_t tagBits = mode == TagMode::Hashed ? kFieldTagBits : 0;
    const int64_t end = RegionEndOf(*reader);
    const int32_t need = tagBits + kMessageIdBits;
    // A message too short for tag and id goes on to the keyed read, which sets the error.
    if (end - reader->cursorBit >= need) {
      // At most 13 bits from any bit offset: three bytes, all inside the
      // buffer but for those past its end, which the room test excludes.
      const int32_t first = reader->cursorBit >> 3;
      uint32_t bits = 0;
      for (int32_t k = 0; k < 3 && first + k < reader->byteCapacity; ++k) {
        bits |= static_cast<uint32_t>(reader->buffer[first + k]) << (8 * k);
      }
      // Drops the bits before the cursor and keeps the `need` bits after it. With the cursor on
      // bit 6 of a byte, 13 bits end at bit 18, inside the third byte.
      bits = (bits >> (reader->cursorBit & 7)) & ((1u << need) - 1);
      // The tag is in the low 8 bits and the id above it: 0x312 holds tag 0x12 and id 3. On a
      // wrong tag the keyed read below runs instead and reports it.
      if (tagBits == 0 || (bits & 0xffu) == kMessageIdTag) {
        *id = static_cast<int32_t>(bits >> tagBits);
        return true;
      }
    }
  }
  // The keyed read moves the cursor, and it is put back even if the read fails.
  const int32_t saved = reader->cursorBit;
  const bool read = reader->ReadInt32(kMessageIdKey, kMessageIdBits, id);
  reader->cursorBit = saved;
  return read;
}

}  // namespace

namespace {

// The handler position of the message at the reader (-1 none), or false
// when its id is unreadable or outside the table.
bool PeekHandler(const IdRangeTable& ids, const SmallList8& handlers, BitReader* reader, int32_t* position) {
  int32_t id = 0;
  // A reader that failed before the id (a message too short for its kind)
  // carries no message.
  if (reader->errorFlag != 0 || !PeekMessageId(reader, &id)) {
    reader->Fail(&kIdReadFailed);
    return false;
  }
  uint32_t key = 0;
  // Ids on the wire are positions in the table; handlers are registered under the table's keys, so
  // the id is translated before the search.
  if (!ids.KeyOf(id, &key)) {
    reader->Fail(&kIdOutsideTable);
    return false;
  }
  *position = -1;
  for (int32_t i = 0; i < handlers.itemCount && i < handlers.keyCount; ++i) {
    // The first match wins, so a wildcard handler hides those that come after it and belongs at
    // the end of a mixed set.
    if (handlers.keys[i] == kWildcardMessageKey || handlers.keys[i] == key) {
      *position = i;
      break;
    }
  }
  // Also true when nobody handles the key, with position -1. Callers must keep that apart from an
  // unreadable message.
  return true;
}

}  // namespace

namespace {

// The slot's receiving handler. This program's messages carry nothing in
// front of the message id, so the lead-in reader takes nothing; the body
// reader is the id dispatch to the slot's handlers.
class SlotMessageHandler final : public MessageHandler {
 public:
  SlotMessageHandler(ConnectionManager* manager, int32_t index) : manager_(manager), index_(index) {}
  void ReadLeadIn(PeerRef, BitReader*) override {}
  void ReadBody(PeerRef, BitReader* reader) override { manager_->ReceiveBody(index_, reader); }

 private:
  ConnectionManager* manager_;
  int32_t index_;
};

}  // namespace

void ConnectionManager::ReceiveMessage(int32_t index, BitReader* reader) {
  if (!ValidIndex(index) || reader == nullptr) return;
  // The message is the whole bytes from the reader's cursor to the end of
  // its region; it starts on a byte, as the transport hands messages over.
  const int64_t end = RegionEndOf(*reader);
  // Stays without bytes if the reader has failed, isn't on a byte boundary or has nothing left. It
  // is dispatched all the same, so that the empty message is handled like any other bad one.
  ReceivedPayload payload;
  payload.tagMode = reader->modeByte;
  if (reader->buffer != nullptr && reader->errorFlag == 0 && (reader->cursorBit & 7) == 0 && reader->cursorBit >= 0 &&
      end > reader->cursorBit) {
    payload.bytes = reader->buffer + reader->cursorBit / 8;
    // Leftover bits that don't fill a byte are dropped: from bit 16 to bit 45 there are 29 bits,
    // which give 3 bytes.
    payload.byteCount = static_cast<int32_t>((end - reader->cursorBit) / 8);
  }
  // Handler, pointer and receiver live on the stack for this one call; nothing may hold on to them
  // after Dispatch returns.
  SlotMessageHandler handler(this, index);
  MessageHandler* current = &handler;
  MessageReceiver receiver(&current);
  PeerRef sender;
  // Marks the value as a connection handle and not as another kind of peer number.
  sender.isHandle = 1;
  sender.value = HandleOfIndex(index);
  // Comes back into the manager through the handler's ReadBody, which calls ReceiveBody with the
  // slot index.
  receiver.Dispatch(sender, payload);
}

// Three outcomes: a message taken by its handler ends here, one whose key has no handler is
// dropped, and one that is unreadable or refused by its handler counts as a failure.
void ConnectionManager::ReceiveBody(int32_t index, BitReader* reader) {
  if (!ValidIndex(index)) return;
  int32_t position = -1;
  // Level-1 trace of what arrived: the slot and the size of the message.
  TraceMessageB(1, index, reader->BitsLeft());
  if (PeekHandler(messageIds_, slots_[index].handlers, reader, &position)) {
    if (position < 0) return;  // nobody owns the key here: dropped uncounted
    ConnectionSlot& slot = slots_[index];
    if (slot.handlers.items[position]->OnMessage(HandleOfIndex(index), reader, slot.tokens[position])) return;
  }
  NoteFailedMessage(index);
}

void ConnectionManager::NoteFailedMessage(int32_t index) {
  // The answer decides only whether a line is logged; the failure is counted below in either case.
  if (transport_->NoteEvent(index, 2, kFailedMessageEvent, 1, -1)) {
    kMessageFailed.Log({EngineString::Format("kind 2, slot %d, %s: %s", index, kFailedMessageEvent,
                                             GetReaderErrorText())
                            .View()});
  }
  ConnectionSlot& slot = slots_[index];
  // Compares the count before this failure. With a limit of 10 the first ten are tolerated (0 to
  // 9), and the eleventh, which sees 10, disconnects the peer; a limit of 0 disconnects on the
  // first.
  const int32_t before = slot.unhandledCount++;
  if (before >= net_settings::MaxUnhandledMessages.Value()) {
    kTooManyUnhandled.LogInt(index);
    Disconnect(HandleOfIndex(index), reason_names::ProtocolError);
  }
}

// The same dispatch as ReceiveBody, but the result goes to the caller and no failure is counted. A
// message that no handler wants is reported as taken.
bool ConnectionManager::DispatchMessage(int32_t index, BitReader* reader) {
  if (!ValidIndex(index)) return false;
  int32_t position = -1;
  if (!PeekHandler(messageIds_, slots_[index].handlers, reader, &position)) return false;
  if (position < 0) return true;
  ConnectionSlot& slot = slots_[index];
  return slot.handlers.items[position]->OnMessage(HandleOfIndex(index), reader, slot.tokens[position]);
}

void ConnectionManager::BeginMessage(ConnectionHandle handle, int32_t firstId, int32_t localIndex, BitWriter* writer) {
  // The tag mode is chosen per peer, so a message begun for one handle suits only receivers with
  // the same mode.
  const uint8_t mode = transport_->GetPeerFlagByte(static_cast<int32_t>(SlotIndexOf(handle)));
  const IdBlock block{this, firstId, 0, 0};
  block.BeginWriteInMode(mode, localIndex, writer);
}

namespace {

// The whole bytes the writer's bits cover.
int32_t WrittenBytes(const BitWriter& writer, const uint8_t** first) {
  *first = writer.buffer + writer.startBit / 8;
  // Rounds the end up and the start down to whole bytes: bits 16 to 37 give (37 + 7) / 8 - 16 / 8
  // = 5 - 2 = 3 bytes.
  return (writer.cursorBit + 7) / 8 - writer.startBit / 8;
}

}  // namespace

void ConnectionManager::SendToSlot(uint32_t traceId, ConnectionHandle handle, const BitWriter& writer,
                                   int32_t sendClass) {
  // A message for a connection that has ended in the meantime is dropped without a log line.
  if (FindSlot(handle) == nullptr || writer.buffer == nullptr) return;
  const uint8_t* data = nullptr;
  const int32_t size = WrittenBytes(writer, &data);
  const auto slot = static_cast<int32_t>(SlotIndexOf(handle));
  // The trace gets the exact number of bits, while the transport below gets whole bytes.
  if (traceId != kNoTraceId) TraceMessageC(0, traceId, slot, sendClass, writer.cursorBit - writer.startBit);
  // The writer's mode goes with the data, because the bytes alone don't show how they were tagged.
  transport_->SendBuffer(traceId, slot, writer.modeByte, data, size, sendClass);
}

// For a broadcast the handle is ignored, and the same bytes go to all peers, written in the one
// mode of this writer.
void ConnectionManager::SendOrBroadcast(uint32_t traceId, bool broadcast, int32_t sendClass, ConnectionHandle handle,
                                        const BitWriter& writer) {
  if (!broadcast) {
    SendToSlot(traceId, handle, writer, sendClass);
    return;
  }
  if (writer.buffer == nullptr) return;
  const uint8_t* data = nullptr;
  const int32_t size = WrittenBytes(writer, &data);
  // Peer -1: every connected peer.
  if (traceId != kNoTraceId) TraceMessageC(0, traceId, -1, sendClass, writer.cursorBit - writer.startBit);
  transport_->Broadcast(traceId, writer.modeByte, data, size, sendClass);
}

bool ConnectionManager::SendOutOfBandKind(OutOfBandSource* source, int32_t socketIndex, const NetEndpoint& to,
                                          int32_t kind) {
  // Zeroed, so the unused bits of the last byte are sent as 0 and not as leftovers from the stack.
  uint8_t buffer[kOutOfBandBytes] = {};
  BitWriter writer;
  // No peer is connected here whose mode could be asked, so the configured mode is used.
  writer.Init(ConfiguredTagMode());
  BitBufferView view{buffer, kOutOfBandBytes};
  writer.AttachBuffer(&view, 0, kOutOfBandBytes * 8);
  if (!writer.WriteInt32(kOutOfBandKindKey, 2, kind)) writer.Fail(&kOutOfBandKindFailed);
  // The source is asked to write only if the kind went in; its own writes can still fail, for
  // example by running out of room, which the second check catches.
  if (!writer.errorFlag) {
    if (kind == 0) {
      source->WriteQuery(&writer);
    } else {
      source->WriteReply(&writer, to);
    }
  }
  if (writer.errorFlag) {
    // A malformed message is not sent.
    writer.ReleaseErrorText();
    return false;
  }
  // No connection: the socket stands where a channel would.
  TraceMessageA(0, -1, socketIndex, writer.BytesWritten() * 8);
  transport_->SendUnconnected(socketIndex, to, buffer, writer.BytesWritten());
  return true;
}

// Receiving side of SendOutOfBandKind: 0 is a query, 1 a reply. A null receiver, an unreadable
// kind or any other number returns false without calling the receiver.
bool DispatchOutOfBand(OutOfBandSource* replica, const NetEndpoint& from, BitReader* reader) {
  int32_t kind = -1;
  if (replica == nullptr || !reader->ReadInt32(kOutOfBandKindKey, 2, &kind)) return false;
  if (kind == 0) {
    replica->OnQuery(from, reader);
  } else if (kind == 1) {
    replica->OnQueryReply(from, reader);
  } else {
    return false;
  }
  return true;
}

bool ConnectionManager::SendOutOfBand(OutOfBandSource* source, int32_t socketIndex, const NetEndpoint& to) {
  // Kind 0 has the source write its query, which doesn't depend on the endpoint.
  return SendOutOfBandKind(source, socketIndex, to, 0);
}

bool ConnectionManager::SendOutOfBandReply(OutOfBandSource* source, int32_t socketIndex, const NetEndpoint& to) {
  // Kind 1 also passes the endpoint to the source, so the reply can differ from one receiver to
  // the next.
  return SendOutOfBandKind(source, socketIndex, to, 1);
}

}  // namespace engine
