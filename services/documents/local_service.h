#pragma once
// The local variant's objects: an active service whose identity is the
// local user's name from the settings, and a queue handle that answers both
// user queries at once (the name from the settings, a one-pixel placeholder
// picture) without asking any service.
#include "services/documents/active_service.h"
#include "services/documents/document_classes.h"

namespace engine {

class LocalActiveService final : public ActiveService {
 public:
  static LocalActiveService* Create();
  // The local user's name (a default text when the settings have none) as
  // the id and its display form.
  void GetIdentity(StoreKeyPair* out) const override;

 private:
  LocalActiveService() = default;
};

class LocalQueryHandle final : public TaskQueueHandle {
 public:
  // Counts the queue; null when memory runs out.
  static LocalQueryHandle* Create(TaskQueue* queue, ActiveService* service);
  // A promise resolved at once with the local user name; the pair is unused.
  bool RequestUserName(ScriptRef* out, const ScriptRef& pair) override;
  // A promise resolved at once with the placeholder picture.
  bool RequestUserPicture(ScriptRef* out, const ScriptRef& pair, int32_t size) override;

 private:
  using TaskQueueHandle::TaskQueueHandle;
};

// The local user's name, or `fallback` when the settings have none.
EngineString LocalUserName(std::string_view fallback);
// The placeholder picture: one pixel of four bytes FF 00 FF FF, format 1,
// words 1, 1, 4, as a new byte-buffer object.
bool NewPlaceholderPicture(ScriptRef* out);

}  // namespace engine
