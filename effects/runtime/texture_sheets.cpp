/*
 * Turns a text document of named texture sheets into a list of sheets, with each sheet's frame
 * layout written to a slot of a shared particle table. Loading empties the list, puts a default
 * sheet at index 0 and then adds one sheet per document entry. Lookups by name and kind give back
 * an index into that list, and the other queries take this index. Indices are plain positions, so
 * after a reload they have to be resolved again.
 */
#include "effects/runtime/particle_module.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "effects/particles/upload_tables.h"
#include "effects/records/effect_values.h"
#include "engine/document/document_fields.h"
#include "engine/document/document_node.h"
#include "engine/files.h"
#include "engine/log.h"

// The texture sheets: the settings document's table of sheets by category,
// each with its frame layout in a block of the particles' constant table.
namespace engine {

namespace {

constinit LogSite g_noSheetTexture(5, "effects", "texture sheet of '{}' names no texture");
constinit LogSite g_unknownSheet(5, "effects", "no texture sheet is named '{}'");

constexpr const char* SheetDocumentPath = "config/texture_sheets.txt";
constexpr const char* DevelopmentSheetDocumentPath = "config/texture_sheets_dev.txt";

bool ReadSheetDocument(std::string_view path, EngineString* text) {
  std::vector<uint8_t> bytes;
  if (path.empty() || !ReadWholeFile(path, &bytes)) return false;
  *text = EngineString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return true;
}

std::vector<TextureSheet> g_sheets;
EngineString g_kindTextures[4];

// Copies the struct byte for byte; LayoutOf reads the same bytes back, so both sides depend on
// SheetLayout staying a plain, memcpy-able type.
void WriteLayout(TextureSheet& sheet, const SheetLayout& layout) {
  GetParticleTable(TableKind::E).Write(sheet.parameters, &layout, sizeof(layout));
}

// The position in SheetCategories is the kind. An unlisted category gives -1, and its sheets are
// still added under that kind.
int32_t KindOf(std::string_view category) {
  for (int32_t k = 0; k < 4; ++k) {
    if (category == SheetCategories[k]) return k;
  }
  return -1;
}

int32_t IntMember(const DocumentTable& table, std::string_view key, int32_t fallback) {
  int32_t value = fallback;
  const DocumentNode child = table.GetChild(key);
  if (child.HasValue()) child.ReadInt(value);
  return value;
}

// The document's text may spell out nan and inf; a layout value that is not
// finite keeps its default, or every particle drawn from the sheet samples
// nowhere.
void ReadFiniteFloat(const DocumentNode& node, float& field) {
  float value = field;
  if (node.HasValue() && node.ReadFloat(value) && std::isfinite(value)) field = value;
}

}  // namespace

namespace TextureSheets {

// The returned pointer points into g_sheets, so it holds only until the vector next reallocates or
// is cleared. The sheet is added even when no table slot could be allocated.
TextureSheet* Add(std::string_view name, std::string_view texture, int32_t kind, float frameCount) {
  TextureSheet sheet;
  sheet.name = name;
  sheet.texture = texture;
  sheet.kind = kind;
  sheet.frameCount = frameCount;
  struct SheetSlot : UploadSlot {
    ParticleUploadTable* GetTable() const override { return &GetParticleTable(TableKind::E); }
  } slot;
  if (slot.Allocate()) sheet.parameters = slot.handle;
  slot.handle = NoTableSlot;  // the sheet keeps the block
  g_sheets.push_back(static_cast<TextureSheet&&>(sheet));
  return &g_sheets.back();
}

// Each sheet holds only a bare handle, so a temporary slot is wrapped around it to give the block
// back to the table. This must happen before the list is cleared, or the handles would be lost.
void Clear() {
  ParticleUploadTable& table = GetParticleTable(TableKind::E);
  for (TextureSheet& sheet : g_sheets) {
    struct SheetSlot : UploadSlot {
      ParticleUploadTable* GetTable() const override { return &GetParticleTable(TableKind::E); }
    } slot;
    slot.handle = sheet.parameters;
    table.ReleaseSlot(slot);
  }
  g_sheets.clear();
}

void LoadFromText(const char* text, bool development) {
  Clear();
  // Room for 512 sheets up front spares reallocations while the document is read.
  g_sheets.reserve(512);
  TextureSheet* first = Add(DefaultSheetName, DefaultSheetName, 0, 1.0f);
  WriteLayout(*first, SheetLayout{});
  if (text == nullptr) return;
  DocumentNode root;
  DocumentTextError error;
  // The old sheets are already gone here, so text that fails to parse leaves just the default
  // sheet, as null text does.
  if (!ParseDocumentText(text, root, error)) return;
  const DocumentTable categories = root.GetTable();
  for (int32_t c = 0; c < categories.GetCount(); ++c) {
    const int32_t kind = KindOf(categories.GetKeyAt(c).View());
    const DocumentTable entries = categories.GetEntry(c);
    for (int32_t e = 0; e < entries.GetCount(); ++e) {
      const std::string_view name = entries.GetKeyAt(e).View();
      const DocumentTable entry = entries.GetEntry(e);
      EngineString texture = entry.GetString(sheet_text::Texture);
      if (texture.Empty()) {
        texture = name;
        if (development) g_noSheetTexture.Log({DefaultSheetName});
      } else if (development && kind >= 0 && kind <= 3) {
        // Later entries of the same category overwrite earlier ones, so the last one that names a
        // texture stays.
        g_kindTextures[kind] = texture;
      }
      // Columns and rows below 1 count as 1.
      const int32_t columns = std::max(IntMember(entry, "columns", 1), 1);
      const int32_t rows = std::max(IntMember(entry, "rows", 1), 1);
      // A frame count below 1 (none given, or none a sheet can have) is
      // the sheet's cells; a negative one made a last frame below the first.
      float frames = static_cast<float>(IntMember(entry, "frames", 0));
      // The product is taken in float because two large int32 values could overflow. With 4
      // columns, 2 rows and no frame count this gives 8 frames, so, if the cap allows 8, lastFrame
      // is 7, inverseColumns 0.25 and inverseRows 0.5.
      if (frames < 1.0f) frames = static_cast<float>(rows) * static_cast<float>(columns);
      frames = std::min(frames, SheetFrameCap);
      TextureSheet* sheet = Add(name, texture.View(), kind, frames);
      SheetLayout layout;
      const DocumentNode vector = entry.GetChild(sheet_text::Vector);
      Float2 read = layout.vector;
      // Read into a copy first, so the pair is taken whole or not at all: one non-finite component
      // keeps both defaults.
      if (vector.HasValue() && vector.ReadAs(Float2NodeType, &read) && AllFinite(&read.x, 2)) layout.vector = read;
      ReadFiniteFloat(entry.GetChild(sheet_text::First), layout.first);
      ReadFiniteFloat(entry.GetChild(sheet_text::Second), layout.second);
      layout.inverseColumns = 1.0f / static_cast<float>(columns);
      layout.inverseRows = 1.0f / static_cast<float>(rows);
      layout.columns = columns;
      layout.lastFrame = static_cast<int32_t>(frames) - 1;
      const DocumentTable matrix = entry.GetTable("matrix");
      for (int32_t r = 0; r < 4 && matrix.IsTable(); ++r) {
        const DocumentArray row = matrix.GetChildAt(r).GetArray();
        // Row-major: row 2, element 1 lands at index 9. Short rows leave their remaining elements
        // at the defaults, and extra elements are ignored.
        for (int32_t k = 0; k < 4 && k < row.GetCount(); ++k) ReadFiniteFloat(row.GetElement(k), layout.matrix[r * 4 + k]);
      }
      WriteLayout(*sheet, layout);
    }
  }
}

void LoadFrom(std::string_view developmentPath, std::string_view releasePath, bool development) {
  EngineString text;
  if (development && ReadSheetDocument(developmentPath, &text)) {
    LoadFromText(text.CStr(), true);
    return;
  }
  // Also reached when the development document can't be read; the development flag is still passed
  // on. An unreadable release document becomes null text.
  LoadFromText(ReadSheetDocument(releasePath, &text) ? text.CStr() : nullptr, development);
}

void Load() { LoadFrom(DevelopmentSheetDocumentPath, SheetDocumentPath, false); }

// An exact match of name and kind wins at once; otherwise the last sheet of that name with another
// kind is used. With the name at index 3 (kind 0) and 5 (kind 2), asking for kind 1 gives 5.
int32_t Resolve(std::string_view name, int32_t kind, bool development) {
  int32_t remembered = -1;
  for (size_t i = 0; i < g_sheets.size(); ++i) {
    if (g_sheets[i].name != name) continue;
    if (g_sheets[i].kind == kind) return static_cast<int32_t>(i);
    remembered = static_cast<int32_t>(i);
  }
  if (remembered >= 0) return remembered;
  if (development) {
    if (!name.empty()) g_unknownSheet.Log({name});
    // Index 0 is the default sheet that loading adds first.
    if (kind == 0 || kind == 1) return 0;
  }
  // Taken before Add, the count is the index the new sheet will get. The sheet uses its name as
  // its texture, and later lookups of that name find it instead of adding another.
  const int32_t index = Count();
  TextureSheet* sheet = Add(name, name, kind, 1.0f);
  WriteLayout(*sheet, SheetLayout{});
  return index;
}

int32_t Resolve(NamedIndex& reference, int32_t kind, bool development) {
  reference.index = Resolve(reference.name.name.View(), kind, development);
  return reference.index;
}

// On false the output is left untouched.
bool CopyFrameCount(const NamedIndex& reference, float* frameCount) {
  const TextureSheet* sheet = At(reference.index);
  if (sheet == nullptr || frameCount == nullptr) return false;
  *frameCount = sheet->frameCount;
  return true;
}

int32_t Count() { return static_cast<int32_t>(g_sheets.size()); }

const TextureSheet* At(int32_t index) {
  return index >= 0 && index < Count() ? &g_sheets[static_cast<size_t>(index)] : nullptr;
}

const EngineString& KindTextureName(int32_t kind) {
  // Static, so the reference returned for an out-of-range kind stays valid after the call.
  static const EngineString none;
  return kind >= 0 && kind < 4 ? g_kindTextures[kind] : none;
}

// A bad index or a sheet without slot data yields the default layout.
SheetLayout LayoutOf(int32_t index) {
  SheetLayout layout;
  const TextureSheet* sheet = At(index);
  if (sheet == nullptr) return layout;
  const uint8_t* block = GetParticleTable(TableKind::E).SlotData(sheet->parameters);
  if (block != nullptr) std::memcpy(&layout, block, sizeof(layout));
  return layout;
}

}  // namespace TextureSheets

}  // namespace engine
