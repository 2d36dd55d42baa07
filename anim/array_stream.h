#pragma once
// The reflected array serializer: arrays of described values in the tagged
// binary stream, column by column. For an array of records each member's
// values for all elements go together, either every value (dense) or a
// presence bitmap and the values that differ from the default (sparse);
// members that carry nothing cost one byte, or nothing when they trail the
// written slots.
//
// Stream form (n elements):
//   u32 n;
//   records: u32 header {bits 0-15 P positional slots, bit 16 keyed
//            section, bit 17 versioned}; [u16 version]; [u16 K, K x {u16
//            member index, member block}]; P x (member block or byte 0);
//   bulk types: their own form for the n values;
//   others: one member block for the elements themselves.
// Member block: u8 encoding (1 dense, 2 sparse); sparse: ceil(n/8) bitmap
// bytes, bit i of byte i/8 (least significant first) set when element i is
// written; then the values in element order.
//
// Reading is bounded: a count above what the data left can describe, a
// positional slot count or keyed member index beyond the member table, or
// data that ends early stops the read with the stream's error and leaves
// the array empty.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "anim/counted_handle.h"
#include "engine/array.h"
#include "engine/document/tagged_binary.h"
#include "engine/string.h"

namespace engine {

enum StreamTypeFlags : uint32_t {
  StreamHasDefault = 0x1,  // IsNonDefault tells a default value from a set one
  StreamTransient = 0x2,   // never written
  StreamComposite = 0x4,   // a record with a member table
  StreamDense = 0x8,       // written dense when written at all
  StreamBulk = 0x10,       // arrays read and written in one call
};

enum class MemberEncoding : uint8_t { Omitted = 0, DenseValues = 1, SparseValues = 2 };

inline constexpr uint32_t ArrayHeaderKeyedSection = 1u << 16;
inline constexpr uint32_t ArrayHeaderVersioned = 1u << 17;

class StreamTypeDesc;

// Called once per element before or after the members are read or written.
class StreamHook {
 public:
  virtual ~StreamHook() = default;
  virtual void Run(void* element, void* stream, void* context) const = 0;
};

struct StreamMember {
  const StreamTypeDesc* type = nullptr;  // null: the slot carries nothing
  int32_t offset = 0;                    // inside one element
  int32_t key = -1;                      // -1 positional; else written in the keyed section
};

// The description of one stored type; one static instance per type.
class StreamTypeDesc {
 public:
  explicit StreamTypeDesc(uint32_t flags) : flags(flags) {}
  virtual ~StreamTypeDesc() = default;
  StreamTypeDesc(const StreamTypeDesc&) = delete;
  StreamTypeDesc& operator=(const StreamTypeDesc&) = delete;

  virtual bool IsNonDefault(const void* value, void* context) const;
  virtual void Write(const void* value, TaggedBinaryWriter& writer, void* context) const;
  virtual void Read(void* value, TaggedBinaryReader& reader, void* context) const;
  virtual void WriteMany(const void* first, uint32_t count, TaggedBinaryWriter& writer) const;
  virtual void ReadMany(void* first, uint32_t count, TaggedBinaryReader& reader) const;
  // The values of one member block: those of the `count` elements `stride`
  // bytes apart from `first` whose bit is set (every one when `bits` is
  // null), in element order. One Write or Read per value unless a type
  // handles a run of its values at once (the bytes are the same).
  virtual void WriteValues(const uint8_t* first, size_t stride, int32_t count, const uint8_t* bits,
                           TaggedBinaryWriter& writer, void* context) const;
  virtual void ReadValues(uint8_t* first, size_t stride, int32_t count, const uint8_t* bits,
                          TaggedBinaryReader& reader, void* context) const;

  bool Has(uint32_t flag) const { return (flags & flag) != 0; }
  int32_t MemberCount() const { return static_cast<int32_t>(members.size()); }
  // Appends a member; false beyond the 65,535 slots the header can carry.
  bool AddMember(const StreamTypeDesc* type, int32_t offset, int32_t key = -1);

  uint32_t flags;
  // Records only.
  int32_t version = -1;
  void (*versionCallback)(void* context, uint16_t storedVersion) = nullptr;
  std::vector<StreamMember> members;
  std::vector<int32_t> keyedMembers;
  const StreamHook* preReadHook = nullptr;
  const StreamHook* postReadHook = nullptr;
  const StreamHook* preWriteHook = nullptr;
  const StreamHook* postWriteHook = nullptr;
};

// How an array of one element type is emptied and filled with defaults;
// `makeDefaults`, when given, turns the array into `count` default elements
// keeping the storage of those it held (a reload into a filled array then
// allocates nothing); false when memory runs out (the array is then empty).
struct StreamElementOps {
  uint32_t elementWord;
  void (*empty)(EngineArray* array);
  void (*constructDefaults)(void* first, int32_t count);
  bool (*makeDefaults)(EngineArray* array, int32_t count) = nullptr;
};

// The description of an EngineArray of elements of `elementType`. As a
// member type: non-default when the array holds an element.
class StreamArrayDesc final : public StreamTypeDesc {
 public:
  StreamArrayDesc(uint32_t flags, const StreamTypeDesc* elementType, const StreamElementOps& ops)
      : StreamTypeDesc(flags), elementType(elementType), ops(ops) {}

  bool IsNonDefault(const void* value, void* context) const override;
  void Write(const void* value, TaggedBinaryWriter& writer, void* context) const override;
  void Read(void* value, TaggedBinaryReader& reader, void* context) const override;

  void WriteArray(const EngineArray* array, TaggedBinaryWriter& writer, void* context) const;
  // Replaces the array's contents; false when the stream failed (the array
  // is then empty).
  bool ReadArray(EngineArray* array, TaggedBinaryReader& reader, void* context) const;

  // Whether a member must be written for this array; one member block; the
  // fill of one member of every element from a block whose encoding byte
  // the caller read.
  bool MemberPresent(const EngineArray* array, int32_t offset, const StreamTypeDesc* type, void* context) const;
  void WriteMember(const EngineArray* array, int32_t offset, const StreamTypeDesc* type, TaggedBinaryWriter& writer,
                   void* context) const;
  void ReadMember(uint8_t encoding, EngineArray* array, int32_t offset, const StreamTypeDesc* type,
                  TaggedBinaryReader& reader, void* context) const;

  const StreamTypeDesc* elementType;
  StreamElementOps ops;
};

// Arrays of CountedHandle (a handle is stored by presence: the stream cannot
// carry the object, so a read handle is empty) and of EngineString.
const StreamArrayDesc* GetHandleArrayStreamDesc();
const StreamArrayDesc* GetStringArrayStreamDesc();

// Names with two handle arrays, a reflected record of three arrays.
class HandleListSet {
 public:
  HandleListSet() = default;
  HandleListSet(const HandleListSet&) = delete;
  HandleListSet& operator=(const HandleListSet&) = delete;
  virtual ~HandleListSet();

  void* word = nullptr;
  EngineArray names;     // EngineString
  EngineArray handlesA;  // CountedHandle
  EngineArray handlesB;  // CountedHandle
};
const StreamTypeDesc* GetHandleListSetStreamDesc();

// A byte buffer with 1,024 bytes inline; larger sizes take a heap block.
struct InlineByteBuffer {
  static constexpr int32_t InlineCapacity = 1024;

  InlineByteBuffer() = default;
  InlineByteBuffer(const InlineByteBuffer&) = delete;
  InlineByteBuffer& operator=(const InlineByteBuffer&) = delete;
  ~InlineByteBuffer();

  uint8_t* Data() { return heap != nullptr ? heap : inlineBytes; }
  // False (size kept) when a heap block cannot be had. Shrinking keeps the
  // memory.
  bool Resize(int32_t n);
  // Resize; new bytes become *fill (which may point into the buffer).
  bool ResizeFill(int32_t n, const uint8_t* fill);

  uint8_t* heap = nullptr;
  int32_t size = 0;
  int32_t capacity = InlineCapacity;
  uint8_t inlineBytes[InlineCapacity];
};

}  // namespace engine
