#include "net/session/class_registry.h"

#include <algorithm>
#include <cstdio>

#include "engine/hash.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "net/session/net_containers.h"
#include "net/session/path_text.h"
#include "net/session/replicated_class_table.h"
#include "net/session/session_settings.h"
#include "net/support/net_maps.h"
#include "platform/scriptvm/class_layout.h"

namespace engine {

namespace {

constexpr LogSite kPeerClassInHostMode(5, "net", "peer network class {} seen in host mode; not registered");
constexpr LogSite kHostClassOutsideHostMode(5, "net", "host network class {} seen outside host mode; not registered");
constexpr LogSite kSchemaTooLarge(5, "net", "network class {} has more than 64 replicated fields or remote methods; not registered");
constexpr LogSite kUnknownPeerClass(5, "net", "peer class table names unknown class {}");
constexpr LogSite kSchemaMismatch(5, "net", "peer class {} has a different schema");
constexpr LogSite kUnmatchedHostClass(5, "net", "host class {} has no match in the peer class table");
constexpr LogSite kUnknownHostClass(6, "net", "host class table names unknown class {}");
constexpr LogSite kUnmatchedPeerClass(6, "net", "class {} has no match in the host class table");

constexpr uint32_t kListenerKey = 0x6e657463u;

NetClassRegistry* g_registry = nullptr;

std::string IdText(uint32_t id) {
  char text[64];
  FormatIdText(id, text);
  return text;
}

const ClassLayout* LayoutFor(const ScriptClass* scriptClass) {
  return scriptClass != nullptr ? platform::FindLayout(scriptClass) : nullptr;
}

bool Has(std::string_view attribute, const ScriptClass* scriptClass) { return ClassHasAttribute(attribute, scriptClass); }

bool HostMarked(const ScriptClass* c) { return Has(net_attributes::HostClass, c) || Has(net_attributes::HostAlias, c); }
bool PeerMarked(const ScriptClass* c) {
  return !HostMarked(c) &&
         (Has(net_attributes::AliasA, c) || Has(net_attributes::AliasB, c) || Has(net_attributes::PeerClass, c));
}

uint32_t NameHashOfText(const EngineString& text) { return text.Empty() ? 0u : NameHash(text.View()); }

}  // namespace

uint32_t HashNetworkMembers(const ScriptClass* scriptClass) {
  const ClassLayout* layout = LayoutFor(scriptClass);
  if (layout == nullptr) return 0;
  uint32_t hash = 0;
  for (int32_t i = 0; i < layout->MemberCount(); ++i) {
    const MemberInfo* member = layout->Member(static_cast<uint32_t>(i));
    if (member->Attribute(net_attributes::ReplicatedField) == nullptr) continue;
    const std::string_view typeName = member->GetType().Name();
    hash = HashData(hash, typeName.data(), typeName.size());
    hash = HashData(hash, member->name.View().data(), member->name.View().size());
  }
  return hash;
}


NetClassRegistry* GetNetClassRegistry() { return g_registry; }

NetClassRegistry* NetClassRegistry::Create() {
  if (g_registry != nullptr) return g_registry;
  g_registry = new NetClassRegistry();
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    const ScriptEnvironmentHandler listener = [](ScriptClass* scriptClass) {
      if (g_registry != nullptr) g_registry->OnScriptClassRegistered(scriptClass);
    };
    environment->AddClassListener(kListenerKey, &listener);
  }
  return g_registry;
}

void NetClassRegistry::Destroy() {
  if (g_registry == nullptr) return;
  if (ScriptEnvironment* environment = GetScriptEnvironment()) environment->RemoveClassListener(kListenerKey);
  delete g_registry;
  g_registry = nullptr;
}

NetClassRegistry::NetClassRegistry() {
  peerClassPairs_.reserve(kMaxEntries);
  hostRecords_.reserve(kMaxEntries);
  queuedRegistrations_.reserve(kQueuedRegistrationsReserved);
}

NetClassRegistry::~NetClassRegistry() = default;

bool NetClassRegistry::HostMode() {
  return session_settings::RegistryHostMode.Value() || session_settings::SessionRole.Value().View() == kHostRoleText;
}

void NetClassRegistry::OnScriptClassRegistered(ScriptClass* scriptClass) {
  if (scriptClass == nullptr) return;
  const bool host = HostMode();
  const bool hostMarked = HostMarked(scriptClass);
  const bool peerMarked = PeerMarked(scriptClass);
  const bool announced = Has(net_attributes::NetworkReference, scriptClass);
  const ClassRef ref = ClassRef::FromClass(scriptClass);
  if (host && hostMarked) {
    pendingHostClasses_.push_back(ref);
    return;
  }
  if (!host && peerMarked) {
    pendingPeerClasses_.push_back(ref);
    return;
  }
  if (announced) {
    ReplicatedClassTable::Register(ref);
    MarkClass(ref);
  }
  if (hostMarked || peerMarked) MarkClass(ref);
  if (session_settings::RegistryHostMode.Value() && peerMarked &&
      !session_settings::RegistrySilencePeerClassWarning.Value()) {
    kPeerClassInHostMode.Log({scriptClass->Name().View()});
  }
  if (!host && hostMarked) {
    if (session_settings::RegistryCollectHostClassNames.Value()) {
      if (!closed_) unregisteredHostClassNames_.emplace_back(scriptClass->Name().View());
    } else {
      kHostClassOutsideHostMode.Log({scriptClass->Name().View()});
    }
  }
}

void NetClassRegistry::OnDescriptorTypeRegistered(NetDescriptorRoot* descriptor) {
  if (descriptor == nullptr) return;
  const ClassRef own = descriptor->OwnClass();
  if (own.Get() == nullptr) return;
  if (FindById(NameHash(own->Name().View())) != nullptr) return;
  const bool host = HostMode();
  if (host && HostMarked(own.Get())) {
    RegisterHostClass(ClassOrObjectRef::FromRoot(descriptor));
  } else if (!host && PeerMarked(own.Get())) {
    RegisterPeerClass(ClassOrObjectRef::FromRoot(descriptor));
  }
}

void NetClassRegistry::ProcessPendingClasses() {
  const std::vector<ClassRef> hosts = pendingHostClasses_;
  for (const ClassRef& c : hosts) {
    if (RegisterHostClass(ClassOrObjectRef::FromClass(c)) == nullptr) RemovePending(&pendingHostClasses_, c.Get());
  }
  const std::vector<ClassRef> peers = pendingPeerClasses_;
  for (const ClassRef& c : peers) {
    if (RegisterPeerClass(ClassOrObjectRef::FromClass(c)) == nullptr) RemovePending(&pendingPeerClasses_, c.Get());
  }
}

void NetClassRegistry::RemovePending(std::vector<ClassRef>* pending, const ScriptClass* scriptClass) {
  for (size_t i = 0; i < pending->size(); ++i) {
    if ((*pending)[i].Get() == scriptClass) {
      (*pending)[i] = pending->back();
      pending->pop_back();
      return;
    }
  }
}

NetClassEntry* NetClassRegistry::AddEntry(ClassOrObjectRef root, bool host) {
  const ClassRef scriptClass = root.GetClass();
  if (scriptClass.Get() == nullptr) return nullptr;
  NetClassEntry entry;
  entry.hostEntry = host ? 1 : 0;
  BuildClassEntry(root, &entry);
  if (entry.fieldPaths.size() > kMaxFields || entry.methodPaths.size() > kMaxMethods) {
    kSchemaTooLarge.Log({scriptClass->Name().View()});
    return nullptr;
  }
  // The table warns when it is full.
  NetClassEntry* added = entries_.Add(scriptClass->Name().View());
  if (added == nullptr) return nullptr;
  *added = std::move(entry);
  entriesByClass_.emplace(scriptClass.Get(), added);
  entriesById_.emplace(added->id, added);
  MarkClass(scriptClass);
  return added;
}

NetClassEntry* NetClassRegistry::RegisterPeerClass(ClassOrObjectRef root) {
  const ClassRef scriptClass = root.GetClass();
  NetClassEntry* entry = AddEntry(std::move(root), false);
  if (entry == nullptr) return nullptr;
  entry->attributeFlag = Has(net_attributes::PeerClass, scriptClass.Get()) ? 1 : 0;
  if (codecs_.peerWrite != nullptr) {
    const int32_t idMember = entry->objectIdMembers.empty() ? -1 : entry->objectIdMembers[0];
    RegisterValueSerializer(entry->id, codecs_.peerWrite, codecs_.peerRead, static_cast<uint32_t>(idMember));
  }
  peerClassPairs_.push_back({entry->id, entry->schemaHash});
  RemovePending(&pendingPeerClasses_, scriptClass.Get());
  return entry;
}

NetClassEntry* NetClassRegistry::RegisterHostClass(ClassOrObjectRef root) {
  const ClassRef scriptClass = root.GetClass();
  NetClassEntry* entry = AddEntry(std::move(root), true);
  if (entry == nullptr) return nullptr;
  const ScriptClass* c = scriptClass.Get();
  entry->attributeFlag = Has(net_attributes::HostAlias, c) ? 1 : 0;
  uint32_t a = 0;
  uint32_t b = 0;
  if (Has(net_attributes::HostAlias, c)) {
    a = NameHashOfText(GetAttributeText(net_attributes::HostAlias, c));
  } else {
    a = NameHashOfText(GetAttributeText(net_attributes::AliasA, c));
    b = NameHashOfText(GetAttributeText(net_attributes::AliasB, c));
  }
  SetAlias(a, entry->id);
  if (b != 0) SetAlias(b, entry->id);
  if (codecs_.hostWrite != nullptr) {
    const int32_t idMember = entry->objectIdMembers.empty() ? -1 : entry->objectIdMembers[0];
    RegisterValueSerializer(entry->id, codecs_.hostWrite, codecs_.hostRead, static_cast<uint32_t>(idMember));
  }
  hostRecords_.push_back({entry->id, a, b, entry->fieldParameters});
  RemovePending(&pendingHostClasses_, c);
  return entry;
}

ClassRef NetClassRegistry::GetHostClassRef(uint32_t hostId, bool secondary) const {
  const auto found = hostClassMap_.find(hostId);
  if (found == hostClassMap_.end()) return ClassRef();
  if (secondary && found->second.secondary.Kind() != 0) return found->second.secondary.GetClass();
  return found->second.primary.GetClass();
}

void NetClassRegistry::SetAlias(uint32_t nameHash, uint32_t classHash) {
  if (int32_t* value = FindOrAdd(&aliasMap_, static_cast<int32_t>(nameHash))) *value = static_cast<int32_t>(classHash);
}

bool NetClassRegistry::FindAlias(uint32_t key, uint32_t* value) const {
  const int32_t* found = aliasMap_.FindValue(static_cast<int32_t>(key));
  if (found == nullptr) return false;
  *value = static_cast<uint32_t>(*found);
  return true;
}

void NetClassRegistry::EnumerateClasses(NetClassVisitor* visitor) {
  ProcessPendingClasses();
  visitor->Begin();
  for (int32_t i = 0; i < entries_.Count(); ++i) {
    const NetClassEntry* entry = &entries_.At(i);
    if (entry->attributeFlag == 0) visitor->VisitEntry(entry->root.GetClass().Get(), *entry);
  }
  closed_ = 1;
  ReleaseMarkedClasses();
}

void NetClassRegistry::EnumerateHostClassMap(NetClassVisitor* visitor) {
  visitor->Begin();
  for (uint32_t hostId : hostClassOrder_) {
    const HostClassRefs& refs = hostClassMap_.at(hostId);
    ScriptClass* primary = refs.primary.GetClass().Get();
    const NetClassEntry* entry = FindByClass(primary);
    if (entry == nullptr || entry->attributeFlag != 0) continue;
    visitor->VisitHostId(primary, *entry, hostId, true);
    if (refs.secondary.Kind() != 0) {
      ScriptClass* second = refs.secondary.GetClass().Get();
      if (const NetClassEntry* secondEntry = FindByClass(second)) visitor->VisitHostId(second, *secondEntry, hostId, false);
    }
  }
  closed_ = 1;
  ReleaseMarkedClasses();
}

bool NetClassRegistry::VerifyPeerClassTable(const std::vector<PeerClassPair>& pairs) {
  for (const PeerClassPair& pair : pairs) {
    uint32_t classHash = 0;
    NetClassEntry* entry = FindAlias(pair.first, &classHash) ? FindById(classHash) : nullptr;
    if (entry == nullptr) {
      kUnknownPeerClass.Log({IdText(pair.first)});
      return false;
    }
    entry->matched = 1;
    if (entry->schemaHash != pair.second) {
      kSchemaMismatch.Log({IdText(pair.first)});
      return false;
    }
  }
  for (int32_t i = 0; i < entries_.Count(); ++i) {
    const NetClassEntry* entry = &entries_.At(i);
    if (entry->matched == 0) {
      kUnmatchedHostClass.Log({IdText(entry->id)});
      return false;
    }
  }
  return true;
}

void NetClassRegistry::ApplyHostClassTable(const std::vector<HostClassRecord>& records) {
  const auto apply = [this](NetClassEntry* entry, const HostClassRecord& record) {
    const size_t n = std::min(record.fieldParameters.size(), entry->fieldParameters.size());
    std::copy_n(record.fieldParameters.begin(), n, entry->fieldParameters.begin());
    // A name already mapped keeps its class.
    uint32_t mapped = 0;
    if (!FindAlias(entry->id, &mapped)) SetAlias(entry->id, record.hostId);
    entry->matched = 1;
  };
  for (const HostClassRecord& record : records) {
    NetClassEntry* primary = FindById(record.aliasA);
    NetClassEntry* secondary = record.aliasB != 0 ? FindById(record.aliasB) : nullptr;
    if (primary == nullptr) {
      kUnknownHostClass.Log({IdText(record.aliasA)});
      continue;
    }
    if (hostClassMap_.find(record.hostId) == hostClassMap_.end()) {
      HostClassRefs refs{primary->root, secondary != nullptr ? secondary->root : ClassOrObjectRef()};
      hostClassMap_.emplace(record.hostId, std::move(refs));
      hostClassOrder_.push_back(record.hostId);
    }
    apply(primary, record);
    if (secondary != nullptr) apply(secondary, record);
  }
  for (int32_t i = 0; i < entries_.Count(); ++i) {
    const NetClassEntry* entry = &entries_.At(i);
    if (entry->matched == 0) kUnmatchedPeerClass.Log({IdText(entry->id)});
  }
}

bool NetClassRegistry::IsMarked(const ScriptClass* scriptClass) const {
  return std::any_of(markedClasses_.begin(), markedClasses_.end(),
                     [&](const ClassRef& c) { return c.Get() == scriptClass; });
}

void NetClassRegistry::MarkClass(const ClassRef& scriptClass) {
  if (!IsMarked(scriptClass.Get())) markedClasses_.push_back(scriptClass);
}

void NetClassRegistry::ReleaseMarkedClasses() { markedClasses_.clear(); }

// --- Queued registrations ------------------------------------------------------

int32_t NetClassRegistry::QueueRegistration(const ClassRef& owner, const RegistrationItem& item) {
  if (owner.Get() == nullptr) return -1;
  OwnedItems& items = ownedItems_[owner.Get()];
  const int32_t index = items.nextIndex++;
  items.items.emplace_back(index, item);
  queuedRegistrations_.push_back({owner, index});
  return index;
}

bool NetClassRegistry::FinishOwnedItem(OwnedItems* items, int32_t index) {
  for (size_t i = 0; i < items->items.size(); ++i) {
    if (items->items[i].first != index) continue;
    const RegistrationItem item = items->items[i].second;
    items->items.erase(items->items.begin() + static_cast<std::ptrdiff_t>(i));
    if (!item.IsEmpty()) item();
    return true;
  }
  return false;
}

void NetClassRegistry::FlushQueuedRegistrations() {
  std::vector<QueuedRegistration> queued;
  queued.swap(queuedRegistrations_);
  queuedRegistrations_.reserve(kQueuedRegistrationsReserved);
  for (QueuedRegistration& entry : queued) {
    const auto found = ownedItems_.find(entry.owner.Get());
    if (found != ownedItems_.end()) {
      FinishOwnedItem(&found->second, entry.index);
      if (found->second.items.empty()) ownedItems_.erase(found);
    }
    entry.owner.Reset();
  }
}

int32_t NetClassRegistry::OwnedItemCount(const ScriptClass* owner) const {
  const auto found = ownedItems_.find(owner);
  return found != ownedItems_.end() ? static_cast<int32_t>(found->second.items.size()) : 0;
}

}  // namespace engine
