#pragma once
// Selector interning and matching of the trigger volumes.
//
// A selector names included and excluded object types and may ask for the
// listener. Equal selectors (same listener flag, same resolved types in the
// same order) share one table entry, and each entry owns one bit of a
// source's match mask, so testing a source against a volume is one bit test.
// Types are identified by an opaque pointer (the type's default descriptor)
// that a resolver gives for a name; an object is described by its type
// chain, its own type first.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/objects/object_types.h"
#include "core/objects/volumes/volume_fields.h"
#include "engine/string.h"

namespace engine {

using VolumeTypeId = const void*;
// The type registered under a name, or null when there is none.
using VolumeTypeResolver = VolumeTypeId (*)(std::string_view name, void* context);

// What a volume's descriptor says about the sources it reacts to: a counted
// record of the selector registry (GetVolumeSelectorClassDesc), held by
// descriptors and written in the three formats. Names stay texts until the
// manager interns the selector.
class VolumeSelector : public RecordDescriptor {
 public:
  static constexpr uint32_t Tag = 0x0a4f825du;

  VolumeSelector() = default;
  VolumeSelector(std::vector<EngineString> includedNames, std::vector<EngineString> excludedNames,
                 bool listenerFlag)
      : included(std::move(includedNames)), excluded(std::move(excludedNames)), listener(listenerFlag) {}
  // A copy is a new record (count 1) of the same type with the same names.
  VolumeSelector(const VolumeSelector& other);
  VolumeSelector& operator=(const VolumeSelector& other);
  ~VolumeSelector() override;

  const char* GetTypeName() const override;
  bool IsTypeNamed(std::string_view name) const override;
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;
  // ReadBinary without the tag.
  bool ReadBinaryBody(TaggedBinaryReader& reader);

  StringList included;
  StringList excluded;
  bool listener = false;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("included", self.included);
    v("excluded", self.excluded);
    v("listener", self.listener);
  }
};

// The type name the selector is declared under in its registry.
inline constexpr const char* VolumeSelectorTypeName = "VolumeSelector";
// The selector registry, made on first use; VolumeSelector is declared in
// it then. Null only when memory ran out.
TypeRecordRegistry* GetVolumeSelectorClassDesc();
// A new selector of the declared type (count 1), or null.
VolumeSelector* NewVolumeSelector();

// One bit per table entry; 1,024 bits wide so that source records keep a
// fixed layout whatever the table holds.
struct SelectorMask {
  uint32_t words[32] = {};
  bool Test(int32_t index) const {
    return index >= 0 && index < 1024 && (words[index >> 5] >> (index & 31) & 1u) != 0;
  }
  void Set(int32_t index) { words[index >> 5] |= 1u << (index & 31); }
  bool Any() const;
  void Clear();
};

class VolumeSelectorTable {
 public:
  static constexpr int32_t MaxEntries = 32;
  // The index given to a selector the table has no room for: it matches
  // nothing.
  static constexpr int32_t NoEntry = -1;

  struct Entry {
    std::vector<VolumeTypeId> included;
    std::vector<VolumeTypeId> excluded;
    bool listener = false;
  };

  void SetResolver(VolumeTypeResolver resolver, void* context) {
    resolver_ = resolver;
    context_ = context;
  }

  // The entry of an equal selector, else a new one. Names that resolve to no
  // type are skipped; null is a selector with no names and no listener. A
  // selector beyond the 32 entries is logged and gets NoEntry.
  int32_t Intern(const VolumeSelector* selector);

  // Bit i set for each entry i the object satisfies. Along the chain, the
  // first type found in an entry's included list sets its bit, the first
  // found in its excluded list ends the walk without it (included is tested
  // first at each type). A listener entry matches every listener query.
  // Non-listener chains holding no included type of any entry are rejected
  // by one search per type.
  void Match(SelectorMask* out, std::span<const VolumeTypeId> chain, bool isListener) const;

  // The mask of every listener entry.
  void ListenerMask(SelectorMask* out) const;

  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  // Null for an index outside the table.
  const Entry* At(int32_t index) const {
    return index >= 0 && index < Count() ? &entries_[static_cast<size_t>(index)] : nullptr;
  }
  // The union of all included lists, sorted by address.
  const std::vector<VolumeTypeId>& IncludedTypes() const { return includedTypes_; }
  void Clear();

 private:
  void Resolve(const std::vector<EngineString>& names, std::vector<VolumeTypeId>* out) const;

  std::vector<Entry> entries_;
  std::vector<VolumeTypeId> includedTypes_;
  VolumeTypeResolver resolver_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace engine
