#include "platform/os/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace engine::platform {

SocketError LastSocketError() {
  SocketError e;
  e.code = errno;
  switch (e.code) {
    case 0: e.kind = SocketFailure::None; break;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      e.kind = SocketFailure::WouldBlock;
      break;
    case ECONNRESET: e.kind = SocketFailure::ConnectionReset; break;
    case EHOSTUNREACH: e.kind = SocketFailure::HostUnreachable; break;
    case ENETUNREACH: e.kind = SocketFailure::NetworkUnreachable; break;
    case ETIMEDOUT: e.kind = SocketFailure::TimedOut; break;
    case ECONNREFUSED: e.kind = SocketFailure::ConnectionRefused; break;
    case ENOTCONN: e.kind = SocketFailure::NotConnected; break;
    default: e.kind = SocketFailure::Other; break;
  }
  return e;
}

int FamilyIpv4() { return AF_INET; }
int FamilyIpv6() { return AF_INET6; }
int TypeDatagram() { return SOCK_DGRAM; }
int TypeStream() { return SOCK_STREAM; }
int ProtocolUdp() { return IPPROTO_UDP; }
int ProtocolTcp() { return IPPROTO_TCP; }

void SocketOptionCode(SocketOption option, int* level, int* name) {
  *level = SOL_SOCKET;
  switch (option) {
    case SocketOption::ReuseAddress: *name = SO_REUSEADDR; break;
    case SocketOption::Linger: *name = SO_LINGER; break;
    case SocketOption::Broadcast: *name = SO_BROADCAST; break;
    case SocketOption::SendBuffer: *name = SO_SNDBUF; break;
    case SocketOption::ReceiveBuffer: *name = SO_RCVBUF; break;
    case SocketOption::Ipv6Only:
      *level = IPPROTO_IPV6;
      *name = IPV6_V6ONLY;
      break;
  }
}

int OpenSocket(int family, int type, int protocol) { return ::socket(family, type | SOCK_CLOEXEC, protocol); }
int CloseSocket(int fd) { return ::close(fd); }
int BindSocket(int fd, const void* a, uint32_t n) { return ::bind(fd, static_cast<const sockaddr*>(a), n); }
int ListenSocket(int fd, int backlog) { return ::listen(fd, backlog); }
int AcceptSocket(int fd, void* a, uint32_t* n) {
  socklen_t len = *n;
  const int r = ::accept4(fd, static_cast<sockaddr*>(a), &len, SOCK_CLOEXEC);
  *n = len;
  return r;
}
int ConnectSocket(int fd, const void* a, uint32_t n) { return ::connect(fd, static_cast<const sockaddr*>(a), n); }

int SetSocketOption(int fd, SocketOption option, const void* value, uint32_t length) {
  int level = 0, name = 0;
  SocketOptionCode(option, &level, &name);
  return ::setsockopt(fd, level, name, value, length);
}

int GetSocketOption(int fd, SocketOption option, void* value, uint32_t* length) {
  int level = 0, name = 0;
  SocketOptionCode(option, &level, &name);
  socklen_t len = *length;
  const int r = ::getsockopt(fd, level, name, value, &len);
  *length = len;
  return r;
}

int SetSocketNonBlocking(int fd, bool nonBlocking) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return -1;
  return ::fcntl(fd, F_SETFL, nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

long ReceiveSocket(int fd, void* buffer, size_t size) { return ::recv(fd, buffer, size, MSG_TRUNC); }
long ReceiveFromSocket(int fd, void* buffer, size_t size, void* a, uint32_t* n) {
  socklen_t len = *n;
  const long r = ::recvfrom(fd, buffer, size, MSG_TRUNC, static_cast<sockaddr*>(a), &len);
  *n = len;
  return r;
}
long SendSocket(int fd, const void* buffer, size_t size) { return ::send(fd, buffer, size, MSG_NOSIGNAL); }
long SendToSocket(int fd, const void* buffer, size_t size, const void* a, uint32_t n) {
  return ::sendto(fd, buffer, size, MSG_NOSIGNAL, static_cast<const sockaddr*>(a), n);
}

namespace {

// One message header per buffer, each over its own single part.
void FillDatagramHeaders(DatagramBuffer* buffers, int count, mmsghdr* headers, iovec* parts) {
  for (int i = 0; i < count; ++i) {
    parts[i] = iovec{buffers[i].data, buffers[i].size};
    headers[i] = mmsghdr{};
    headers[i].msg_hdr.msg_name = buffers[i].address;
    headers[i].msg_hdr.msg_namelen = buffers[i].addressLength;
    headers[i].msg_hdr.msg_iov = &parts[i];
    headers[i].msg_hdr.msg_iovlen = 1;
  }
}

}  // namespace

int ReceiveManyFromSocket(int fd, DatagramBuffer* buffers, int count) {
  if (count > kMaxDatagramBatch) count = kMaxDatagramBatch;
  if (count <= 0) return 0;
  mmsghdr headers[kMaxDatagramBatch];
  iovec parts[kMaxDatagramBatch];
  FillDatagramHeaders(buffers, count, headers, parts);
  // MSG_TRUNC: each length is the datagram's own, also when it was cut.
  const int r = ::recvmmsg(fd, headers, static_cast<unsigned>(count), MSG_TRUNC, nullptr);
  for (int i = 0; i < r; ++i) {
    buffers[i].length = static_cast<long>(headers[i].msg_len);
    buffers[i].addressLength = headers[i].msg_hdr.msg_namelen;
  }
  return r;
}

int SendManyToSocket(int fd, DatagramBuffer* buffers, int count) {
  if (count > kMaxDatagramBatch) count = kMaxDatagramBatch;
  if (count <= 0) return 0;
  mmsghdr headers[kMaxDatagramBatch];
  iovec parts[kMaxDatagramBatch];
  FillDatagramHeaders(buffers, count, headers, parts);
  const int r = ::sendmmsg(fd, headers, static_cast<unsigned>(count), MSG_NOSIGNAL);
  for (int i = 0; i < r; ++i) buffers[i].length = static_cast<long>(headers[i].msg_len);
  return r;
}

int ShutdownSocket(int fd, ShutdownDirection how) {
  const int h = how == ShutdownDirection::Both ? SHUT_RDWR : (how == ShutdownDirection::Receive ? SHUT_RD : SHUT_WR);
  return ::shutdown(fd, h);
}

int GetSocketName(int fd, void* a, uint32_t* n) {
  socklen_t len = *n;
  const int r = ::getsockname(fd, static_cast<sockaddr*>(a), &len);
  *n = len;
  return r;
}

int WaitSockets(const int* fds, int count, int timeoutMs, bool forWriting) {
  pollfd set[64];
  if (count > 64) count = 64;
  for (int i = 0; i < count; ++i) set[i] = pollfd{fds[i], static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  return ::poll(set, static_cast<nfds_t>(count), timeoutMs);
}

int ResolveHostName(const char* host, bool ipv4Only, AddressVisitor add, void* context) {
  addrinfo hints{};
  if (ipv4Only) {
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
  }
  addrinfo* list = nullptr;
  const int r = ::getaddrinfo(host, nullptr, &hints, &list);
  if (r != 0) return r;
  for (addrinfo* p = list; p; p = p->ai_next) add(context, p->ai_addr, static_cast<uint32_t>(p->ai_addrlen));
  ::freeaddrinfo(list);
  return 0;
}

bool ReverseLookup(const void* address, uint32_t length, char* name, size_t capacity) {
  return ::getnameinfo(static_cast<const sockaddr*>(address), length, name, static_cast<socklen_t>(capacity),
                       nullptr, 0, NI_NAMEREQD) == 0;
}

}  // namespace engine::platform
