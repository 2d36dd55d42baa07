#pragma once
// The log's level as a setting: "set log.level 3" in a settings file (or
// "--set log.level 3" on the program's command line) makes the log drop the
// records below level 3, the debug (2) and trace (1) lines; 1 shows every
// record, 7 none. The default, 1, is the log's own. A value outside 1..7 is
// refused like any value that does not fit a setting.
#include "core/globals/config_variable.h"

namespace engine {

inline constexpr const char* LogLevelSettingName = "log.level";

class LogLevelVariable : public IntVariable {
 public:
  LogLevelVariable();
  bool Accepts(const MemberDocument* value) const override;
  // Takes the value and hands it to the log (SetLogLevelLimit).
  void Read(const MemberDocument* value) override;
};

extern LogLevelVariable LogLevelSetting;

}  // namespace engine
