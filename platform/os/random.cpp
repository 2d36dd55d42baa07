/*
 * Fills a buffer from getrandom, looping because a call may be interrupted or deliver less than
 * asked, with /dev/urandom as the fallback.
 */
#include "platform/os/random.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstring>

namespace engine::platform {

namespace {
// For kernels without getrandom.
bool ReadUrandom(unsigned char* out, size_t size) {
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // End of file or an error leaves done short of size, which the final comparison reports as
    // failure.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  return done == size;
}
}  // namespace

bool GetRandomBytes(void* buffer, size_t size) {
  if (size == 0) return true;
  if (!buffer) return false;
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < size) {
    ssize_t n = getrandom(out + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The fallback fills only the part still missing. If it fails too, the whole buffer is
      // zeroed, including bytes already delivered.
      if (errno == ENOSYS && ReadUrandom(out + done, size - done)) return true;
      std::memset(buffer, 0, size);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace engine::platform
