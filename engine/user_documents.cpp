/*
 * Publishes one process-wide source pointer; the release store pairs with the acquire load, so
 * readers see what preceded installation.
 */
#include "engine/user_documents.h"

#include <atomic>

namespace engine {

namespace {
std::atomic<UserDocumentSource*> g_source{nullptr};
}  // namespace

void SetUserDocumentSource(UserDocumentSource* source) { g_source.store(source, std::memory_order_release); }
UserDocumentSource* GetUserDocumentSource() { return g_source.load(std::memory_order_acquire); }

}  // namespace engine
