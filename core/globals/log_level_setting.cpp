/*
 * Ties the log's level limit to a setting: Accepts admits only integers from 1 to 7, and Read
 * stores the value and passes it on to the log.
 */
#include "core/globals/log_level_setting.h"

#include "engine/log.h"

namespace engine {

namespace {

constexpr int32_t LowestLogLevel = 1;
constexpr int32_t SilentLogLevel = 7;  // above the most severe level: nothing shown

}  // namespace

LogLevelVariable LogLevelSetting;

LogLevelVariable::LogLevelVariable() : IntVariable(TextRef(LogLevelSettingName), LowestLogLevel) {}

bool LogLevelVariable::Accepts(const MemberDocument* value) const {
  int32_t level = 0;
  return IntVariable::Accepts(value) && MemberDocument::ReadInt(value, level) && level >= LowestLogLevel &&
         level <= SilentLogLevel;
}

void LogLevelVariable::Read(const MemberDocument* value) {
  IntVariable::Read(value);
  // Read back after the base class has stored it; a negative level would become a huge limit in
  // this cast.
  SetLogLevelLimit(static_cast<uint32_t>(Value()));
}

}  // namespace engine
