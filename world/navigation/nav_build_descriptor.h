#pragma once
// The descriptor of a navigation-mesh build: the reflected base with the
// build's own inputs (shared objects by key, key lists, per-region value
// tables, grouped keys and named values), followed by the build settings.
#include <cstdint>
#include <string_view>

#include "core/reflection/descriptor.h"
#include "engine/array.h"
#include "engine/string.h"
#include "engine/weak_ref.h"
#include "world/navigation/nav_build_settings.h"

namespace engine {

class DocumentTable;
class MemberDocument;
class TaggedBinaryReader;
class TaggedBinaryWriter;

// The entry the build settings are stored under in the document forms.
inline constexpr const char* NavSettingsEntryName = "navMeshBuildSettings";

// The keys of the descriptor part's members in the document forms.
namespace nav_descriptor_keys {
inline constexpr const char* KeyedObjects = "keyedObjects";
inline constexpr const char* Keys = "keys";
inline constexpr const char* IntValue = "intValue";
inline constexpr const char* WideValue = "wideValue";
inline constexpr const char* ValueTables = "valueTables";
inline constexpr const char* KeyGroups = "keyGroups";
inline constexpr const char* NamedValues = "namedValues";
inline constexpr const char* Name = "name";
inline constexpr const char* Value = "value";
}  // namespace nav_descriptor_keys

// The descriptor part as plain lists, the one shape every form reads into
// before the descriptor takes it (cpp).
struct NavBuildOwnPart;

// A shared object under a key; the pair holds one count of the object.
struct NavBuildKeyedObject {
  uint64_t key = 0;
  CountedObject* object = nullptr;
};

struct NavBuildValue16 {
  uint32_t words[4] = {};
};

struct NavBuildNamedValue {
  int32_t value = 0;
  EngineString name;
};

class NavBuildDescriptor : public DescriptorBase {
 public:
  static constexpr int32_t MaxValueTables = 64;
  static constexpr uint32_t KeyedObjectWord = ElementWordOf<NavBuildKeyedObject>();
  static constexpr uint32_t KeyWord = ElementWordOf<uint64_t>();
  static constexpr uint32_t ValueWord = ElementWordOf<NavBuildValue16>();
  static constexpr uint32_t ArrayWord = ElementWordOf<EngineArray>();
  static constexpr uint32_t NamedValueWord = ElementWordOf<NavBuildNamedValue>();

  NavBuildDescriptor() noexcept = default;
  ~NavBuildDescriptor() override;

  // The base first, then every member of the build: each copied object
  // takes a count, the tables and inner arrays are built anew from the
  // source's, the names are copied. Copying onto itself changes nothing.
  // False when memory ran out; every array left behind is complete (a copy
  // or emptied), never half-written.
  static bool CopyFrom(NavBuildDescriptor* to, const NavBuildDescriptor* from);

  // Appenders (false when memory runs out or the table is full).
  bool AddKeyedObject(uint64_t key, CountedObject* object);  // takes a count of its own
  bool AddNamedValue(int32_t value, const EngineString& name);
  EngineArray* AddValueTable();

  EngineArray keyedObjects;  // NavBuildKeyedObject
  EngineArray keys;          // uint64_t
  int32_t intValue = 0;
  uint64_t wideValue = 0;
  EngineArray valueTables[MaxValueTables];  // NavBuildValue16
  int32_t valueTableCount = 0;
  EngineArray keyGroups;    // EngineArray of uint64_t
  EngineArray namedValues;  // NavBuildNamedValue

  // The build settings that follow the descriptor part (default values).
  NavBuildSettings settings;

  // The descriptor's stored forms: each takes the base part first (the base
  // keeps nothing in them), then the descriptor part, then the build
  // settings: under the entry NavSettingsEntryName of a node document or
  // member document, or in the tagged binary form opened by the type hash
  // NavBuildTypeHash, which ReadBinary checks (ReadBinaryBody reads without
  // the check).
  //
  // The descriptor part: 64-bit values are hex texts in the documents (a
  // member document's numbers are doubles), the words of the 16-byte values
  // numbers. A keyed object's pointer is not stored, only its key: reading
  // keeps the object held under a key, and a key read that nothing is held
  // under has no object until its holder adds one. The documents merge the
  // keyed objects as the keyed lists do (held keys stay, new keys are
  // appended) and replace the other lists whole; an absent member keeps
  // its field. The binary form replaces every list by position. A member
  // that cannot be read raises the document failure flag and the part is
  // left as it was; the settings are read only when no failure is pending
  // and the flag is clear on return. A binary count beyond the data left or
  // beyond MaxValueTables refuses the read with the part unchanged.
  void ReadDocument(const DocumentTable& document);
  void WriteDocument(DocumentTable& document) const;
  void ReadMember(const MemberDocument* value);
  void WriteMember(MemberDocument* document) const;
  bool ReadBinary(TaggedBinaryReader& reader);
  bool ReadBinaryBody(TaggedBinaryReader& reader);
  bool WriteBinary(TaggedBinaryWriter& writer) const;

 private:
  void ClearKeyedObjects();
  void ClearValueTables();
  void ClearKeyGroups();
  void ClearNamedValues();
  // Takes the part whole; false (the descriptor unchanged) when memory ran out.
  bool AssignOwnPart(const NavBuildOwnPart& part);
};

// The whole descriptor: the descriptor part (CopyFrom), then the settings
// member by member. False when memory ran out in either.
bool CopyNavBuildDescriptor(NavBuildDescriptor* to, const NavBuildDescriptor* from);
// The settings descriptor of the rebuild is the build descriptor.
using NavSettingsDescriptor = NavBuildDescriptor;

class ModuleClassDesc;
struct PropertyDesc;
using PropertyCreator = void* (*)();

// The type hash a build descriptor's binary form opens with.
inline constexpr uint32_t NavBuildTypeHash = 0x1bdf07cbu;
// Reads one tag: whether it is the build descriptor's type hash.
bool ReadNavBuildTypeTag(TaggedBinaryReader* reader);
// The factory and copy of the class-descriptor entries: a new descriptor
// with default settings (null when memory runs out), and the whole copy
// (false for descriptors of another type).
DescriptorBase* NewNavBuildDescriptor();
bool CopyNavBuildDescriptorEntry(DescriptorBase* to, const DescriptorBase* from);
// An entry of the build descriptor's type in the class descriptor, in name
// order; the first entry of a name stays (and is returned).
PropertyDesc* AddNavPropertyDesc(ModuleClassDesc* desc, std::string_view name, std::string_view category);

// The objects the entries' creators make: a common base of six 64-bit
// fields, a further one and a name, all zero or empty; the two creators'
// objects differ only in their type.
class NavSourceBase {
 public:
  NavSourceBase() = default;
  virtual ~NavSourceBase();
  NavSourceBase(const NavSourceBase&) = delete;
  NavSourceBase& operator=(const NavSourceBase&) = delete;
  // Which creator made it: 'A' or 'B'.
  virtual char Kind() const = 0;

  uint64_t fields[6] = {};
  uint64_t extra = 0;
  EngineString name;
};
// The creators: a new object in engine memory (null when memory runs out),
// as void* for the entry's creator field; DestroyNavSource gives it back.
void* CreateNavSourceA();
void* CreateNavSourceB();
void DestroyNavSource(NavSourceBase* source);
void GetCreatorA(PropertyCreator* out);
void GetCreatorB(PropertyCreator* out);
// AddNavPropertyDesc with the creator set on the entry it enters (an entry
// already held under the name is returned unchanged); the form without
// name and category enters the module's own source entry.
PropertyDesc* AddNavPropertyDescWithCreator(ModuleClassDesc* desc, std::string_view name, std::string_view category,
                                            PropertyCreator creator);
inline constexpr const char* NavSourceEntryName = "NavSource";
PropertyDesc* AddNavPropertyDescWithCreator(ModuleClassDesc* desc, PropertyCreator creator);

// The module's two entries in the navigation class descriptor (start-up),
// the first with creator A, the second with creator B.
inline constexpr const char* NavBuildEntryNames[2] = {"NavMeshBuild", "NavRegionBuild"};
inline constexpr const char* NavBuildEntryCategory = "navigation";
bool AddNavBuildEntries();

}  // namespace engine
