/*
 * Moves known byte counts through the playback output, the capture source and the file sink and
 * source, and checks how many bytes each call takes or gives. The device classes run against the
 * fixture's event system, which the test advances by hand; the file classes share one temporary
 * path.
 */
#include "audio/voice/voice_io.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/audio/voice_fixture.h"
#include "tests/support/test_files.h"

namespace engine::voicetest {
namespace {

using VoiceIoTest = VoiceFixture;

TEST_F(VoiceIoTest, PlaybackStartsOnceAndCaptureReadsAreCut) {
  const int32_t group = events.OpenVoiceGroup("test");
  auto* output = new VoicePlaybackOutput(1920, group);
  ASSERT_GE(output->Handle(), 0);
  EXPECT_TRUE(output->IsIdle());
  output->Start();  // writes the pre-fill
  EXPECT_FALSE(output->IsIdle());
  const int32_t free = output->FreeBytes();
  output->Start();  // already playing: nothing more
  EXPECT_EQ(output->FreeBytes(), free);
  events.AdvanceFrame(0.02f);  // 960 samples played
  // 960 mono samples of 2 bytes make 1920. The test writes no audio itself, so the pre-fill from
  // Start has to cover them.
  EXPECT_EQ(events.PlayedBytes(output->Handle()), 1920);
  output->Close();
  output->Close();  // the second close passes -1
  EXPECT_EQ(output->Handle(), -1);
  VoiceCounted::Release(output);

  VoiceCaptureSource source;
  events.StartCapture();
  std::vector<uint8_t> captured(100, 9);
  events.FeedCapture(captured.data(), 100);
  uint8_t buffer[60];
  EXPECT_EQ(source.Read(buffer, 60), 60);  // exactly the size asked for
  EXPECT_EQ(source.Read(buffer, 60), 0);   // the rest was dropped
}

TEST_F(VoiceIoTest, FileSinkAndSourceCarryPcm) {
  testing::TempFolder folder("voice-io");
  ASSERT_TRUE(folder.Ok());
  const std::string path = folder.Path("talker.pcm");
  const std::vector<uint8_t> pcm = Pcm(1, true);
  {
    // The inner scope destroys the sink before the source opens the same path, so reading starts
    // on a finished file.
    VoiceFileSink sink(path.c_str());
    ASSERT_TRUE(sink.IsOpen());
    EXPECT_EQ(sink.FreeBytes(), 1048576);
    EXPECT_TRUE(sink.Write(pcm.data(), 1000));
    EXPECT_TRUE(sink.Write(pcm.data() + 1000, 920));
  }
  VoiceFileSource source(path.c_str());
  ASSERT_TRUE(source.IsOpen());
  std::vector<uint8_t> back(4000);
  EXPECT_EQ(source.Read(back.data(), 1500), 1500);
  // A short read is not an error: 1920 - 1500 leaves 420 bytes, and the next read answers 0.
  EXPECT_EQ(source.Read(back.data() + 1500, 2500), 420);  // what is left of the file
  EXPECT_EQ(source.Read(back.data(), 10), 0);
  back.resize(1920);
  EXPECT_EQ(back, pcm);
}

}  // namespace
}  // namespace engine::voicetest
