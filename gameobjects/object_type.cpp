/*
 * Builds object types from a document tree, a member document or a tagged binary stream, writes
 * them in the binary form and copies one onto another. A member document is first turned into
 * document nodes, so it takes the same path as a document. Both readers fill the component table
 * first, then Resolve ties script fields to component positions, then the named links go in by
 * member index, and the default-type listeners run last, on a finished type. Descriptors are
 * counted and may be shared between tables, which is why reading over an existing component builds
 * a new descriptor instead of writing into the old one. The class registry, the string pair codec
 * and the listener array are shared by the whole process.
 */
#include "gameobjects/object_type.h"

#include <new>

#include "engine/atomics.h"
#include "engine/document/member_document.h"
#include "engine/hash.h"
#include "engine/log.h"
#include "gameobjects/keyed_containers.h"
#include "platform/scriptvm/class_layout.h"

namespace engine {

namespace {

// Longest names and values of the binary form.
constexpr uint32_t MaxNameLength = 4096;
constexpr uint32_t MaxValueLength = 1u << 20;

// A count of elements that each take at least one byte: above the bytes left
// the stream is refused before anything is allocated.
bool ReadBoundedCount(TaggedBinaryReader& reader, uint32_t* count, const char* what) {
  // With 40 bytes left a count of 500 is refused and a count of 40 passes. The INT32_MAX limit
  // lets callers cast the count to int32_t, and it is the only limit when Remaining gives a
  // negative number.
  if (!reader.ReadTag(count)) return false;
  const int64_t left = reader.Remaining();
  if (*count > static_cast<uint32_t>(INT32_MAX) || (left >= 0 && static_cast<int64_t>(*count) > left)) {
    return reader.Refuse(what);
  }
  return true;
}

// The position in the registry is what the binary form stores for a class, so a stream reads back
// correctly only against a registry with the same classes in the same order. A descriptor whose
// record is not registered gives -1.
int32_t ClassIndexOf(const GameComponentDescriptor* descriptor) {
  ModuleClassDesc* registry = GetModuleClassDesc();
  for (int32_t i = 0; i < registry->PropertyCount(); ++i) {
    if (registry->PropertyAt(i) == descriptor->typeRecord) return i;
  }
  return -1;
}

}  // namespace

GameComponentDescriptor::~GameComponentDescriptor() = default;

// False covers both a failed read and a wrong tag; ObjectType::ReadBinary asks the reader which of
// the two it was.
bool CheckRecordTypeTag(TaggedBinaryReader& reader) {
  uint32_t tag = 0;
  return reader.ReadTag(&tag) && tag == ObjectRecordTag;
}

// Reads a class index and then that class's own data. The output is emptied first and filled only
// at the end, so on a false return it holds nothing. An index of 0xffffffff is a valid "no
// descriptor" and returns true with the output empty.
bool ReadCountedDescriptor(TaggedBinaryReader& reader, CountedRef* out) {
  out->Reset();
  uint32_t index = 0;
  if (!reader.ReadTag(&index)) return false;
  if (index == 0xffffffffu) return true;
  ModuleClassDesc* registry = GetModuleClassDesc();
  if (index >= static_cast<uint32_t>(registry->PropertyCount())) return reader.Refuse("class index past the registry");
  PropertyDesc* property = registry->PropertyAt(static_cast<int32_t>(index));
  DescriptorBase* made = property->create != nullptr ? property->create() : nullptr;
  auto* descriptor = dynamic_cast<GameComponentDescriptor*>(made);
  // A class may create some other kind of descriptor. The cast then gives null, and the object has
  // to be released through the pointer it was made with.
  if (descriptor == nullptr) {
    DescriptorBase::Release(made);
    return reader.Refuse("class makes no component descriptor");
  }
  descriptor->typeRecord = property;
  // The class's key is only a fallback: a key the descriptor set while being created stays.
  if (!descriptor->typeKey.IsSet() && property->typeKey != nullptr) descriptor->typeKey = *property->typeKey;
  // Takes over the count that came with creation, so the early return below releases the
  // descriptor when its data cannot be read.
  CountedRef ref = CountedRef::Adopt(descriptor);
  if (!descriptor->ReadBinary(reader)) return false;
  *out = static_cast<CountedRef&&>(ref);
  return true;
}

void WriteCountedDescriptor(TaggedBinaryWriter& writer, const GameComponentDescriptor* descriptor) {
  const int32_t index = descriptor != nullptr ? ClassIndexOf(descriptor) : -1;
  // An index of -1 becomes 0xffffffff here, the value ReadCountedDescriptor takes as no
  // descriptor. A descriptor of an unregistered class is therefore written as none, without data.
  writer.WriteTag(static_cast<uint32_t>(index));
  if (index >= 0) descriptor->WriteBinary(writer);
}

bool StringCodec::Write(const EngineString& text, TaggedBinaryWriter& writer, RefPairArray&) const {
  return writer.WriteString(text.View());
}

bool StringCodec::Read(EngineString* text, TaggedBinaryReader& reader, RefPairArray&) const {
  return reader.ReadString(text, maxLength);
}

bool StringPairCodec::Write(const StringPair& pair, TaggedBinaryWriter& writer, RefPairArray& options) const {
  const bool first = first_->Write(pair.first, writer, options);
  // The second string is written even when the first failed; the result is true only if both went
  // through. Read, by contrast, stops at the first failure.
  return second_->Write(pair.second, writer, options) && first;
}

bool StringPairCodec::Read(StringPair* pair, TaggedBinaryReader& reader, RefPairArray& options) const {
  return first_->Read(&pair->first, reader, options) && second_->Read(&pair->second, reader, options);
}

const StringPairCodec* GetStringPairCodec() {
  // The pair's name is a field name, its value an object's name or path.
  static const StringCodec names{MaxNameLength};
  static const StringCodec values{MaxValueLength};
  static int32_t state = OnceNotStarted;
  static const StringPairCodec* codec = nullptr;
  // The codec is made on first use and kept for the life of the process. It points to the two
  // static string codecs above, so they must be static as well.
  RunOnce(&state, [] { codec = new StringPairCodec(&names, &values); });
  return codec;
}

bool ReadStringPairWith(StringPair* pair, TaggedBinaryReader& reader, RefPairArray& options) {
  return GetStringPairCodec()->Read(pair, reader, options);
}

bool ReadStringPair(StringPair* pair, TaggedBinaryReader& reader) {
  RefPairArray options;
  const bool ok = ReadStringPairWith(pair, reader, options);
  options.ReleaseAll();
  return ok;
}

void WriteStringPair(const StringPair& pair, TaggedBinaryWriter& writer) {
  RefPairArray options;
  GetStringPairCodec()->Write(pair, writer, options);
}

// ---- component table ------------------------------------------------------------

ComponentTable::ComponentTable() {
  for (uint16_t& slot : slotIndex_) slot = InvalidSlot;
}

ComponentTable::~ComponentTable() { Clear(); }

// Gives the position in the entry list for a type index. An index out of range gives the same
// InvalidSlot as a type without a component, so callers have one value to test.
uint16_t ComponentTable::SlotFor(int32_t typeIndex) const {
  if (typeIndex < 0 || typeIndex >= SlotCount) return InvalidSlot;
  return slotIndex_[typeIndex];
}

// Appends without looking for an entry of the same name and without touching the slot index;
// ReadDocument calls RebuildIndex once its entries are in. The array hands out raw storage, so the
// entry is constructed in place.
bool ComponentTable::Add(std::string_view name, GameComponentDescriptor* descriptor) {
  void* slot = entries_.Grow(EntryWord);
  if (slot == nullptr) return false;
  auto* entry = ::new (slot) ComponentEntry;
  entry->name = name;
  entry->descriptor.Assign(descriptor);
  return true;
}

GameComponentDescriptor* ComponentTable::FindByName(std::string_view name) const {
  const int32_t i = FindRecordByName(static_cast<const ComponentEntry*>(entries_.items), entries_.count, name);
  return i >= 0 ? DescriptorAt(i) : nullptr;
}

void ComponentTable::RebuildIndex() {
  // Positions are stored in 16 bits and InvalidSlot means none, so entries from that position on
  // cannot be indexed.
  for (int32_t i = 0; i < entries_.count && i < InvalidSlot; ++i) {
    const GameComponentDescriptor* descriptor = DescriptorAt(i);
    if (descriptor == nullptr || !descriptor->typeKey.IsSet()) continue;
    for (int32_t b = 0; b < SlotCount; ++b) {
      // A key holding several type indices fills several slots. When two entries hold the same
      // index the later one wins: if entries 1 and 4 both hold index 7, slot 7 ends as 4.
      if (descriptor->typeKey.HasTypeIndex(b)) slotIndex_[b] = static_cast<uint16_t>(i);
    }
  }
}

bool ComponentTable::Resize(int32_t count) {
  // The array does not run element destructors, so the tail is destroyed by hand before the count
  // drops: going from 5 entries to 3 destroys entries 3 and 4. The storage is kept for later
  // growth.
  for (int32_t i = count; i < entries_.count; ++i) At(i).~ComponentEntry();
  if (count < entries_.count) {
    entries_.count = count;
    return true;
  }
  const int32_t old = entries_.count;
  if (!entries_.Resize(count, EntryWord)) return false;
  for (int32_t i = old; i < count; ++i) ::new (&At(i)) ComponentEntry;
  return true;
}

bool ComponentTable::CopyFrom(const ComponentTable& other) {
  // Without this test a copy onto itself would destroy its own source in the Resize below.
  if (&other == this) return true;
  Resize(0);
  if (!entries_.Reserve(other.Count(), EntryWord)) return false;
  for (int32_t i = 0; i < other.Count(); ++i) {
    // The copy shares the other table's descriptors; only the names and the entry list are its
    // own.
    if (!Add(other.At(i).name.View(), other.DescriptorAt(i))) return false;
  }
  return true;
}

void ComponentTable::Clear() {
  Resize(0);
  entries_.Free();
}

bool ComponentTable::ReadBinary(TaggedBinaryReader& reader) {
  uint32_t count = 0;
  if (!ReadBoundedCount(reader, &count, "component count above the data left")) return false;
  // Entries already in the table are reused and overwritten rather than cleared first. A false
  // return further down leaves the entries read so far in place.
  if (!Resize(static_cast<int32_t>(count))) return reader.Refuse("out of memory for the components");
  for (int32_t i = 0; i < entries_.count; ++i) {
    ComponentEntry& entry = At(i);
    if (!reader.ReadString(&entry.name, MaxNameLength)) return false;
    // Read into a local reference first, so an entry takes its new descriptor only once that has
    // been read whole.
    CountedRef descriptor;
    if (!ReadCountedDescriptor(reader, &descriptor)) return false;
    entry.descriptor = static_cast<CountedRef&&>(descriptor);
  }
  return true;
}

namespace {
// An entry of class `record` answers for `cls` when it is that class or
// `cls` derives from it.
bool ClassMatches(const PropertyDesc* record, const PropertyDesc* cls) {
  if (record == nullptr) return false;
  if (record == cls) return true;
  return record->typeKey != nullptr && cls->typeKey != nullptr && record->typeKey->IsSet() &&
         cls->typeKey->IsA(*record->typeKey);
}
}  // namespace

// Lays the document's components over those already in the table, so a type that starts as a copy
// of a base needs to name only what differs. Components the document does not mention stay as they
// are.
void ComponentTable::ReadDocument(const DocumentTable& node) {
  const DocumentTable table = node.GetTable(ComponentsKey);
  if (table.IsTable()) {
    ModuleClassDesc* registry = GetModuleClassDesc();
    for (int32_t i = 0; i < table.GetCount(); ++i) {
      const DocumentTable entry = table.GetEntry(i);
      // A null entry still counts, as "this component, unchanged"; plain values and arrays are
      // passed over.
      if (!entry.IsTable() && !entry.IsNull()) continue;
      const std::string_view name = table.GetKeyAt(i).View();
      if (name.empty()) continue;
      const EngineString classAttribute = entry.IsTable() ? entry.GetString(ComponentClassKey, "") : EngineString();
      // The class attribute names the class when given, else the component's own name does. An
      // entry "Left" with class "Wheel" looks up Wheel; an entry "Wheel" without the attribute
      // looks up the same class.
      const PropertyDesc* cls = registry->FindProperty(classAttribute.Empty() ? name : classAttribute.View());
      // The existing entry: of the class found, else of the component's name.
      int32_t existing = -1;
      for (int32_t j = 0; j < entries_.count && existing < 0; ++j) {
        const GameComponentDescriptor* d = DescriptorAt(j);
        const PropertyDesc* record = d != nullptr ? d->typeRecord : nullptr;
        if (cls != nullptr ? ClassMatches(record, cls) : (record != nullptr && record->name.View() == name)) existing = j;
      }
      CountedRef prototype;
      if (existing >= 0) prototype = At(existing).descriptor;
      const GameComponentDescriptor* proto = prototype.GetAs<GameComponentDescriptor>();
      if (cls == nullptr && proto != nullptr) cls = proto->typeRecord;
      // The existing entry may be of a base class of the one asked for. Its values are then not
      // copied, but its position is still the one replaced: with Base at position 2 and a document
      // naming Derived, position 2 gets a fresh Derived.
      if (cls != nullptr && proto != nullptr && proto->typeRecord != cls) prototype.Reset();
      proto = prototype.GetAs<GameComponentDescriptor>();

      CountedRef made;
      // With nothing to change, the entry being null or holding just its class attribute, the
      // existing descriptor is shared instead of copied.
      if (proto != nullptr && (entry.IsNull() || (entry.GetCount() == 1 && !classAttribute.Empty()))) {
        made = prototype;
      } else if (cls != nullptr && cls->create != nullptr) {
        DescriptorBase* fresh = cls->create();
        auto* descriptor = dynamic_cast<GameComponentDescriptor*>(fresh);
        if (descriptor == nullptr) {
          DescriptorBase::Release(fresh);
        } else {
          made = CountedRef::Adopt(descriptor);
          if (proto != nullptr && cls->copy != nullptr) cls->copy(descriptor, proto);
          // Set after the copy, so that whatever the copy carried over, the record ends as the
          // class the descriptor was created from.
          descriptor->typeRecord = cls;
          if (!descriptor->typeKey.IsSet() && cls->typeKey != nullptr) descriptor->typeKey = *cls->typeKey;
          // The existing field values go in before the entry's own are merged, so the entry has
          // the last word.
          if (proto != nullptr) descriptor->fieldValues = proto->fieldValues;
          if (entry.IsTable()) {
            descriptor->ReadDocument(entry);
            MergeFieldValues(descriptor->fieldValues, entry, ComponentClassKey);
          }
        }
      }
      auto* result = made.GetAs<GameComponentDescriptor>();
      if (result == nullptr) continue;  // nothing built: the entry stays as it was
      if (existing >= 0) {
        // Only the descriptor changes: the entry keeps the name it had, even when the document
        // used another one for the same class.
        At(existing).descriptor = made;
      } else {
        Add(name, result);
      }
    }
  }
  RebuildIndex();
}

bool ComponentTable::ReadBinaryIndexed(TaggedBinaryReader& reader) {
  const bool ok = ReadBinary(reader);
  if (ok) RebuildIndex();
  return ok;
}

void ComponentTable::WriteBinary(TaggedBinaryWriter& writer) const {
  writer.WriteTag(static_cast<uint32_t>(entries_.count));
  for (int32_t i = 0; i < entries_.count; ++i) {
    writer.WriteString(At(i).name.View());
    WriteCountedDescriptor(writer, DescriptorAt(i));
  }
}

// ---- object type ------------------------------------------------------------------

EngineArray& DefaultTypeListeners() {
  // A function-local static exists from its first use, so a listener can be added from another
  // file's static initialiser.
  static EngineArray listeners;
  return listeners;
}

ObjectType::~ObjectType() {
  for (int32_t i = 0; i < objectLinks.count; ++i) ArrayAt<NamedObjectLink>(objectLinks, i).~NamedObjectLink();
  objectLinks.Free();
  FreeComponentBindings();
  hooks.Clear();
  fieldBindings.Free();
  components.Clear();
}

// The outer array holds arrays that own storage, so each inner one is freed before the outer.
void ObjectType::FreeComponentBindings() {
  for (int32_t i = 0; i < componentFieldBindings.count; ++i) ArrayAt<EngineArray>(componentFieldBindings, i).Free();
  componentFieldBindings.Free();
}

bool ObjectType::InsertBinding(EngineArray& list, FieldBinding binding) {
  const int32_t before = list.count;
  // In Keep mode an element already stored for the member stays as it is. The count tells a real
  // insertion from that case, so the result is true only when the list grew.
  return UpsertSorted(list, &binding, static_cast<int32_t>(UpsertMode::Keep), &FieldBinding::memberIndex) >= 0 &&
         list.count > before;
}

bool ObjectType::InsertLink(int32_t memberIndex, std::string_view name) {
  NamedObjectLink link;
  link.memberIndex = memberIndex;
  link.name = name;
  const int32_t before = objectLinks.count;
  return UpsertSorted(objectLinks, &link, static_cast<int32_t>(UpsertMode::Keep), &NamedObjectLink::memberIndex) >= 0 &&
         objectLinks.count > before;
}

// Lets each component's descriptor add its hooks to the type's shared list; positions without a
// descriptor are skipped.
void ObjectType::RegisterComponentHooks() {
  for (int32_t i = 0; i < components.Count(); ++i) {
    if (GameComponentDescriptor* descriptor = components.DescriptorAt(i)) descriptor->RegisterHooks(hooks);
  }
}

namespace {
// The class is the field's class or derives from it (a field typed as a
// base component class takes the first component of any class under it).
bool IsOrDerivesFrom(const ScriptClass* scriptClass, uint32_t classHash) {
  // Bounded: a parent chain is short, and a broken one must not loop.
  for (int32_t depth = 0; scriptClass != nullptr && depth < 64; ++depth) {
    if (scriptClass->NameHash() == classHash) return true;
    const platform::ClassLayout* layout = platform::FindLayout(scriptClass);
    scriptClass = layout != nullptr ? layout->Parent().Get() : nullptr;
  }
  return false;
}
}  // namespace

// Finds for each flagged script field the component that fills it and stores the pair of member
// index and component position. The first matching component wins: with matches at positions 1 and
// 3 the field gets 1. A field without a match gets no binding, and a null class adds nothing.
void BindComponentFields(EngineArray& list, const ScriptClass* scriptClass, const ComponentTable& components,
                         bool forObject) {
  if (scriptClass == nullptr) return;
  for (int32_t m = 0; m < scriptClass->MemberCount(); ++m) {
    const ScriptClass::Member& member = scriptClass->MemberAt(m);
    if (member.kind != ScriptClass::FieldKind || (member.flags & ComponentFieldFlag) == 0) continue;
    // Some component fields are bound only in a component's own script class and not in the
    // object's.
    if (forObject && (member.flags & ExcludedForObjectFlag) != 0) continue;
    for (int32_t slot = 0; slot < components.Count(); ++slot) {
      const GameComponentDescriptor* descriptor = components.DescriptorAt(slot);
      if (descriptor == nullptr || !descriptor->scriptClass) continue;
      if (!IsOrDerivesFrom(descriptor->scriptClass.Get(), member.typeHash)) continue;
      FieldBinding binding{m, slot};
      UpsertSorted(list, &binding, static_cast<int32_t>(UpsertMode::Keep), &FieldBinding::memberIndex);
      break;
    }
  }
}

// Needs the components and the script class in place. GiveGameObjectClass also calls it, for a
// type that was read before it had a class.
void ObjectType::Resolve() {
  RegisterComponentHooks();
  if (const ObjectType* base = BaseDefaultType(); base != nullptr && base != this) {
    for (int32_t i = 0; i < base->fieldBindings.count; ++i) {
      // The base type's bindings go in first and existing ones are kept, so they take precedence
      // over the search below. If the base binds member 3 to position 1 and the search finds
      // position 0, member 3 stays at 1.
      InsertBinding(fieldBindings, ArrayAt<FieldBinding>(base->fieldBindings, i));
    }
  }
  BindComponentFields(fieldBindings, scriptClass.Get(), components, true);
  const int32_t n = components.Count();
  // Lists past the last component are freed before the count is lowered, since nothing could reach
  // their storage afterwards. With 5 lists and 3 components, lists 3 and 4 go.
  for (int32_t i = n; i < componentFieldBindings.count; ++i) ArrayAt<EngineArray>(componentFieldBindings, i).Free();
  if (componentFieldBindings.count > n) {
    componentFieldBindings.count = n;
  } else if (!componentFieldBindings.Resize(n, ElementWordOf<EngineArray>())) {
    LogDirect(0, 6, "GameObjects", __func__, "out of memory for the component bindings of %s", name.CStr());
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    const GameComponentDescriptor* descriptor = components.DescriptorAt(i);
    // A component's fields are matched against the whole table, so one component can be bound to
    // another, or to itself if its class fits.
    BindComponentFields(ArrayAt<EngineArray>(componentFieldBindings, i),
                        descriptor != nullptr ? descriptor->scriptClass.Get() : nullptr, components, false);
  }
}

void ObjectType::AddLinksFromPairs(const StringPair* pairs, int32_t count) {
  const ScriptClass* script = scriptClass.Get();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t member = script != nullptr ? script->FindMemberIndex(NameHash(pairs[i].first.View())) : -1;
    if (member < 0) continue;  // a field the class does not have
    // When two pairs name the same field the first one stays, as InsertLink keeps what is there.
    InsertLink(member, pairs[i].second.View());
  }
}

void ObjectType::NotifyIfDefault() {
  // Only the type its class holds as the default is announced; a type made for a single object is
  // not.
  if (typeRecord == nullptr || typeRecord->defaultDescriptor.Get() != this) return;
  EngineArray& listeners = DefaultTypeListeners();
  // The count is read again after each call, so listeners added meanwhile
  // are told too; each runs from a copy, since an addition may move the
  // array's storage under the listener being run.
  for (int32_t i = 0; i < listeners.count; ++i) {
    DefaultTypeListener listener = ArrayAt<DefaultTypeListener>(listeners, i);
    if (!listener.IsEmpty()) listener(this);
  }
}

void MergeFieldValues(DocumentTable& into, const DocumentTable& from, std::string_view skippedKey) {
  if (!from.IsTable()) return;
  for (int32_t i = 0; i < from.GetCount(); ++i) {
    const std::string_view key = from.GetKeyAt(i).View();
    const DocumentNode value = from.GetChildAt(i);
    const int32_t kind = value.GetKind();
    // Only plain values are merged. Tables and arrays are left out, among them the components
    // table, which ComponentTable::ReadDocument handles.
    if (key.empty() || key == skippedKey || kind < 0 || kind == NodeKindArray || kind == NodeKindTable) continue;
    into.SetChild(key, value);
  }
}

void ObjectType::ReadDocument(const DocumentTable& node) {
  // The current name is the fallback, so a document without a name keeps it.
  name = node.GetString("name", name.View());
  MergeFieldValues(fieldValues, node, "name");
  components.ReadDocument(node);
  // Without a script class there are no members to bind or link, so the read ends with the name,
  // values and components in place and no listener told.
  if (!scriptClass) return;
  // A script class its registration never finalized may still gain
  // members after this read: a warning, and the read goes on.
  if (!scriptClass->IsFinalized()) {
    const ScriptClass* base = nullptr;
    if (const platform::ClassLayout* layout = platform::FindLayout(scriptClass.Get())) base = layout->Parent().Get();
    LogDirect(0, 3, "GameObjects", __func__, "object type %s: script class %s (base %s) is not finalized",
              typeRecord != nullptr ? typeRecord->name.CStr() : name.CStr(), scriptClass->Name().CStr(),
              base != nullptr ? base->Name().CStr() : "none");
  }
  Resolve();
  ReadLinksFromDocument(node);
  NotifyIfDefault();
}

// Converts recursively, as deep as the document is nested. Every number becomes a double, and a
// null or unknown value becomes an empty node, which ComponentTable::ReadDocument can take as an
// unchanged component.
DocumentNode MemberValueToNode(const MemberDocument* value) {
  switch (MemberDocument::GetType(value)) {
    case MemberType::Object: {
      DocumentTable table;
      for (size_t i = 0; i < MemberDocument::GetSize(value); ++i) {
        table.SetChild(MemberDocument::GetMemberName(value, i), MemberValueToNode(MemberDocument::GetMemberValue(value, i)));
      }
      return table.ToNode();
    }
    case MemberType::Array: {
      DocumentArray array;
      for (size_t i = 0; i < MemberDocument::GetSize(value); ++i) {
        array.Append(MemberValueToNode(MemberDocument::GetElement(value, i)));
      }
      return array.ToNode();
    }
    case MemberType::Bool: return DocumentNode::FromBool(MemberDocument::GetBool(value));
    case MemberType::Number: return DocumentNode::FromDouble(MemberDocument::GetDouble(value));
    case MemberType::String: return DocumentNode::FromString(MemberDocument::GetStringView(value));
    default: return DocumentNode();
  }
}

// A value that is not an object leaves the type untouched.
void ObjectType::ReadMemberDocument(const MemberDocument* value) {
  if (MemberDocument::GetType(value) != MemberType::Object) return;
  const DocumentNode node = MemberValueToNode(value);
  ReadDocument(node.GetTable());
}

void ObjectType::ReadLinksFromDocument(const DocumentTable& table) {
  const ScriptClass* script = scriptClass.Get();
  if (script == nullptr || !table.IsTable()) return;
  for (int32_t m = 0; m < script->MemberCount(); ++m) {
    const ScriptClass::Member& member = script->MemberAt(m);
    if (member.kind != ScriptClass::FieldKind || (member.flags & ObjectLinkFlag) == 0) continue;
    for (int32_t i = 0; i < table.GetCount(); ++i) {
      const std::string_view key = table.GetKeyAt(i).View();
      if (key.empty() || NameHash(key) != member.nameHash) continue;
      const EngineString value = table.GetChildAt(i).GetString();
      // An empty string makes no link. The search for this field ends either way, so the first key
      // that matches decides.
      if (!value.Empty()) InsertLink(m, value.View());
      break;
    }
  }
}

bool ObjectType::ReadBinary(TaggedBinaryReader& reader) {
  // A failed read has already been recorded by the reader; only a tag that was read but does not
  // match needs a reason of its own.
  if (!CheckRecordTypeTag(reader)) return reader.Failed() ? false : reader.Refuse("not an object type record");
  if (!reader.ReadString(&name, MaxNameLength)) return false;
  if (!components.ReadBinaryIndexed(reader)) return false;
  uint32_t pairCount = 0;
  if (!ReadBoundedCount(reader, &pairCount, "link pair count above the data left")) return false;
  EngineArray pairs;
  const uint32_t pairWord = ElementWordOf<StringPair>();
  // Space for all pairs is reserved up front, so the Grow calls in the loop stay within it.
  bool ok = pairs.Reserve(static_cast<int32_t>(pairCount), pairWord);
  for (uint32_t i = 0; ok && i < pairCount; ++i) {
    auto* pair = ::new (pairs.Grow(pairWord)) StringPair;
    ok = ReadStringPair(pair, reader);
  }
  // Links are added only after every pair has been read: if the third of five fails, none goes in
  // and the type is not resolved. The name and components read by then do stay.
  if (ok) {
    Resolve();
    AddLinksFromPairs(ArrayItems<StringPair>(pairs), pairs.count);
  }
  // Runs on success and failure alike. A pair whose read failed was already constructed and
  // counted, so it is destroyed here too.
  for (int32_t i = 0; i < pairs.count; ++i) ArrayAt<StringPair>(pairs, i).~StringPair();
  pairs.Free();
  if (!ok) return false;
  NotifyIfDefault();
  return true;
}

// Must write the parts in the order ReadBinary takes them: tag, name, components, pair count,
// pairs. The caller supplies the pairs because the type keeps its links by member index, not by
// field name. Bindings are not written, as Resolve works them out again.
void ObjectType::WriteBinary(TaggedBinaryWriter& writer, const StringPair* pairs, int32_t pairCount) const {
  writer.WriteTag(ObjectRecordTag);
  writer.WriteString(name.View());
  components.WriteBinary(writer);
  writer.WriteTag(static_cast<uint32_t>(pairCount));
  for (int32_t i = 0; i < pairCount; ++i) WriteStringPair(pairs[i], writer);
}

bool ObjectType::CopyFrom(ObjectType* to, const ObjectType* from) {
  if (to == from) return true;
  bool ok = DescriptorBase::CopyFrom(to, from);
  // Each step stands before "&& ok", so it runs even after an earlier one failed; the result is
  // true only if all succeeded.
  ok = to->components.CopyFrom(from->components) && ok;
  to->fieldValues = from->fieldValues;
  ok = to->fieldBindings.AssignFrom(from->fieldBindings, BindingWord) && ok;
  to->reserved = from->reserved;
  ok = to->hooks.CopyFrom(from->hooks) && ok;
  // The old inner lists are freed before the resize, so each one is then filled from the source
  // alone.
  to->FreeComponentBindings();
  if (to->componentFieldBindings.Resize(from->componentFieldBindings.count, ElementWordOf<EngineArray>())) {
    for (int32_t i = 0; i < from->componentFieldBindings.count; ++i) {
      ok = ArrayAt<EngineArray>(to->componentFieldBindings, i)
               .AssignFrom(ArrayAt<EngineArray>(from->componentFieldBindings, i), BindingWord) &&
           ok;
    }
  } else {
    ok = false;
  }
  for (int32_t i = 0; i < to->objectLinks.count; ++i) ArrayAt<NamedObjectLink>(to->objectLinks, i).~NamedObjectLink();
  // The links are destroyed but their storage is kept for the copies below. Starting from an empty
  // list also matters for the result, since InsertLink reports false for a member that is already
  // there.
  to->objectLinks.count = 0;
  for (int32_t i = 0; i < from->objectLinks.count; ++i) {
    const NamedObjectLink& link = ArrayAt<NamedObjectLink>(from->objectLinks, i);
    ok = to->InsertLink(link.memberIndex, link.name.View()) && ok;
  }
  to->baseDefault = from->baseDefault;
  return ok;
}

}  // namespace engine
