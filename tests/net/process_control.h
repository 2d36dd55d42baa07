#pragma once
// Whole-buffer transfers over the control socket between the processes of
// a two-process test; each wait is bounded (a failure, not a pace).
#include <poll.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

namespace engine::nettest {

inline constexpr int kAnswerTimeoutMs = 20000;

inline bool SendAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

inline bool ReceiveAll(int fd, void* data, size_t size) {
  auto* bytes = static_cast<uint8_t*>(data);
  while (size > 0) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kAnswerTimeoutMs) <= 0) return false;
    const ssize_t n = recv(fd, bytes, size, 0);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace engine::nettest
