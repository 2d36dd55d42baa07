/*
 * Stores arrays of described records column by column: a mode byte for a member, then that
 * member's values from the elements. WriteReflectedElements and ReadReflectedElements walk the
 * same steps in the same order, so a change to one needs the same change in the other; the element
 * count is the exception, written by the first but read separately through ReadReflectedCount.
 * AnyHasValue decides which columns carry data, and WriteColumn and ReadColumn handle a single
 * one. The last part builds the type descriptions of the effect lists, each once and on demand,
 * and LoadEffectList reads the global list through them.
 */
#include "effects/records/columnar_array.h"

#include "engine/atomics.h"

namespace engine {

namespace {

using Type = RecordTypeDescription;

// The header word keeps the number of ordinary columns in its low 16 bits and these two flags
// above them: 3 columns and a version give 0x20003.
constexpr uint32_t IndexedMembersBit = 1u << 16;
constexpr uint32_t VersionBit = 1u << 17;

// With stride 24 and offset 8, the member of element 2 lies at byte 56. The forms for a single
// element pass index 0 and stride 0.
const uint8_t* At(const void* elements, uint32_t i, size_t stride, size_t offset) {
  return static_cast<const uint8_t*>(elements) + i * stride + offset;
}
uint8_t* At(void* elements, uint32_t i, size_t stride, size_t offset) {
  return static_cast<uint8_t*>(elements) + i * stride + offset;
}

void WriteU16(TaggedBinaryWriter& writer, uint32_t value) {
  // Low byte first whatever the machine's byte order, so 0x0102 is stored as 02 01. Bits above 16
  // are dropped.
  const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  writer.WriteBytes(bytes, 2);
}

bool ReadU16(TaggedBinaryReader& reader, uint16_t* out) {
  uint8_t bytes[2];
  // On failure `out` is left untouched.
  if (!reader.ReadBytes(bytes, 2)) return false;
  *out = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  return true;
}

// The presence bitmask's bytes: inline for short arrays, else on the heap.
class Bitmask {
 public:
  // One bit per element, rounded up to bytes: 9 elements take 2. The inline bytes serve up to 512
  // elements. For those arrays `bytes_` points into the object itself, so a Bitmask must not be
  // copied or moved.
  explicit Bitmask(uint32_t count) : size_((count + 7) / 8) {
    if (size_ > sizeof(inline_)) heap_.resize(size_);
    bytes_ = size_ > sizeof(inline_) ? heap_.data() : inline_;
    // The inline bytes start uninitialised, and Set only adds bits.
    for (size_t i = 0; i < size_; ++i) bytes_[i] = 0;
  }
  // Element 10 is bit 2 of byte 1.
  void Set(uint32_t i) { bytes_[i >> 3] = static_cast<uint8_t>(bytes_[i >> 3] | 1u << (i & 7)); }
  bool Test(uint32_t i) const { return (bytes_[i >> 3] >> (i & 7) & 1u) != 0; }
  uint8_t* Data() { return bytes_; }
  size_t Size() const { return size_; }

 private:
  size_t size_;
  uint8_t inline_[64];
  std::vector<uint8_t> heap_;
  uint8_t* bytes_;
};

// The writer asks this more than once for a member, first to size the header and again when
// writing the column, so HasValue has to give the same answer throughout one write.
bool StoresMember(const Type::Member& member, const void* elements, uint32_t count, size_t stride, void* context) {
  return member.Stored() && AnyHasValue(*member.type, member.offset, elements, count, stride, context);
}

}  // namespace

// ---- the record forms of one element -----------------------------------------------

bool RecordTypeDescription::HasValue(const void*, void*) const { return true; }

// Stored members follow one another without count, mode bytes or version, and default values are
// written too. Read relies on the same member order and the same Stored answers.
void RecordTypeDescription::Write(const void* element, TaggedBinaryWriter& writer, void* context) const {
  for (const Member& member : members) {
    if (member.Stored()) member.type->Write(At(element, 0, 0, member.offset), writer, context);
  }
}

bool RecordTypeDescription::Read(void* element, TaggedBinaryReader& reader, void* context) const {
  for (const Member& member : members) {
    // Stops at the first failure; members read before it keep their new values.
    if (member.Stored() && !member.type->Read(At(element, 0, 0, member.offset), reader, context)) return false;
  }
  return true;
}

// The base type has no bulk form. A type that sets HasBulkRead has to override both methods, or
// its arrays would store nothing after the count and fail to read.
void RecordTypeDescription::WriteArray(const void*, uint32_t, size_t, TaggedBinaryWriter&) const {}
bool RecordTypeDescription::ReadArray(void*, uint32_t, size_t, TaggedBinaryReader&) const { return false; }

// ---- columns ---------------------------------------------------------------------

bool AnyHasValue(const Type& memberType, size_t offset, const void* elements, uint32_t count, size_t stride,
                 void* context) {
  // Tested first, so it overrides the other flags.
  if ((memberType.flags & Type::NeverStored) != 0) return false;
  // A type without a presence test counts as holding a value even in an empty array.
  if ((memberType.flags & Type::HasPresenceTest) == 0) return true;
  for (uint32_t i = 0; i < count; ++i) {
    if (memberType.HasValue(At(elements, i, stride, offset), context)) return true;
  }
  return false;
}

void WriteColumn(const Type& memberType, size_t offset, const void* elements, uint32_t count, size_t stride,
                 TaggedBinaryWriter& writer, void* context) {
  // Mode 1 stores a value for each element. StoreEvery selects it even for a type that could test
  // presence.
  if ((memberType.flags & Type::HasPresenceTest) == 0 || (memberType.flags & Type::StoreEvery) != 0) {
    writer.WriteUInt8(1);
    for (uint32_t i = 0; i < count; ++i) memberType.Write(At(elements, i, stride, offset), writer, context);
    return;
  }
  writer.WriteUInt8(2);
  // Presence is settled for the whole column before any value goes out, and the values then follow
  // the mask, so the two agree. With 10 elements of which 1 and 9 hold a value, the column is mode
  // 2, mask bytes 02 02 and two values.
  Bitmask present(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (memberType.HasValue(At(elements, i, stride, offset), context)) present.Set(i);
  }
  writer.WriteBytes(present.Data(), present.Size());
  for (uint32_t i = 0; i < count; ++i) {
    if (present.Test(i)) memberType.Write(At(elements, i, stride, offset), writer, context);
  }
}

bool ReadColumn(uint8_t mode, const Type& memberType, size_t offset, void* elements, uint32_t count, size_t stride,
                TaggedBinaryReader& reader, void* context) {
  switch (mode) {
    case 0:
      // No bytes follow, and the elements keep the values they had on entry. Elements whose bit is
      // clear in mode 2 do the same.
      return true;
    case 1:
      for (uint32_t i = 0; i < count; ++i) {
        if (!memberType.Read(At(elements, i, stride, offset), reader, context)) return false;
      }
      return true;
    case 2: {
      Bitmask present(count);
      if (!reader.ReadBytes(present.Data(), present.Size())) return false;
      for (uint32_t i = 0; i < count; ++i) {
        if (present.Test(i) && !memberType.Read(At(elements, i, stride, offset), reader, context)) return false;
      }
      return true;
    }
    default:
      // The length of a column with an unknown mode cannot be told, so reading cannot go on past
      // it.
      return false;
  }
}

// ---- arrays ------------------------------------------------------------------------

void WriteReflectedElements(const Type& type, const void* elements, uint32_t count, size_t stride,
                            TaggedBinaryWriter& writer, void* context) {
  writer.WriteUInt(count);
  if ((type.flags & Type::HasMembers) != 0) {
    uint32_t stored = 0;  // members up to the last one any element holds
    // Searched from the end so that trailing members without values cost nothing. If only members
    // 0 and 2 of five hold values, `stored` is 3, and member 1 is written as a single 0 byte.
    for (size_t j = type.members.size(); j > 0; --j) {
      if (StoresMember(type.members[j - 1], elements, count, stride, context)) {
        stored = static_cast<uint32_t>(j);
        break;
      }
    }
    // The indexed list is announced only when it holds a member: a reader
    // of the announcement always reads the list's count.
    std::vector<int32_t> indexed;
    // Indices outside the member list are passed over. A member that gets in here also lies below
    // `stored`, so its column is written in both places and the reader takes the ordinary one
    // last.
    for (int32_t index : type.indexedMembers) {
      if (index >= 0 && static_cast<size_t>(index) < type.members.size() &&
          StoresMember(type.members[static_cast<size_t>(index)], elements, count, stride, context))
        indexed.push_back(index);
    }
    uint32_t header = stored;
    if (!indexed.empty()) header |= IndexedMembersBit;
    if (type.version != Type::NoVersion) header |= VersionBit;
    writer.WriteUInt(header);
    // The version precedes the element hooks and the columns, so the reader can hand it to the
    // context before any of them is read.
    if (type.version != Type::NoVersion) WriteU16(writer, static_cast<uint32_t>(type.version));
    if (type.writeBefore != nullptr) {
      // The hook's bytes carry no length or marker; readBefore has to consume exactly what was
      // written here for each element. The same holds for writeAfter and readAfter.
      for (uint32_t i = 0; i < count; ++i) type.writeBefore(At(elements, i, stride, 0), writer, context);
    }
    if (!indexed.empty()) {
      WriteU16(writer, static_cast<uint32_t>(indexed.size()));
      for (int32_t index : indexed) {
        const Type::Member& member = type.members[static_cast<size_t>(index)];
        WriteU16(writer, static_cast<uint32_t>(index));
        WriteColumn(*member.type, member.offset, elements, count, stride, writer, context);
      }
    }
    for (uint32_t j = 0; j < stored; ++j) {
      const Type::Member& member = type.members[j];
      if (StoresMember(member, elements, count, stride, context)) {
        WriteColumn(*member.type, member.offset, elements, count, stride, writer, context);
      } else {
        // Ordinary columns carry no index and are matched by position, so an empty member still
        // needs its byte to keep the later ones in place.
        writer.WriteUInt8(0);
      }
    }
    if (type.writeAfter != nullptr) {
      for (uint32_t i = 0; i < count; ++i) type.writeAfter(At(elements, i, stride, 0), writer, context);
    }
  } else if ((type.flags & Type::HasBulkRead) != 0) {
    // The bulk form is written without a mode byte; its layout belongs to the type.
    type.WriteArray(elements, count, stride, writer);
  } else {
    // A type without members is treated as one column at offset 0, where the element itself is the
    // value.
    WriteColumn(type, 0, elements, count, stride, writer, context);
  }
}

namespace {

// Kept per thread, so reads running on different threads do not use up each other's allowance.
thread_local int32_t t_readDepth = 0;
thread_local uint64_t t_readElements = 0;

}  // namespace

ReflectedReadScope::ReflectedReadScope() {
  // Only the outermost scope resets the total; nested scopes add to the same one.
  if (t_readDepth++ == 0) t_readElements = 0;
}

ReflectedReadScope::~ReflectedReadScope() { --t_readDepth; }

bool ReadReflectedCount(TaggedBinaryReader& reader, uint32_t* count) {
  if (!reader.ReadLength(count, MaxColumnRecords)) return false;
  if (t_readDepth == 0) return true;  // no array read open: the count's own limit alone
  // The total never exceeds the limit, so the subtraction cannot go below zero. If the limit were
  // 1000 with 900 used, a count of 100 would pass and 101 would be refused.
  if (*count > MaxReflectedElementsPerRead - t_readElements) {
    return reader.Refuse("the arrays of one record array hold more elements than one read constructs");
  }
  t_readElements += *count;
  return true;
}

bool ReadReflectedElements(const Type& type, void* elements, uint32_t count, size_t stride,
                           TaggedBinaryReader& reader, void* context) {
  if ((type.flags & Type::HasMembers) != 0) {
    uint32_t header = 0;
    if (!reader.ReadUInt(&header)) return false;
    const uint32_t stored = header & 0xffffu;
    // Fewer columns than the type has members are accepted, and the members after them keep their
    // values unless the indexed list sets them.
    if (stored > type.members.size()) return false;  // members the type does not have
    if ((header & VersionBit) != 0) {
      uint16_t version = 0;
      if (!ReadU16(reader, &version)) return false;
      // The version's two bytes are consumed even when no handler wants them, since the next data
      // follows directly.
      if (type.handleValue != nullptr) type.handleValue(context, version);
    }
    if (type.readBefore != nullptr) {
      for (uint32_t i = 0; i < count; ++i) {
        if (!type.readBefore(At(elements, i, stride, 0), reader, context)) return false;
      }
    }
    if ((header & IndexedMembersBit) != 0) {
      uint16_t indexed = 0;
      if (!ReadU16(reader, &indexed)) return false;
      for (uint16_t c = 0; c < indexed; ++c) {
        uint16_t index = 0;
        uint8_t mode = 0;
        if (!ReadU16(reader, &index) || !reader.ReadUInt8(&mode)) return false;
        // Without a member there is no type to tell how many bytes the column takes, so it cannot
        // be skipped.
        if (index >= type.members.size()) return false;  // no such member
        const Type::Member& member = type.members[index];
        if (!ReadColumn(mode, *member.type, member.offset, elements, count, stride, reader, context)) return false;
      }
    }
    for (uint32_t j = 0; j < stored; ++j) {
      uint8_t mode = 0;
      if (!reader.ReadUInt8(&mode)) return false;
      const Type::Member& member = type.members[j];
      // A false answer leaves the elements partly filled: columns read earlier are not undone.
      if (!ReadColumn(mode, *member.type, member.offset, elements, count, stride, reader, context)) return false;
    }
    if (type.readAfter != nullptr) {
      for (uint32_t i = 0; i < count; ++i) {
        if (!type.readAfter(At(elements, i, stride, 0), reader, context)) return false;
      }
    }
    return true;
  }
  // The tests run in the writer's order, members first, then bulk, then a single column, because
  // the stream does not say which form was used.
  if ((type.flags & Type::HasBulkRead) != 0) return type.ReadArray(elements, count, stride, reader);
  uint8_t mode = 0;
  if (!reader.ReadUInt8(&mode)) return false;
  return ReadColumn(mode, type, 0, elements, count, stride, reader, context);
}

bool ReadColumnarArray(const Type& type, std::vector<ColumnRecord>& records, TaggedBinaryReader& reader,
                       void* context) {
  return ReadReflectedArray(type, records, reader, context);
}

// ---- the effect lists --------------------------------------------------------------

namespace {

// The member types of the list records: texts (P1), the entry's weight
// (P2), the two vectors (P3, P4), the point's value (P5, stored always: its
// constructed value is not zero), counter (P6) and flag (P7).
struct ListMemberTypes {
  PrimitiveType<EngineString> text;
  PrimitiveType<float> weight;
  PrimitiveType<Float3> direction;
  PrimitiveType<Float3> vector;
  PrimitiveType<float> pointValue{0};
  PrimitiveType<int32_t> counter;
  PrimitiveType<bool> flag;
};
// Made on first use: the getters may run from other files' initializers.
const ListMemberTypes& Members() {
  // The type descriptions refer to these objects by address, so they have to outlive them; a
  // function static lasts until program exit.
  static const ListMemberTypes types;
  return types;
}

// HasPresenceTest is absent, so AnyHasValue answers true for these records without looking at the
// elements, and their columns use mode 1.
constexpr uint32_t CompositeFlags = Type::HasMembers | Type::StoreEvery;

// An array-of record made once under the once-only spin state.
template <class E>
const Type& ArrayTypeOf(int32_t* state, const ArrayOfType<E>** slot, const Type& (*elementType)()) {
  // There is one `made` for each E, so an element type needs exactly one state and slot pair and
  // one getter. The getter is passed as a function so that the element type is built only when the
  // array type is.
  RunOnce(state, [&] {
    static const ArrayOfType<E> made(&elementType());
    *slot = &made;
  });
  return **slot;
}

// Each state belongs to the slot below it; the slot stays null until the first ArrayTypeOf call
// has run its initialiser.
int32_t g_pointArrayState = OnceNotStarted;
const ArrayOfType<EffectPointRecord>* g_pointArray = nullptr;
int32_t g_listArrayState = OnceNotStarted;
const ArrayOfType<EffectListEntry>* g_listArray = nullptr;

}  // namespace

const Type& GetEffectPointType() {
  static const Type* const type = [] {
    static Type made(CompositeFlags);
    const ListMemberTypes& m = Members();
    // The order of these calls is the order of the columns in the stream: value 0, counter 1, flag
    // 2, name 3, offset 4. Inserting or swapping members changes how stored data is read, while
    // adding one at the end keeps the earlier positions.
    made.AddMember(&m.pointValue, MemberOffset(&EffectPointRecord::value));
    made.AddMember(&m.counter, MemberOffset(&EffectPointRecord::counter));
    made.AddMember(&m.flag, MemberOffset(&EffectPointRecord::flag));
    made.AddMember(&m.text, MemberOffset(&EffectPointRecord::name));
    made.AddMember(&m.vector, MemberOffset(&EffectPointRecord::offset));
    return &made;
  }();
  return *type;
}

const Type& GetEffectOrientationType() {
  static const Type* const type = [] {
    static Type made(CompositeFlags);
    const ListMemberTypes& m = Members();
    made.AddMember(&m.direction, MemberOffset(&EffectOrientationRecord::direction));
    made.AddMember(&m.text, MemberOffset(&EffectOrientationRecord::name));
    made.AddMember(&m.vector, MemberOffset(&EffectOrientationRecord::up));
    return &made;
  }();
  return *type;
}

const Type& GetEffectListEntryType() {
  static const Type* const type = [] {
    static Type made(CompositeFlags);
    // Building the entry type builds the point array type, and through it the point type, first.
    // The chain must stay free of cycles, as a getter that reached itself would re-enter its own
    // static initialiser.
    made.AddMember(&ArrayTypeOf(&g_pointArrayState, &g_pointArray, &GetEffectPointType),
                   MemberOffset(&EffectListEntry::points));
    made.AddMember(&GetEffectOrientationType(), MemberOffset(&EffectListEntry::orientation));
    made.AddMember(&Members().text, MemberOffset(&EffectListEntry::name));
    made.AddMember(&Members().weight, MemberOffset(&EffectListEntry::weight));
    return &made;
  }();
  return *type;
}

const Type& GetEffectListArrayType() {
  return ArrayTypeOf(&g_listArrayState, &g_listArray, &GetEffectListEntryType);
}

// The list is handed out by reference and without a lock, so callers share one object and have to
// order their access themselves.
std::vector<EffectListEntry>& GlobalEffectList() {
  static std::vector<EffectListEntry> list;
  return list;
}

int32_t LoadEffectList(int32_t formatVersion, TaggedBinaryReader& reader) {
  // For formats below 2 the reader is not advanced and the global list stays as it was.
  if (formatVersion >= 2) GetEffectListArrayType().Read(&GlobalEffectList(), reader, nullptr);
  return 0;
}

}  // namespace engine
