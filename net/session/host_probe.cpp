#include "net/session/host_probe.h"

#include "platform/os/sockets.h"

namespace engine {

void HostProbe::Send(const NetEndpoint& host) {
  Close();
  refused_ = false;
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
    // Refused at once: a local address with nothing on it can answer here.
    refused_ = platform::LastSocketError().kind == platform::SocketFailure::ConnectionRefused;
    Close();
  }
}

bool HostProbe::Refused() {
  if (refused_ || fd_ < 0) return refused_;
  unsigned char byte = 0;
  // A datagram back (nothing a host sends to a stranger's port) or the
  // pending notice: the notice is what counts.
  if (platform::ReceiveSocket(fd_, &byte, sizeof byte) < 0 &&
      platform::LastSocketError().kind == platform::SocketFailure::ConnectionRefused)
    refused_ = true;
  return refused_;
}

void HostProbe::Close() {
  if (fd_ >= 0) platform::CloseSocket(fd_);
  fd_ = -1;
}

}  // namespace engine
