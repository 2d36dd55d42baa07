#pragma once
// Descriptors that hold UI objects (records of the types of the UI class
// descriptor), in the three data formats, and the reference operations
// they share: a UI object in the tagged binary stream is the index of its
// type (-1 for none) followed by its own record; in documents it is an
// object naming its type under the class key, read by that name.
//
// UiDescriptor holds one object; UiDescriptorPairA/B/C/D two, and
// UiDescriptorSingle one. Binary tags: UiDescriptor 0x03e4e957, PairA and
// PairC 0xd31be74b, PairB 0xd31be74b ^ 0x03e4e957, Single 0x809808c0,
// PairD 0xac4914aa.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/objects/object_registries.h"
#include "core/objects/object_types.h"
#include "engine/script/values/script_object.h"

namespace engine {

struct UiObjectNames {
  // The member that names an object's type; the second key read when the
  // first is missing; the type name that stands for no object.
  static constexpr const char* ClassKey = "type";
  static constexpr const char* SecondClassKey = "class";
  static constexpr const char* NullText = "None";
  // Member names of the descriptors' objects.
  static constexpr const char* NameA = "ui";
  static constexpr const char* NameB = "uiObject";
  static constexpr const char* NameS = "object";
  static constexpr const char* NameD = "uiFirst";
};

// A counted UI object reference.
using UiObjectRef = CountedRef;
inline RecordDescriptor* UiObjectOf(const UiObjectRef& ref) { return static_cast<RecordDescriptor*>(ref.Get()); }

// The index of the object's type (-1 for null), then the object's record.
bool WriteUiObjectRef(const RecordDescriptor* object, TaggedBinaryWriter& writer);
// Reads what WriteUiObjectRef wrote into the field (the old object
// released); false for an unknown type index or a failing record.
bool ReadUiObjectRef(UiObjectRef* field, TaggedBinaryReader& reader);
// A UI object from a member document: null without a class name or type; a
// document that holds only the class name gives the type's shared default
// object; otherwise a new object read from the document, starting from the
// previous object when it is of that type (else the default).
UiObjectRef ReadUiObjectFromMember(const MemberDocument* document, const RecordDescriptor* previous);
// The same from a node-tree table; the null text gives null, and a table
// without a class name keeps the previous object's type or, without a
// previous object, takes the class named `defaultName` (its default object
// the template; null when nothing has that name).
UiObjectRef ReadUiObjectFromTable(const DocumentTable& table, const RecordDescriptor* previous,
                                  std::string_view defaultName = {});
// Reads the node into the field; a node without value changes nothing. A
// descriptor passes the member's own name as `defaultName`.
void ReadUiObjectNode(const DocumentNode& node, UiObjectRef* field, std::string_view defaultName = {});
// The type's shared default object (made once), counted; null without type.
UiObjectRef UiObjectDefault(const MemberDesc* type);
// A stored reference made live: a new script object (each call its own) of
// the script class that the record's type names, made by the script
// environment; null for a null record, one without a type, or when there is
// no environment or the object cannot be made.
ScriptRef ResolveScriptReference(const RecordDescriptor* record);

// The pieces of the text between separators, without empty pieces.
std::vector<EngineString> SplitText(std::string_view text, std::string_view separator);

// The identity test of a descriptor type: its own name, its parent type's
// name (null when none) or the root category, whose first seven bytes (its
// terminating zero among them) the name's first seven must match: a name
// that only starts with the root's text is not the root.
inline constexpr const char* UiDescriptorRootCategory = type_names::DescriptorBase;
bool UiDescriptorTypeIsA(std::string_view name, const char* ownName, const char* parentName);

// One descriptor type: its name, tag, member names and object count.
struct UiReferenceType {
  const char* name;
  uint32_t tag;
  const char* members[2];
  int32_t count;
};

class UiReferenceDescriptor : public RecordDescriptor {
 public:
  explicit UiReferenceDescriptor(const UiReferenceType* type) : type_(type) {}
  const UiReferenceType& Type() const { return *type_; }
  UiObjectRef objects[2];

  const char* GetTypeName() const override { return type_->name; }
  bool IsTypeNamed(std::string_view name) const override;
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;
  bool ReadBinaryUntagged(TaggedBinaryReader& reader);

 private:
  const UiReferenceType* type_;
};

extern const UiReferenceType UiDescriptorType, UiDescriptorPairAType, UiDescriptorPairBType, UiDescriptorPairCType,
    UiDescriptorSingleType, UiDescriptorPairDType;

// Declares type `number` (1 PairA, 2 PairB, 3 PairC, 4 PairD, 5 Single,
// 6 UiDescriptor) in the UI class descriptor; a name declared before keeps
// its first declaration, which is returned. Null for another number.
MemberDesc* DeclareUiReferenceType(int32_t number);
// All six, in number order; returns type 6.
MemberDesc* DeclareUiReferenceTypes();
// A new descriptor of the type (count 1).
UiReferenceDescriptor* CreateUiReferenceDescriptor(const UiReferenceType& type);
// Copies the objects (counted) of another descriptor of the same type.
bool CopyUiReferenceDescriptor(UiReferenceDescriptor* to, const UiReferenceDescriptor* from);

}  // namespace engine
