/*
 * Prints one line to stderr and aborts, so control never returns to the encoder that failed a
 * check.
 */
#include "codecs/bc7/block_bits.h"

#include <cstdio>
#include <cstdlib>

namespace engine {

void ReportBlockBitsOutOfRange(int width, int32_t value) {
  // The cast gives %d the int it requires.
  std::fprintf(stderr, "block bit writer: value %d does not fit a field of %d bits\n",
               static_cast<int>(value), width);
  std::abort();
}

void ReportBc7InternalError(const char* what) {
  std::fprintf(stderr, "BC7 encoder: %s\n", what);
  std::abort();
}

void ReportBc6hInternalError(const char* what) {
  std::fprintf(stderr, "BC6H encoder: %s\n", what);
  std::abort();
}

}  // namespace engine
