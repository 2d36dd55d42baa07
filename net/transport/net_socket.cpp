/*
 * Runs socket operations through the platform layer and turns their outcomes into booleans or
 * small codes. An operation typically writes a trace line, gets its handle from HandleForCall,
 * which opens the socket from kind_ and scheme_ if there is none, and then makes the platform
 * call. Failures of set-up calls go to LogFailure, while data calls pass through DataResult, which
 * answers expected conditions quietly and hands the rest to LogFailure. LogFailure also stores the
 * error number per thread for LastSocketFailureCode. The wait functions stand apart: they collect
 * handles that are already open and never create one.
 */
#include "net/transport/net_socket.h"

#include <sys/socket.h>

#include <utility>

#include "engine/thread.h"
#include "platform/os/thread.h"
#include "net/transport/net_log.h"
#include "platform/os/sockets.h"

namespace engine {

namespace {

constexpr const char* kSocketCategory = "net.sockets";

// The level 2 sites here are below the default threshold of 3, so they write nothing until it is
// lowered, and they are not rate-limited when they do write.
const NetLogSite kCreating{2, kSocketCategory, "thread {} creates a socket: family {} type {} protocol {}"};
const NetLogSite kCreated{2, kSocketCategory, "thread {} created socket {}"};
const NetLogSite kCall{2, kSocketCategory, "thread {} socket {}: {}"};
const NetLogSite kCallValue{2, kSocketCategory, "thread {} socket {}: {} {}"};
const NetLogSite kSettingOption{2, kSocketCategory, "thread {} socket {}: set option level {} name {}"};
// Same text as kFailedMajor but a separate site, so each has its own level and its own limiter
// window: a run of unreachable peers cannot use up the lines of more serious failures.
const NetLogSite kFailedMinor{3, kSocketCategory, "socket call failed: error {} ({}) on socket {}"};
const NetLogSite kFailedMajor{4, kSocketCategory, "socket call failed: error {} ({}) on socket {}"};
const NetLogSite kOptionClosed{5, kSocketCategory, "thread {}: option on socket {} that is not open"};
const NetLogSite kNoSockets{4, kSocketCategory, "thread {}: wait without an open socket"};
const NetLogSite kWaiting{2, kSocketCategory, "thread {} waits on {} sockets"};
const NetLogSite kWaitFailed{5, kSocketCategory, "wait on sockets failed: error {} {}"};
const NetLogSite kNoAddress{5, kSocketCategory, "socket address of scheme {} not readable"};

// Set by LogFailure and reset by ClearLastSocketFailure alone. A successful call leaves it as it
// is, so a caller that wants the cause of one operation has to clear it first.
thread_local int32_t t_lastFailure = 0;

int32_t ThreadId() { return static_cast<int32_t>(platform::GetCurrentThreadId()); }

// Both IPv6 schemes share one family. Any other scheme gives 0, which Create passes to the system
// unchanged.
int Family(EndpointKind scheme) {
  switch (scheme) {
    case EndpointKind::Ipv4: return platform::FamilyIpv4();
    case EndpointKind::Ipv6:
    case EndpointKind::Ipv6Alt: return platform::FamilyIpv6();
    default: return 0;
  }
}

// A plain cast, so the public option ids must keep the numeric values of platform::SocketOption.
// SetOption checks the range 0 to 5 before it comes here.
platform::SocketOption OptionOf(int32_t id) { return static_cast<platform::SocketOption>(id); }

// Reduces the list to distinct open handles and waits on those. For example, handles 5, null, 5
// and 7 become {5, 7} with counted 2. Handle() is used rather than GetHandle(), so a socket not
// yet created is skipped instead of opened.
int32_t Wait(NetSocket* const* sockets, int32_t count, int32_t timeoutMs, bool forWriting) {
  int fds[kMaxWaitSockets];
  int32_t taken = 0, counted = 0;
  for (int32_t i = 0; i < count; ++i) {
    NetSocket* s = sockets[i];
    if (!s || !s->IsOpen()) continue;
    bool seen = false;
    for (int32_t k = 0; k < taken; ++k) seen |= fds[k] == s->Handle();
    if (seen) continue;
    ++counted;
    // Handles beyond the array's capacity still raise counted, which is what the trace reports,
    // but they are not waited on.
    if (taken < kMaxWaitSockets) fds[taken++] = s->Handle();
  }
  // The answer 0 is the same as for a time-out but comes without any delay, so a caller that loops
  // on the wait has to pace itself when it has no open sockets.
  if (counted == 0) {
    kNoSockets(ThreadId());
    return 0;
  }
  kWaiting(ThreadId(), counted);
  const int r = platform::WaitSockets(fds, taken, timeoutMs, forWriting);
  if (r < 0) {
    kWaitFailed(platform::LastSocketError().code, "");
    return -1;
  }
  return r;
}

}  // namespace

NetSocket::~NetSocket() { Close(); }

// Exchanges ownership without a system call: each object will close the handle it ends up with.
void NetSocket::Swap(NetSocket& other) {
  std::swap(handle_, other.handle_);
  std::swap(kind_, other.kind_);
  std::swap(scheme_, other.scheme_);
}

// Call it with no handle held, because handle_ is overwritten without being closed; HandleForCall
// makes that check. A kind other than datagram or stream passes 0 for both type and protocol.
bool NetSocket::Create() {
  const int family = Family(scheme_);
  const int type = kind_ == SocketKind::Datagram ? platform::TypeDatagram()
                   : kind_ == SocketKind::Stream ? platform::TypeStream()
                                                 : 0;
  const int protocol = kind_ == SocketKind::Datagram ? platform::ProtocolUdp()
                       : kind_ == SocketKind::Stream ? platform::ProtocolTcp()
                                                     : 0;
  kCreating(ThreadId(), family, type, protocol);
  handle_ = platform::OpenSocket(family, type, protocol);
  kCreated(ThreadId(), handle_);
  return handle_ >= 0;
}

// Since Close keeps kind_ and scheme_, an operation after Close opens a fresh socket, without the
// binding or options of the old one. If creation fails, the negative handle is returned and the
// caller's system call is still made with it. Callers trace handle_ before coming here, so the
// first operation on a new socket is traced with -1.
int32_t NetSocket::HandleForCall() {
  if (handle_ < 0) Create();
  return handle_;
}

int32_t NetSocket::GetHandle() { return HandleForCall(); }

void NetSocket::LogFailure() const {
  // The error is fetched before anything is logged, since later system calls on this thread could
  // replace it.
  const platform::SocketError e = platform::LastSocketError();
  t_lastFailure = e.code;
  const char* cause = platform::SocketErrorCause(e.code);
  switch (e.kind) {
    // Conditions that the network or the peer brings about are logged one level lower than the
    // rest.
    case platform::SocketFailure::NetworkUnreachable:
    case platform::SocketFailure::ConnectionReset:
    case platform::SocketFailure::TimedOut:
    case platform::SocketFailure::ConnectionRefused:
    case platform::SocketFailure::HostUnreachable: kFailedMinor(e.code, cause, handle_); break;
    default: kFailedMajor(e.code, cause, handle_); break;
  }
}

int32_t LastSocketFailureCode() { return t_lastFailure; }
void ClearLastSocketFailure() { t_lastFailure = 0; }

// Maps the raw result of a data call. It must run right after that call, because it reads the
// thread's last error. Would-block, reset and unreachable return without logging and leave the
// stored failure code alone; only the -3 path records one.
int32_t NetSocket::DataResult(long result, bool receiving) {
  // The platform result is a long, so a count above INT32_MAX is capped rather than wrapped into a
  // negative value that would read as an error code.
  if (result >= 0) return result > INT32_MAX ? INT32_MAX : static_cast<int32_t>(result);
  const platform::SocketError e = platform::LastSocketError();
  switch (e.kind) {
    case platform::SocketFailure::WouldBlock: return -2;
    case platform::SocketFailure::ConnectionReset: return 0;
    case platform::SocketFailure::HostUnreachable: return -1;
    // A negative result with no error set counts as 0 for a receive, the same answer as a reset,
    // but as a logged failure for a send.
    case platform::SocketFailure::None:
      if (receiving) return 0;
      [[fallthrough]];
    default: LogFailure(); return -3;
  }
}

// An empty or unconvertible address is refused before HandleForCall, so no socket is created and
// no failure code is stored. Connect does the same.
bool NetSocket::Bind(const NetEndpoint& address) {
  if (address.Empty()) return false;
  alignas(8) uint8_t record[128] = {};
  const int32_t length = address.ToSockaddr(record, sizeof record);
  if (length <= 0) return false;
  kCall(ThreadId(), handle_, "bind");
  if (platform::BindSocket(HandleForCall(), record, static_cast<uint32_t>(length)) == 0) return true;
  LogFailure();
  return false;
}

bool NetSocket::Listen(int32_t backlog) {
  kCallValue(ThreadId(), handle_, "listen", backlog);
  if (platform::ListenSocket(HandleForCall(), backlog) == 0) return true;
  LogFailure();
  return false;
}

// On failure the caller gets an empty socket and *peer is left untouched.
void NetSocket::Accept(NetSocket* accepted, NetEndpoint* peer) {
  alignas(8) uint8_t record[128] = {};
  uint32_t length = sizeof record;
  kCall(ThreadId(), handle_, "accept");
  const int fd = platform::AcceptSocket(HandleForCall(), record, &length);
  NetSocket result;
  if (fd < 0) {
    LogFailure();
  } else {
    result.handle_ = fd;
    result.kind_ = kind_;
    if (peer) {
      peer->Clear();
      peer->kind = scheme_;
      // An unreadable peer address does not fail the accept: the connection is kept and *peer is
      // left empty.
      if (!peer->FromSockaddr(record, static_cast<int32_t>(length))) peer->Clear();
    }
  }
  // The swap puts the socket that *accepted held before into the local result, whose destructor
  // closes it on return.
  accepted->Swap(result);
}

bool NetSocket::Connect(const NetEndpoint& address) {
  if (address.Empty()) return false;
  alignas(8) uint8_t record[128] = {};
  const int32_t length = address.ToSockaddr(record, sizeof record);
  if (length <= 0) return false;
  kCall(ThreadId(), handle_, "connect");
  if (platform::ConnectSocket(HandleForCall(), record, static_cast<uint32_t>(length)) == 0) return true;
  LogFailure();
  return false;
}

bool NetSocket::SetOption(int32_t optionId, const void* value, uint32_t length) {
  if (optionId < 0 || optionId > 5) return false;
  // Unlike most operations this one does not create the socket: an option set before the first
  // opening call is refused.
  if (!IsOpen()) {
    kOptionClosed(ThreadId(), handle_);
    return false;
  }
  int level = 0, name = 0;
  platform::SocketOptionCode(OptionOf(optionId), &level, &name);
  kSettingOption(ThreadId(), handle_, level, name);
  if (platform::SetSocketOption(handle_, OptionOf(optionId), value, length) == 0) return true;
  LogFailure();
  return false;
}

bool NetSocket::SetSendBufferSize(int32_t requested, int32_t* actual) {
  *actual = -1;
  // The size is read before and after the change because the system may grant a different one.
  // Until the second read succeeds, *actual holds the old size, or -1 if even the first read
  // failed.
  int32_t old = 0;
  uint32_t length = sizeof old;
  const int fd = HandleForCall();
  if (platform::GetSocketOption(fd, platform::SocketOption::SendBuffer, &old, &length) != 0) {
    LogFailure();
    return false;
  }
  *actual = old;
  if (platform::SetSocketOption(fd, platform::SocketOption::SendBuffer, &requested, sizeof requested) != 0) {
    LogFailure();
    return false;
  }
  int32_t now = 0;
  length = sizeof now;
  if (platform::GetSocketOption(fd, platform::SocketOption::SendBuffer, &now, &length) != 0) {
    LogFailure();
    return false;
  }
  *actual = now;
  // Growing must reach the request, while shrinking only has to go below the old size. From 1000,
  // asking 4000 and getting 2000 fails but getting 8000 passes; asking 500 and getting 600 passes
  // but staying at 1000 fails. A request equal to the old size passes.
  if (requested > old && now < requested) return false;
  if (requested < old && now >= old) return false;
  return true;
}

bool NetSocket::SetBlocking(bool blocking) {
  kCall(ThreadId(), handle_, blocking ? "blocking" : "non-blocking");
  if (platform::SetSocketNonBlocking(HandleForCall(), !blocking) == 0) return true;
  LogFailure();
  return false;
}

int32_t NetSocket::Receive(void* buffer, int32_t size) {
  kCallValue(ThreadId(), handle_, "receive", size);
  return DataResult(platform::ReceiveSocket(HandleForCall(), buffer, static_cast<size_t>(size)), true);
}

int32_t NetSocket::ReceiveFrom(void* buffer, int32_t size, void* address, uint32_t* addressLength) {
  kCallValue(ThreadId(), handle_, "receive from", size);
  const long r = platform::ReceiveFromSocket(HandleForCall(), buffer, static_cast<size_t>(size), address,
                                             addressLength);
  // Zeroed on failure so that the caller does not take the untouched address buffer for a sender.
  if (r < 0) *addressLength = 0;
  return DataResult(r, true);
}

int32_t NetSocket::ReceiveManyFrom(platform::DatagramBuffer* buffers, int32_t count) {
  kCallValue(ThreadId(), handle_, "receive many from", count);
  const int r = platform::ReceiveManyFromSocket(HandleForCall(), buffers, count);
  // A batch of zero datagrams is reported as would-block, because 0 from DataResult would mean a
  // reset connection.
  return r == 0 ? -2 : DataResult(r, true);
}

int32_t NetSocket::SendManyTo(platform::DatagramBuffer* buffers, int32_t count) {
  kCallValue(ThreadId(), handle_, "send many to", count);
  return DataResult(platform::SendManyToSocket(HandleForCall(), buffers, count), false);
}

int32_t NetSocket::SendSegmentsTo(const platform::DatagramBuffer* buffers, int32_t count, bool* refused) {
  *refused = false;
  kCallValue(ThreadId(), handle_, "send segments to", count);
  const long r = platform::SendSegmentsToSocket(HandleForCall(), buffers, count);
  // Bypasses DataResult so that a refused offload is neither logged nor stored as the thread's
  // last failure.
  if (r >= 0) return r > INT32_MAX ? INT32_MAX : static_cast<int32_t>(r);
  *refused = platform::IsOffloadRefusal(platform::LastSocketError());
  return -1;
}

bool NetSocket::SetReceiveJoining(bool on) {
  kCallValue(ThreadId(), handle_, "receive joining", on ? 1 : 0);
  if (platform::SetReceiveJoining(HandleForCall(), on) == 0) return true;
  kCallValue(ThreadId(), handle_, "receive joining refused", platform::LastSocketError().code);
  return false;
}

int32_t NetSocket::Send(const void* buffer, int32_t size) {
  kCallValue(ThreadId(), handle_, "send", size);
  return DataResult(platform::SendSocket(HandleForCall(), buffer, static_cast<size_t>(size)), false);
}

int32_t NetSocket::SendTo(const void* buffer, int32_t size, const void* address, uint32_t addressLength) {
  kCallValue(ThreadId(), handle_, "send to", size);
  return DataResult(
      platform::SendToSocket(HandleForCall(), buffer, static_cast<size_t>(size), address, addressLength), false);
}

bool NetSocket::Shutdown(int32_t direction) {
  if (!IsOpen()) return true;
  kCallValue(ThreadId(), handle_, "shutdown", direction);
  // Any direction other than 1 or 2 shuts down both.
  const platform::ShutdownDirection how = direction == 1   ? platform::ShutdownDirection::Receive
                                          : direction == 2 ? platform::ShutdownDirection::Send
                                                           : platform::ShutdownDirection::Both;
  if (platform::ShutdownSocket(handle_, how) == 0) return true;
  // An unconnected datagram socket has nothing to shut down.
  if (kind_ == SocketKind::Datagram && platform::LastSocketError().kind == platform::SocketFailure::NotConnected)
    return true;
  LogFailure();
  return false;
}

bool NetSocket::Close() {
  if (handle_ < 0) return true;
  const int old = handle_;
  // Cleared before the system call, so the handle is given up even if closing fails and a second
  // Close, or the destructor, does nothing.
  handle_ = -1;
  kCall(ThreadId(), old, "close");
  if (platform::CloseSocket(old) == 0) return true;
  const platform::SocketError e = platform::LastSocketError();
  // Logged directly rather than through LogFailure, which would print the cleared handle_ and
  // overwrite the thread's stored failure code.
  kFailedMajor(e.code, platform::SocketErrorCause(e.code), old);
  return false;
}

// Creates the socket if there is none. *out is cleared first, so it is empty after either failure.
bool NetSocket::GetLocalAddress(NetEndpoint* out) {
  alignas(8) uint8_t record[128] = {};
  uint32_t length = sizeof record;
  out->Clear();
  if (platform::GetSocketName(HandleForCall(), record, &length) != 0) {
    LogFailure();
    return false;
  }
  out->kind = scheme_;
  if (!out->FromSockaddr(record, static_cast<int32_t>(length))) {
    kNoAddress(static_cast<int32_t>(scheme_));
    out->Clear();
    return false;
  }
  return true;
}

EngineString NetSocket::Describe() const {
  return EngineString::Format("socket %d kind %u", handle_, static_cast<unsigned>(kind_));
}

int32_t WaitReadable(NetSocket* const* sockets, int32_t count, int32_t timeoutMs) {
  return Wait(sockets, count, timeoutMs, false);
}

int32_t WaitWritable(NetSocket* const* sockets, int32_t count, int32_t timeoutMs) {
  return Wait(sockets, count, timeoutMs, true);
}

}  // namespace engine
