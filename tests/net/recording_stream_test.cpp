/*
 * Writes recordings with a Recorder, into memory or a file, and reads them back with a
 * RecordingReader to check bytes, frames and refusals. A recording is a two-byte header length,
 * the header, frames each led by a four-byte length, and a zero length as the end marker. The
 * recorder needs its stream first, then the header, and only then takes frames and commands; a
 * frame goes out when the next one begins, at a flush or at Close. The replicator tests drive the
 * same recorder through connection handles and compare what the sending and receiving ends
 * recorded.
 */
#include "net/session/recording_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/log_capture.h"
#include "net/replication/entity_replicator.h"
#include "tests/net/clocked_replicator.h"
#include "tests/support/test_files.h"

namespace engine {
namespace {

// Reading goes through a stream of its own, so it does not depend on where the writer's stream
// stands after Close.
std::shared_ptr<ByteStream> Over(const MemoryStream& written) {
  return std::make_shared<MemoryStream>(written.Data(), written.ByteSize());
}

// Least significant byte first: 40 00 00 00 in hex reads as 64. The top byte is widened to
// unsigned before its shift, because a value of 0x80 or more would otherwise reach the sign bit of
// an int.
uint32_t U32At(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24; }

TEST(RecordingStreamTest, AHeaderOnlyRecordingIsItsLengthItsBytesAndTheEndMarker) {
  MemoryStream out;
  Recorder recorder;
  recorder.OpenStream(&out, "header only");
  recorder.WriteFrame(0, 5, 0.0f);  // before the header: nothing, not counted
  EXPECT_EQ(out.ByteSize(), 0u);
  EXPECT_EQ(recorder.FrameCount(), 0);
  recorder.WriteHeader();
  // A stamp of -1 tells Close that no frame is waiting. With the stamp a new recorder starts with,
  // Close would write an empty frame and the size checked below would be too small.
  recorder.SetFrameStamp(-1);
  recorder.Close();
  EXPECT_FALSE(recorder.IsOpen());
  const uint8_t* bytes = out.Data();
  // The length prefix is two bytes, low byte first, and counts only the header's own bytes;
  // HeaderSize leaves the prefix out as well. The whole recording is therefore 2 + header + 4
  // bytes.
  const size_t header = bytes[0] | bytes[1] << 8;
  ASSERT_EQ(out.ByteSize(), 2 + header + 4);
  EXPECT_EQ(static_cast<int32_t>(header), recorder.HeaderSize());
  EXPECT_EQ(U32At(bytes + 2 + header), 0u);

  RecordingReader reader;
  ASSERT_TRUE(reader.Open(Over(out)));
  EXPECT_EQ(reader.Header().marker(), kRecordingMarker);
  // The end marker and a failed read both give null; only the empty error text tells that the
  // recording ended properly.
  EXPECT_EQ(reader.ReadFrame(), nullptr);
  EXPECT_EQ(reader.FramesRead(), 0);
  EXPECT_TRUE(reader.GetErrorText().empty());
}

TEST(RecordingStreamTest, FramesAndTheirCommandsReadBackAndCloseWritesTheLastOne) {
  MemoryStream out;
  Recorder recorder;
  recorder.OpenStream(&out, "frames");
  // Before the header the adders refuse, and still empty the caller's span.
  const uint8_t bits[2] = {0xab, 0x1f};
  BitSpan span{bits, 2, 0, 13};
  EXPECT_EQ(recorder.AddObjectCreated(7, &span), nullptr);
  EXPECT_EQ(span.data, nullptr);
  recorder.WriteHeader();
  recorder.BeginFrame(100, 0.5f);
  // The refused call above emptied the span, so it has to be filled again before it can be passed
  // on.
  span = {bits, 2, 0, 13};
  ASSERT_NE(recorder.AddObjectCreated(7, &span), nullptr);
  EXPECT_EQ(span.data, nullptr);
  recorder.AddObjectRemoved(8);
  recorder.BeginFrame(200, 0.5f);  // writes the first frame
  recorder.AddSessionEvent(2);
  recorder.Close();                // stamp 200 set: the second frame goes too
  EXPECT_EQ(recorder.FrameCount(), 2);

  RecordingReader reader;
  ASSERT_TRUE(reader.Open(Over(out)));
  const RecordedFrame* first = reader.ReadFrame();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->timems(), 100u);
  ASSERT_EQ(first->commands_size(), 2);
  EXPECT_EQ(first->commands(0).kind(), recording::ObjectCreated);
  EXPECT_EQ(first->commands(0).objectcreated().objectid(), 7u);
  // The payload keeps its exact 13 bits and is not rounded up to the 16 that its two bytes could
  // hold.
  EXPECT_EQ(BitCountOf(first->commands(0).objectcreated().payload()), 13u);
  EXPECT_EQ(first->commands(1).objectremoved().objectid(), 8u);
  const RecordedFrame* second = reader.ReadFrame();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->commands(0).sessionevent().code(), 2);
  EXPECT_EQ(reader.ReadFrame(), nullptr);  // the end marker
  EXPECT_EQ(reader.FramesRead(), 2);
}

TEST(RecordingStreamTest, AFlushWritesTheBegunFrameOnceAndCloseAddsOnlyWhatCameAfter) {
  // Steps: b = begin a frame (an update), c = a command, f = the frame's
  // flush; then Close. Times of the written frames, in order.
  struct Case {
    // One letter for each step, run in order. In "bcbcf" the second b writes the frame of time 10,
    // f writes that of time 20, and Close finds nothing left.
    const char* steps;
    std::vector<uint32_t> times;
  };
  const Case cases[] = {
      {"bcf", {10}},              // flushed, nothing after it: no last frame
      {"bcff", {10}},             // a second flush has nothing to write
      {"bcfc", {10, 10}},         // a command after the flush goes out at Close
      {"bcbcf", {10, 20}},        // two updates before a flush: two frames
      {"bcfbc", {10, 20}},        // the last update's frame is written by Close
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    MemoryStream out;
    Recorder recorder;
    recorder.OpenStream(&out, "flushes");
    recorder.WriteHeader();
    uint32_t time = 0;
    for (const char* step = c.steps; *step != '\0'; ++step) {
      // The time advances only when a frame begins, so a command added after a flush still belongs
      // to the last stamp. That is why "bcfc" gives 10 twice.
      if (*step == 'b') recorder.BeginFrame(time += 10, 0.25f);
      if (*step == 'c') recorder.AddSessionEvent(static_cast<int32_t>(time));
      if (*step == 'f') recorder.FlushFrame();
    }
    recorder.Close();
    RecordingReader reader;
    ASSERT_TRUE(reader.Open(Over(out)));
    std::vector<uint32_t> times;
    while (const RecordedFrame* frame = reader.ReadFrame()) times.push_back(frame->timems());
    EXPECT_EQ(times, c.times);
  }
}

TEST(RecordingStreamTest, FrameLengthsPastTheLimitOrTheEndAreRefusedBeforeReading) {
  MemoryStream out;
  Recorder recorder;
  recorder.OpenStream(&out, "lengths");
  recorder.WriteHeader();
  recorder.SetFrameStamp(-1);
  recorder.Close();
  // The last four bytes, the end marker, are cut off so that each length tried below stands where
  // the first frame's length is read.
  const std::string base(reinterpret_cast<const char*>(out.Data()), out.ByteSize() - 4);
  for (uint32_t length : {recording_limits::kMaxFrameBytes, 64u}) {
    std::string file = base;
    uint8_t prefix[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                         static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
    file.append(reinterpret_cast<const char*>(prefix), 4);
    file.append(16, '\0');  // fewer bytes than the 64 named
    auto stream = std::make_shared<MemoryStream>(file.data(), file.size());
    RecordingReader reader;
    ASSERT_TRUE(reader.Open(stream));
    EXPECT_EQ(reader.ReadFrame(), nullptr) << length;
    EXPECT_EQ(reader.FramesRead(), 0) << length;
    EXPECT_FALSE(reader.GetErrorText().empty()) << length;
    // Only the four bytes of the length have been consumed, which shows that the length was judged
    // before the frame's bytes were asked for.
    EXPECT_EQ(stream->Position(), static_cast<int64_t>(base.size() + 4)) << length;  // nothing of the frame read
  }
  // Truncated headers and garbage do not open.
  RecordingReader reader;
  // Three bytes hold the header's length and just one byte of the header itself.
  const std::string cut = base.substr(0, 3);
  EXPECT_FALSE(reader.Open(std::make_shared<MemoryStream>(cut.data(), cut.size())));
  EXPECT_FALSE(reader.Open(nullptr));
}

using testing_support::ClockedReplicator;

TEST(RecordingStreamTest, TheReplicatorKeeps32RecordersAndRecordsItsUpdates) {
  ClockedReplicator server;
  server.Init(nullptr, true);
  const ConnectionHandle key = MakeConnectionHandle(1, 0);
  const int32_t slot = server.AddClient(key);
  MemoryStream streams[kMaxRecorders];
  for (int32_t i = 0; i < kMaxRecorders; ++i) {
    // These handles were never added as clients: a recorder is kept by connection handle and needs
    // no client slot.
    ASSERT_TRUE(server.AddRecorderOnStream(MakeConnectionHandle(2 + static_cast<uint32_t>(i), 3), &streams[i], "r")) << i;
  }
  {
    LogCapture log;
    EXPECT_FALSE(server.AddRecorderOnStream(MakeConnectionHandle(99, 3), &streams[0], "33rd"));
    EXPECT_GT(log.Count(), 0u);
  }
  // The table is full at this point, so places must be freed before the recorder for the real
  // client can be added.
  for (int32_t i = 0; i < kMaxRecorders; ++i) server.RemoveRecorder(MakeConnectionHandle(2 + static_cast<uint32_t>(i), 3));
  EXPECT_EQ(server.FindRecorder(key), nullptr);

  MemoryStream out;
  ASSERT_TRUE(server.AddRecorderOnStream(key, &out, "server"));
  // The header has to be written before the update, because a recorder without one refuses
  // commands and the entity's creation would be lost.
  server.WriteRecorderHeader(key);
  ReplicatedTypeDesc desc;
  desc.typeId = 0x1234;
  desc.eventKindCount = 1;
  const TypeHandle type = server.RegisterType(desc);
  ASSERT_NE(type, 0u);
  const EntityHandle entity = server.CreateEntity(type, reinterpret_cast<void*>(0x10));
  ASSERT_NE(entity, 0u);
  std::vector<uint8_t> bytes(4096, 0);
  BitWriter writer;
  writer.Init(0);
  BitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
  writer.AttachBuffer(&view, 0, 0);
  ASSERT_TRUE(server.WriteClientUpdate(slot, 0, &writer));
  // Removing the recorder closes it, and that writes the frame still being filled together with
  // the end marker. The stream is complete only after this.
  server.RemoveRecorder(key);

  // The client records what it reads: the same frame.
  ClockedReplicator client;
  client.Init(nullptr, false);
  ASSERT_NE(client.RegisterType(desc), 0u);
  const int32_t clientSlot = client.AddClient(key);
  MemoryStream in;
  ASSERT_TRUE(client.AddRecorderOnStream(key, &in, "client"));
  client.WriteRecorderHeader(key);
  BitReader update;
  update.Init(0);
  ConstBitBufferView received{bytes.data(), static_cast<int32_t>(bytes.size())};
  // The reader is limited to the bits really written; the rest of the 4096-byte buffer is zero
  // filling and not part of the update.
  update.AttachBuffer(&received, 0, writer.BitsWritten());
  ASSERT_EQ(client.ReadClientUpdate(clientSlot, 0, &update), 0);
  // The client's own events are not recorded, and nothing waits for the
  // recorder however many it sends.
  {
    for (int32_t i = 0; i < 3; ++i) {
      EntityEventWriter w = client.BeginEntityEvent(client.HandleOf(client.EntityAtPosition(0)), 0);
      client.CommitEntityEvent(&w);
      std::vector<uint8_t> eventBytes(256, 0);
      BitWriter eventWriter;
      eventWriter.Init(0);
      BitBufferView eventView{eventBytes.data(), static_cast<int32_t>(eventBytes.size())};
      eventWriter.AttachBuffer(&eventView, 0, 0);
      EXPECT_TRUE(client.WriteServerEventUpdate(clientSlot, &eventWriter, i + 1));
    }
    EXPECT_EQ(client.PendingRecordCount(clientSlot), 0u);
  }
  client.RemoveRecorder(key);

  RecordingReader reader;
  ASSERT_TRUE(reader.Open(Over(out)));
  const RecordedFrame* frame = reader.ReadFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->timems(), 100u);
  ASSERT_EQ(frame->commands_size(), 1);
  EXPECT_EQ(frame->commands(0).kind(), recording::ObjectCreated);
  EXPECT_EQ(frame->commands(0).objectcreated().objectid(), entity);
  EXPECT_GT(BitCountOf(frame->commands(0).objectcreated().payload()), 0u);
  // Kept as bytes because the reader moves on with the next ReadFrame, while the comparison with
  // the client's frame comes later.
  const std::string sentFrame = frame->SerializeAsString();
  EXPECT_EQ(reader.ReadFrame(), nullptr);
  RecordingReader clientReader;
  ASSERT_TRUE(clientReader.Open(Over(in)));
  const RecordedFrame* readFrame = clientReader.ReadFrame();
  ASSERT_NE(readFrame, nullptr);
  // Equal bytes mean that the client recorded the server's time, object id and payload as
  // received, not values of its own.
  EXPECT_EQ(readFrame->SerializeAsString(), sentFrame);
}

TEST(RecordingStreamTest, AReplicatorRecordsIntoAFileThatReadsBack) {
  testing::TempFolder folder("recording-file");
  ASSERT_TRUE(folder.Ok());
  const std::string path = folder.Path("connection.rec");
  ClockedReplicator server;
  server.Init(nullptr, true);
  const ConnectionHandle key = MakeConnectionHandle(1, 0);
  server.AddClient(key);
  ASSERT_TRUE(server.AddRecorder(key, path));
  ASSERT_NE(server.FindRecorder(key), nullptr);
  EXPECT_TRUE(server.FindRecorder(key)->IsOpen());
  EXPECT_FALSE(server.AddRecorder(key, path));  // one per connection
  server.WriteRecorderHeader(key);
  // The recorder has to let go of the file with everything written before the same path is opened
  // for reading.
  server.RemoveRecorder(key);

  auto file = std::make_shared<FileStream>();
  ASSERT_TRUE(file->OpenOnPath(path, FileStream::ModeRead));
  RecordingReader reader;
  ASSERT_TRUE(reader.Open(file));
  EXPECT_EQ(reader.Header().marker(), kRecordingMarker);
  // Closed with the stamp a new recorder starts with: one (empty) last frame.
  const RecordedFrame* frame = reader.ReadFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->commands_size(), 0);
  EXPECT_EQ(reader.ReadFrame(), nullptr);
  EXPECT_TRUE(reader.GetErrorText().empty());
}

TEST(RecordingStreamTest, APayloadPastTheLimitClosesTheRecording) {
  MemoryStream out;
  Recorder recorder;
  recorder.OpenStream(&out, "large");
  recorder.WriteHeader();
  std::vector<uint8_t> huge(recording_limits::kMaxFrameBytes, 0);
  // The payload alone takes up kMaxFrameBytes bytes, before the command and frame around it add
  // any of their own.
  BitSpan span{huge.data(), static_cast<int32_t>(huge.size()), 0, static_cast<int32_t>(huge.size()) * 8};
  LogCapture log;
  // Going past the limit ends the whole recording instead of skipping one command. The caller's
  // span is emptied here too, as it is on success and on a refusal before the header.
  EXPECT_EQ(recorder.AddObjectState(1, 0, &span), nullptr);
  EXPECT_FALSE(recorder.IsOpen());
  EXPECT_EQ(span.data, nullptr);
  EXPECT_GT(log.Count(), 0u);
}

}  // namespace
}  // namespace engine
