#pragma once
// Whether anything takes datagrams at a host's address: a datagram of no
// bytes from a socket of the probe's own, connected to the address. A
// machine with nothing on that port answers with a port-unreachable notice,
// which the socket then reports as a refused connection; silence means that
// something took the datagram (or that the notice was lost or filtered on
// the way). A host under a session secret stays silent to whatever does not
// open with its keys, so this is how a joiner tells "no host" from "a host
// under another secret". IPv4 and IPv6 endpoints; others are never refused.
#include "net/transport/net_endpoint.h"

namespace engine {

class HostProbe {
 public:
  HostProbe() = default;
  ~HostProbe() { Close(); }
  HostProbe(const HostProbe&) = delete;
  HostProbe& operator=(const HostProbe&) = delete;

  // A new probe of the address (the last one is closed first).
  void Send(const NetEndpoint& host);
  // True once the address refused a probe (read without waiting).
  bool Refused();
  bool Sent() const { return fd_ >= 0 || refused_; }
  void Close();

 private:
  int fd_ = -1;
  bool refused_ = false;
};

}  // namespace engine
