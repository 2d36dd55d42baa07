#pragma once
// The named-entry list that scripts keep for one service identity, embedded
// in the native part of its script class (0xd63d65ac). Opened on an
// identity, it follows an item tracker's changes and keeps one entry per
// item name with its last state; those operations come with the item
// tracker. Here: the list as its class builds it (closed, no identity, no
// entries) and its back reference to the script object that embeds it.
// Script thread.
#include <cstdint>
#include <vector>

#include "engine/string.h"
#include "engine/weak_ref.h"

namespace engine {

class ScriptObject;

struct NamedEntry {
  EngineString name;
  int32_t state = 0;  // the tracker state it was last set to (1 or 2)
};

class NamedEntryList {
 public:
  // The script object embedding the list (a weak reference: the list never
  // keeps it alive); null clears it.
  void AttachScriptSelf(ScriptObject* object);
  ScriptObject* ScriptSelf() const;

  const EngineString& IdentityFirst() const { return identityFirst_; }
  const EngineString& IdentitySecond() const { return identitySecond_; }
  int32_t EntryCount() const { return static_cast<int32_t>(entries_.size()); }

 private:
  WeakRef scriptSelf_;
  EngineString identityFirst_;
  EngineString identitySecond_;
  std::vector<NamedEntry> entries_;
};

}  // namespace engine
