/*
 * Resolves named references to objects and moves the records that hold them to and from node
 * trees, member documents and tagged streams. A target is looked up on first need through one
 * process-wide resolver, then kept in its reference. Walks alternate between WalkNamedRefTarget
 * and a record's WalkTargets, one level deeper each time. The templated record levels handle their
 * base before their own fields, when reading and when writing.
 */
#include "effects/records/named_refs.h"

#include <atomic>
#include <string>

#include "engine/log.h"

namespace engine {

namespace {

std::atomic<NamedObjectResolver> g_resolver{nullptr};
// How many records deep the current thread's target walk has descended.
thread_local int32_t t_walkDepth = 0;

constinit LogSite g_walkTooDeep(5, "effects", "named reference walk stopped below '{}' at depth {}");

}  // namespace

// The release store pairs with the acquire load below: a thread that sees the pointer also sees
// what was written before it was installed.
void SetNamedObjectResolver(NamedObjectResolver resolver) { g_resolver.store(resolver, std::memory_order_release); }
NamedObjectResolver GetNamedObjectResolver() { return g_resolver.load(std::memory_order_acquire); }

CountedObject* ResolveTarget(NamedObjectRef& reference, const DataRecordBase* context) {
  if (reference.target) return reference.target.Get();
  if (reference.name.Empty()) return nullptr;
  // Loaded once into a local, so another thread clearing the resolver cannot slip in between the
  // test and the call.
  const NamedObjectResolver resolver = GetNamedObjectResolver();
  if (resolver == nullptr) return nullptr;
  // A null result is not remembered: the next call asks the resolver again.
  reference.target = resolver(reference, context);
  return reference.target.Get();
}

void WalkNamedRefTarget(const NamedTargetVisitor& visitor, NamedObjectRef& reference, DataRecordBase* owner) {
  CountedObject* object = ResolveTarget(reference, owner);
  if (object == nullptr) return;
  // The step's own count: a visitor that drops the last other one does not
  // delete the object under the walk.
  const CountedRef held(object);
  // With an empty visitor the target is still resolved, but the walk goes no deeper. A visitor
  // returning false prunes this branch alone.
  if (visitor.IsEmpty() || !visitor(object, owner)) return;
  auto* record = dynamic_cast<DataRecordBase*>(object);
  if (record == nullptr) return;
  // Two records that name each other would recurse without end under a visitor that keeps
  // returning true; this limit stops them. The object reached at the limit has already been
  // visited, only its own references are left out.
  if (t_walkDepth >= MaxTargetWalkDepth) {
    g_walkTooDeep.Log({reference.name.View(), std::to_string(t_walkDepth)});
    return;
  }
  ++t_walkDepth;
  record->WalkTargets(visitor);
  --t_walkDepth;
}

// ---- the bases ------------------------------------------------------------------

void DataRecordBase::ForEachRef(const NamedRefVisitor&) {}
void DataRecordBase::WalkTargets(const NamedTargetVisitor&) {}

void DataRecordBase::ReadNode(const DocumentNode&) {}
void DataRecordBase::WriteBaseTable(DocumentTable& table) const { WriteRecordTypeNode(*this, table); }
void DataRecordBase::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteBaseTable(table);
  out = table.ToNode();
}
void DataRecordBase::ReadMember(const MemberDocument*) {}
void DataRecordBase::WriteMember(MemberDocument& out) const { WriteRecordTypeMember(*this, out); }
void DataRecordBase::WriteBinary(TaggedBinaryWriter&) const {}
bool DataRecordBase::ReadBinary(TaggedBinaryReader& reader) { return !reader.Failed(); }

// ---- the records ----------------------------------------------------------------

template <class R, class Base>
void NamedRefRecord<R, Base>::ForEachRef(const NamedRefVisitor& visitor) {
  R::Walked(static_cast<R&>(*this), [&](NamedObjectRef& reference) {
    if (!visitor.IsEmpty()) visitor(&reference);
  });
}

template <class R, class Base>
void NamedRefRecord<R, Base>::WalkTargets(const NamedTargetVisitor& visitor) {
  R::Walked(static_cast<R&>(*this), [&](NamedObjectRef& reference) { WalkNamedRefTarget(visitor, reference, this); });
}

template <class R, class Base>
void NamedRefRecord<R, Base>::ReadNode(const DocumentNode& node) {
  if (!node.HasValue()) return;
  Base::ReadNode(node);
  // A failure in the base leaves this level's fields as they were.
  if (TakeDocumentFailure()) return;
  ReadFieldsFromTable(static_cast<R&>(*this), node.GetTable());
}

template <class R, class Base>
void NamedRefRecord<R, Base>::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  // Base::WriteNode would hand back a finished node; this call fills the open table, so type and
  // fields share it.
  this->WriteBaseTable(table);
  WriteFieldsToTable(static_cast<const R&>(*this), table);
  out = table.ToNode();
}

template <class R, class Base>
void NamedRefRecord<R, Base>::ReadMember(const MemberDocument* value) {
  if (!IsPresentMember(value)) return;
  Base::ReadMember(value);
  if (TakeDocumentFailure()) return;
  ReadFieldsFromObject(static_cast<R&>(*this), value);
}

template <class R, class Base>
void NamedRefRecord<R, Base>::WriteMember(MemberDocument& out) const {
  Base::WriteMember(out);
  WriteFieldsToObject(static_cast<const R&>(*this), out);
}

template <class R, class Base>
void NamedRefRecord<R, Base>::WriteBinary(TaggedBinaryWriter& writer) const {
  WriteRecordTag(writer, R::Tag);
  Base::WriteBinary(writer);
  WriteFieldsTagged(static_cast<const R&>(*this), writer);
}

template <class R, class Base>
bool NamedRefRecord<R, Base>::ReadBinary(TaggedBinaryReader& reader) {
  if (!CheckRecordTag(reader, R::Tag)) return false;
  if (!Base::ReadBinary(reader)) return false;
  return ReadFieldsTagged(static_cast<R&>(*this), reader);
}

// The member bodies are defined in this source file, so a further record type needs its own line
// here to link.
template class NamedRefRecord<RefListRecord, DataRecordBase>;
template class NamedRefRecord<RefListRecordB, DataRecordBase>;
template class NamedRefRecord<ClassNameRecord, DataRecordBaseB>;

}  // namespace engine
