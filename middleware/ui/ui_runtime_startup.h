#pragma once
// The start-up state of the UI movie runtime: the identity transforms, the
// eleven numbered objects, the type references of its table records, two
// float rows, number constants and two start-up calls, set by one globals
// run (engine::BuildUiRuntimeGlobals) in the order of UiStartupSteps.
#include <cstdint>

#include "core/globals/startup_globals.h"
#include "platform/uimovie/ui_runtime_statics.h"

namespace engine::middleware {

inline constexpr int32_t UiNumberedObjectCount = 11;
// The objects, by number.
extern constinit UiNumberedSlot UiNumberedObjects[UiNumberedObjectCount];

// One run of consecutive records of a table whose type reference a step
// fills: `count` records, every `stride`-th from `first`.
struct UiRecordRun {
  uint8_t table;
  uint8_t first;
  uint8_t count;
  uint8_t stride;
  uint8_t reference;  // which shared type reference
  uint8_t full;       // 0, 1 (the first full form) or 2 (the later form)
};
inline constexpr int32_t UiRecordRunCount = 26;
extern const UiRecordRun UiRecordRuns[UiRecordRunCount];

// Writes the identity values into a transform of `rows` rows of four.
void WriteIdentityRows(float (*rows)[4], int32_t rowCount);
// Builds the numbered object of that number in its slot and registers its
// exit routine.
bool StartNumberedObject(GlobalsRun& run, UiNumberedSlot& slot, int32_t number);
// Fills one run of records of `table` (UiRecordTableSize records).
void FillRecordRun(UiTableRecord* table, const UiRecordRun& run);
// Copies eight floats into rows k and k + 1 when both lie inside the table;
// false (nothing written) otherwise.
bool CopyFloatRows(float (*rows)[4], int32_t rowCount, uint8_t k, const float* source);

struct UiRuntimeSummary {
  int32_t numberedObjects = 0;
  int32_t typedRecords = 0;
};
UiRuntimeSummary SummarizeUiRuntime();

void RunUiRuntimeSteps(GlobalsRun& run);

}  // namespace engine::middleware

namespace engine {
void BuildUiRuntimeGlobals(GlobalsRun& run);
}  // namespace engine
