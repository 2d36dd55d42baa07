/*
 * Holds the runtime's static state and the small routines that fill or report it. A numbered
 * object is built in place inside a caller's slot: the number picks a class through a table, the
 * base constructor journals the number, and the slot's flag records that an object lives there.
 * Destruction runs through the same flag and a second journal. The journals and the attachment
 * record are plain globals with no locking.
 */
#include "platform/uimovie/ui_runtime_statics.h"

#include <new>

namespace engine {

// Constant-initialized to zero, so no dynamic initializer of this file can run late and wipe
// values written before the program entry.
constinit float UiIdentityRows3[3][4] = {};
constinit float UiIdentityRows4[4][4] = {};

namespace {

class FirstNumbered final : public UiNumberedObject {
 public:
  using UiNumberedObject::UiNumberedObject;
  int32_t ClassIndex() const override { return 0; }
};
class SecondNumbered final : public UiNumberedObject {
 public:
  using UiNumberedObject::UiNumberedObject;
  int32_t ClassIndex() const override { return 1; }
};
class ThirdNumbered final : public UiNumberedObject {
 public:
  using UiNumberedObject::UiNumberedObject;
  int32_t ClassIndex() const override { return 2; }
};
class FourthNumbered final : public UiNumberedObject {
 public:
  using UiNumberedObject::UiNumberedObject;
  int32_t ClassIndex() const override { return 3; }
};
// One check covers all four classes, since none adds a field to the base.
static_assert(sizeof(FourthNumbered) <= sizeof(UiNumberedSlot::bytes));

// Indexed by number; the values must agree with the switch in BuildUiNumberedObject and with each
// ClassIndex. Number 4 gives 1, a SecondNumbered.
constexpr int32_t ClassOfNumber[11] = {0, 0, 3, 3, 1, 3, 3, 3, 2, 0, 3};
constexpr int32_t JournalSize = 64;
constinit int32_t g_built[JournalSize] = {};
constinit int32_t g_builtCount = 0;
constinit int32_t g_destroyed[JournalSize] = {};
constinit int32_t g_destroyedCount = 0;

}  // namespace

UiNumberedObject::UiNumberedObject(int32_t number) : number_(number) {
  // Past 64 entries the number is dropped but the count still rises, so the count can exceed what
  // the journal holds.
  if (g_builtCount < JournalSize) g_built[g_builtCount] = number;
  ++g_builtCount;
}

UiNumberedObject::~UiNumberedObject() {
  if (g_destroyedCount < JournalSize) g_destroyed[g_destroyedCount] = number_;
  ++g_destroyedCount;
}

int32_t UiNumberedClassOf(int32_t number) { return number >= 0 && number <= 10 ? ClassOfNumber[number] : -1; }

bool BuildUiNumberedObject(UiNumberedSlot* slot, int32_t number) {
  // An occupied slot is refused, because building over it would skip the old object's destructor.
  if (slot == nullptr || slot->built) return false;
  switch (UiNumberedClassOf(number)) {
    case 0:
      ::new (slot->bytes) FirstNumbered(number);
      break;
    case 1:
      ::new (slot->bytes) SecondNumbered(number);
      break;
    case 2:
      ::new (slot->bytes) ThirdNumbered(number);
      break;
    case 3:
      ::new (slot->bytes) FourthNumbered(number);
      break;
    default:
      return false;
  }
  slot->built = true;
  return true;
}

void DestroyUiNumberedObject(void* slot) {
  auto* numbered = static_cast<UiNumberedSlot*>(slot);
  if (numbered == nullptr || !numbered->built) return;
  // The flag must still be set here, as Object() returns null without it; clearing it afterwards
  // makes a repeated call harmless and the slot reusable.
  numbered->Object()->~UiNumberedObject();
  numbered->built = false;
}

int32_t UiNumberedBuiltCount() { return g_builtCount; }
int32_t UiNumberedBuiltAt(int32_t index) {
  // After 70 builds, index 63 is readable while index 64 gives -1, although the count says 70.
  return index >= 0 && index < g_builtCount && index < JournalSize ? g_built[index] : -1;
}

int32_t UiNumberedDestroyedCount() { return g_destroyedCount; }
int32_t UiNumberedDestroyedAt(int32_t index) {
  return index >= 0 && index < g_destroyedCount && index < JournalSize ? g_destroyed[index] : -1;
}

namespace {
const uint64_t TypeDescriptions[2] = {0x7479706531ull, 0x7479706532ull};
}  // namespace

const void* const UiTypeReferences[2] = {&TypeDescriptions[0], &TypeDescriptions[1]};
constinit UiTableRecord UiRecordTables[UiRecordTableCount][UiRecordTableSize] = {};
void UiRecordFunction() {}
const uint64_t UiRecordData[2] = {1, 2};
const uint64_t UiRecordConstant = 3;

const uint8_t UiGlyphEntries[UiGlyphEntryCount][5] = {{2, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 2, 0, 0, 0},
                                                      {0, 3, 0, 0, 0}};
constinit float UiFloatRows[UiFloatRowCount][4] = {};
const float UiFloatRowSource[8] = {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

double UiFirstNumber() { return 1.0 / 3.0; }
double UiSecondNumber() { return 2.0 / 3.0; }
double UiThirdNumber() { return 1.0e-9; }
const unsigned char UiBlockConstant[16] = {0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F};
constinit double UiNumberStatics[3] = {};
alignas(16) constinit unsigned char UiBlockStatic[16] = {};
constinit UiRuntimeAttachment UiAttachment;
constinit int32_t UiAttachTarget = 0;

void UiRuntimeStartup() { ++UiAttachment.startups; }
int32_t UiRuntimeQueryId() { return 7; }
// Replaces any earlier attachment and keeps the bare pointer without owning it; the start-up count
// is untouched.
void UiRuntimeAttach(int32_t id, void* object) {
  UiAttachment.id = id;
  UiAttachment.object = object;
}

}  // namespace engine
