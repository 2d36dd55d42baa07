/*
 * Lists the textures and models of a scene on two tabbed pages and lets the user mark, reload or
 * trace them. Dialog messages reach the current inspector through DialogProc, which builds the
 * pages and passes on commands and tab changes. Both pages read one shared TextureStats: a refill
 * turns its entries into rows whose parameter is the entry's index, and a summary adds up the
 * selected entries into totals_. The buttons that jump from one page to the other take their names
 * from those totals, so they show what the last summary saw. Quality marks collect in memory and
 * are written to a file at the start of the next texture summary.
 */
#include "diagnostics/tools/texture_browser.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "diagnostics/tools/dialog_templates.h"
#include "views/view_registry.h"
#include "engine/document/member_document.h"
#include "engine/files.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"

namespace engine {

// DialogProc is static and gets no object, so it finds its inspector here. The constructor sets
// the pointer, and the destructor clears it if it still points at the object being destroyed.
TextureInspector* CurrentTextureInspector = nullptr;
// When this setting is empty, ApplyQualityMarks uses the bare file name, which the system resolves
// against the working directory.
StringVariable QualityMarksFolder(TextRef("tools.qualityMarksFolder"));

namespace {

namespace Message = platform::DialogMessage;
namespace ListItem = ListPageItem;
using platform::Dialog;

// The digits in these three names are the kinds a box stands for: KindFilter turns them into bits
// 0, 1 and 2, and 3 and 4.
constexpr int32_t kKindBox0 = 1297;
constexpr int32_t kKindBox12 = 1286;
constexpr int32_t kKindBox34 = 1287;
constexpr int32_t kWithoutUses = 1293;
constexpr int32_t kApplyKinds = 1307;
// Indexed by texture category, not sorted by item number: category 3 is box 1304 and category 4 is
// box 1303.
constexpr int32_t kCategoryBoxes[5] = {1300, 1301, 1302, 1304, 1303};
constexpr int32_t kFlaggedOnly = 1305;
constexpr int32_t kAlternate = 1309;
// The model page reads item 1288 as a check box. On the texture page the same number is a button,
// handled in its OnCommand.
constexpr int32_t kAddInstances = 1288;
constexpr int32_t kShowInView = 1299;
constexpr int32_t kShowModels = 1298;
constexpr int32_t kShowTextures = 1306;
constexpr int32_t kRunAction = 1291;
constexpr int32_t kSelectNone = 1292;
// Runs parallel to kMarkLevels: button 1426 gives level 3, and 1430 gives -1, the excluded mark.
// Change both arrays together.
constexpr int32_t kMarkButtons[5] = {1426, 1427, 1428, 1429, 1430};
constexpr int32_t kMarkLevels[5] = {3, 2, 1, 0, -1};
constexpr const char* kTitleLine = "Textures of the selection";
// Matched by position with the kinds 0, 1 and 3 that TextureListPage::Summarize shows.
constexpr const char* kOwnerHeaders[3] = {"Used by scene objects:", "Used by models:", "Used by other models:"};
constexpr const char* kCategoryHeaders[5] = {"Textures:", "Interface textures:", "Category 2 textures:",
                                             "Streamed textures:", "Large textures:"};

// The format must hold exactly one conversion for a long long. Text beyond 95 characters is cut by
// snprintf.
std::string Format(const char* format, long long a) {
  char text[96];
  std::snprintf(text, sizeof(text), format, a);
  return text;
}

std::string Number(long long value) { return Format("%lld", value); }

void AddLine(Dialog* page, const std::string& text) { page->ListBoxAdd(ListItem::Summary, text); }

// Builds a line such as "Count: 3 1 0 0 2 = 6" from one value per category. The sum is kept in a
// long long, because five int32_t values can add up to more than an int32_t holds.
std::string FiveAndTotal(const char* title, const int32_t values[5]) {
  long long total = 0;
  std::string line = title;
  for (int32_t i = 0; i < 5; ++i) {
    line.push_back(' ');
    line += Number(values[i]);
    total += values[i];
  }
  return line + " = " + Number(total);
}

// Like FiveAndTotal, but takes just the three listed kinds as indexes into the five values. With
// values 10 20 30 40 50 and kinds {0, 2, 4} the line ends in "10 30 50 = 90".
std::string ThreeAndTotal(const char* title, const int32_t values[5], const int32_t (&kinds)[3]) {
  long long total = 0;
  std::string line = title;
  for (int32_t kind : kinds) {
    line.push_back(' ');
    line += Number(values[kind]);
    total += values[kind];
  }
  return line + " = " + Number(total);
}

// Gives "Nodes: 5 + 7 = 12" for the pair {5, 7}. The cast widens the first operand so that the
// addition itself is done in long long.
std::string PairLine(const char* title, const int32_t pair[2]) {
  return std::string(title) + " " + Number(pair[0]) + " + " + Number(pair[1]) + " = " +
         Number(static_cast<long long>(pair[0]) + pair[1]);
}

// A file that can't be read, doesn't parse or has something other than an object at its root
// yields an empty object, so the caller can add members at once. The result is true in these cases
// too and does not tell whether a file was found.
bool LoadDocument(const std::string& path, MemberDocument* out) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes) ||
      !MemberDocument::ParseView(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), *out) ||
      MemberDocument::GetType(out) != MemberType::Object) {
    *out = MemberDocument::NewObject();
  }
  return true;
}

bool SaveDocument(const std::string& path, const MemberDocument& document) {
  EngineString text;
  MemberDocument::ToText(&document, text, MemberTextPretty, 2);
  return WriteWholeFile(path, text.CStr(), text.Length());
}

// Returns the member under the key as an object, putting an empty object in place of a missing
// member or one of another type. The pointer is looked up again after SetMember, since the one
// fetched before does not refer to the new object.
MemberDocument* ObjectMember(MemberDocument* object, const std::string& key) {
  MemberDocument* member = MemberDocument::GetMember(object, key);
  if (MemberDocument::GetType(member) != MemberType::Object) {
    MemberDocument::SetMember(object, key, MemberDocument::NewObject());
    member = MemberDocument::GetMember(object, key);
  }
  return member;
}

}  // namespace

// Names the array by the power of two of the level: 0 gives "level1", 1 gives "level2", 3 gives
// "level8", and a negative level gives "excluded". The names are keys in the marks file, so
// changing them orphans marks already stored.
std::string QualityMarkArrayName(int32_t level) {
  return level < 0 ? std::string("excluded") : "level" + std::to_string(1 << level);
}

// Returns one bit per kind, with two of the boxes covering two kinds. With 1297 and 1287 checked
// the result is 1 | 8 | 16 = 25, which lets kinds 0, 3 and 4 through. Texture entries test it
// against a mask, model entries against a single kind.
uint32_t KindFilter(const Dialog* page) {
  uint32_t bits = 0;
  if (page->IsChecked(kKindBox0)) bits |= 1u;
  if (page->IsChecked(kKindBox12)) bits |= 2u | 4u;
  if (page->IsChecked(kKindBox34)) bits |= 8u | 16u;
  return bits;
}

// ---- the texture list -----------------------------------------------------------------

TextureListPage::TextureListPage(TextureInspector* owner, Dialog* window) : ListPage(owner, window) {}

// Bit i stands for category i, following the order of kCategoryBoxes, and Fill tests it with the
// entry's category. With no box checked the result is 0 and the list stays empty.
uint32_t TextureListPage::CategoryFilter(const Dialog* page) {
  uint32_t bits = 0;
  for (int32_t i = 0; i < 5; ++i) {
    if (page->IsChecked(kCategoryBoxes[i])) bits |= 1u << i;
  }
  return bits;
}

void TextureListPage::Init() {
  ListPage::Init();
  // Categories 0 and 1 start checked along with the kinds; the boxes of the other three categories
  // are not set here.
  for (int32_t id : {kKindBox0, kKindBox12, kKindBox34, 1300, 1301}) window_->SetChecked(id, true);
  window_->ListSetExtendedStyle(ListItem::List, 0x21);
}

void TextureListPage::Refill() {
  // The list is rebuilt hidden, so it is not drawn half filled.
  window_->ShowItem(ListItem::List, false);
  TextureStats& stats = Inspector()->Stats();
  // ApplyQualityMarks later reads the scene name back from this item to choose the scene's object
  // in the marks file, so the text is data as well as display.
  std::string scene = stats.CurrentSceneName();
  if (scene.size() > 259) scene.resize(259);
  window_->SetItemText(InspectorItem::SceneName, scene);
  // The selection is saved as keys before the rows go, because filtering and sorting give entries
  // new row numbers. It is restored once the rows are in their final order.
  std::vector<std::string> keys;
  GetSelectionKeys(&keys);
  window_->ListDeleteAll(ListItem::List);
  // The two fills can use different columns, so the columns are rebuilt each time. Going from the
  // highest index down keeps the lower indexes valid while columns disappear.
  for (int32_t column = 15; column >= 0; --column) window_->ListDeleteColumn(ListItem::List, column);
  if (!window_->IsChecked(kAlternate)) {
    Fill();
  } else {
    FillAlternate();
  }
  SortRows();
  RestoreSelection(keys, true);
  window_->ShowItem(ListItem::List, true);
  if (!stats.Textures().empty()) window_->SetFocusItem(ListItem::List);
}

// Adds a row for each entry that passes the filters and writes its cells. Rows go in at the end in
// table order; the caller sorts them afterwards.
void TextureListPage::Fill() {
  const uint32_t kinds = KindFilter(window_);
  const bool withoutUses = window_->IsChecked(kWithoutUses);
  const bool applyKinds = window_->IsChecked(kApplyKinds);
  const uint32_t categories = CategoryFilter(window_);
  const bool keptOnly = window_->IsChecked(ListItem::KeptOnly);
  const bool flaggedOnly = window_->IsChecked(kFlaggedOnly);
  const char* titles[10] = {"Name", "Size", "Format", "Mips", "Bytes", "Flags", "Meshes", "Counts", "Triangles",
                            "Vertices"};
  const int32_t widths[10] = {140, 80, 70, 35, 65, 45, 65, 70, 65, 65};
  for (int32_t i = 0; i < 10; ++i) window_->ListInsertColumn(ListItem::List, i, titles[i], widths[i]);
  columnCount_ = 10;
  const std::vector<TextureEntry*>& textures = Inspector()->Stats().Textures();
  for (size_t index = 0; index < textures.size(); ++index) {
    const TextureEntry* entry = textures[index];
    // kindMask may hold several kinds, and one match is enough: mask 0b00110 passes when the
    // filter has bit 1 or bit 2. A mask of 0 means no use was recorded, and such entries pass with
    // the box for unused textures. Unless the kinds are applied, every mask passes.
    const bool kindOk = !applyKinds || (entry->kindMask & kinds) != 0 || (entry->kindMask == 0 && withoutUses);
    if (!kindOk || (categories & (1u << entry->category)) == 0) continue;
    if (keptOnly && !IsKept(entry->name)) continue;
    if (flaggedOnly && entry->flag16 == 0) continue;
    // The row parameter is the index into Textures(), not a pointer. SelectedEntries turns it back
    // into an entry, so it keeps its meaning only while the table keeps its order.
    const int32_t row =
        window_->ListInsertItem(ListItem::List, window_->ListItemCount(ListItem::List), entry->name, static_cast<int64_t>(index));
    const TextureSizeRecord& size = entry->size;
    // Without a byte count the size data is not known: the size, mip and byte cells stay blank,
    // and the format cell says so.
    if (size.bytes > 0) {
      char text[48];
      std::snprintf(text, sizeof(text), "%d x %d", size.width, size.height);
      window_->ListSetItemText(ListItem::List, row, 1, text);
      window_->ListSetItemText(ListItem::List, row, 2, entry->formatName);
      window_->ListSetItemText(ListItem::List, row, 3, Number(size.mipCount));
      window_->ListSetItemText(ListItem::List, row, 4, Number(size.bytes));
    } else {
      window_->ListSetItemText(ListItem::List, row, 2, "unknown");
    }
    // Four fixed places, with a dash where nothing applies. A capped texture with 2 dropped levels
    // and flag16 set reads "!2-i". The dropped count stops at 9 to fit one character.
    std::string flags = "----";
    if (size.capped != 0) flags[0] = '!';
    if (size.droppedLevels > 0) flags[1] = static_cast<char>('0' + std::min(size.droppedLevels, 9));
    if (size.secondFlag != 0) flags[2] = 'u';
    if (entry->flag16 != 0) flags[3] = 'i';
    window_->ListSetItemText(ListItem::List, row, 5, flags);
    // The sums below take in just the kinds set in the entry's mask, whatever the kind filter lets
    // through, so a row's numbers do not change with the kind boxes.
    long long meshes = 0;
    for (int32_t k = 0; k < 5; ++k) {
      if ((entry->kindMask >> k) & 1u) meshes += entry->meshCounts[k];
    }
    long long extra = 0;
    for (int32_t k : {0, 1, 3}) {
      if ((entry->kindMask >> k) & 1u) extra += entry->extraCounts[k];
    }
    long long triangles = 0;
    long long vertices = 0;
    for (int32_t k : {0, 2, 4}) {
      if (((entry->kindMask >> k) & 1u) == 0) continue;
      triangles += entry->triangleCounts[k];
      vertices += entry->vertexCounts[k];
    }
    window_->ListSetItemText(ListItem::List, row, 6, Number(meshes));
    window_->ListSetItemText(ListItem::List, row, 7, Number(extra));
    window_->ListSetItemText(ListItem::List, row, 8, Number(triangles));
    window_->ListSetItemText(ListItem::List, row, 9, Number(vertices));
  }
}

// Maps rows back to entries through the row parameter. With allWhenNone and nothing selected it
// walks all rows, so a summary then covers the filtered list rather than the whole table. An index
// outside the current table is skipped, which matters when the statistics were cleared after the
// last fill.
std::vector<TextureEntry*> TextureListPage::SelectedEntries(bool allWhenNone) const {
  const std::vector<TextureEntry*>& textures = Inspector()->Stats().Textures();
  const uint32_t flags = allWhenNone && window_->ListSelectedCount(ListItem::List) == 0 ? platform::ListNextAll
                                                                                        : platform::ListNextSelected;
  std::vector<TextureEntry*> entries;
  for (int32_t row = window_->ListNextItem(ListItem::List, -1, flags); row >= 0;
       row = window_->ListNextItem(ListItem::List, row, flags)) {
    const int64_t index = GetRowParam(row);
    if (index >= 0 && index < static_cast<int64_t>(textures.size())) entries.push_back(textures[static_cast<size_t>(index)]);
  }
  return entries;
}

void TextureListPage::Summarize() {
  // Pending marks are handled first. MarkLevel does no more than record a mark and schedule a
  // summary, so this call is what gets it into the file.
  ApplyQualityMarks(QualityMarksMember);
  totals_ = TextureTotals();
  std::vector<TextureEntry*> entries = SelectedEntries(true);
  // Emptying the box loses its scroll position, so the top line is remembered and put back after
  // the lines are added.
  const int32_t top = window_->ListBoxTopIndex(ListItem::Summary);
  window_->ListBoxReset(ListItem::Summary);
  if (!entries.empty()) {
    Inspector()->Stats().SummarizeTextures(&entries, &totals_);
    AddLine(window_, kTitleLine);
    AddLine(window_, FiveAndTotal("Count:", totals_.categoryCounts));
    AddLine(window_, FiveAndTotal("Bytes:", totals_.categoryBytes));
    AddLine(window_, "");
    AddLine(window_, "Geometry:");
    AddLine(window_, ThreeAndTotal("Triangles:", totals_.triangles, {0, 2, 4}));
    AddLine(window_, ThreeAndTotal("Vertices:", totals_.vertices, {0, 1, 3}));
    AddLine(window_, ThreeAndTotal("Counts:", totals_.extra, {0, 1, 3}));
    const uint32_t kinds = KindFilter(window_);
    const int32_t shown[3] = {0, 1, 3};
    for (int32_t i = 0; i < 3; ++i) {
      const int32_t kind = shown[i];
      // A header appears when its kind is checked and has at least one owner. Kinds 2 and 4 have
      // no section of their own here.
      if (((kinds >> kind) & 1u) == 0 || totals_.ownerNames[kind].empty()) continue;
      AddLine(window_, kOwnerHeaders[i]);
      for (const std::string& name : totals_.ownerNames[kind]) AddLine(window_, name);
    }
  }
  if (top != -1) window_->ListBoxSetTopIndex(ListItem::Summary, top);
}

template <class Action>
void TextureListPage::ForSelectedTextures(Action&& action) {
  platform::TextureRegister* manager = Inspector()->Stats().Manager();
  for (TextureEntry* entry : SelectedEntries(false)) {
    platform::Texture* texture = manager != nullptr ? manager->FindTexture(entry->name.c_str()) : nullptr;
    if (texture != nullptr) action(entry, texture);
  }
  ScheduleSummary();
}

// Keeps marks_ sorted by name with one mark per name, which the binary search relies on. Marking a
// texture again before the marks are written replaces its level: 3 followed by 0 leaves just 0.
void TextureListPage::MarkLevel(const std::string& name, int32_t level) {
  auto at = std::lower_bound(marks_.begin(), marks_.end(), name,
                             [](const QualityMark& mark, const std::string& n) { return mark.name < n; });
  if (at != marks_.end() && at->name == name) {
    at->level = level;
  } else {
    marks_.insert(at, QualityMark{name, level});
  }
  ScheduleSummary();
}

// Writes the pending marks into the scene's object in the marks file, then reloads the marked
// textures and asks for a refresh. Without marks it returns at once, so calling it from every
// summary costs little.
void TextureListPage::ApplyQualityMarks(const char* memberName) {
  if (marks_.empty()) return;
  const std::string folder(QualityMarksFolder.Value().View());
  const std::string path = folder.empty() ? std::string(QualityMarksFileName) : folder + "/" + QualityMarksFileName;
  std::string scene = window_->ItemText(InspectorItem::SceneName);
  if (scene.size() > 255) scene.resize(255);
  // Lower case makes the key independent of how the scene name is written. The parameter is an
  // unsigned char because tolower is undefined for negative values other than EOF.
  std::transform(scene.begin(), scene.end(), scene.begin(), [](unsigned char c) { return std::tolower(c); });
  MemberDocument document;
  LoadDocument(path, &document);
  MemberDocument* sceneObject = ObjectMember(&document, QualityMarksScenePrefix + scene);
  MemberDocument* member = ObjectMember(sceneObject, memberName != nullptr ? memberName : "");
  for (const QualityMark& mark : marks_) {
    // Each of the five arrays is rebuilt without the marked name, and the name is appended to the
    // one that matches. A texture thus ends up in at most one array: a mark of level 1 takes it
    // out of "excluded", "level1", "level4" and "level8" and leaves it once in "level2". Other
    // names keep their order.
    for (int32_t level = -1; level <= 3; ++level) {
      const std::string arrayName = QualityMarkArrayName(level);
      const MemberDocument* old = MemberDocument::GetMember(member, arrayName);
      MemberDocument array = MemberDocument::NewArray();
      for (size_t i = 0; i < MemberDocument::GetSize(old); ++i) {
        const MemberDocument* element = MemberDocument::GetElement(old, i);
        if (MemberDocument::GetStringView(element) != mark.name) MemberDocument::Append(&array, *element);
      }
      if (level == mark.level) MemberDocument::Append(&array, MemberDocument::FromString(mark.name));
      MemberDocument::SetMember(member, arrayName, std::move(array));
    }
  }
  SaveDocument(path, document);
  TextureStats& stats = Inspector()->Stats();
  platform::TextureRegister* manager = stats.Manager();
  for (const QualityMark& mark : marks_) {
    platform::Texture* texture = manager != nullptr ? manager->FindTexture(mark.name.c_str()) : nullptr;
    if (texture == nullptr) continue;
    // The statistics drop what they hold for the texture before its contents change, so the
    // refresh requested below does not start from the old record.
    stats.ForgetTexture(texture);
    // The register's lookup takes no reference, so none is given back: a
    // release here would take one of the texture's owners'.
    texture->Reload();
  }
  // Cleared once written, so the next summary does not store and reload the same textures again.
  marks_.clear();
  RequestRefresh();
}

void TextureListPage::OnCommand(uint64_t wParam) {
  ListPage::OnCommand(wParam);
  const int32_t id = static_cast<int32_t>(wParam);
  // The high word of a command carries the notification code, which is 0 for a button click. Past
  // this line the id is the plain item number.
  if (wParam > 0xffff) return;  // only clicks act
  switch (id) {
    // A refill and a summary are both scheduled, since a changed filter alters the rows and, with
    // nothing selected, also the set that is summed up.
    case 1286: case 1287: case 1293: case 1297: case 1300: case 1301: case 1302: case 1303: case 1304: case 1305:
    case 1307: case 1309:
      ScheduleRefill(RefillDelayMs);
      ScheduleSummary();
      return;
    case 1288: case 1289: case 1290:
      // These buttons walk the selection and change no texture.
      ForSelectedTextures([](TextureEntry*, platform::Texture*) {});
      return;
    case kRunAction:
      ForSelectedTextures([](TextureEntry*, platform::Texture* texture) { texture->RunAction(); });
      return;
    case kSelectNone:
      if (platform::TextureRegister* manager = Inspector()->Stats().Manager()) manager->SelectTexture(nullptr);
      return;
    case kShowInView: {
      // With several rows selected, the first one in list order is taken.
      const std::vector<TextureEntry*> entries = SelectedEntries(false);
      platform::TextureRegister* manager = Inspector()->Stats().Manager();
      if (entries.empty() || manager == nullptr) return;
      if (platform::Texture* texture = manager->FindTexture(entries.front()->name.c_str())) manager->SelectTexture(texture);
      return;
    }
    case kShowModels: {
      // The names come from totals_ as the last summary left them. Kinds 1 to 4 are model owners
      // and are added as they are. Owners of kind 0 are scene objects, so the first entry of the
      // model table is added for them instead of their names.
      std::vector<std::string> keys;
      for (int32_t kind = 1; kind <= 4; ++kind) {
        keys.insert(keys.end(), totals_.ownerNames[kind].begin(), totals_.ownerNames[kind].end());
      }
      const std::vector<ModelEntry*>& models = Inspector()->Stats().Models();
      if (!totals_.ownerNames[0].empty() && !models.empty()) keys.push_back(models.front()->name);
      Inspector()->ModelPage()->SetKeptKeys(keys, true);
      Inspector()->ShowPage(1);
      return;
    }
    default:
      break;
  }
  // Reached for ids the switch does not handle. An id that matches no mark button falls through
  // without effect.
  for (int32_t i = 0; i < 5; ++i) {
    if (id != kMarkButtons[i]) continue;
    const int32_t level = kMarkLevels[i];
    ForSelectedTextures([this, level](TextureEntry* entry, platform::Texture*) { MarkLevel(entry->name, level); });
  }
}

// ---- the model list ---------------------------------------------------------------------

ModelListPage::ModelListPage(TextureInspector* owner, Dialog* window) : ListPage(owner, window) {}

void ModelListPage::Init() {
  ListPage::Init();
  for (int32_t id : {kKindBox0, kKindBox12, kKindBox34}) window_->SetChecked(id, true);
  window_->ListSetExtendedStyle(ListItem::List, 0x21);
  // The columns are made once here, because this page has a single layout; its Refill deletes rows
  // and leaves the columns alone.
  const char* titles[10] = {"Name", "Instances", "Nodes", "Bytes", "Fifth", "Objects", "Meshes", "Textures",
                            "Items", "Triangles"};
  const int32_t widths[10] = {140, 60, 65, 70, 70, 70, 70, 70, 70, 70};
  for (int32_t i = 0; i < 10; ++i) window_->ListInsertColumn(ListItem::List, i, titles[i], widths[i]);
  columnCount_ = 10;
}

void ModelListPage::Refill() {
  const bool keptOnly = window_->IsChecked(ListItem::KeptOnly);
  std::vector<std::string> keys;
  GetSelectionKeys(&keys);
  const uint32_t kinds = KindFilter(window_);
  const bool addInstances = window_->IsChecked(kAddInstances);
  window_->ListDeleteAll(ListItem::List);
  const std::vector<ModelEntry*>& models = Inspector()->Stats().Models();
  for (size_t index = 0; index < models.size(); ++index) {
    const ModelEntry* entry = models[index];
    // A model has a single kind, so its bit is tested directly, unlike the mask of a texture.
    if (((kinds >> entry->kind) & 1u) == 0) continue;
    if (keptOnly && !IsKept(entry->name)) continue;
    // Each row goes in at the top, so the cells below are written to row 0. The rows stand in
    // reverse table order until SortRows.
    window_->ListInsertItem(ListItem::List, 0, entry->name, static_cast<int64_t>(index));
    // A pair holds the model's own amount and that of its instances. For {100, 40} the cell shows
    // 100, or 140 with the box checked. The instance count and the texture bytes are not pairs and
    // ignore the box.
    auto value = [&](const int32_t pair[2]) { return static_cast<long long>(pair[0]) + (addInstances ? pair[1] : 0); };
    long long textureBytes = 0;
    for (int32_t bytes : entry->textureBytes) textureBytes += bytes;
    // Cell c belongs to column c + 1, as column 0 holds the name. The third cell is the sum of all
    // four byte pairs, and the two after it are parts of that sum, so adding up the row would
    // count bytes twice.
    const long long cells[9] = {
        static_cast<long long>(entry->instanceNames.size()),
        value(entry->nodeCount),
        value(entry->objectBytes) + value(entry->meshBytes) + value(entry->extraBytes) + value(entry->fifthBytes),
        value(entry->fifthBytes),
        value(entry->objectBytes) + value(entry->extraBytes),
        value(entry->meshBytes),
        textureBytes,
        value(entry->firstNodeCount),
        value(entry->secondNodeCount)};
    for (int32_t c = 0; c < 9; ++c) window_->ListSetItemText(ListItem::List, 0, c + 1, Number(cells[c]));
  }
  SortRows();
  RestoreSelection(keys, true);
  if (!models.empty()) window_->SetFocusItem(ListItem::List);
}

// Works as on the texture page, with row parameters that index Models().
std::vector<ModelEntry*> ModelListPage::SelectedEntries(bool allWhenNone) const {
  const std::vector<ModelEntry*>& models = Inspector()->Stats().Models();
  const uint32_t flags = allWhenNone && window_->ListSelectedCount(ListItem::List) == 0 ? platform::ListNextAll
                                                                                        : platform::ListNextSelected;
  std::vector<ModelEntry*> entries;
  for (int32_t row = window_->ListNextItem(ListItem::List, -1, flags); row >= 0;
       row = window_->ListNextItem(ListItem::List, row, flags)) {
    const int64_t index = GetRowParam(row);
    if (index >= 0 && index < static_cast<int64_t>(models.size())) entries.push_back(models[static_cast<size_t>(index)]);
  }
  return entries;
}

// Replaces totals_ and the summary text. The texture sets gathered here are also what the button
// that jumps to the texture page uses.
void ModelListPage::Summarize() {
  totals_ = ModelTotals();
  std::vector<ModelEntry*> entries = SelectedEntries(true);
  const int32_t top = window_->ListBoxTopIndex(ListItem::Summary);
  window_->ListBoxReset(ListItem::Summary);
  if (!entries.empty()) {
    Inspector()->Stats().SummarizeModels(&entries, &totals_);
    AddLine(window_, totals_.modelCount == 0 ? std::string("Scene objects only")
                                             : Format("Models: %lld", totals_.modelCount));
    AddLine(window_, "Memory estimates (own + instances = total):");
    AddLine(window_, Format("Instances: %lld", static_cast<long long>(totals_.instanceNames.size())));
    AddLine(window_, PairLine("Nodes:", totals_.pairs[0]));
    int32_t bytes[2] = {};
    // Pairs 1 to 4 are the object, mesh, extra and fifth bytes, printed one by one below. This
    // line adds them separately for own and instances, so the total line agrees with its parts.
    for (int32_t i = 0; i < 2; ++i) bytes[i] = totals_.pairs[1][i] + totals_.pairs[2][i] + totals_.pairs[3][i] + totals_.pairs[4][i];
    AddLine(window_, PairLine("Bytes:", bytes));
    AddLine(window_, PairLine("Object bytes:", totals_.pairs[1]));
    AddLine(window_, PairLine("Fifth bytes:", totals_.pairs[4]));
    AddLine(window_, PairLine("Mesh bytes:", totals_.pairs[2]));
    AddLine(window_, PairLine("Extra bytes:", totals_.pairs[3]));
    AddLine(window_, PairLine("Items:", totals_.pairs[5]));
    AddLine(window_, PairLine("Triangles:", totals_.pairs[6]));
    AddLine(window_, "");
    AddLine(window_, kTitleLine);
    int32_t counts[5];
    for (int32_t c = 0; c < 5; ++c) counts[c] = static_cast<int32_t>(totals_.textureSets[c].size());
    AddLine(window_, FiveAndTotal("Count:", counts));
    AddLine(window_, FiveAndTotal("Bytes:", totals_.textureBytes));
    AddLine(window_, "");
    if (!totals_.instanceNames.empty()) {
      AddLine(window_, "Instances:");
      for (const std::string& name : totals_.instanceNames) AddLine(window_, name);
    }
    for (int32_t c = 0; c < 5; ++c) {
      if (totals_.textureSets[c].empty()) continue;
      AddLine(window_, "");
      AddLine(window_, kCategoryHeaders[c]);
      for (const TextureEntry* texture : totals_.textureSets[c]) AddLine(window_, texture->name);
    }
    if (!totals_.nodeNames.empty()) {
      AddLine(window_, "");
      AddLine(window_, "Nodes:");
      for (const std::string& name : totals_.nodeNames) AddLine(window_, name);
    }
  }
  if (top != -1) window_->ListBoxSetTopIndex(ListItem::Summary, top);
}

void ModelListPage::OnCommand(uint64_t wParam) {
  ListPage::OnCommand(wParam);
  // The whole value is compared, so a command with a notification code in its high word matches no
  // case here.
  switch (static_cast<int32_t>(wParam)) {
    case 1286: case 1287: case 1288: case 1297:
      if (wParam > 0xffff) return;
      ScheduleRefill(RefillDelayMs);
      ScheduleSummary();
      return;
    case kShowInView: {
      const std::vector<ModelEntry*> entries = SelectedEntries(false);
      if (!entries.empty()) ShowInView(Inspector(), entries.front()->viewTarget, entries.front()->viewOffset);
      return;
    }
    case kShowTextures: {
      // Collects the texture names of all five categories from the last summary. The names become
      // the kept keys of the texture page before that page is shown.
      std::vector<std::string> keys;
      for (const auto& set : totals_.textureSets) {
        for (const TextureEntry* texture : set) keys.push_back(texture->name);
      }
      Inspector()->TexturePage()->SetKeptKeys(keys, true);
      Inspector()->ShowPage(0);
      return;
    }
    default:
      return;
  }
}

// Places the main view at target plus offset and turns it back along the offset: target (10, 0, 0)
// with offset (0, 5, 5) gives position (10, 5, 5) and direction (0, -5, -5). The OK command goes
// to the parent of the inspector's window and comes last, as closing the dialog can take the
// inspector's window with it.
void ShowInView(TextureInspector* inspector, const float target[3], const float offset[3]) {
  // Without a main view there is nothing to move; the dialog still closes.
  if (View* view = GetMainView()) {
    view->SetPosition(Float3{target[0] + offset[0], target[1] + offset[1], target[2] + offset[2]});
    view->LookAlong(Float3{-offset[0], -offset[1], -offset[2]}, Float3{0.0f, 1.0f, 0.0f});
  }
  Dialog* window = inspector != nullptr ? inspector->Window() : nullptr;
  if (window != nullptr && window->Parent() != nullptr) window->Parent()->Send(Message::Command, platform::DialogOkId, 0);
}

// ---- the inspector ------------------------------------------------------------------------

TextureInspector::TextureInspector(platform::TextureRegister* manager, Scene* scene) : stats_(manager, scene) {
  CurrentTextureInspector = this;
}

// The pages go before the statistics are cleared, since they read them through their owner. pages_
// holds plain pointers to the two page objects and owns nothing.
TextureInspector::~TextureInspector() {
  if (CurrentTextureInspector == this) CurrentTextureInspector = nullptr;
  texturePage_.reset();
  modelPage_.reset();
  pages_.clear();
  stats_.Clear();
}

// The first dialog to send a message becomes the inspector's window, and messages from any other
// dialog are answered with 0. Destroy lets go of the window, so a later dialog can be taken on by
// the same inspector.
int64_t TextureInspector::DialogProc(Dialog* dialog, uint32_t message, uint64_t wParam, int64_t lParam) {
  TextureInspector* inspector = CurrentTextureInspector;
  if (inspector == nullptr) return 0;
  if (inspector->window_ == nullptr) inspector->window_ = dialog;
  if (inspector->window_ != dialog) return 0;
  if (message == Message::InitDialog) {
    inspector->CreatePages();
    return 1;
  }
  if (message == Message::Command) {
    inspector->OnCommand(wParam);
  } else if (message == Message::Notify) {
    inspector->OnNotify(static_cast<int32_t>(wParam), reinterpret_cast<const platform::DialogNotifyHeader*>(lParam));
  } else if (message == Message::Destroy) {
    inspector->window_ = nullptr;
  }
  return 0;
}

void TextureInspector::OnCommand(uint64_t wParam) {
  const int32_t id = static_cast<int32_t>(wParam);
  if (id == InspectorItem::Refresh) {
    // The statistics are rebuilt before the pages are asked to refresh, so that the pages read the
    // new tables.
    stats_.Refresh(true);
    for (ListPage* page : pages_) page->RequestRefresh();
    return;
  }
  // LevelRadios and RadioLevels are matched by position: the radio's place in the first gives the
  // level in the second.
  for (int32_t i = 0; i < 5; ++i) {
    if (id != InspectorItem::LevelRadios[i]) continue;
    stats_.SetViewLevel(InspectorItem::RadioLevels[i]);
    for (ListPage* page : pages_) page->RequestRefresh();
    return;
  }
}

void TextureInspector::OnNotify(int32_t controlId, const platform::DialogNotifyHeader* header) {
  if (controlId == InspectorItem::Tabs && header != nullptr && header->code == platform::NotifyTabSelectionChange) {
    ShowPage(window_->TabSelection(InspectorItem::Tabs));
  }
}

// Shows the page at this index and hides the others. The tab is selected as well, since the jump
// buttons come here without a tab click. After a tab click it already matches and is left alone.
void TextureInspector::ShowPage(int32_t index) {
  for (size_t i = 0; i < pages_.size(); ++i) {
    if (Dialog* page = pages_[i]->Window()) page->Show(static_cast<int32_t>(i) == index);
  }
  if (window_ != nullptr && window_->TabSelection(InspectorItem::Tabs) != index) window_->TabSelect(InspectorItem::Tabs, index);
}

// Drops the statistics without gathering them again here; the pages are then asked to refresh.
void TextureInspector::RefreshPages() {
  stats_.Clear();
  for (ListPage* page : pages_) page->RequestRefresh();
}

// Index 0 is the texture page and 1 the model page. The templates, labels, windows and pages_ must
// keep this order, because the tab index and the ShowPage calls rely on it. DialogProc has set
// window_ before this runs.
void TextureInspector::CreatePages() {
  const int32_t templates[2] = {DialogTemplate::TextureList, DialogTemplate::ModelList};
  const char* labels[2] = {"Textures", "Models"};
  for (int32_t i = 0; i < 2; ++i) {
    window_->TabInsert(InspectorItem::Tabs, i, labels[i]);
    pageWindows_[i] = std::make_unique<Dialog>();
    AddTemplateItems(templates[i], pageWindows_[i].get());
    pageWindows_[i]->SetParent(window_);
  }
  texturePage_ = std::make_unique<TextureListPage>(this, pageWindows_[0].get());
  modelPage_ = std::make_unique<ModelListPage>(this, pageWindows_[1].get());
  pages_ = {texturePage_.get(), modelPage_.get()};
  // The pages cover the page-area box; each is placed before it fills.
  platform::DialogRect area;
  const bool placed = window_->ItemWindowRect(InspectorItem::PageArea, &area);
  // The box is given in screen coordinates, but a child window is placed in those of its parent.
  // With the client origin at (100, 100), a box from (110, 140) to (510, 440) puts the page at
  // (10, 40) with size 400 x 300.
  const platform::DialogPoint topLeft = window_->ScreenToClient(platform::DialogPoint{area.left, area.top});
  const platform::DialogPoint bottomRight = window_->ScreenToClient(platform::DialogPoint{area.right, area.bottom});
  for (ListPage* page : pages_) {
    if (placed && page->Window() != nullptr) {
      page->Window()->SetWindowPos(nullptr, topLeft.x, topLeft.y, bottomRight.x - topLeft.x, bottomRight.y - topLeft.y,
                                   platform::WindowPosNoZOrder);
    }
    page->Init();
  }
  ShowPage(0);
}

}  // namespace engine
