/*
 * Moves datagrams between a system socket and the callers of PortLink, singly or in batches. On
 * receive, joined buffers from the system are parked in heldBytes_ and described in held_, and
 * TakeHeld cuts them into single datagrams over as many calls as it takes; heldIndex_ and
 * heldOffset_ mark the next cut. On send, SendBatch looks for runs that fit one offloaded send and
 * gives the rest to SendPlain, in the order they came. The held state has no lock of its own; what
 * a wait on another thread may read is holding_, republished by TakeHeld and Close.
 */
#include "net/transport/datagram_link.h"

#include <cstring>
#include <new>

#include "net/transport/net_log.h"

namespace engine {

namespace {

const NetLogSite kSendBufferSmall{5, "net.sockets", "{}: send buffer of {} bytes asked, {} given"};
const NetLogSite kOffloadRefused{2, "net.sockets", "{}: segmentation offload refused, datagrams go one by one"};
const NetLogSite kTooManyPieces{4, "net.sockets", "{}: joined buffer of {} bytes cut at {} dropped: more than {} datagrams"};

}  // namespace

DatagramLink::DatagramLink(EndpointKind scheme) : PortLink(scheme) {}

// Gives null instead of throwing when memory is short; the caller owns the link.
DatagramLink* DatagramLink::Create(EndpointKind scheme) { return new (std::nothrow) DatagramLink(scheme); }

// The blocking flag is raised here because SetBlocking trusts it and makes no socket call when it
// already agrees. A send buffer smaller than asked is logged and the bind goes on.
void DatagramLink::SetUp(EndpointKind scheme) {
  SetFlags(Flags() | kLinkBlocking);
  socket_.SetScheme(scheme);
  int32_t actual = 0;
  if (!socket_.SetSendBufferSize(kLinkSendBufferBytes, &actual))
    kSendBufferSmall(Describe(), kLinkSendBufferBytes, actual);
}

// Closes an open socket first, so its held datagrams and offload refusal do not carry over. With
// ports 5000 to 5002 and 5000 taken, it binds 5001 and does not try 5002. A range whose first port
// is above its last tries nothing and gives false.
bool DatagramLink::Bind(const NetEndpoint& address) {
  if (IsOpen()) Close();
  if (address.Empty()) return false;
  SetUp(address.kind);
  NetEndpoint attempt = address;
  if (address.firstPort <= address.lastPort) {
    // The counter is wider than a port: with a last port of 65535, a 16-bit one would wrap to 0
    // and the loop would not end.
    for (uint32_t port = address.firstPort; port <= address.lastPort; ++port) {
      attempt.SetPorts(static_cast<uint16_t>(port), static_cast<uint16_t>(port));
      if (socket_.Bind(attempt)) return true;
    }
  }
  socket_.Close();
  return false;
}

bool DatagramLink::Close() {
  SetFlags(0);
  // Joining and a refusal belong to the socket: a new one starts afresh.
  joining_ = false;
  offloadRefused_ = false;
  // Datagrams not yet handed out go with the socket. The change has to be published as well, or
  // WaitReadableLinks would keep returning at once for a closed link. The memory in heldBytes_
  // stays for the next EnableReceiveJoining.
  heldCount_ = heldIndex_ = heldOffset_ = 0;
  PublishHeld();
  return socket_.Close();
}

// Close turns joining off, so it has to be asked for again after each new bind. The 32 buffers of
// 65536 bytes (2 MiB) are allocated before the socket is switched, so a joined receive has
// somewhere to write; after a refusal they are kept for the next try.
bool DatagramLink::EnableReceiveJoining() {
  if (joining_) return true;
  if (!IsOpen()) return false;
  if (!heldBytes_) {
    // Left uninitialised: a page is only ever backed once a datagram lands
    // in it, and most buffers hold one short datagram.
    heldBytes_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(kJoinedBuffers) * kJoinedBufferBytes]);
    if (!heldBytes_) return false;
  }
  if (!socket_.SetReceiveJoining(true)) return false;
  joining_ = true;
  return true;
}

bool DatagramLink::SetBlocking(bool blocking) {
  if (((Flags() & kLinkBlocking) != 0) == blocking) return true;
  if (!socket_.SetBlocking(blocking)) return false;
  // Changed only after the socket agreed: ReceiveJoined reads this flag to decide whether asking
  // for more could wait, so it must not claim a mode the socket refused.
  SetFlags(blocking ? (Flags() | kLinkBlocking) : (Flags() & ~kLinkBlocking));
  return true;
}

bool DatagramLink::SetOption(int32_t optionId, int32_t value) {
  if (optionId < 0 || optionId > 4) return false;
  return socket_.SetOption(optionId, &value, sizeof value);
}

int32_t DatagramLink::ReceiveFrom(void* buffer, int32_t size, NetEndpoint* from) {
  if (!IsOpen()) return -3;
  if (joining_) {
    // A joined buffer holds several datagrams: one of them, as a batch of one.
    LinkDatagram d;
    d.data = static_cast<uint8_t*>(buffer);
    d.size = size;
    // n counts datagrams while d.result counts bytes: for a datagram of 300 bytes n is 1 and 300
    // is returned. Below 1, n is itself the result code.
    const int32_t n = ReceiveBatch(&d, 1);
    if (n < 1) return n;
    if (d.result >= 1 && from) *from = d.endpoint;
    return d.result;
  }
  alignas(8) uint8_t record[128] = {};
  uint32_t length = sizeof record;
  const int32_t n = socket_.ReceiveFrom(buffer, size, record, &length);
  // When the sender's address cannot be read, the bytes are still returned and `from` is left
  // cleared, not half filled.
  if (n >= 1 && from) {
    from->Clear();
    from->kind = socket_.Scheme();
    if (!from->FromSockaddr(record, static_cast<int32_t>(length))) from->Clear();
  }
  return n;
}

int32_t DatagramLink::SendTo(const void* data, int32_t size, const NetEndpoint& to) {
  alignas(8) uint8_t record[128] = {};
  const int32_t length = to.ToSockaddr(record, sizeof record);
  if (length <= 0) return -3;
  return socket_.SendTo(data, size, record, static_cast<uint32_t>(length));
}

// A result of 0 or below ends the batch. After 40, 40 and -2 it returns 2, and the -2 shows only
// in the third entry; when the first receive gives -2, that is the return value.
int32_t PortLink::ReceiveBatch(LinkDatagram* datagrams, int32_t count) {
  int32_t n = 0;
  for (; n < count; ++n) {
    LinkDatagram& d = datagrams[n];
    d.result = ReceiveFrom(d.data, d.size, &d.endpoint);
    if (d.result <= 0) return n > 0 ? n : d.result;
  }
  return n;
}

void PortLink::SendBatch(LinkDatagram* datagrams, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    datagrams[i].result = SendTo(datagrams[i].data, datagrams[i].size, datagrams[i].endpoint);
}

// The clamp matches the size of the member arrays, so a larger request is met in part and the
// caller asks again for the rest.
int32_t DatagramLink::ReceiveBatch(LinkDatagram* datagrams, int32_t count) {
  if (!IsOpen()) return -3;
  if (count > kMaxLinkBatch) count = kMaxLinkBatch;
  if (count <= 0) return 0;
  if (joining_) return ReceiveJoined(datagrams, count);
  AddressRecord* records = receiveAddresses_;
  platform::DatagramBuffer* buffers = receiveBuffers_;
  for (int32_t i = 0; i < count; ++i)
    buffers[i] = platform::DatagramBuffer{datagrams[i].data, static_cast<size_t>(datagrams[i].size),
                                          records[i].bytes, sizeof records[i].bytes, 0};
  const int32_t n = socket_.ReceiveManyFrom(buffers, count);
  for (int32_t i = 0; i < n; ++i) {
    LinkDatagram& d = datagrams[i];
    d.result = buffers[i].length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(buffers[i].length);
    d.endpoint.Clear();
    d.endpoint.kind = socket_.Scheme();
    if (!d.endpoint.FromSockaddr(records[i].bytes, static_cast<int32_t>(buffers[i].addressLength)))
      d.endpoint.Clear();
  }
  return n;
}

// Hands out pieces until the entries or the held buffers run out. A buffer of 3000 bytes with a
// segment of 1200 gives 1200, 1200 and 600; with only two entries, offset 2400 is kept and the 600
// come with the next call. A return below count means that nothing is held any more, which
// ReceiveJoined needs before it overwrites the buffers.
int32_t DatagramLink::TakeHeld(LinkDatagram* datagrams, int32_t count) {
  int32_t n = 0;
  while (n < count && heldIndex_ < heldCount_) {
    const HeldBuffer& h = held_[heldIndex_];
    // Dropped by ReceiveJoined. It keeps its place because heldIndex_ also locates the buffer's
    // bytes.
    if (h.segment < 0) {
      ++heldIndex_;
      continue;
    }
    const uint8_t* bytes = heldBytes_.get() + static_cast<size_t>(heldIndex_) * kJoinedBufferBytes;
    // A buffer of one datagram gives its full length, also when it was cut.
    const int32_t piece = h.segment == 0 ? h.length
                          : h.segment < h.length - heldOffset_ ? h.segment
                                                              : h.length - heldOffset_;
    // Two limits on the copy: the bytes actually in the buffer, for a datagram longer than 65536,
    // and the entry's room. The result stays the whole piece, so a cut shows as a result above the
    // entry's size.
    int32_t stored = kJoinedBufferBytes - heldOffset_ < piece ? kJoinedBufferBytes - heldOffset_ : piece;
    LinkDatagram& d = datagrams[n++];
    if (stored > d.size) stored = d.size;
    if (stored > 0) std::memcpy(d.data, bytes + heldOffset_, static_cast<size_t>(stored));
    d.result = piece;
    d.endpoint = h.from;
    // Moves by the whole piece, not by what was copied: a short entry loses its own tail, and the
    // next piece still starts at the right byte.
    heldOffset_ += piece;
    if (h.segment == 0 || heldOffset_ >= h.length) {
      ++heldIndex_;
      heldOffset_ = 0;
    }
  }
  if (heldIndex_ >= heldCount_) heldIndex_ = heldCount_ = 0;
  PublishHeld();
  return n;
}

// Gives what is held first and reads the socket only for the room left, so one call on a
// non-blocking socket can return both old and new datagrams.
int32_t DatagramLink::ReceiveJoined(LinkDatagram* datagrams, int32_t count) {
  const int32_t taken = TakeHeld(datagrams, count);
  // A blocking socket would wait for more while these are in hand.
  if (taken == count || (taken > 0 && (Flags() & kLinkBlocking))) return taken;
  // Every buffer holds at least one datagram, so no more buffers than there
  // is room for; what does not fit waits for the next call.
  const int32_t want = count - taken < kJoinedBuffers ? count - taken : kJoinedBuffers;
  AddressRecord* records = receiveAddresses_;
  platform::DatagramBuffer* buffers = receiveBuffers_;
  for (int32_t i = 0; i < want; ++i)
    buffers[i] = platform::DatagramBuffer{heldBytes_.get() + static_cast<size_t>(i) * kJoinedBufferBytes,
                                          static_cast<size_t>(kJoinedBufferBytes), records[i].bytes,
                                          sizeof records[i].bytes, 0, 0};
  const int32_t n = socket_.ReceiveManyFrom(buffers, want);
  // With held datagrams in hand, a failed or empty read is not reported; the caller gets their
  // number instead.
  if (n <= 0) return taken > 0 ? taken : n;
  heldCount_ = heldIndex_ = heldOffset_ = 0;
  for (int32_t i = 0; i < n; ++i) {
    HeldBuffer& h = held_[heldCount_];
    const long length = buffers[i].length;
    h.length = length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
    // The system's cut only counts for a buffer that came whole and holds
    // more than one piece of it.
    const int32_t segment = buffers[i].segmentSize;
    // 3000 bytes cut at 1200 keep 1200. 900 bytes with a cut of 1200 are one datagram, so the
    // segment becomes 0.
    h.segment = h.length <= kJoinedBufferBytes && segment > 0 && segment < h.length ? segment : 0;
    // The division rounds up: 65000 bytes cut at 500 make 130 pieces, above 128, and are dropped;
    // cut at 1200 they make 55.
    if (h.segment != 0 && (h.length + h.segment - 1) / h.segment > kMaxJoinedPieces) {
      kTooManyPieces(Describe(), h.length, h.segment, kMaxJoinedPieces);
      // Nothing of it is handed out; the buffer's bytes are skipped with it.
      h.length = 0;
      h.segment = -1;
    }
    h.from.Clear();
    h.from.kind = socket_.Scheme();
    if (!h.from.FromSockaddr(records[i].bytes, static_cast<int32_t>(buffers[i].addressLength))) h.from.Clear();
    ++heldCount_;
  }
  const int32_t total = taken + TakeHeld(datagrams + taken, count - taken);
  // Only dropped buffers: as if nothing had been waiting.
  return total > 0 ? total : -2;
}

// Take sizes 1200, 1200, 700 and 1200 to one address, then 300 to another. The first three are one
// run, since a shorter datagram may end it; the last two form no run and go through SendPlain at
// the end.
void DatagramLink::SendBatch(LinkDatagram* datagrams, int32_t count) {
  // Runs worth one offloaded send go so; the datagrams between them (and a
  // run the system did not take) go the plain way, all in their order.
  int32_t plainFrom = 0;
  alignas(8) uint8_t record[128];
  platform::DatagramBuffer buffers[platform::kMaxSegmentsPerSend];
  for (int32_t i = 0; i < count && !offloadRefused_;) {
    const int32_t run = JoinableRun(datagrams + i, count - i, buffers, record);
    if (run < 2) {
      ++i;
      continue;
    }
    // The plain datagrams gathered so far go first, or the run would overtake them.
    if (i > plainFrom) SendPlain(datagrams + plainFrom, i - plainFrom);
    bool refused = false;
    const int32_t sent = socket_.SendSegmentsTo(buffers, run, &refused);
    if (sent >= 0) {
      for (int32_t k = 0; k < run; ++k) datagrams[i + k].result = datagrams[i + k].size;
    } else {
      // Only a refusal ends further attempts, through the loop's condition. After any other
      // failure the run is sent plainly, where each datagram gets its own result, and later runs
      // are still tried.
      if (refused) {
        offloadRefused_ = true;
        kOffloadRefused(Describe());
      }
      SendPlain(datagrams + i, run);
    }
    i += run;
    plainFrom = i;
  }
  if (plainFrom < count) SendPlain(datagrams + plainFrom, count - plainFrom);
}

// `record` needs 128 bytes and must stay valid until the send, because every buffer of the run
// points at it. The result can also be 1, when the second datagram is empty or would pass the byte
// limit; SendBatch treats anything below 2 as no run.
int32_t DatagramLink::JoinableRun(LinkDatagram* datagrams, int32_t count, platform::DatagramBuffer* buffers,
                                  uint8_t* record) const {
  if (count < 2) return 0;
  const int32_t segment = datagrams[0].size;
  if (segment <= 0 || datagrams[1].size > segment || !(datagrams[1].endpoint == datagrams[0].endpoint)) return 0;
  const int32_t length = datagrams[0].endpoint.ToSockaddr(record, 128);
  if (length <= 0) return 0;
  int32_t run = 0;
  size_t total = 0;
  while (run < count && run < platform::kMaxSegmentsPerSend) {
    const LinkDatagram& d = datagrams[run];
    // The datagram that breaks a rule is left for the next search: sizes 1200, 1200, 1300 give a
    // run of 2.
    if (d.size > segment || d.size <= 0 || !(d.endpoint == datagrams[0].endpoint) ||
        total + static_cast<size_t>(d.size) > platform::kMaxSegmentedBytes)
      break;
    buffers[run] = platform::DatagramBuffer{d.data, static_cast<size_t>(d.size), record,
                                            static_cast<uint32_t>(length), 0, 0};
    total += static_cast<size_t>(d.size);
    ++run;
    // Only the last of a run may be shorter.
    if (d.size < segment) break;
  }
  return run;
}

// Each pass settles at least one entry, so the loop ends even when every send fails. If the third
// of four addresses cannot be expressed, the first pass sends two, the second marks the third with
// -3 and the next sends the fourth.
void DatagramLink::SendPlain(LinkDatagram* datagrams, int32_t count) {
  for (int32_t done = 0; done < count;) {
    const int32_t part = count - done < kMaxLinkBatch ? count - done : kMaxLinkBatch;
    AddressRecord records[kMaxLinkBatch];
    platform::DatagramBuffer buffers[kMaxLinkBatch];
    int32_t ready = 0;
    for (; ready < part; ++ready) {
      LinkDatagram& d = datagrams[done + ready];
      const int32_t length = d.endpoint.ToSockaddr(records[ready].bytes, sizeof records[ready].bytes);
      if (length <= 0) break;
      buffers[ready] = platform::DatagramBuffer{d.data, static_cast<size_t>(d.size), records[ready].bytes,
                                                static_cast<uint32_t>(length), 0};
    }
    if (ready == 0) {
      // As SendTo answers an address it cannot express.
      datagrams[done++].result = -3;
      continue;
    }
    const int32_t n = socket_.SendManyTo(buffers, ready);
    if (n <= 0) {
      // The first of them failed: its code, and the rest are tried again.
      datagrams[done++].result = n;
      continue;
    }
    for (int32_t i = 0; i < n; ++i)
      datagrams[done + i].result =
          buffers[i].length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(buffers[i].length);
    done += n;
  }
}

// Held datagrams are asked about first, since the socket may have nothing more while they wait.
// Readiness already noted in the flags saves the system call; otherwise the socket is polled with
// a time-out of 0.
bool DatagramLink::IsReadable() {
  if (!IsOpen()) return false;
  if (HasHeldDatagrams()) return true;
  const uint32_t flags = Flags();
  if (flags & kLinkReadinessKnown) return (flags & kLinkReadable) != 0;
  NetSocket* s = &socket_;
  return WaitReadable(&s, 1, 0) > 0;
}

bool DatagramLink::IsWritable() {
  NetSocket* s = &socket_;
  return WaitWritable(&s, 1, 0) > 0;
}

EngineString DatagramLink::Describe() const {
  return EngineString::Format("datagram link (%s, scheme %u, flags 0x%x)", socket_.Describe().CStr(),
                              static_cast<unsigned>(scheme_), Flags());
}

// Null links and links without a wait socket are skipped, and sockets past kMaxWaitSockets are not
// waited on, so a return does not say which link is ready, or that one is.
void WaitReadableLinks(PortLink* const* links, int32_t count, int32_t timeoutMs) {
  for (int32_t i = 0; i < count; ++i)
    if (links[i] && links[i]->HasHeldDatagrams()) return;
  NetSocket* sockets[kMaxWaitSockets];
  int32_t n = 0;
  for (int32_t i = 0; i < count && n < kMaxWaitSockets; ++i)
    if (links[i] && links[i]->WaitSocket()) sockets[n++] = links[i]->WaitSocket();
  WaitReadable(sockets, n, timeoutMs);
}

}  // namespace engine
