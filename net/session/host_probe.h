#pragma once
// Whether anything takes datagrams at a host's address: datagrams of no
// bytes from a socket of the probe's own, connected to the address. A
// machine with nothing on that port answers with a port-unreachable notice,
// which the socket then reports as a refused connection; a router or the
// machine's own stack may report the address unreachable. Silence proves
// nothing: something took the datagram, or the notice was lost, filtered,
// or held back (systems send such notices at most about once a second to
// one sender, and a joiner's own requests spend them), which is why the
// probe may be sent again while it waits. A host under a session secret
// stays silent to whatever does not open with its keys, so silence is also
// what a joiner with another secret hears. IPv4 and IPv6 endpoints; others
// are never refused.
#include "net/transport/net_endpoint.h"

namespace engine {

class HostProbe {
 public:
  // What came back from the address.
  enum class Answer { Nothing, PortRefused, Unreachable };

  HostProbe() = default;
  ~HostProbe() { Close(); }
  HostProbe(const HostProbe&) = delete;
  HostProbe& operator=(const HostProbe&) = delete;

  // A new probe of the address (the last one is closed first).
  void Send(const NetEndpoint& host);
  // One more datagram of the probe under way (none after an answer).
  void SendAgain();
  // What the address answered so far (read without waiting).
  Answer Heard();
  // True once the address refused a probe, either way.
  bool Refused() { return Heard() != Answer::Nothing; }
  // The system's error number of the answer (0 for none).
  int AnswerCode() const { return code_; }
  bool Sent() const { return fd_ >= 0 || answer_ != Answer::Nothing; }
  void Close();

 private:
  void Note();  // the last socket call's failure, as an answer

  int fd_ = -1;
  Answer answer_ = Answer::Nothing;
  int code_ = 0;
};

}  // namespace engine
