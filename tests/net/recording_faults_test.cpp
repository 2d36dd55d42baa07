// A recording whose device fails at any write, and one cut off at any byte:
// what reads back is always a run of whole frames from the start.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/session/recording_stream.h"

namespace engine {
namespace {

constexpr int kFrames = 6;

// A memory stream whose nth write or flush (from 1) fails; a failing write
// stores half its bytes first, as a full disk does.
class FailingStream final : public ByteStream {
 public:
  explicit FailingStream(int64_t failAt) : failAt_(failAt) { state_ = StateRead | StateWrite; }
  size_t Read(void* buffer, size_t size) override { return inner_.Read(buffer, size); }
  bool Write(const void* bytes, size_t size) override {
    if (!Fails()) return inner_.Write(bytes, size);
    inner_.Write(bytes, size / 2);
    return false;
  }
  bool Flush() override { return !Fails(); }
  int64_t Position() const override { return inner_.Position(); }
  int64_t Seek(int64_t offset, SeekOrigin origin) override { return inner_.Seek(offset, origin); }
  int64_t Size() const override { return inner_.Size(); }
  bool Fired() const { return calls_ >= failAt_; }
  std::shared_ptr<ByteStream> Written() const {
    return std::make_shared<MemoryStream>(inner_.Data(), inner_.ByteSize());
  }

 private:
  bool Fails() {
    if (IsFailed()) return true;
    if (++calls_ != failAt_) return false;
    SetFailed();
    return true;
  }
  MemoryStream inner_;
  int64_t failAt_;
  int64_t calls_ = 0;
};

void Record(ByteStream* out) {
  Recorder recorder;
  recorder.OpenStream(out, "faults");
  recorder.WriteHeader();
  const uint8_t bits[3] = {0x5a, 0xc3, 0x7e};
  for (int i = 0; i < kFrames; ++i) {
    recorder.BeginFrame(static_cast<uint32_t>(10 * (i + 1)), 0.5f);
    recorder.AddSessionEvent(i);
    BitSpan span{bits, 3, 0, 8 + i};
    recorder.AddObjectCreated(static_cast<uint32_t>(100 + i), &span);
    recorder.FlushFrame();
  }
  recorder.Close();
}

// The frames read in order; each must be the one recorded at its place.
int ReadWholeFrames(std::shared_ptr<ByteStream> stream) {
  RecordingReader reader;
  if (!reader.Open(std::move(stream))) return -1;
  int count = 0;
  while (const RecordedFrame* frame = reader.ReadFrame()) {
    EXPECT_LT(count, kFrames);
    EXPECT_EQ(frame->timems(), static_cast<uint32_t>(10 * (count + 1)));
    EXPECT_EQ(frame->commands_size(), 2);
    if (frame->commands_size() == 2) {
      EXPECT_EQ(frame->commands(0).sessionevent().code(), count);
      EXPECT_EQ(frame->commands(1).objectcreated().objectid(), static_cast<uint32_t>(100 + count));
    }
    ++count;
  }
  EXPECT_EQ(reader.FramesRead(), count);
  return count;
}

TEST(RecordingFaultsTest, AFailedWriteOrFlushAtAnyCallEndsTheRecordingAfterWholeFrames) {
  bool fired = true;
  int previous = -1;
  for (int64_t n = 1; fired; ++n) {
    SCOPED_TRACE(n);
    FailingStream out(n);
    Record(&out);
    fired = out.Fired();
    const int frames = ReadWholeFrames(out.Written());
    // A later failure never keeps fewer frames than an earlier one.
    EXPECT_GE(frames, previous);
    previous = frames;
    if (!fired) {
      EXPECT_EQ(frames, kFrames);
    }
    ASSERT_LT(n, 200);
  }
}

TEST(RecordingFaultsTest, AReaderStopsCleanlyAtATornTail) {
  MemoryStream out;
  Record(&out);
  const std::string whole(reinterpret_cast<const char*>(out.Data()), out.ByteSize());
  int previous = -1;
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    const int frames = ReadWholeFrames(std::make_shared<MemoryStream>(whole.data(), cut));
    EXPECT_GE(frames, previous);
    previous = frames;
  }
  EXPECT_EQ(previous, kFrames);
}

}  // namespace
}  // namespace engine
