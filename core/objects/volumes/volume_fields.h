#pragma once
// The list fields of the volume records in the three formats: lists of
// texts, of interned names and of named parameters.
//
// Node tree: an array node replaces the list (resized to the array, element
// i read into entry i); a table node appends one entry per entry that is not
// null, in document order, without emptying the list first; any other node
// leaves the list. Member document: an array resizes the list and fills the
// entries whose elements are present; anything else leaves it. Binary: a
// u32 count, then the entries; a count beyond MaxVolumeListEntries or the
// bytes left is refused before anything grows.
#include <cstdint>
#include <vector>

#include "core/objects/record_io.h"
#include "engine/string.h"

namespace engine {

inline constexpr uint32_t MaxVolumeListEntries = 1024;

// A named value that a parameter volume pushes: name, text and value.
struct VolumeParameter {
  static constexpr uint32_t Tag = 0xbcd9296eu;
  EngineString name;
  EngineString text;
  float value = 0.0f;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("name", self.name);
    v("text", self.text);
    v("value", self.value);
  }
};

// The volume lists are vectors of a type of their own, so that the bounded
// forms below serve them alone (a plain vector field of any record takes the
// record scheme's array forms, in every file alike).
template <class T>
struct VolumeList : std::vector<T> {
  using std::vector<T>::vector;
  VolumeList() = default;
  VolumeList(std::vector<T> items) : std::vector<T>(static_cast<std::vector<T>&&>(items)) {}
};

using StringList = VolumeList<EngineString>;
using InternedStringList = VolumeList<InternedString>;
using VolumeParameterList = VolumeList<VolumeParameter>;

namespace volume_lists {

template <class T>
void ReadNode(const DocumentNode& node, std::vector<T>& list) {
  if (IsArrayNode(node)) {
    const DocumentArray array = node.GetArray();
    const int32_t count = array.GetCount();
    if (count < 0 || static_cast<uint32_t>(count) > MaxVolumeListEntries) {
      RaiseDocumentFailure();
      return;
    }
    list.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      ReadNodeAny(array.GetElement(i), list[static_cast<size_t>(i)]);
      // A bad element is confined to itself.
      DocumentFailureFlag() = false;
    }
  } else if (IsTableNode(node)) {
    const DocumentTable table = node.GetTable();
    for (int32_t i = 0; i < table.GetCount(); ++i) {
      if (table.GetEntry(i).IsNull()) continue;
      if (list.size() >= MaxVolumeListEntries) {
        RaiseDocumentFailure();
        return;
      }
      list.emplace_back();
      ReadNodeAny(table.GetChildAt(i), list.back());
      DocumentFailureFlag() = false;
    }
  }
}


// The scheme's array read, within the bound.
template <class T>
void ReadMember(const MemberDocument* value, std::vector<T>& list) {
  if (MemberDocument::GetType(value) == MemberType::Array && MemberDocument::GetSize(value) > MaxVolumeListEntries) {
    RaiseDocumentFailure();
    return;
  }
  record_detail::ReadMemberArray(value, list);
}



// False when the count is refused, an entry fails or the stream ran short;
// the list then holds the entries read so far.
template <class T>
bool ReadTagged(std::vector<T>& list, TaggedBinaryReader& reader) {
  uint32_t count = 0;
  if (!reader.ReadLength(&count, MaxVolumeListEntries)) return false;
  // Every entry takes at least four bytes (a length, a tag).
  if (!TaggedCountFits(reader, count, 4)) return reader.Refuse("volume list longer than the data left");
  list.resize(count);
  for (T& item : list) {
    if (!ReadTaggedAny(item, reader) || reader.Failed()) return false;
  }
  return !reader.Failed();
}

}  // namespace volume_lists

// The field overloads the record walks find for the three lists; they are
// written as the scheme writes any array.
#define ENGINE_VOLUME_LIST_FIELD(Element)                                                                          \
  inline void ReadNodeField(const DocumentNode& node, VolumeList<Element>& f) { volume_lists::ReadNode(node, f); } \
  inline void WriteNodeField(const VolumeList<Element>& f, DocumentNode& out) {                                   \
    record_detail::WriteNodeArray(f, out);                                                                         \
  }                                                                                                                \
  inline void ReadMemberField(const MemberDocument* value, VolumeList<Element>& f) {                              \
    volume_lists::ReadMember(value, f);                                                                            \
  }                                                                                                                \
  inline void WriteMemberField(const VolumeList<Element>& f, MemberDocument& out) {                               \
    record_detail::WriteMemberArray(f, out);                                                                       \
  }                                                                                                                \
  inline void WriteTaggedField(const VolumeList<Element>& f, TaggedBinaryWriter& writer) {                        \
    record_detail::WriteTaggedArray(f, writer);                                                                    \
  }                                                                                                                \
  inline bool ReadTaggedField(VolumeList<Element>& f, TaggedBinaryReader& reader) {                              \
    return volume_lists::ReadTagged(f, reader);                                                                    \
  }
ENGINE_VOLUME_LIST_FIELD(EngineString)
ENGINE_VOLUME_LIST_FIELD(InternedString)
ENGINE_VOLUME_LIST_FIELD(VolumeParameter)
#undef ENGINE_VOLUME_LIST_FIELD

}  // namespace engine
