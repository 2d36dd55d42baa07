#pragma once
// The system's datagram and stream sockets, one call per function. Results
// are the system's (a descriptor, a byte count, 0 or -1); after a failure
// LastSocketError tells what went wrong in the system's own terms, sorted
// into the few cases the transport distinguishes.
#include <cstddef>
#include <cstdint>

namespace engine::platform {

inline constexpr int kInvalidSocket = -1;

enum class SocketFailure : uint8_t {
  None,
  WouldBlock,
  ConnectionReset,
  HostUnreachable,
  NetworkUnreachable,
  TimedOut,
  ConnectionRefused,
  NotConnected,
  Other,
};

struct SocketError {
  int code = 0;  // the system's error number
  SocketFailure kind = SocketFailure::None;
};
SocketError LastSocketError();
// What a person can do something about, for a failed socket call's error
// number: "the port is in use by another program" rather than the bare
// number; the system's own text for the rest.
const char* SocketErrorCause(int code);

// Address families and socket types of the system.
int FamilyIpv4();
int FamilyIpv6();
int TypeDatagram();
int TypeStream();
int ProtocolUdp();
int ProtocolTcp();

enum class SocketOption : uint8_t { ReuseAddress, Linger, Broadcast, SendBuffer, ReceiveBuffer, Ipv6Only };
// Option level and name of the system for an option (for log lines).
void SocketOptionCode(SocketOption option, int* level, int* name);

int OpenSocket(int family, int type, int protocol);
int CloseSocket(int fd);
int BindSocket(int fd, const void* address, uint32_t length);
int ListenSocket(int fd, int backlog);
int AcceptSocket(int fd, void* address, uint32_t* length);
int ConnectSocket(int fd, const void* address, uint32_t length);
int SetSocketOption(int fd, SocketOption option, const void* value, uint32_t length);
int GetSocketOption(int fd, SocketOption option, void* value, uint32_t* length);
int SetSocketNonBlocking(int fd, bool nonBlocking);
// Receives report the datagram's full length even when it was longer than
// the buffer (the rest is discarded), so callers can tell.
long ReceiveSocket(int fd, void* buffer, size_t size);
long ReceiveFromSocket(int fd, void* buffer, size_t size, void* address, uint32_t* length);
long SendSocket(int fd, const void* buffer, size_t size);
long SendToSocket(int fd, const void* buffer, size_t size, const void* address, uint32_t length);
// One datagram of a batch: its bytes and its address record; `length` is
// the datagram's (full) length after a receive.
struct DatagramBuffer {
  void* data = nullptr;
  size_t size = 0;
  void* address = nullptr;
  uint32_t addressLength = 0;
  long length = 0;
  // After a receive on a socket that joins datagrams (SetReceiveJoining):
  // the size the system cut the joined bytes at, 0 for a single datagram.
  int segmentSize = 0;
};
// Up to `count` datagrams in one system call, in order: the number moved
// (at least 1), or -1 with LastSocketError. A send that fails part way
// gives the number sent before the failing one (the system keeps no error
// for it: sending from that one again tells). Receives stop early when no
// further datagram is waiting.
inline constexpr int kMaxDatagramBatch = 64;
int ReceiveManyFromSocket(int fd, DatagramBuffer* buffers, int count);
int SendManyToSocket(int fd, DatagramBuffer* buffers, int count);
// Segmentation offload: datagrams to one address (the first buffer's) in one
// call, the system cutting their joined bytes at the first one's size; all
// but the last must be of that size, the last no longer. The datagrams on
// the wire are those `count` separate sends would give. The bytes sent (all
// of them), or -1 with LastSocketError and nothing sent.
inline constexpr int kMaxSegmentsPerSend = 64;
inline constexpr size_t kMaxSegmentedBytes = 65000;
long SendSegmentsToSocket(int fd, const DatagramBuffer* buffers, int count);
// Lets the system hand over datagrams of one sender that arrived back to
// back joined in one buffer, each receive telling the size to cut it at
// (DatagramBuffer::segmentSize): 0, or -1 with LastSocketError.
int SetReceiveJoining(int fd, bool on);
// True for the errors with which a system without segmentation offload (or
// a route that cannot take it) refuses it: the datagrams go the plain way.
bool IsOffloadRefusal(const SocketError& error);
enum class ShutdownDirection : uint8_t { Both, Receive, Send };
int ShutdownSocket(int fd, ShutdownDirection how);
int GetSocketName(int fd, void* address, uint32_t* length);
// Waits until one of the descriptors is readable (or writable): the number of
// ready ones, 0 on time-out, -1 on failure.
int WaitSockets(const int* fds, int count, int timeoutMs, bool forWriting);

// Name lookup: calls `add` for every address record of the host (the
// system's sockaddr and its length). Returns 0 or the lookup's error code.
using AddressVisitor = void (*)(void* context, const void* address, uint32_t length);
int ResolveHostName(const char* host, bool ipv4Only, AddressVisitor add, void* context);
// The name of an address record (the first one the system gives): false
// when there is none.
bool ReverseLookup(const void* address, uint32_t length, char* name, size_t capacity);

}  // namespace engine::platform
