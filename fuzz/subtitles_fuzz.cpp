// Feeds arbitrary bytes to the subtitle parser (subtitle files are outside
// input): it must stay inside the text and keep its entries well formed.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/video/subtitles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<engine::SubtitleEntry> entries;
  engine::ParseSubtitleText("fuzz.srt", data, size, &entries);
  for (const auto& e : entries) {
    if (e.text.Length() > size) std::abort();
  }
  return 0;
}
