// Feeds arbitrary bytes, as a text document, to the readers of the tables
// such documents hold (the document parser itself has its own targets).
// Byte 0 modulo 5 picks the reader, the rest is the document:
//   0  the named view-effect table (data/view_effects.txt's view_effects):
//      what it takes stays within its bound
//   1  the model variations' groups and attachment offsets: one group per
//      entry, weights clamped, children bounded and nested no deeper than
//      the bound, every child's parent its group
//   2  a view-settings preset (under the root key "preset", as the
//      presets folder holds them, or as a whole file), applied and applied
//      as the alternate by its kind's entry for each view
//   3  the particles' texture sheets (config/texture_sheets.txt): every
//      sheet has a frame count from 1 to the cap and a layout of at least
//      one column whose last frame is within it
//   4  the input settings documents: the defaults, then after the first
//      0 byte the user's overrides, read into the look preferences and two
//      stick dead zones and a trigger threshold
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/objects/models/model_variations.h"
#include "effects/registration/view_effects.h"
#include "effects/runtime/particle_module.h"
#include "engine/document/document_node.h"
#include "engine/log.h"
#include "input/input_settings_documents.h"
#include "render/viewsettings/view_settings_entry.h"

namespace {

using namespace engine;

void CheckGroup(const VariationGroup& group, int32_t depth) {
  if (depth > ModelVariationCatalogue::MaxGroupDepth + 1) std::abort();
  if (group.weight < 0 || group.weight > ModelVariationCatalogue::MaxWeight) std::abort();
  if (group.children.size() > static_cast<size_t>(ModelVariationCatalogue::MaxChildren)) std::abort();
  for (const auto& child : group.children) {
    if (child == nullptr || child->parent != &group) std::abort();
    CheckGroup(*child, depth + 1);
  }
}

void ReadViewEffects(const DocumentNode& root) {
  NamedViewEffectTable& table = NamedViewEffectTable::Get();
  table.Clear();
  table.ReadEntries(root.GetTable().GetTable("view_effects"), "fuzz");
  if (table.Count() < 0 || table.Count() > MaxNamedViewEffects) std::abort();
  table.Clear();
}

void ReadVariations(const DocumentNode& root) {
  ModelVariationCatalogue catalogue;
  if (!catalogue.LoadFromNode(root)) return;
  const DocumentTable groups = root.GetTable().GetTable("groups");
  if (catalogue.GetGroupCount() != groups.GetCount()) std::abort();
  for (int32_t i = 0; i < groups.GetCount(); ++i) {
    if (const VariationGroup* group = catalogue.FindGroup(groups.GetKeyAt(i).View())) CheckGroup(*group, 0);
  }
}

void ReadViewSettingsPreset(const DocumentNode& root) {
  const DocumentTable whole = root.GetTable();
  const DocumentTable inner = whole.GetTable("preset");
  const DocumentTable table = inner.IsNull() ? whole : inner;
  const int32_t kind = render::ViewSettingsEntryIndexByName(table.GetString("kind").View());
  std::unique_ptr<render::ViewSettingsEntry> entry = render::CreateViewSettingsEntry(kind);
  if (entry == nullptr) return;
  for (int32_t view = 0; view < 2; ++view) {
    entry->Apply(table, view, 0.5f * static_cast<float>(view), 1);
    entry->ApplyAlternate(table, view, 0.0f, 1);
  }
}

void ReadTextureSheets(std::string_view text) {
  const std::string document(text);
  TextureSheets::LoadFromText(document.c_str(), false);
  for (int32_t i = 0; i < TextureSheets::Count(); ++i) {
    const TextureSheet* sheet = TextureSheets::At(i);
    if (sheet == nullptr || !(sheet->frameCount >= 1.0f && sheet->frameCount <= SheetFrameCap)) std::abort();
    const SheetLayout layout = TextureSheets::LayoutOf(i);
    if (layout.columns < 1 || layout.lastFrame < 0 || layout.lastFrame >= static_cast<int32_t>(SheetFrameCap))
      std::abort();
  }
  TextureSheets::Clear();
}

void ReadInputSettings(std::string_view text) {
  const size_t split = text.find('\0');
  DocumentNode defaults;
  DocumentNode overrides;
  DocumentTextError error;
  if (!ParseDocumentText(text.substr(0, split), defaults, error)) return;
  const bool haveOverrides =
      split != std::string_view::npos && ParseDocumentText(text.substr(split + 1), overrides, error);
  LookPreferences look;
  StickDeadZone zones[2] = {};
  float threshold = 0.0f;
  ReadInputSettingsDocuments(&defaults, haveOverrides ? &overrides : nullptr, &look, zones, &threshold);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetStandardErrorLogging(false);
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const uint8_t reader = data[0] % 5;
  // These two parse their documents as their loaders do.
  if (reader == 3) {
    ReadTextureSheets(text);
    return 0;
  }
  if (reader == 4) {
    ReadInputSettings(text);
    return 0;
  }
  DocumentNode root;
  DocumentTextError error;
  if (!ParseDocumentText(text, root, error)) return 0;
  if (reader == 0) {
    ReadViewEffects(root);
  } else if (reader == 1) {
    ReadVariations(root);
  } else {
    ReadViewSettingsPreset(root);
  }
  return 0;
}
