/*
 * Checks how type catalogues list members, build descriptors and instances and file type keys, and
 * how track holders count and free the players they share. The first tests build small catalogues
 * of their own from a descriptor with one text and a player that logs assignments and counts its
 * deletions. Those two records are globals, so a test clears the one it reads before the steps it
 * measures. The later tests run the engine's registration functions and then inspect the
 * catalogues these fill. Those catalogues outlive a single test, so the checks compare counts
 * before and after a step or use a lower bound.
 */
#include "effects/types/type_catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "effects/particles/emitter_settings.h"
#include "effects/particles/gpu_emitter_blocks.h"
#include "effects/records/particle_state_records.h"
#include "effects/runtime/effect_group_instance.h"
#include "effects/runtime/effect_instance.h"
#include "effects/runtime/flare_effect_instance.h"
#include "effects/runtime/flares.h"
#include "effects/runtime/mesh_effect_instance.h"
#include "effects/runtime/particle_system_instance.h"
#include "effects/runtime/gpu_particle_effect.h"
#include "effects/types/catalogues.h"
#include "effects/types/effect_descriptors.h"
#include "effects/types/effect_types.h"
#include "effects/types/track_players.h"
#include "engine/memory.h"
#include "platform/scriptvm/vm_handle.h"

namespace engine {
namespace {

// NotePlayer deletions, counted over the whole process. Tests that do not read it raise it too, so
// a test that does must set it to 0 first.
int g_deleted = 0;
// The text of each descriptor handed to a NotePlayer, in call order, so that a comparison checks
// the order of assignments as well as their content.
std::vector<std::string> g_assigned;

// The text tells a factory-made descriptor ("default") from one a test has changed ("mine").
class NoteDescriptor : public CatalogueDescriptor {
 public:
  EngineString note;
};

// Records what happens to it from outside: assignments go to g_assigned and destruction to
// g_deleted, so a test can check both after the player itself is gone.
class NotePlayer : public TimedParameterTrackPlayer {
 public:
  ~NotePlayer() override { ++g_deleted; }
  // The override only adds the log entry. The base must still receive the descriptor, because the
  // BindTrack test reads it back from the player.
  void AssignDescriptor(CatalogueDescriptorRef descriptor) override {
    NoteDescriptor* note = descriptor.As<NoteDescriptor>();
    // Without the null check a descriptor that As does not give as a NoteDescriptor would be
    // dereferenced; it is logged as "null" instead.
    g_assigned.push_back(note != nullptr ? std::string(note->note.View()) : "null");
    CatalogueRefPtrHolder::AssignDescriptor(static_cast<CatalogueDescriptorRef&&>(descriptor));
  }
};

// Hands out a raw pointer, as a descriptor factory in TypeFunctions does; CreateDescriptor on the
// member wraps the result in a counted reference.
CatalogueDescriptor* MakeNote() {
  NoteDescriptor* d = new NoteDescriptor();
  d->note = "default";
  return d;
}
TypedInstance* MakePlayer() { return new NotePlayer(); }
// A factory that exists but makes nothing. This differs from a null factory pointer: callers may
// call it and must then cope with the null result.
TypedInstance* MakeNothing() { return nullptr; }

// Walks the members by index, so the result also shows the order in which the catalogue keeps
// them.
std::vector<std::string> Names(const TypeCatalogue& catalogue) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < catalogue.MemberCount(); ++i) names.emplace_back(catalogue.MemberAt(i)->name.View());
  return names;
}

TEST(TypeCatalogue, MembersStayInUnsignedByteOrderAndNamesAreUnique) {
  TypeCatalogue catalogue("OrderTest", "test", true);
  TypeFunctions plain{&MakeNote, nullptr, &MakePlayer};
  // Registered out of order on purpose. By bytes "Z" (0x5A) comes before "a" (0x61), and "a" comes
  // before "ab" because it is a prefix of it.
  for (const char* name : {"b", "a", "c", "ab", "Z"}) RegisterTypeUnkeyed(&catalogue, name, RootTypeName, plain);
  EXPECT_EQ(Names(catalogue), (std::vector<std::string>{"Z", "a", "ab", "b", "c"}));

  // A duplicate keeps the count and the first member, and still comes back
  // complete.
  CatalogueMemberDesc* first = catalogue.FindMember("ab");
  // The duplicate has another parent ("a") and another instance factory than the first "ab", so
  // the checks below can tell which of the two members they are looking at.
  TypedMemberDesc* again = RegisterTypeUnkeyed(&catalogue, "ab", "a", TypeFunctions{&MakeNote, nullptr, &MakeNothing});
  ASSERT_NE(again, nullptr);
  EXPECT_NE(static_cast<CatalogueMemberDesc*>(again), first);
  EXPECT_EQ(again->createInstance, &MakeNothing);
  EXPECT_EQ(catalogue.MemberCount(), 5);
  EXPECT_EQ(catalogue.FindMember("ab"), first);
  EXPECT_EQ(catalogue.FindMember("abc"), nullptr);
  EXPECT_EQ(first->flags[0], 1);
  // Still the parent of the first registration; the "a" passed with the duplicate has not reached
  // the listed member.
  EXPECT_EQ(first->parentName, RootTypeName);
}

TEST(TypeCatalogue, VariantsDifferInInstanceFactoryAndKey) {
  struct Case {
    const char* name;
    int variant;
    bool instance;
    bool keyed;
  };
  // Only the first variant sets the key. The third drops the instance factory although one is
  // passed, and the fourth gives a member that is not typed at all.
  const Case cases[] = {{"keyed", 0, true, true},
                        {"unkeyed", 1, true, false},
                        {"factories", 2, false, false},
                        {"member", 3, false, false}};
  TypeCatalogue catalogue("VariantTest", "test", true);
  for (const Case& c : cases) {
    // A new key for each case: one shared key would stay set after the first case and hide that
    // the other variants leave it alone.
    TypeKey key;
    // Every variant gets the same functions, so a difference in the result comes from the
    // registration call alone. The fourth entry is the type's own key and the fifth its parent's
    // key, null here.
    TypeFunctions functions{&MakeNote, nullptr, &MakePlayer, &key, nullptr};
    CatalogueMemberDesc* member = nullptr;
    switch (c.variant) {
      case 0: member = RegisterType(&catalogue, c.name, RootTypeName, functions); break;
      case 1: member = RegisterTypeUnkeyed(&catalogue, c.name, RootTypeName, functions); break;
      case 2: member = RegisterTypeFactories(&catalogue, c.name, RootTypeName, functions); break;
      default: member = RegisterMemberType(&catalogue, c.name, RootTypeName, functions); break;
    }
    ASSERT_NE(member, nullptr) << c.name;
    EXPECT_EQ(member->IsTyped(), c.variant != 3) << c.name;
    // createInstance belongs to the typed member, so the downcast is valid only after IsTyped has
    // said yes.
    if (member->IsTyped()) {
      EXPECT_EQ(static_cast<TypedMemberDesc*>(member)->createInstance != nullptr, c.instance) << c.name;
    }
    EXPECT_EQ(key.IsSet(), c.keyed) << c.name;
  }
}

// The key step runs after the list step, also for a name that is taken,
// and only in a typed catalogue.
TEST(TypeCatalogue, KeyedRegistrationsFileTheirKeyOnlyInTypedCatalogues) {
  TypeCatalogue typed("KeyStepTyped", "test", true);
  TypeCatalogue plain("KeyStepPlain", "test", false);
  // Takes the name first, without a key, so that the keyed registration below meets a duplicate.
  RegisterTypeUnkeyed(&typed, "taken", RootTypeName, TypeFunctions{&MakeNote, nullptr, &MakePlayer});
  CatalogueMemberDesc* listed = typed.FindMember("taken");
  static TypeKey lateKey;
  TypedMemberDesc* late =
      RegisterType(&typed, "taken", RootTypeName, TypeFunctions{&MakeNote, nullptr, &MakePlayer, &lateKey, nullptr});
  ASSERT_NE(late, nullptr);
  // The list still answers with the first member, yet the key is set: filing the key does not
  // depend on the new member being listed.
  EXPECT_EQ(typed.FindMember("taken"), listed);
  EXPECT_TRUE(lateKey.IsSet());
  EXPECT_EQ(late->flags[0], 1);
  EXPECT_EQ(late->flags[2], 0);

  static TypeKey plainKey;
  TypedMemberDesc* untracked =
      RegisterType(&plain, "plain", RootTypeName, TypeFunctions{&MakeNote, nullptr, &MakePlayer, &plainKey, nullptr});
  ASSERT_NE(untracked, nullptr);
  // The plain catalogue lists the member and keeps its instance factory like a typed one; only the
  // key stays unset.
  EXPECT_EQ(plain.FindMember("plain"), untracked);
  EXPECT_EQ(untracked->createInstance, &MakePlayer);
  EXPECT_FALSE(plainKey.IsSet());
}

// Keys of two catalogues come from one index space: a child of one never
// counts as a child of the other's type by chance.
TEST(TypeCatalogue, KeysOfTwoCataloguesNeverMatchByChance) {
  TypeCatalogue first("FirstKeys", "test", true);
  TypeCatalogue second("SecondKeys", "test", true);
  static TypeKey base;
  static TypeKey child;
  static TypeKey other;
  RegisterType(&first, "base", RootTypeName, TypeFunctions{&MakeNote, nullptr, &MakePlayer, &base, nullptr});
  RegisterType(&first, "child", "base", TypeFunctions{&MakeNote, nullptr, &MakePlayer, &child, &base});
  // "other" is the first key of its catalogue, as "base" is of the first one. If each catalogue
  // numbered its keys from its own start, both would get the same index and other.IsA(base) could
  // hold.
  RegisterType(&second, "other", RootTypeName, TypeFunctions{&MakeNote, nullptr, &MakePlayer, &other, nullptr});
  EXPECT_TRUE(child.IsA(base));
  // IsA counts a type as its own kind and runs only from child to parent, which the next check
  // confirms from the other side.
  EXPECT_TRUE(child.IsA(child));
  EXPECT_FALSE(base.IsA(child));
  EXPECT_FALSE(other.IsA(base));
  EXPECT_FALSE(child.IsA(other));
  EXPECT_NE(other.TypeIndex(), base.TypeIndex());

  // A key set already stays as it was when another catalogue registers it.
  const TypeKey before = base;
  // Passes "other" as parent, where the first registration had none. Comparing with the copy taken
  // before shows that neither this parent nor a new index replaced what the key held.
  RegisterType(&second, "base", RootTypeName, TypeFunctions{&MakeNote, nullptr, &MakePlayer, &base, &other});
  EXPECT_EQ(TypeKey::Compare(&before, &base), 0);
}

TEST(TypeCatalogue, InstancesTakeTheDefaultDescriptorFirst) {
  TypeCatalogue catalogue("InstanceTest", "test", true);
  TypedMemberDesc* note = RegisterTypeUnkeyed(&catalogue, "note", RootTypeName, TypeFunctions{&MakeNote, nullptr, &MakePlayer});
  TypedMemberDesc* none = RegisterTypeUnkeyed(&catalogue, "none", RootTypeName, TypeFunctions{&MakeNote, nullptr, &MakeNothing});

  g_assigned.clear();
  // Makes a player from the entry and assigns it a descriptor from the entry's own factory, hence
  // the single "default" in the log.
  TypedInstance* fromEntry = CreateInstanceFromEntry(&catalogue, note);
  ASSERT_NE(fromEntry, nullptr);
  EXPECT_EQ(g_assigned, (std::vector<std::string>{"default"}));
  delete fromEntry;

  g_assigned.clear();
  CatalogueDescriptorRef specific = note->CreateDescriptor();
  specific.As<NoteDescriptor>()->note = "mine";
  // Only the descriptor is passed, no entry. The player first gets a default descriptor and then
  // this one, so the log reads "default", "mine" in that order.
  TypedInstance* made = CreateInstanceForDescriptor(&catalogue, specific);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(g_assigned, (std::vector<std::string>{"default", "mine"}));
  EXPECT_EQ(specific->RefCount(), 2);  // ours and the player's
  delete made;

  // No instance: the reference passed in is still dropped.
  CatalogueDescriptorRef orphan = none->CreateDescriptor();
  // MakeNothing returns null, so there is no player to take the descriptor. The count must be back
  // at 1, our own reference, or the descriptor would never be freed.
  EXPECT_EQ(CreateInstanceForDescriptor(&catalogue, orphan), nullptr);
  EXPECT_EQ(orphan->RefCount(), 1);
}

TEST(TrackHolder, HoldersShareOneEntryAndTheLastReleaseDeletesOnce) {
  g_deleted = 0;
  VmHandleTable* table = GetVmHandleTable();
  TrackHolder a;
  TrackHolder b;
  TrackHolder c;
  a.Reset(new NotePlayer());
  // Read while the first holder is still filled, because the index is needed after that holder has
  // been released.
  const int32_t index = a.HandleIndex();
  b.Assign(a);
  c.Assign(a);
  // One count per holder. The releases below take it from 3 to 2 and then to 1; the repeated
  // release of the empty holder must not take one off as well.
  EXPECT_EQ(table->CountOf(index), 3);
  EXPECT_EQ(b.Player(), a.Player());
  a.Release();
  a.Release();  // an empty holder does nothing
  b.Release();
  EXPECT_EQ(g_deleted, 0);
  EXPECT_EQ(table->CountOf(index), 1);
  // Releasing the old player before storing the new one would take the count from 1 to 0 here and
  // delete the very player being passed in.
  c.Reset(c.Player());  // the held player again: kept, on its entry
  EXPECT_EQ(g_deleted, 0);
  EXPECT_EQ(c.HandleIndex(), index);
  EXPECT_EQ(table->CountOf(index), 1);
  // The last holder lets go: the count falls to 0, the player is deleted once and the entry reads
  // as empty.
  c.Reset(nullptr);
  EXPECT_EQ(g_deleted, 1);
  EXPECT_EQ(table->CountOf(index), 0);
}

TEST(TrackHolder, BindTrackKeepsAPlayerOfTheSameTypeAndReplacesOthers) {
  TypeCatalogue catalogue("BindTest", "test", true);
  TypedMemberDesc* first = RegisterTypeUnkeyed(&catalogue, "first", RootTypeName, TypeFunctions{&MakeNote, nullptr, &MakePlayer});
  // Both types use the same factories and thus the same C++ classes. What BindTrack tells apart
  // below is therefore the catalogue member a descriptor belongs to, not the class of the player.
  TypedMemberDesc* second = RegisterTypeUnkeyed(&catalogue, "second", RootTypeName, TypeFunctions{&MakeNote, nullptr, &MakePlayer});
  g_deleted = 0;
  TrackHolder holder;
  BindTrack(&catalogue, CatalogueDescriptorRef(), holder);
  EXPECT_EQ(holder.Player(), nullptr);  // null descriptor: nothing

  CatalogueDescriptorRef d1 = first->CreateDescriptor();
  BindTrack(&catalogue, d1, holder);  // empty holder: a player is made
  CatalogueRefPtrHolder* player = holder.Player();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->descriptor.Get(), d1.Get());

  CatalogueDescriptorRef d2 = first->CreateDescriptor();
  // A descriptor of the same type as the one held: the player stays, with nothing deleted, and
  // only its descriptor is exchanged.
  BindTrack(&catalogue, d2, holder);
  EXPECT_EQ(holder.Player(), player);
  EXPECT_EQ(player->descriptor.Get(), d2.Get());
  EXPECT_EQ(g_deleted, 0);

  CatalogueDescriptorRef d3 = second->CreateDescriptor();
  // A descriptor of another type needs a new player. The deletion count proves the exchange;
  // comparing the pointers would not, since the new player may be allocated at the old one's
  // address.
  BindTrack(&catalogue, d3, holder);
  EXPECT_NE(holder.Player(), nullptr);
  EXPECT_EQ(holder.Player()->descriptor.Get(), d3.Get());
  EXPECT_EQ(g_deleted, 1);
  holder.Release();
  EXPECT_EQ(g_deleted, 2);
}

TEST(TrackPlayers, NewPlayersStartAtTheirDefaults) {
  TimedParameterTrackPlayer timed;
  EXPECT_EQ(timed.time, 0.0f);
  EXPECT_EQ(timed.rate, 1.0f);
  EXPECT_EQ(timed.scale, 1.0f);
  EXPECT_EQ(timed.loop, 1);
  IndirectParameterTrackPlayer indirect;
  EXPECT_EQ(indirect.target, nullptr);
  EXPECT_EQ(indirect.targetValue, 0);

  // Deleting a timed player through its timeline part frees it once.
  g_deleted = 0;
  // The pointer is to a base class, so the count of 1 shows that the delete reaches the NotePlayer
  // destructor.
  TimelinePlayer* timeline = new NotePlayer();
  delete timeline;
  EXPECT_EQ(g_deleted, 1);
}

}  // namespace
namespace {

TEST(EffectTypes, RegistrationsBuildTheTypeTreeOnce) {
  RegisterObjectEffectTypes();
  RegisterFlareElementTypes();
  TypeCatalogue* effects = GetEffectModuleClassDesc();
  // Taken after the first call, because other tests may have registered types in this shared
  // catalogue already.
  const int32_t count = effects->MemberCount();
  RegisterObjectEffectTypes();  // a second time changes nothing
  EXPECT_EQ(effects->MemberCount(), count);
  for (const char* name : {BaseEffectTypeName, TimedEffectTypeName, EffectGroupTypeName, MeshEffectTypeName,
                           FlareEffectTypeName}) {
    TypedMemberDesc* member = effects->FindTypedMember(name);
    ASSERT_NE(member, nullptr) << name;
    TypedInstance* instance = member->createInstance();
    EXPECT_NE(dynamic_cast<EffectInstance*>(instance), nullptr) << name;
    delete instance;
  }
  // The mesh type and the timed type are siblings below the base effect: each is a kind of it, but
  // neither stands in the other's chain of parents.
  EXPECT_TRUE(TimedEffectTypeKey().IsA(EffectTypeKey()));
  EXPECT_TRUE(MeshEffectTypeKey().IsA(EffectTypeKey()));
  EXPECT_FALSE(MeshEffectTypeKey().IsA(TimedEffectTypeKey()));
  // A type's instance factory handed out makes what its registered one makes.
  CreateInstanceFunction factory = nullptr;
  // Writes the factory through the pointer, so the variable starts as null and the next check
  // shows that it was set.
  SetInstanceFactoryOut<EffectGroupInstance>(&factory);
  ASSERT_NE(factory, nullptr);
  TypedInstance* handed = factory();
  TypedInstance* registered = effects->FindTypedMember(EffectGroupTypeName)->createInstance();
  EXPECT_NE(dynamic_cast<EffectGroupInstance*>(handed), nullptr);
  // typeid of a dereferenced polymorphic pointer gives the class of the object itself, so both
  // objects must still be alive here.
  EXPECT_EQ(typeid(*handed), typeid(*registered));
  delete handed;
  delete registered;
  TypedMemberDesc* root = GetFlareElementClassDesc()->FindTypedMember(FlareElementRootTypeName);
  ASSERT_NE(root, nullptr);
  // The root's factory is set and may be called, but it makes no instance.
  EXPECT_EQ(root->createInstance(), nullptr);
  EXPECT_NE(GetFlareElementClassDesc()->FindTypedMember(FlareElementTypeName), nullptr);
}

// The factory a type's traits hand out is the very function its start-up
// registration holds, for the track types and the flare element root too.
template <class Traits>
CreateInstanceFunction FactoryOut() {
  // Starts as null, so a call that writes nothing shows up as a null result in the caller's check.
  CreateInstanceFunction factory = nullptr;
  SetInstanceFactoryOut<Traits>(&factory);
  return factory;
}

TEST(EffectTypes, HandedOutFactoriesAreTheRegisteredOnes) {
  RegisterObjectEffectTypes();
  RegisterGpuParticleEffectType();
  RegisterFlareElementTypes();
  RegisterTrackTypes();
  // The function pointers themselves are compared, which is stricter than comparing what they
  // make: a second function building the same class would fail.
  const struct {
    TypeCatalogue* catalogue;
    const char* name;
    CreateInstanceFunction handed;
  } cases[] = {
      {GetEffectModuleClassDesc(), ParticleSystemTypeName, FactoryOut<ParticleSystemType>()},
      {GetEffectModuleClassDesc(), GpuParticleEffectTypeName, FactoryOut<GpuParticleEffectType>()},
      {GetFlareElementClassDesc(), FlareElementRootTypeName, FactoryOut<FlareElementRootType>()},
      {GetFlareElementClassDesc(), FlareElementTypeName, FactoryOut<FlareElementType>()},
      {GetParameterTrackClassDesc(), "K1R1", FactoryOut<ScalarTrackType<1, 1>>()},
      {GetParameterTrackClassDesc(), "K2R3", FactoryOut<ScalarTrackType<2, 3>>()},
      {GetParameterTrackClassDesc(), "K6R2", FactoryOut<ScalarTrackType<6, 2>>()},
      {GetFloat4TrackClassDesc(), "P2", FactoryOut<SecondFloat4TrackType>()},
  };
  for (const auto& c : cases) {
    TypedMemberDesc* member = c.catalogue->FindTypedMember(c.name);
    ASSERT_NE(member, nullptr) << c.name;
    ASSERT_NE(c.handed, nullptr) << c.name;
    EXPECT_EQ(c.handed, member->createInstance) << c.name;
  }
  // The first pair of parentheses fetches the factory and the second runs it; the root's factory
  // answers null.
  EXPECT_EQ(FactoryOut<FlareElementRootType>()(), nullptr);
  SetInstanceFactoryOut<ParticleSystemType>(nullptr);  // no variable: nothing
}

// With memory refused, every factory of every registered type answers null
// without a message.
TEST(EffectTypes, EveryFactoryGivesNullWhenMemoryRunsOut) {
  // All registrations come before the hook is set, so the lists are already filled when memory is
  // refused.
  RegisterObjectEffectTypes();
  RegisterGpuParticleEffectType();
  RegisterEmitterTypes();
  RegisterFlareElementTypes();
  RegisterTrackTypes();
  TypeCatalogue* catalogues[] = {GetEffectModuleClassDesc(), GetEmitterClassDesc(), GetFlareElementClassDesc(),
                                 GetParameterTrackClassDesc(), GetFloat4TrackClassDesc()};
  // The hook answers true for every request, which refuses the allocation whatever its size.
  SetAllocationFailureHook([](size_t, void*) { return true; }, nullptr);
  // Memory comes back however the test ends.
  struct Restore {
    // The destructor also covers a way out of the test that passes by the explicit reset after the
    // loops.
    ~Restore() { SetAllocationFailureHook(nullptr, nullptr); }
  } restore;
  int32_t asked = 0;
  for (TypeCatalogue* catalogue : catalogues) {
    for (int32_t i = 0; i < catalogue->MemberCount(); ++i) {
      CatalogueMemberDesc* member = catalogue->MemberAt(i);
      // Calls the raw factory pointer, not the CreateDescriptor method, so it is the factory's own
      // null that is checked.
      EXPECT_EQ(member->createDescriptor(), nullptr) << member->Name().View();
      // Members that are not typed have no instance factory to read, and a typed one may hold a
      // null pointer, so both are tested before the call.
      if (member->IsTyped() && static_cast<TypedMemberDesc*>(member)->createInstance != nullptr) {
        EXPECT_EQ(static_cast<TypedMemberDesc*>(member)->createInstance(), nullptr) << member->Name().View();
      }
      ++asked;
    }
  }
  SetAllocationFailureHook(nullptr, nullptr);
  // Keeps the test from passing on empty lists, where the loops would check nothing. A lower bound
  // is used because the catalogues may hold more types than that.
  EXPECT_GE(asked, 32);
}

// This wrapper and the two after it give the three registration templates one signature, so that a
// table row can hold any of them as a plain function pointer.
template <class T>
CatalogueMemberDesc* NamedKeyed(TypeCatalogue* catalogue) {
  return RegisterNamedType<T>(catalogue);
}
template <class T>
CatalogueMemberDesc* NamedUnkeyed(TypeCatalogue* catalogue) {
  return RegisterNamedTypeUnkeyed<T>(catalogue);
}
template <class T>
CatalogueMemberDesc* NamedMember(TypeCatalogue* catalogue) {
  return RegisterNamedMemberType<T>(catalogue);
}

// The start-up registrations go through the named variants: each type is
// listed once with its fixed texts, and a named registration of it again
// builds a member with the same texts and functions while the list and the
// keys stay as they were.
TEST(EffectTypes, NamedRegistrationsRepeatTheStartUpOnes) {
  RegisterObjectEffectTypes();
  RegisterGpuParticleEffectType();
  RegisterEmitterTypes();
  RegisterFlareElementTypes();
  // One expected registration. The key is null for types that file none. The instance class is a
  // pointer because it may be missing, while the descriptor class is a reference because each type
  // has one.
  struct Row {
    TypeCatalogue* catalogue;
    const char* name;
    const char* parent;
    CatalogueMemberDesc* (*again)(TypeCatalogue*);
    TypeKey* key;
    const std::type_info& descriptor;  // the class its descriptor factory makes
    const std::type_info* instance;    // and its instance factory (null: none)
  };
  TypeCatalogue* effects = GetEffectModuleClassDesc();
  TypeCatalogue* emitters = GetEmitterClassDesc();
  TypeCatalogue* elements = GetFlareElementClassDesc();
  const Row rows[] = {
      {effects, BaseEffectTypeName, RootTypeName, &NamedKeyed<BaseEffectType>, &EffectTypeKey(),
       typeid(EffectDescriptorBase), &typeid(EffectInstance)},
      {effects, TimedEffectTypeName, BaseEffectTypeName, &NamedKeyed<TimedEffectType>, &TimedEffectTypeKey(),
       typeid(EffectModuleDescriptor), &typeid(TimedEffectInstance)},
      {effects, EffectGroupTypeName, BaseEffectTypeName, &NamedKeyed<EffectGroupType>, &EffectGroupTypeKey(),
       typeid(EffectGroupDescriptor), &typeid(EffectGroupInstance)},
      {effects, ParticleSystemTypeName, TimedEffectTypeName, &NamedKeyed<ParticleSystemType>,
       &ParticleSystemTypeKey(), typeid(ParticleSystemDescriptor), &typeid(ParticleSystemInstance)},
      {effects, MeshEffectTypeName, BaseEffectTypeName, &NamedKeyed<MeshEffectType>, &MeshEffectTypeKey(),
       typeid(MeshEffectDescriptor), &typeid(MeshEffectInstance)},
      {effects, FlareEffectTypeName, BaseEffectTypeName, &NamedKeyed<FlareEffectType>, &FlareEffectTypeKey(),
       typeid(FlareEffectDescriptor), &typeid(FlareEffectInstance)},
      {effects, GpuParticleEffectTypeName, BaseEffectTypeName, &NamedKeyed<GpuParticleEffectType>,
       &GpuParticleEffectTypeKey(), typeid(GpuParticleEffectDescriptor), &typeid(GpuParticleEffectInstance)},
      {emitters, EmitterBaseTypeName, RootTypeName, &NamedMember<EmitterBaseType>, nullptr,
       typeid(EmitterDescriptorBase), nullptr},
      {emitters, CpuEmitterTypeName, EmitterBaseTypeName, &NamedMember<CpuEmitterType>, nullptr,
       typeid(EmitterSettings), nullptr},
      {emitters, GpuEmitterTypeName, EmitterBaseTypeName, &NamedMember<GpuEmitterType>, nullptr,
       typeid(GpuEmitterDescriptor), nullptr},
      // The root has no element of its own to describe: its descriptor is the
      // bare base.
      {elements, FlareElementRootTypeName, RootTypeName, &NamedKeyed<FlareElementRootType>, &FlareElementTypeKey(),
       typeid(FlareElementDescriptorBase), nullptr},
      {elements, FlareElementTypeName, FlareElementRootTypeName, &NamedUnkeyed<FlareElementType>, nullptr,
       typeid(FlareElementDescriptor), &typeid(FlareElementInstance)},
  };
  for (const Row& row : rows) {
    CatalogueMemberDesc* listed = row.catalogue->FindMember(row.name);
    ASSERT_NE(listed, nullptr) << row.name;
    EXPECT_EQ(listed->parentName, row.parent) << row.name;
    const CatalogueDescriptorRef made = listed->CreateDescriptor();
    ASSERT_TRUE(made) << row.name;
    EXPECT_EQ(typeid(*made.Get()), row.descriptor) << row.name;
    EXPECT_EQ(made->RefCount(), 1) << row.name;
    if (listed->IsTyped()) {
      TypedInstance* instance = static_cast<TypedMemberDesc*>(listed)->createInstance();
      // Checks first that an instance exists exactly where the row names a class. The condition
      // below then keeps a mismatch from dereferencing null; deleting a null instance does
      // nothing.
      EXPECT_EQ(instance != nullptr, row.instance != nullptr) << row.name;
      if (instance != nullptr && row.instance != nullptr) {
        EXPECT_EQ(typeid(*instance), *row.instance) << row.name;
      }
      delete instance;
    }
    const int32_t count = row.catalogue->MemberCount();
    ASSERT_TRUE(row.key == nullptr || row.key->IsSet()) << row.name;
    // A copy by value, since the key itself might be changed by the registration below. Rows
    // without a key get an empty one that is not compared.
    const TypeKey before = row.key != nullptr ? *row.key : TypeKey();
    CatalogueMemberDesc* again = row.again(row.catalogue);
    ASSERT_NE(again, nullptr) << row.name;
    // The repeat gives a member object of its own, while the count and the lookup must still lead
    // to the one listed first.
    EXPECT_NE(again, listed) << row.name;
    EXPECT_EQ(row.catalogue->MemberCount(), count) << row.name;
    EXPECT_EQ(row.catalogue->FindMember(row.name), listed) << row.name;
    EXPECT_EQ(again->name, listed->name) << row.name;
    EXPECT_EQ(again->parentName, listed->parentName) << row.name;
    // Equal function pointers mean that the repeat was built from the same traits as the start-up
    // registration.
    EXPECT_EQ(again->createDescriptor, listed->createDescriptor) << row.name;
    EXPECT_EQ(again->copyDescriptor, listed->copyDescriptor) << row.name;
    EXPECT_EQ(again->IsTyped(), listed->IsTyped()) << row.name;
    if (again->IsTyped()) {
      EXPECT_EQ(static_cast<TypedMemberDesc*>(again)->createInstance,
                static_cast<TypedMemberDesc*>(listed)->createInstance)
          << row.name;
    }
    if (row.key != nullptr) {
      EXPECT_EQ(TypeKey::Compare(&before, row.key), 0) << row.name;
    }
  }
  // Two steps up the tree: particle system to timed effect to base effect. The GPU type hangs
  // directly below the base and so is not a timed effect.
  EXPECT_TRUE(ParticleSystemTypeKey().IsA(TimedEffectTypeKey()));
  EXPECT_TRUE(ParticleSystemTypeKey().IsA(EffectTypeKey()));
  EXPECT_TRUE(GpuParticleEffectTypeKey().IsA(EffectTypeKey()));
  EXPECT_FALSE(GpuParticleEffectTypeKey().IsA(TimedEffectTypeKey()));
  TypedInstance* gpu = effects->FindTypedMember(GpuParticleEffectTypeName)->createInstance();
  EXPECT_NE(dynamic_cast<GpuParticleEffectInstance*>(gpu), nullptr);
  delete gpu;
}

// A parameter-track descriptor made and copied through its type's member
// carries its kind's values: texts and values copied, the shared curve
// counted once more.
TEST(EffectTypes, TrackKindsCopyTheirValuesThroughTheirMember) {
  RegisterTrackTypes();
  TypeCatalogue* tracks = GetParameterTrackClassDesc();
  // Uses EXPECT because a gtest ASSERT returns without a value, which does not compile in a lambda
  // that returns one. A missing type gives an empty reference, and the ASSERT_TRUE after the calls
  // ends the test.
  auto make = [&](const char* name) {
    CatalogueMemberDesc* member = tracks->FindMember(name);
    EXPECT_NE(member, nullptr) << name;
    return member != nullptr ? member->CreateDescriptor() : CatalogueDescriptorRef();
  };
  // Source and target come from different members, but both are TrackDescriptorOf<2>, so the copy
  // function of the source's member fits the target as well.
  const CatalogueDescriptorRef curveSource = make("K2R3");
  const CatalogueDescriptorRef curveCopy = make("K2R1");
  ASSERT_TRUE(curveSource && curveCopy);
  auto* curve = new KeyframeCurve();
  // Adopt takes over the count the new curve starts with instead of adding one. The copy then adds
  // its own, which gives the 2 expected below.
  curveSource.As<TrackDescriptorOf<2>>()->values.curve = KeyframeCurveRef::Adopt(curve);
  // The target comes first and the source second.
  curveSource->typeMember->copyDescriptor(curveCopy.Get(), curveSource.Get());
  EXPECT_EQ(curveCopy.As<TrackDescriptorOf<2>>()->values.curve.Get(), curve);
  EXPECT_EQ(curve->RefCount(), 2);

  const CatalogueDescriptorRef textSource = make("K6R2");
  const CatalogueDescriptorRef textCopy = make("K6R2");
  ASSERT_TRUE(textSource && textCopy);
  auto& from = textSource.As<TrackDescriptorOf<6>>()->values;
  from.text = "glow";
  from.values[1] = 9;
  textSource->typeMember->copyDescriptor(textCopy.Get(), textSource.Get());
  // Changed only after the copy: if the copy shared the source's text, it would now read "changed"
  // instead of "glow".
  from.text = "changed";
  EXPECT_EQ(textCopy.As<TrackDescriptorOf<6>>()->values.text, "glow");
  EXPECT_EQ(textCopy.As<TrackDescriptorOf<6>>()->values.values[1], 9u);
  EXPECT_EQ(textCopy->RefCount(), 1);  // the header stays

  // The second four-component kind shares its handle's object through the
  // handle table; the copy's old object loses its count, and a copy onto
  // itself changes nothing.
  g_deleted = 0;
  TypeCatalogue* colours = GetFloat4TrackClassDesc();
  CatalogueMemberDesc* p2 = colours->FindMember("P2");
  ASSERT_NE(p2, nullptr);
  const CatalogueDescriptorRef handleSource = p2->CreateDescriptor();
  const CatalogueDescriptorRef handleCopy = p2->CreateDescriptor();
  ASSERT_TRUE(handleSource && handleCopy);
  // References to the holders inside the two descriptors, so the copy below acts on them directly;
  // the descriptor references above keep them alive.
  TrackHolder& shared = handleSource.As<TrackDescriptorOf<12>>()->values.shared.holder;
  TrackHolder& replaced = handleCopy.As<TrackDescriptorOf<12>>()->values.shared.holder;
  shared.Reset(new NotePlayer());
  replaced.Reset(new NotePlayer());
  VmHandleTable* table = GetVmHandleTable();
  const int32_t index = shared.HandleIndex();
  // The target's holder drops its own player, whose only count this was, and joins the source's
  // entry: the count there goes from 1 to 2.
  p2->copyDescriptor(handleCopy.Get(), handleSource.Get());
  EXPECT_EQ(replaced.Player(), shared.Player());
  EXPECT_EQ(table->CountOf(index), 2);
  EXPECT_EQ(g_deleted, 1);  // the copy's own object went
  // Source and target are the same holder here, so the count must neither rise nor fall; a copy
  // that only added would give 3.
  p2->copyDescriptor(handleSource.Get(), handleSource.Get());
  EXPECT_EQ(table->CountOf(index), 2);
  // Both holders are emptied before the descriptors go out of scope, so the deletion of the shared
  // player, the second in all, has happened when it is checked.
  replaced.Release();
  shared.Release();
  EXPECT_EQ(g_deleted, 2);
}

}  // namespace
}  // namespace engine
