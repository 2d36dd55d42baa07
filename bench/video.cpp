// Video playback hot paths beside memcpy of the same bytes: UploadFrame of a
// whole 1920x1080 frame (four planes, the colour-difference ones at half
// size) and buffered 64 KB reads of a video file through the read-ahead
// ring. Both should reach at least 0.8 times the memcpy rate. The player's
// Update allocates nothing per frame (the allocator's count is reported).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/streaming/streaming_service.h"
#include "engine/files.h"
#include "engine/memory.h"
#include "engine/paths.h"
#include "media/video/stream_reader.h"
#include "media/video/video_player.h"
#include "platform/video/video_decoder.h"

namespace {

using namespace engine;

// A plane in ordinary memory. The pitch equals the width, so rows lie back to back without
// padding, and Lock hands out the same buffer each time. The upload therefore costs its copying
// and no graphics work, which makes it comparable with memcpy.
class Plane : public VideoPlaneTexture {
 public:
  Plane(int w, int h) : w_(w), h_(h), bytes_(static_cast<size_t>(w) * h) {}
  int32_t Width() const override { return w_; }
  int32_t Height() const override { return h_; }
  uint8_t* Lock(void*, int32_t* pitch) override {
    *pitch = w_;
    return bytes_.data();
  }
  void Unlock(void*) override {}

 private:
  int w_, h_;
  std::vector<uint8_t> bytes_;
};

// Member order matters: services takes the addresses of streaming and packages, and the player
// takes the address of services, so each is declared after what it points to.
struct Scene {
  std::string folder;
  StreamingService streaming;
  PackageService packages;
  AudioStreamingServices services{&streaming, &packages};
  std::unique_ptr<VideoPlayer> player;
  InternedString id = InternedString::FromCString("bench");
  Scene() {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal. If no directory can be made, the file goes straight into /tmp.
    char pattern[] = "/tmp/video-bench-XXXXXX";
    folder = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
    platform::RawVideoDesc desc;
    desc.width = 1920;
    desc.height = 1080;
    desc.frames = 3;
    // Alpha gives the frame its fourth plane, the one BM_UploadFrame receives in a.
    desc.alpha = true;
    desc.readAheadHalf = 1 << 20;
    const auto bytes = platform::MakeRawVideo(desc);
    WriteWholeFile(folder + "/bench.raw", bytes.data(), bytes.size());
    // The file is opened below by its bare name, so the data folder has to point at it first.
    GetPathSettings().dataFolder = folder;
    // The decoder's memory and file callbacks are installed before the player exists, so that
    // opening the video already goes through them.
    platform::VideoDecoder::SetMemoryCallbacks(&DecoderAlloc, &DecoderFree);
    platform::VideoDecoder::SetFileCallbacks(&DecoderFileOpen, &DecoderFileRead, &DecoderFileSeek,
                                             &DecoderFileClose);
    player = std::make_unique<VideoPlayer>(&services);
    player->SetVideoFolder("");
    // This needs the player's Readers(), so it follows the construction, and it comes before Open,
    // which is when the file is first needed.
    SetDecoderFileContext(&player->Readers(), &services);
    player->Open(id, EngineString("bench.raw"), true);
    player->Play(id, true, false);
    player->Update();
  }
  ~Scene() {
    // The player goes while the decoder's file context is still set, so whatever it closes on the
    // way out can use it. The context holds the address of the player's Readers(), so it is
    // cleared straight afterwards.
    player.reset();
    SetDecoderFileContext(nullptr, nullptr);
    RemoveFile(folder + "/bench.raw");
  }
};

void BM_UploadFrame(benchmark::State& state) {
  Scene scene;
  // The sizes follow the frame: u and v are half of y in both directions, and a is as large as y.
  Plane y(1920, 1080), u(960, 540), v(960, 540), a(1920, 1080);
  VideoPlaneTexture* planes[4] = {&y, &u, &v, &a};
  for (auto _ : state) {
    scene.player->UploadFrame(nullptr, scene.id, planes, nullptr);
    benchmark::ClobberMemory();
  }
  // 1920 * 1080 * 2 is 4,147,200 for y and a, and 960 * 540 * 2 is 1,036,800 for u and v:
  // 5,184,000 bytes per frame, the same total BM_MemcpyFrame copies.
  state.SetBytesProcessed(state.iterations() * (1920 * 1080 * 2 + 960 * 540 * 2));
}

void BM_MemcpyFrame(benchmark::State& state) {
  const size_t bytes = 1920 * 1080 * 2 + 960 * 540 * 2;
  std::vector<uint8_t> from(bytes, 7), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

void BM_BufferedReads(benchmark::State& state) {
  Scene scene;
  const std::string path = scene.folder + "/bench.raw";
  StreamReader* reader = StreamReader::Create(&scene.services, path, 0, 8 << 20, true);
  std::vector<uint8_t> buffer(64 << 10);
  const int64_t size = reader->FileSize();
  for (auto _ : state) {
    // A read that returns less than asked has reached the end of the file, so the reader goes back
    // to the start and the loop can run for any number of iterations.
    if (reader->Read(buffer.data(), buffer.size()) < buffer.size()) reader->Seek(0);
    benchmark::ClobberMemory();
  }
  // Released before the function returns, because the reader was created on the scene's services,
  // which end with the scene.
  reader->Release();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
  state.counters["file MB"] = static_cast<double>(size) / (1 << 20);
}

void BM_Memcpy64K(benchmark::State& state) {
  std::vector<uint8_t> from(64 << 10, 3), to(64 << 10);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(from.size()));
}

// The same 64 KB copies walking a source as large as the reader's ring, so
// the bytes come from memory as the ring's do, not from a warm cache.
void BM_Memcpy64KFromRingSizedBuffer(benchmark::State& state) {
  std::vector<uint8_t> from(8 << 20, 3), to(64 << 10);
  size_t at = 0;
  for (auto _ : state) {
    std::memcpy(to.data(), from.data() + at, to.size());
    // 8 MB is exactly 128 blocks of 64 KB, so the offset runs from 0 to block 127 and returns to
    // 0, and no copy reaches past the end of the source.
    at = (at + to.size()) % from.size();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(to.size()));
}

void BM_UpdateAllocations(benchmark::State& state) {
  Scene scene;
  uint32_t clock = 0;
  // Read after the scene is built, so opening the video and its first Update are not counted.
  const int64_t before = GetAllocationStats().totalAllocations;
  for (auto _ : state) {
    // The decoder's clock is set by hand, so playback time moves 10 units per iteration whatever
    // the real speed of the loop.
    clock += 10;
    platform::VideoDecoder::SetClock(clock);
    scene.player->Update();
  }
  state.counters["allocations/frame"] =
      static_cast<double>(GetAllocationStats().totalAllocations - before) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_UploadFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BufferedReads)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy64K)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy64KFromRingSizedBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateAllocations)->Unit(benchmark::kMicrosecond);

}  // namespace
