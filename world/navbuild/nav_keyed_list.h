#pragma once
// Named settings of a navigation build: a list of {interned name, record}
// in insertion order, found by the first entry of a name. The text forms
// merge into what the list holds (existing names are updated in place, new
// names appended; in the node tree a new entry may start as a copy of an
// entry read before it, named by its `base`); the binary form replaces the
// list as a whole, entry i of the stream going to position i.
//
// The list is a field kind of the record scheme: records hold it as a
// field and the scheme reaches these overloads by argument-dependent lookup.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/objects/record_io.h"
#include "world/navbuild/nav_traversal_kinds.h"

namespace engine {

template <class R>
struct NavKeyedListEntry {
  InternedString name;
  R record{};
};

template <class R>
struct NavKeyedList {
  using Entry = NavKeyedListEntry<R>;
  // A count, then per entry at least a name's length word and a lead.
  static constexpr int64_t MinTaggedBytes = 4;
  static constexpr int64_t MinEntryBytes = 8;
  // The most entries a stream of unknown length may announce.
  static constexpr uint32_t MaxEntries = 1u << 20;

  std::vector<Entry> entries;

  // The first entry named `name`, or -1 (also for a count of 0 or less).
  static int32_t FindIndex(const Entry* entries, int32_t count, InternedString name) {
    for (int32_t i = 0; i < count; ++i) {
      if (entries[i].name == name) return i;
    }
    return -1;
  }
  int32_t FindIndex(InternedString name) const {
    return FindIndex(entries.data(), static_cast<int32_t>(entries.size()), name);
  }
  // The record of the first entry named `name`, or null.
  const R* Find(InternedString name) const {
    const int32_t index = FindIndex(name);
    return index < 0 ? nullptr : &entries[static_cast<size_t>(index)].record;
  }
};

// ---- node-tree document ------------------------------------------------------------

template <class R>
void ReadNodeField(const DocumentNode& node, NavKeyedList<R>& list) {
  if (!IsTableNode(node)) return;
  const DocumentTable table = node.GetTable();
  const int32_t count = table.GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const DocumentTable entry = table.GetEntry(i);
    InternedString name = table.GetKeyAt(i);
    if (!name.IsSet()) {
      const EngineString text = entry.GetString(nav_keys::EntryName);
      if (text.Empty()) continue;
      name = InternedString::FromText(TextRef(text.View()));
    }
    const DocumentNode value = table.GetChildAt(i);
    const int32_t found = list.FindIndex(name);
    if (found >= 0) {
      ReadFromNode(value, list.entries[static_cast<size_t>(found)].record);
      continue;
    }
    // The base is looked up before the new entry is named, so an entry can
    // only start from one read before it.
    const EngineString base = entry.GetString(nav_keys::EntryBase);
    const int32_t from = base.Empty() ? -1 : list.FindIndex(InternedString::FromText(TextRef(base.View())));
    NavKeyedListEntry<R> added;
    if (from >= 0) added.record = list.entries[static_cast<size_t>(from)].record;
    added.name = name;
    list.entries.push_back(added);
    ReadFromNode(value, list.entries.back().record);
  }
}

template <class R>
void WriteNodeField(const NavKeyedList<R>& list, DocumentNode& out) {
  DocumentTable table;
  for (const NavKeyedListEntry<R>& entry : list.entries) {
    DocumentNode node;
    WriteToNode(entry.record, node);
    table.SetChild(entry.name.View(), static_cast<DocumentNode&&>(node));
  }
  out = table.ToNode();
}

// ---- member document ---------------------------------------------------------------

template <class R>
void ReadMemberField(const MemberDocument* value, NavKeyedList<R>& list) {
  if (MemberDocument::GetType(value) != MemberType::Object) return;
  const size_t count = MemberDocument::GetSize(value);
  for (size_t i = 0; i < count; ++i) {
    const InternedString name = InternedString::FromText(TextRef(MemberDocument::GetMemberName(value, i)));
    int32_t found = list.FindIndex(name);
    if (found < 0) {
      list.entries.push_back(NavKeyedListEntry<R>{name, R{}});
      found = static_cast<int32_t>(list.entries.size()) - 1;
    }
    ReadFromMember(MemberDocument::GetMemberValue(value, i), list.entries[static_cast<size_t>(found)].record);
  }
}

template <class R>
void WriteMemberField(const NavKeyedList<R>& list, MemberDocument& out) {
  out = MemberDocument::NewObject();
  for (const NavKeyedListEntry<R>& entry : list.entries) {
    MemberDocument value;
    WriteToMember(entry.record, value);
    MemberDocument::SetMember(&out, entry.name.View(), static_cast<MemberDocument&&>(value));
  }
}

// ---- tagged binary stream ----------------------------------------------------------

template <class R>
void WriteTaggedField(const NavKeyedList<R>& list, TaggedBinaryWriter& writer) {
  writer.WriteTag(static_cast<uint32_t>(list.entries.size()));
  for (const NavKeyedListEntry<R>& entry : list.entries) {
    WriteTaggedField(entry.name, writer);
    WriteTagged(entry.record, writer);
  }
}

namespace nav_detail {

// The stream bytes of a traversal kind's head body.
inline constexpr size_t HeadBodyBytes = 42;

// The stream image of an entry's record when every part of it has a fixed
// size (the leads, then the fixed bodies): its byte count, else 0.
template <class R>
size_t FixedImageSize() {
  using record_detail::FixedBodySize;
  if constexpr (ValueRecord<R> && WritesRecordLead<R>()) {
    const size_t body = FixedBodySize<R>();
    return body > 0 ? 4 + body : 0;
  } else if constexpr (requires { typename R::OwnPart; }) {
    static_assert(!WritesRecordLead<typename R::OwnPart>(), "a kind's own part has no lead of its own");
    const size_t own = FixedBodySize<typename R::OwnPart>();
    return FixedBodySize<NavTraversalKind>() == HeadBodyBytes && own > 0 ? 4 + 4 + HeadBodyBytes + own : 0;
  } else {
    return 0;
  }
}

// A copy of a fixed number of bytes in word moves: a small copy of an odd
// size may otherwise become a string instruction, whose start-up costs more
// than the copy.
template <size_t N>
inline void CopyWords(void* to, const uint8_t* from) {
  static_assert(N % 4 == 0, "whole words");
  unsigned char* out = static_cast<unsigned char*>(to);
  if constexpr (N >= 16) {
    std::memcpy(out, from, 16);
    CopyWords<N - 16>(out + 16, from + 16);
  } else if constexpr (N >= 8) {
    std::memcpy(out, from, 8);
    CopyWords<N - 8>(out + 8, from + 8);
  } else if constexpr (N == 4) {
    std::memcpy(out, from, 4);
  }
}

// The head's body in two runs of one copy each around its two bools: the
// three floats after `enabled`, and the count, the two floats and the colour
// after `headFlag`.
static_assert(offsetof(NavTraversalKind, angle1) == 4 && offsetof(NavTraversalKind, headScalar) == 12 &&
                  offsetof(NavTraversalKind, headCount) == 20 && offsetof(NavTraversalKind, color) == 32 &&
                  sizeof(NavTraversalKind) == 48,
              "the head's runs lie as in the stream");
inline bool DecodeHeadBody(NavTraversalKind& head, const uint8_t* at) {
  if (at[0] > 1 || at[13] > 1) return false;  // the field readers report it
  head.enabled = at[0] != 0;
  CopyWords<12>(&head.angle1, at + 1);
  head.headFlag = at[13] != 0;
  CopyWords<28>(static_cast<void*>(&head.headCount), at + 14);
  return true;
}

// Decodes such an image; false at a lead of another type or a bool byte
// other than 0 or 1 (nothing written then, or what the field readers would
// write before failing there too). `bodyCopies` is LaysOutAsBody of the
// own part, worked out once per list.
template <class R>
bool DecodeFixedImage(R& record, const uint8_t* at, bool bodyCopies) {
  using record_detail::DecodeFixedBody;
  using record_detail::LoadWord;
  if (LoadWord(at) != RecordTagOf<R>()) return false;
  if constexpr (ValueRecord<R>) {
    return DecodeFixedBody(record, at + 4);
  } else {
    using Own = typename R::OwnPart;
    if (LoadWord(at + 4) != RecordTagOf<NavTraversalKind>()) return false;
    if (!DecodeHeadBody(static_cast<NavTraversalKind&>(record), at + 8)) return false;
    Own& own = static_cast<Own&>(record);
    if constexpr (sizeof(Own) % 4 == 0) {
      if (bodyCopies) {
        CopyWords<sizeof(Own)>(static_cast<void*>(&own), at + 8 + HeadBodyBytes);
        return true;
      }
    }
    return DecodeFixedBody(own, at + 8 + HeadBodyBytes);
  }
}

template <class R>
bool OwnPartCopies() {
  if constexpr (requires { typename R::OwnPart; }) {
    return record_detail::LaysOutAsBody<typename R::OwnPart>();
  } else {
    return false;
  }
}

// A kind whose own part is plain words (OwnPartCopies) is built from its
// stream image in one go, every byte of it written: the head's two bools
// with their pad bytes as 0 (as a default-built entry has them: the stored
// build result keeps kinds as raw images), its runs, then the own words.
// The entry is constructed from it where it lives in the list, so nothing
// is first filled with defaults and then overwritten.
template <class R>
inline constexpr bool BuildsFromImage = requires { typename R::OwnPart; };

template <class R>
struct KindFromImage {
  static_assert(sizeof(R) == sizeof(NavTraversalKind) + sizeof(typename R::OwnPart) && sizeof(R) % 4 == 0,
                "a kind is its head's image, then its own words");
  const uint8_t* at;  // the kind's lead; both leads and both bools checked
  operator R() const {
    R record;
    unsigned char* out = reinterpret_cast<unsigned char*>(&record);
    const uint8_t* head = at + 8;
    const uint32_t enabled = head[0];
    const uint32_t headFlag = head[13];
    std::memcpy(out, &enabled, 4);
    CopyWords<12>(out + 4, head + 1);
    std::memcpy(out + 16, &headFlag, 4);
    CopyWords<28>(out + 20, head + 14);
    CopyWords<sizeof(R) - sizeof(NavTraversalKind)>(out + sizeof(NavTraversalKind), head + HeadBodyBytes);
    return record;
  }
};

// A whole entry from its name and its kind's image, for the list to build
// where the entry lands.
template <class R>
struct EntryFromImage {
  InternedString name;
  const uint8_t* at;
  operator NavKeyedListEntry<R>() const { return NavKeyedListEntry<R>{name, KindFromImage<R>{at}}; }
};

template <class R>
bool KindImageDecodes(const uint8_t* at) {
  using record_detail::LoadWord;
  return LoadWord(at) == RecordTagOf<R>() && LoadWord(at + 4) == RecordTagOf<NavTraversalKind>() && at[8] <= 1 &&
         at[8 + 13] <= 1;
}

// Reads entries `from` onwards where they lie in the memory stream, as long
// as each is whole and decodes (`image` bytes of record after its name), and
// moves the stream past them; returns the index of the first entry not read.
// Entries the list does not hold yet are added (the caller reserved room for
// the count). An entry that does not decode may be left part-written, as the
// field readers would leave it before failing there too; they read it again.
template <class R>
size_t DecodeEntriesInPlace(std::vector<NavKeyedListEntry<R>>& entries, size_t from, size_t count,
                            MemoryStream& memory, size_t image, NameInternCache* names) {
  const uint8_t* const base = memory.Data();
  const uint8_t* at = base + memory.Position();
  const uint8_t* const end = base + memory.Size();
  const bool bodyCopies = OwnPartCopies<R>();
  const size_t held = entries.size();  // entries at `held` and after are added
  size_t i = from;
  if constexpr (BuildsFromImage<R>) {
    if (bodyCopies) {
      for (; i < count; ++i) {
        const size_t left = static_cast<size_t>(end - at);
        if (left < 4) break;
        const uint32_t length = record_detail::LoadWord(at);
        if (length > TaggedBinaryReader::DefaultMaxStringLength || left - 4 < static_cast<size_t>(length) + image)
          break;
        const uint8_t* const record = at + 4 + length;
        if (!KindImageDecodes<R>(record)) break;
        const InternedString name =
            InternCachedName(names, std::string_view(reinterpret_cast<const char*>(at) + 4, length));
        // A name refused: the field readers refuse the stream there.
        if (!name.IsSet() && length != 0) break;
        if (i < held) {
          entries[i].name = name;
          entries[i].record = KindFromImage<R>{record};
        } else {
          entries.emplace_back(EntryFromImage<R>{name, record});
        }
        at = record + image;
      }
      memory.Seek(at - base);
      return i;
    }
  }
  for (; i < count; ++i) {
    const size_t left = static_cast<size_t>(end - at);
    if (left < 4) break;
    const uint32_t length = record_detail::LoadWord(at);
    if (length > TaggedBinaryReader::DefaultMaxStringLength || left - 4 < static_cast<size_t>(length) + image) break;
    const uint8_t* const record = at + 4 + length;
    if (i == entries.size()) entries.emplace_back();
    NavKeyedListEntry<R>& entry = entries[i];
    if (!DecodeFixedImage(entry.record, record, bodyCopies)) break;
    entry.name = InternCachedName(names, std::string_view(reinterpret_cast<const char*>(at) + 4, length));
    if (!entry.name.IsSet() && length != 0) break;
    at = record + image;
  }
  memory.Seek(at - base);
  return i;
}

}  // namespace nav_detail

// A count that is negative or more than the bytes left can hold refuses the
// read before the list changes. Otherwise the list takes the count (new
// entries unnamed with defaults, extra entries dropped) and entries are read
// in order; at the first mismatch the entries before it are read, its name
// is read and the rest hold what they held.
template <class R>
bool ReadTaggedField(NavKeyedList<R>& list, TaggedBinaryReader& reader) {
  uint32_t count = 0;
  if (!reader.ReadTag(&count)) return false;
  if (count > NavKeyedList<R>::MaxEntries || !TaggedCountFits(reader, count, NavKeyedList<R>::MinEntryBytes)) {
    return reader.Refuse("keyed list count is negative or exceeds the data left");
  }
  std::vector<NavKeyedListEntry<R>>& entries = list.entries;
  // Entries past those held are added as they are read (each built once,
  // not first as a default); those a failure leaves unread get their
  // defaults at the end.
  if (count < entries.size()) {
    entries.resize(count);
  } else {
    entries.reserve(count);
  }
  // From a stream in memory an entry whose record has a fixed size is read
  // where it lies; one that does not decode there (another lead, a bad bool,
  // a name too long or cut) goes through the field readers, which report it
  // as they would have.
  MemoryStream* memory = reader.Memory();
  const size_t image = memory != nullptr && memory->IsReadable() ? nav_detail::FixedImageSize<R>() : 0;
  NameInternCache* names = image > 0 ? ThreadNameCache() : nullptr;
  bool ok = true;
  size_t i = 0;
  while (i < count) {
    if (image > 0 && !reader.Failed()) {
      i = nav_detail::DecodeEntriesInPlace(entries, i, count, *memory, image, names);
      if (i == count) break;
    }
    if (i == entries.size()) entries.emplace_back();
    NavKeyedListEntry<R>& entry = entries[i];
    if (!ReadTaggedField(entry.name, reader) || !ReadTagged(entry.record, reader)) {
      ok = false;
      break;
    }
    ++i;
  }
  if (entries.size() < count) entries.resize(count);
  return ok && !reader.Failed();
}

// ---- the single-value records of the lists -----------------------------------------

struct NavIntSetting {
  static constexpr uint32_t TypeHash = 0x10747658u;
  int32_t number = 0;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(nav_keys::Number, self.number);
  }
};

struct NavFloatSetting {
  static constexpr uint32_t TypeHash = 0x2bfdff38u;
  float value = -1.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(nav_keys::Value, self.value);
  }
};

}  // namespace engine
