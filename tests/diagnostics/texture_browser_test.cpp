/*
 * Drives the texture inspector through dialog messages, as a user's clicks would, and checks its
 * texture and model lists, the quality marks file and the jumps between the lists. The fixture
 * registers three textures and one model whose material is "beta", which is the link the jump test
 * relies on. Summaries and mark writing wait for a timer, so tests move the dialog clock on by
 * 1000 after a selection or a mark before they look at the result.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/scene/model_instance.h"
#include "core/scene/scene.h"
#include "core/scene/scene_materials.h"
#include "diagnostics/tools/dialog_templates.h"
#include "diagnostics/tools/texture_browser.h"
#include "engine/document/member_document.h"
#include "engine/files.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"

namespace engine {
namespace {

namespace Message = platform::DialogMessage;
namespace ListItem = ListPageItem;
using platform::Dialog;

// The flag bit that gets a texture into the statistics; a texture whose flags are 0 is left out of
// the list.
constexpr uint64_t Listed = uint64_t{1} << 49;

// Opens a fresh inspector for each test on its own scene, register and marks folder. The marks
// folder is a global setting, so tests that use this fixture cannot run at the same time within
// one process.
class TextureInspectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/texture_browser_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    QualityMarksFolder.SetValue(folder);
    scene.worldPath = EngineString("Level1");
    for (const char* name : {"alpha", "beta", "gamma"}) {
      platform::Texture* texture = manager.CreateTexture(name, 0, 1, nullptr);
      texture->SetSize(32, 32, 1, 1);
      texture->flags = Listed;
    }
    auto resource = std::make_unique<ModelResource>();
    resource->name = EngineString("crate");
    ModelNodeTemplate root;
    root.name = EngineString("crate");  // a model's root node carries its name
    root.hasMesh = true;
    root.itemMaterials.push_back(MaterialLibrary::Add("beta"));
    resource->nodes = {root};
    model = std::move(resource);
    instance = scene.CreateModelInstance(model.get(), Matrix4::Identity(), false);
    AddTemplateItems(DialogTemplate::TextureInspector, &window);
    window.SetParent(&parent);
    // Away from the screen's corner, so client and screen places differ.
    parent.SetFrame(platform::DialogRect{3, 26, 3, 3});
    parent.SetWindowPos(nullptr, 90, 70, 520, 420, platform::WindowPosNoZOrder);
    window.SetWindowPos(nullptr, 11, 35, 440, 320, platform::WindowPosNoZOrder);
    inspector = std::make_unique<TextureInspector>(&manager, &scene);
    window.SetProcedure(&TextureInspector::DialogProc, nullptr);
    ASSERT_EQ(window.Send(Message::InitDialog), 1);
    // The statistics are gathered before the pages are asked to refresh, because the rows are
    // built from them.
    inspector->Stats().Refresh(true);
    for (ListPage* page : inspector->Pages()) page->RequestRefresh();
  }
  // The inspector goes first, while the scene and the register it was given still exist. The
  // instance is removed by hand because the model is declared after the scene and so is destroyed
  // before it; otherwise the scene would still hold an instance of a freed model.
  void TearDown() override {
    inspector.reset();
    scene.RemoveObject(instance);
    QualityMarksFolder.SetValue("");
    std::filesystem::remove_all(folder);
  }
  Dialog* TextureWindow() const { return inspector->TexturePage()->Window(); }
  // Row -1 addresses all rows, so the first call clears the selection before the named row is
  // selected. Setting the state here is followed by a hand-made change notification, which lets
  // the page react to the new selection.
  void SelectOnly(Dialog* page, const std::string& name) {
    page->ListSetItemState(ListItem::List, -1, 0, platform::ListStateSelected);
    page->ListSetItemState(ListItem::List, page->ListFindText(ListItem::List, -1, name), platform::ListStateSelected,
                           platform::ListStateSelected);
    // As the desktop tells the page.
    platform::DialogNotifyHeader changed{ListItem::List, platform::NotifyListItemChanged, 0, 0};
    page->Send(Message::Notify, ListItem::List, reinterpret_cast<int64_t>(&changed));
  }
  // Reads the marks back from disk, so a test sees what was really written and not the page's
  // pending state. A file that cannot be read gives a default document, and the caller's size
  // checks then fail.
  MemberDocument Marks() const {
    std::vector<uint8_t> bytes;
    MemberDocument document;
    if (ReadWholeFile(folder + "/" + QualityMarksFileName, &bytes)) {
      MemberDocument::ParseView(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), document);
    }
    return document;
  }
  std::string folder;
  platform::TextureRegister manager;
  Scene scene;
  std::unique_ptr<ModelResource> model;
  ModelInstance* instance = nullptr;
  Dialog parent;
  Dialog window;
  std::unique_ptr<TextureInspector> inspector;
};

TEST_F(TextureInspectorTest, ThePagesListTexturesAndModels) {
  EXPECT_EQ(window.TabCount(InspectorItem::Tabs), 2);
  EXPECT_EQ(TextureWindow()->ListItemCount(ListItem::List), 3);
  EXPECT_EQ(TextureWindow()->ListColumnCount(ListItem::List), 10);
  EXPECT_EQ(TextureWindow()->ItemText(InspectorItem::SceneName), "Level1");
  Dialog* models = inspector->ModelPage()->Window();
  ASSERT_EQ(models->ListItemCount(ListItem::List), 1);
  EXPECT_EQ(models->ListItemText(ListItem::List, 0, 0), "crate");
  // Column 0 holds the model's name and column 1 its number of instances.
  EXPECT_EQ(models->ListItemText(ListItem::List, 0, 1), "1");  // one instance
  EXPECT_TRUE(TextureWindow()->IsShown());
  EXPECT_FALSE(models->IsShown());
  // The summary of all rows after the timer.
  platform::AdvanceDialogClock(1000);
  EXPECT_GT(TextureWindow()->ListBoxCount(ListItem::Summary), 0);
  EXPECT_EQ(models->ListBoxText(ListItem::Summary, 0), "Models: 1");
}

// RefreshPages drops the gathered statistics, and both lists follow them to zero rows. The
// button's command gathers again, which brings back the three textures and the one model.
TEST_F(TextureInspectorTest, ClearedStatisticsEmptyBothListsUntilTheRefreshButton) {
  Dialog* models = inspector->ModelPage()->Window();
  inspector->RefreshPages();
  EXPECT_TRUE(inspector->Stats().Textures().empty());
  EXPECT_EQ(TextureWindow()->ListItemCount(ListItem::List), 0);
  EXPECT_EQ(models->ListItemCount(ListItem::List), 0);
  window.Send(Message::Command, InspectorItem::Refresh);
  EXPECT_EQ(TextureWindow()->ListItemCount(ListItem::List), 3);
  EXPECT_EQ(models->ListItemCount(ListItem::List), 1);
}

// Tells whether the list was shown while the page filled it.
class FillProbe : public TextureListPage {
 public:
  using TextureListPage::TextureListPage;
  // The visibility is noted before the base class fills the list, since the list is shown again by
  // the time Refill returns.
  void Fill() override {
    shownWhileFilled = Window()->IsItemShown(ListItem::List);
    TextureListPage::Fill();
  }
  // Starts as true so that a Refill which never reaches Fill fails the test.
  bool shownWhileFilled = true;
};

TEST_F(TextureInspectorTest, TheTextureListIsRefilledHiddenAndShownAgain) {
  // The probe works on the fixture's own texture window, whose list already has rows. A count that
  // is still 3 afterwards shows that they were replaced and not added to.
  FillProbe probe(inspector.get(), TextureWindow());
  probe.Refill();
  EXPECT_FALSE(probe.shownWhileFilled);
  EXPECT_TRUE(TextureWindow()->IsItemShown(ListItem::List));
  EXPECT_EQ(TextureWindow()->ListItemCount(ListItem::List), 3);
}

TEST_F(TextureInspectorTest, ThePagesCoverThePageAreaBox) {
  for (ListPage* page : inspector->Pages()) {
    ASSERT_NE(page->Window(), nullptr);
    EXPECT_EQ(page->Window()->Placement(), TemplateLayout::InspectorPageArea);
    // The flags are compared whole, so an extra flag in the placement call, such as one that keeps
    // the old size, would fail here.
    EXPECT_EQ(page->Window()->LastWindowPos().flags, platform::WindowPosNoZOrder);
  }
}

// Both textures are marked with level 2, then gamma alone is marked again with level -1. Gamma
// must leave its first array when it enters the second, so each array ends with one name.
TEST_F(TextureInspectorTest, MarksEndInExactlyOneArrayOfTheScene) {
  Dialog* page = TextureWindow();
  page->ListSetItemState(ListItem::List, page->ListFindText(ListItem::List, -1, "alpha"), platform::ListStateSelected,
                         platform::ListStateSelected);
  page->ListSetItemState(ListItem::List, page->ListFindText(ListItem::List, -1, "gamma"), platform::ListStateSelected,
                         platform::ListStateSelected);
  page->Send(Message::Command, 1427);  // level 2
  ASSERT_EQ(inspector->TexturePage()->PendingMarks().size(), 2u);
  platform::AdvanceDialogClock(1000);  // the summary writes them
  SelectOnly(page, "gamma");
  page->Send(Message::Command, 1430);  // level -1
  platform::AdvanceDialogClock(1000);
  const MemberDocument document = Marks();
  // The scene's path is "Level1", but its key in the document is in lower case.
  const MemberDocument* marks =
      MemberDocument::GetValueAtPath(&document, std::string(QualityMarksScenePrefix) + "level1");
  const MemberDocument* member = MemberDocument::GetMember(marks, QualityMarksMember);
  // The member's number is not the mark's: level 2 is stored under "level4", and level -1 under
  // "excluded".
  const MemberDocument* level2 = MemberDocument::GetMember(member, "level4");
  const MemberDocument* excluded = MemberDocument::GetMember(member, "excluded");
  ASSERT_EQ(MemberDocument::GetSize(level2), 1u);
  EXPECT_EQ(MemberDocument::GetStringView(MemberDocument::GetElement(level2, 0)), "alpha");
  ASSERT_EQ(MemberDocument::GetSize(excluded), 1u);
  EXPECT_EQ(MemberDocument::GetStringView(MemberDocument::GetElement(excluded, 0)), "gamma");
  // Gamma was marked twice and reloaded twice, once for each mark.
  EXPECT_EQ(manager.FindTexture("gamma")->reloads, 2);
  EXPECT_TRUE(inspector->TexturePage()->PendingMarks().empty());
}

TEST_F(TextureInspectorTest, TheListsJumpToEachOthersRelatedRows) {
  Dialog* page = TextureWindow();
  // Beta is the material of the crate's mesh, so the crate is the one related model; the way back
  // from the crate gives beta alone.
  SelectOnly(page, "beta");
  platform::AdvanceDialogClock(1000);
  page->Send(Message::Command, 1298);  // the related models
  EXPECT_EQ(inspector->ModelPage()->KeptKeys(), (std::vector<std::string>{"crate"}));
  EXPECT_TRUE(inspector->ModelPage()->Window()->IsShown());
  EXPECT_EQ(window.TabSelection(InspectorItem::Tabs), 1);

  Dialog* models = inspector->ModelPage()->Window();
  models->Send(Message::Command, ListItem::KeptOnly);
  models->SetChecked(ListItem::KeptOnly, false);
  platform::AdvanceDialogClock(1000);
  SelectOnly(models, "crate");
  platform::AdvanceDialogClock(1000);
  models->Send(Message::Command, 1306);  // the related textures
  EXPECT_EQ(inspector->TexturePage()->KeptKeys(), (std::vector<std::string>{"beta"}));
  EXPECT_EQ(window.TabSelection(InspectorItem::Tabs), 0);
  platform::AdvanceDialogClock(1000);
  EXPECT_EQ(page->ListItemCount(ListItem::List), 1);  // kept rows only

  // A level change rebuilds the sizes; the same level only refreshes.
  window.Send(Message::Command, InspectorItem::LevelRadios[3]);
  // The radio's index is not the level: entry 3 selects view level 5.
  EXPECT_EQ(inspector->Stats().ViewLevel(), 5);
  // The fixture writes no header file for beta, so its size at a level other than the loaded one
  // is not known.
  EXPECT_EQ(page->ListItemText(ListItem::List, 0, 2), "unknown");
}

TEST_F(TextureInspectorTest, TheModelListAddsInstancesOnDemandAndSummarisesItsSelection) {
  SceneNode* root = scene.AddRootNode("world");
  scene.WorldNodes().Add("post", 77, root->index, Float3{});
  // The node was added after the fixture gathered its statistics, so they must be gathered again
  // before the page can list it as a second row.
  inspector->Stats().Refresh(true);
  ModelListPage* page = inspector->ModelPage();
  Dialog* models = page->Window();
  page->RequestRefresh();
  ASSERT_EQ(models->ListItemCount(ListItem::List), 2);
  const int32_t crate = models->ListFindText(ListItem::List, -1, "crate");
  ASSERT_GE(crate, 0);
  EXPECT_EQ(models->ListItemText(ListItem::List, crate, 2), "1");  // its own node
  // SetChecked changes the box only; the page learns of it from the command sent next, as with a
  // real click.
  models->SetChecked(1288, true);
  models->Send(Message::Command, 1288);
  platform::AdvanceDialogClock(1000);
  // The row is looked up again because the refill may have moved it.
  const int32_t again = models->ListFindText(ListItem::List, -1, "crate");
  EXPECT_EQ(models->ListItemText(ListItem::List, again, 1), "1");  // the instance count never changes
  EXPECT_EQ(models->ListItemText(ListItem::List, again, 2), "2");  // plus the instance's node

  // Only the scene object selected: the first line says so; one entry
  // selected ends with the node names of the object of that name.
  const int32_t post = models->ListFindText(ListItem::List, -1, "[object] post #77");
  ASSERT_GE(post, 0);
  SelectOnly(models, "[object] post #77");
  platform::AdvanceDialogClock(1000);
  EXPECT_EQ(models->ListBoxText(ListItem::Summary, 0), "Scene objects only");
  SelectOnly(models, "crate");
  platform::AdvanceDialogClock(1000);
  // The summary's length depends on what comes before the node names, so the last lines are
  // addressed from the end.
  const int32_t lines = models->ListBoxCount(ListItem::Summary);
  EXPECT_EQ(models->ListBoxText(ListItem::Summary, lines - 2), "Nodes:");
  EXPECT_EQ(models->ListBoxText(ListItem::Summary, lines - 1), "crate");
}

}  // namespace
}  // namespace engine
