#pragma once
// The replication schema of a network class: its replicated fields, remote
// methods and nested objects as FieldPaths from the class (or composite
// descriptor) root, each with the NameHash of its path text and a hash of
// its signature, per-field parameters from attributes, and one schema hash
// over all of it. Both peers build the entry from their own scripts, so two
// entries agree exactly when the scripts declare the same network members.
// Fields and methods are ordered by path-text hash, which is what the
// replication code indexes them by: moving a member keeps its index and the
// schema hash, renaming it changes both.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/string.h"
#include "net/session/class_or_object_ref.h"
#include "net/session/field_path.h"
#include "platform/scriptvm/class_layout.h"

namespace engine {

// The texts that select a replicated field's mode (both peers use them).
namespace field_modes {
inline constexpr std::string_view Mode1 = "interpolate";
inline constexpr std::string_view Mode2 = "extrapolate";
inline constexpr std::string_view Mode3 = "snap";
}  // namespace field_modes

struct FieldParameters {
  int32_t first = -1;
  int32_t second = -1;
};

struct NetClassEntry {
  uint32_t id = 0;  // NameHash of the root class's name
  ClassOrObjectRef root;
  std::vector<FieldPath> objectPaths;  // the root (empty path) first
  std::vector<int32_t> objectIdMembers;
  std::vector<FieldPath> methodPaths;
  std::vector<uint32_t> methodPathHashes;
  std::vector<uint32_t> methodSignatureHashes;
  std::vector<FieldPath> fieldPaths;
  std::vector<uint32_t> fieldPathHashes;
  std::vector<uint32_t> fieldTypeHashes;
  std::vector<FieldParameters> fieldParameters;
  std::vector<uint8_t> fieldModes;
  std::vector<bool> methodFlags;
  std::vector<NetClassEntry*> waitList;
  uint32_t schemaHash = 0;
  uint8_t hostEntry = 0;
  uint8_t attributeFlag = 0;
  uint8_t matched = 0;
  uint8_t ready = 0;

  bool AreDependenciesReady() const;
  void UpdateReady();
};

// The replication code's name for a class entry: the descriptor a replica
// points at.
using ReplicationDescriptor = NetClassEntry;

inline constexpr int32_t kMaxReplicationDescriptors = 4096;

// The session registry's entries, in registration order. Entries never
// move (replicas keep pointers to them) and live until Clear or the
// table's end.
class ReplicationDescriptorTable {
 public:
  ReplicationDescriptorTable();
  ~ReplicationDescriptorTable();
  ReplicationDescriptorTable(const ReplicationDescriptorTable&) = delete;
  ReplicationDescriptorTable& operator=(const ReplicationDescriptorTable&) = delete;

  // A fresh entry after the last one; null, with a level-5 warning naming
  // the class, when all are taken.
  NetClassEntry* Add(std::string_view className);
  // Empties entries 0..count-1 in order (their references are released).
  void Clear();
  int32_t Count() const { return count_; }
  NetClassEntry& At(int32_t index) { return entries_[index]; }
  const NetClassEntry& At(int32_t index) const { return entries_[index]; }

 private:
  std::unique_ptr<NetClassEntry[]> entries_;
  int32_t count_ = 0;
};

// Fills `entry` from the root; `hostEntry` is kept as the caller set it.
// Members that do not qualify are left out; a nested object that would
// take a path past 32 steps, or that nests a class already on the walk, is
// refused with a warning.
void BuildClassEntry(const ClassOrObjectRef& root, NetClassEntry* entry);

// The signature hashes are the signature digests of class_lookup.h: a
// method's ComputeSignatureDigest, a field's HashMemberType, both from 0.

// Fields whose type derives from this class are warned about on host entries
// (null: none). It is the object codec's reference-only base class
// (net/session/object_codec.h): one class, set through either name.
void SetNetReferenceBaseClass(ScriptClass* scriptClass);

// Every parameter of every remote method must be (a generic container of)
// an object type whose class has the network-reference attribute; the
// first that is not is described in `error`.
bool ValidateRemoteMethods(const ScriptClass* scriptClass, EngineString* error);

}  // namespace engine
