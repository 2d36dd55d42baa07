#include "net/transport/datagram_link.h"

#include <new>

#include "net/transport/net_log.h"

namespace engine {

namespace {

const NetLogSite kSendBufferSmall{5, "net.sockets", "{}: send buffer of {} bytes asked, {} given"};

}  // namespace

DatagramLink::DatagramLink(EndpointKind scheme) : PortLink(scheme) {}

DatagramLink* DatagramLink::Create(EndpointKind scheme) { return new (std::nothrow) DatagramLink(scheme); }

void DatagramLink::SetUp(EndpointKind scheme) {
  SetFlags(Flags() | kLinkBlocking);
  socket_.SetScheme(scheme);
  int32_t actual = 0;
  if (!socket_.SetSendBufferSize(kLinkSendBufferBytes, &actual))
    kSendBufferSmall(Describe(), kLinkSendBufferBytes, actual);
}

bool DatagramLink::Bind(const NetEndpoint& address) {
  if (IsOpen()) Close();
  if (address.Empty()) return false;
  SetUp(address.kind);
  NetEndpoint attempt = address;
  if (address.firstPort <= address.lastPort) {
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
  return socket_.Close();
}

bool DatagramLink::SetBlocking(bool blocking) {
  if (((Flags() & kLinkBlocking) != 0) == blocking) return true;
  if (!socket_.SetBlocking(blocking)) return false;
  SetFlags(blocking ? (Flags() | kLinkBlocking) : (Flags() & ~kLinkBlocking));
  return true;
}

bool DatagramLink::SetOption(int32_t optionId, int32_t value) {
  if (optionId < 0 || optionId > 4) return false;
  return socket_.SetOption(optionId, &value, sizeof value);
}

int32_t DatagramLink::ReceiveFrom(void* buffer, int32_t size, NetEndpoint* from) {
  if (!IsOpen()) return -3;
  alignas(8) uint8_t record[128] = {};
  uint32_t length = sizeof record;
  const int32_t n = socket_.ReceiveFrom(buffer, size, record, &length);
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

namespace {
struct AddressRecord {
  alignas(8) uint8_t bytes[128];
};
}  // namespace

int32_t DatagramLink::ReceiveBatch(LinkDatagram* datagrams, int32_t count) {
  if (!IsOpen()) return -3;
  if (count > kMaxLinkBatch) count = kMaxLinkBatch;
  if (count <= 0) return 0;
  AddressRecord records[kMaxLinkBatch];
  platform::DatagramBuffer buffers[kMaxLinkBatch];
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

void DatagramLink::SendBatch(LinkDatagram* datagrams, int32_t count) {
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

bool DatagramLink::IsReadable() {
  if (!IsOpen()) return false;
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

void WaitReadableLinks(PortLink* const* links, int32_t count, int32_t timeoutMs) {
  NetSocket* sockets[kMaxWaitSockets];
  int32_t n = 0;
  for (int32_t i = 0; i < count && n < kMaxWaitSockets; ++i)
    if (links[i] && links[i]->WaitSocket()) sockets[n++] = links[i]->WaitSocket();
  WaitReadable(sockets, n, timeoutMs);
}

}  // namespace engine
