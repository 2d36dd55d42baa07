/*
 * Passes socket work on to the Linux calls, with addresses as raw bytes and a length. A
 * descriptor, count or status of -1 means failure with the cause in errno, which LastSocketError
 * sorts into kinds; the name lookups report in their own ways. Datagrams can go one per call, in
 * batches through header arrays on the stack, or as one joined send that the kernel cuts up.
 * IsOffloadRefusal tells a refusal of that joined form from other errors.
 */
#include "platform/os/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace engine::platform {

// Reads errno, so call it directly after the failing call, before another library call can change
// the value.
SocketError LastSocketError() {
  SocketError e;
  e.code = errno;
  switch (e.code) {
    case 0: e.kind = SocketFailure::None; break;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two values differ; equal ones would be a duplicate case label.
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

const char* SocketErrorCause(int code) {
  switch (code) {
    case EADDRINUSE: return "the port is in use by another program";
    case EADDRNOTAVAIL: return "the address is none of this machine's";
    case EACCES: return "permission denied (ports below 1024 need privileges)";
    case ECONNREFUSED: return "nothing is listening at that address and port";
    case ENETUNREACH: return "the network is unreachable (is it up?)";
    case EHOSTUNREACH: return "the host is unreachable";
    case EMFILE:
    case ENFILE: return "too many files and sockets are open";
    // This text belongs to the C library and a later strerror call may overwrite it, so copy it if
    // it must last.
    default: return std::strerror(code);
  }
}

int FamilyIpv4() { return AF_INET; }
int FamilyIpv6() { return AF_INET6; }
int TypeDatagram() { return SOCK_DGRAM; }
int TypeStream() { return SOCK_STREAM; }
int ProtocolUdp() { return IPPROTO_UDP; }
int ProtocolTcp() { return IPPROTO_TCP; }

// The level starts as the general socket level; just the IPv6 option replaces it, since level and
// name must match for the kernel to find the option.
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

// Close-on-exec keeps the descriptor from leaking into programs this process starts.
int OpenSocket(int family, int type, int protocol) { return ::socket(family, type | SOCK_CLOEXEC, protocol); }
int CloseSocket(int fd) { return ::close(fd); }
int BindSocket(int fd, const void* a, uint32_t n) { return ::bind(fd, static_cast<const sockaddr*>(a), n); }
int ListenSocket(int fd, int backlog) { return ::listen(fd, backlog); }
// On entry n holds the room at a, afterwards the address's own length, which can be larger if it
// was cut. The close-on-exec flag is given again because an accepted socket does not inherit it.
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
  // The current flags are read first so that only the non-blocking bit changes and the others
  // survive.
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return -1;
  return ::fcntl(fd, F_SETFL, nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

long ReceiveSocket(int fd, void* buffer, size_t size) { return ::recv(fd, buffer, size, MSG_TRUNC); }
// MSG_TRUNC makes the result the datagram's full length: 1,500 bytes received into a 512-byte
// buffer return 1500 with 512 stored. A result above size therefore means the data was cut.
long ReceiveFromSocket(int fd, void* buffer, size_t size, void* a, uint32_t* n) {
  socklen_t len = *n;
  const long r = ::recvfrom(fd, buffer, size, MSG_TRUNC, static_cast<sockaddr*>(a), &len);
  *n = len;
  return r;
}
// Without MSG_NOSIGNAL, sending on a stream the peer has closed raises SIGPIPE, which by default
// ends the process; with it the call fails with EPIPE.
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

// Room for the one control message a receive asks for (the segment size of
// joined datagrams) and a spare one.
constexpr size_t kControlBytes = 64;
struct ControlBuffer {
  alignas(cmsghdr) unsigned char bytes[kControlBytes];
};

// The size of each datagram in a joined receive, or 0 if the kernel gave none. A length of 2900
// with size 1200 stands for datagrams of 1200, 1200 and 500 bytes.
int SegmentSizeOf(const msghdr& header) {
#ifdef UDP_GRO
  // Cut control data may lack the size, so none is reported.
  if (header.msg_flags & MSG_CTRUNC) return 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(const_cast<msghdr*>(&header), c)) {
    if (c->cmsg_level != SOL_UDP || c->cmsg_type != UDP_GRO || c->cmsg_len < CMSG_LEN(sizeof(int))) continue;
    int size = 0;
    // Copied bytewise, as the control data need not be aligned for an int.
    std::memcpy(&size, CMSG_DATA(c), sizeof size);
    return size;
  }
#else
  (void)header;
#endif
  return 0;
}

}  // namespace

// Returns how many buffers were filled, from the first on; the rest keep their old fields, as do
// all on -1. Without a timeout, a blocking socket waits until count datagrams have arrived.
int ReceiveManyFromSocket(int fd, DatagramBuffer* buffers, int count) {
  if (count > kMaxDatagramBatch) count = kMaxDatagramBatch;
  if (count <= 0) return 0;
  mmsghdr headers[kMaxDatagramBatch];
  iovec parts[kMaxDatagramBatch];
  ControlBuffer control[kMaxDatagramBatch];
  FillDatagramHeaders(buffers, count, headers, parts);
  for (int i = 0; i < count; ++i) {
    headers[i].msg_hdr.msg_control = control[i].bytes;
    headers[i].msg_hdr.msg_controllen = sizeof control[i].bytes;
  }
  // MSG_TRUNC: each length is the datagram's own, also when it was cut.
  const int r = ::recvmmsg(fd, headers, static_cast<unsigned>(count), MSG_TRUNC, nullptr);
  for (int i = 0; i < r; ++i) {
    buffers[i].length = static_cast<long>(headers[i].msg_len);
    // This overwrites the capacity that FillDatagramHeaders reads, so set addressLength again
    // before reusing the buffer.
    buffers[i].addressLength = headers[i].msg_hdr.msg_namelen;
    buffers[i].segmentSize = SegmentSizeOf(headers[i].msg_hdr);
  }
  return r;
}

// The result can be smaller than count, through the batch limit or because a later datagram
// failed; the unsent ones start at buffers + result.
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

// Sends the buffers as one message that the kernel cuts every buffers[0].size bytes. Those before
// the last must therefore have the first one's size, and the last may be shorter: 1200, 1200 and
// 500 leave as three datagrams. All go to the first buffer's address.
long SendSegmentsToSocket(int fd, const DatagramBuffer* buffers, int count) {
#ifdef UDP_SEGMENT
  if (count <= 0 || count > kMaxSegmentsPerSend) {
    errno = EINVAL;
    return -1;
  }
  iovec parts[kMaxSegmentsPerSend];
  size_t total = 0;
  for (int i = 0; i < count; ++i) {
    parts[i] = iovec{buffers[i].data, buffers[i].size};
    total += buffers[i].size;
  }
  const size_t segment = buffers[0].size;
  // The control message carries the size in 16 bits, so a larger one would be cut by the cast
  // below.
  if (segment == 0 || segment > UINT16_MAX || total > kMaxSegmentedBytes) {
    errno = EINVAL;
    return -1;
  }
  ControlBuffer control{};
  msghdr header{};
  header.msg_name = buffers[0].address;
  header.msg_namelen = buffers[0].addressLength;
  header.msg_iov = parts;
  header.msg_iovlen = static_cast<size_t>(count);
  header.msg_control = control.bytes;
  header.msg_controllen = CMSG_SPACE(sizeof(uint16_t));
  // CMSG_FIRSTHDR gives null unless the control pointer and length are already set, so those
  // assignments come first.
  cmsghdr* c = CMSG_FIRSTHDR(&header);
  c->cmsg_level = SOL_UDP;
  c->cmsg_type = UDP_SEGMENT;
  c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
  const uint16_t size = static_cast<uint16_t>(segment);
  std::memcpy(CMSG_DATA(c), &size, sizeof size);
  return ::sendmsg(fd, &header, MSG_NOSIGNAL);
#else
  (void)fd, (void)buffers, (void)count;
  errno = ENOPROTOOPT;
  return -1;
#endif
}

// Lets the kernel join received datagrams; ReceiveManyFromSocket then gives the size needed to
// split them.
int SetReceiveJoining(int fd, bool on) {
#ifdef UDP_GRO
  const int value = on ? 1 : 0;
  return ::setsockopt(fd, SOL_UDP, UDP_GRO, &value, sizeof value);
#else
  (void)fd, (void)on;
  errno = ENOPROTOOPT;
  return -1;
#endif
}

// EINVAL and ENOPROTOOPT are also what SendSegmentsToSocket sets itself, for a batch outside its
// limits and for a build without the option.
bool IsOffloadRefusal(const SocketError& error) {
  return error.code == EINVAL || error.code == ENOPROTOOPT || error.code == EIO || error.code == EOPNOTSUPP;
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

// Gives poll's own result: the number of ready sockets, 0 on timeout, -1 on error, but not which
// ones are ready. A negative timeout waits without limit, and entries past the 64th are not
// watched.
int WaitSockets(const int* fds, int count, int timeoutMs, bool forWriting) {
  pollfd set[64];
  if (count > 64) count = 64;
  for (int i = 0; i < count; ++i) set[i] = pollfd{fds[i], static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  return ::poll(set, static_cast<nfds_t>(count), timeoutMs);
}

// Returns 0 or a getaddrinfo error code, which is not an errno value, so SocketErrorCause does not
// fit it.
int ResolveHostName(const char* host, bool ipv4Only, AddressVisitor add, void* context) {
  addrinfo hints{};
  if (ipv4Only) {
    hints.ai_family = AF_INET;
    // Naming one socket type avoids getting the same address once per type.
    hints.ai_socktype = SOCK_DGRAM;
  }
  addrinfo* list = nullptr;
  const int r = ::getaddrinfo(host, nullptr, &hints, &list);
  if (r != 0) return r;
  // The list is freed right after this loop, so the visitor must copy an address it wants to keep.
  for (addrinfo* p = list; p; p = p->ai_next) add(context, p->ai_addr, static_cast<uint32_t>(p->ai_addrlen));
  ::freeaddrinfo(list);
  return 0;
}

// NI_NAMEREQD makes an address without a name fail; otherwise its numeric text would pass for a
// host name.
bool ReverseLookup(const void* address, uint32_t length, char* name, size_t capacity) {
  return ::getnameinfo(static_cast<const sockaddr*>(address), length, name, static_cast<socklen_t>(capacity),
                       nullptr, 0, NI_NAMEREQD) == 0;
}

}  // namespace engine::platform
