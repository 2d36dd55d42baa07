#pragma once
// The input settings documents' reader: the user's overrides merged over the
// defaults, read into the look preferences and a device list's stick dead
// zones and trigger threshold.
#include "engine/document/document_node.h"
#include "input/devices/input_device_list.h"
#include "input/input_system.h"

namespace engine {

// Either document may be null (none). The overrides count only over
// defaults. False, and nothing read, when the merged table holds nothing;
// the look preferences are read always, the two dead zones (`zones`) and
// the threshold only when given.
bool ReadInputSettingsDocuments(DocumentNode* defaults, const DocumentNode* overrides, LookPreferences* look,
                                StickDeadZone* zones, float* threshold);

}  // namespace engine
