/*
 * Replays a fixed sequence of start-up writes for the UI runtime's statics. RunUiRuntimeSteps
 * walks UiStartupSteps from front to back, and RunStep maps each entry to a helper that works on
 * the shared tables, matrices and object slots. The helpers take their targets as parameters and
 * check limits themselves where they have any; a refused step is skipped without stopping the
 * sequence. Only the numbered objects are registered for cleanup with the GlobalsRun. The sequence
 * is meant for a single pass, since a second one would build the objects and register their exit
 * routines again.
 */
#include "middleware/ui/ui_runtime_startup.h"

#include <cstring>

namespace engine::middleware {

// Zero-initialised slots that StartNumberedObject fills one by one. SummarizeUiRuntime reads each
// slot's built mark to tell which are in use.
constinit UiNumberedSlot UiNumberedObjects[UiNumberedObjectCount] = {};

// 303 records in 26 runs; the run of stride 2 leaves the records between its
// own untouched, the run of reference 1 is the one that uses the second
// shared type reference, and the five runs with a full form also write the
// other fields of their first records.
const UiRecordRun UiRecordRuns[UiRecordRunCount] = {
    {0, 0, 41, 1, 0, 0},  {0, 41, 38, 1, 0, 0}, {1, 0, 3, 1, 0, 1},   {1, 3, 30, 1, 0, 0},  {1, 34, 2, 1, 0, 2},
    {1, 37, 25, 1, 0, 0}, {1, 62, 20, 1, 0, 0}, {2, 0, 18, 1, 0, 0},  {2, 18, 2, 1, 0, 2},  {2, 21, 16, 1, 0, 0},
    {2, 37, 14, 1, 0, 0}, {2, 51, 12, 1, 0, 0}, {2, 63, 11, 1, 0, 0}, {2, 74, 10, 1, 1, 0}, {3, 0, 2, 1, 0, 2},
    {3, 3, 9, 1, 0, 0},   {3, 12, 9, 2, 0, 0},  {3, 30, 8, 1, 0, 0},  {3, 38, 7, 1, 0, 0},  {3, 45, 2, 1, 0, 2},
    {3, 48, 7, 1, 0, 0},  {3, 55, 6, 1, 0, 0},  {3, 61, 5, 1, 0, 0},  {3, 66, 4, 1, 0, 0},  {3, 70, 1, 1, 0, 0},
    {3, 72, 1, 1, 0, 0},
};

namespace {

// Only Numbered and Records use the step's index, as an object number and as a position in
// UiRecordRuns. The other kinds act on fixed targets and carry 0.
enum class UiStep : uint8_t { Identity3, Identity4, Numbered, Records, FloatRows, Numbers, Startup, Attach };
// The index is a single byte, enough for the 11 objects and the 26 runs.
struct UiStartupStep {
  UiStep kind;
  uint8_t index;
};

// The runtime's steps in the order its units run them: identity writes in
// several units, the numbered objects in the order 1, 3, 9, 4, 10, 8, 6, 2,
// 7, 5, 0, and the record runs between them.
constexpr UiStartupStep UiStartupSteps[] = {
    {UiStep::Identity3, 0}, {UiStep::Numbered, 1},   {UiStep::Records, 0},   {UiStep::Records, 1},
    {UiStep::Identity4, 0}, {UiStep::Numbered, 3},   {UiStep::Records, 2},   {UiStep::Records, 3},
    {UiStep::Identity3, 0}, {UiStep::Numbered, 9},   {UiStep::Records, 4},   {UiStep::FloatRows, 0},
    {UiStep::Records, 5},   {UiStep::Numbered, 4},   {UiStep::Identity3, 0}, {UiStep::Records, 6},
    {UiStep::Numbered, 10}, {UiStep::Records, 7},    {UiStep::Records, 8},   {UiStep::Identity4, 0},
    {UiStep::Numbered, 8},  {UiStep::Records, 9},    {UiStep::Records, 10},  {UiStep::Numbers, 0},
    {UiStep::Identity3, 0}, {UiStep::Numbered, 6},   {UiStep::Records, 11},  {UiStep::Records, 12},
    {UiStep::Numbered, 2},  {UiStep::Records, 13},   {UiStep::Identity3, 0}, {UiStep::Records, 14},
    {UiStep::Numbered, 7},  {UiStep::Records, 15},   {UiStep::Records, 16},  {UiStep::Identity4, 0},
    {UiStep::Startup, 0},   {UiStep::Records, 17},   {UiStep::Numbered, 5},  {UiStep::Records, 18},
    {UiStep::Records, 19},  {UiStep::Identity3, 0},  {UiStep::Records, 20},  {UiStep::Records, 21},
    {UiStep::Numbered, 0},  {UiStep::Records, 22},   {UiStep::Records, 23},  {UiStep::Identity3, 0},
    {UiStep::Records, 24},  {UiStep::Records, 25},   {UiStep::Attach, 0},    {UiStep::Identity4, 0},
};

// Results of the helpers are not looked at, so a numbered object that could not be built or a copy
// that was refused leaves its target as it was and the next step follows. Indices are used
// unchecked and must fit UiNumberedObjects and UiRecordRuns.
void RunStep(GlobalsRun& run, const UiStartupStep& step) {
  switch (step.kind) {
    case UiStep::Identity3:
      // This step occurs several times in the sequence and always writes the same values. A repeat
      // puts the matrix back to identity if anything changed it since the previous write.
      WriteIdentityRows(UiIdentityRows3, 3);
      break;
    case UiStep::Identity4:
      WriteIdentityRows(UiIdentityRows4, 4);
      break;
    case UiStep::Numbered:
      // The same index selects the slot and is passed as the object's number, so object n always
      // lives in slot n.
      StartNumberedObject(run, UiNumberedObjects[step.index], step.index);
      break;
    case UiStep::Records: {
      // The run names its own table, so one step index is enough to find both the table and the
      // records in it.
      const UiRecordRun& records = UiRecordRuns[step.index];
      FillRecordRun(UiRecordTables[records.table], records);
      break;
    }
    case UiStep::FloatRows:
      // The target row is a byte read from the glyph table when the step runs, not a constant. If
      // that row and the next do not both fit, CopyFloatRows writes nothing.
      CopyFloatRows(UiFloatRows, UiFloatRowCount, UiGlyphEntries[0][0], UiFloatRowSource);
      break;
    case UiStep::Numbers:
      // The three values come from function calls, made in this order and stored when the step
      // runs.
      UiNumberStatics[0] = UiFirstNumber();
      UiNumberStatics[1] = UiSecondNumber();
      UiNumberStatics[2] = UiThirdNumber();
      // The length is that of the destination, so the constant must be at least as large; a larger
      // one would be cut off.
      std::memcpy(UiBlockStatic, UiBlockConstant, sizeof(UiBlockStatic));
      break;
    case UiStep::Startup:
      // Comes after record runs 0 to 16 and before runs 17 to 25, so the called routine finds the
      // later records not yet filled by this sequence.
      UiRuntimeStartup();
      break;
    case UiStep::Attach:
      // By this point all record runs and all eleven numbered object steps have been carried out;
      // only one more identity write follows. The query id is obtained first because it is an
      // argument of the attach call.
      UiRuntimeAttach(UiRuntimeQueryId(), &UiAttachTarget);
      break;
  }
}

}  // namespace

// Puts 1 where row and column are equal. With three rows the fourth column is therefore all 0;
// with four rows the last row is 0, 0, 0, 1. The caller must supply at least rowCount rows, and a
// count of 0 writes nothing.
void WriteIdentityRows(float (*rows)[4], int32_t rowCount) {
  for (int32_t r = 0; r < rowCount; ++r)
    for (int32_t c = 0; c < 4; ++c) rows[r][c] = r == c ? 1.0f : 0.0f;
}

// The slot passed in must stay valid until the exit routines run, because its address is kept for
// that.
bool StartNumberedObject(GlobalsRun& run, UiNumberedSlot& slot, int32_t number) {
  // Leaving here on failure keeps the exit routine from being registered for a slot that holds no
  // object.
  if (!BuildUiNumberedObject(&slot, number)) return false;
  run.AtExit(&DestroyUiNumberedObject, &slot);
  return true;
}

// Sets the shared type reference on a spaced run of records and, for the full forms, writes
// further fields of the first three records from `first`. A run that does not fit is skipped as a
// whole, so a table never holds half a run.
void FillRecordRun(UiTableRecord* table, const UiRecordRun& run) {
  // Any non-zero value selects the second reference, so the index cannot leave the two-element
  // range.
  const void* reference = UiTypeReferences[run.reference != 0 ? 1 : 0];
  // A stride of 0 counts as 1; otherwise every pass of the loop would write the same record.
  const int32_t stride = run.stride != 0 ? run.stride : 1;
  // The index of the last record to be written. The run with first 12, count 9 and stride 2 gives
  // 12 + 8 * 2 = 28, touching 12, 14 and so on up to 28. The bytes are widened to int before the
  // arithmetic, so it cannot wrap at 255.
  const int32_t last = run.first + (run.count - 1) * stride;
  // The count is tested because a count of 0 makes `last` lie before the run and would pass the
  // size test. The highest index in UiRecordRuns is 83 (first 74, count 10), so a table size below
  // 84 would make that run disappear without notice.
  if (run.count == 0 || last >= UiRecordTableSize) return;
  for (int32_t k = 0; k < run.count; ++k) table[run.first + k * stride].typeRef = reference;
  // The full forms reach `first` + 2 even when the run counts only two records, so the earlier
  // test on `last` does not cover them. If the third record does not fit, the type references
  // written above stay and the rest is left out.
  if (run.full == 0 || run.first + 2 >= UiRecordTableSize) return;
  // The three records are adjacent whatever the stride is, so a full form makes sense only for a
  // run of stride 1.
  UiTableRecord& first = table[run.first];
  UiTableRecord& second = table[run.first + 1];
  UiTableRecord& third = table[run.first + 2];
  // The first two records get the same function and constant but separate data elements, 0 and 1.
  // The word of the first record is not written by either form.
  for (UiTableRecord* record : {&first, &second}) {
    record->zero = 0;
    record->function = &UiRecordFunction;
    record->data = &UiRecordData[record == &first ? 0 : 1];
    record->constant = &UiRecordConstant;
  }
  // The forms differ in the third record. Form 1 gives it the first shared reference, whichever
  // one the run uses. Form 2 clears its reference: the run at 34 with count 2 types records 34 and
  // 35 and leaves 36 null, and the next run in that table starts at 37, so it does not overwrite
  // it.
  if (run.full == 1) {
    second.word = 0x240;
    third.typeRef = UiTypeReferences[0];
    third.word = 0x240;
  } else {
    second.word = 0x3FFE00;
    third.typeRef = nullptr;
    third.word = 0x10;
  }
  // Common to both forms. The third record gets no function, data or constant, unlike the first
  // two.
  third.zero = 0;
}

// Uses the fact that rows of a two-dimensional float array are contiguous: eight floats starting
// at row k also fill row k + 1. The source must hold at least eight floats and must not overlap
// the target.
bool CopyFloatRows(float (*rows)[4], int32_t rowCount, uint8_t k, const float* source) {
  // With four rows, k = 2 passes (3 is below 4) and fills rows 2 and 3, while k = 3 is refused.
  // Widening k first lets 255 become 256 in the sum, and a row count of 0 or less refuses every k.
  if (rows == nullptr || source == nullptr || static_cast<int32_t>(k) + 1 >= rowCount) return false;
  std::memcpy(rows[k], source, 8 * sizeof(float));
  return true;
}

// Counts what is in the tables now, not what the steps attempted, so a failed object or a skipped
// run shows up as a lower number.
UiRuntimeSummary SummarizeUiRuntime() {
  UiRuntimeSummary summary;
  for (UiNumberedSlot& slot : UiNumberedObjects)
    if (slot.built) ++summary.numberedObjects;
  // Looks at every record of every table. A third record whose reference the second full form
  // cleared is not counted, although a step wrote it.
  for (const auto& table : UiRecordTables)
    for (const UiTableRecord& record : table)
      if (record.typeRef != nullptr) ++summary.typedRecords;
  return summary;
}

// Order is the array order. Keep it when editing the table: the record runs, the objects and the
// two runtime calls are interleaved, and moving an entry changes what the runtime calls find
// already set.
void RunUiRuntimeSteps(GlobalsRun& run) {
  for (const UiStartupStep& step : UiStartupSteps) RunStep(run, step);
}

}  // namespace engine::middleware

namespace engine {

// Call it once per program run, since the steps include object construction and exit registration.
void BuildUiRuntimeGlobals(GlobalsRun& run) { middleware::RunUiRuntimeSteps(run); }

}  // namespace engine
