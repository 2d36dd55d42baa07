/*
 * Writes the same seven ribbon records under one path stem as a text document, a JSON document and
 * a tagged binary stream, then checks that reading the three back gives equal records and the
 * expected render modes. The files go to a temporary folder that the fixture makes before a test
 * and removes after it. Rewriting one form and deleting another then shows how disagreement and
 * absence are reported. The last test works in memory: it hands the stream reader counts that its
 * bytes cannot back and expects a refusal with an empty list.
 */
#include "effects/ribbons/ribbon_asset.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "effects/records/descriptor_records.h"
#include "effects/ribbons/ribbon_settings.h"
#include "effects/ribbons/ribbon_types.h"
#include "effects/types/catalogues.h"
#include "engine/files.h"

namespace engine {
namespace {

// The seven kinds, kind i drawn with appearance kind i - 1.
std::vector<CatalogueDescriptorRef> SevenKinds() {
  RegisterRibbonEffectTypes();
  std::vector<CatalogueDescriptorRef> records;
  // Entry 0 of the type names is skipped, so order 1 to 7 gives modes 0 to 6.
  for (int32_t order = 1; order < RibbonTypeCount; ++order) {
    CatalogueDescriptorRef record = GetEffectModuleClassDesc()->FindMember(RibbonTypeNames[order])->CreateDescriptor();
    if (auto* ribbon = record.As<RibbonSettings>()) {
      ribbon->shapeSettings.appearance.mode = order - 1;
      ribbon->shapeSettings.settingD = static_cast<float>(order);
    }
    records.push_back(record);
  }
  return records;
}

// Stops at the first write that fails; files already written stay until the fixture removes the
// folder.
bool WriteForms(const std::vector<CatalogueDescriptorRef>& records, const std::string& stem) {
  DocumentNode node;
  WriteRibbonAsset(records, node);
  EngineString text;
  if (!WriteDocumentText(node, text) || !WriteWholeFile(stem + ".txt", text.CStr(), text.Length())) return false;
  MemberDocument value;
  WriteRibbonAsset(records, value);
  EngineString json;
  MemberDocument::ToText(&value, json, MemberTextPretty, 2);
  if (!WriteWholeFile(stem + ".json", json.CStr(), json.Length())) return false;
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteRibbonAsset(records, writer);
  return WriteWholeFile(stem + ".bin", stream.Data(), stream.ByteSize());
}

struct RibbonAssetFiles : ::testing::Test {
  // The process id keeps test processes that run at the same time out of each other's folder.
  std::string folder = ::testing::TempDir() + "ribbon_asset_" + std::to_string(::getpid());
  void SetUp() override { std::filesystem::create_directories(folder); }
  void TearDown() override { std::filesystem::remove_all(folder); }
};

TEST_F(RibbonAssetFiles, SevenKindsInTheThreeFormsAgreeAndGiveTheirRenderModes) {
  const std::vector<CatalogueDescriptorRef> records = SevenKinds();
  ASSERT_EQ(records.size(), 7u);
  const std::string stem = folder + "/ribbons";
  ASSERT_TRUE(WriteForms(records, stem));
  const RibbonAssetForms forms = ReadRibbonAssetForms(stem);
  EXPECT_EQ(forms.formsRead, 3);
  EXPECT_EQ(forms.records, 7);
  // The particle trail's kind has the common record's lead but its own type.
  EXPECT_EQ(forms.kindsRead, 7);
  EXPECT_TRUE(forms.agree);
  EXPECT_EQ(forms.renderModes, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));

  // One form changed: they differ; one missing: two of three are read.
  std::vector<CatalogueDescriptorRef> changed = SevenKinds();
  // Record 2 was made with mode 2. Just the stream is rewritten, so the text and JSON files still
  // hold the old value.
  changed[2].As<RibbonSettings>()->shapeSettings.appearance.mode = 6;
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteRibbonAsset(changed, writer);
  ASSERT_TRUE(WriteWholeFile(stem + ".bin", stream.Data(), stream.ByteSize()));
  EXPECT_FALSE(ReadRibbonAssetForms(stem).agree);
  std::filesystem::remove(stem + ".json");
  const RibbonAssetForms two = ReadRibbonAssetForms(stem);
  EXPECT_EQ(two.formsRead, 2);
  EXPECT_FALSE(two.agree);
}

TEST(RibbonAsset, TheStreamBoundsItsCount) {
  RegisterRibbonEffectTypes();
  // Seven records are read in the test above, so 3 is within the limit and has to fail on the
  // missing bytes instead.
  for (uint32_t count : {MaxRibbonAssetRecords + 1, 3u, 0xffffffffu}) {
    MemoryStream stream;
    TaggedBinaryWriter writer(stream);
    writer.WriteTag(count);
    writer.WriteTag(0u);  // four bytes: room for one type id only
    MemoryStream in(stream.Data(), stream.ByteSize());
    TaggedBinaryReader reader(in);
    std::vector<CatalogueDescriptorRef> records;
    EXPECT_FALSE(ReadRibbonAsset(reader, records)) << count;
    EXPECT_TRUE(records.empty());
  }
}

}  // namespace
}  // namespace engine
