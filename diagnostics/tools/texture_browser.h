#pragma once
// The texture inspector page of the settings dialog: a tab control with
// two list pages over TextureStats, the texture list and the model list,
// radio buttons for the quality level whose sizes are
// shown and a refresh button. Textures can be marked with a quality level,
// written into a per-scene marks document; either list jumps to the related
// rows of the other; the model list moves the main view to a model and
// closes the dialog with OK.
//
// Runs on the thread that owns the dialog's windows.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/globals/config_variable.h"
#include "diagnostics/tools/list_page.h"
#include "diagnostics/tools/texture_stats.h"
#include "platform/os/dialog.h"

namespace engine {

class TextureInspector;

namespace InspectorItem {
constexpr int32_t Tabs = 1282;
constexpr int32_t PageArea = 1304;
constexpr int32_t Refresh = 1255;
inline constexpr int32_t LevelRadios[5] = {1412, 1415, 1417, 1418, 1419};
inline constexpr int32_t RadioLevels[5] = {1, 2, 3, 5, 6};
constexpr int32_t SceneName = 1425;
}  // namespace InspectorItem

// The quality marks document: <folder>/quality_marks.json, one object per
// scene ("scene:" + the lower-cased scene name) holding, under the member
// name, five arrays of texture names ("excluded" for -1, "level1",
// "level2", "level4", "level8" for 0..3).
extern StringVariable QualityMarksFolder;
inline constexpr const char* QualityMarksFileName = "quality_marks.json";
inline constexpr const char* QualityMarksScenePrefix = "scene:";
inline constexpr const char* QualityMarksMember = "textures";
std::string QualityMarkArrayName(int32_t level);

// Use-kind bits of the three kind boxes (kKindBox0, kKindBox12, kKindBox34).
uint32_t KindFilter(const platform::Dialog* page);

struct QualityMark {
  std::string name;
  int32_t level = 0;
};

class TextureListPage : public ListPage {
 public:
  TextureListPage(TextureInspector* owner, platform::Dialog* window);
  void Init() override;
  void OnCommand(uint64_t wParam) override;
  void Refill() override;
  void Summarize() override;
  virtual void Fill();
  virtual void FillAlternate() {}

  static uint32_t CategoryFilter(const platform::Dialog* page);
  // Stores or replaces the mark of the texture and schedules the summary.
  void MarkLevel(const std::string& name, int32_t level);
  // Writes the pending marks into the marks document, reloads the marked
  // textures and drops the marks.
  void ApplyQualityMarks(const char* memberName);
  const std::vector<QualityMark>& PendingMarks() const { return marks_; }
  const TextureTotals& Totals() const { return totals_; }

 private:
  TextureInspector* Inspector() const { return static_cast<TextureInspector*>(owner_); }
  std::vector<TextureEntry*> SelectedEntries(bool allWhenNone) const;
  template <class Action>
  void ForSelectedTextures(Action&& action);

  TextureTotals totals_;
  std::vector<QualityMark> marks_;
};

class ModelListPage : public ListPage {
 public:
  ModelListPage(TextureInspector* owner, platform::Dialog* window);
  void Init() override;
  void OnCommand(uint64_t wParam) override;
  void Refill() override;
  void Summarize() override;
  const ModelTotals& Totals() const { return totals_; }

 private:
  TextureInspector* Inspector() const { return static_cast<TextureInspector*>(owner_); }
  std::vector<ModelEntry*> SelectedEntries(bool allWhenNone) const;
  ModelTotals totals_;
};

// Moves the main view to target + offset looking along -offset and closes
// the settings dialog with OK (the inspector window's parent).
void ShowInView(TextureInspector* inspector, const float target[3], const float offset[3]);

class TextureInspector {
 public:
  TextureInspector(platform::TextureRegister* manager = nullptr, Scene* scene = nullptr);
  ~TextureInspector();
  TextureInspector(const TextureInspector&) = delete;
  TextureInspector& operator=(const TextureInspector&) = delete;

  // The template page's procedure: the first window that calls it becomes
  // the inspector's; nothing happens without an inspector.
  static int64_t DialogProc(platform::Dialog* dialog, uint32_t message, uint64_t wParam, int64_t lParam);
  void OnCommand(uint64_t wParam);
  void OnNotify(int32_t controlId, const platform::DialogNotifyHeader* header);
  void ShowPage(int32_t index);
  void RefreshPages();
  void CreatePages();

  platform::Dialog* Window() const { return window_; }
  TextureStats& Stats() { return stats_; }
  TextureListPage* TexturePage() const { return texturePage_.get(); }
  ModelListPage* ModelPage() const { return modelPage_.get(); }
  const std::vector<ListPage*>& Pages() const { return pages_; }

 private:
  platform::Dialog* window_ = nullptr;
  TextureStats stats_;
  std::unique_ptr<platform::Dialog> pageWindows_[2];
  std::unique_ptr<TextureListPage> texturePage_;
  std::unique_ptr<ModelListPage> modelPage_;
  std::vector<ListPage*> pages_;
};

// The inspector while it exists.
extern TextureInspector* CurrentTextureInspector;

}  // namespace engine
