#include "input/input_settings_documents.h"

#include <cmath>

#include "input/input_settings.h"

namespace engine {

namespace {

bool ReadFlag(const DocumentNode& node) {
  int32_t value = 0;
  return node.ReadInt(value, 0) && value != 0;
}

// The settings file is the user's to edit, and its text form reads "nan"
// and "inf": such a number would scale every look step and dead zone to no
// number, so it is taken as a missing one.
bool ReadFiniteFloat(const DocumentNode& node, float& out) {
  float read = out;
  if (!node.ReadFloat(read) || !std::isfinite(read)) return false;
  out = read;
  return true;
}

void ReadPair(const DocumentNode& node, float pair[2]) {
  const DocumentArray array = node.GetArray();
  for (int32_t i = 0; i < 2; ++i) {
    float element = 0.0f;
    if (!ReadFiniteFloat(array.GetElement(i), element)) element = 0.0f;
    pair[i] = element;
  }
}

}  // namespace

bool ReadInputSettingsDocuments(DocumentNode* defaults, const DocumentNode* overrides, LookPreferences* look,
                                StickDeadZone* zones, float* threshold) {
  DocumentTable table = defaults != nullptr ? defaults->GetTable() : DocumentTable();
  if (overrides != nullptr) table.CopyContentsFrom(overrides->GetTable(), true);
  if (table.IsNull() || table.GetCount() == 0) return false;

  const InputSettingsKeys& keys = GetInputSettingsKeys();
  for (int32_t i = 0; i < table.GetCount(); ++i) {
    const InternedString key = table.GetKeyAt(i);
    const DocumentNode node = table.GetChildAt(i);
    if (key == keys.invert) {
      look->invert = ReadFlag(node);
    } else if (key == keys.scale) {
      look->scale = 1.0f;
      ReadFiniteFloat(node, look->scale);
    } else if (key == keys.sharedValue) {
      if (threshold != nullptr) ReadFiniteFloat(node, *threshold);
    } else if (zones == nullptr) {
      continue;
    } else if (key == keys.firstPair) {
      ReadPair(node, zones[0].pair);
    } else if (key == keys.secondPair) {
      ReadPair(node, zones[1].pair);
    } else if (key == keys.firstFlag) {
      zones[0].radial = ReadFlag(node) ? 1 : 0;
    } else if (key == keys.secondFlag) {
      zones[1].radial = ReadFlag(node) ? 1 : 0;
    }
  }
  return true;
}

}  // namespace engine
