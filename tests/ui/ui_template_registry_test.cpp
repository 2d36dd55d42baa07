/*
 * Checks that the UI template registry makes script objects carrying a native descriptor, and that
 * such an object can be saved with its values. The first test calls the registry directly: it
 * looks up a type, creates an instance from a member document, then adds and removes a class
 * entry. The second goes through files: it writes a template, creates an object from it, saves
 * that and parses the result. Both swap in their own script environment and put the previous one
 * back after the object is released.
 */
#include <gtest/gtest.h>

#include "core/objects/object_types.h"
#include "engine/document/member_document.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "core/objects/ui_class_desc.h"
#include "engine/files.h"
#include "script/utility/templates.h"
#include "script/utility/unit_globals.h"
#include "tests/support/test_files.h"
#include "ui/ui_template_registry.h"

namespace engine {
namespace {

// A descriptor that keeps one member of its document.
struct KnobRecord : RecordDescriptor {
  int32_t turns = 0;
  const char* GetTypeName() const override { return "KnobTemplate"; }
  bool IsTypeNamed(std::string_view name) const override { return name == "KnobTemplate"; }
  // The value of turns travels through member documents alone: the node and binary overrides carry
  // nothing, and ReadBinary reports success without reading.
  void ReadNode(const DocumentNode&) override {}
  void WriteNode(DocumentNode&) const override {}
  void ReadMember(const MemberDocument* value) override { MemberDocument::ReadInt(value, "turns", turns); }
  void WriteMember(MemberDocument& out) const override {
    MemberDocument::SetMember(&out, "turns", MemberDocument::FromInt(turns));
  }
  void WriteBinary(TaggedBinaryWriter&) const override {}
  bool ReadBinary(TaggedBinaryReader&) override { return true; }
};
RecordDescriptor* MakeKnob() { return new KnobRecord(); }

TEST(UiTemplateRegistryTest, InstancesAreObjectsOfTheTypesClassHoldingTheReadDescriptor) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  AddUiDescriptorType("KnobTemplate", NoneTypeName, &MakeKnob, nullptr);
  TemplateClassRegistry* registry = GetUiTemplateRegistry();

  EXPECT_EQ(registry->FindType("NoKnobTemplate"), nullptr);
  const void* type = registry->FindType("KnobTemplate");
  ASSERT_NE(type, nullptr);
  MemberDocument document = MemberDocument::NewObject();
  MemberDocument::SetMember(&document, "turns", MemberDocument::FromInt(3));
  ScriptRef object = registry->CreateInstance("KnobTemplate_0", type, document);
  ASSERT_NE(object.Get(), nullptr);
  EXPECT_EQ(ScriptVm::ClassOfObject(object.Get())->Name().View(), "KnobTemplate");
  const UiTemplateInstance* instance = GetUiTemplateInstance(object);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->name.View(), "KnobTemplate_0");
  // MakeKnob is the factory registered for this type, which makes the downcast valid. 3 differs
  // from the default of 0, so the document was really read.
  EXPECT_EQ(static_cast<const KnobRecord*>(instance->descriptor)->turns, 3);

  // The entry goes in through the class descriptor and is found through the registry, so both see
  // the same entries. It is separate from the type, which FindType returned before this entry was
  // added.
  ASSERT_TRUE(GetUiClassDesc()->AddEntry(new ClassEntry("KnobTemplate")));
  EXPECT_TRUE(registry->HasEntry("KnobTemplate"));
  EXPECT_TRUE(registry->RemoveEntry("KnobTemplate"));
  EXPECT_FALSE(registry->HasEntry("KnobTemplate"));
  EXPECT_FALSE(registry->RemoveEntry("KnobTemplate"));
  object.Reset();
  SetScriptEnvironment(previous);
}

TEST(UiTemplateRegistryTest, ASavedTemplateObjectKeepsTheValuesItsInstanceHolds) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  testing::TempFolder folder("ui_templates");
  ASSERT_TRUE(folder.Ok());
  script::TemplateFolderSetting.SetValue(folder.Path(), "");
  AddUiDescriptorType("KnobTemplate", NoneTypeName, &MakeKnob, nullptr);
  // 5 differs from the default of 0, so saving a fresh descriptor instead of the instance's own
  // would fail the last check.
  const std::string text = R"({"turns": 5})";
  ASSERT_TRUE(WriteWholeFile(folder.Path("Knob.template"), text.data(), text.size()));
  InstallUiTemplates();  // as the UI module's start-up does

  ScriptRef object;
  script::CreateTemplateObject(&vm, "Knob", &object);
  ASSERT_NE(GetUiTemplateInstance(object), nullptr);
  ASSERT_TRUE(script::SaveObjectTemplate(&vm, object.Get()));
  std::vector<uint8_t> bytes;
  // The save names its file after the object's class, not after Knob, so this reads the new file
  // and not the input.
  ASSERT_TRUE(ReadWholeFile(folder.Path("KnobTemplate.template"), &bytes));
  MemberDocument saved;
  ASSERT_TRUE(MemberDocument::ParseView(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                        saved));
  EXPECT_EQ(MemberDocument::GetInt(MemberDocument::GetMember(&saved, "turns")), 5);

  RemoveUiTemplates();
  EXPECT_EQ(GetTemplateClassRegistry(), nullptr);
  object.Reset();
  // The setting outlives the test, so leaving it would point later tests at this folder.
  script::TemplateFolderSetting.SetValue("", "");
  SetScriptEnvironment(previous);
}

}  // namespace
}  // namespace engine
