#pragma once
// ScriptType: the script language's 112-byte static type, as call sites hand
// it to signature checkers. Its first field is the kind, its second the name
// (the class name of an object type, the type name of an enumeration: a
// zero-terminated, interned text) and the name's hash, which for the type
// of a class is the class's own hash (a class known by its hash alone has a
// name that is only a label). A generic type (flag 0x40) carries its
// type arguments as VmHandles; copying a type adds one count to each handle
// whose table is set.
#include <cstdint>
#include <string_view>

#include "engine/hash.h"
#include "platform/scriptvm/vm_handle.h"

namespace engine {

class ScriptClass;

// The engine's document value class (a script object holding a copy of a
// document): the class scripts receive documents in, and the one document
// arguments are checked against. Its name is the one whose NameHash
// (0xf396dbdc) the members taking or giving a document check for; scripts
// read it as `Document` through the script module's name table.
inline constexpr char DocumentValueClassName[] = "Json";
inline constexpr uint32_t DocumentValueClassHash = NameHash(std::string_view(DocumentValueClassName));
static_assert(DocumentValueClassHash == 0xf396dbdcu, "the class the document checkers expect");

enum class ScriptTypeKind : int32_t {
  None = 0,
  Void = 1,
  Int = 3,
  Bool = 4,
  Float = 5,
  String = 6,
  Object = 7,       // object of a named class
  OtherObject = 8,  // a second object kind, accepted wherever any object is
  Enum = 10,        // the second integer kind (enumerations), accepted wherever int is
  Any = 13,         // a value of any type: the member receives the whole ScriptValue
};

class alignas(8) ScriptType {
 public:
  static constexpr uint32_t GenericFlag = 0x40;
  // Set on types that a script may hand to native code as a value (a type
  // argument of a call).
  static constexpr uint32_t UsableFlag = 0x10;
  static constexpr int32_t MaxTypeArguments = 2;

  ScriptType() noexcept = default;
  explicit ScriptType(ScriptTypeKind kind, std::string_view name = {});
  ScriptType(const ScriptType& other) = default;
  ScriptType(ScriptType&& other) noexcept = default;
  ScriptType& operator=(const ScriptType& other) = default;
  ScriptType& operator=(ScriptType&& other) noexcept = default;
  ~ScriptType() = default;

  static ScriptType Void() { return ScriptType(ScriptTypeKind::Void); }
  static ScriptType Int() { return ScriptType(ScriptTypeKind::Int); }
  static ScriptType Bool() { return ScriptType(ScriptTypeKind::Bool); }
  static ScriptType Float() { return ScriptType(ScriptTypeKind::Float); }
  static ScriptType String() { return ScriptType(ScriptTypeKind::String); }
  static ScriptType Object(std::string_view className) { return ScriptType(ScriptTypeKind::Object, className); }
  static ScriptType Enum(std::string_view typeName) { return ScriptType(ScriptTypeKind::Enum, typeName); }
  // A type of the kind whose name hash is `hash` (a class or enumeration
  // known by its hash alone), without a name.
  static ScriptType OfHash(ScriptTypeKind kind, uint32_t hash) {
    ScriptType type(kind);
    type.nameHash_ = hash;
    return type;
  }

  // Makes this the object type of a class (kind 7 with the class's name;
  // from a class, its hash is the class's, whatever its name).
  void SetObject(std::string_view className);
  void SetObject(const ScriptClass* scriptClass);
  void MarkUsable() { flags_ |= UsableFlag; }
  bool IsUsable() const { return (flags_ & UsableFlag) != 0; }
  // Marks the type generic over the given arguments (null handles allowed).
  void SetGeneric(const VmHandle& first, const VmHandle& second);

  ScriptTypeKind Kind() const { return static_cast<ScriptTypeKind>(kind_); }
  uint32_t Flags() const { return flags_; }
  // Never null; the empty text when the type has no name.
  const char* Name() const { return name_ != nullptr ? name_ : ""; }
  // The NameHash of the name, or the hash of the class the type was made from.
  uint32_t NameHash() const { return nameHash_; }
  bool IsGeneric() const { return (flags_ & GenericFlag) != 0; }
  const VmHandle& TypeArgument(int32_t index) const;

  // The tests signature checkers use.
  bool IsVoid() const { return Kind() == ScriptTypeKind::Void; }
  bool IsInt() const { return Kind() == ScriptTypeKind::Int || Kind() == ScriptTypeKind::Enum; }
  bool IsBool() const { return Kind() == ScriptTypeKind::Bool; }
  bool IsFloat() const { return Kind() == ScriptTypeKind::Float; }
  bool IsString() const { return Kind() == ScriptTypeKind::String; }
  bool IsAnyObject() const { return Kind() == ScriptTypeKind::Object || Kind() == ScriptTypeKind::OtherObject; }
  bool IsAnyValue() const { return Kind() == ScriptTypeKind::Any; }
  // Kind 7 of the class of hash `classHash`.
  bool IsClass(uint32_t classHash) const { return Kind() == ScriptTypeKind::Object && nameHash_ == classHash; }
  // Kind 10 and the NameHash of the type name equal to `typeHash`.
  bool IsEnum(uint32_t typeHash) const { return Kind() == ScriptTypeKind::Enum && nameHash_ == typeHash; }

  // Shared type tests of the bound classes (class-name hashes).
  static constexpr uint32_t Vector3ClassHash = 0x9995b10au;
  static bool IsVector3(const ScriptType* type) { return type->IsClass(Vector3ClassHash); }
  static bool IsClass4DA166ED(const ScriptType* type) { return type->IsClass(0x4da166edu); }
  static bool IsClass40ACADD9(const ScriptType* type) { return type->IsClass(0x40acadd9u); }
  static bool IsClassCA91FE1D(const ScriptType* type) { return type->IsClass(0xca91fe1du); }
  static bool IsClass537E321F(const ScriptType* type) { return type->IsClass(0x537e321fu); }
  static bool IsClass7CBA4F9B(const ScriptType* type) { return type->IsClass(0x7cba4f9bu); }
  static bool IsClassE23B0CA5(const ScriptType* type) { return type->IsClass(0xe23b0ca5u); }
  static bool IsClassD216DB0D(const ScriptType* type) { return type->IsClass(0xd216db0du); }
  static bool IsClassA594B008(const ScriptType* type) { return type->IsClass(0xa594b008u); }
  static bool IsClassDuration(const ScriptType* type) { return type->IsClass(0x8d413722u); }  // the time-span class
  static bool IsClassVolume(const ScriptType* type) { return type->IsClass(0xfc25184bu); }
  static bool IsClassMeshEdgeHit(const ScriptType* type) { return type->IsClass(0x83e49035u); }
  static bool IsClassA6E90ECF(const ScriptType* type) { return type->IsClass(0xa6e90ecfu); }
  static bool IsDocumentValue(const ScriptType* type) { return type->IsClass(DocumentValueClassHash); }
  static bool IsSessionRequest(const ScriptType* type) { return type->IsClass(0xdcf4ab62u); }
  static bool IsClass2B3AA1B(const ScriptType* type) { return type->IsClass(0x02b3aa1bu); }  // StringPairValue
  // Any object value (kind 7 or 8).
  static bool IsObjectValue(const ScriptType* type) { return type->IsAnyObject(); }

 private:
  int32_t kind_ = static_cast<int32_t>(ScriptTypeKind::None);
  uint32_t flags_ = 0;
  const char* name_ = nullptr;  // interned: copies share it and never free it
  VmHandle typeArguments_[MaxTypeArguments];
  uint32_t nameHash_ = engine::NameHash(std::string_view());
  unsigned char reserved_[60] = {};
};
static_assert(sizeof(ScriptType) == 112, "a ScriptType is 112 bytes");

}  // namespace engine
