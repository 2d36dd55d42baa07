// Feeds files to the video decoder's reader through its file callbacks, as
// the player's stream readers do: arbitrary bytes, or (when the first byte
// is odd) the sample WebM with bytes the input overwrites and a length the
// input cuts it to, so that the demuxer, the picture and sound decoders and
// the decoder's own bounds see damaged real files. A file that opens is
// decoded a few frames, sought and read for sound.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/files.h"
#include "engine/log.h"
#include "platform/video/video_decoder.h"

namespace {

using namespace engine::platform;
namespace Decoder = VideoDecoder;

struct File {
  const std::vector<uint8_t>* bytes = nullptr;
  uint64_t position = 0;
  int open = 0;
};
File g_file;
std::vector<uint8_t> g_sample;

int OpenFile(void** slot, const char*) {
  g_file.position = 0;
  ++g_file.open;
  *slot = &g_file;
  return 1;
}
uint64_t ReadFile(void** slot, void* to, uint64_t length) {
  auto* f = static_cast<File*>(*slot);
  const uint64_t size = f->bytes->size();
  const uint64_t n = f->position < size ? std::min(length, size - f->position) : 0;
  if (n > 0) std::copy(f->bytes->data() + f->position, f->bytes->data() + f->position + n, static_cast<uint8_t*>(to));
  f->position += n;
  return n;
}
void SeekFile(void** slot, uint64_t offset) { static_cast<File*>(*slot)->position = offset; }
void CloseFile(void** slot) {
  --static_cast<File*>(*slot)->open;
  *slot = nullptr;
}
void* Alloc(uint64_t size) { return std::aligned_alloc(32, (size + 31) / 32 * 32); }
void Free(void* block) { std::free(block); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::SetLogLevelLimit(7);
  engine::ReadWholeFile(SAMPLE_VIDEO, &g_sample);
  Decoder::SetMemoryCallbacks(&Alloc, &Free);
  Decoder::SetFileCallbacks(&OpenFile, &ReadFile, &SeekFile, &CloseFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file;
  if (size >= 3 && (data[0] & 1) != 0 && !g_sample.empty()) {
    file = g_sample;
    // Bytes 1-2: the length, in 1/65536ths of the sample (0: all of it);
    // then (16-bit offset, byte) patches.
    const uint32_t keep = (uint32_t{data[1]} << 8) | data[2];
    if (keep != 0) file.resize(file.size() * keep / 65536);
    for (size_t i = 3; i + 3 <= size && !file.empty(); i += 3) {
      file[((size_t{data[i]} << 8) | data[i + 1]) % file.size()] = data[i + 2];
    }
  } else if (size > 0) {
    file.assign(data + 1, data + size);
  }
  g_file.bytes = &file;
  VideoHandle* h = Decoder::Open("fuzz.webm", Decoder::OpenFlagBase);
  if (h != nullptr) {
    if (h->frameCount == 0 || h->frameCount > VideoMaxFrames) std::abort();
    int16_t pcm[4096 * VideoMaxSoundChannels];
    for (int i = 0; i < 6; ++i) {
      Decoder::DecodeFrame(h);
      Decoder::ReadSound(h, 0, pcm, 4096);
      Decoder::NextFrame(h);
    }
    Decoder::GotoFrame(h, h->frameCount / 2 + 1, 0);
    Decoder::DecodeFrame(h);
    Decoder::GotoFrame(h, 1, 0);
    Decoder::DecodeFrame(h);
    Decoder::ReadSound(h, 0, pcm, 4096);
    Decoder::Close(h);
  }
  if (g_file.open != 0) std::abort();  // every file the decoder opened is closed
  return 0;
}
