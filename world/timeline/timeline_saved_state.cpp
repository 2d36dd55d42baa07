// A running timeline captured into one keyed stream and restored from it
// (a side that joins late starts from the oldest snapshot and the saved
// calls), and the per-step checksum two sides compare.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "world/timeline/timeline_controller.h"

namespace engine {

namespace {

// SaveState and RestoreState must use these keys in the same order, so a field added to one needs
// its twin at the same place in the other. kCallRowKey serves both the stream calls and the
// scheduled calls.
constexpr FieldKey kConfigKey = FieldKey::Make(0x8cb6349fu);
constexpr FieldKey kDisplayTimeKey = FieldKey::Make(0xbb6dc6d9u);
constexpr FieldKey kTargetTimeKey = FieldKey::Make(0x83622904u);
constexpr FieldKey kStepLengthKey = FieldKey::Make(0xad900a46u);
constexpr FieldKey kMarkersKey = FieldKey::Make(0xf0d35c8au);
constexpr FieldKey kBaseStepKey = FieldKey::Make(0x235288b1u);
constexpr FieldKey kRowCountKey = FieldKey::Make(0x84b7a284u);
constexpr FieldKey kRowFreeKey = FieldKey::Make(0xdf6f9021u);
constexpr FieldKey kRowHandleKey = FieldKey::Make(0xdd436269u);
constexpr FieldKey kRowGenerationKey = FieldKey::Make(0x9974f12eu);
constexpr FieldKey kSlotCountKey = FieldKey::Make(0x18ba7385u);
constexpr FieldKey kConfirmedKey = FieldKey::Make(0x85d970a0u);
constexpr FieldKey kSimulatedKey = FieldKey::Make(0xa0fe69b9u);
constexpr FieldKey kStreamCallCountKey = FieldKey::Make(0x682e5ae4u);
constexpr FieldKey kProcessedKey = FieldKey::Make(0x51fb6571u);
constexpr FieldKey kCallRowKey = FieldKey::Make(0x168b9d7u);
constexpr FieldKey kStreamGenerationKey = FieldKey::Make(0xc8d4e54cu);
constexpr FieldKey kStreamBitCountKey = FieldKey::Make(0x4c6f3e01u);
constexpr FieldKey kStreamBitsKey = FieldKey::Make(0x9ebaca89u);
constexpr FieldKey kScheduledCountKey = FieldKey::Make(0x69b1696fu);
constexpr FieldKey kScheduledGenerationKey = FieldKey::Make(0x8189f2e0u);
constexpr FieldKey kScheduledStepKey = FieldKey::Make(0x1b813e7eu);
constexpr FieldKey kScheduledBitCountKey = FieldKey::Make(0x1847d738u);

BitStreamMessage kConfigWrite{"TimelineController::SaveState: the configuration object could not be written", -1};
BitStreamMessage kClockWrite{"TimelineController::SaveState: the clock or a counter could not be written", -1};
BitStreamMessage kRowWrite{"TimelineController::SaveState: the mover table could not be written", -1};
BitStreamMessage kSlotWrite{"TimelineController::SaveState: a frame slot or one of its calls could not be written", -1};
BitStreamMessage kConfigRead{"TimelineController::RestoreState: the configuration object could not be read", -1};
BitStreamMessage kSnapshotRead{"TimelineController::RestoreState: the saved snapshot could not be read", -1};
BitStreamMessage kClockRead{
    "TimelineController::RestoreState: the clock or a counter could not be read, or is out of its range", -1};
BitStreamMessage kRowRead{"TimelineController::RestoreState: the mover table could not be read, or its count is more than the state holds", -1};
BitStreamMessage kSlotRead{"TimelineController::RestoreState: a frame slot or one of its calls could not be read, or a count or bit count is more than the state holds", -1};
BitStreamMessage kCallSkip{"TimelineController::RestoreState: a scheduled call whose row is gone is longer than the rest of the saved state", -1};
BitStreamMessage kChecksumWrite{"TimelineController::StepChecksum: the step's snapshot does not fit the checksum buffer; the checksum covers what was written", -1};

// The fewest bits of one saved element: a row is its free flag; a slot two
// flags and two counts; a stream call and a scheduled call their counts.
constexpr int32_t kSlotMinBits = 2 + 3 * 32;
// Row, generation and bit count; the call's own bits may number zero, so they add nothing to the
// minimum.
constexpr int32_t kStreamCallMinBits = 3 * 32;
// As for a stream call, with the step as the fourth number.
constexpr int32_t kScheduledCallMinBits = 4 * 32;

// In bits this is 14745600, which still fits the int32_t that AttachBuffer is handed in
// SnapshotChecksum.
constexpr int32_t kChecksumBufferBytes = 1843200;

// A count read from the stream that it can hold, each element taking at
// least `minBits`; anything else is refused.
bool ReadCount(BitReader* reader, FieldKey key, int32_t minBits, int32_t cap, int32_t* out) {
  // Read into a local so that *out changes only when the count is accepted; the callers start
  // theirs at 0 and so loop over nothing after a refusal.
  int32_t n = 0;
  if (!reader->ReadInt32(key, 32, &n)) return false;
  // Refusing here keeps a bad count from driving a long loop of allocations. With 1000 bits left
  // and 98 bits per slot, 10 slots (980) pass and 11 (1078) do not.
  if (n < 0 || n > cap || static_cast<int64_t>(n) * minBits > reader->BitsLeft()) return false;
  *out = n;
  return true;
}

}  // namespace

// Hashes the stream from its end to its start: first the whole 32-bit words, last one first, then
// the whole bytes after them, again last one first, and finally the bit count. The order is part
// of the result, so both sides must run the same steps to get equal sums. A negative bit count is
// taken as 0 and gives the sum 0.
uint32_t TimelineStreamChecksum(const uint8_t* bytes, int32_t bitCount) {
  const uint32_t m = static_cast<uint32_t>(std::max(bitCount, 0));
  const uint32_t byteCount = m / 8;
  const uint32_t words = m / 32;
  uint32_t h = 0;
  for (uint32_t k = words; k-- > 0;) {
    // Putting the word together byte by byte, lowest first, gives the same value on any host byte
    // order and asks no alignment of the buffer.
    const uint8_t* w = bytes + 4 * k;
    h = h * 31u + (static_cast<uint32_t>(w[0]) | static_cast<uint32_t>(w[1]) << 8 |
                   static_cast<uint32_t>(w[2]) << 16 | static_cast<uint32_t>(w[3]) << 24);
  }
  // Takes the bytes that do not fill a word: 80 bits are 10 bytes and 2 words, so j runs over 9
  // and then 8.
  for (uint32_t j = byteCount; j-- > 4 * words;) h = h * 31u + bytes[j];
  const uint32_t mixed = m ^ (m >> 12) ^ (m >> 20);
  // Mixing in the length tells apart streams whose bytes hash alike. Eight zero bits leave h at 0
  // and give the sum 8; sixteen zero bits give mixed = 16, (16 ^ 2) >> 4 = 1 and 1 ^ 16 = 17.
  return h * 31u + (((mixed ^ (mixed >> 3)) >> 4) ^ mixed);
}

// Writes the configuration, the oldest snapshot, the clock, the rows and the frame slots, in the
// order RestoreState reads them. A failure is reported to the writer once per group and does not
// end the function, so the caller has to look at the writer to learn whether the state is whole.
void TimelineController::SaveState(BitWriter* writer) {
  if (!host_->WriteConfig(writer, kConfigKey, false)) writer->Fail(&kConfigWrite);
  // An empty ring saves an empty snapshot.
  if (snapshots_.empty()) {
    // RestoreState reads a snapshot at this place unconditionally, with no flag before it, so
    // something must be written here even when there is none to save.
    TimelineSnapshot().Write(writer);
  } else {
    snapshots_.front().Write(writer);
  }
  bool ok = writer->WriteFloat(kDisplayTimeKey, 32, displayTime_);
  // The write stands to the left of && so that it runs even when an earlier one failed; with the
  // operands swapped, the first failure would leave out the fields after it.
  ok = writer->WriteFloat(kTargetTimeKey, 32, targetTime_) && ok;
  ok = writer->WriteFloat(kStepLengthKey, 32, stepLength_) && ok;
  ok = writer->WriteInt32(kMarkersKey, 32, markersReceived_) && ok;
  ok = writer->WriteInt32(kBaseStepKey, 32, baseStep_) && ok;
  if (!ok) writer->Fail(&kClockWrite);

  // Free rows are written as well, one flag each, because the saved calls name their row by its
  // index: leaving out a free row 1 would turn row 2 into row 1 on the other side.
  ok = writer->WriteInt32(kRowCountKey, 32, static_cast<int32_t>(rows_.size()));
  for (size_t i = 0; i < rows_.size(); ++i) {
    // A row whose follower is no longer alive is saved as free, so the other side does not create
    // a follower for it.
    const bool free = rows_[i].IsFree() || !host_->FollowerAlive(*this, static_cast<int32_t>(i));
    ok = writer->WriteBool(kRowFreeKey, free) && ok;
    if (free) continue;
    ok = host_->WriteRowHandle(writer, kRowHandleKey, rows_[i].handle) && ok;
    ok = writer->WriteInt32(kRowGenerationKey, 32, rows_[i].generation) && ok;
  }
  if (!ok) writer->Fail(&kRowWrite);

  ok = writer->WriteInt32(kSlotCountKey, 32, static_cast<int32_t>(frames_.size()));
  for (const FrameSlot& slot : frames_) {
    ok = writer->WriteBool(kConfirmedKey, slot.confirmed) && ok;
    ok = writer->WriteBool(kSimulatedKey, slot.simulated) && ok;
    ok = writer->WriteInt32(kStreamCallCountKey, 32, static_cast<int32_t>(slot.streamCalls.size())) && ok;
    ok = writer->WriteInt32(kProcessedKey, 32, slot.processed) && ok;
    for (const StreamCall& call : slot.streamCalls) {
      ok = writer->WriteInt32(kCallRowKey, 32, call.row) && ok;
      ok = writer->WriteInt32(kStreamGenerationKey, 32, call.generation) && ok;
      // The bit count goes ahead of the bits because the reader sizes its byte buffer from it.
      ok = writer->WriteInt32(kStreamBitCountKey, 32, call.bitCount) && ok;
      ok = writer->WriteBitsAt(kStreamBitsKey, call.bytes.data(), 0, call.bitCount) && ok;
    }
    ok = writer->WriteInt32(kScheduledCountKey, 32, static_cast<int32_t>(slot.scheduledCalls.size())) && ok;
    for (const ScheduledCall& call : slot.scheduledCalls) {
      ok = writer->WriteInt32(kCallRowKey, 32, call.row) && ok;
      ok = writer->WriteInt32(kScheduledGenerationKey, 32, call.generation) && ok;
      ok = writer->WriteInt32(kScheduledStepKey, 32, call.step) && ok;
      ok = writer->WriteInt32(kScheduledBitCountKey, 32, call.bitCount) && ok;
      // The packed call carries its own tags: its bits follow untagged.
      const uint8_t mode = writer->modeByte;
      writer->modeByte = 0;
      ok = writer->WriteBitsAt(FieldKey{}, call.bytes.data(), 0, call.bitCount) && ok;
      // Put back before the next keyed field, which the reader expects in the stream's own mode.
      writer->modeByte = mode;
    }
  }
  if (!ok) writer->Fail(&kSlotWrite);
  writer->ReleaseErrorText();
}

// Replaces the whole running state with the one SaveState wrote. The order matters beyond the
// stream's layout: the step script is rebuilt from the restored snapshot and base step, and the
// rows must be in place before the frame slots, because RowAccepts decides which scheduled calls
// are kept. Nothing is rolled back on failure; errors are reported to the reader.
void TimelineController::RestoreState(BitReader* reader) {
  if (!host_->ReadConfig(reader, kConfigKey)) reader->Fail(&kConfigRead);

  // The ring ends up with exactly one snapshot, even if reading it fails, so the
  // snapshots_.front() used for the step script below refers to a real element.
  snapshots_.clear();
  snapshots_.emplace_back();
  if (!snapshots_.back().Read(reader)) reader->Fail(&kSnapshotRead);
  snapshots_.back().owner = this;

  // The clock comes from another side: the steps the next advance runs
  // follow from it (the display time over the step length, up to the
  // markers past the base step), so a clock out of range keeps the one the
  // controller had.
  float displayTime = 0.0f, targetTime = 0.0f, stepLength = 0.0f;
  int32_t markers = 0, baseStep = 0;
  bool ok = reader->ReadFloat(kDisplayTimeKey, 32, &displayTime);
  ok = reader->ReadFloat(kTargetTimeKey, 32, &targetTime) && ok;
  ok = reader->ReadFloat(kStepLengthKey, 32, &stepLength) && ok;
  ok = reader->ReadInt32(kMarkersKey, 32, &markers) && ok;
  ok = reader->ReadInt32(kBaseStepKey, 32, &baseStep) && ok;
  // The finite tests are needed beside the comparisons, since positive infinity also passes >= 0.
  // The last test bounds the catch-up: base step 100 with 160 markers is 60 steps, which must not
  // exceed kTimelineMaxRestoredSteps.
  ok = ok && std::isfinite(displayTime) && displayTime >= 0.0f && std::isfinite(targetTime) && targetTime >= 0.0f &&
       std::isfinite(stepLength) && stepLength >= kTimelineMinStepLength && baseStep >= 0 && markers >= baseStep &&
       static_cast<int64_t>(markers) - baseStep <= kTimelineMaxRestoredSteps;
  // The five values take effect together or not at all; a new base step beside an old marker count
  // could break markers >= baseStep.
  if (ok) {
    displayTime_ = displayTime;
    targetTime_ = targetTime;
    stepLength_ = stepLength;
    markersReceived_ = markers;
    baseStep_ = baseStep;
  } else {
    reader->Fail(&kClockRead);
  }

  // The old followers are released while their rows still stand, because the host is given the
  // row's index; only after that may the row be reset and the table cleared.
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (!rows_[i].IsFree() && host_->FollowerAlive(*this, static_cast<int32_t>(i)))
      host_->ReleaseRow(*this, static_cast<int32_t>(i));
    ResetRow(i, MoverRow{});
  }
  rows_.clear();
  int32_t rowCount = 0;
  if (!ReadCount(reader, kRowCountKey, 1, kTimelineMaxRows, &rowCount)) {
    reader->Fail(&kRowRead);
    rowCount = 0;
  }
  for (int32_t i = 0; i < rowCount && !reader->errorFlag; ++i) {
    // The row is added before its flag is read, so a free row still takes up its index and the
    // rows after it keep theirs.
    rows_.emplace_back();
    bool free = true;
    if (!reader->ReadBool(kRowFreeKey, &free)) {
      reader->Fail(&kRowRead);
      break;
    }
    if (free) continue;
    int32_t handle = 0;
    int32_t generation = -1;
    if (!host_->ReadRowHandle(reader, kRowHandleKey, &handle)) {
      reader->Fail(&kRowRead);
      break;
    }
    const int32_t follower = host_->CreateFollower(*this, i, handle);
    // Read even when no follower could be made, so that the next row starts at the right bit. The
    // result is looked at only after the row is filled: the follower exists by then, and without a
    // row naming it the release loop above could not find it on a later restore.
    const bool read = reader->ReadInt32(kRowGenerationKey, 32, &generation);
    if (follower != 0) {
      rows_[static_cast<size_t>(i)] = {follower, handle, generation, {}};
      host_->OnRowFilled(*this, i);
    }
    if (!read) {
      reader->Fail(&kRowRead);
      break;
    }
  }

  if (host_->StepScriptAlive()) host_->ReleaseStepScript();
  // The step script is rebuilt with the base step as the current one, the step the oldest snapshot
  // stands for; the field goes to -1 once that is done. After a refused clock this is the base
  // step the controller already had.
  currentStep_ = baseStep_;
  RestoreStepScript(snapshots_.front());
  currentStep_ = -1;

  frames_.clear();
  int32_t slotCount = 0;
  if (!reader->errorFlag && !ReadCount(reader, kSlotCountKey, kSlotMinBits, 1 << 20, &slotCount)) {
    reader->Fail(&kSlotRead);
    slotCount = 0;
  }
  for (int32_t s = 0; s < slotCount && !reader->errorFlag; ++s) {
    FrameSlot& slot = frames_.emplace_back();
    bool confirmed = false, simulated = false;
    int32_t streamCount = 0;
    // These reads stop at the first failure, leaving streamCount at 0 if its own read is not
    // reached or is refused.
    ok = reader->ReadBool(kConfirmedKey, &confirmed) && reader->ReadBool(kSimulatedKey, &simulated) &&
         ReadCount(reader, kStreamCallCountKey, kStreamCallMinBits, 1 << 20, &streamCount) &&
         reader->ReadInt32(kProcessedKey, 32, &slot.processed);
    slot.confirmed = confirmed;
    slot.simulated = simulated;
    for (int32_t k = 0; ok && k < streamCount; ++k) {
      StreamCall call;
      ok = reader->ReadInt32(kCallRowKey, 32, &call.row) &&
           reader->ReadInt32(kStreamGenerationKey, 32, &call.generation) &&
           reader->ReadInt32(kStreamBitCountKey, 32, &call.bitCount) && call.bitCount >= 0 &&
           call.bitCount <= reader->BitsLeft();
      if (!ok) break;
      // Rounded up to whole bytes, so 13 bits take 2. The bit count was held against BitsLeft just
      // before, which keeps the allocation within what the stream can fill, and widening before
      // adding 7 keeps the sum from overflowing.
      call.bytes.assign((static_cast<size_t>(call.bitCount) + 7) / 8, 0);
      ok = reader->ReadBitsAt(kStreamBitsKey, call.bytes.data(), 0, call.bitCount);
      if (ok) slot.streamCalls.push_back(std::move(call));
    }
    // Clamped to the calls that were really kept, so it stays a valid position among them: a saved
    // 5 with 3 calls becomes 3. It has to wait until the list is complete.
    slot.processed = std::clamp(slot.processed, 0, static_cast<int32_t>(slot.streamCalls.size()));
    int32_t scheduledCount = 0;
    ok = ok && ReadCount(reader, kScheduledCountKey, kScheduledCallMinBits, 1 << 20, &scheduledCount);
    for (int32_t k = 0; ok && k < scheduledCount; ++k) {
      ScheduledCall call;
      ok = reader->ReadInt32(kCallRowKey, 32, &call.row) &&
           reader->ReadInt32(kScheduledGenerationKey, 32, &call.generation) &&
           reader->ReadInt32(kScheduledStepKey, 32, &call.step) &&
           reader->ReadInt32(kScheduledBitCountKey, 32, &call.bitCount);
      if (!ok) break;
      // Tested ahead of the row check because both ways on need it: Skip moves by this count and
      // the buffer is sized from it.
      if (call.bitCount < 0 || call.bitCount > reader->BitsLeft()) {
        reader->Fail(&kCallSkip);
        ok = false;
        break;
      }
      // A call is kept only while its row still takes it.
      if (call.row != -1 && !RowAccepts(call.row, call.generation)) {
        // The dropped call's bits still have to be passed over, or the next call's row would be
        // read from the middle of them. A call with row -1 belongs to no row and is kept without
        // this test.
        reader->Skip(call.bitCount);
        continue;
      }
      call.bytes.assign((static_cast<size_t>(call.bitCount) + 7) / 8, 0);
      // Mirrors SaveState, which wrote these bits with the mode at 0; the mode is put back
      // straight after, whether or not the read worked, for the keyed fields that follow.
      const uint8_t mode = reader->modeByte;
      reader->modeByte = 0;
      ok = reader->ReadBitsAt(FieldKey{}, call.bytes.data(), 0, call.bitCount);
      reader->modeByte = mode;
      if (ok) slot.scheduledCalls.push_back(std::move(call));
    }
    if (!ok) reader->Fail(&kSlotRead);
  }
  reader->ReleaseErrorText();
}

uint32_t TimelineController::StepChecksum(int32_t step) {
  // The ring's first snapshot is the base step's, so with base step 100, step 105 is
  // snapshots_[5]. Widening first keeps the subtraction from overflowing, and a step outside the
  // ring gives 0.
  const int64_t k = static_cast<int64_t>(step) - baseStep_;
  if (k < 0 || k >= static_cast<int64_t>(snapshots_.size())) return 0;
  return SnapshotChecksum(snapshots_[static_cast<size_t>(k)]);
}

// Writes the snapshot and then the configuration into a scratch buffer, through the same Write
// that SaveState uses, and hashes the bits that came out. The sum therefore depends on the
// stream's layout as well as on the state.
uint32_t TimelineController::SnapshotChecksum(const TimelineSnapshot& snapshot) {
  // One buffer for every checksum, used on the script thread; a mutex keeps
  // two threads from sharing it.
  static std::mutex lock;
  static std::vector<uint8_t> buffer(kChecksumBufferBytes, 0);
  std::lock_guard<std::mutex> guard(lock);
  BitWriter writer;
  // The mode is the record writer's; two sides whose modes differ could write different bits for
  // the same state.
  writer.Init(recordWriter_.modeByte);
  BitBufferView view{buffer.data(), kChecksumBufferBytes};
  writer.AttachBuffer(&view, 0, kChecksumBufferBytes * 8);
  snapshot.Write(&writer);
  if (!host_->WriteConfig(&writer, kConfigKey, true)) writer.Fail(&kChecksumWrite);
  if (writer.errorFlag) writer.Fail(&kChecksumWrite);
  const int32_t bits = writer.BitsWritten();
  const uint32_t sum = TimelineStreamChecksum(buffer.data(), bits);
  // Zeroes the bytes just used and one more, so the next checksum starts on a clean buffer without
  // clearing all of it: 20 bits clear (20 + 7) / 8 + 1 = 4 bytes. The minimum keeps a full
  // buffer's extra byte inside the vector.
  std::fill(buffer.begin(), buffer.begin() + std::min((bits + 7) / 8 + 1, kChecksumBufferBytes), 0);
  writer.ReleaseErrorText();
  return sum;
}

}  // namespace engine
