/*
 * Drives an object type with document tables and checks what becomes of its components and object
 * links. Component entries are merged into the component list by name: an entry can add a
 * descriptor, leave it alone, replace it with a changed copy or swap its class. String members
 * turn into links when the script class flags the field for it. The first test feeds one type a
 * chain of documents, so each step starts from the state the previous one left.
 */
#include <gtest/gtest.h>

#include "core/reflection/type_key.h"
#include "engine/hash.h"
#include "engine/log_capture.h"
#include "gameobjects/object_type.h"

namespace engine {
namespace {

class DocComponent : public GameComponentDescriptor {
 public:
  // The current power is passed as the fallback, so a table without that member leaves the value
  // alone. That lets a value copied from an existing descriptor survive a partial entry.
  void ReadDocument(const DocumentTable& table) override { power = static_cast<int32_t>(table.GetFloat("power", power)); }
  int32_t power = 0;
};

TypeKey g_baseKey;
TypeKey g_derivedKey;

DescriptorBase* NewBase() { return new DocComponent; }
DescriptorBase* NewDerived() { return new DocComponent; }
bool CopyDoc(DescriptorBase* to, const DescriptorBase* from) {
  static_cast<DocComponent*>(to)->power = static_cast<const DocComponent*>(from)->power;
  return true;
}

void Register() {
  // Both tests call this and the registries outlive a single test, so the flag keeps the names and
  // keys from being registered twice.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterComponentType(nullptr, "DocBase", "test", {&NewBase, &CopyDoc, nullptr, &g_baseKey});
  // Putting the derived key under the base key is what makes DocDerived count as a descendant of
  // DocBase in the last case of the first test.
  GetTypeRegistry()->Register(&g_derivedKey, &g_baseKey);
  RegisterComponentType(nullptr, "DocDerived", "test", {&NewDerived, &CopyDoc, nullptr, &g_derivedKey});
}

DocumentTable Table(std::initializer_list<std::pair<const char*, DocumentNode>> members) {
  DocumentTable t;
  for (const auto& [key, value] : members) t.SetChild(std::string_view(key), value);
  return t;
}

DocComponent* At(const ObjectType& type, int32_t i) { return static_cast<DocComponent*>(type.components.DescriptorAt(i)); }

TEST(ObjectTypeDocumentTest, ReadingMergesKeepsOrReplacesDescriptors) {
  Register();
  ObjectType type;
  // A new component by its own class name, with a value.
  DocumentTable first = Table({{ComponentsKey, Table({{"DocBase", Table({{"power", DocumentNode::FromInt(7)}}).ToNode()}}).ToNode()}});
  type.ReadDocument(first);
  ASSERT_EQ(type.components.Count(), 1);
  DocComponent* original = At(type, 0);
  EXPECT_EQ(original->power, 7);
  EXPECT_EQ(type.components.SlotFor(g_baseKey.TypeIndex()), 0);

  // The rows depend on their order, because the type is not reset between them: power starts at 7,
  // stays 7, becomes 9 and ends at 3. A changed value gives a new descriptor object instead of
  // writing into the old one, which other holders may still share.
  struct Case {
    const char* what;
    DocumentTable entry;
    bool samePointer;
    int32_t power;
    const char* className;
  } cases[] = {
      {"class attribute alone keeps the descriptor", Table({{ComponentClassKey, DocumentNode::FromString("DocBase")}}),
       true, 7, "DocBase"},
      {"a value is read over the existing one", Table({{"power", DocumentNode::FromInt(9)}}), false, 9, "DocBase"},
      {"a derived class drops the prototype",
       Table({{ComponentClassKey, DocumentNode::FromString("DocDerived")}, {"power", DocumentNode::FromInt(3)}}),
       false, 3, "DocDerived"},
  };
  for (Case& c : cases) {
    DocComponent* before = At(type, 0);
    type.ReadDocument(Table({{ComponentsKey, Table({{"DocBase", c.entry.ToNode()}}).ToNode()}}));
    ASSERT_EQ(type.components.Count(), 1) << c.what;
    EXPECT_EQ(At(type, 0) == before, c.samePointer) << c.what;
    EXPECT_EQ(At(type, 0)->power, c.power) << c.what;
    EXPECT_EQ(At(type, 0)->typeRecord->name.View(), c.className) << c.what;
  }
  // An unknown class without an entry to start from is skipped.
  type.ReadDocument(Table({{ComponentsKey, Table({{"Nothing", Table({}).ToNode()}}).ToNode()}}));
  EXPECT_EQ(type.components.Count(), 1);
  // Without a script class reading stops after the components.
  EXPECT_EQ(type.fieldBindings.count, 0);
  EXPECT_EQ(type.hooks.registeredProviders, 0u);
}

TEST(ObjectTypeDocumentTest, LinksComeFromTheLinkFieldsOfTheScriptClass) {
  Register();
  // Adopt takes over the reference that new created. Members are numbered in the order they are
  // added: plain 0, target 1, empty 2. Only target gives a link, since plain lacks the flag and
  // empty has no text. The link stores 1, the position among the class's members and not among its
  // links.
  ScriptClass* script = new ScriptClass(nullptr, nullptr, "Door");
  script->AddMember(NameHash("plain"), ScriptClass::FieldKind);
  script->AddMember(NameHash("target"), ScriptClass::FieldKind, ObjectLinkFlag);
  script->AddMember(NameHash("empty"), ScriptClass::FieldKind, ObjectLinkFlag);
  ObjectType type;
  type.scriptClass = ClassRef::Adopt(script);
  // The capture has to be in place before the read, which is when the warning is logged.
  LogCapture log;
  type.ReadDocument(Table({{"plain", DocumentNode::FromString("x")},
                           {"target", DocumentNode::FromString("gate")},
                           {"empty", DocumentNode::FromString("")}}));
  ASSERT_EQ(type.objectLinks.count, 1);
  EXPECT_EQ(ArrayAt<NamedObjectLink>(type.objectLinks, 0).memberIndex, 1);
  EXPECT_EQ(ArrayAt<NamedObjectLink>(type.objectLinks, 0).name.View(), "gate");
  // The class was never finalized: a warning, and the read went on.
  EXPECT_TRUE(log.Contains("script class Door (base none) is not finalized"));
  // Read again: the first value stays.
  type.ReadLinksFromDocument(Table({{"target", DocumentNode::FromString("other")}}));
  EXPECT_EQ(ArrayAt<NamedObjectLink>(type.objectLinks, 0).name.View(), "gate");
}

}  // namespace
}  // namespace engine
