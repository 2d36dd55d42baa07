/*
 * Turns the text of a world file into a WorldFile, refusing the text at the first malformed part,
 * except for bad parent links, which are only dropped. ReadWorldFile loads the bytes and passes
 * them to ReadWorldFileText, which parses them and reads the sections through small helpers. The
 * result is gathered in a local WorldFile and moved to *out only at the end. Parent links are
 * checked last, when the number of records is known.
 */
#include "gameobjects/world/world_file.h"

#include <string>

#include "engine/files.h"
#include "engine/log.h"
#include "engine/math.h"

namespace engine {

namespace {

constexpr LogSite kBadParent(5, "world", "world object {} has parent {}, which is outside the records, itself or a cycle");

// The result is false in every case, so that a check can set the message and leave in one
// statement; error may be null.
bool Fail(WorldFile* out, EngineString* error, std::string_view text) {
  out->types.clear();
  out->objects.clear();
  out->decalReceivers.clear();
  if (error != nullptr) *error = EngineString(text);
  return false;
}

// A missing key gives null and leaves *bad alone, which the caller takes as an empty list. A wrong
// type or too many entries also gives null but sets *bad. The flag is never cleared here, so one
// flag can cover several calls.
const MemberDocument* ArrayMember(const MemberDocument* root, std::string_view key, bool* bad) {
  const MemberDocument* list = MemberDocument::GetMember(root, key);
  if (list == nullptr) return nullptr;
  if (MemberDocument::GetType(list) != MemberType::Array || MemberDocument::GetSize(list) > MaxWorldEntries) {
    *bad = true;
    return nullptr;
  }
  return list;
}

// A missing key counts as success and leaves *out as it was; only a value of another type fails. A
// caller that needs the string has to test for an empty one itself, as the type entries do with
// their name.
bool ReadString(const MemberDocument* entry, std::string_view key, EngineString* out) {
  const MemberDocument* value = MemberDocument::GetMember(entry, key);
  if (value == nullptr) return true;
  if (MemberDocument::GetType(value) != MemberType::String) return false;
  *out = EngineString(MemberDocument::GetStringView(value));
  return true;
}

// Without a transform the record keeps its default one. Numbers are stored as they are read, so
// after a failure *out may be partly filled and the record has to be dropped.
bool ReadTransform(const MemberDocument* entry, Matrix4* out) {
  const MemberDocument* value = MemberDocument::GetMember(entry, "transform");
  if (value == nullptr) return true;
  if (MemberDocument::GetType(value) != MemberType::Array || MemberDocument::GetSize(value) != 16) return false;
  // Element i goes to row i / 4, column i % 4: element 14 lands in m[3][2], the z of the
  // translation.
  for (size_t i = 0; i < 16; ++i) {
    const MemberDocument* number = MemberDocument::GetElement(value, i);
    if (MemberDocument::GetType(number) != MemberType::Number) return false;
    // A number past float's range would place the entity nowhere.
    if (!NarrowToFiniteFloat(MemberDocument::GetDouble(number), &out->m[i / 4][i % 4])) return false;
  }
  return true;
}

// The numbers are collected in a local array first, so *out changes only when all three are finite
// floats.
bool ReadPoint(const MemberDocument* entry, std::string_view key, Float3* out) {
  const MemberDocument* value = MemberDocument::GetMember(entry, key);
  if (MemberDocument::GetType(value) != MemberType::Array || MemberDocument::GetSize(value) != 3) return false;
  float xyz[3];
  for (size_t i = 0; i < 3; ++i) {
    const MemberDocument* number = MemberDocument::GetElement(value, i);
    if (MemberDocument::GetType(number) != MemberType::Number) return false;
    if (!NarrowToFiniteFloat(MemberDocument::GetDouble(number), &xyz[i])) return false;
  }
  *out = Float3{xyz[0], xyz[1], xyz[2]};
  return true;
}

bool ReadDecalReceiver(const MemberDocument* entry, WorldFile::DecalReceiver* out) {
  if (MemberDocument::GetType(entry) != MemberType::Object) return false;
  // These values stand when the key is absent. The ranges are tested on the 64-bit values, before
  // the casts below: a kind of 258 cast first would become 2 and pass.
  int64_t kind = 1;
  int64_t triangles = 2;
  if (const MemberDocument* value = MemberDocument::GetMember(entry, "kind"); value != nullptr &&
      (!MemberDocument::GetInt64(value, kind) || kind < 0 || kind > 2))
    return false;
  if (const MemberDocument* value = MemberDocument::GetMember(entry, "triangles"); value != nullptr &&
      (!MemberDocument::GetInt64(value, triangles) || triangles < 0 || triangles > MaxWorldDecalTriangles))
    return false;
  if (!ReadPoint(entry, "min", &out->boundsMin) || !ReadPoint(entry, "max", &out->boundsMax)) return false;
  out->kind = static_cast<uint8_t>(kind);
  out->triangles = static_cast<uint32_t>(triangles);
  return true;
}

// Finds the top of i's tree; a root is an entry that holds its own index. Each step also points
// the entry at its grandparent, which shortens later walks: with sets {1, 2, 2}, Root(sets, 0)
// returns 2 and leaves {2, 2, 2}.
int32_t Root(std::vector<int32_t>& sets, int32_t i) {
  while (sets[static_cast<size_t>(i)] != i) {
    const int32_t up = sets[static_cast<size_t>(i)];
    sets[static_cast<size_t>(i)] = sets[static_cast<size_t>(up)];  // halve the path
    i = up;
  }
  return i;
}

// Keeps the links in record order; a link whose parent's tree is rooted at
// the child would close a cycle (the child has no parent yet, so it is a root).
void CheckParents(std::vector<WorldObjectRecord>& objects) {
  const auto count = static_cast<int32_t>(objects.size());
  std::vector<int32_t> sets(objects.size());
  for (int32_t i = 0; i < count; ++i) sets[static_cast<size_t>(i)] = i;
  for (int32_t i = 0; i < count; ++i) {
    WorldObjectRecord& record = objects[static_cast<size_t>(i)];
    const int32_t parent = record.parent;
    if (parent == -1) continue;
    // The range tests must come first, because Root indexes sets without a check. With parents 1,
    // 2, 0 for records 0, 1, 2, the first two links are accepted; then Root(sets, 0) gives 2, the
    // child itself, so record 2 loses its parent and the other two keep theirs.
    if (parent < 0 || parent >= count || parent == i || Root(sets, parent) == i) {
      kBadParent.Log({record.name.View(), std::to_string(parent)});
      record.parent = -1;
      continue;
    }
    // Joins the child to the top of the parent's tree, not to the parent; sets serves only the
    // cycle test, and the real link stays in record.parent.
    sets[static_cast<size_t>(i)] = Root(sets, parent);
  }
}

}  // namespace

bool ReadWorldFileText(std::string_view text, WorldFile* out, EngineString* error) {
  if (out == nullptr) return false;
  // Tested here as well as in ReadWorldFile, because the archive reader hands its text straight to
  // this function.
  if (static_cast<int64_t>(text.size()) > MaxWorldFileBytes) return Fail(out, error, "world file too large");
  MemberDocument root;
  ParseResult parse;
  if (!MemberDocument::Parse(text, root, parse)) return Fail(out, error, MemberDocument::FormatParseError(parse).View());
  if (MemberDocument::GetType(&root) != MemberType::Object) return Fail(out, error, "world file is not an object");
  bool bad = false;
  const MemberDocument* types = ArrayMember(&root, "types", &bad);
  const MemberDocument* objects = ArrayMember(&root, "objects", &bad);
  if (bad) return Fail(out, error, "types and objects must be arrays of at most 200000 entries");
  WorldFile file;
  if (const MemberDocument* presets = MemberDocument::GetMember(&root, "gpuParticlePresets"); presets != nullptr) {
    if (MemberDocument::GetType(presets) != MemberType::Object) return Fail(out, error, "gpuParticlePresets must be an object");
    file.gpuParticlePresets = *presets;
  }
  if (const MemberDocument* states = MemberDocument::GetMember(&root, "volumeStates"); states != nullptr) {
    bool tables = MemberDocument::GetType(states) == MemberType::Array &&
                  MemberDocument::GetSize(states) <= MaxWorldVolumeStateTables;
    for (size_t i = 0; tables && i < MemberDocument::GetSize(states); ++i)
      tables = MemberDocument::GetType(MemberDocument::GetElement(states, i)) == MemberType::Object;
    if (!tables) return Fail(out, error, "volumeStates must be an array of at most 4096 objects");
    file.volumeStates = *states;
  }
  if (const MemberDocument* receivers = MemberDocument::GetMember(&root, "decalReceivers"); receivers != nullptr) {
    if (MemberDocument::GetType(receivers) != MemberType::Array ||
        MemberDocument::GetSize(receivers) > MaxWorldDecalReceivers)
      return Fail(out, error, "decalReceivers must be an array of at most 256 entries");
    for (size_t i = 0; i < MemberDocument::GetSize(receivers); ++i) {
      WorldFile::DecalReceiver receiver;
      if (!ReadDecalReceiver(MemberDocument::GetElement(receivers, i), &receiver))
        return Fail(out, error, "a decal receiver needs min and max points, a kind 0 to 2 and a bounded triangle count");
      file.decalReceivers.push_back(receiver);
    }
  }
  for (size_t i = 0; types != nullptr && i < MemberDocument::GetSize(types); ++i) {
    const MemberDocument* entry = MemberDocument::GetElement(types, i);
    WorldTypeEntry type;
    if (MemberDocument::GetType(entry) != MemberType::Object || !ReadString(entry, "name", &type.name) ||
        type.name.View().empty()) {
      return Fail(out, error, "a type entry is not an object with a name");
    }
    // The whole entry is kept, so keys other than the name pass through without a check here.
    type.document = *entry;
    file.types.push_back(std::move(type));
  }
  for (size_t i = 0; objects != nullptr && i < MemberDocument::GetSize(objects); ++i) {
    const MemberDocument* entry = MemberDocument::GetElement(objects, i);
    WorldObjectRecord record;
    if (MemberDocument::GetType(entry) != MemberType::Object || !ReadString(entry, "name", &record.name) ||
        !ReadString(entry, "type", &record.type) || !ReadTransform(entry, &record.transform)) {
      return Fail(out, error, "an object record has a bad name, type or transform");
    }
    if (const MemberDocument* fields = MemberDocument::GetMember(entry, "fields"); fields != nullptr) {
      if (MemberDocument::GetType(fields) != MemberType::Object) return Fail(out, error, "object fields must be an object");
      record.fields = *fields;
    }
    if (const MemberDocument* parent = MemberDocument::GetMember(entry, "parent"); parent != nullptr) {
      int64_t index = -1;
      if (!MemberDocument::GetInt64(parent, index)) return Fail(out, error, "an object's parent is not a number");
      // Out-of-range indices are dropped by the parent check.
      record.parent = index < INT32_MIN || index > INT32_MAX ? INT32_MIN : static_cast<int32_t>(index);
    }
    file.objects.push_back(std::move(record));
  }
  // Has to wait until all records are in, since a parent may stand later in the file than its
  // child.
  CheckParents(file.objects);
  *out = std::move(file);
  return true;
}

bool ReadWorldFile(std::string_view path, WorldFile* out, EngineString* error) {
  if (out == nullptr) return false;
  const int64_t size = GetFileSize(path);
  if (size < 0) return Fail(out, error, "world file not found");
  if (size > MaxWorldFileBytes) return Fail(out, error, "world file too large");
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) return Fail(out, error, "world file cannot be read");
  // The text is a view into bytes, bounded by its size, so the buffer needs no terminating zero
  // but has to live until the call returns.
  return ReadWorldFileText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), out, error);
}

}  // namespace engine
