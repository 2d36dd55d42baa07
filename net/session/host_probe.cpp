#include "net/session/host_probe.h"

#include "platform/os/sockets.h"

namespace engine {

void HostProbe::Note() {
  const platform::SocketError error = platform::LastSocketError();
  switch (error.kind) {
    case platform::SocketFailure::ConnectionRefused: answer_ = Answer::PortRefused; break;
    case platform::SocketFailure::HostUnreachable:
    case platform::SocketFailure::NetworkUnreachable: answer_ = Answer::Unreachable; break;
    default: return;
  }
  code_ = error.code;
}

void HostProbe::Send(const NetEndpoint& host) {
  Close();
  answer_ = Answer::Nothing;
  code_ = 0;
  const bool v6 = host.kind == EndpointKind::Ipv6;
  if (host.kind != EndpointKind::Ipv4 && !v6) return;
  unsigned char address[kIpv6SockaddrBytes] = {};
  const int32_t length = host.ToSockaddr(address, sizeof address);
  if (length <= 0) return;
  fd_ = platform::OpenSocket(v6 ? platform::FamilyIpv6() : platform::FamilyIpv4(), platform::TypeDatagram(),
                             platform::ProtocolUdp());
  if (fd_ < 0) return;
  if (platform::SetSocketNonBlocking(fd_, true) != 0 ||
      platform::ConnectSocket(fd_, address, static_cast<uint32_t>(length)) != 0 ||
      platform::SendSocket(fd_, address, 0) < 0) {
    // Answered at once: a local address with nothing on it can answer here,
    // and an address with no route is refused by the connect.
    Note();
    Close();
  }
}

void HostProbe::SendAgain() {
  if (fd_ < 0 || Heard() != Answer::Nothing) return;
  unsigned char byte = 0;
  if (platform::SendSocket(fd_, &byte, 0) < 0) Note();
}

HostProbe::Answer HostProbe::Heard() {
  if (answer_ != Answer::Nothing || fd_ < 0) return answer_;
  unsigned char byte = 0;
  // A datagram back (nothing a host sends to a stranger's port) or the
  // pending notice: the notice is what counts.
  if (platform::ReceiveSocket(fd_, &byte, sizeof byte) < 0) Note();
  return answer_;
}

void HostProbe::Close() {
  if (fd_ >= 0) platform::CloseSocket(fd_);
  fd_ = -1;
}

}  // namespace engine
