#pragma once
// Small queries the replication code answers about declarations and its
// own state: the type a field-path step steps into, the replication text a
// member declaration carries, and whether a client replica is running.
#include <cstdint>
#include <string_view>

#include "engine/script/values/script_type.h"

namespace engine::platform {
class ClassLayout;
struct MemberInfo;
}  // namespace engine::platform

namespace engine {

// The attribute whose first text value is a declaration's replication text.
inline constexpr std::string_view kNetMetadataName = "NetMetadata";

// Even steps name member step / 2 of the class: its declared type. Odd
// steps (elements) and members the class does not have give null.
const ScriptType* GetChildTypeOfStep(const platform::ClassLayout* layout, uint32_t step);

// The first value of the declaration's first attribute named
// kNetMetadataName, when that value is a text; otherwise the empty text.
// Names compare byte for byte.
std::string_view GetMetadataText(const platform::MemberInfo& declaration);

// Set while a client replica exists (its construction sets it, its stop
// or destruction clears it).
bool IsClientReplicaActive();
void SetClientReplicaActive(bool active);

}  // namespace engine
