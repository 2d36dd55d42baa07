#pragma once
// The script bundle descriptor: a named handler that carries a name, a list
// of polymorphic component descriptors and a list of texts, stored in the
// node-tree document, the member document and the tagged binary stream.
//
// Components are counted records of the element type registry, held as
// DescriptorRefs (null is a valid entry) and read by type name (documents)
// or type index (binary), the existing entry of a slot serving as the base
// of the new one when it has the same type. Document readers stop at the
// first member that fails and clear the failure flag; binary counts are
// checked against the bytes left before anything grows, and a component
// whose type index names no type fails the record.
//
// Binary form: the type hash, the base record (empty: the handler base has
// no stored fields), the name, the component count and per component its
// type index (all ones for null) and record, the text count and the texts.
#include <cstdint>

#include "core/startup/named_handlers.h"
#include "engine/array.h"
#include "engine/string.h"

namespace engine {
class DocumentNode;
class MemberDocument;
class TaggedBinaryReader;
class TaggedBinaryWriter;
}  // namespace engine

namespace script {

// Member keys of both documents.
inline constexpr const char* kBundleNameKey = "name";
inline constexpr const char* kBundleComponentsKey = "components";
inline constexpr const char* kBundleTextsKey = "texts";

class ScriptBundleDescriptor : public engine::NamedHandler {
 public:
  // The record's own hash XOR its parent's (0).
  static constexpr uint32_t TypeHash = 0x7328c949u;

  ScriptBundleDescriptor() = default;
  ~ScriptBundleDescriptor() override;
  ScriptBundleDescriptor(const ScriptBundleDescriptor&) = delete;
  ScriptBundleDescriptor& operator=(const ScriptBundleDescriptor&) = delete;

  void ReadNodeTree(const engine::DocumentNode& node);
  void WriteNodeTree(engine::DocumentNode& out) const;
  // A missing or null document leaves the descriptor as it is.
  void ReadMembers(const engine::MemberDocument* value);
  void WriteMembers(engine::MemberDocument& out) const;
  // False at a wrong type hash or a failed component or text read (the
  // descriptor then holds what was read up to there).
  bool ReadBinary(engine::TaggedBinaryReader& reader);
  bool ReadBinaryBody(engine::TaggedBinaryReader& reader);
  void WriteBinary(engine::TaggedBinaryWriter& writer) const;
  // Reads a u32 and compares it with the type hash.
  static bool CheckTypeHash(engine::TaggedBinaryReader& reader);

  int32_t ComponentCount() const { return components.count; }
  int32_t TextCount() const { return texts.count; }
  const engine::EngineString& TextAt(int32_t index) const;
  // Count n: new texts empty, surplus ones destroyed. False when memory runs out.
  bool ResizeTexts(int32_t count);

  engine::EngineString name;
  engine::EngineArray components;  // DescriptorRef
  engine::EngineArray texts;       // EngineString
};

}  // namespace script
