#pragma once
// Whole-buffer transfers over the control socket between the processes of
// a two-process test; each wait is bounded (a failure, not a pace).
#include <poll.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>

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

// A text with its length in front; the receiver bounds the other process's
// length before it sizes anything.
inline bool SendText(int fd, const std::string& text) {
  const uint32_t size = static_cast<uint32_t>(text.size());
  return SendAll(fd, &size, sizeof size) && SendAll(fd, text.data(), text.size());
}

inline bool ReceiveText(int fd, std::string* text, uint32_t maxBytes) {
  uint32_t size = 0;
  if (!ReceiveAll(fd, &size, sizeof size) || size > maxBytes) return false;
  text->resize(size);
  return ReceiveAll(fd, text->data(), size);
}

}  // namespace engine::nettest
