#include <gtest/gtest.h>

#include "core/objects/object_types.h"
#include "engine/document/member_document.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "core/objects/ui_class_desc.h"
#include "ui/ui_template_registry.h"

namespace engine {
namespace {

// A descriptor that keeps one member of its document.
struct KnobRecord : RecordDescriptor {
  int32_t turns = 0;
  const char* GetTypeName() const override { return "KnobTemplate"; }
  bool IsTypeNamed(std::string_view name) const override { return name == "KnobTemplate"; }
  void ReadNode(const DocumentNode&) override {}
  void WriteNode(DocumentNode&) const override {}
  void ReadMember(const MemberDocument* value) override { MemberDocument::ReadInt(value, "turns", turns); }
  void WriteMember(MemberDocument&) const override {}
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
  EXPECT_EQ(static_cast<const KnobRecord*>(instance->descriptor)->turns, 3);

  ASSERT_TRUE(GetUiClassDesc()->AddEntry(new ClassEntry("KnobTemplate")));
  EXPECT_TRUE(registry->HasEntry("KnobTemplate"));
  EXPECT_TRUE(registry->RemoveEntry("KnobTemplate"));
  EXPECT_FALSE(registry->HasEntry("KnobTemplate"));
  EXPECT_FALSE(registry->RemoveEntry("KnobTemplate"));
  object.Reset();
  SetScriptEnvironment(previous);
}

}  // namespace
}  // namespace engine
