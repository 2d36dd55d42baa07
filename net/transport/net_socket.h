#pragma once
// One system socket per NetSocket, one system call per operation. Every
// operation logs what it does, makes its call, and sorts a failure into a
// severity and a small result code, so that the layers above never see the
// system's error numbers. The socket is created on the first operation that
// needs it.
//
// Data operations answer the byte count, -2 when the call would block, 0 for
// a reset connection, -1 for an unreachable host and -3 for anything else
// (logged). Receives report a datagram's full length even when it was longer
// than the buffer.
#include <cstdint>

#include "engine/string.h"
#include "net/transport/net_endpoint.h"
#include "platform/os/sockets.h"

namespace engine {

enum class SocketKind : uint32_t { None = 0, Datagram = 1, Stream = 2 };

class NetSocket {
 public:
  NetSocket() = default;
  NetSocket(SocketKind kind, EndpointKind scheme) : kind_(kind), scheme_(scheme) {}
  ~NetSocket();
  NetSocket(const NetSocket&) = delete;
  NetSocket& operator=(const NetSocket&) = delete;
  void Swap(NetSocket& other);

  bool Create();
  bool Bind(const NetEndpoint& address);
  bool Listen(int32_t backlog);
  // The accepted socket (kind 0 on failure) and the peer's address.
  void Accept(NetSocket* accepted, NetEndpoint* peer);
  bool Connect(const NetEndpoint& address);
  // Option ids 0-5: reuse address, linger, broadcast, send buffer, receive
  // buffer, IPv6 only.
  bool SetOption(int32_t optionId, const void* value, uint32_t length);
  // True when the buffer moved as asked; *actual is the size afterwards.
  bool SetSendBufferSize(int32_t requested, int32_t* actual);
  bool SetBlocking(bool blocking);
  int32_t Receive(void* buffer, int32_t size);
  int32_t ReceiveFrom(void* buffer, int32_t size, void* address, uint32_t* addressLength);
  // Up to `count` datagrams (at most platform::kMaxDatagramBatch) in one
  // call: the number moved, 1 or more, or a result code as above. A send
  // that stops part way gives the number sent; the rest are not sent.
  int32_t ReceiveManyFrom(platform::DatagramBuffer* buffers, int32_t count);
  int32_t SendManyTo(platform::DatagramBuffer* buffers, int32_t count);
  // Datagrams to the first buffer's address in one call, cut by the system
  // (platform::SendSegmentsToSocket): the bytes sent, or -1 when nothing
  // went, with *refused set when the system refuses the offload itself.
  // Nothing is logged but the trace: the caller sends them again the plain
  // way, and that reports.
  int32_t SendSegmentsTo(const platform::DatagramBuffer* buffers, int32_t count, bool* refused);
  // Receives may hand over datagrams joined (each buffer's segmentSize);
  // false when the system does not join (traced only).
  bool SetReceiveJoining(bool on);
  int32_t Send(const void* buffer, int32_t size);
  int32_t SendTo(const void* buffer, int32_t size, const void* address, uint32_t addressLength);
  // 0 both directions, 1 receive, 2 send. True without a call when closed.
  bool Shutdown(int32_t direction);
  bool Close();
  bool GetLocalAddress(NetEndpoint* out);
  bool IsOpen() const { return kind_ != SocketKind::None && handle_ >= 0; }
  int32_t GetHandle();
  int32_t Handle() const { return handle_; }
  SocketKind Kind() const { return kind_; }
  EndpointKind Scheme() const { return scheme_; }
  void SetScheme(EndpointKind scheme) { scheme_ = scheme; }
  EngineString Describe() const;

 private:
  int32_t HandleForCall();
  int32_t DataResult(long result, bool receiving);
  void LogFailure() const;

  int32_t handle_ = -1;
  SocketKind kind_ = SocketKind::None;
  EndpointKind scheme_ = EndpointKind::None;
};

// The error number of this thread's last failed socket call (0: none since
// the last clear), so that a layer above can say why a socket did not open.
int32_t LastSocketFailureCode();
void ClearLastSocketFailure();

inline constexpr int32_t kMaxWaitSockets = 64;
// Waits on at most 64 open sockets; the system's result (ready count, 0 on
// time-out, -1 failure). No open socket: 0 at once.
int32_t WaitReadable(NetSocket* const* sockets, int32_t count, int32_t timeoutMs);
int32_t WaitWritable(NetSocket* const* sockets, int32_t count, int32_t timeoutMs);

}  // namespace engine
