#pragma once
// The service documents' state object, kept in the ServiceRegistry as the
// DocumentState service, and the handler that binds a service connection
// to it.
#include <cstdint>

#include "core/startup/service_types.h"

namespace engine {

class DocumentState {
 public:
  static int32_t ServiceTypeId() { return GetDocumentStateTypeId(); }

  // Creates the state with the engine allocator into *out (null when memory
  // runs out); returns `out`.
  static DocumentState** Create(DocumentState** out);

  DocumentState() = default;
  // Deleting through the base is the way the registry destroys it. A state
  // that is the current one (SetCurrentDocumentState) stops being current.
  virtual ~DocumentState();
  DocumentState(const DocumentState&) = delete;
  DocumentState& operator=(const DocumentState&) = delete;

  // Brings the documents up to date; the arguments select what and how,
  // which is the documents' business. So far it only counts.
  virtual void Refresh(int32_t kind, int32_t option);
  int32_t RefreshCount() const { return refreshCount_; }

 private:
  int32_t refreshCount_ = 0;
};

// The state that the program's refresh reaches (the start-up's services
// hook sets it); null when there is none.
DocumentState* GetCurrentDocumentState();
void SetCurrentDocumentState(DocumentState* state);

// The handler of the service connection, bound to a document state (which
// may be null).
class DocumentHandler : public ServiceConnectionHandler {
 public:
  explicit DocumentHandler(DocumentState* state) : state_(state) {}
  DocumentState* State() const { return state_; }

 private:
  DocumentState* state_;
};

}  // namespace engine
