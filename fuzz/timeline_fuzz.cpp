// The timeline's readers of peer bits: the channel hub's messages, the
// controller's record stream (followed by an advance, so that whatever the
// records filed runs), the controller's saved state (advanced after the
// restore), the snapshot's keyed form (stepped after a good read) and a
// cell grid's (stepped with the movers its pieces name). The first byte
// picks the reader.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "world/timeline/bit_channel.h"
#include "world/timeline/cell_grid.h"
#include "world/timeline/timeline_controller.h"
#include "world/timeline/timeline_demo.h"

namespace {

using namespace engine;

class SilentSource : public BitChannelSource {
 public:
  void WriteInitialState(BitWriter*) override {}
  void WriteUpdates(BitWriter*) override {}
  void Receive(BitReader* reader, bool) override { reader->Skip(reader->BitsLeft()); }
};

class CountingSession : public MessageSession {
 public:
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kMessageBufferBytes, 0);
  void GetPeerFlagByte(uint8_t* out, int32_t) override { *out = 0; }
  uint8_t* MessageBuffer(int32_t) override { return buffer.data(); }
  int32_t IdEntryCount() const override { return 4; }
  int32_t IdEntryKey(int32_t) const override { return static_cast<int32_t>(kBitChannelMessageKey); }
};

class DropSender : public BitChannelSender {
 public:
  void SendMessage(uint32_t, const BitWriter&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const uint8_t pick = data[0];
  ++data;
  --size;
  if ((pick & 1) == 0) {
    static CountingSession session;
    static DropSender sender;
    BitChannelHub hub;
    hub.Bind(&session, 0, &sender, (pick & 2) != 0);
    SilentSource source;
    hub.RegisterChannel("timeline", &source);
    const int32_t peer = hub.AddPeer(33);
    // Several messages in a row: the input is cut at each 0xff byte.
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
      if (i < size && data[i] != 0xff) continue;
      BitReader reader;
      reader.Init(0);
      ConstBitBufferView view{data + start, static_cast<int32_t>(i - start)};
      reader.AttachBuffer(&view, 0, static_cast<int32_t>(i - start) * 8);
      hub.OnMessage(&reader, peer);
      reader.ReleaseErrorText();
      start = i + 1;
      hub.Run(static_cast<float>(i));
    }
    return 0;
  }
  if ((pick & 2) != 0) {
    BitReader reader;
    reader.Init(static_cast<uint8_t>((pick >> 2) & 3));
    ConstBitBufferView view{data, static_cast<int32_t>(size)};
    reader.AttachBuffer(&view, 0, static_cast<int32_t>(size) * 8);
    TimelineSnapshot snapshot;
    if ((pick & 0x10) != 0) {
      // A cell grid read alone, then stepped with movers hosted by it as
      // its pieces name them.
      auto grid = std::make_unique<CellGrid>();
      grid->gridIndex = 0;
      if (grid->Read(&reader)) {
        for (const GridPiece& piece : grid->pieces) {
          if (piece.moverIndex < 0 || piece.moverIndex > 64) continue;
          Mover& m = snapshot.EnsureMover(piece.moverIndex, 0.5f, 1.0f);
          m.position = grid->CellToWorldAt(piece.cell, true);
          m.state = static_cast<int32_t>(MoverState::Hosted);
          m.hostKind = kHostGrid;
          m.hostIndex = 0;
          m.hostSlot = piece.pieceIndex;
          m.overridePitch = (piece.state & 1) != 0 ? 1 : 0;
          m.sweptFlag = (piece.state & 2) != 0 ? 1 : 0;
        }
        snapshot.grids.emplace_back(std::move(grid));
        for (int i = 0; i < 3; ++i) snapshot.Step(0.15f);
      }
    } else if (snapshot.Read(&reader)) {
      snapshot.Step(0.15f);
    }
    reader.ReleaseErrorText();
    ClearReaderErrorText();
    return 0;
  }
  static BitChannelHub hub;
  DemoScriptHost host;
  TimelineController controller(&host);
  controller.Start(&hub, "timeline", 0.15f, 0.0f);
  if ((pick & 4) != 0) {
    BitReader reader;
    reader.Init(static_cast<uint8_t>((pick >> 3) & 3));
    ConstBitBufferView view{data, static_cast<int32_t>(size)};
    reader.AttachBuffer(&view, 0, static_cast<int32_t>(size) * 8);
    controller.RestoreState(&reader);
  } else {
    controller.SetReceived(data, static_cast<int32_t>(size), static_cast<int32_t>(size) * 8);
    controller.ParseReceived();
  }
  for (int i = 0; i < 4; ++i) controller.Advance(0.2f);
  controller.Stop();
  ClearReaderErrorText();
  ClearWriterErrorText();
  return 0;
}
