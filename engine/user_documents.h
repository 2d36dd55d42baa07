#pragma once
// Where the engine keeps its per-user member documents: a source installed
// by the module that owns the user's storage (none: nothing is kept).
#include <string_view>

#include "engine/document/member_document.h"

namespace engine {

class UserDocumentSource {
 public:
  virtual ~UserDocumentSource() = default;
  // The stored document into *out, or a null document.
  virtual void Read(MemberDocument* out, std::string_view name) = 0;
  // Stores the document: at once when `immediate`, else with the storage's
  // next writing pass.
  virtual void Write(std::string_view name, MemberDocument document, bool immediate) = 0;
};

// The installed source (not owned); null removes it.
void SetUserDocumentSource(UserDocumentSource* source);
UserDocumentSource* GetUserDocumentSource();

}  // namespace engine
