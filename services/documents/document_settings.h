#pragma once
// The service documents' module settings, read from the settings document
// under their names and written back with their value types.
#include "core/globals/config_variable.h"

namespace engine {

// Names of entries stored without the encoding.
extern StringListVariable PlainNameSetting;
// A service switch no code of this program reads (kept for the settings file).
extern BoolVariable ServiceDocumentsEnabledSetting;
// Time between item tracker refreshes, in calendar-time units; 0 refreshes
// every frame.
extern Int64Variable ItemRefreshIntervalSetting;
// The item catalog trackers start with (a document value; null by default).
extern DocumentVariable ItemCatalogSetting;

}  // namespace engine
