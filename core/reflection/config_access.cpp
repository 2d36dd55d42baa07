/*
 * Hands document values to variables that accept them and puts single numbers and bools into a
 * settings document. Both writers go through Store, which uses the caller's document or, for null,
 * the shared settings document under its lock. StoreUnder then resolves the dotted name to a
 * parent and a key and sets that one member.
 */
#include "core/reflection/config_access.h"

#include <utility>

#include "core/globals/command_registry.h"
#include "core/globals/config_variable.h"

namespace engine {

namespace {

bool StoreUnder(MemberDocument* root, std::string_view name, MemberDocument value) {
  MemberDocument* parent = nullptr;
  EngineString key;
  if (!ResolveSettingsPath(root, name, parent, key)) return false;
  return MemberDocument::SetMember(parent, key.View(), std::move(value));
}

bool Store(MemberDocument* document, std::string_view name, MemberDocument value) {
  if (document != nullptr) return StoreUnder(document, name, std::move(value));
  CommandRegistry* registry = GetSettings();
  if (registry == nullptr) return false;
  // Held until StoreUnder returns, so resolving the path and setting the member happen under one
  // lock.
  SettingsLock lock(registry);
  return StoreUnder(registry->Document(), name, std::move(value));
}

}  // namespace

bool AssignConfigValue(ConfigVariable* variable, const MemberDocument* value) {
  if (variable == nullptr || value == nullptr || !variable->Accepts(value)) return false;
  variable->Read(value);
  return true;
}

bool WriteIntToDocument(MemberDocument* document, std::string_view name, int32_t value) {
  return Store(document, name, MemberDocument::FromInt(value));
}

bool WriteBoolToDocument(MemberDocument* document, std::string_view name, bool value) {
  return Store(document, name, MemberDocument::FromBool(value));
}

}  // namespace engine
