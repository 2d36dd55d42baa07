#include "services/documents/document_state.h"

#include "engine/startup/service_registry.h"

namespace engine {

namespace {

DocumentState* g_currentState = nullptr;

}  // namespace

DocumentState** DocumentState::Create(DocumentState** out) {
  if (out != nullptr) *out = NewService<DocumentState>();
  return out;
}

DocumentState::~DocumentState() {
  if (g_currentState == this) g_currentState = nullptr;
}

void DocumentState::Refresh(int32_t, int32_t) { ++refreshCount_; }

DocumentState* GetCurrentDocumentState() { return g_currentState; }

void SetCurrentDocumentState(DocumentState* state) { g_currentState = state; }

}  // namespace engine
