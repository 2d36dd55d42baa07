// A recording whose device fails at any write, one written to a file whose
// system calls fail in turn, one cut off at any byte, and one whose writing
// process is killed: what reads back is always a run of whole frames from
// the start.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/files.h"
#include "engine/log.h"
#include "net/session/recording_stream.h"
#include "support/file_faults.h"
#include "support/test_files.h"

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

// Frame i: its time, a session event and an object creation that name it.
void RecordFrame(Recorder* recorder, int i) {
  const uint8_t bits[3] = {0x5a, 0xc3, 0x7e};
  recorder->BeginFrame(static_cast<uint32_t>(10 * (i + 1)), 0.5f);
  recorder->AddSessionEvent(i);
  BitSpan span{bits, 3, 0, 8 + i % 16};
  recorder->AddObjectCreated(static_cast<uint32_t>(100 + i), &span);
  recorder->FlushFrame();
}

void RecordFrames(Recorder* recorder) {
  recorder->WriteHeader();
  for (int i = 0; i < kFrames; ++i) RecordFrame(recorder, i);
  recorder->Close();
}

void Record(ByteStream* out) {
  Recorder recorder;
  recorder.OpenStream(out, "faults");
  RecordFrames(&recorder);
}

// The frames read in order; each must be the one recorded at its place.
int ReadWholeFrames(std::shared_ptr<ByteStream> stream, int most = kFrames) {
  RecordingReader reader;
  if (!reader.Open(std::move(stream))) return -1;
  int count = 0;
  while (const RecordedFrame* frame = reader.ReadFrame()) {
    EXPECT_LT(count, most);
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

// A copy of what a file holds, as a stream to read; empty for a missing file.
std::shared_ptr<ByteStream> FileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  ReadWholeFile(path, &bytes);
  auto stream = std::make_shared<MemoryStream>();
  stream->Write(bytes.data(), bytes.size());
  stream->Seek(0);
  return stream;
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

// The file's own open, writes and close fail in turn, through the file
// layer's calls (the stream's writes reach them at each frame's flush).
TEST(RecordingFaultsTest, ARecordingFileWhoseSystemCallsFailAtAnyCallKeepsWholeFrames) {
  testing::TempFolder folder("recording-faults");
  ASSERT_TRUE(folder.Ok());
  const std::string path = folder.Path("session.rec");
  SetStandardErrorLogging(false);
  bool fired = true;
  int previous = -1;
  for (int64_t n = 1; fired; ++n) {
    SCOPED_TRACE(n);
    RemoveFile(path);
    {
      testing::FileFaults faults;
      faults.FailAt(n, n % 2 ? ENOSPC : EIO, testing::FileFaults::Open | testing::FileFaults::Write |
                                                 testing::FileFaults::Close);
      Recorder recorder;
      recorder.Open(path);
      if (recorder.IsOpen()) RecordFrames(&recorder);
      fired = faults.Fired();
    }
    const int frames = ReadWholeFrames(FileBytes(path));
    EXPECT_GE(frames, previous);
    previous = std::max(previous, frames);
    if (!fired) {
      EXPECT_EQ(frames, kFrames);
    }
    ASSERT_LT(n, 200);
  }
  SetStandardErrorLogging(true);
}

// A child records frames to a file and reports each one flushed; the test
// kills it after a seeded number of reports (200 rounds), so the kill lands
// anywhere in a later frame. The file always reads as the frames from the
// first, whole, at least as many as were reported.
TEST(RecordingFaultsTest, KillingTheRecordingProcessLeavesWholeFrames) {
  testing::TempFolder folder("recording-kill");
  ASSERT_TRUE(folder.Ok());
  const std::string path = folder.Path("session.rec");
  std::mt19937 random(166);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int reportsBeforeKill = static_cast<int>(random() % 4);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFds[0]);
      Recorder recorder;
      recorder.Open(path);
      recorder.WriteHeader();
      for (int i = 0;; ++i) {
        RecordFrame(&recorder, i);
        if (write(pipeFds[1], &i, sizeof i) != static_cast<ssize_t>(sizeof i)) _exit(1);
      }
    }
    close(pipeFds[1]);
    int reported = -1;
    for (int i = 0; i < reportsBeforeKill; ++i) {
      // A bound, not a pace.
      pollfd ready{pipeFds[0], POLLIN, 0};
      ASSERT_EQ(poll(&ready, 1, 20000), 1) << "the recording process stopped reporting";
      ASSERT_EQ(read(pipeFds[0], &reported, sizeof reported), static_cast<ssize_t>(sizeof reported));
    }
    kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    close(pipeFds[0]);
    // A frame is reported once the one after it has been begun and the
    // reported one flushed.
    // A file cut before its header holds no frame (the reader refuses it).
    const int frames = std::max(0, ReadWholeFrames(FileBytes(path), 1 << 30));
    ASSERT_GE(frames, reported + 1) << "a frame that was flushed is lost or damaged";
  }
}

}  // namespace
}  // namespace engine
