/*
 * Stores a navigation build result as a version word followed by chunks, and loads it back while
 * checking what it reads. Each write helper is matched by reading code that takes the same words
 * in the same order, so both sides have to change together. Array reads compare the element size
 * and bound the count before they resize, and raw record reads go through a table of field offsets
 * built once per record type. A refusal travels up as false; the top-level reader then logs it and
 * clears the caller's result, which it otherwise fills only after the whole stream has been read.
 */
#include "world/navbuild/nav_build_result.h"

#include <cstring>
#include <string>
#include <type_traits>

#include "core/objects/record_io.h"
#include "engine/document/document_fields.h"
#include "script/shared/log_emitters.h"

namespace engine {

namespace {

constexpr const char* kCategory = "navbuild";
const TypedLogSite<> kNotWritable(2, kCategory, "navigation result: the stream is not open for writing");
const TypedLogSite<> kNotReadable(2, kCategory, "navigation result: the stream is not open for reading");
const TypedLogSite<int32_t> kWrongVersion(2, kCategory, "navigation result: version {} is not ours");
const TypedLogSite<const char*> kMalformed(2, kCategory, "navigation result discarded: {}");

// These ids are stored in the stream, so renumbering them would send the chunks of existing files
// to the wrong reader.
enum Chunk : uint16_t { MeshChunk = 0, AnnotationChunk = 1, AuxiliaryChunk = 2, VisibilityChunk = 3, DigestChunk = 4 };

// Raw images: bool fields of a record read from a file are made 0 or 1, so
// that no byte other than those lands in a bool, and a float that is not
// finite marks the file as damaged: the program writes none (its document
// readers refuse them), and one would compare equal to any value when the
// digest decides on reuse, or reach the library as a link's point.
struct RawFields {
  // Address of the outermost record. It stays the same while nested records are visited, so the
  // offsets collected are relative to the whole image: a bool at byte 4 of a part that starts at
  // byte 16 is recorded as 20.
  const char* base;
  std::vector<size_t>* bools;
  std::vector<size_t>* floats;
  size_t At(const void* field) const {
    return static_cast<size_t>(reinterpret_cast<const char*>(field) - base);
  }
  // Sorts one field by its type. Bools and floats are recorded, other arithmetic types and types
  // with a Names member need no check, and anything else is taken to be a nested record and
  // visited in turn.
  template <class F>
  void operator()(const char*, const F& field) {
    if constexpr (std::is_same_v<F, bool>) {
      bools->push_back(At(&field));
    } else if constexpr (std::is_same_v<F, float>) {
      floats->push_back(At(&field));
    } else if constexpr (std::is_same_v<F, Vector4>) {
      // A vector counts as four separate floats, so one component that is not finite is enough to
      // refuse the record.
      for (const float* c : {&field.x, &field.y, &field.z, &field.w}) floats->push_back(At(c));
    } else if constexpr (std::is_arithmetic_v<F> || requires { F::Names; }) {
    } else {
      Visit(field);
    }
  }
  // Called without a field name, for the parts that a composite record hands over through Bases.
  template <class B>
  void operator()(const B& part) {
    Visit(part);
  }
  template <class R>
  void Visit(const R& record) {
    // A composite record lists its parts through Bases, and other records list their fields
    // through Fields. A field that neither route reports is copied from the file unchecked.
    if constexpr (requires { R::IsComposite; }) {
      R::Bases(record, *this);
    } else {
      R::Fields(record, *this);
    }
  }
};

struct RawLayout {
  std::vector<size_t> bools, floats;
};

template <class R>
const RawLayout& RawLayoutOf() {
  // The offsets depend only on the type, so they are worked out on the first call and reused for
  // every later record. The default-constructed record serves only to supply field addresses.
  static const RawLayout layout = [] {
    RawLayout l;
    const R record{};
    RawFields v{reinterpret_cast<const char*>(&record), &l.bools, &l.floats};
    v.Visit(record);
    return l;
  }();
  return layout;
}

constexpr const char* kNotFinite = "a stored number is not finite";

// Passes when all the values are finite; otherwise it marks the stream as refused and gives false,
// so callers can return at once.
bool FloatsFinite(TaggedBinaryReader& r, const float* values, size_t count) {
  return AllFinite(values, count) || r.Refuse(kNotFinite);
}

template <class R>
void WriteRaw(const R& record, TaggedBinaryWriter& w) {
  // The record goes out as one element of sizeof(R) bytes, exactly as it lies in memory, so moving
  // or resizing a field changes the stored form. No size word is written here; the callers put it
  // in front.
  w.WriteElements(&record, sizeof(R), 1);
}

// Works on a byte image first and copies it into the record only when every check has passed, so a
// refused image leaves the record as it was.
template <class R>
bool ReadRaw(R* record, TaggedBinaryReader& r) {
  alignas(R) unsigned char image[sizeof(R)];
  if (!r.ReadElements(image, sizeof(R), 1)) return false;
  const RawLayout& layout = RawLayoutOf<R>();
  // This has to happen before the bytes become an R, because a bool holding any other value is
  // undefined behaviour. A stored 7, for example, becomes 1.
  for (size_t offset : layout.bools) image[offset] = image[offset] != 0 ? 1 : 0;
  for (size_t offset : layout.floats) {
    float value;
    // Copied out rather than read through a float pointer, since the image is an array of bytes.
    std::memcpy(&value, image + offset, sizeof value);
    if (!FloatsFinite(r, &value, 1)) return false;
  }
  std::memcpy(static_cast<void*>(record), image, sizeof(R));
  return true;
}

// The element-size word and the count of an array of `size`-byte elements;
// false (the stream refused) unless the size is right and the count fits.
bool ReadArrayHead(TaggedBinaryReader& r, uint32_t size, uint32_t* count, uint32_t perElement = 0) {
  uint32_t word = 0;
  if (!r.ReadTag(&word) || !r.ReadTag(count)) return false;
  if (word != size) return r.Refuse("an element size differs from its record");
  // perElement replaces size where an entry takes more room in the stream than its size word says.
  // The product is taken in 64 bits: a count of 0x40000000 with 4-byte elements needs 2^32 bytes,
  // which would wrap to 0 in 32 bits and pass.
  const uint64_t need = static_cast<uint64_t>(*count) * (perElement != 0 ? perElement : size);
  const int64_t left = r.Remaining();
  // A negative Remaining skips this check, so the count is then limited only by the reads that
  // follow.
  if (left >= 0 && need > static_cast<uint64_t>(left)) return r.Refuse("a count runs past the data");
  return true;
}

// A count of entries of at least `minBytes` each.
bool ReadCount(TaggedBinaryReader& r, uint32_t* count, uint32_t minBytes) {
  // Unlike ReadArrayHead there is no element-size word, because these entries vary in length.
  if (!r.ReadTag(count)) return false;
  const int64_t left = r.Remaining();
  if (left >= 0 && static_cast<uint64_t>(*count) * minBytes > static_cast<uint64_t>(left))
    return r.Refuse("a count runs past the data");
  return true;
}

void WriteBytes(const std::vector<uint8_t>& bytes, TaggedBinaryWriter& w) {
  w.WriteTag(1);
  w.WriteTag(static_cast<uint32_t>(bytes.size()));
  w.WriteElements(bytes.data(), 1, bytes.size());
}

bool ReadBytes(std::vector<uint8_t>* bytes, TaggedBinaryReader& r) {
  uint32_t count = 0;
  if (!ReadArrayHead(r, 1, &count)) return false;
  // The head check comes first, so with a known remaining length a damaged count cannot ask for
  // more memory than the data left could fill.
  bytes->resize(count);
  return r.ReadElements(bytes->data(), 1, count);
}

void WriteU16s(const std::vector<uint16_t>& values, TaggedBinaryWriter& w) {
  w.WriteTag(2);
  w.WriteTag(static_cast<uint32_t>(values.size()));
  w.WriteElements(values.data(), 2, values.size());
}

bool ReadU16s(std::vector<uint16_t>* values, TaggedBinaryReader& r) {
  uint32_t count = 0;
  if (!ReadArrayHead(r, 2, &count)) return false;
  values->resize(count);
  return r.ReadElements(values->data(), 2, count);
}

template <class K>
void WriteKindList(const NavKeyedList<K>& list, TaggedBinaryWriter& w) {
  // The size word covers the record alone, although each entry also carries its name.
  w.WriteTag(sizeof(K));
  w.WriteTag(static_cast<uint32_t>(list.entries.size()));
  for (const auto& entry : list.entries) {
    w.WriteString(entry.name.View());
    WriteRaw(entry.record, w);
  }
}

template <class K>
bool ReadKindList(NavKeyedList<K>* list, TaggedBinaryReader& r) {
  uint32_t count = 0;
  // The extra 4 bytes are the length word of the name, the least that a name takes up.
  if (!ReadArrayHead(r, sizeof(K), &count, sizeof(K) + 4)) return false;
  list->entries.clear();
  for (uint32_t i = 0; i < count; ++i) {
    auto& entry = list->entries.emplace_back();
    EngineString name;
    if (!r.ReadString(&name) || !ReadRaw(&entry.record, r)) return false;
    entry.name = InternedString::FromText(TextRef(name.View()));
  }
  return true;
}

// Named values: a name and a raw 4-byte value.
template <class R, class V>
void WriteNamed(const NavKeyedList<R>& list, V R::*member, TaggedBinaryWriter& w) {
  // The value is written as exactly 4 bytes from the member's address, so V has to be a 4-byte
  // type.
  w.WriteTag(4);
  w.WriteTag(static_cast<uint32_t>(list.entries.size()));
  for (const auto& entry : list.entries) {
    w.WriteString(entry.name.View());
    w.WriteElements(&(entry.record.*member), 4, 1);
  }
}

template <class R, class V>
bool ReadNamed(NavKeyedList<R>* list, V R::*member, TaggedBinaryReader& r) {
  uint32_t count = 0;
  // An entry takes at least 8 bytes, 4 for the name's length word and 4 for the value. A count of
  // 10 therefore needs 80 bytes left, not 40.
  if (!ReadArrayHead(r, 4, &count, 8)) return false;
  list->entries.clear();
  for (uint32_t i = 0; i < count; ++i) {
    auto& entry = list->entries.emplace_back();
    EngineString name;
    if (!r.ReadString(&name) || !r.ReadElements(&(entry.record.*member), 4, 1)) return false;
    // Only floats are checked; an integer member accepts every bit pattern.
    if constexpr (std::is_same_v<V, float>) {
      if (!FloatsFinite(r, &(entry.record.*member), 1)) return false;
    }
    entry.name = InternedString::FromText(TextRef(name.View()));
  }
  return true;
}

}  // namespace

void NavBuildResult::Clear() {
  state = 0;
  meshData.clear();
  annotationData.clear();
  auxiliaryData.clear();
  settingsData.clear();
  samplePoints.clear();
  visibility.clear();
  NavBuildDigest empty;
  NavBuildDigest::CopyFrom(&digest, &empty);
}

// The fields carry no ids, so their order here is the format, and ReadNavBuildDigest has to follow
// it step by step.
void WriteNavBuildDigest(const NavBuildDigest& digest, TaggedBinaryWriter& w) {
  w.WriteTag(static_cast<uint32_t>(digest.entries.size()));
  for (const NavDigestEntry& entry : digest.entries) {
    w.WriteString(entry.name.View());
    w.WriteFloat(entry.coordinateSum);
    w.WriteTag(static_cast<uint32_t>(entry.value));
  }
  w.WriteTag(4);
  w.WriteTag(static_cast<uint32_t>(digest.categoryCounts.size()));
  w.WriteElements(digest.categoryCounts.data(), 4, digest.categoryCounts.size());
  const NavBuildSettings& d = digest.descriptor;
  w.WriteBool(d.flag);
  // The size word in front of each raw record lets the reader refuse data written with a record of
  // another size before it reads the image.
  w.WriteTag(sizeof(d.generation));
  WriteRaw(d.generation, w);
  w.WriteTag(sizeof(d.auxiliaryData));
  WriteRaw(d.auxiliaryData, w);
  w.WriteTag(sizeof(d.visibility));
  WriteRaw(d.visibility, w);
  WriteNamed(d.profileValues, &NavFloatSetting::value, w);
  const NavTraversalSettings& t = d.traversal;
  w.WriteFloat(t.scalar1);
  w.WriteFloat(t.scalar2);
  w.WriteFloat(t.extent);
  w.WriteFloat(t.radius);
  w.WriteFloat(t.scalar3);
  w.WriteBool(t.ignoreKindRegions);
  WriteNamed(t.namedNumbers, &NavIntSetting::number, w);
  WriteKindList(t.listA, w);
  WriteKindList(t.listB, w);
  WriteKindList(t.listC, w);
  WriteKindList(t.listD, w);
  WriteKindList(t.listE, w);
  WriteKindList(t.listF, w);
  w.WriteTag(sizeof(NavPlacedLink));
  w.WriteTag(static_cast<uint32_t>(digest.links.size()));
  w.WriteElements(digest.links.data(), sizeof(NavPlacedLink), digest.links.size());
  // The visibility record appears a second time after the links. The reader consumes both copies,
  // and the second one overwrites the first.
  w.WriteTag(sizeof(d.visibility));
  WriteRaw(d.visibility, w);
}

// Stops at the first failure. Lists are emptied or resized before they are filled, so entries of
// an earlier digest do not remain among those read.
bool ReadNavBuildDigest(NavBuildDigest* digest, TaggedBinaryReader& r) {
  uint32_t count = 0;
  // An entry is at least a name's length word, a float and a value.
  if (!ReadCount(r, &count, 12)) return false;
  digest->entries.clear();
  for (uint32_t i = 0; i < count; ++i) {
    NavDigestEntry& entry = digest->entries.emplace_back();
    uint32_t value = 0;
    if (!r.ReadString(&entry.name) || !r.ReadFloat(&entry.coordinateSum) || !r.ReadTag(&value) ||
        !FloatsFinite(r, &entry.coordinateSum, 1))
      return false;
    // The signed value travels as an unsigned word: -1 is stored as 0xffffffff and comes back as
    // -1.
    entry.value = static_cast<int32_t>(value);
  }
  if (!ReadArrayHead(r, 4, &count)) return false;
  digest->categoryCounts.resize(count);
  if (!r.ReadElements(digest->categoryCounts.data(), 4, count)) return false;
  NavBuildSettings& d = digest->descriptor;
  uint32_t size = 0;
  if (!r.ReadBool(&d.flag)) return false;
  // The size is compared before ReadRaw runs, so an image of the wrong length is never
  // interpreted.
  if (!r.ReadTag(&size) || size != sizeof(d.generation) || !ReadRaw(&d.generation, r)) return r.Refuse("bad generation record");
  if (!r.ReadTag(&size) || size != sizeof(d.auxiliaryData) || !ReadRaw(&d.auxiliaryData, r))
    return r.Refuse("bad auxiliary record");
  if (!r.ReadTag(&size) || size != sizeof(d.visibility) || !ReadRaw(&d.visibility, r)) return r.Refuse("bad visibility record");
  if (!ReadNamed(&d.profileValues, &NavFloatSetting::value, r)) return false;
  NavTraversalSettings& t = d.traversal;
  if (!r.ReadFloat(&t.scalar1) || !r.ReadFloat(&t.scalar2) || !r.ReadFloat(&t.extent) || !r.ReadFloat(&t.radius) ||
      !r.ReadFloat(&t.scalar3) || !r.ReadBool(&t.ignoreKindRegions))
    return false;
  // Gathered into one array so that a single check covers all five.
  const float scalars[5] = {t.scalar1, t.scalar2, t.extent, t.radius, t.scalar3};
  if (!FloatsFinite(r, scalars, 5)) return false;
  if (!ReadNamed(&t.namedNumbers, &NavIntSetting::number, r)) return false;
  if (!ReadKindList(&t.listA, r) || !ReadKindList(&t.listB, r) || !ReadKindList(&t.listC, r) ||
      !ReadKindList(&t.listD, r) || !ReadKindList(&t.listE, r) || !ReadKindList(&t.listF, r))
    return false;
  if (!ReadArrayHead(r, sizeof(NavPlacedLink), &count)) return false;
  digest->links.assign(count, NavPlacedLink{});
  for (NavPlacedLink& link : digest->links) {
    if (!r.ReadElements(&link, sizeof(NavPlacedLink), 1)) return false;
    // The links of stored data go into the next build's input.
    const NavLink& l = link.link;
    // Links are read as plain images without a field layout, so their floats are named here: 16 in
    // the matrix, 12 in each point array and the two parameters. A float added to the link has to
    // be added here too.
    if (!FloatsFinite(r, &link.transform.m[0][0], 16) || !FloatsFinite(r, &l.localPoints[0][0], 12) ||
        !FloatsFinite(r, &l.worldPoints[0][0], 12) || !FloatsFinite(r, &l.param0, 1) || !FloatsFinite(r, &l.param1, 1))
      return false;
  }
  if (!r.ReadTag(&size) || size != sizeof(d.visibility) || !ReadRaw(&d.visibility, r)) return r.Refuse("bad visibility record");
  // Set only after the last field was read, so a digest that failed midway does not get this
  // state.
  digest->state = 2;
  return true;
}

void WriteNavBuildResult(const NavBuildResult& result, TaggedBinaryWriter& w) {
  if (!w.IsOpenForWriting()) {
    kNotWritable.Log();
    return;
  }
  // The version stands before the chunks, so the reader can turn away another format without
  // parsing any of them.
  w.WriteTag(NavBuildResultVersion);
  w.BeginChunk(MeshChunk);
  WriteBytes(result.meshData, w);
  w.EndChunk();
  w.BeginChunk(AnnotationChunk);
  WriteBytes(result.annotationData, w);
  w.EndChunk();
  w.BeginChunk(AuxiliaryChunk);
  WriteBytes(result.auxiliaryData, w);
  w.EndChunk();
  w.BeginChunk(VisibilityChunk);
  // 12 bytes is one sample point of three floats. The reader compares this word before it sizes
  // the array.
  w.WriteTag(12);
  w.WriteTag(static_cast<uint32_t>(result.samplePoints.size()));
  w.WriteElements(result.samplePoints.data(), 12, result.samplePoints.size());
  w.WriteTag(static_cast<uint32_t>(result.visibility.size()));
  for (const NavVisibilityRecord& record : result.visibility) {
    WriteU16s(record.visibleSamples, w);
    WriteU16s(record.hiddenSamples, w);
    w.WriteTag(16);
    w.WriteTag(static_cast<uint32_t>(record.pathCells.size()));
    // Each cell is written from its own image with zero padding, so a stored
    // result holds no bytes the build never set and the same build gives
    // the same file.
    for (const NavVisibilityCell& cell : record.pathCells) {
      unsigned char image[16] = {};
      // The image follows the struct: face in bytes 0 to 1, path length in 4 to 7, approach angle
      // in 8 to 11 and hidden in byte 12. Bytes 2, 3 and 13 to 15 stay zero.
      std::memcpy(image, &cell.face, 2);
      std::memcpy(image + 4, &cell.pathLength, 4);
      std::memcpy(image + 8, &cell.approachAngle, 4);
      image[12] = cell.hidden;
      w.WriteElements(image, 16, 1);
    }
  }
  w.EndChunk();
  w.BeginChunk(DigestChunk);
  WriteNavBuildDigest(result.digest, w);
  w.EndChunk();
  // The reader discards a stream in which it does not reach this end mark, so it has to follow the
  // last chunk.
  w.WriteEndOfChunks();
  w.Finish();
}

namespace {

bool ReadVisibility(NavBuildResult* result, TaggedBinaryReader& r) {
  uint32_t count = 0;
  if (!ReadArrayHead(r, 12, &count)) return false;
  result->samplePoints.resize(count);
  // The points are checked as one run of floats, three per point: 100 points give 300 values. The
  // multiplication is done in size_t so that a large count does not wrap at 32 bits.
  if (!r.ReadElements(result->samplePoints.data(), 12, count) ||
      !FloatsFinite(r, reinterpret_cast<const float*>(result->samplePoints.data()), 3 * static_cast<size_t>(count)))
    return false;
  // A record is at least three element-size words and three counts.
  if (!ReadCount(r, &count, 24)) return false;
  result->visibility.clear();
  for (uint32_t i = 0; i < count; ++i) {
    NavVisibilityRecord& record = result->visibility.emplace_back();
    uint32_t cells = 0;
    if (!ReadU16s(&record.visibleSamples, r) || !ReadU16s(&record.hiddenSamples, r) ||
        !ReadArrayHead(r, 16, &cells))
      return false;
    record.pathCells.resize(cells);
    for (NavVisibilityCell& cell : record.pathCells) {
      unsigned char image[16];
      if (!r.ReadElements(image, 16, 1)) return false;
      // These offsets mirror the ones used when writing, and the padding bytes are ignored.
      std::memcpy(&cell.face, image, 2);
      std::memcpy(&cell.pathLength, image + 4, 4);
      std::memcpy(&cell.approachAngle, image + 8, 4);
      cell.hidden = image[12];
      if (!FloatsFinite(r, &cell.pathLength, 1) || !FloatsFinite(r, &cell.approachAngle, 1)) return false;
    }
  }
  return true;
}

}  // namespace

// A closed stream or another version returns before the result is touched, whereas a failure after
// the version word clears it.
void ReadNavBuildResult(NavBuildResult* result, TaggedBinaryReader& r) {
  if (!r.IsOpenForReading()) {
    kNotReadable.Log();
    return;
  }
  uint32_t version = 0;
  if (!r.ReadTag(&version) || version != NavBuildResultVersion) {
    kWrongVersion.Log(static_cast<int32_t>(version));
    return;
  }
  // Read aside, so that a malformed stream leaves nothing half-read behind.
  NavBuildResult read;
  uint16_t id = 0;
  bool ok = true;
  // ok is tested first, so no further chunk is opened once one has failed.
  while (ok && r.NextChunk(&id)) {
    switch (id) {
      case MeshChunk:
        ok = ReadBytes(&read.meshData, r);
        // Set even if the bytes could not be read, which does no harm: ok is then false and the
        // whole of read is dropped below.
        read.state = 2;
        break;
      case AnnotationChunk:
        ok = ReadBytes(&read.annotationData, r);
        break;
      case AuxiliaryChunk:
        ok = ReadBytes(&read.auxiliaryData, r);
        break;
      case VisibilityChunk:
        ok = ReadVisibility(&read, r);
        break;
      case DigestChunk:
        ok = ReadNavBuildDigest(&read.digest, r);
        break;
      // An id without a case does not count as an error, and the loop goes on to the next chunk.
      default:
        break;
    }
  }
  // All three tests are needed: a chunk reader may have refused, the stream itself may have
  // failed, or the chunks may have stopped before the end mark.
  if (!ok || r.Failed() || !r.AtEndOfChunks()) {
    // The temporary string lives until the end of the full expression, so the pointer stays valid
    // for the Log call.
    kMalformed.Log(r.Failed() ? std::string(r.GetError()).c_str() : "incomplete");
    result->Clear();
    return;
  }
  // Without a mesh chunk the other arrays are dropped and the state stays 0, yet the digest is
  // still handed over below.
  if (read.state != 2) {
    read.meshData.clear();
    read.annotationData.clear();
    read.auxiliaryData.clear();
    read.samplePoints.clear();
    read.visibility.clear();
  }
  // From here on nothing can refuse the data. refCount and settingsData are not assigned, so the
  // caller's values stay.
  result->state = read.state;
  result->meshData = std::move(read.meshData);
  result->annotationData = std::move(read.annotationData);
  result->auxiliaryData = std::move(read.auxiliaryData);
  result->samplePoints = std::move(read.samplePoints);
  result->visibility = std::move(read.visibility);
  // The stream does not hold the document's toggle: the result keeps its own.
  read.digest.descriptor.toggle = result->digest.descriptor.toggle;
  NavBuildDigest::CopyFrom(&result->digest, &read.digest);
  result->digest.state = read.digest.state;
}

}  // namespace engine
