/*
 * Writes and reads engine arrays member by member rather than element by element: the values one
 * member has across the array stand together behind an encoding byte, either dense or picked out
 * by a presence bitmap. StreamArrayDesc lays down the count, and for composite elements a header,
 * an optional version, the keyed members and then the positional slots; element descriptors turn
 * single values into bytes. Reading first fills the array with default elements, so whatever the
 * stream leaves out is already in place. A failed read empties the array. WriteArray and ReadArray
 * must keep the same order of parts.
 */
#include "anim/array_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/memory.h"

namespace engine {

namespace {

// Counts up to this many elements are taken whatever the data left (records
// whose members are all default cost no bytes); larger ones need a bit of
// data per element.
constexpr uint32_t FreeElementCount = 4096;

// Low byte first whatever the machine's own order: 0x1234 goes out as 0x34, 0x12, and ReadU16 puts
// it together the same way.
bool WriteU16(TaggedBinaryWriter& writer, uint16_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value & 0xff), static_cast<uint8_t>(value >> 8)};
  return writer.WriteBytes(bytes, sizeof(bytes));
}

bool ReadU16(TaggedBinaryReader& reader, uint16_t* out) {
  uint8_t bytes[2];
  if (!reader.ReadBytes(bytes, sizeof(bytes))) return false;
  *out = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  return true;
}

const uint8_t* ElementAt(const EngineArray* array, uint32_t elementWord, int32_t index, int32_t offset) {
  return static_cast<const uint8_t*>(array->items) + static_cast<size_t>(index) * ElementSizeOf(elementWord) +
         offset;
}
uint8_t* ElementAt(EngineArray* array, uint32_t elementWord, int32_t index, int32_t offset) {
  return static_cast<uint8_t*>(array->items) + static_cast<size_t>(index) * ElementSizeOf(elementWord) + offset;
}

// A member's value in the first element; null for an array without storage.
uint8_t* FirstValue(const EngineArray* array, int32_t offset) {
  // The offset is not added to a null pointer. An array without storage has no elements, so the
  // value loops that get this null do not touch it.
  return array->items != nullptr ? static_cast<uint8_t*>(array->items) + offset : nullptr;
}

// Rounds up to whole bytes: 0 elements take 0 bytes, 8 take 1 and 9 take 2.
int32_t BitmapBytes(int32_t n) { return (n + 7) / 8; }

// ----- element types ----------------------------------------------------------------

class StringElementDesc final : public StreamTypeDesc {
 public:
  StringElementDesc() : StreamTypeDesc(StreamHasDefault) {}
  bool IsNonDefault(const void* value, void*) const override {
    return static_cast<const EngineString*>(value)->Length() != 0;
  }
  void Write(const void* value, TaggedBinaryWriter& writer, void*) const override {
    writer.WriteString(static_cast<const EngineString*>(value)->View());
  }
  // The stream's string form read into the element's own storage (a
  // reload keeps it); a length beyond the data or the reader's limit stops
  // the read before any memory is taken.
  void Read(void* value, TaggedBinaryReader& reader, void*) const override { ReadOne(static_cast<EngineString*>(value), reader); }
  // Lengths and characters gather in a block written whole when full.
  void WriteValues(const uint8_t* first, size_t stride, int32_t count, const uint8_t* bits, TaggedBinaryWriter& writer,
                   void*) const override {
    uint8_t block[4096];
    size_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
      // Element i has bit i % 8 of byte i / 8, so element 10 is bit 2 of byte 1. A null bitmap
      // means that the values are dense and none is passed over.
      if (bits != nullptr && ((bits[i / 8] >> (i % 8)) & 1u) == 0) continue;
      const EngineString& text = *reinterpret_cast<const EngineString*>(first + static_cast<size_t>(i) * stride);
      const size_t length = text.Length();
      // The block is flushed before a string that does not fit, which keeps the strings in element
      // order. One too long even for an empty block, above 4092 characters, then goes straight to
      // the writer.
      if (used + 4 + length > sizeof(block)) {
        writer.WriteBytes(block, used);
        used = 0;
        if (4 + length > sizeof(block)) {
          writer.WriteString(text.View());
          continue;
        }
      }
      const uint32_t word = static_cast<uint32_t>(length);
      // The length is laid out by hand, low byte first. It has to match what WriteString puts out
      // for long strings, since ReadOne takes both through the same ReadUInt.
      for (int k = 0; k < 4; ++k) block[used + k] = static_cast<uint8_t>(word >> (8 * k));
      std::memcpy(block + used + 4, text.CStr(), length);
      used += 4 + length;
    }
    if (used > 0) writer.WriteBytes(block, used);
  }
  void ReadValues(uint8_t* first, size_t stride, int32_t count, const uint8_t* bits, TaggedBinaryReader& reader,
                  void*) const override {
    for (int32_t i = 0; i < count && !reader.Failed(); ++i) {
      // An element whose bit is clear has no bytes in the stream and keeps the empty string it was
      // given before the read.
      if (bits != nullptr && ((bits[i / 8] >> (i % 8)) & 1u) == 0) continue;
      ReadOne(reinterpret_cast<EngineString*>(first + static_cast<size_t>(i) * stride), reader);
    }
  }

 private:
  // The stream's string form read into the string's own storage (a reload
  // keeps it); a length beyond the data or the reader's limit stops the
  // read before any memory is taken.
  static void ReadOne(EngineString* text, TaggedBinaryReader& reader) {
    // A negative remainder means the amount of data left is not known, so there is nothing to
    // check the length against here and the reader's own string read takes over.
    if (reader.Remaining() < 0) {
      reader.ReadString(text);
      return;
    }
    uint32_t length = 0;
    if (!reader.ReadUInt(&length)) return;
    if (length > TaggedBinaryReader::DefaultMaxStringLength || static_cast<int64_t>(length) > reader.Remaining()) {
      reader.Refuse("string length beyond the data");
      return;
    }
    // The string has its new length before its characters arrive. If they then run short,
    // ReadArray sees the failed reader and empties the array, so the half-filled string does not
    // stay.
    if (!text->Resize(length)) {
      reader.Refuse("no memory for a string");
      return;
    }
    if (length > 0) reader.ReadBytes(text->Data(), length);
  }
};

class HandleElementDesc final : public StreamTypeDesc {
 public:
  HandleElementDesc() : StreamTypeDesc(StreamHasDefault) {}
  bool IsNonDefault(const void* value, void*) const override {
    return static_cast<const CountedHandle*>(value)->object != nullptr;
  }
  // A handle costs one byte that says whether it holds an object; the object itself is not
  // written.
  void Write(const void* value, TaggedBinaryWriter& writer, void*) const override {
    writer.WriteUInt8(static_cast<const CountedHandle*>(value)->object != nullptr ? 1 : 0);
  }
  // Takes the byte so that the stream stays in step, and leaves the element as it is: the array
  // comes back with its count of default handles.
  void Read(void*, TaggedBinaryReader& reader, void*) const override {
    uint8_t present = 0;
    reader.ReadUInt8(&present);
  }
};

constexpr uint32_t StringWord = 0x8000018u;
constexpr uint32_t HandleWord = 0x8000010u;

// Ends the strings but keeps the array's storage for the next fill. Giving the storage back is a
// separate step, as in the destructor of HandleListSet.
void EmptyStrings(EngineArray* array) {
  for (int32_t i = 0; i < array->count; ++i) ArrayAt<EngineString>(*array, i).~EngineString();
  array->count = 0;
}
// Constructs over raw storage. The range must hold no living strings, because their own memory
// would be lost.
void DefaultStrings(void* first, int32_t count) {
  for (int32_t i = 0; i < count; ++i) ::new (static_cast<EngineString*>(first) + i) EngineString();
}
// Kept strings are cleared with their storage; the rest are made or ended.
bool DefaultStringsKeepingStorage(EngineArray* array, int32_t count) {
  // Going from 5 strings to 3 keeps 3 and ends the last two; going from 3 to 5 keeps 3 and makes
  // two new ones at the end.
  const int32_t kept = array->count < count ? array->count : count;
  for (int32_t i = count; i < array->count; ++i) ArrayAt<EngineString>(*array, i).~EngineString();
  // The count drops to the living strings before the capacity call, so that on failure
  // EmptyStrings does not end a string a second time.
  array->count = kept;
  for (int32_t i = 0; i < kept; ++i) ArrayAt<EngineString>(*array, i).Clear();
  if (!array->EnsureCapacity(count, StringWord)) {
    EmptyStrings(array);
    return false;
  }
  if (count > kept) DefaultStrings(static_cast<EngineString*>(array->items) + kept, count - kept);
  array->count = count;
  return true;
}
void EmptyHandles(EngineArray* array) { ReleaseHandleArray(array); }
void DefaultHandles(void* first, int32_t count) {
  for (int32_t i = 0; i < count; ++i) ::new (static_cast<CountedHandle*>(first) + i) CountedHandle();
}

}  // namespace

// The placement loops step by the C++ type while ElementAt steps by ElementSizeOf of the word. If
// the two sizes differed, members would be read and written at the wrong addresses.
static_assert(sizeof(EngineString) == 24 && sizeof(CountedHandle) == 16, "the element words name these sizes");

// ----- StreamTypeDesc -----------------------------------------------------------------

bool StreamTypeDesc::IsNonDefault(const void*, void*) const { return true; }
// The base bodies do nothing, so a descriptor overrides just the forms it is used with: WriteMany
// and ReadMany for bulk elements, Write and Read or the whole value loops for others.
void StreamTypeDesc::Write(const void*, TaggedBinaryWriter&, void*) const {}
void StreamTypeDesc::Read(void*, TaggedBinaryReader&, void*) const {}
void StreamTypeDesc::WriteMany(const void*, uint32_t, TaggedBinaryWriter&) const {}
void StreamTypeDesc::ReadMany(void*, uint32_t, TaggedBinaryReader&) const {}

// The plain loop, one virtual Write per chosen element. A type that can gather its values, as the
// strings do, overrides it but must give the same bytes that its reading side expects.
void StreamTypeDesc::WriteValues(const uint8_t* first, size_t stride, int32_t count, const uint8_t* bits,
                                 TaggedBinaryWriter& writer, void* context) const {
  for (int32_t i = 0; i < count; ++i) {
    if (bits == nullptr || ((bits[i / 8] >> (i % 8)) & 1u) != 0) Write(first + static_cast<size_t>(i) * stride, writer, context);
  }
}

void StreamTypeDesc::ReadValues(uint8_t* first, size_t stride, int32_t count, const uint8_t* bits,
                                TaggedBinaryReader& reader, void* context) const {
  // The loop stops at the first failure, so a damaged stream with a large count does not run
  // through the remaining elements.
  for (int32_t i = 0; i < count && !reader.Failed(); ++i) {
    if (bits == nullptr || ((bits[i / 8] >> (i % 8)) & 1u) != 0) Read(first + static_cast<size_t>(i) * stride, reader, context);
  }
}

bool StreamTypeDesc::AddMember(const StreamTypeDesc* type, int32_t offset, int32_t key) {
  // Member indexes and the slot count travel as 16-bit values, which this limit keeps within
  // range.
  if (members.size() >= 0xffff) return false;
  members.push_back(StreamMember{type, offset, key});
  // The list holds the member's place in the table, not its key. The stream also names keyed
  // members by that place, so reordering the AddMember calls changes the format.
  if (key != -1) keyedMembers.push_back(static_cast<int32_t>(members.size()) - 1);
  return true;
}

// ----- StreamArrayDesc -----------------------------------------------------------------

bool StreamArrayDesc::IsNonDefault(const void* value, void*) const {
  return static_cast<const EngineArray*>(value)->count != 0;
}

void StreamArrayDesc::Write(const void* value, TaggedBinaryWriter& writer, void* context) const {
  WriteArray(static_cast<const EngineArray*>(value), writer, context);
}

void StreamArrayDesc::Read(void* value, TaggedBinaryReader& reader, void* context) const {
  ReadArray(static_cast<EngineArray*>(value), reader, context);
}

// Decides for the whole array whether a member is worth a block: one element with a non-default
// value is enough. A type without a default counts as present even in an empty array, and a
// transient one does not count at all.
bool StreamArrayDesc::MemberPresent(const EngineArray* array, int32_t offset, const StreamTypeDesc* type,
                                    void* context) const {
  if (type->Has(StreamTransient)) return false;
  if (!type->Has(StreamHasDefault)) return true;
  for (int32_t i = 0; i < array->count; ++i) {
    if (type->IsNonDefault(ElementAt(array, ops.elementWord, i, offset), context)) return true;
  }
  return false;
}

void StreamArrayDesc::WriteMember(const EngineArray* array, int32_t offset, const StreamTypeDesc* type,
                                  TaggedBinaryWriter& writer, void* context) const {
  const int32_t n = array->count;
  const size_t stride = ElementSizeOf(ops.elementWord);
  // Dense form spends no bitmap, and default values are written out too. It is the one form
  // possible for a type that cannot tell a default value.
  if (!type->Has(StreamHasDefault) || type->Has(StreamDense)) {
    writer.WriteUInt8(static_cast<uint8_t>(MemberEncoding::DenseValues));
    type->WriteValues(FirstValue(array, offset), stride, n, nullptr, writer, context);
    return;
  }
  writer.WriteUInt8(static_cast<uint8_t>(MemberEncoding::SparseValues));
  InlineByteBuffer bitmap;
  const uint8_t zero = 0;
  // The bits are only ever set below, so the bitmap has to start out as zeros.
  if (!bitmap.ResizeFill(BitmapBytes(n), &zero)) {
    writer.Refuse("no memory for a presence bitmap");
    return;
  }
  uint8_t* bits = bitmap.Data();
  // With 10 elements of which 1 and 9 are non-default, the bitmap is the bytes 0x02, 0x02 and two
  // values follow it.
  for (int32_t i = 0; i < n; ++i) {
    if (type->IsNonDefault(ElementAt(array, ops.elementWord, i, offset), context)) {
      bits[i / 8] = static_cast<uint8_t>(bits[i / 8] | (1u << (i % 8)));
    }
  }
  writer.WriteBytes(bits, static_cast<size_t>(bitmap.size));
  type->WriteValues(FirstValue(array, offset), stride, n, bits, writer, context);
}

// Relies on array->count being set and the elements being constructed, since the values are read
// into living objects. An encoding other than DenseValues is read as a bitmap with its values;
// readBlock deals with zero before it gets here.
void StreamArrayDesc::ReadMember(uint8_t encoding, EngineArray* array, int32_t offset, const StreamTypeDesc* type,
                                 TaggedBinaryReader& reader, void* context) const {
  const int32_t n = array->count;
  const size_t stride = ElementSizeOf(ops.elementWord);
  if (encoding == static_cast<uint8_t>(MemberEncoding::DenseValues)) {
    type->ReadValues(FirstValue(array, offset), stride, n, nullptr, reader, context);
    return;
  }
  InlineByteBuffer bitmap;
  // The bytes need no clearing, because the read below fills the whole bitmap or fails.
  if (!bitmap.Resize(BitmapBytes(n))) {
    reader.Refuse("no memory for a presence bitmap");
    return;
  }
  uint8_t* bits = bitmap.Data();
  if (!reader.ReadBytes(bits, static_cast<size_t>(bitmap.size))) return;
  type->ReadValues(FirstValue(array, offset), stride, n, bits, reader, context);
}

void StreamArrayDesc::WriteArray(const EngineArray* array, TaggedBinaryWriter& writer, void* context) const {
  const int32_t n = array->count;
  writer.WriteTag(static_cast<uint32_t>(n));
  const StreamTypeDesc* t = elementType;
  if (!t->Has(StreamComposite)) {
    if (t->Has(StreamBulk)) {
      t->WriteMany(array->items, static_cast<uint32_t>(n), writer);
    } else {
      WriteMember(array, 0, t, writer, context);
    }
    return;
  }
  // Trailing members that need no slot are left out.
  int32_t p = t->MemberCount();
  // If only the first of three positional members is present, p ends at 1. If the third is
  // present, p stays 3 and an absent second costs one Omitted byte. Keyed members at the end are
  // dropped from the slots too, as they have their own section.
  while (p > 0) {
    const StreamMember& m = t->members[static_cast<size_t>(p - 1)];
    if (m.type != nullptr && m.key == -1 && MemberPresent(array, m.offset, m.type, context)) break;
    --p;
  }
  // The slot count has the low 16 bits, which the reader masks out again; the flags must stay
  // above them.
  uint32_t header = static_cast<uint32_t>(p);
  if (!t->keyedMembers.empty()) header |= ArrayHeaderKeyedSection;
  if (t->version != -1) header |= ArrayHeaderVersioned;
  writer.WriteUInt(header);
  if (t->version != -1) WriteU16(writer, static_cast<uint16_t>(t->version));
  // Whatever the hook writes lands after the header and version and before the members. The read
  // hook runs at the same place, once per element in index order, so the two must use up the same
  // bytes.
  if (t->preWriteHook != nullptr) {
    for (int32_t i = 0; i < n; ++i) {
      t->preWriteHook->Run(const_cast<uint8_t*>(ElementAt(array, ops.elementWord, i, 0)), &writer, context);
    }
  }
  if (!t->keyedMembers.empty()) {
    // Asked twice for each keyed member, first to count and then to write. Both passes must agree,
    // or the reader would expect a different number of blocks.
    auto written = [&](const StreamMember& m) {
      return m.type != nullptr && m.key != -1 && !m.type->Has(StreamTransient) &&
             (!m.type->Has(StreamHasDefault) || MemberPresent(array, m.offset, m.type, context));
    };
    uint16_t k = 0;
    for (int32_t index : t->keyedMembers) k = static_cast<uint16_t>(k + (written(t->members[static_cast<size_t>(index)]) ? 1 : 0));
    WriteU16(writer, k);
    for (int32_t index : t->keyedMembers) {
      const StreamMember& m = t->members[static_cast<size_t>(index)];
      if (!written(m)) continue;
      WriteU16(writer, static_cast<uint16_t>(index));
      WriteMember(array, m.offset, m.type, writer, context);
    }
  }
  for (int32_t j = 0; j < p; ++j) {
    const StreamMember& m = t->members[static_cast<size_t>(j)];
    // Each slot below p takes at least its encoding byte, so slot j of the stream stays member j
    // of the table. A keyed member leaves an Omitted byte here, as its values are in the section
    // above.
    if (m.type == nullptr || m.key != -1 || !MemberPresent(array, m.offset, m.type, context)) {
      writer.WriteUInt8(static_cast<uint8_t>(MemberEncoding::Omitted));
    } else {
      WriteMember(array, m.offset, m.type, writer, context);
    }
  }
  if (t->postWriteHook != nullptr) {
    for (int32_t i = 0; i < n; ++i) {
      t->postWriteHook->Run(const_cast<uint8_t*>(ElementAt(array, ops.elementWord, i, 0)), &writer, context);
    }
  }
}

bool StreamArrayDesc::ReadArray(EngineArray* array, TaggedBinaryReader& reader, void* context) const {
  // Without makeDefaults the old elements must end first, because new ones are constructed over
  // the same storage below. With it they stay alive, so that their memory can be used again.
  if (ops.makeDefaults == nullptr) ops.empty(array);
  uint32_t n = 0;
  // A null message is for a reader that has already failed by itself; either way the caller gets
  // an empty array and false.
  auto refuse = [&](const char* message) {
    if (message != nullptr) reader.Refuse(message);
    ops.empty(array);
    return false;
  };
  if (!reader.ReadLength(&n)) return refuse(nullptr);
  const int64_t left = reader.Remaining();
  // Eight elements per byte left is the least a presence bitmap needs: with 1000 bytes left a
  // count of 8000 is taken and 8001 refused. This keeps a damaged count from claiming a huge
  // allocation. A negative remainder is unknown and sets no such bound.
  if (n > static_cast<uint32_t>(INT32_MAX) ||
      (n > FreeElementCount && left >= 0 && static_cast<int64_t>(n) > left * 8)) {
    return refuse("array count beyond the data");
  }
  if (ops.makeDefaults != nullptr) {
    if (!ops.makeDefaults(array, static_cast<int32_t>(n))) return refuse("no memory for the array");
  } else {
    if (!array->EnsureCapacity(static_cast<int32_t>(n), ops.elementWord)) return refuse("no memory for the array");
    ops.constructDefaults(array->items, static_cast<int32_t>(n));
    // The count is raised after the elements exist, so an earlier refusal does not end elements
    // that were never made.
    array->count = static_cast<int32_t>(n);
  }
  auto fail = [&](const char* message) {
    if (message != nullptr) reader.Refuse(message);
    ops.empty(array);
    return false;
  };
  const StreamTypeDesc* t = elementType;
  if (!t->Has(StreamComposite)) {
    if (t->Has(StreamBulk)) {
      t->ReadMany(array->items, n, reader);
    } else {
      uint8_t encoding = 0;
      if (reader.ReadUInt8(&encoding)) ReadMember(encoding, array, 0, t, reader, context);
    }
    // The value readers return nothing, so the reader's failed state is the one sign that they
    // stopped early.
    return reader.Failed() ? fail(nullptr) : true;
  }
  uint32_t header = 0;
  if (!reader.ReadUInt(&header)) return fail(nullptr);
  const int32_t p = static_cast<int32_t>(header & 0xffffu);
  // More slots than members cannot be placed. Fewer are fine: the members from p on keep their
  // defaults.
  if (p > t->MemberCount()) return fail("slot count beyond the member table");
  if ((header & ArrayHeaderVersioned) != 0) {
    uint16_t version = 0;
    if (!ReadU16(reader, &version)) return fail(nullptr);
    // The callback learns the version before any hook or member is read, so the context can take
    // it into account for what follows.
    if (t->versionCallback != nullptr) t->versionCallback(context, version);
  }
  if (t->preReadHook != nullptr && n > 0) {
    for (uint32_t i = 0; i < n; ++i) {
      t->preReadHook->Run(ElementAt(array, ops.elementWord, static_cast<int32_t>(i), 0), &reader, context);
    }
  }
  // Reads one member for the whole array. A zero encoding byte is an omitted block and leaves the
  // defaults standing.
  auto readBlock = [&](const StreamMember& m) {
    uint8_t encoding = 0;
    if (!reader.ReadUInt8(&encoding)) return false;
    // A block whose member carries no type cannot be skipped.
    if (encoding != 0 && m.type == nullptr) return false;
    if (encoding != 0) ReadMember(encoding, array, m.offset, m.type, reader, context);
    return !reader.Failed();
  };
  if ((header & ArrayHeaderKeyedSection) != 0) {
    uint16_t k = 0;
    if (!ReadU16(reader, &k)) return fail(nullptr);
    for (uint16_t i = 0; i < k; ++i) {
      uint16_t index = 0;
      if (!ReadU16(reader, &index)) return fail(nullptr);
      // The index comes from the stream and is used directly on the member table, so it is checked
      // first.
      if (index >= t->MemberCount()) return fail("keyed member index beyond the member table");
      // False has two causes: if the reader failed it has its own message, otherwise the block
      // belonged to a member without a type.
      if (!readBlock(t->members[index])) return fail(reader.Failed() ? nullptr : "member without a type");
    }
  }
  for (int32_t j = 0; j < p; ++j) {
    if (!readBlock(t->members[static_cast<size_t>(j)])) return fail(reader.Failed() ? nullptr : "member without a type");
  }
  // Runs once the whole array is in, so a hook can rely on the members of its element being read.
  // It is not reached after a failure.
  if (t->postReadHook != nullptr) {
    for (uint32_t i = 0; i < n; ++i) {
      t->postReadHook->Run(ElementAt(array, ops.elementWord, static_cast<int32_t>(i), 0), &reader, context);
    }
  }
  return true;
}

// ----- the module's descriptors ---------------------------------------------------------

const StreamArrayDesc* GetHandleArrayStreamDesc() {
  static const HandleElementDesc element;
  // The descriptor keeps a pointer to the element type, which is why both are statics. With no
  // fourth function given, a reload releases the old handles and constructs new ones.
  static const StreamArrayDesc desc(StreamHasDefault | StreamDense, &element,
                                    StreamElementOps{HandleWord, &EmptyHandles, &DefaultHandles});
  return &desc;
}

const StreamArrayDesc* GetStringArrayStreamDesc() {
  static const StringElementDesc element;
  // The fourth function makes reloads keep the strings and their storage instead of ending and
  // rebuilding them.
  static const StreamArrayDesc desc(StreamHasDefault | StreamDense, &element,
                                    StreamElementOps{StringWord, &EmptyStrings, &DefaultStrings,
                                                     &DefaultStringsKeepingStorage});
  return &desc;
}

HandleListSet::~HandleListSet() {
  // In each array the elements are ended before the storage they stand in is freed.
  ReleaseHandleArray(&handlesB);
  handlesB.Free(HandleWord);
  ReleaseHandleArray(&handlesA);
  handlesA.Free(HandleWord);
  EmptyStrings(&names);
  names.Free(StringWord);
}

const StreamTypeDesc* GetHandleListSetStreamDesc() {
  static const StreamTypeDesc* desc = [] {
    static StreamTypeDesc made(StreamComposite | StreamDense);
    // The three arrays at their places in the object.
    const HandleListSet probe;
    const HandleListSet* set = &probe;
    const auto base = reinterpret_cast<const unsigned char*>(set);
    // Measures the byte distance on a real object. ElementAt and FirstValue add it to an element's
    // address to reach the member.
    auto at = [&](const EngineArray* field) {
      return static_cast<int32_t>(reinterpret_cast<const unsigned char*>(field) - base);
    };
    // The order of these calls is the slot order in the stream: names, then handlesA, then
    // handlesB.
    made.AddMember(GetStringArrayStreamDesc(), at(&set->names));
    made.AddMember(GetHandleArrayStreamDesc(), at(&set->handlesA));
    made.AddMember(GetHandleArrayStreamDesc(), at(&set->handlesB));
    return &made;
  }();
  return desc;
}

// ----- InlineByteBuffer -----------------------------------------------------------------

InlineByteBuffer::~InlineByteBuffer() { EngineFree(heap); }

// Keeps the first bytes inside the object and moves to the heap when they outgrow it; shrinking
// changes the size alone. Growth may move the bytes, so a pointer from Data() must be fetched
// again afterwards. New bytes are not initialised.
bool InlineByteBuffer::Resize(int32_t n) {
  if (n < 0) return false;
  if (heap == nullptr) {
    if (n > InlineCapacity) {
      const int32_t bytes = std::max(n, InlineCapacity + InlineCapacity / 2);
      auto* block = static_cast<uint8_t*>(EngineRealloc(nullptr, static_cast<size_t>(bytes)));
      if (block == nullptr) return false;
      // Only the bytes in use are copied; size is still the old one here.
      std::memcpy(block, inlineBytes, static_cast<size_t>(size));
      heap = block;
      capacity = bytes;
    }
  } else if (n > capacity) {
    // Grows by at least half, so repeated small steps do not reallocate each time: from a capacity
    // of 1000, asking for 1001 takes 1500.
    const int32_t bytes = std::max(n, capacity + capacity / 2);
    auto* block = static_cast<uint8_t*>(EngineRealloc(heap, static_cast<size_t>(bytes)));
    // The members change only after success, so a failure leaves the old pointer, size and
    // capacity in force.
    if (block == nullptr) return false;
    heap = block;
    capacity = bytes;
  }
  size = n;
  return true;
}

bool InlineByteBuffer::ResizeFill(int32_t n, const uint8_t* fill) {
  if (n <= size) return Resize(n);
  const int32_t old = size;
  const uint8_t* start = Data();
  // The fill byte may lie in this buffer, and Resize may move it. Its position is remembered
  // instead and the byte is read again from the new place.
  const bool inside = fill >= start && fill < start + size;
  const ptrdiff_t at = inside ? fill - start : 0;
  if (!Resize(n)) return false;
  const uint8_t value = inside ? Data()[at] : *fill;
  std::memset(Data() + old, value, static_cast<size_t>(n - old));
  return true;
}

}  // namespace engine
