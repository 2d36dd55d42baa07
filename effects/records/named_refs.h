#pragma once
// Records that name other objects: references by name (NamedObjectRef, the
// name and, once resolved, a counted pointer to the object), lists of them,
// and the three small data records of the gameplay components that hold
// them. References resolve lazily through the engine's lookup by name and
// keep what they found; visitors walk either the references of a record or
// the objects they resolve to, descending from an object into its own
// references on request.
//
// Stored forms (the record scheme of core/objects/record_io.h): a reference
// is its name (a string node, member or stream string); a list is an array
// of names (in the stream a u32 count, then the names). Binary type ids:
// RefListRecord 0x79440bb4, RefListRecordB 0x8394c69d, ClassNameRecord
// 0x48048a12 (0x6edae300 over DataRecordBaseB's 0x26de6912). The two bases
// store nothing of their own here.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/objects/object_types.h"
#include "effects/records/record_format.h"
#include "engine/callable.h"
#include "engine/script/values/script_class.h"

namespace engine {

// Shrinking the list destroys the dropped references (their targets are
// released); growing it adds empty ones.
using NamedObjectRefList = std::vector<NamedObjectRef>;

class DataRecordBase;

// Visitors of the references themselves, and of the objects they resolve
// to: (object, owner record) -> true to descend into the object's own
// references.
using NamedRefVisitor = Callable<void(NamedObjectRef*)>;
using NamedTargetVisitor = Callable<bool(CountedObject*, DataRecordBase*)>;

// The engine's lookup of a named object in the scope of an owning record:
// a counted pointer (the caller's count) or null. Installed by the asset
// system that holds the named objects; none installed finds nothing.
using NamedObjectResolver = CountedRef (*)(const NamedObjectRef& reference, const DataRecordBase* context);
void SetNamedObjectResolver(NamedObjectResolver resolver);
NamedObjectResolver GetNamedObjectResolver();

// The cached target; else null for an empty name (nothing looked up); else
// the lookup's result, kept when found (a failed lookup is tried again next
// time). Borrowed: no count for the caller.
CountedObject* ResolveTarget(NamedObjectRef& reference, const DataRecordBase* context);

// One step of a target walk: resolves as ResolveTarget does, holds a count
// on the object for the step, hands it to the visitor (when not empty) and,
// when the visitor says so and the object is a record, walks the object's
// targets with the object as owner. Walks nest at most MaxTargetWalkDepth
// records deep; a deeper descent is logged and not taken.
inline constexpr int32_t MaxTargetWalkDepth = 64;
void WalkNamedRefTarget(const NamedTargetVisitor& visitor, NamedObjectRef& reference, DataRecordBase* owner);

// The counted data records that hold references. Type names answer for the
// class and its bases (IsKindOf is IsTypeNamed by its zero-terminated name).
class DataRecordBase : public RecordDescriptor {
 public:
  static constexpr uint32_t Tag = 0;
  static constexpr const char* TypeName = "DataRecordBase";

  const char* GetTypeName() const override { return TypeName; }
  bool IsTypeNamed(std::string_view name) const override { return name == TypeName; }
  bool IsKindOf(const char* name) const { return name != nullptr && IsTypeNamed(name); }

  // Every reference the record's kind walks, in member order, list elements
  // first to last; an empty visitor visits nothing.
  virtual void ForEachRef(const NamedRefVisitor& visitor);
  // WalkNamedRefTarget for each of the same references, this the owner.
  virtual void WalkTargets(const NamedTargetVisitor& visitor);

  // The base's part in each form: the type name in the documents, nothing
  // in the stream.
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;

 protected:
  // The base's part of the node tree, into the table the record fills.
  void WriteBaseTable(DocumentTable& table) const;
};

class DataRecordBaseB : public DataRecordBase {
 public:
  static constexpr uint32_t Tag = ChainRecordTag(0x26de6912u, DataRecordBase::Tag);
  static constexpr const char* TypeName = "DataRecordBaseB";

  const char* GetTypeName() const override { return TypeName; }
  bool IsTypeNamed(std::string_view name) const override {
    return name == TypeName || DataRecordBase::IsTypeNamed(name);
  }

  // The base's reference list (its last member; not stored here).
  NamedObjectRefList baseRefs;
};

// Shared by the three records: the type names over the base's, the walks
// over the references R::Walked lists, and the record's own fields in each
// form after its base's part, its id leading the stream.
template <class R, class Base>
class NamedRefRecord : public Base {
 public:
  const char* GetTypeName() const override { return R::TypeName; }
  bool IsTypeNamed(std::string_view name) const override { return name == R::TypeName || Base::IsTypeNamed(name); }
  void ForEachRef(const NamedRefVisitor& visitor) override;
  void WalkTargets(const NamedTargetVisitor& visitor) override;

  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  // False for another id (nothing read), a failed base part or a stream that
  // ran short; what was read stays.
  bool ReadBinary(TaggedBinaryReader& reader) override;
  // Reads a u32: whether it is the id.
  static bool HasBinaryType(TaggedBinaryReader& reader) { return CheckRecordTag(reader, R::Tag); }
};

// The two list records walk their list alone (not the leading ref).
class RefListRecord final : public NamedRefRecord<RefListRecord, DataRecordBase> {
 public:
  static constexpr uint32_t Tag = ChainRecordTag(0x79440bb4u, DataRecordBase::Tag);
  static constexpr const char* TypeName = "RefListRecord";

  NamedObjectRef ref;
  EngineString text;
  NamedObjectRefList refs;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("refA", self.ref);
    v("listText", self.text);
    v("refs", self.refs);
  }
  template <class F>
  static void Walked(RefListRecord& self, F&& each) {
    for (size_t i = 0; i < self.refs.size(); ++i) each(self.refs[i]);  // by index: a visitor may change the list
  }
};

class RefListRecordB final : public NamedRefRecord<RefListRecordB, DataRecordBase> {
 public:
  static constexpr uint32_t Tag = ChainRecordTag(0x8394c69du, DataRecordBase::Tag);
  static constexpr const char* TypeName = "RefListRecordB";

  NamedObjectRef ref;
  EngineString text;
  EngineString textB;
  NamedObjectRefList refs;
  CountedRef runtimeObject;  // not stored
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("refA", self.ref);
    v("listTextB1", self.text);
    v("listTextB2", self.textB);
    v("refs", self.refs);
  }
  template <class F>
  static void Walked(RefListRecordB& self, F&& each) {
    for (size_t i = 0; i < self.refs.size(); ++i) each(self.refs[i]);
  }
};

class ClassNameRecord final : public NamedRefRecord<ClassNameRecord, DataRecordBaseB> {
 public:
  static constexpr uint32_t Tag = ChainRecordTag(0x6edae300u, DataRecordBaseB::Tag);
  static constexpr const char* TypeName = "ClassNameRecord";

  NamedObjectRef ref;
  InternedString className;
  ClassRef classRef;  // not stored
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("refC", self.ref);
    v("className", self.className);
  }
  // The base's list, then ref.
  template <class F>
  static void Walked(ClassNameRecord& self, F&& each) {
    for (size_t i = 0; i < self.baseRefs.size(); ++i) each(self.baseRefs[i]);
    each(self.ref);
  }
};

static_assert(ClassNameRecord::Tag == 0x48048a12u);

}  // namespace engine
