#pragma once
// The engine's per-user documents kept as text in the entry store: under
// the identity of the service user whose active service is running a
// command, else under two empty texts. Main thread.
#include <atomic>
#include <cstdint>

#include "engine/user_documents.h"
#include "services/documents/entry_store.h"

namespace engine {

class UserDocumentProvider final : public UserDocumentSource {
 public:
  // The store is not counted; it outlives the provider.
  explicit UserDocumentProvider(EntryStore* store) : store_(store) {}

  // Runs a load pass for the entry first. A missing entry, a failed read or
  // stored text that no longer parses reads as a null document (each
  // logged). The stored bytes are the text up to their first zero byte.
  void Read(MemberDocument* out, std::string_view name) override;
  // Stores the document's text followed by one zero byte.
  void Write(std::string_view name, MemberDocument document, bool immediate) override;

  void AddRef() { count_.fetch_add(1, std::memory_order_relaxed); }
  int32_t RefCount() const { return count_.load(std::memory_order_relaxed); }

  // The identity pair a call is keyed by.
  static StoreKeyPair CurrentKey();

 private:
  std::atomic<int32_t> count_{1};
  EntryStore* store_;
};

}  // namespace engine
