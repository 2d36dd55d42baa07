/*
 * Follows scene assets from the declaration of their types to the objects made from loaded text. A
 * test typically starts the module with a service registry, fetches a type's handler from the file
 * service by name, gives it text and looks at the record's runtimeObject or at the instance
 * registered under a name. Sets spread one document over their children by name, and script
 * sources are queued to be compiled together. The object creator, the reference resolver and the
 * UI class list are process-wide, so the tests remove what they install.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/entity/entity_module.h"
#include "core/objects/object_types.h"
#include "core/objects/ui_class_desc.h"
#include "core/scene/file_service.h"
#include "engine/named_callbacks.h"
#include "engine/script/environment_scope.h"
#include "engine/startup/service_registry.h"
#include "gameobjects/components/kinematic_transform.h"
#include "gameobjects/components/scene_assets.h"
#include "gameobjects/components/script_class_desc.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/source_handlers.h"

namespace {

using namespace engine;
using namespace engine::gameobjects;

constexpr AssetKind kKinds[] = {AssetKind::A, AssetKind::B, AssetKind::C, AssetKind::D};

// The object a document makes: its class and name.
class MadeObject final : public CountedObject {
 public:
  std::string className;
  std::string name;
};

int g_made = 0;
// Serves as the document object creator and knows two class names. An empty reference means that
// no object is made; g_made counts the ones that were.
CountedRef MakeKnown(std::string_view className, std::string_view name, const DocumentTable&) {
  if (className != "Lamp" && className != "Door") return CountedRef();
  auto* made = new MadeObject();
  made->className = std::string(className);
  made->name = std::string(name);
  ++g_made;
  return CountedRef::Adopt(made);
}

class SceneAssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDocumentObjectCreator(&MakeKnown);
    g_made = 0;
  }
  // Runs also after tests that shut the module down themselves or never started it, so the
  // shutdown has to accept being called without a running module.
  void TearDown() override {
    SetDocumentObjectCreator(nullptr);
    SceneAssetsModuleShutdown();
  }
};

TEST_F(SceneAssetsTest, InitDeclaresTheFourTypesSortedAndGivesEachAHandler) {
  FileService files;
  NamedEventService events;
  ServiceRegistry context;
  context.SetEntry(FileService::ServiceTypeId(), nullptr, &files);
  context.SetEntry(GetNamedEventServiceTypeId(), nullptr, &events);
  ASSERT_TRUE(SceneAssetsModuleInit(&context));
  ASSERT_TRUE(SceneAssetsModuleInit(&context)) << "a second init adds nothing";
  // Counted after both inits: the second call has to leave the four handlers as they are.
  EXPECT_EQ(files.TypeHandlerCount(), 4u);

  auto* registry = dynamic_cast<TypeRecordRegistry*>(GetEntityModuleClassDesc());
  ASSERT_NE(registry, nullptr);
  for (AssetKind kind : kKinds) {
    const MemberDesc* type = registry->FindType(AssetTypeName(kind));
    ASSERT_NE(type, nullptr) << AssetTypeName(kind);
    EXPECT_EQ(type->category.View(), AssetCategory(kind));
    EXPECT_EQ(type->flags[0], 1);
    // The type name ties the two sides together: the registry lists the record type and the file
    // service finds the handler under the same string.
    EXPECT_NE(files.FindTypeHandler(AssetTypeName(kind)), nullptr);
  }
  // The comparison is strict, so a name listed twice fails here just like one out of order.
  for (int32_t i = 1; i < registry->TypeCount(); ++i) {
    EXPECT_LT(std::strcmp(registry->TypeAt(i - 1)->name.CStr(), registry->TypeAt(i)->name.CStr()), 0);
  }
  EXPECT_EQ(g_sceneAssetRegistrationFlag, 0) << "restored after the declarations";
  context.SetEntry(FileService::ServiceTypeId(), nullptr, nullptr);
  context.SetEntry(GetNamedEventServiceTypeId(), nullptr, nullptr);
}

// The sub-inits may run in any order: the registry's types stay in byte
// order of their names, and a type declared again keeps its first record.
TEST_F(SceneAssetsTest, DeclaredTypesStaySortedWhateverTheOrderAndAreListedOnce) {
  // A registry of its own starts empty, so the shuffled order below really decides where each type
  // is inserted.
  TypeRecordRegistry registry("AssetTypes", NoneTypeName);
  MemberDesc* first[AssetKindCount] = {};
  for (AssetKind kind : {AssetKind::D, AssetKind::B, AssetKind::A, AssetKind::C}) {
    // Stored by kind and not by order of declaration, so the next loop can compare a repeated
    // declaration with the first record.
    first[static_cast<int>(kind)] = DeclareAssetDescriptorMember(&registry, kind);
  }
  for (AssetKind kind : kKinds) {
    MemberDesc* type = first[static_cast<int>(kind)];
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->name.View(), AssetTypeName(kind));
    EXPECT_EQ(type->category.View(), AssetCategory(kind));
    CountedRef made = CountedRef::Adopt(CreateRecord(type));
    ASSERT_NE(made.Get(), nullptr);
    EXPECT_STREQ(static_cast<DataRecordBase*>(made.Get())->GetTypeName(), AssetTypeName(kind));
    EXPECT_EQ(DeclareAssetDescriptorMember(&registry, kind), type);
  }
  ASSERT_EQ(registry.TypeCount(), AssetKindCount);
  for (int32_t i = 1; i < registry.TypeCount(); ++i) {
    EXPECT_LT(std::strcmp(registry.TypeAt(i - 1)->name.CStr(), registry.TypeAt(i)->name.CStr()), 0);
  }
}

TEST_F(SceneAssetsTest, FactoriesMakeTheTypeAndCopiesAssignEveryField) {
  for (AssetKind kind : kKinds) {
    CountedRef made = CountedRef::Adopt(NewAssetDescriptor(kind));
    ASSERT_NE(made.Get(), nullptr);
    EXPECT_STREQ(static_cast<DataRecordBase*>(made.Get())->GetTypeName(), AssetTypeName(kind));
  }
  CountedRef target = CountedRef::Adopt(new MadeObject());
  AssetDescriptorC source;
  source.text = "lamp";
  source.textB = "second";
  source.refs.resize(2);
  source.refs[1].name = "b";
  source.runtimeObject = target;
  // Assigning has to work on a fresh record: text, list and object reference are taken from the
  // source. The object itself is shared, not duplicated. Its count of 3 is made up of target,
  // source and copy.
  AssetDescriptorC copy;
  ASSERT_TRUE(AssignAssetDescriptor(AssetKind::C, &copy, &source));
  EXPECT_EQ(copy.text.View(), "lamp");
  EXPECT_EQ(copy.textB.View(), "second");
  ASSERT_EQ(copy.refs.size(), 2u);
  EXPECT_EQ(copy.refs[1].name.View(), "b");
  EXPECT_EQ(copy.runtimeObject.Get(), target.Get());
  EXPECT_EQ(target->RefCount(), 3);
  // The count and the list must survive this. A copy that cleared the destination first would lose
  // both.
  ASSERT_TRUE(AssignAssetDescriptor(AssetKind::C, &copy, &copy));
  EXPECT_EQ(copy.refs.size(), 2u) << "self-assignment changes nothing";
  EXPECT_EQ(target->RefCount(), 3);
  // The kind has to match the records: two records of kind C passed as kind A are refused.
  EXPECT_FALSE(AssignAssetDescriptor(AssetKind::A, &copy, &source)) << "another kind";

  AssetDescriptorD set;
  set.children.push_back(target);
  set.ref.name = "set.text";
  AssetDescriptorD setCopy;
  // The destination starts with a child of its own, so a copy that appended would end with two.
  // The list is replaced, and its entries point to the same children as the source.
  setCopy.children.push_back(CountedRef::Adopt(new MadeObject()));
  ASSERT_TRUE(AssignAssetDescriptor(AssetKind::D, &setCopy, &set));
  ASSERT_EQ(setCopy.children.size(), 1u);
  EXPECT_EQ(setCopy.children[0].Get(), target.Get());
  EXPECT_EQ(setCopy.ref.name.View(), "set.text");
}

TEST_F(SceneAssetsTest, DocumentsMakeObjectsByClassName) {
  FileService files;
  // The handlers are registered directly, without the module, so MakeKnown from SetUp remains the
  // creator for this test.
  RegisterAssetTypeHandler(&files, AssetKind::C);
  RegisterAssetTypeHandler(&files, AssetKind::D);
  AssetTypeHandler* objectHandler = files.FindTypeHandler(AssetTypeName(AssetKind::C));
  ASSERT_NE(objectHandler, nullptr);

  AssetDescriptorC lamp;
  lamp.text = "lamp";
  // The document supplies the class, while the object's name comes from the record's text.
  objectHandler->OnTextLoaded("class = \"Lamp\"", &lamp);
  ASSERT_NE(lamp.runtimeObject.Get(), nullptr);
  // This extra reference keeps the first object alive, so its address cannot be reused by the
  // second and the comparison of pointers means something.
  CountedRef first = lamp.runtimeObject;
  EXPECT_EQ(static_cast<MadeObject*>(first.Get())->name, "lamp");
  objectHandler->OnTextLoaded("class = \"Lamp\"", &lamp);
  EXPECT_NE(lamp.runtimeObject.Get(), first.Get());
  EXPECT_EQ(first->RefCount(), 1) << "the first instance was released";

  // Four ways to end up without an object: a class the creator does not know, no class at all, a
  // text that breaks off after the equals sign, and an empty text.
  struct Case {
    const char* text;
  } const nothing[] = {{"class = \"Unknown\""}, {"other = 1"}, {"class = "}, {""}};
  for (const Case& c : nothing) {
    AssetDescriptorC none;
    none.text = "x";
    objectHandler->OnTextLoaded(c.text, &none);
    EXPECT_EQ(none.runtimeObject.Get(), nullptr) << c.text;
  }

  AssetDescriptorD set;
  for (const char* name : {"a", "b", "c"}) {
    auto* child = new AssetDescriptorC();
    child->text = name;
    set.children.push_back(CountedRef::Adopt(child));
  }
  g_made = 0;
  files.FindTypeHandler(AssetTypeName(AssetKind::D))
      ->OnTextLoaded("children = { a = { class = \"Lamp\" } b = { } c = { class = \"Door\" } }", &set);
  // Children are matched to the tables by name. The table of b names no class, so b stays without
  // an object and does not keep c, which comes after it, from getting one.
  EXPECT_EQ(g_made, 2);
  EXPECT_NE(static_cast<AssetDescriptorC*>(set.children[0].Get())->runtimeObject.Get(), nullptr);
  EXPECT_EQ(static_cast<AssetDescriptorC*>(set.children[1].Get())->runtimeObject.Get(), nullptr);
  EXPECT_NE(static_cast<AssetDescriptorC*>(set.children[2].Get())->runtimeObject.Get(), nullptr);
}

TEST_F(SceneAssetsTest, TheModuleMakesDocumentObjectsOfTheModuleClassesWhileItRuns) {
  ASSERT_TRUE(RegisterKinematicTransform());
  // The registry is empty: init succeeds without a file service or an event service. It also puts
  // the module's own creator in the place of MakeKnown, which does not know the class used here.
  ServiceRegistry context;
  ASSERT_TRUE(SceneAssetsModuleInit(&context));
  AssetDescriptorC document;
  document.text = "mover";
  const std::string known = std::string("class = \"") + KinematicTransformClassName + "\"";
  const CountedRef made = InstantiateDescriptorDocument(document, known);
  ASSERT_TRUE(made);
  EXPECT_NE(made.GetAs<DescriptorBase>(), nullptr);
  EXPECT_FALSE(InstantiateDescriptorDocument(document, "class = \"NoSuchClass\""));
  SceneAssetsModuleShutdown();
  EXPECT_FALSE(InstantiateDescriptorDocument(document, known)) << "the module took its creator out";
}

// A document whose class is a script class only: the loaded document makes
// an object of the script class its descriptor names, with the class's UI
// descriptor (and its parent's) made on the way, registered by name.
TEST_F(SceneAssetsTest, DocumentsOfScriptClassesMakeScriptObjectsAndTheirUiDescriptors) {
  ScriptEnvironmentScope scope;
  const ClassRef base = scope.Environment().BuildClass("ProbeLanternBase");
  const ClassRef lantern = scope.Environment().BuildClass("ProbeLantern");
  // ProbeLantern gets a parent and ProbeWick none, so the first load has to produce UI descriptors
  // for two classes.
  platform::LayoutOf(lantern.Get())->SetParent(base);
  const ClassRef wick = scope.Environment().BuildClass("ProbeWick");
  FileService files;
  ServiceRegistry context;
  context.SetEntry(FileService::ServiceTypeId(), nullptr, &files);
  ASSERT_TRUE(SceneAssetsModuleInit(&context));
  AssetTypeHandler* objectHandler = files.FindTypeHandler(AssetTypeName(AssetKind::C));
  ASSERT_NE(objectHandler, nullptr);
  // The UI class list is process-wide. Without this check an entry left from before could pass for
  // one made by the load below.
  ASSERT_EQ(GetUiClassDesc()->FindByName("ProbeLantern"), nullptr);

  AssetDescriptorC lamp;
  // The record's name selects the script class of the instance, and the class in the text selects
  // the UI descriptor. Both are ProbeLantern here; the table of cases further down takes them
  // apart.
  lamp.text = "ProbeLantern";
  objectHandler->OnTextLoaded("class = \"ProbeLantern\" light = 3", &lamp);
  const CountedRef first = lamp.runtimeObject;
  const auto* made = dynamic_cast<const DocumentInstance*>(first.Get());
  ASSERT_NE(made, nullptr);
  ClassEntry* entry = GetUiClassDesc()->FindByName("ProbeLantern");
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(entry->parent, nullptr);
  EXPECT_EQ(entry->parent, GetUiClassDesc()->FindByName("ProbeLanternBase"));
  EXPECT_EQ(made->descriptorName.View(), "ProbeLantern");
  ASSERT_TRUE(made->instance);
  EXPECT_EQ(platform::ScriptVm::ClassOfObject(made->instance.Get()), lantern.Get());
  // The view answers for the document's own members and for the script metadata added to them. The
  // unquoted 3 comes back as text.
  EXPECT_EQ(made->view.GetString("light").View(), "3");
  EXPECT_EQ(made->view.GetString(ScriptClassMetadataKey).View(), "ProbeLantern");
  EXPECT_EQ(made->view.GetString(ScriptParentMetadataKey).View(), "ProbeLanternBase");
  EXPECT_EQ(FindDocumentInstance("ProbeLantern").Get(), first.Get());

  // Made from its referenced text, the object is registered but not kept
  // by the descriptor.
  AssetDescriptorC wickRecord;
  wickRecord.text = "ProbeWick";
  auto* wickText = new TextAsset();
  wickText->text = "other = 1";
  wickRecord.ref.target = CountedRef::Adopt(wickText);
  // Create is given no text and takes it from the text asset behind the record's reference, unlike
  // OnTextLoaded, which is handed the text.
  objectHandler->Create(&wickRecord);
  EXPECT_FALSE(wickRecord.runtimeObject);
  EXPECT_TRUE(FindDocumentInstance("ProbeWick"));

  // Loading again replaces the object in two places, in the record and under the registered name.
  // After that only the test's own reference to the first one remains.
  objectHandler->OnTextLoaded("class = \"ProbeLantern\"", &lamp);
  EXPECT_NE(lamp.runtimeObject.Get(), first.Get());
  EXPECT_EQ(FindDocumentInstance("ProbeLantern").Get(), lamp.runtimeObject.Get());
  EXPECT_EQ(first->RefCount(), 1) << "the record and the registration let the first one go";

  struct Case {
    const char* text;
    const char* name;
    bool makes;
  } const cases[] = {
      {"class = \"ProbeWick\"", "ProbeLantern", true},   // a script class named by the document
      {"other = 1", "ProbeWick", true},                   // no class: the object without a descriptor
      {"class = \"ProbeWick\"", "NotAClass", false},     // no script class of the object's name
      {"class = \"NotAClass\"", "ProbeWick", false},     // neither a UI, a script nor a module class
      {"other = 1", "NotAClass", false},
  };
  // Each record lives for one pass, so a result cannot come from a previous case.
  for (const Case& c : cases) {
    AssetDescriptorC record;
    record.text = c.name;
    objectHandler->OnTextLoaded(c.text, &record);
    EXPECT_EQ(record.runtimeObject.Get() != nullptr, c.makes) << c.text << " / " << c.name;
  }

  // A set: the child whose table names no class and whose name is no
  // script class makes nothing; the others still do.
  RegisterAssetTypeHandler(&files, AssetKind::D);
  AssetDescriptorD set;
  for (const char* name : {"ProbeWick", "Unnamed", "ProbeLantern"}) {
    auto* child = new AssetDescriptorC();
    child->text = name;
    set.children.push_back(CountedRef::Adopt(child));
  }
  files.FindTypeHandler(AssetTypeName(AssetKind::D))
      ->OnTextLoaded("children = { ProbeWick = { } Unnamed = { } ProbeLantern = { class = \"ProbeLantern\" } }", &set);
  // An empty table is enough here because ProbeWick is itself a script class. With MakeKnown as
  // creator, an empty table gave no object.
  EXPECT_NE(static_cast<AssetDescriptorC*>(set.children[0].Get())->runtimeObject.Get(), nullptr);
  EXPECT_EQ(static_cast<AssetDescriptorC*>(set.children[1].Get())->runtimeObject.Get(), nullptr);
  const auto* child = dynamic_cast<const DocumentInstance*>(
      static_cast<AssetDescriptorC*>(set.children[2].Get())->runtimeObject.Get());
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(platform::ScriptVm::ClassOfObject(child->instance.Get()), lantern.Get());
  // A set whose document makes no lantern takes the one registered under its name.
  AssetDescriptorD later;
  auto* again = new AssetDescriptorC();
  again->text = "ProbeLantern";
  later.children.push_back(CountedRef::Adopt(again));
  files.FindTypeHandler(AssetTypeName(AssetKind::D))
      ->OnTextLoaded("children = { ProbeLantern = { class = \"NotAClass\" } }", &later);
  // The set above was the last to register a ProbeLantern, after the single records and the table
  // of cases, so its third child holds the object the name now stands for. The new child receives
  // that same object, not a fresh one.
  EXPECT_EQ(again->runtimeObject.Get(), set.children[2].Get() != nullptr
                                            ? static_cast<AssetDescriptorC*>(set.children[2].Get())->runtimeObject.Get()
                                            : nullptr);
  EXPECT_EQ(again->runtimeObject.Get(), FindDocumentInstance("ProbeLantern").Get());
  // A set made reads its referenced text: the children's objects are made
  // and registered, and the children take none until a text is loaded.
  AssetDescriptorD madeSet;
  auto* wickChild = new AssetDescriptorC();
  wickChild->text = "ProbeWick";
  madeSet.children.push_back(CountedRef::Adopt(wickChild));
  auto* setText = new TextAsset();
  setText->text = "children = { ProbeWick = { light = 9 } }";
  madeSet.ref.target = CountedRef::Adopt(setText);
  files.FindTypeHandler(AssetTypeName(AssetKind::D))->Create(&madeSet);
  EXPECT_FALSE(wickChild->runtimeObject);
  const auto* wickMade = dynamic_cast<const DocumentInstance*>(FindDocumentInstance("ProbeWick").Get());
  ASSERT_NE(wickMade, nullptr);
  // The value 9 occurs in this text only, so the registered object is the one just made and not an
  // earlier ProbeWick.
  EXPECT_EQ(wickMade->view.GetString("light").View(), "9");

  SceneAssetsModuleShutdown();
  EXPECT_FALSE(FindDocumentInstance("ProbeLantern")) << "the registrations end with the module";
  // The UI class list is not local to the test, which began by requiring that ProbeLantern is
  // absent. Entries still present are removed so that the requirement holds on another run.
  for (const char* name : {"ProbeWick", "ProbeLantern", "ProbeLanternBase"}) {
    if (ClassEntry* made = GetUiClassDesc()->FindByName(name)) GetUiClassDesc()->RemoveEntry(made);
  }
  context.SetEntry(FileService::ServiceTypeId(), nullptr, nullptr);
}

// While the module runs, a set's references resolve to its children by
// name: the object made for the child, else the child's record; nothing
// resolves outside a set or after the shutdown.
TEST_F(SceneAssetsTest, ASetsReferencesResolveToItsChildrenByNameWhileTheModuleRuns) {
  ServiceRegistry context;
  ASSERT_TRUE(SceneAssetsModuleInit(&context));
  // Has to come after init, which installs the module's own creator and would otherwise replace
  // this one.
  SetDocumentObjectCreator(&MakeKnown);
  AssetDescriptorD set;
  for (const char* name : {"a", "b"}) {
    auto* child = new AssetDescriptorC();
    child->text = name;
    set.children.push_back(CountedRef::Adopt(child));
  }
  // The document has a table for a and none for b, which leaves b without an object and prepares
  // the fallback to the record.
  InstantiateChildDocuments(set, "children = { a = { class = \"Lamp\" } }");
  auto* a = static_cast<AssetDescriptorC*>(set.children[0].Get());
  ASSERT_TRUE(a->runtimeObject);
  set.refs.resize(4);
  // The four names cover a child with an object, a child without one, a name no child has, and an
  // empty name.
  const char* names[] = {"a", "b", "c", ""};
  for (size_t i = 0; i < 4; ++i) set.refs[i].name = names[i];
  EXPECT_EQ(ResolveTarget(set.refs[0], &set), a->runtimeObject.Get());
  EXPECT_EQ(ResolveTarget(set.refs[1], &set), set.children[1].Get()) << "no object made: the child's record";
  EXPECT_EQ(ResolveTarget(set.refs[2], &set), nullptr);
  EXPECT_EQ(ResolveTarget(set.refs[3], &set), nullptr);
  // This scope is another kind of record. The name a would be found in the set, so the null result
  // comes from the scope and not from the name.
  RefListRecord other;
  NamedObjectRef outside;
  outside.name = "a";
  EXPECT_EQ(ResolveTarget(outside, &other), nullptr) << "only a set's scope names children";
  SceneAssetsModuleShutdown();
  // Init installed the resolver, and the shutdown has to take it out again.
  EXPECT_EQ(GetNamedObjectResolver(), nullptr);
  set.refs.clear();
}

TEST_F(SceneAssetsTest, QueuedSourcesCompileAsOneBatchOnTheEvent) {
  platform::ScriptVm vm;
  // A batch of its own, apart from the module's, tied to a local script machine in which compile
  // failures can be provoked.
  script::ScriptSourceBatch batch(&vm);
  ASSERT_TRUE(batch.Queue("a.script", "print(1)"));
  ASSERT_TRUE(batch.Queue("b.script", "print(2)"));
  // With the machine set to reject, no source leaves the queue, so the same two can be compiled by
  // the next call without being queued again.
  vm.InjectCompileFailure(platform::VmCompileFailure::Reject, "line 1: bad");
  EXPECT_FALSE(batch.CompileAll(1));
  EXPECT_EQ(batch.PendingCount(), 2u) << "a failed batch stays queued";
  vm.InjectCompileFailure(platform::VmCompileFailure::None);
  EXPECT_TRUE(batch.CompileAll(2));
  EXPECT_EQ(batch.PendingCount(), 0u);
  // The stamp is the number passed to the successful call, 2, and not the 1 of the failed one.
  EXPECT_EQ(batch.Stamp(), 2);
  EXPECT_EQ(batch.CompiledCount(), 2u);
  // One byte above the limit is refused when it is queued, before any compiling.
  EXPECT_FALSE(batch.Queue("big.script", std::string(script::kMaxSourceBytes + 1, 'x')));

  // The script handler queues under the descriptor's name; the event compiles.
  FileService files;
  NamedEventService events;
  ServiceRegistry context;
  context.SetEntry(FileService::ServiceTypeId(), nullptr, &files);
  context.SetEntry(GetNamedEventServiceTypeId(), nullptr, &events);
  ASSERT_TRUE(SceneAssetsModuleInit(&context));
  // The module creates its batch during init, and the shutdown at the end takes it away again.
  ASSERT_NE(GetScriptSourceBatch(), nullptr);
  AssetDescriptorB source;
  source.text = "lamp.script";
  files.FindTypeHandler(AssetTypeName(AssetKind::B))->OnTextLoaded("print 3", &source);
  ASSERT_EQ(GetScriptSourceBatch()->PendingCount(), 1u);
  EXPECT_EQ(GetScriptSourceBatch()->PendingAt(0).name.View(), "lamp.script");
  // The event is looked up but not raised, so the queued sources stay pending for the checks that
  // follow.
  ASSERT_NE(events.Find(TextRef(RecompileScriptsEvent)), nullptr);
  // A descriptor made reads the text asset its reference names; a
  // reference to something else, or to nothing, queues nothing.
  AssetTypeHandler* sources = files.FindTypeHandler(AssetTypeName(AssetKind::B));
  AssetDescriptorB made;
  made.text = "door.script";
  auto* asset = new TextAsset();
  asset->text = "print 4";
  made.ref.target = CountedRef::Adopt(asset);
  sources->Create(&made);
  AssetDescriptorB notText;
  notText.text = "other.script";
  notText.ref.target = CountedRef::Adopt(new MadeObject());
  sources->Create(&notText);
  AssetDescriptorB unnamed;
  sources->Create(&unnamed);
  // Of the three records just created, one adds to the queue, taking it from 1 to 2. The door
  // source lands behind the lamp source, so the order of queueing is kept.
  ASSERT_EQ(GetScriptSourceBatch()->PendingCount(), 2u);
  EXPECT_EQ(GetScriptSourceBatch()->PendingAt(1).name.View(), "door.script");
  EXPECT_EQ(GetScriptSourceBatch()->PendingAt(1).text.View(), "print 4");
  SceneAssetsModuleShutdown();
  EXPECT_EQ(GetScriptSourceBatch(), nullptr);
  context.SetEntry(FileService::ServiceTypeId(), nullptr, nullptr);
  context.SetEntry(GetNamedEventServiceTypeId(), nullptr, nullptr);
}

}  // namespace
