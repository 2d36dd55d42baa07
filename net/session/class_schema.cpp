/*
 * Turns a class and its network attributes into a flat replication entry. BuildClassEntry walks
 * the class from its root, and the walk appends field, method and nested-object paths to parallel
 * arrays in declaration order. Each group is then reordered by path hash, so one index addresses
 * the same member in all arrays of its group. Field parameters and the schema hash come last,
 * because both read the sorted arrays. The descriptor table holds the entries, and
 * ValidateRemoteMethods checks method parameters separately, without needing an entry.
 */
#include "net/session/class_schema.h"

#include <algorithm>
#include <numeric>

#include "engine/hash.h"
#include "engine/log.h"
#include "net/transport/net_log.h"
#include "net/session/class_lookup.h"
#include "net/session/keyed_records.h"
#include "net/session/object_codec.h"
#include "net/session/path_text.h"
#include "script/values/script_containers.h"

namespace engine {

namespace {

using platform::FindLayout;

constexpr LogSite kChildWithoutName(6, "net", "nested child class {} has no text display name; left out");
constexpr LogSite kTooDeep(5, "net", "nested object of {} reaches past 32 path steps; left out");
constexpr LogSite kNestedCycle(5, "net", "class {} nests itself; the inner object is left out");
constexpr NetLogSite kReferenceField(1, "net", "replicated field of a class has a network-reference type: class, type");
constexpr LogSite kBadRemoteParameter(5, "net", "{}");
constexpr LogSite kTableFull(5, "net", "all 4096 replicated class entries are taken; {} is not replicated");


// State shared by the mutual recursion of WalkObject and VisitMember. The stack holds just the
// classes from the root down to the current object, so a class may occur twice side by side but
// not inside itself: A with two B members walks both, while A holding B holding A stops at the
// inner A.
struct Walk {
  NetClassEntry* entry;
  std::vector<const ScriptClass*> stack;  // classes of the objects being walked
};

// Either attribute makes a callable remote. They differ only in the method flag, which VisitMember
// sets from RemoteMethod alone.
bool IsRemoteMethod(const MemberInfo& member) {
  return member.IsCallable() &&
         (member.Attribute(net_attributes::RemoteMethod) != nullptr ||
          member.Attribute(net_attributes::RemoteMethodMark) != nullptr);
}

// Declared ahead because VisitMember descends into nested objects through it, and it calls
// VisitMember for each member.
void WalkObject(const ClassRef& scriptClass, const ClassOrObjectRef* descriptor, const FieldPath& prefix, Walk* walk);

// Files one member under every role it has; a data member can be a replicated field, a nested
// object and an object id at once, so the checks don't exclude each other. The path already ends
// in the member's own step.
void VisitMember(const ScriptClass* owner, const MemberInfo& member, const FieldPath& path, Walk* walk) {
  NetClassEntry* entry = walk->entry;
  if (IsRemoteMethod(member)) {
    // The three method arrays grow together, one push each. Skipping one of them would shift the
    // later methods against their hashes and flags.
    entry->methodPaths.push_back(path);
    uint32_t digest = 0;
    ComputeSignatureDigest(owner, member, &digest);
    entry->methodSignatureHashes.push_back(digest);
    const ScriptAttribute* remote = member.Attribute(net_attributes::RemoteMethod);
    // True only for a RemoteMethod attribute that carries at least one value; a method marked by
    // RemoteMethodMark alone gets false.
    entry->methodFlags.push_back(remote != nullptr && !remote->values.empty());
  }
  if (!member.IsData()) return;
  if (member.Attribute(net_attributes::ReplicatedField) != nullptr) {
    entry->fieldPaths.push_back(path);
    uint32_t digest = 0;
    HashMemberType(owner, member.name.View(), member.GetType(), &digest);
    entry->fieldTypeHashes.push_back(digest);
  }
  ScriptClass* memberClass = ClassOfTypeNear(owner, member.GetType());
  if (member.GetType().Kind() == ScriptTypeKind::Object && member.Attribute(net_attributes::NestedObject) != nullptr &&
      memberClass != nullptr) {
    // No descriptor is passed on, so an object reached through a member contributes its layout's
    // members and no descriptor children.
    WalkObject(ClassRef::FromClass(memberClass), nullptr, path, walk);
  }
  if (memberClass != nullptr && member.Attribute(net_attributes::ObjectId) != nullptr) {
    // A step keeps the member index above its lowest bit, so the shift gives the index back: steps
    // 10 and 11 both yield 5.
    const int32_t index = static_cast<int32_t>(path.steps[path.count - 1] >> 1);
    if (path.count == 1) {
      // A path of one step belongs to the root object, whose entry is at index 0 because
      // WalkObject pushes its own path before it visits members.
      entry->objectIdMembers[0] = index;
      return;
    }
    const FieldPath parent = path.Parent();
    // The owning object's path was pushed before this member was visited, so the search finds it.
    // If an object has several id members, the last one visited stays.
    for (size_t i = 0; i < entry->objectPaths.size(); ++i) {
      if (entry->objectPaths[i] == parent) entry->objectIdMembers[i] = index;
    }
  }
}

void WalkObject(const ClassRef& scriptClass, const ClassOrObjectRef* descriptor, const FieldPath& prefix, Walk* walk) {
  NetClassEntry* entry = walk->entry;
  for (const ScriptClass* open : walk->stack) {
    // Tested before anything is pushed, so a refused object leaves no entry in objectPaths and the
    // stack stays balanced.
    if (open == scriptClass.Get()) {
      kNestedCycle.Log({scriptClass->Name().View()});
      return;
    }
  }
  entry->objectPaths.push_back(prefix);
  // -1 means no id member; VisitMember replaces it when it meets one. The array runs parallel to
  // objectPaths.
  entry->objectIdMembers.push_back(-1);
  walk->stack.push_back(scriptClass.Get());
  if (NetDescriptorRoot* root = descriptor != nullptr ? descriptor->Root() : nullptr) {
    for (int32_t c = 0; c < root->ChildCount(); ++c) {
      const ClassRef child = root->ChildClass(c);
      const ClassLayout* layout = FindLayout(child.Get());
      const ScriptAttribute* nested = layout != nullptr ? layout->Attribute(net_attributes::NestedObject) : nullptr;
      // A child class without the nested-object attribute is passed over without a log line; only
      // one that has the attribute but no text name is reported.
      if (nested == nullptr) continue;
      if (nested->values.empty() || nested->values[0].Tag() != ScriptValueTag::String) {
        kChildWithoutName.Log({child->Name().View()});
        continue;
      }
      // A fresh copy for each child, so that the steps of siblings don't pile up on the shared
      // prefix.
      FieldPath path = prefix;
      if (!path.Push(FieldPath::ChildStep(static_cast<uint32_t>(c)))) {
        kTooDeep.Log({child->Name().View()});
        continue;
      }
      WalkObject(child, nullptr, path, walk);
    }
  }
  if (const ClassLayout* layout = FindLayout(scriptClass.Get())) {
    for (int32_t m = 0; m < layout->MemberCount(); ++m) {
      FieldPath path = prefix;
      if (!path.Push(FieldPath::MemberStep(static_cast<uint32_t>(m)))) {
        kTooDeep.Log({scriptClass->Name().View()});
        // All members extend the same prefix by one step, so if one is too deep the rest are as
        // well. Leaving the loop gives one warning for the class instead of one per member, and
        // still reaches the pop below.
        break;
      }
      VisitMember(scriptClass.Get(), *layout->Member(static_cast<uint32_t>(m)), path, walk);
    }
  }
  walk->stack.pop_back();
}

// Result i belongs to paths[i]. The root is passed along because a path holds only numeric steps,
// which mean something only relative to it.
std::vector<uint32_t> PathHashes(const ClassOrObjectRef& root, const std::vector<FieldPath>& paths) {
  std::vector<uint32_t> hashes;
  hashes.reserve(paths.size());
  for (const FieldPath& path : paths) hashes.push_back(HashFieldPath(root, path));
  return hashes;
}

// Indices 0..n-1 by ascending unsigned hash; equal hashes keep their order.
// The index permutation that orders the hashes (unsigned, ascending), made
// by the module's index sort; the parallel arrays are then gathered
// through it.
std::vector<int32_t> OrderByHash(const std::vector<uint32_t>& hashes) {
  std::vector<int32_t> order(hashes.size());
  std::iota(order.begin(), order.end(), int32_t{0});
  SortIndicesByKey(order.data(), static_cast<int32_t>(order.size()), hashes.data());
  return order;
}

// Moves value order[k] to place k. Hashes {30, 10, 20} give the order {1, 2, 0}, and values {a, b,
// c} become {b, c, a}. Every array of a group has to go through this with the same order.
template <class T>
void Permute(std::vector<T>* values, const std::vector<int32_t>& order) {
  std::vector<T> sorted;
  sorted.reserve(order.size());
  for (int32_t i : order) sorted.push_back((*values)[static_cast<size_t>(i)]);
  *values = std::move(sorted);
}

// While no reference-only base class is set, no type derives from it and the host warning stays
// off.
bool DerivesFromReferenceBase(const ScriptClass* context, const ScriptType& type) {
  ScriptClass* base = ReferenceOnlyBaseClass();
  if (base == nullptr) return false;
  return platform::ClassIsA(ClassOfTypeNear(context, type), base);
}

// Has to run after the sort, since parameters[i] and modes[i] are filled for the sorted
// fieldPaths[i].
void BuildFieldParameters(NetClassEntry* entry) {
  const size_t count = entry->fieldPaths.size();
  // Starting values for fields that carry no usable attribute values: both parameters -1 and mode
  // 0.
  entry->fieldParameters.assign(count, FieldParameters{});
  entry->fieldModes.assign(count, 0);
  const ClassRef rootClass = entry->root.GetClass();
  for (size_t i = 0; i < count; ++i) {
    const MemberInfo* member = FindMemberAtPathOf(entry->root, entry->fieldPaths[i]);
    const ScriptAttribute* replicated = member != nullptr ? member->Attribute(net_attributes::ReplicatedField) : nullptr;
    if (replicated == nullptr || replicated->values.empty()) continue;
    FieldParameters& parameters = entry->fieldParameters[i];
    // The second parameter is taken on host and non-host entries alike, but only from an integer
    // value; another tag leaves -1.
    if (const ScriptAttribute* parameter = member->Attribute(net_attributes::FieldParameter)) {
      if (!parameter->values.empty() && parameter->values[0].Tag() == ScriptValueTag::Int) {
        parameters.second = parameter->values[0].AsInt();
      }
    }
    const ScriptValue& first = replicated->values[0];
    const bool text = first.Tag() == ScriptValueTag::String;
    // On a non-host entry a text value gives mode 5 and anything else leaves mode 0. The first
    // parameter stays -1 here, since only host entries derive it.
    if (!entry->hostEntry) {
      if (text) entry->fieldModes[i] = 5;
      continue;
    }
    if (text) {
      parameters.first = 1;
      continue;
    }
    // On a host entry, values (7, "snap") give a first parameter of 7 and mode 3. A first value
    // that is neither text nor integer gives -1, and the mode text is still looked at.
    parameters.first = first.Tag() == ScriptValueTag::Int ? first.AsInt() : -1;
    // A reference-typed field is logged and keeps mode 0, even if its attribute names a mode.
    if (DerivesFromReferenceBase(rootClass.Get(), member->GetType())) {
      kReferenceField(rootClass ? rootClass->Name().View() : std::string_view(), member->GetType().Name());
    } else if (replicated->values.size() >= 2 && replicated->values[1].Tag() == ScriptValueTag::String) {
      const std::string_view mode = replicated->values[1].AsString()->View();
      // A text that matches none of the three names leaves mode 0.
      if (mode == field_modes::Mode1) entry->fieldModes[i] = 1;
      if (mode == field_modes::Mode2) entry->fieldModes[i] = 2;
      if (mode == field_modes::Mode3) entry->fieldModes[i] = 3;
    }
  }
}

// Covers the path and signature hashes of methods, then of fields. Field parameters and modes
// don't enter, so host and non-host entries of the same class can still compare equal.
uint32_t ComputeSchemaHash(const NetClassEntry& entry) {
  uint32_t hash = 0;
  auto pair = [&hash](uint32_t pathHash, uint32_t signatureHash) {
    // The bytes are laid out low byte first by hand, so the hash doesn't depend on the machine's
    // byte order: 0x11223344 is fed as 44 33 22 11.
    const uint8_t bytes[8] = {static_cast<uint8_t>(pathHash),        static_cast<uint8_t>(pathHash >> 8),
                              static_cast<uint8_t>(pathHash >> 16),  static_cast<uint8_t>(pathHash >> 24),
                              static_cast<uint8_t>(signatureHash),   static_cast<uint8_t>(signatureHash >> 8),
                              static_cast<uint8_t>(signatureHash >> 16), static_cast<uint8_t>(signatureHash >> 24)};
    // The running hash seeds the next step, which makes the result depend on order. That is why
    // the arrays must be sorted before this runs.
    hash = HashData(hash, bytes, sizeof(bytes));
  };
  for (size_t i = 0; i < entry.methodPathHashes.size(); ++i) pair(entry.methodPathHashes[i], entry.methodSignatureHashes[i]);
  for (size_t i = 0; i < entry.fieldPathHashes.size(); ++i) pair(entry.fieldPathHashes[i], entry.fieldTypeHashes[i]);
  return hash;
}

}  // namespace

// All entries are allocated at once; growing on demand would move them and break the pointers that
// Add has handed out.
ReplicationDescriptorTable::ReplicationDescriptorTable()
    : entries_(std::make_unique<NetClassEntry[]>(kMaxReplicationDescriptors)) {}

// Clearing first releases the entries in ascending order; destroying the array alone would go from
// the last to the first.
ReplicationDescriptorTable::~ReplicationDescriptorTable() { Clear(); }

NetClassEntry* ReplicationDescriptorTable::Add(std::string_view className) {
  if (count_ >= kMaxReplicationDescriptors) {
    kTableFull.Log({className});
    return nullptr;
  }
  // The class name serves only the warning above; the caller fills the entry afterwards with
  // BuildClassEntry.
  return &entries_[count_++];
}

void ReplicationDescriptorTable::Clear() {
  // Only the contents go, the storage stays. A pointer kept across Clear refers to a blank entry,
  // which the next calls of Add hand out again.
  for (int32_t i = 0; i < count_; ++i) entries_[i] = NetClassEntry{};
  count_ = 0;
}

// An empty wait list counts as ready, while a null item blocks the entry. Only the ready flags of
// the direct dependencies are read, so a dependency must have been updated before the entries that
// wait for it.
bool NetClassEntry::AreDependenciesReady() const {
  for (const NetClassEntry* waited : waitList) {
    if (waited == nullptr || !waited->ready) return false;
  }
  return true;
}

void NetClassEntry::UpdateReady() {
  // Once set, the flag isn't taken back here, even if the wait list changes later; BuildClassEntry
  // resets it.
  if (!ready) ready = AreDependenciesReady() ? 1 : 0;
}

void SetNetReferenceBaseClass(ScriptClass* scriptClass) { SetReferenceOnlyBaseClass(scriptClass); }

void BuildClassEntry(const ClassOrObjectRef& root, NetClassEntry* entry) {
  // The reset below would wipe the host flag, which BuildFieldParameters needs. Everything else,
  // the wait list and ready flag included, starts over. The root passed in must not be the entry's
  // own root, or the reset would empty it before it is copied.
  const uint8_t host = entry->hostEntry;
  *entry = NetClassEntry{};
  entry->hostEntry = host;
  entry->root = root;
  const ClassRef rootClass = root.GetClass();
  entry->id = rootClass ? NameHash(rootClass->Name().View()) : 0;
  // Without a class the entry keeps its root, id 0, empty arrays and schema hash 0.
  if (!rootClass) return;
  Walk walk{entry, {}};
  // Only a root of kind 2 has its descriptor children walked, and they come before the class's own
  // members.
  WalkObject(rootClass, root.Kind() == 2 ? &root : nullptr, FieldPath{}, &walk);

  entry->methodPathHashes = PathHashes(root, entry->methodPaths);
  // The order is computed once from the unsorted hashes and then applied to the hashes themselves
  // as well; computing it again after the first Permute would misplace the other arrays.
  const std::vector<int32_t> methodOrder = OrderByHash(entry->methodPathHashes);
  Permute(&entry->methodPathHashes, methodOrder);
  Permute(&entry->methodPaths, methodOrder);
  Permute(&entry->methodSignatureHashes, methodOrder);
  // The flags go with their methods on every entry: a host reads the flag
  // of a received event's kind too, and that kind is the method's place in
  // this order.
  Permute(&entry->methodFlags, methodOrder);

  entry->fieldPathHashes = PathHashes(root, entry->fieldPaths);
  const std::vector<int32_t> fieldOrder = OrderByHash(entry->fieldPathHashes);
  Permute(&entry->fieldPathHashes, fieldOrder);
  Permute(&entry->fieldPaths, fieldOrder);
  Permute(&entry->fieldTypeHashes, fieldOrder);

  // From here on field indices are final, so parameters can be looked up by position.
  BuildFieldParameters(entry);
  entry->schemaHash = ComputeSchemaHash(*entry);
}

// Looks at the class's own layout only; methods of nested objects need a call for their own class.
// A class without a layout passes, and `error` is written only on failure.
bool ValidateRemoteMethods(const ScriptClass* scriptClass, EngineString* error) {
  const ClassLayout* layout = FindLayout(scriptClass);
  if (layout == nullptr) return true;
  for (int32_t m = 0; m < layout->MemberCount(); ++m) {
    const MemberInfo& method = *layout->Member(static_cast<uint32_t>(m));
    if (!IsRemoteMethod(method)) continue;
    for (const ScriptParameter& parameter : method.parameters) {
      // Containers are unwrapped down to the item type, so a list of lists of T is judged by T. A
      // container without an item type ends as null and is refused, as is a type that has no
      // class, such as a number.
      const ScriptType* type = &parameter.type;
      // Generic containers carry their element type; nesting is bounded.
      for (int32_t depth = 0; type != nullptr && type->IsGeneric() && depth < kMaxPathSteps; ++depth) {
        type = ContainerItemType(*type);
      }
      const ScriptClass* parameterClass = type != nullptr ? ClassOfTypeNear(scriptClass, *type) : nullptr;
      if (parameterClass != nullptr && ClassHasAttribute(net_attributes::NetworkReference, parameterClass)) continue;
      *error = EngineString::Format("%s.%s: parameter %s of type %s is not a network reference",
                                    scriptClass->Name().CStr(), method.name.CStr(), parameter.name.CStr(),
                                    parameter.type.Name());
      kBadRemoteParameter.Log({error->View()});
      return false;
    }
  }
  return true;
}

}  // namespace engine
