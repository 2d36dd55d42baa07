/*
 * Moves keyed record maps and spawn slot lists between memory and the node tree, the member
 * document and the tagged stream. The two document readers merge a map into the entries already
 * held, each record starting from the one it replaces, while the stream reader overwrites entries
 * by position. Stream readers stop at the first failure and leave what was read so far in place.
 * The settings factories and type-checked copies stand apart from this.
 */
#include "effects/gameplay/effect_records.h"

#include <new>
#include <typeinfo>

namespace engine::gameplay {

namespace {

InternedString Intern(std::string_view text) { return InternedString::FromText(TextRef(text.data(), text.size())); }


// A map entry to pass over: its value holds exactly one child, the ignore key.
bool IsIgnoredEntry(const DocumentTable& value) {
  // A table with the ignore key and any second key is not passed over; it is read as a record.
  return value.IsTable() && value.GetCount() == 1 && value.GetKeyAt(0).View() == IgnoredEntryKey;
}

// The first entry of the key, as RecordMap::Find finds it: a map read from a
// stream may hold a key twice, and every reader must change the same entry.
RecordMapEntry* FindEntry(std::vector<RecordMapEntry>& entries, InternedString key) {
  for (RecordMapEntry& entry : entries) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

}  // namespace

// ---- keyed maps ----------------------------------------------------------------

void ReadRecordMapNode(TypeRecordRegistry* registry, const DocumentNode& node, std::vector<RecordMapEntry>& entries) {
  if (!IsTableNode(node)) return;
  const DocumentTable table = node.GetTable();
  for (int32_t i = 0; i < table.GetCount(); ++i) {
    const DocumentNode child = table.GetChildAt(i);
    const DocumentTable value = child.GetTable();
    if (value.IsNull() || IsIgnoredEntry(value)) continue;
    InternedString key = table.GetKeyAt(i);
    // An entry without a key is named from inside its value; with no name there either it could
    // not be found again, so it is dropped.
    if (key.View().empty()) {
      const EngineString named = value.GetString(EntryNameKey);
      if (named.Empty()) continue;
      key = Intern(named.View());
    }
    DescriptorRef base;
    RecordMapEntry* found = FindEntry(entries, key);
    // A record already held under the key wins over the base key, so reading a second table over
    // the same map refines its entries.
    if (found != nullptr && found->record) {
      base = found->record;
    } else {
      const EngineString baseName = value.GetString(BaseEntryKey);
      if (!baseName.Empty()) {
        // Only entries already in the map are found. With A held or read earlier, B with base A
        // starts from A's record; if A comes later in the table, B starts without a base.
        if (const RecordMapEntry* named = FindEntry(entries, Intern(baseName.View()))) base = named->record;
      }
    }
    DescriptorRef made = CreateObjectFromDocumentNode(registry, child, key.View(), static_cast<DescriptorRef&&>(base));
    // A node that makes no record leaves a held entry as it was and adds no new one, unlike the
    // member reader.
    if (!made) continue;
    if (found == nullptr) {
      entries.push_back(RecordMapEntry{key, {}});
      // Taken again after the append, which may move the vector's storage and so invalidates
      // earlier entry pointers.
      found = &entries.back();
    }
    found->record = static_cast<DescriptorRef&&>(made);
  }
}

void WriteRecordMapNode(const std::vector<RecordMapEntry>& entries, DocumentNode& out) {
  DocumentTable table;
  for (const RecordMapEntry& entry : entries) {
    // An empty record writes no entry (read back, it changes nothing).
    const RecordDescriptor* record = RecordOf(entry.record);
    if (record == nullptr) continue;
    DocumentNode node;
    record->WriteNode(node);
    table.SetChild(entry.key, static_cast<DocumentNode&&>(node));
  }
  out = table.ToNode();
}

void ReadRecordMapMember(TypeRecordRegistry* registry, const MemberDocument* value,
                         std::vector<RecordMapEntry>& entries) {
  // Anything but an object leaves the map untouched; an empty object does too, since entries are
  // only added or replaced.
  if (MemberDocument::GetType(value) != MemberType::Object) return;
  const size_t count = MemberDocument::GetSize(value);
  for (size_t i = 0; i < count; ++i) {
    const InternedString key = Intern(MemberDocument::GetMemberName(value, i));
    RecordMapEntry* found = FindEntry(entries, key);
    if (found == nullptr) {
      entries.push_back(RecordMapEntry{key, {}});
      found = &entries.back();
    }
    // Also a value that gives no record replaces the entry's.
    found->record = CreateObjectFromMemberDocument(registry, MemberDocument::GetMemberValue(value, i),
                                                   RecordOf(found->record));
  }
}

void WriteRecordMapMember(const std::vector<RecordMapEntry>& entries, MemberDocument& out) {
  out = MemberDocument::NewObject();
  for (const RecordMapEntry& entry : entries) {
    MemberDocument member;
    // An entry without a record still goes out under its key, where the node writer leaves it out.
    WriteDescriptorRefMember(entry.record, member);
    MemberDocument::SetMember(&out, entry.key.View(), static_cast<MemberDocument&&>(member));
  }
}

void WriteRecordMapBinary(const std::vector<RecordMapEntry>& entries, TaggedBinaryWriter& writer) {
  // The reader takes exactly this many entries, so the loop must write every one, also those
  // without a record.
  writer.WriteTag(static_cast<uint32_t>(entries.size()));
  for (const RecordMapEntry& entry : entries) {
    WriteTaggedField(entry.key, writer);
    WriteDescriptorRefBinary(writer, entry.record);
  }
}

bool ReadRecordMapBinary(TypeRecordRegistry* registry, std::vector<RecordMapEntry>& entries,
                         TaggedBinaryReader& reader) {
  uint32_t count = 0;
  if (!reader.ReadTag(&count)) return false;
  // An entry takes at least its key's length and a type index.
  if (!TaggedCountFits(reader, count, 8)) return reader.Refuse("a record map count exceeds the data");
  // Held entries beyond the count are dropped and the others overwritten in order. Keys are not
  // merged, so a key may appear twice afterwards.
  entries.resize(count);
  for (RecordMapEntry& entry : entries) {
    InternedString key;
    if (!ReadTaggedField(key, reader)) return false;
    entry.key = key;
    entry.record = ReadDescriptorRefBinary(registry, reader);
    // The reader's state decides, not the reference: an entry may come back without a record and
    // still be valid.
    if (reader.Failed()) return false;
  }
  return true;
}

// ---- spawn slots -------------------------------------------------------------------

void ReadNodeField(const DocumentNode& node, SpawnSlotArray& field) {
  if (IsArrayNode(node)) {
    const DocumentArray array = node.GetArray();
    // The array form sets the list's length, while the table form below adds to it: with 3 slots
    // held, an array of 2 leaves 2 and a table of 2 leaves 5.
    field.items.resize(static_cast<size_t>(array.GetCount()));
    for (int32_t i = 0; i < array.GetCount(); ++i) ReadRecordNode(field.items[static_cast<size_t>(i)], array.GetElement(i));
  } else if (IsTableNode(node)) {
    // Appended after the slots held; each takes its asset from inside its
    // value, not from the entry's key.
    const DocumentTable table = node.GetTable();
    for (int32_t i = 0; i < table.GetCount(); ++i) {
      const DocumentNode child = table.GetChildAt(i);
      if (!child.HasValue() || child.GetTable().IsNull()) continue;
      // The new slot starts from its defaults, such as chance 1 and vector (1, 1, 1).
      field.items.emplace_back();
      ReadRecordNode(field.items.back(), child);
    }
  }
}

void WriteNodeField(const SpawnSlotArray& field, DocumentNode& out) {
  DocumentArray array;
  array.SetEmpty();
  for (const SpawnSlot& slot : field.items) {
    DocumentNode element;
    WriteRecordNode(slot, element);
    array.Append(static_cast<DocumentNode&&>(element));
  }
  out = array.ToNode();
}

void ReadMemberField(const MemberDocument* value, SpawnSlotArray& field) {
  if (MemberDocument::GetType(value) != MemberType::Array) return;
  const size_t count = MemberDocument::GetSize(value);
  // Slots held below the new count are read over in place rather than reset first.
  field.items.resize(count);
  for (size_t i = 0; i < count; ++i) ReadRecordMember(field.items[i], MemberDocument::GetElement(value, i));
}

void WriteMemberField(const SpawnSlotArray& field, MemberDocument& out) {
  out = MemberDocument::NewArray();
  for (const SpawnSlot& slot : field.items) {
    MemberDocument element;
    WriteRecordMember(slot, element);
    MemberDocument::Append(&out, static_cast<MemberDocument&&>(element));
  }
}

void WriteTaggedField(const SpawnSlotArray& field, TaggedBinaryWriter& writer) {
  writer.WriteTag(static_cast<uint32_t>(field.items.size()));
  for (const SpawnSlot& slot : field.items) WriteRecordTagged(slot, writer);
}

bool ReadTaggedField(SpawnSlotArray& field, TaggedBinaryReader& reader) {
  uint32_t count = 0;
  if (!reader.ReadTag(&count)) return false;
  // A slot takes at least its tag, its asset's length and its bools.
  if (!TaggedCountFits(reader, count, 12)) return reader.Refuse("a spawn slot count exceeds the data");
  field.items.resize(count);
  for (SpawnSlot& slot : field.items) {
    if (!ReadRecordTagged(slot, reader)) return false;
  }
  return true;
}

// ---- entry settings ------------------------------------------------------------------

bool HitTargetSettings::CopyFrom(HitTargetSettings* to, const HitTargetSettings* from) {
  // The base part goes first; when it refuses, the text stays unchanged.
  if (!TypedRecordDescriptor::CopyFrom(to, from)) return false;
  to->text = from->text;
  return true;
}

DescriptorBase* NewHitTargetSettings() { return new HitTargetSettings(); }
DescriptorBase* NewEffectTargetComponentSettings() { return new EffectTargetComponentSettings(); }
DescriptorBase* NewExposureComponentSettings() { return new ExposureComponentSettings(); }

bool CopyHitTargetSettings(DescriptorBase* to, const DescriptorBase* from) {
  // A null pointer or a descriptor of another class casts to null, so both end in false with
  // nothing copied.
  auto* target = dynamic_cast<HitTargetSettings*>(to);
  auto* source = dynamic_cast<const HitTargetSettings*>(from);
  return target != nullptr && source != nullptr && HitTargetSettings::CopyFrom(target, source);
}

bool CopyEntrySettings(DescriptorBase* to, const DescriptorBase* from) {
  auto* target = dynamic_cast<TypedRecordDescriptor*>(to);
  auto* source = dynamic_cast<const TypedRecordDescriptor*>(from);
  // The null tests must come before typeid, which throws on a dereferenced null pointer. Both
  // sides must be of exactly the same class, yet only the base part is copied. That is enough for
  // settings without fields of their own; a class that adds fields needs its own copy, as
  // HitTargetSettings has.
  return target != nullptr && source != nullptr && typeid(*target) == typeid(*source) &&
         TypedRecordDescriptor::CopyFrom(target, source);
}

}  // namespace engine::gameplay
