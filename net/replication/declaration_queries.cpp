/*
 * Looks up types and texts in class layouts and returns pointers and views into the declarations
 * themselves, so a result must not outlive its layout; a process-wide flag records the client
 * replica.
 */
#include "net/replication/declaration_queries.h"

#include "platform/scriptvm/class_layout.h"

namespace engine {

namespace {
uint8_t g_clientReplicaActive = 0;
}  // namespace

const ScriptType* GetChildTypeOfStep(const platform::ClassLayout* layout, uint32_t step) {
  if (layout == nullptr || (step & 1u) != 0) return nullptr;
  // Step 6 shifts down to member 3; step 7 has already been turned away as odd.
  const platform::MemberInfo* member = layout->Member(step >> 1);
  return member != nullptr ? &member->GetType() : nullptr;
}

std::string_view GetMetadataText(const platform::MemberInfo& declaration) {
  const platform::ScriptAttribute* entry = declaration.Attribute(kNetMetadataName);
  if (entry == nullptr || entry->values.empty()) return {};
  const EngineString* text = entry->values.front().AsString();
  return text != nullptr ? text->View() : std::string_view();
}

bool IsClientReplicaActive() { return g_clientReplicaActive != 0; }
void SetClientReplicaActive(bool active) { g_clientReplicaActive = active ? 1 : 0; }

}  // namespace engine
