/*
 * Drives the video decoder through its public calls and checks pictures, sound, timing, seeking
 * and refusals against known answers. Files live in a static in-memory map that the decoder reads
 * through callbacks, and the fixture installs those callbacks before a test opens anything and
 * checks afterwards that no handle or file stays open. A typical test opens a video, then
 * alternates DecodeFrame, which makes the current frame the shown one, with NextFrame, which moves
 * on. Pictures are compared with the formulas they were drawn from or with a reference decode made
 * by the helpers in video_encoding.h. Sound is either pulled with ReadSound or pushed into a
 * static sink, depending on the output set before Open.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/files.h"
#include "engine/log_capture.h"
#include "platform/audio/audio_event_system.h"
#include "platform/video/video_decoder.h"
#include "tests/support/test_files.h"
#include "video_encoding.h"

namespace engine::platform {
namespace {

namespace Decoder = VideoDecoder;

// Files served from memory through the decoder's file callbacks, so that
// the tests see every byte the decoder reads.
struct MemoryFiles {
  // The state behind one callback slot. It borrows the bytes from the files map, so the entry has
  // to stay in the map until Close; adding other entries does not move it, because std::map keeps
  // its nodes in place.
  struct Open {
    const std::vector<uint8_t>* bytes;
    uint64_t position;
  };
  static inline std::map<std::string, std::vector<uint8_t>> files;
  // Goes up in OpenFile and down in Close, so zero after a test means that the two were paired,
  // also on the paths where the decoder refuses a file.
  static inline int openCount = 0;
  static inline uint64_t bytesRead = 0;

  // Returns 1 and fills the slot on success. On an unknown path it returns 0 and leaves the slot
  // untouched; a null path is looked up as an empty name rather than handed to std::string, which
  // must not be built from null.
  static int OpenFile(void** slot, const char* path) {
    const auto it = files.find(path != nullptr ? path : "");
    if (it == files.end()) return 0;
    *slot = new Open{&it->second, 0};
    ++openCount;
    return 1;
  }
  // Copies at most what is left and returns the number of bytes copied: with 100 bytes, position
  // 90 and a length of 32 it returns 10, and the next call returns 0.
  static uint64_t Read(void** slot, void* to, uint64_t length) {
    auto* f = static_cast<Open*>(*slot);
    const uint64_t size = f->bytes->size();
    // The comparison comes first because the sizes are unsigned: after a seek past the end, size -
    // position would wrap to a huge count.
    const uint64_t n = f->position < size ? std::min(length, size - f->position) : 0;
    if (n > 0) std::memcpy(to, f->bytes->data() + f->position, n);
    f->position += n;
    bytesRead += n;
    return n;
  }
  // Takes an absolute offset and does not clamp it; Read answers 0 bytes for a position beyond the
  // end.
  static void Seek(void** slot, uint64_t offset) { static_cast<Open*>(*slot)->position = offset; }
  static void Close(void** slot) {
    delete static_cast<Open*>(*slot);
    *slot = nullptr;
    --openCount;
  }
};

// std::aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up
// to the next 32: 33 becomes 64, and 64 stays 64.
void* Alloc(uint64_t size) { return std::aligned_alloc(32, (size + 31) / 32 * 32); }
void Free(void* block) { std::free(block); }

// Reads a sample from the source tree. A failed read is recorded with EXPECT because ASSERT cannot
// be used in a function that returns a value, so the caller goes on with whatever bytes were read.
std::vector<uint8_t> SampleBytes(const char* name) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ReadWholeFile(std::string(GAME_SOURCE_DIR) + "/data/videos/" + name, &bytes)) << name;
  return bytes;
}

// The pictures scripts/make_sample_videos.sh gave the encoder (n: 0-based).
int IntroLuma(int x, int y, int n) { return 30 + 2 * std::abs((x + 3 * n) % 128 - 64) + std::abs((2 * y + n) % 64 - 32); }
// The formulas stay within a byte, so no clamping blurs the comparison: over 64x48 pixels and 12
// frames this one peaks at 40 + 126 + 11 = 177, and AlphaAlpha at 188 + 11 = 199.
int AlphaLuma(int x, int, int n) { return 40 + 2 * x + n; }
int AlphaAlpha(int, int y, int n) { return 4 * y + n; }
// The encoder's own luma PSNR on the sample, as the script measured it:
// over all frames, and of its worst frame. Decoding may lose 2 dB more.
constexpr double IntroEncoderPsnr = 50.4;
constexpr double IntroEncoderWorstFramePsnr = 47.9;
constexpr double AllowedLoss = 2.0;

// Turns a mean squared error of 8-bit samples into decibels; an error of 1 gives about 48.1.
// Identical pictures would divide by zero, so they get 99, which is also the start value for a
// search of the worst frame.
double Psnr(double mse) { return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse); }

// Mean squared difference between a decoded plane and a formula. Frames are numbered from 1 in the
// decoder and from 0 in the formulas, hence frame - 1. Rows are found through the pitch, which may
// be larger than the width. The frame has to be decoded first, since the plane holds the picture
// last decoded.
template <typename Expected>
double PlaneMse(const VideoPlane& plane, uint32_t width, uint32_t height, uint32_t frame, Expected expected) {
  double squares = 0.0;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const double d = plane.data[y * plane.pitch + x] - expected(static_cast<int>(x), static_cast<int>(y), static_cast<int>(frame - 1));
      squares += d * d;
    }
  }
  return squares / (static_cast<double>(width) * height);
}

double IntroMse(VideoHandle* h, uint32_t frame) { return PlaneMse(h->planes[0], 256, 144, frame, IntroLuma); }
double IntroPsnr(VideoHandle* h, uint32_t frame) { return Psnr(IntroMse(h, frame)); }

// Gives each test the same start. The maps, counters and decoder settings are static or global, so
// what one test leaves behind would otherwise reach the next.
struct VideoDecoderTest : ::testing::Test {
  void SetUp() override {
    MemoryFiles::files.clear();
    MemoryFiles::openCount = 0;
    MemoryFiles::bytesRead = 0;
    Decoder::ResetRecord();
    Decoder::SetClock(0);
    Decoder::SetMemoryCallbacks(&Alloc, &Free);
    Decoder::SetFileCallbacks(&MemoryFiles::OpenFile, &MemoryFiles::Read, &MemoryFiles::Seek, &MemoryFiles::Close);
    Decoder::SetSoundOutput(nullptr, 0, 0);  // the PCM is kept for ReadSound
    // The intro is in the map before any test body runs, so tests may open it by name or take its
    // bytes as raw material for damaged copies.
    MemoryFiles::files["intro.webm"] = SampleBytes("intro.webm");
  }
  void TearDown() override {
    // The counts are checked while the memory callbacks are still in place; a test that forgets
    // Close fails here rather than in a later test.
    EXPECT_EQ(Decoder::GetRecord().liveHandles, 0);
    EXPECT_EQ(MemoryFiles::openCount, 0) << "every file the decoder opened is closed";
    Decoder::SetSoundOutput(nullptr, 0, 0);
    Decoder::SetFileCallbacks(nullptr, nullptr, nullptr, nullptr);
    Decoder::SetMemoryCallbacks(nullptr, nullptr);
  }
  // Serves the sample from memory and opens it, with its information.
  static VideoHandle* OpenSample(const char* name, VideoInfo* info = nullptr) {
    // Loads the file only if the map has no entry of that name, so a test can put its own bytes
    // there first.
    if (MemoryFiles::files.count(name) == 0) MemoryFiles::files[name] = SampleBytes(name);
    VideoHandle* h = Decoder::Open(name, Decoder::OpenFlagBase);
    // Records the failure but still returns null, so callers follow up with ASSERT_NE before they
    // use the handle.
    EXPECT_NE(h, nullptr) << Decoder::LastError();
    if (h != nullptr && info != nullptr) Decoder::GetInfo(h, info);
    return h;
  }
};

TEST_F(VideoDecoderTest, TheSampleDecodesEveryFrameAsEncodedThroughTheFileCallbacks) {
  VideoInfo info{};
  VideoHandle* h = OpenSample("intro.webm", &info);
  ASSERT_NE(h, nullptr);
  // Shows that the bytes came through the callbacks and not straight from disk.
  EXPECT_GT(MemoryFiles::bytesRead, 0u);
  EXPECT_EQ(MemoryFiles::openCount, 1);
  EXPECT_EQ(info.width, 256u);
  EXPECT_EQ(info.height, 144u);
  EXPECT_FLOAT_EQ(info.frameRate, 24.0f);
  EXPECT_STREQ(info.codec, "vp9");
  EXPECT_EQ(info.hasAlpha, 0u);
  EXPECT_EQ(h->frameCount, 72u);
  EXPECT_EQ(h->audioTrackCount, 1);
  // Nothing is shown until the first DecodeFrame, although currentFrame already stands at 1.
  EXPECT_EQ(Decoder::ShownFrame(h), 0u);
  double worst = 99.0, mseSum = 0.0;
  for (uint32_t f = 1; f <= 72; ++f) {
    // The order matters: NextFrame moves currentFrame only, and the shown frame follows when
    // DecodeFrame runs.
    ASSERT_EQ(h->currentFrame, f);
    Decoder::DecodeFrame(h);
    ASSERT_EQ(Decoder::ShownFrame(h), f);
    ASSERT_EQ(Decoder::DirtyRectCount(h), 1);
    EXPECT_EQ(h->rects[0].width, 256);
    EXPECT_EQ(h->rects[0].height, 144);
    ASSERT_NE(h->planes[1].data, nullptr);
    ASSERT_NE(h->planes[2].data, nullptr);
    EXPECT_EQ(h->planes[3].data, nullptr) << "no alpha layer";
    const double mse = IntroMse(h, f);
    // Errors are averaged before the conversion to decibels, as a PSNR over all frames needs; the
    // mean of the per-frame decibel values would be another, higher or equal number.
    mseSum += mse;
    worst = std::min(worst, Psnr(mse));
    Decoder::NextFrame(h);
  }
  EXPECT_GE(Psnr(mseSum / 72), IntroEncoderPsnr - AllowedLoss);
  EXPECT_GE(worst, IntroEncoderWorstFramePsnr - AllowedLoss);
  EXPECT_EQ(h->currentFrame, 72u) << "without loop the last frame stays";
  EXPECT_EQ(Decoder::GetRecord().pictures, 72);
  // Decoding the frame shown again gives the same picture, one rectangle.
  Decoder::DecodeFrame(h);
  EXPECT_EQ(Decoder::DirtyRectCount(h), 1);
  // Still 72: asking again for the frame already shown does not count as a new picture.
  EXPECT_EQ(Decoder::GetRecord().pictures, 72);
  Decoder::Close(h);
}

TEST_F(VideoDecoderTest, WaitAndSkipFollowTheCallersClock) {
  // The clock is set before the file is opened, because the first frame falls due at the time of
  // opening.
  Decoder::SetClock(1000);
  VideoHandle* h = OpenSample("intro.webm");
  ASSERT_NE(h, nullptr);
  // 24 frames a second: frame n is due at 1000 + (n - 1) * 41.67 ms.
  struct Row {
    uint32_t clock;
    int wait, skip;
  };
  EXPECT_EQ(Decoder::Wait(h), 0);
  Decoder::NextFrame(h);  // frame 2, due at 1041
  // Frame 2 is due at 1041.67 and frame 3 at 1083.33, and the rows sit on both sides of the whole
  // milliseconds. At 1040 the caller waits, at 1041 and 1082 frame 2 is right, and from 1083 on
  // frame 3 is due as well, so frame 2 may be skipped.
  const Row rows[] = {{1040, 1, 0}, {1041, 0, 0}, {1082, 0, 0}, {1083, 0, 1}, {1200, 0, 1}};
  for (const Row& row : rows) {
    Decoder::SetClock(row.clock);
    EXPECT_EQ(Decoder::Wait(h), row.wait) << row.clock;
    EXPECT_EQ(Decoder::ShouldSkip(h), row.skip) << row.clock;
  }
  // Paused time does not count: on resume the current frame is due at once.
  Decoder::Pause(h, 1);
  // Nearly eight seconds pass while paused. After the resume at 9000 frame 2 counts as due at
  // 9000, which puts frame 3 at 9041.67 and makes 9041 the first millisecond that reports a skip.
  Decoder::SetClock(9000);
  Decoder::Pause(h, 0);
  EXPECT_EQ(Decoder::Wait(h), 0);
  EXPECT_EQ(Decoder::ShouldSkip(h), 0);
  Decoder::SetClock(9041);
  EXPECT_EQ(Decoder::ShouldSkip(h), 1);
  Decoder::Close(h);
  // A raw video of a frame every few years: its next frame stays ahead of the clock
  // (its due time no longer overflows the conversion).
  RawVideoDesc slow;
  // One frame takes 1e8 seconds, a little over three years. In milliseconds that is 1e11, far
  // beyond the 4.29e9 that 32 bits can hold.
  slow.rate = 1e-8f;
  MemoryFiles::files["slow.raw"] = MakeRawVideo(slow);
  h = Decoder::Open("slow.raw", Decoder::OpenFlagBase);
  ASSERT_NE(h, nullptr) << Decoder::LastError();
  Decoder::NextFrame(h);
  EXPECT_EQ(Decoder::Wait(h), 1);
  EXPECT_EQ(Decoder::ShouldSkip(h), 0);
  Decoder::Close(h);
}

TEST_F(VideoDecoderTest, ASeekLandsOnTheKeyFrameAtOrBeforeAndPlaysOn) {
  VideoHandle* h = OpenSample("intro.webm");
  ASSERT_NE(h, nullptr);
  // Key frames at 1, 25 and 49; forwards, backwards and past the end.
  struct Row {
    uint32_t target, landed;
  };
  // The rows run in order on one handle, so each seek starts where the last one landed: 30 goes
  // back to 25, 24 falls just short of the key frame at 25 and lands on 1, and 200 is taken as
  // past frame 72 and lands on 49. The last row has to land on 49 for the playback below.
  const Row rows[] = {{30, 25}, {24, 1}, {72, 49}, {25, 25}, {200, 49}, {1, 1}, {50, 49}};
  for (const Row& row : rows) {
    Decoder::GotoFrame(h, row.target, 0);
    EXPECT_EQ(h->currentFrame, row.landed) << row.target;
    Decoder::DecodeFrame(h);
    ASSERT_EQ(Decoder::ShownFrame(h), row.landed) << row.target;
    // The frame number alone could be right over a stale picture, so the pixels are checked
    // against the formula for the landed frame too.
    EXPECT_GE(IntroPsnr(h, row.landed), IntroEncoderWorstFramePsnr - AllowedLoss) << row.target;
  }
  // From the last key frame, playback goes on to the end.
  for (uint32_t f = 50; f <= 72; ++f) {
    // The handle stands on 49 after the last row, so the first NextFrame reaches 50.
    Decoder::NextFrame(h);
    Decoder::DecodeFrame(h);
    ASSERT_EQ(Decoder::ShownFrame(h), f);
    EXPECT_GE(IntroPsnr(h, f), IntroEncoderWorstFramePsnr - AllowedLoss) << f;
  }
  Decoder::Close(h);
}

TEST_F(VideoDecoderTest, ALoopedVideoShowsEveryFrameOnEachLoop) {
  VideoHandle* h = OpenSample("intro.webm");
  ASSERT_NE(h, nullptr);
  Decoder::SetLoop(h, true);
  for (uint32_t i = 0; i < 2 * 72; ++i) {
    Decoder::DecodeFrame(h);
    // The frame wraps after 72: i = 71 shows frame 72 and i = 72 shows frame 1 again.
    ASSERT_EQ(Decoder::ShownFrame(h), i % 72 + 1);
    Decoder::NextFrame(h);
  }
  EXPECT_EQ(Decoder::GetRecord().pictures, 2 * 72);
  EXPECT_EQ(h->currentFrame, 1u);
  Decoder::DecodeFrame(h);
  EXPECT_GE(IntroPsnr(h, 1), IntroEncoderWorstFramePsnr - AllowedLoss) << "the third loop starts with the first picture";
  Decoder::Close(h);
}

// Two players of one file: each video's counts are its own, the record's
// the sum (a report of one player must not count the other's pictures).
TEST_F(VideoDecoderTest, EachOpenVideoCountsItsOwnPictures) {
  // Both handles read the same bytes in the map, but each has its own slot and position, so
  // interleaved reads do not disturb each other.
  VideoHandle* a = OpenSample("intro.webm");
  VideoHandle* b = OpenSample("intro.webm");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  for (uint32_t f = 1; f <= 10; ++f) {
    Decoder::DecodeFrame(a);
    Decoder::NextFrame(a);
  }
  for (uint32_t f = 1; f <= 4; ++f) {
    Decoder::DecodeFrame(b);
    Decoder::NextFrame(b);
  }
  EXPECT_EQ(Decoder::CountsOf(a).pictures, 10);
  EXPECT_EQ(Decoder::CountsOf(b).pictures, 4);
  EXPECT_EQ(Decoder::GetRecord().pictures, 14);
  // A null handle is accepted and has zero counts.
  EXPECT_EQ(Decoder::CountsOf(nullptr).pictures, 0);
  Decoder::Close(a);
  Decoder::Close(b);
}

// A sink that keeps what it is given.
struct PcmSink {
  // Static, so it outlives a handle and can be examined after Close. Opener does not clear it; a
  // test does so before it opens the next video.
  static inline std::vector<int16_t> pcm;
  static inline uint32_t channels = 0, rate = 0;
  static inline int closes = 0;
  // The count is in frames of one sample per channel, so 100 stereo frames append 200 values. It
  // relies on the channel count that Opener stored.
  static void Write(void*, const int16_t* frames, uint32_t count) { pcm.insert(pcm.end(), frames, frames + count * channels); }
  static void CloseSink(void*) { ++closes; }
  static inline VideoSoundSink sink{nullptr, &PcmSink::Write, &PcmSink::CloseSink, 0, 0};
  // Notes the format the decoder settled on and returns the one shared sink. Two tracks open at
  // once would be mixed into the same buffer.
  static VideoSoundSink* Opener(void*, uint32_t c, uint32_t r) {
    channels = c;
    rate = r;
    return &sink;
  }
};

// The tone's frequency from the zero crossings of one channel.
double ToneFrequency(const std::vector<int16_t>& pcm, uint32_t channels, uint32_t rate) {
  int crossings = 0;
  // Starts at the second frame because each step compares a sample with the one before it in the
  // same channel. Zero counts as positive.
  for (size_t i = channels; i < pcm.size(); i += channels) {
    if ((pcm[i - channels] < 0) != (pcm[i] < 0)) ++crossings;
  }
  // A tone crosses zero twice in a cycle: 2640 crossings in 3 seconds are 1320 cycles, or 440 Hz.
  // With no samples the result is 0/0, a NaN that EXPECT_NEAR does not accept.
  return crossings / 2.0 / (static_cast<double>(pcm.size() / channels) / rate);
}

TEST_F(VideoDecoderTest, TheSoundTrackDecodesToPcmOfItsRateAndChannels) {
  // Kept in the decoder and read as the frames decode.
  VideoHandle* h = OpenSample("intro.webm");
  ASSERT_NE(h, nullptr);
  VideoSoundFormat format{};
  ASSERT_TRUE(Decoder::GetSoundFormat(h, 0, &format));
  EXPECT_EQ(format.rate, 48000u);
  EXPECT_EQ(format.channels, 2u);
  EXPECT_STREQ(format.codec, "opus");
  // The sample has a single sound track, so index 1 must be turned down.
  EXPECT_FALSE(Decoder::GetSoundFormat(h, 1, &format));
  std::vector<int16_t> pcm;
  int16_t buffer[4096 * 2];
  for (uint32_t f = 1; f <= 72; ++f) {
    Decoder::DecodeFrame(h);
    // ReadSound counts frames, so n frames are 2 * n values here, and the buffer holds 4096 stereo
    // frames. It is emptied after every decoded frame until it reports 0, so the sound collected
    // follows the pictures.
    uint32_t n;
    while ((n = Decoder::ReadSound(h, 0, buffer, 4096)) > 0) pcm.insert(pcm.end(), buffer, buffer + 2 * n);
    Decoder::NextFrame(h);
  }
  Decoder::Close(h);
  const double seconds = static_cast<double>(pcm.size() / 2) / 48000.0;
  EXPECT_NEAR(seconds, 3.0, 0.05);
  EXPECT_NEAR(ToneFrequency(pcm, 2, 48000), 440.0, 10.0);
  int16_t peak = 0;
  for (int16_t s : pcm) peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(s)));
  EXPECT_GT(peak, 1000) << "a tone, not silence";

  // Resampled for an output that asks for one channel at 22,050 Hz; a
  // volume of 0 silences what follows.
  PcmSink::pcm.clear();
  PcmSink::closes = 0;
  // The output is chosen before Open, as the track's format is fixed when the video opens; the
  // checks below see 22,050 Hz and one channel instead of the file's own 48,000 Hz and two.
  Decoder::SetSoundOutput(&PcmSink::Opener, 1, 22050);
  h = Decoder::Open("intro.webm", Decoder::OpenFlagBase);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(Decoder::GetSoundFormat(h, 0, &format));
  EXPECT_EQ(format.rate, 22050u);
  EXPECT_EQ(format.channels, 1u);
  EXPECT_EQ(PcmSink::rate, 22050u);
  EXPECT_EQ(Decoder::ReadSound(h, 0, buffer, 4096), 0u) << "the sink takes it all";
  size_t loud = 0;
  for (uint32_t f = 1; f <= 72; ++f) {
    // After 36 of 72 frames the sink's length is noted, so that the sound before and after the
    // volume change can be told apart.
    if (f == 37) {
      loud = PcmSink::pcm.size();
      Decoder::SetTrackVolume(h, Decoder::GetTrackId(h, 0), 0);
    }
    Decoder::DecodeFrame(h);
    Decoder::NextFrame(h);
  }
  Decoder::Close(h);
  EXPECT_EQ(PcmSink::closes, 1);
  std::vector<int16_t> before(PcmSink::pcm.begin(), PcmSink::pcm.begin() + static_cast<ptrdiff_t>(loud));
  EXPECT_NEAR(ToneFrequency(before, 1, 22050), 440.0, 10.0);
  // The total length is still three seconds, so a muted track delivers zeros and does not simply
  // stop; dropping the samples would shift all later sound against the pictures.
  EXPECT_NEAR(static_cast<double>(PcmSink::pcm.size()) / 22050.0, 3.0, 0.05);
  for (size_t i = loud; i < PcmSink::pcm.size(); ++i) ASSERT_EQ(PcmSink::pcm[i], 0) << i;

  // No sound asked for: no track opens.
  Decoder::SetSoundTracks(0, nullptr);
  h = Decoder::Open("intro.webm", Decoder::OpenFlagBase);
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(Decoder::GetSoundFormat(h, 0, &format));
  Decoder::DecodeFrame(h);
  EXPECT_EQ(Decoder::ReadSound(h, 0, buffer, 4096), 0u);
  Decoder::Close(h);
}

// The lag within `window` at which the first channels of two tracks agree
// best, and how well they agree there.
std::pair<int, double> BestLag(const std::vector<int16_t>& a, const std::vector<int16_t>& b, uint32_t channels, int window) {
  // Reads the first channel of frame i, so interleaved stereo is compared left with left.
  const auto at = [&](const std::vector<int16_t>& v, ptrdiff_t i) { return static_cast<double>(v[static_cast<size_t>(i) * channels]); };
  const ptrdiff_t n = static_cast<ptrdiff_t>(std::min(a.size(), b.size()) / channels);
  int best = 0;
  double bestSum = -1e300, bestNorm = 0.0;
  // A positive lag means that b runs late: sample i of a is matched with sample i + lag of b.
  for (int lag = -window; lag <= window; ++lag) {
    double sum = 0.0, aa = 0.0, bb = 0.0;
    // Leaves out `window` frames at both ends, so i + lag stays inside both tracks and every lag
    // sums the same number of products. Tracks of at most 2 * window frames give no products at
    // all; the result is then {-window, 0.0}, which fails the checks made on it.
    for (ptrdiff_t i = window; i + window < n; ++i) {
      sum += at(a, i) * at(b, i + lag);
      aa += at(a, i) * at(a, i);
      bb += at(b, i + lag) * at(b, i + lag);
    }
    if (sum > bestSum) {
      bestSum = sum;
      best = lag;
      // Dividing by the energy of both tracks makes 1.0 a perfect match whatever the loudness.
      // Silence has no energy, so it gets 0.0 instead of a division by zero.
      bestNorm = aa > 0.0 && bb > 0.0 ? sum / std::sqrt(aa * bb) : 0.0;
    }
  }
  return {best, bestNorm};
}

// Every sample FFmpeg decodes from a file's sound track is handed on, in
// place: the sound before the first picture, and the resampler's last.
TEST_F(VideoDecoderTest, EverySoundSampleOfTheFileIsDelivered) {
  engine::testing::TempFolder folder{"video-test"};
  ASSERT_TRUE(folder.Ok());
  struct Row {
    const char* name;
    testing::VideoRecipe recipe;  // a video made here, or the shipped sample
    uint32_t channels, rate;   // the output's (0: the track's own)
  };
  // Describes a video whose pictures and sound last equally long at 24 frames a second: 1.5
  // seconds gives 36 frames.
  const auto made = [](const char* container, const char* video, const char* sound, int rate, int channels, double seconds) {
    testing::VideoRecipe recipe;
    recipe.container = container;
    recipe.videoCodec = video;
    recipe.frames = static_cast<int>(seconds * 24);
    recipe.soundCodec = sound;
    recipe.soundRate = rate;
    recipe.soundChannels = channels;
    recipe.soundSeconds = seconds;
    return recipe;
  };
  const Row rows[] = {
      {"intro.webm", {}, 0, 0},
      {"intro.webm", {}, 1, 22050},
      {"vorbis.mkv", made("matroska", "libvpx", "libvorbis", 44100, 2, 2.0), 0, 0},
      {"vorbis.ogg", made("ogg", "libtheora", "libvorbis", 48000, 1, 2.0), 0, 0},
      {"pcm.mkv", made("matroska", "libvpx", "pcm_s16le", 44100, 1, 4.0), 1, 22050},
      {"opus.mkv", made("matroska", "libvpx-vp9", "libopus", 48000, 2, 1.5), 2, 44100},
      {"aac.mp4", made("mp4", "libx264", "aac", 48000, 2, 1.5), 0, 0},
  };
  for (const Row& row : rows) {
    std::string path = std::string(GAME_SOURCE_DIR) + "/data/videos/" + row.name;
    std::string error;
    // A row without a sound codec in its recipe stands for the shipped intro, which SetUp has
    // already put in the map. The others are encoded to disk, where the reference decode reads
    // them, and loaded for the decoder from there.
    if (row.recipe.soundCodec != nullptr) {
      path = folder.Path() + "/" + row.name;
      ASSERT_TRUE(testing::EncodeVideo(row.recipe, path, &error)) << row.name << ": " << error;
      ASSERT_TRUE(ReadWholeFile(path, &MemoryFiles::files[row.name]));
    }
    std::vector<int16_t> expected;
    // The reference uses the row's own channels and rate, with the same meaning of 0, so both
    // sides go through the same conversion and can be compared sample by sample.
    ASSERT_TRUE(testing::ReferenceSound(path, static_cast<int>(row.channels), static_cast<int>(row.rate), &expected, &error))
        << row.name << ": " << error;
    PcmSink::pcm.clear();
    Decoder::SetSoundOutput(&PcmSink::Opener, row.channels, row.rate);
    VideoHandle* h = Decoder::Open(row.name, Decoder::OpenFlagBase);
    ASSERT_NE(h, nullptr) << Decoder::LastError();
    VideoSoundFormat format{};
    ASSERT_TRUE(Decoder::GetSoundFormat(h, 0, &format));
    const uint32_t channels = format.channels;
    for (uint32_t f = 1; f <= h->frameCount; ++f) {
      Decoder::DecodeFrame(h);
      Decoder::NextFrame(h);
    }
    // Closing comes before the comparison, so sound handed over as late as the close is counted
    // too.
    Decoder::Close(h);
    const std::string what = std::string(row.name) + " at " + std::to_string(format.rate) + " Hz";
    EXPECT_EQ(PcmSink::pcm.size() / channels, expected.size() / channels) << what;
    // The reference is the first argument, so a positive lag would mean that the decoder delivers
    // late. Twenty frames are about 0.4 ms at 48,000 Hz, enough to expose a codec's leading
    // samples being dropped or kept wrongly at small scale; larger errors show in the length or
    // the agreement.
    const auto [lag, agreement] = BestLag(expected, PcmSink::pcm, channels, 20);
    EXPECT_EQ(lag, 0) << what;
    EXPECT_GT(agreement, 0.999) << what;
  }
  // The shipped sample's 3 s at 48,000 Hz.
  std::vector<int16_t> intro;
  std::string error;
  ASSERT_TRUE(testing::ReferenceSound(std::string(GAME_SOURCE_DIR) + "/data/videos/intro.webm", 0, 0, &intro, &error));
  // 3 * 48,000 = 144,000 frames of two channels. This pins the reference itself, which the rows
  // above take as the truth.
  EXPECT_EQ(intro.size(), 2u * 144000u);
}

TEST_F(VideoDecoderTest, TheDecodersOwnOutputPlaysTheSoundThroughTheAudioEventSystem) {
  AudioEventSystem system;
  ASSERT_TRUE(system.Start());
  // The global pointer now leads to a local object, so the earlier one is kept and put back before
  // this test returns normally.
  AudioEventSystem* previous = SetAudioEventSystem(&system);
  Decoder::SetSoundOutput(&Decoder::SoundOutputOpener, 0, 0);
  VideoHandle* h = OpenSample("intro.webm");
  ASSERT_NE(h, nullptr);
  VideoSoundFormat format{};
  ASSERT_TRUE(Decoder::GetSoundFormat(h, 0, &format));
  EXPECT_EQ(format.rate, 48000u);
  EXPECT_EQ(format.channels, 1u) << "the stream's format, not the track's";
  EXPECT_EQ(system.OpenStreamCount(), 1);
  for (uint32_t f = 1; f <= 12; ++f) {  // half a second
    Decoder::DecodeFrame(h);
    Decoder::NextFrame(h);
  }
  const int32_t stream = 0;  // the system's first
  // The stream reports free bytes, so what is waiting is the capacity less that. One channel of
  // 16-bit samples takes 2 bytes a sample: half a second is 24,000 samples, or 48,000 bytes.
  const int32_t buffered = AudioEventSystem::StreamCapacityBytes - system.GetStreamFreeBytes(stream);
  EXPECT_NEAR(buffered / 2 / 48000.0, 0.5, 0.1);
  // A quarter of a second is played by hand, with no sound device's timing involved; that is
  // 12,000 samples, and ReadPlayed takes and returns their size in bytes, 24,000.
  system.AdvanceVoice(0.25f);
  std::vector<int16_t> played(48000 / 4);
  const int32_t got = system.ReadPlayed(stream, played.data(), static_cast<int32_t>(played.size() * 2));
  ASSERT_EQ(got, static_cast<int32_t>(played.size() * 2));
  EXPECT_NEAR(ToneFrequency(played, 1, 48000), 440.0, 10.0);
  Decoder::Close(h);
  EXPECT_EQ(system.OpenStreamCount(), 0) << "the video's stream closes with it";
  // Without a running system the PCM stays in the decoder.
  system.Shutdown();
  // The opener is still installed, but the system behind it is shut down, so opening must succeed
  // and the sound must remain available through ReadSound.
  h = OpenSample("intro.webm");
  ASSERT_NE(h, nullptr);
  for (uint32_t f = 1; f <= 3; ++f) {
    Decoder::DecodeFrame(h);
    Decoder::NextFrame(h);
  }
  int16_t buffer[4096 * 2];
  EXPECT_GT(Decoder::ReadSound(h, 0, buffer, 4096), 0u);
  Decoder::Close(h);
  SetAudioEventSystem(previous);
}

TEST_F(VideoDecoderTest, TheAlphaLayerOfAVp9VideoDecodes) {
  VideoInfo info{};
  VideoHandle* h = OpenSample("alpha.webm", &info);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(info.hasAlpha, 1u);
  EXPECT_EQ(h->frameCount, 12u);
  EXPECT_EQ(h->audioTrackCount, 0);
  for (uint32_t f = 1; f <= 12; ++f) {
    Decoder::DecodeFrame(h);
    ASSERT_NE(h->planes[3].data, nullptr) << f;
    // 40 dB allows a mean squared error of about 6.5. The luma formula varies along x and the
    // alpha formula along y, so mixed-up planes would fall far below it.
    EXPECT_GE(Psnr(PlaneMse(h->planes[0], 64, 48, f, AlphaLuma)), 40.0) << f;
    EXPECT_GE(Psnr(PlaneMse(h->planes[3], 64, 48, f, AlphaAlpha)), 40.0) << f;
    Decoder::NextFrame(h);
  }
  Decoder::Close(h);
}

TEST_F(VideoDecoderTest, FramesStoredOutOfOrderPlayInPresentationOrder) {
  // H.264 with B-frames in 4:4:4: numbered by presentation time and
  // converted to 4:2:0 at the picture's size.
  VideoInfo info{};
  VideoHandle* h = OpenSample("reorder.mp4", &info);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(info.codec, "h264");
  EXPECT_EQ(h->frameCount, 24u);
  // Uses the intro's formula at 64x48. Between neighbouring frames the pattern moves by 3 columns
  // and one step, a difference of 5 to 7 almost everywhere or about 32 dB, so a limit of 45 dB
  // detects a picture in the wrong place.
  const auto luma = [&](uint32_t f) { return Psnr(PlaneMse(h->planes[0], 64, 48, f, IntroLuma)); };
  Decoder::SetLoop(h, true);
  for (uint32_t i = 0; i < 2 * 24; ++i) {
    Decoder::DecodeFrame(h);
    ASSERT_EQ(Decoder::ShownFrame(h), i % 24 + 1);
    // A neighbouring frame would be far below this.
    EXPECT_GE(luma(i % 24 + 1), 45.0) << i;
    ASSERT_NE(h->planes[1].data, nullptr);
    // Looks at the last sample of a 32x24 plane, row 23 and column 31; 128 is neutral, as the
    // pictures are grey.
    EXPECT_NEAR(h->planes[1].data[h->planes[1].pitch * 23 + 31], 128, 2) << "the colour planes at half size";
    Decoder::NextFrame(h);
  }
  // A seek counts in presentation order as well: the key frame at or before 20 is frame 13.
  Decoder::GotoFrame(h, 20, 0);
  EXPECT_EQ(h->currentFrame, 13u);
  Decoder::DecodeFrame(h);
  EXPECT_GE(luma(13), 45.0);
  Decoder::Close(h);
}

// Every size within the bound plays in every picture codec, picture for
// picture as FFmpeg's own decode gives it; a width past the bound is refused.
TEST_F(VideoDecoderTest, EverySizeWithinTheBoundDecodesAsFfmpegDecodesIt) {
  engine::testing::TempFolder folder{"video-test"};
  ASSERT_TRUE(folder.Ok());
  // The encoder and container are the names used for making the file; the third is the codec name
  // GetInfo must report.
  struct Codec {
    const char* encoder;
    const char* container;
    const char* name;
  };
  const Codec codecs[] = {{"libvpx", "webm", "vp8"},       {"libvpx-vp9", "webm", "vp9"},
                          {"libx264", "mp4", "h264"},      {"mpeg4", "mp4", "mpeg4"},
                          {"mpeg4", "matroska", "mpeg4"}};
  // Mixes sizes that are not multiples of 16, the smallest possible picture and the largest
  // allowed one, since block codecs pad their pictures and the padding must not show.
  const int sizes[][2] = {{352, 288}, {426, 240}, {854, 480}, {1366, 768}, {200, 100}, {1, 1}, {4096, 4096}};
  int played = 0;
  for (const Codec& codec : codecs) {
    for (const auto& size : sizes) {
      const std::string name = std::string(codec.encoder) + "-" + codec.container + "-" + std::to_string(size[0]) + "x" +
                               std::to_string(size[1]);
      testing::VideoRecipe recipe;
      recipe.container = codec.container;
      recipe.videoCodec = codec.encoder;
      recipe.width = size[0];
      recipe.height = size[1];
      // Large pictures get two frames to limit the encoding time. The limit is 1,048,576 pixels,
      // so 1366x768 with 1,049,088 falls just above it.
      recipe.frames = size[0] * size[1] > (1 << 20) ? 2 : 4;
      // x264 makes 4:2:0 pictures of even sizes only (and leaks what it
      // parsed when it refuses one).
      if (std::strcmp(codec.encoder, "libx264") == 0 && (size[0] % 2 != 0 || size[1] % 2 != 0)) continue;
      const std::string path = folder.Path() + "/" + name;
      std::string error;
      ASSERT_TRUE(testing::EncodeVideo(recipe, path, &error)) << name << ": " << error;
      std::vector<testing::Picture> expected;
      ASSERT_TRUE(testing::ReferencePictures(path, &expected, &error)) << name << ": " << error;
      ASSERT_EQ(expected.size(), static_cast<size_t>(recipe.frames)) << name;
      ASSERT_TRUE(ReadWholeFile(path, &MemoryFiles::files[name]));
      VideoHandle* h = Decoder::Open(name.c_str(), Decoder::OpenFlagBase);
      ASSERT_NE(h, nullptr) << Decoder::LastError();
      VideoInfo info{};
      Decoder::GetInfo(h, &info);
      EXPECT_STREQ(info.codec, codec.name) << name;
      EXPECT_EQ(info.width, static_cast<uint32_t>(size[0])) << name;
      EXPECT_EQ(info.height, static_cast<uint32_t>(size[1])) << name;
      ASSERT_EQ(h->frameCount, expected.size()) << name;
      for (uint32_t f = 1; f <= h->frameCount; ++f) {
        Decoder::DecodeFrame(h);
        ASSERT_EQ(Decoder::ShownFrame(h), f) << name;
        const testing::Picture& want = expected[f - 1];
        for (int p = 0; p < 3; ++p) {
          // The colour planes are half size, rounded up: 1366 becomes 683, and a 1x1 picture still
          // has one colour sample.
          const int w = p == 0 ? want.width : (want.width + 1) / 2;
          const int rows = p == 0 ? want.height : (want.height + 1) / 2;
          ASSERT_NE(h->planes[p].data, nullptr) << name;
          for (int y = 0; y < rows; ++y) {
            // Compared row by row because the decoder's rows are a pitch apart while the
            // reference's are packed at the plane's width. The match must be exact, unlike in the
            // PSNR tests, since both sides decode the same file.
            ASSERT_EQ(std::memcmp(h->planes[p].data + static_cast<size_t>(y) * h->planes[p].pitch,
                                  &want.planes[p][static_cast<size_t>(y) * w], static_cast<size_t>(w)),
                      0)
                << name << " frame " << f << " plane " << p << " row " << y;
          }
        }
        Decoder::NextFrame(h);
      }
      Decoder::Close(h);
      // Only after Close, because the open file points at these bytes. Dropping them here keeps
      // the large videos from piling up in memory.
      MemoryFiles::files.erase(name);
      if (getenv("KEEP_VIDEOS") == nullptr) std::filesystem::remove(path);
      ++played;
    }
  }
  // Five codec and container pairs times seven sizes are 35, less the 1x1 picture that is passed
  // over for libx264. The total shows that no other case was left out.
  EXPECT_EQ(played, 34);
  // One column past the bound.
  testing::VideoRecipe wide;
  wide.videoCodec = "libvpx";
  wide.width = 4097;
  wide.height = 16;
  wide.frames = 2;
  std::string error;
  ASSERT_TRUE(testing::EncodeVideo(wide, folder.Path() + "/wide.webm", &error)) << error;
  ASSERT_TRUE(ReadWholeFile(folder.Path() + "/wide.webm", &MemoryFiles::files["wide.webm"]));
  EXPECT_EQ(Decoder::Open("wide.webm", Decoder::OpenFlagBase), nullptr);
  EXPECT_NE(Decoder::LastError().find("4097x16 is out of bounds"), std::string::npos) << Decoder::LastError();
}

// Takes the bytes by value, so the caller's original stays whole. The first match of `find` is
// overwritten in place and the length does not change; `put` may be longer than `find` and then
// runs over the bytes that follow, so there must be room for it. Without a match the test fails
// and the bytes come back as they were.
std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, const std::vector<uint8_t>& find, const std::vector<uint8_t>& put) {
  const auto at = std::search(bytes.begin(), bytes.end(), find.begin(), find.end());
  EXPECT_NE(at, bytes.end());
  if (at != bytes.end()) std::copy(put.begin(), put.end(), at);
  return bytes;
}

TEST_F(VideoDecoderTest, BadFilesAreRefusedNamingTheFileAndNothingElseStops) {
  const std::vector<uint8_t> intro = MemoryFiles::files["intro.webm"];
  const auto cut = [&](size_t n) { return std::vector<uint8_t>(intro.begin(), intro.begin() + static_cast<ptrdiff_t>(n)); };
  std::vector<uint8_t> noise(8192);
  uint32_t seed = 7;
  // A fixed seed gives the same noise on every run, so a failure can be repeated. The top byte is
  // used because the low bits of such a generator have short periods.
  for (uint8_t& b : noise) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  const std::string text(3000, 'x');
  std::vector<uint8_t> rawFrames = MakeRawVideo({});
  const uint32_t manyFrames = 200000000;
  // Writes 200,000,000 over four bytes of the header; the refusal must then name the frame count,
  // whose claim the few bytes of the file cannot bear out.
  std::memcpy(&rawFrames[16], &manyFrames, 4);
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  const Row rows[] = {
      {"empty.webm", {}, "empty or missing"},
      {"text.webm", std::vector<uint8_t>(text.begin(), text.end()), "not a video file"},
      {"noise.webm", noise, "not a video file"},
      {"header.webm", cut(100), ""},
      {"half.webm", cut(intro.size() / 2), ""},
      {"most.webm", cut(intro.size() * 9 / 10), ""},
      // The picture's width element (two bytes, 256) made 65535.
      {"wide.webm", Patched(intro, {0xB0, 0x82, 0x01, 0x00}, {0xB0, 0x82, 0xFF, 0xFF}), "out of bounds"},
      // The stated length (a double, 3008 ms) made 10^15 ms.
      {"long.webm", Patched(intro, {0x44, 0x89, 0x88, 0x40, 0xA7, 0x80}, {0x44, 0x89, 0x88, 0x43, 0x0C, 0x6B, 0xF5, 0x26, 0x34, 0x00, 0x00}), "frames"},
      {"many.raw", rawFrames, "frame count"},
  };
  LogCapture log;
  // A path that is a folder is named as one, not as an empty file.
  {
    // mkdtemp writes the final name over the X characters, so the string has to be modifiable. The
    // path is not in the memory map, so the callbacks alone could not tell that it is a folder.
    std::string folder = (std::filesystem::temp_directory_path() / "video-folder-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    // The record adds up over the whole test, so each refusal is measured against the count just
    // before it.
    const int refusals = Decoder::GetRecord().refusals;
    EXPECT_EQ(Decoder::Open(folder.c_str(), Decoder::OpenFlagBase), nullptr);
    EXPECT_EQ(Decoder::GetRecord().refusals, refusals + 1);
    EXPECT_NE(Decoder::LastError().find("is a folder, not a file"), std::string::npos) << Decoder::LastError();
    std::filesystem::remove(folder);
  }
  for (const Row& row : rows) {
    MemoryFiles::files[row.name] = row.bytes;
    const int refusals = Decoder::GetRecord().refusals;
    EXPECT_EQ(Decoder::Open(row.name, Decoder::OpenFlagBase), nullptr) << row.name;
    EXPECT_EQ(Decoder::GetRecord().refusals, refusals + 1) << row.name;
    // rfind with position 0 matches only at the very start, so the message must begin with the
    // file's name and a colon.
    EXPECT_EQ(Decoder::LastError().rfind(std::string(row.name) + ": ", 0), 0u) << Decoder::LastError();
    EXPECT_NE(Decoder::LastError().find(row.reason), std::string::npos) << Decoder::LastError();
    EXPECT_TRUE(log.Contains(row.name)) << row.name;
    // A refusal happens after the file may have been opened, so the decoder has to close it on
    // this path too.
    EXPECT_EQ(MemoryFiles::openCount, 0) << row.name;
  }
  // A container that states half the picture's width: the picture plays
  // at its own size, or the refusal names both.
  MemoryFiles::files["narrow.webm"] = Patched(intro, {0xB0, 0x82, 0x01, 0x00}, {0xB0, 0x82, 0x00, 0x80});
  // Both outcomes are accepted. The patched width is 0x0080 = 128 while the picture inside is
  // still 256 wide; playing it as 128 columns without a word is what must not happen.
  if (VideoHandle* narrow = Decoder::Open("narrow.webm", Decoder::OpenFlagBase)) {
    VideoInfo info{};
    Decoder::GetInfo(narrow, &info);
    EXPECT_EQ(info.width, 256u);
    Decoder::DecodeFrame(narrow);
    EXPECT_GE(IntroPsnr(narrow, 1), IntroEncoderWorstFramePsnr - AllowedLoss);
    Decoder::Close(narrow);
  } else {
    EXPECT_NE(Decoder::LastError().find("128x144"), std::string::npos) << Decoder::LastError();
    EXPECT_NE(Decoder::LastError().find("256x144"), std::string::npos) << Decoder::LastError();
  }
  // More streams than a video may have.
  {
    engine::testing::TempFolder folder{"video-test"};
    testing::VideoRecipe recipe;
    recipe.container = "matroska";
    recipe.videoCodec = "libvpx";
    recipe.soundCodec = "libopus";
    recipe.soundSeconds = 0.1;
    // One picture stream, one sound stream and 16 copies make the 18 that the message must state.
    recipe.soundCopies = 16;
    std::string error;
    ASSERT_TRUE(testing::EncodeVideo(recipe, folder.Path() + "/streams.mkv", &error)) << error;
    ASSERT_TRUE(ReadWholeFile(folder.Path() + "/streams.mkv", &MemoryFiles::files["streams.mkv"]));
    EXPECT_EQ(Decoder::Open("streams.mkv", Decoder::OpenFlagBase), nullptr);
    EXPECT_NE(Decoder::LastError().find("18 streams (at most 16)"), std::string::npos) << Decoder::LastError();
  }
  EXPECT_EQ(Decoder::Open("missing.webm", Decoder::OpenFlagBase), nullptr);
  EXPECT_NE(Decoder::LastError().find("missing.webm"), std::string::npos);
  // The good file still plays.
  VideoHandle* h = OpenSample("intro.webm");
  ASSERT_NE(h, nullptr);
  Decoder::DecodeFrame(h);
  EXPECT_EQ(Decoder::ShownFrame(h), 1u);
  Decoder::Close(h);
}

// The lines of warning level or above that name `name`.
size_t LinesNaming(const LogCapture& log, const std::string& name) {
  // Counts entries, not occurrences: a line that holds the name twice adds one. Lower levels are
  // passed over, so informational lines about a file do not disturb the counts of warnings.
  size_t n = 0;
  for (const LogEntry& e : log.Entries()) n += e.level >= 4 && e.text.find(name) != std::string::npos ? 1 : 0;
  return n;
}

// A file that ends early or carries damaged packets is refused, or plays
// every frame it can with one warning that names it and what was lost.
TEST_F(VideoDecoderTest, DamagedFilesAreRefusedOrPlayWithOneWarning) {
  engine::testing::TempFolder folder{"video-test"};
  ASSERT_TRUE(folder.Ok());
  struct Made {
    const char* name;
    const char* container;
    const char* video;
    const char* sound;
    const char* movflags;
  };
  // With +faststart FFmpeg moves the MP4 index to the front, so a copy cut short at the end still
  // has it and can be opened.
  const Made made[] = {{"long.webm", "webm", "libvpx-vp9", "libopus", nullptr},
                       {"long.mp4", "mp4", "libx264", "aac", "+faststart"},
                       {"long.ogg", "ogg", "libtheora", "libvorbis", nullptr}};
  // Keeps the undamaged bytes apart from the served files; the damaged copies are made from these.
  std::map<std::string, std::vector<uint8_t>> whole;
  for (const Made& m : made) {
    testing::VideoRecipe recipe;
    recipe.container = m.container;
    recipe.videoCodec = m.video;
    recipe.frames = 120;
    recipe.soundCodec = m.sound;
    recipe.soundSeconds = 5.0;
    recipe.movflags = m.movflags;
    std::string error;
    ASSERT_TRUE(testing::EncodeVideo(recipe, folder.Path() + "/" + m.name, &error)) << m.name << ": " << error;
    ASSERT_TRUE(ReadWholeFile(folder.Path() + "/" + m.name, &whole[m.name]));
    MemoryFiles::files[m.name] = whole[m.name];
    VideoHandle* h = Decoder::Open(m.name, Decoder::OpenFlagBase);
    ASSERT_NE(h, nullptr) << Decoder::LastError();
    // The whole file must give all 120 frames first, so that a loss found later is due to the
    // damage.
    EXPECT_EQ(h->frameCount, 120u) << m.name;
    Decoder::Close(h);
  }
  const auto cut = [&](const char* name, double part) {
    const std::vector<uint8_t>& bytes = whole[name];
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(static_cast<double>(bytes.size()) * part));
  };
  // Bytes flipped in the pictures of the middle of the sample.
  std::vector<uint8_t> flipped = MemoryFiles::files["intro.webm"];
  // Twenty bytes, 37 apart, from the middle up to 703 bytes beyond it. XOR with a non-zero value
  // changes each of them whatever it held.
  for (size_t i = 0; i < 20; ++i) flipped[flipped.size() / 2 + i * 37] ^= 0x5a;
  // The frame marker of a picture in the middle made invalid.
  std::vector<uint8_t> badFrame = whole["long.webm"];
  // Gives the place of each picture's data in the file, so that the damage hits a picture and
  // leaves the container around it intact; the count of 120 confirms that the list is complete
  // before index 60 is used.
  const std::vector<size_t> pictures = testing::VideoPacketOffsets(folder.Path() + "/long.webm", badFrame);
  ASSERT_EQ(pictures.size(), 120u);
  badFrame[pictures[60]] = 0;
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t frames;  // in the file before the damage
  };
  const Row rows[] = {
      {"cut99.webm", cut("long.webm", 0.99), 120}, {"cut99.mp4", cut("long.mp4", 0.99), 120},
      {"cut50.ogg", cut("long.ogg", 0.5), 120},    {"cut99.ogg", cut("long.ogg", 0.99), 120},
      {"flipped.webm", flipped, 72},               {"badframe.webm", badFrame, 120},
  };
  for (const Row& row : rows) {
    MemoryFiles::files[row.name] = row.bytes;
    // A new capture and a cleared record for each row, so that warnings and lost frames of one
    // file are not added to the next.
    LogCapture log;
    Decoder::ResetRecord();
    VideoHandle* h = Decoder::Open(row.name, Decoder::OpenFlagBase);
    if (h == nullptr) {
      EXPECT_EQ(Decoder::LastError().rfind(std::string(row.name) + ": ", 0), 0u) << Decoder::LastError();
      // A refusal is logged once as well, so a damaged file produces one line whether it opens or
      // not.
      EXPECT_EQ(LinesNaming(log, row.name), 1) << row.name;
      continue;
    }
    // Played: every frame of it, and one warning naming what was lost.
    const uint32_t frames = h->frameCount;
    uint32_t shownDistinct = 0, last = 0;
    for (uint32_t f = 1; f <= frames; ++f) {
      Decoder::DecodeFrame(h);
      // A frame that fails to decode leaves the shown number as it was, so counting changes counts
      // the frames that really appeared. If only frame 61 failed, there would be 119 changes in
      // 120 steps. Starting from 0 lets frame 1 count.
      if (Decoder::ShownFrame(h) != last) ++shownDistinct;
      last = Decoder::ShownFrame(h);
      Decoder::NextFrame(h);
    }
    // The log is read after Close, so a warning written while closing is included.
    Decoder::Close(h);
    // Measured against the frames of the undamaged file and not against h->frameCount, because a
    // file cut short may open with fewer frames, and those missing ones are lost too.
    const uint32_t lost = row.frames - shownDistinct;
    if (lost == 0) {
      EXPECT_EQ(LinesNaming(log, row.name), 0) << row.name << " played whole";
    } else {
      EXPECT_EQ(LinesNaming(log, row.name), 1) << row.name << ": " << lost << " of " << frames << " frames lost";
      EXPECT_TRUE(log.Contains("not decode")) << row.name;
      EXPECT_EQ(Decoder::GetRecord().lostFrames, lost) << row.name;
    }
  }
}

}  // namespace
}  // namespace engine::platform
