#pragma once
// The network class registry: which script classes and descriptor types
// take part in the network, each with its class entry (replication
// schema), and the tables host and peers exchange so that both agree on
// classes and schemas before objects travel.
//
// A peer sends one {class id, schema hash} pair per class it registered;
// the host checks every pair against its own entries through their alias
// names and wants every host entry matched. The host sends one record per
// host class (id, two alias hashes, field parameters); a peer maps each
// record onto the local class that one of the aliases names.
//
// Host mode (the host switch set, or the session role naming the host)
// decides which attributes register a class: host-class or host-alias
// attributes on a host, alias or peer-class attributes elsewhere.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/callable.h"
#include "engine/hash_map.h"
#include "engine/script/values/script_class.h"
#include "engine/string.h"
#include "net/session/class_or_object_ref.h"
#include "net/session/class_schema.h"
#include "script/bitstream/value_serializers.h"

namespace engine {

struct PeerClassPair {
  uint32_t first = 0;   // class id
  uint32_t second = 0;  // schema hash
};

struct HostClassRecord {
  uint32_t hostId = 0;
  uint32_t aliasA = 0;
  uint32_t aliasB = 0;  // 0: none
  std::vector<FieldParameters> fieldParameters;
};

// The session role text that puts a process in host mode.
inline constexpr std::string_view kHostRoleText = "host";

class NetClassVisitor {
 public:
  virtual ~NetClassVisitor() = default;
  virtual void Begin() = 0;
  virtual void VisitEntry(ScriptClass* scriptClass, const NetClassEntry& entry) = 0;
  virtual void VisitHostId(ScriptClass* scriptClass, const NetClassEntry& entry, uint32_t hostId, bool primary) = 0;
};

// The callbacks that code references to objects of registered classes;
// they belong to the object messages, which install them.
struct NetReferenceCodecs {
  ValueWriteCallback hostWrite = nullptr;
  ValueReadCallback hostRead = nullptr;
  ValueWriteCallback peerWrite = nullptr;
  ValueReadCallback peerRead = nullptr;
};

// The network-member hash of a class: over each member carrying the
// replicated-field attribute, its type name then its name; 0 without such
// members.
uint32_t HashNetworkMembers(const ScriptClass* scriptClass);

class NetClassRegistry {
 public:
  static constexpr int32_t kMaxEntries = kMaxReplicationDescriptors;
  // Schemas past these counts cannot be indexed by the 6-bit fields of
  // calls and updates; such classes are refused.
  static constexpr size_t kMaxFields = 64;
  static constexpr size_t kMaxMethods = 64;

  // The process-wide registry: Create installs it (and listens to the
  // global script environment's new classes); Destroy removes it.
  static NetClassRegistry* Create();
  static void Destroy();

  NetClassRegistry();
  ~NetClassRegistry();
  NetClassRegistry(const NetClassRegistry&) = delete;
  NetClassRegistry& operator=(const NetClassRegistry&) = delete;

  static bool HostMode();

  void OnScriptClassRegistered(ScriptClass* scriptClass);
  // Registered at once (a second registration of the same id adds nothing).
  void OnDescriptorTypeRegistered(NetDescriptorRoot* descriptor);
  void ProcessPendingClasses();

  // Null (and a log line) when the table is full or the schema too large.
  NetClassEntry* RegisterHostClass(ClassOrObjectRef root);
  NetClassEntry* RegisterPeerClass(ClassOrObjectRef root);

  NetClassEntry* FindByClass(const ScriptClass* scriptClass) const {
    const auto found = entriesByClass_.find(scriptClass);
    return found != entriesByClass_.end() ? found->second : nullptr;
  }
  NetClassEntry* FindById(uint32_t id) const {
    const auto found = entriesById_.find(id);
    return found != entriesById_.end() ? found->second : nullptr;
  }
  int32_t EntryCount() const { return entries_.Count(); }
  NetClassEntry* EntryAt(int32_t index) { return &entries_.At(index); }

  // The class the host id maps to (the secondary alias's when asked and
  // present); null for an unknown id.
  ClassRef GetHostClassRef(uint32_t hostId, bool secondary) const;
  // Host: alias hash -> host entry id. Peer: local entry id -> host id.
  bool FindAlias(uint32_t key, uint32_t* value) const;

  void EnumerateClasses(NetClassVisitor* visitor);
  void EnumerateHostClassMap(NetClassVisitor* visitor);

  bool VerifyPeerClassTable(const std::vector<PeerClassPair>& pairs);
  void ApplyHostClassTable(const std::vector<HostClassRecord>& records);

  const std::vector<PeerClassPair>& PeerClassPairs() const { return peerClassPairs_; }
  const std::vector<HostClassRecord>& HostRecords() const { return hostRecords_; }
  const std::vector<EngineString>& UnregisteredHostClassNames() const { return unregisteredHostClassNames_; }
  int32_t PendingHostCount() const { return static_cast<int32_t>(pendingHostClasses_.size()); }
  int32_t PendingPeerCount() const { return static_cast<int32_t>(pendingPeerClasses_.size()); }
  bool IsMarked(const ScriptClass* scriptClass) const;
  bool Closed() const { return closed_ != 0; }

  void SetReferenceCodecs(const NetReferenceCodecs& codecs) { codecs_ = codecs; }

  // Registrations made on a class that end together later (at the next
  // flush, when what they captured is about to go): the item joins the
  // class's items under the class's next index and the pair is queued.
  // The index; -1 for a null class.
  using RegistrationItem = Callable<void()>;
  int32_t QueueRegistration(const ClassRef& owner, const RegistrationItem& item);
  // Finishes every queued item (runs it once, then drops it from its
  // class), releases the classes and empties the queue. Items queued while
  // it runs wait for the next flush.
  void FlushQueuedRegistrations();
  int32_t QueuedRegistrationCount() const { return static_cast<int32_t>(queuedRegistrations_.size()); }
  // Items a class holds that were not finished yet.
  int32_t OwnedItemCount(const ScriptClass* owner) const;

 private:
  NetClassEntry* AddEntry(ClassOrObjectRef root, bool host);
  void SetAlias(uint32_t nameHash, uint32_t classHash);
  void MarkClass(const ClassRef& scriptClass);
  void ReleaseMarkedClasses();
  void RemovePending(std::vector<ClassRef>* pending, const ScriptClass* scriptClass);

  ReplicationDescriptorTable entries_;
  std::unordered_map<uint32_t, NetClassEntry*> entriesById_;
  std::unordered_map<const ScriptClass*, NetClassEntry*> entriesByClass_;
  std::vector<PeerClassPair> peerClassPairs_;
  struct HostClassRefs {
    ClassOrObjectRef primary;
    ClassOrObjectRef secondary;
  };
  std::unordered_map<uint32_t, HostClassRefs> hostClassMap_;
  std::vector<uint32_t> hostClassOrder_;  // host ids in the order they were mapped
  std::vector<EngineString> unregisteredHostClassNames_;
  std::vector<ClassRef> pendingPeerClasses_;
  std::vector<HostClassRecord> hostRecords_;
  std::vector<ClassRef> pendingHostClasses_;
  // Hashes of a class's names to the class's hash.
  IntIntMap aliasMap_;
  std::vector<ClassRef> markedClasses_;
  NetReferenceCodecs codecs_;
  uint8_t closed_ = 0;

  struct OwnedItems {
    int32_t nextIndex = 0;
    std::vector<std::pair<int32_t, RegistrationItem>> items;
  };
  struct QueuedRegistration {
    ClassRef owner;
    int32_t index = 0;
  };
  static constexpr size_t kQueuedRegistrationsReserved = 512;
  // The item of the index is run and dropped; false when it is not there.
  static bool FinishOwnedItem(OwnedItems* items, int32_t index);
  std::unordered_map<const ScriptClass*, OwnedItems> ownedItems_;
  std::vector<QueuedRegistration> queuedRegistrations_;
};

NetClassRegistry* GetNetClassRegistry();


}  // namespace engine
