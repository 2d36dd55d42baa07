#include "services/documents/user_document_provider.h"

#include <cstring>
#include <vector>

#include "script/shared/log_emitters.h"
#include "services/documents/active_service.h"
#include "services/documents/service_manager.h"

namespace engine {

namespace {

const TypedLogSite<std::string_view> kRead(3, "services", "user document {} read");
const TypedLogSite<std::string_view> kWrite(3, "services", "user document {} written");
const TypedLogSite<std::string_view> kAbsent(3, "services", "user document {} is not stored");
const TypedLogSite<std::string_view> kNoText(6, "services", "user document {} not written: no memory for its text");
const TypedLogSite<std::string_view, std::string_view> kUnparsed(3, "services", "user document {} does not parse: {}");

}  // namespace

StoreKeyPair UserDocumentProvider::CurrentKey() {
  StoreKeyPair key;
  ServiceManager* manager = ServiceManager::Current();
  if (manager == nullptr) return key;
  if (!manager->UsesEmptyEntryKeys()) {
    ScriptRef object;
    manager->GetActiveServiceObject(&object);
    if (ActiveService* service = ActiveServiceOf(object); service != nullptr && service->IsBusy())
      service->GetIdentity(&key);
  }
  ServiceManager::Release(manager);
  return key;
}

void UserDocumentProvider::Read(MemberDocument* out, std::string_view name) {
  kRead.Log(name);
  if (out == nullptr) return;
  *out = MemberDocument();
  if (store_ == nullptr) return;
  // The store keeps the entry; the read holds a count of its own.
  StoreEntry* entry = store_->FindOrCreateEntry(CurrentKey(), name);
  if (entry == nullptr) return;
  entry->AddRef();
  store_->Sync(SyncPass::Load, false);
  bool stored = false;
  std::vector<char> bytes;
  {
    MutexLock lock(entry->valueLock);
    if (entry->hasValue) {
      stored = true;
      const auto* data = static_cast<const char*>(entry->value.items);
      bytes.assign(data, data + (data != nullptr ? entry->value.count : 0));
    }
  }
  StoreEntry::Release(entry);
  if (!stored) {
    kAbsent.Log(name);
    return;
  }
  // The text ends at the first zero byte; without one every byte is text.
  const void* zero = bytes.empty() ? nullptr : std::memchr(bytes.data(), 0, bytes.size());
  const size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - bytes.data())
                                        : bytes.size();
  const std::string_view text(bytes.data(), length);
  if (text.empty()) return;  // the empty text: a null document
  MemberDocument parsed;
  EngineString error;
  if (!MemberDocument::ParseText(parsed, text, error) || !error.View().empty()) {
    kUnparsed.Log(name, error.View());
    return;
  }
  *out = std::move(parsed);
}

void UserDocumentProvider::Write(std::string_view name, MemberDocument document, bool immediate) {
  kWrite.Log(name);
  if (store_ == nullptr) return;
  const StoreKeyPair key = CurrentKey();
  EngineString text;
  MemberDocument::ToText(&document, text, MemberTextPretty, 3);
  // Every document has a text ("null" at least): none means its memory could
  // not be had, and the stored document stays rather than become nothing.
  if (text.Empty()) {
    kNoText.Log(name);
    return;
  }
  std::vector<uint8_t> bytes(text.View().begin(), text.View().end());
  bytes.push_back(0);
  if (immediate) {
    store_->WriteNow(key, name, bytes.data(), bytes.size());
  } else {
    store_->SetValue(key, name, bytes.data(), bytes.size());
  }
}

}  // namespace engine
