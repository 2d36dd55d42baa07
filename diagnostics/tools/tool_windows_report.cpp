/*
 * Opens the settings dialog over a small scene of its own, drives it by messages instead of a
 * user, then sends one log record through the forwarding targets and prints all the counts in one
 * line. The page flags and the service log's ready flag belong to the whole program, so both are
 * saved, changed for the run and put back. The dialog lives in an inner block, so it is gone
 * before the sample textures and scene it reads.
 */
#include "diagnostics/tools/tool_windows_report.h"

#include <memory>
#include <string>

#include "core/scene/model_instance.h"
#include "core/scene/scene.h"
#include "core/scene/scene_materials.h"
#include "diagnostics/tools/forwarding_log_targets.h"
#include "diagnostics/tools/settings_dialog.h"
#include "diagnostics/tools/tool_variables.h"
#include "engine/log.h"
#include "platform/online/online_platform.h"
#include "platform/os/dialog.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"

namespace engine {

namespace {

constexpr uint64_t kListedBit = uint64_t{1} << 49;

// A scene of its own: two crates and a lamp over three textures (the
// program's scene and device are gone once the modules stopped).
struct SampleScene {
  platform::TextureRegister textures;
  Scene scene;
  std::unique_ptr<ModelResource> crate;
  std::unique_ptr<ModelResource> lamp;

  SampleScene() {
    // The two models use the first two textures; sample_hud_ui belongs to no model.
    for (const char* name : {"sample_wood", "sample_metal", "sample_hud_ui"}) {
      platform::Texture* texture = textures.CreateTexture(name, 0, 1, nullptr);
      texture->SetSize(128, 128, 1, 1);
      texture->flags = kListedBit;
    }
    crate = Model("sample crate", "sample_wood");
    lamp = Model("sample lamp", "sample_metal");
    // The crate is listed twice, so three instances share two models.
    for (const ModelResource* model : {crate.get(), crate.get(), lamp.get()}) {
      scene.CreateModelInstance(model, Matrix4::Identity(), false);
    }
  }
  // Members are destroyed in reverse order, the models before the scene, so the instances are
  // removed here while their models still exist.
  ~SampleScene() {
    int32_t slot = 0;
    while (ModelInstance* instance = scene.NextObject(&slot)) scene.RemoveObject(instance);
  }
  static std::unique_ptr<ModelResource> Model(const char* name, const char* material) {
    auto model = std::make_unique<ModelResource>();
    model->name = EngineString(name);
    ModelNodeTemplate root;
    root.name = EngineString(name);
    root.hasMesh = true;
    root.itemMaterials.push_back(MaterialLibrary::Add(material));
    model->nodes = {root};
    return model;
  }
};

}  // namespace

void PrintToolWindowsReport(std::FILE* out) {
  // The pages' settings exist before the pages read them.
  for (BoolVariable& option : PathOptions) option.Write();
  PathFileText.Write();
  PathInUseText.Write();
  // The old page flags are kept for the restore below; all five are switched on before the dialog
  // is made.
  bool flags[5];
  for (int32_t i = 0; i < 5; ++i) {
    flags[i] = DialogPageFlags[i].Value();
    DialogPageFlags[i].SetValue(true);
  }
  SampleScene sample;
  int32_t pages = 0;
  size_t textures = 0;
  size_t models = 0;
  // Stays -1 when the dialog does not open; the printed line says "OK" for 1 and "cancel" for
  // anything else.
  int32_t result = -1;
  std::string labels;
  {
    SettingsDialog dialog;
    dialog.SetInspectorSources(&sample.textures, &sample.scene);
    if (dialog.Open()) {
      pages = dialog.PageCount();
      for (int32_t i = 0; i < pages; ++i) labels += std::string(i > 0 ? ", " : "") + dialog.Slot(i).label;
      TextureInspector* inspector = dialog.Inspector();
      if (inspector != nullptr && inspector->Window() != nullptr) {
        // The refresh button fills both lists.
        inspector->Window()->Send(platform::DialogMessage::Command, InspectorItem::Refresh);
        textures = static_cast<size_t>(inspector->TexturePage()->Window()->ListItemCount(ListPageItem::List));
        models = static_cast<size_t>(inspector->ModelPage()->Window()->ListItemCount(ListPageItem::List));
      }
      // Posted before the modal loop starts, so the loop finds the cancel command waiting and ends
      // without a user.
      platform::PostDialogMessage(dialog.Window(), platform::DialogMessage::Command, platform::DialogCancelId, 0);
      result = dialog.RunModal(0);
      dialog.Close();
    }
  }
  for (int32_t i = 0; i < 5; ++i) DialogPageFlags[i].SetValue(flags[i]);

  // The forwarding targets: held until the service is ready.
  LogTargetRegistry* targets = GetLogTargetRegistry();
  int32_t opened = 0;
  for (const char* name : ForwardingTargetNames) opened += targets->Open(name) ? 1 : 0;
  const bool ready = platform::IsServiceLogReady();
  platform::SetServiceLogReady(false);
  // Counted before the record is logged, so lines already in the service log are left out: 10
  // before and 12 after give 2 forwarded.
  const size_t before = platform::GetServiceLogLines().size();
  LogDirect(0, 2, "tools", "PrintToolWindowsReport", "tool windows sample record");
  platform::SetServiceLogReady(true);
  targets->UpdateAll();
  const size_t forwarded = platform::GetServiceLogLines().size() - before;
  for (const char* name : ForwardingTargetNames) targets->Close(name);
  platform::SetServiceLogReady(ready);

  std::fprintf(out,
               "settings dialog: %d pages (%s), %zu textures, %zu models, closed with %s, "
               "%d log targets forwarded %zu held records\n",
               pages, labels.c_str(), textures, models, result == 1 ? "OK" : "cancel", opened, forwarded);
}

}  // namespace engine
