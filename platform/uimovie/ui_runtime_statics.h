#pragma once
// The UI movie runtime's static state that start-up sets before the program
// entry: its identity transforms, numbered objects, table records with their
// type references, a float table, number constants and the routines and
// constants the start-up steps call. Only the runtime reads this state.
#include <cstddef>
#include <cstdint>

namespace engine {

// ----- identity transforms ---------------------------------------------------
extern constinit float UiIdentityRows3[3][4];
extern constinit float UiIdentityRows4[4][4];

// ----- numbered objects ------------------------------------------------------
// Built from a number, then given one of four classes.
class UiNumberedObject {
 public:
  explicit UiNumberedObject(int32_t number);
  virtual ~UiNumberedObject();
  virtual int32_t ClassIndex() const = 0;  // 0 to 3
  int32_t Number() const { return number_; }

 private:
  int32_t number_;
};
// The class a numbered object of that number is given (0 to 3), -1 for a
// number outside 0 to 10.
int32_t UiNumberedClassOf(int32_t number);
// Storage for one numbered object of any of the four classes.
struct UiNumberedSlot {
  alignas(16) unsigned char bytes[16];
  bool built = false;
  UiNumberedObject* Object() { return built ? reinterpret_cast<UiNumberedObject*>(bytes) : nullptr; }
};
// Builds the object of that number and class in the slot; false for a
// number outside 0 to 10.
bool BuildUiNumberedObject(UiNumberedSlot* slot, int32_t number);
// Its exit routine: destroys the object.
void DestroyUiNumberedObject(void* slot);
// Numbers of the objects built and destroyed so far, in order (process-wide
// journals of the first 64).
int32_t UiNumberedBuiltCount();
int32_t UiNumberedBuiltAt(int32_t index);
int32_t UiNumberedDestroyedCount();
int32_t UiNumberedDestroyedAt(int32_t index);

// ----- table records ---------------------------------------------------------
using UiRuntimeFunction = void (*)();

struct UiTableRecord {
  const void* typeRef;
  uint64_t word;
  uint64_t zero;
  UiRuntimeFunction function;
  const void* data;
  const void* constant;
};
// The runtime's two shared type references.
extern const void* const UiTypeReferences[2];
inline constexpr int32_t UiRecordTableCount = 4;
inline constexpr int32_t UiRecordTableSize = 96;
extern constinit UiTableRecord UiRecordTables[UiRecordTableCount][UiRecordTableSize];
// What complete records point to.
void UiRecordFunction();
extern const uint64_t UiRecordData[2];
extern const uint64_t UiRecordConstant;

// ----- float table -----------------------------------------------------------
inline constexpr int32_t UiGlyphEntryCount = 4;
// Entries of five bytes; the first byte of the first entry picks the rows.
extern const uint8_t UiGlyphEntries[UiGlyphEntryCount][5];
inline constexpr int32_t UiFloatRowCount = 8;
extern constinit float UiFloatRows[UiFloatRowCount][4];
extern const float UiFloatRowSource[8];

// ----- number constants and start-up calls ------------------------------------
double UiFirstNumber();
double UiSecondNumber();
double UiThirdNumber();
extern const unsigned char UiBlockConstant[16];
extern constinit double UiNumberStatics[3];
extern constinit unsigned char UiBlockStatic[16];
void UiRuntimeStartup();
int32_t UiRuntimeQueryId();
void UiRuntimeAttach(int32_t id, void* object);
struct UiRuntimeAttachment {
  int32_t id = 0;
  void* object = nullptr;
  int32_t startups = 0;
};
extern constinit UiRuntimeAttachment UiAttachment;
extern constinit int32_t UiAttachTarget;

}  // namespace engine
