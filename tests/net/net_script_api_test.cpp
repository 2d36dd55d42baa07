/*
 * Checks the layer that gives scripts the native networking classes, from the catalogue of member
 * hashes to live calls in a script VM. Most tests follow one path: Define loads a class into the
 * fixture's VM and sets that class's shared handle, NewObject creates an object with its native
 * part, and Call finds a member by hash and runs its thunk. Thunks, property accessors and
 * validators answer true when they refuse, and leave an error or a report in the VM. The handles
 * and the installed environment are shared by all tests, so the fixture puts them back after each
 * one.
 */
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>

#include "engine/hash.h"
#include "engine/script/script_environment.h"
#include "net/replication/replication_script_parts.h"
#include "net/session/peer_stats.h"
#include "net/session/session_script_parts.h"
#include "net/session/session_manager.h"
#include "net/session/session_settings.h"
#include "net/support/script/net_binding_detail.h"
#include "net/support/script/net_binding_tables.h"
#include "net/support/script/net_catalogue.h"
#include "net/support/script/net_class_handles.h"
#include "net/support/script/net_signatures.h"
#include "net/support/script/net_value_classes.h"
#include "platform/scriptvm/member_ref.h"
#include "platform/scriptvm/script_vm.h"
#include "tests/net/net_test_support.h"
#include "tests/support/test_files.h"

namespace engine {
namespace {

using namespace net_script;

// Class names whose NameHash (with the terminating zero) is a signature's
// class hash.
constexpr char kPeerAddressName[] = "Netasjaasnb";
constexpr char kLinkSampleName[] = "Netswdrahuj";
constexpr char kEntityHandleName[] = "Netqwlsabuj";
// Validators compare classes by this hash, so a test type must carry a name that hashes to the
// expected value. A mismatch stops the build instead of turning up as a refused argument.
static_assert(NameHash(kPeerAddressName) == 0x0341460fu);
static_assert(NameHash(kLinkSampleName) == 0x59b56a54u);
static_assert(NameHash(kEntityHandleName) == 0x9b80b340u);

class NetScriptApiTest : public ::testing::Test {
 protected:
  // Class handles are released through the installed environment, so the fixture's own is put in
  // place before a test defines anything.
  void SetUp() override { previous_ = SetScriptEnvironment(&environment_); }
  void TearDown() override {
    // The handles live outside the fixture and would otherwise still refer to classes of this VM
    // in the next test. They are released while vm_ and environment_ exist, and only then does the
    // previous environment return.
    SessionScriptClasses().ReleaseAll(&environment_, false);
    ReplicationScriptClasses().ReleaseAll(&environment_, false);
    SetScriptEnvironment(previous_);
  }
  // Creates an empty class and lets Script add its members and native part to it. The name matters
  // only where a validator checks the class; elsewhere a test may use any short name.
  template <class Script>
  ClassRef Define(const char* name) {
    ClassRef made = vm_.CreateClass(name);
    Script::Register(made.Get());
    return made;
  }
  ScriptRef NewObject(const ClassRef& scriptClass) {
    ScriptRef out;
    vm_.CreateObject(vm_.ObjectAllocator(), scriptClass, &out);
    return out;
  }
  // Calls a bound method by name hash through its thunk; the thunk's answer
  // (an error pending) in *failed.
  ScriptValue Call(ScriptObject* object, uint32_t member, std::initializer_list<ScriptValue> args = {},
                   bool* failed = nullptr) {
    // There is room for four values, so a call through this helper passes at most four arguments.
    ScriptValue argv[4];
    int32_t argc = 0;
    for (const ScriptValue& a : args) argv[argc++] = a;
    ScriptValue result;
    // The search starts in the scope of the object's own class, so the same hash can lead to
    // different thunks for different classes.
    const platform::VmMemberInfo info = vm_.FindMember(ScriptVm::ClassOfObject(object)->Scope(), member);
    EXPECT_EQ(info.kind, platform::VmMemberKind::Method) << std::hex << member;
    // A member that was not found has already failed the expectation above. The empty result is
    // returned without a call, and *failed keeps the value the caller gave it.
    if (info.thunk == nullptr) return result;
    const bool answer = vm_.CallThunk(info.thunk, object, argc, argv, &result);
    if (failed != nullptr) *failed = answer;
    return result;
  }

  // environment_ is built with the address of vm_, so vm_ is declared first and destroyed last of
  // the two.
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
};

// --- Catalogue and registration -------------------------------------------

// The host class holds one method past its design: StartHosting, by which
// the session script hosts.
TEST(NetCatalogueTest, ClassRowsMatchTheClassList) {
  struct Counts {
    uint32_t hash;
    int32_t methods, properties, scriptMembers;
  };
  // The rows stand in the order of Classes(), since the loop compares by position. Adding or
  // moving a class there means the same change here and new totals at the end of the test.
  const Counts expected[] = {
      {0x016f95c4u, 0, 0, 0},  {0x0341460fu, 5, 1, 0},  {0x59b56a54u, 2, 4, 0},  {0x2f1fbf26u, 4, 0, 0},
      {0x84a9f07au, 12, 0, 3}, {0x53e848a7u, 6, 0, 0},  {0xf1dd24ddu, 3, 0, 0},  {0x98932e95u, 6, 0, 0},
      {0x1105db87u, 11, 1, 3}, {0x90fa4543u, 4, 0, 0},  {0x53c84380u, 4, 1, 1},  {0xb67c1ca9u, 4, 0, 0},
      {0xe5788a6cu, 0, 0, 0},  {0xaff45026u, 0, 0, 0},  {0x28065f67u, 0, 3, 0},  {0xfbdee776u, 0, 1, 1},
      {0xf92012cdu, 5, 11, 1}, {0x5d80f489u, 1, 4, 0},  {0x8319a301u, 0, 1, 0},  {0x694d82ebu, 0, 1, 0},
      {0xd3be287au, 0, 2, 0},  {0x446e9fc1u, 0, 2, 0},  {0xb72f2d55u, 8, 14, 1}, {0xd0d208a4u, 0, 19, 0},
      {0x8045f2f4u, 3, 5, 0},  {0x6acfbbf7u, 0, 6, 0},  {0xa124f67fu, 0, 3, 0},  {0xba7eb9c2u, 0, 1, 0},
      {0xc51b8f4cu, 7, 0, 2},  {0x3e52a231u, 2, 1, 0},
  };
  ASSERT_EQ(std::size(expected), static_cast<size_t>(kClassCount));
  // nonEmpty counts classes with at least one row: three of the 30 have none, which leaves 27. The
  // three kind counters count a class once for each kind of row it has, so a class with 11
  // methods, 1 property and 3 script members adds one to each.
  int32_t nonEmpty = 0, memberKinds = 0, methodKinds = 0, propertyKinds = 0, methods = 0, flagZero = 0;
  for (int32_t i = 0; i < kClassCount; ++i) {
    const ClassInfo& info = Classes()[i];
    SCOPED_TRACE(::testing::Message() << std::hex << info.hash);
    EXPECT_EQ(info.hash, expected[i].hash);
    Counts got{info.hash, 0, 0, 0};
    // A new set for each class: two classes may share a member hash, but one class may not hold it
    // twice.
    std::set<uint32_t> seen;
    for (int32_t k = 0; k < info.rowCount; ++k) {
      const MemberRow& row = info.rows[k];
      EXPECT_TRUE(seen.insert(row.hash).second) << "a member twice in one class";
      if (row.kind == RowKind::Method) {
        ++got.methods;
        EXPECT_NE(row.validator, nullptr);
      }
      if (row.kind == RowKind::Property) {
        ++got.properties;
        if (row.flags == 0) ++flagZero;
      }
      if (row.kind == RowKind::ScriptMember) ++got.scriptMembers;
    }
    EXPECT_EQ(got.methods, expected[i].methods);
    EXPECT_EQ(got.properties, expected[i].properties);
    EXPECT_EQ(got.scriptMembers, expected[i].scriptMembers);
    methods += got.methods;
    nonEmpty += info.rowCount > 0;
    memberKinds += got.scriptMembers > 0;
    methodKinds += got.methods > 0;
    propertyKinds += got.properties > 0;
  }
  EXPECT_EQ(nonEmpty, 27);
  // 7 classes with script members, 17 with methods and 19 with properties make 43.
  EXPECT_EQ(memberKinds + methodKinds + propertyKinds, 43);
  EXPECT_EQ(memberKinds, 7);
  EXPECT_EQ(methodKinds, 17);
  EXPECT_EQ(propertyKinds, 19);
  EXPECT_EQ(methods, 87);
  EXPECT_EQ(flagZero, 14);
  // This one function hash stands in two rows of the table, so a hash alone does not pick out a
  // single binder.
  int32_t doubled = 0;
  for (int32_t i = 0; i < kBinderCount; ++i) doubled += Functions()[i].hash == 0x65f289f3u;
  EXPECT_EQ(doubled, 2);
}

TEST_F(NetScriptApiTest, LoadingTwiceKeepsOneTableAndPointsTheHandleAtTheLastClass) {
  const ClassRef first = Define<PeerAddressScript>("A");
  // The table belongs to the class hash and not to the script class, so the second load must find
  // this same one. The handle, in contrast, moves on to the newest class.
  ScriptBindingTable* table = NetBindingTable(PeerAddressClassHash);
  const ClassRef second = Define<PeerAddressScript>("B");
  EXPECT_EQ(NetBindingTable(PeerAddressClassHash), table);
  EXPECT_EQ(PeerAddressScript::Handle().Get().Get(), second.Get());
  // Five methods and one property, as in the catalogue. A second load that added its rows again
  // would give 12.
  EXPECT_EQ(table->EntryCount(), 6);
  EXPECT_EQ(vm_.MemberCount(first->Scope()), 6);
  EXPECT_EQ(vm_.MemberCount(second->Scope()), 6);
  // The same member hash in another class is that class's own thunk.
  const ClassRef sample = Define<LinkSampleScript>("S");
  EXPECT_NE(vm_.FindMember(first->Scope(), 0x52ddb65fu).thunk, vm_.FindMember(sample->Scope(), 0x52ddb65fu).thunk);
  // A hash outside the catalogue gives null, which differs from the empty table of a class without
  // members.
  EXPECT_EQ(NetBindingTable(0x12345678u), nullptr);
}

TEST_F(NetScriptApiTest, MemberlessClassesGetTheirPartHookAndAnEmptyTable) {
  const ClassRef markers[] = {Define<SessionMarkerAScript>("A"), Define<SessionMarkerBScript>("B"),
                              Define<SessionMarkerCScript>("C")};
  const uint32_t hashes[] = {SessionMarkerAClassHash, SessionMarkerBClassHash, SessionMarkerCClassHash};
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Even without members, registration has to reserve room for the native holder; otherwise new
    // objects of the class would have no native part.
    EXPECT_EQ(markers[i]->NativeSize(), NativeHolderSize);
    EXPECT_EQ(vm_.MemberCount(markers[i]->Scope()), 0);
    ScriptBindingTable* table = NetBindingTable(hashes[i]);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->EntryCount(), 0);
  }
  ScriptRef a = NewObject(markers[0]);
  ScriptRef c = NewObject(markers[2]);
  EXPECT_NE(SessionMarkerAScript::NativeOf(a.Get()), nullptr);
  EXPECT_NE(SessionMarkerCScript::NativeOf(c.Get()), nullptr);
}

TEST_F(NetScriptApiTest, ScriptMemberSlotsHoldTheInvalidHandleUntilDeclared) {
  // A table of the test's own, so its slots can be looked at before they are applied to a class.
  NetTable table;
  FillBindingTable(table, *FindClass(ClientReplicaClassHash));
  // Every member has an entry; the three script members keep rows 12-14.
  ASSERT_EQ(table.EntryCount(), 15);
  // Filling the table declares nothing in a VM, so the script members have no handle yet. The
  // invalid value keeps an undeclared member from being taken for a real one.
  for (int32_t row : {12, 13, 14}) EXPECT_EQ(table.HandleAt(NetTable::Slot(row)), InvalidMemberHandle);
  const ClassRef replica = vm_.CreateClass("R");
  // Applying the table declares its members in the class and writes the handles they get back into
  // the slots.
  ASSERT_TRUE(ScriptVm::ApplyBindingTable(&table, replica.Get()));
  EXPECT_EQ(table.HandleAt(NetTable::Slot(12)), vm_.FindMember(replica->Scope(), 0xc649fda9u).handle);
  EXPECT_NE(table.HandleAt(NetTable::Slot(12)), InvalidMemberHandle);
  // Looking a member up by hash must lead to the same slot as its row number, here row 14.
  EXPECT_EQ(table.MemberHandleOf(0xc1617b14u), table.HandleAt(NetTable::Slot(14)));
}

TEST_F(NetScriptApiTest, SelfReferenceHooksPointAtTheirOwnObject) {
  ScriptRef host = NewObject(Define<HostReplicaScript>("H"));
  ASSERT_NE(HostReplicaScript::NativeOf(host.Get()), nullptr);
  // The native part can reach its script object only through this weak reference, so it has to be
  // set by the time creation returns.
  EXPECT_EQ(HostReplicaScript::NativeOf(host.Get())->weakSelf.Get(), host.Get());
  ScriptRef record = NewObject(Define<LinkedFloatRecord6Script>("E"));
  ASSERT_NE(LinkedFloatRecord6Script::NativeOf(record.Get()), nullptr);
  EXPECT_EQ(LinkedFloatRecord6Script::NativeOf(record.Get())->weakSelf.Get(), record.Get());
}

TEST_F(NetScriptApiTest, GlobalFunctionBindersBindWhatHasAThunk) {
  EXPECT_EQ(RegisterGlobalFunctions(&environment_, Registrar::Session), SessionManager::kGlobalFunctionCount);
  // Without an environment nothing is registered, and the answer is a count of 0.
  EXPECT_EQ(RegisterGlobalFunctions(nullptr, Registrar::Session), 0);
  // Registering only adds handlers to the environment. The functions appear in the global scope
  // once this has run, so it comes before the lookups.
  environment_.BindGlobalFunctions();
  const platform::VmMemberInfo make = vm_.FindMember(environment_.GlobalScope(), kMakeUniqueFilePathHash);
  EXPECT_EQ(make.kind, platform::VmMemberKind::Method);
  EXPECT_EQ(make.checker, &CheckStringStringString);
  EXPECT_EQ(vm_.FindMember(environment_.GlobalScope(), kNewLocalPeerAddressHash).checker, &CheckPeerAddress);
  UnregisterGlobalFunctions(&environment_, Registrar::Session);
  EXPECT_EQ(environment_.HandlerCount(kMakeUniqueFilePathHash), 0);
  // The session's binders are the catalogue's, in the session's order.
  int32_t session = 0;
  for (int32_t i = 0; i < kBinderCount; ++i) {
    if (Functions()[i].registrar != Registrar::Session) continue;
    // Guards the index below: a surplus Session row in the catalogue stops the test here instead
    // of reading past the array. The comparison after the loop catches the opposite case, too few
    // rows.
    ASSERT_LT(session, SessionManager::kGlobalFunctionCount);
    EXPECT_EQ(Functions()[i].hash, SessionManager::kGlobalFunctions[session++]);
  }
  EXPECT_EQ(session, SessionManager::kGlobalFunctionCount);
}

// --- Validators --------------------------------------------------------------

TEST_F(NetScriptApiTest, ValidatorsReportTheFirstMismatchResultBeforeArguments) {
  const ScriptType peer = ScriptType::Object(kPeerAddressName);
  const ScriptType other = ScriptType::Object("Other");
  // Has the peer address's class name but another type kind. A parameter that takes any object
  // accepts it; one that asks for the peer address class refuses it in spite of the name.
  ScriptType otherKind(ScriptTypeKind::OtherObject, kPeerAddressName);
  const ScriptType handle = ScriptType::Object(kEntityHandleName);
  const ScriptType ref = ScriptType::Object(platform::kMemberRefClassName);
  // index is the zero-based position of the refused argument, or -1 when the report is not about
  // an argument. For a case that is accepted, kind and index are not compared.
  struct Case {
    const char* what;
    ScriptSignatureChecker checker;
    ScriptType result;
    std::vector<ScriptType> arguments;
    bool refused;
    platform::VmReportKind kind;
    int32_t index;
  };
  using K = platform::VmReportKind;
  // Validators check the argument count, then the result, then the arguments from left to right,
  // and stop at the first mismatch. "count first" has a wrong result as well and reports only the
  // count; "only the first" has two wrong arguments and reports index 0.
  const Case cases[] = {
      {"fits", &CheckBoolPeerAddress, ScriptType::Bool(), {peer}, false, K::ArgumentType, -1},
      {"result before arguments", &CheckVoidString, ScriptType::Int(), {ScriptType::Int()}, true, K::ResultType, -1},
      {"count first", &CheckVoidString, ScriptType::Int(), {}, true, K::CallSiteArgumentCount, -1},
      {"kind 10 is an int", &CheckVoidInt, ScriptType::Void(), {ScriptType::Enum("E")}, false, K::ArgumentType, -1},
      {"kind 8 is an object", &CheckVoidObject, ScriptType::Void(), {otherKind}, false, K::ArgumentType, -1},
      {"kind 8 is no class", &CheckVoidPeerAddress, ScriptType::Void(), {otherKind}, true, K::ArgumentType, 0},
      {"another class", &CheckBoolPeerAddress, ScriptType::Bool(), {other}, true, K::ArgumentType, 0},
      {"only the first", &CheckVoidObjectInt, ScriptType::Void(), {ScriptType::Int(), ScriptType::Bool()}, true,
       K::ArgumentType, 0},
      {"ref", &CheckVoidObjectRef, ScriptType::Void(), {peer, ref}, false, K::ArgumentType, -1},
      {"no ref", &CheckVoidRef, ScriptType::Void(), {peer}, true, K::ArgumentType, 0},
      {"shared pair step", &CheckStringStringString, ScriptType::String(), {ScriptType::String(), ScriptType::Int()},
       true, K::ArgumentType, 1},
      {"pair step after the result", &CheckStringStringString, ScriptType::Int(),
       {ScriptType::Int(), ScriptType::Int()}, true, K::ResultType, -1},
      {"five arguments", &CheckMarkerAFourHandlesString, ScriptType::Object("Nethtxsbbjr"),
       {handle, handle, handle, handle, ScriptType::String()}, false, K::ArgumentType, -1},
      {"five arguments, the string", &CheckMarkerAFourHandlesString, ScriptType::Object("Nethtxsbbjr"),
       {handle, handle, handle, handle, handle}, true, K::ArgumentType, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reports add up in the VM, so they are cleared for each case to make the count of exactly one
    // meaningful.
    vm_.ClearRecords();
    ScriptCheckContext context(&vm_, &c.result, c.arguments.data(), static_cast<int32_t>(c.arguments.size()));
    EXPECT_EQ(c.checker(&context), c.refused);
    ASSERT_EQ(vm_.ReportCount(), c.refused ? 1 : 0);
    if (c.refused) {
      EXPECT_EQ(vm_.Report(0).kind, c.kind);
      EXPECT_EQ(vm_.Report(0).index, c.index);
    }
  }
  for (ScriptSignatureChecker checker : kSignatures) EXPECT_NE(checker, nullptr);
}

// --- Value classes -------------------------------------------------------------

TEST_F(NetScriptApiTest, PeerAddressSignedPropertyAndTests) {
  ScriptRef address = NewObject(Define<PeerAddressScript>(kPeerAddressName));
  PeerRef* value = PeerAddressScript::NativeOf(address.Get());
  ASSERT_NE(value, nullptr);
  struct Case {
    int32_t set;
    uint8_t kind;
    uint32_t id;
  };
  // One signed property carries both fields. A negative number means kind 0 with the magnitude as
  // id, so -5 becomes {0, 5}; zero and above mean kind 1, so 7 becomes {1, 7}. Zero falls on the
  // handle side, and reading must give back the number that was set.
  for (const Case& c : {Case{-5, 0, 5}, Case{7, 1, 7}, Case{0, 1, 0}}) {
    SCOPED_TRACE(c.set);
    ScriptValue v = ScriptValue::FromInt(c.set);
    EXPECT_FALSE(vm_.SetProperty(address.Get(), 0xc0b8b1d4u, &v));
    EXPECT_EQ(value->isHandle, c.kind);
    EXPECT_EQ(value->value, c.id);
    ScriptValue read;
    EXPECT_FALSE(vm_.GetProperty(address.Get(), 0xc0b8b1d4u, &read));
    EXPECT_EQ(read.AsInt(), c.set);
    EXPECT_EQ(Call(address.Get(), 0x7a22b111u).AsBool(), c.kind != 0);
  }
  // The value 0xffffffff stands for no peer under either kind, so the validity test must not look
  // at the kind alone.
  for (uint8_t kind : {0, 1}) {
    *value = PeerRef{kind, 0xffffffffu};
    EXPECT_FALSE(Call(address.Get(), 0x52ddb65fu).AsBool());
    EXPECT_EQ(*Call(address.Get(), 0x74ad8f19u).AsString(), "no peer");
  }
  *value = PeerRef{1, 3u * 32u + 4u};
  // The id is 3 * 32 + 4 = 100. The text shows the remainder by 32 first and the quotient second,
  // hence 4:3.
  EXPECT_TRUE(Call(address.Get(), 0x52ddb65fu).AsBool());
  EXPECT_EQ(*Call(address.Get(), 0x74ad8f19u).AsString(), "connection 4:3");
  ScriptValue copy = Call(address.Get(), 0x996d0f52u);
  ASSERT_NE(copy.AsObject(), nullptr);
  // The method must give a new object: if it returned the same one, a later change to the copy
  // would change the original too.
  EXPECT_NE(copy.AsObject(), address.Get());
  EXPECT_EQ(PeerAddressScript::NativeOf(copy.AsObject())->value, value->value);
}

TEST_F(NetScriptApiTest, PeerAddressEqualityAndADestroyedArgument) {
  const ClassRef addresses = Define<PeerAddressScript>(kPeerAddressName);
  ScriptRef a = NewObject(addresses);
  ScriptRef b = NewObject(addresses);
  *PeerAddressScript::NativeOf(a.Get()) = PeerRef{1, 9};
  *PeerAddressScript::NativeOf(b.Get()) = PeerRef{1, 9};
  // Starts as true, so the expectation below holds only if the call really wrote its answer.
  bool failed = true;
  EXPECT_TRUE(Call(a.Get(), 0x1574e16au, {ScriptValue::FromObject(b.Get())}, &failed).AsBool());
  EXPECT_FALSE(failed);
  // Both addresses keep the value 9 but now differ in kind, which is enough to make them unequal.
  PeerAddressScript::NativeOf(b.Get())->isHandle = 0;
  EXPECT_FALSE(Call(a.Get(), 0x1574e16au, {ScriptValue::FromObject(b.Get())}).AsBool());
  // The script object is still referenced by b, but its native part is gone. The call must then
  // raise exactly one error and still return a Bool, false, so the caller finds the type that the
  // signature promises.
  vm_.KillObject(b.Get());
  const int32_t errorsBefore = vm_.ErrorCount();
  ScriptValue result = Call(a.Get(), 0x1574e16au, {ScriptValue::FromObject(b.Get())}, &failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(vm_.ErrorCount(), errorsBefore + 1);
  EXPECT_TRUE(result.Is(ScriptValueTag::Bool));
  EXPECT_FALSE(result.AsBool());
}

TEST_F(NetScriptApiTest, LinkSampleFieldsAndFreshness) {
  nettest::ManualClock clock;
  // With an interval of 0 and keep-forever off, a sample is fresh only in the millisecond it was
  // received.
  nettest::IntSetting interval(session_settings::StatsIntervalMs, 0);
  nettest::SettingScope<BoolVariable, bool> forever(session_settings::KeepStatsForever, false);
  ScriptRef sample = NewObject(Define<LinkSampleScript>(kLinkSampleName));
  LinkSample* entry = LinkSampleScript::NativeOf(sample.Get());
  ASSERT_NE(entry, nullptr);
  ScriptValue v = ScriptValue::FromFloat(2.5f);
  EXPECT_FALSE(vm_.SetProperty(sample.Get(), 0xd351b4dau, &v));
  EXPECT_EQ(entry->hostValue, 2.5f);
  entry->linkValue = 4.0f;
  ScriptValue read;
  vm_.GetProperty(sample.Get(), 0x09f268dau, &read);
  EXPECT_EQ(read.AsFloat(), 4.0f);
  // The host and link values are already set at this point and do not count for this method; a
  // non-zero wideValue does.
  EXPECT_FALSE(Call(sample.Get(), 0xd526088au).AsBool());
  entry->wideValue = 3;
  EXPECT_TRUE(Call(sample.Get(), 0xd526088au).AsBool());

  entry->valid = 1;
  entry->receivedMs = static_cast<uint32_t>(GetTransportTimeMs());
  ScriptValue time;
  vm_.GetProperty(sample.Get(), 0x9ca9ed6cu, &time);
  // Scripts read the unsigned time as a signed int, so it is cast back before comparing. A time of
  // 0x80000000 or more shows up negative in a script.
  EXPECT_EQ(static_cast<uint32_t>(time.AsInt()), entry->receivedMs);
  EXPECT_TRUE(Call(sample.Get(), 0x52ddb65fu).AsBool());
  clock.Advance(1);
  EXPECT_FALSE(Call(sample.Get(), 0x52ddb65fu).AsBool()) << "with interval 0 only its own millisecond";
  // Turning this setting on lifts the age limit, so the sample that has just gone stale is fresh
  // again.
  nettest::SettingScope<BoolVariable, bool> keep(session_settings::KeepStatsForever, true);
  EXPECT_TRUE(Call(sample.Get(), 0x52ddb65fu).AsBool());
}

TEST_F(NetScriptApiTest, TextBufferAssignsAppendsAndReads) {
  ScriptRef text = NewObject(Define<TextBufferScript>("T"));
  EXPECT_FALSE(Call(text.Get(), 0x96ff62f5u).AsBool());
  Call(text.Get(), 0x644631d9u, {ScriptValue::FromString("ab")});
  Call(text.Get(), 0x812b4bf3u, {ScriptValue::FromString("cd")});
  EXPECT_EQ(*Call(text.Get(), 0x6c922633u).AsString(), "abcd");
  EXPECT_TRUE(Call(text.Get(), 0x96ff62f5u).AsBool());
  // A second assignment replaces the text, where the append before it had added to it.
  Call(text.Get(), 0x644631d9u, {ScriptValue::FromString("x")});
  EXPECT_EQ(*TextBufferScript::NativeOf(text.Get()), "x");
}

TEST_F(NetScriptApiTest, LocalPeerAddressesSkipZero) {
  const ClassRef addresses = Define<PeerAddressScript>(kPeerAddressName);
  // The counter is shared by the whole process. It is saved here and put back at the end so that
  // later tests go on from where it was.
  const uint32_t saved = LocalIdCounter();
  // The next step would wrap to 0, which is not given out as an id, so the new address gets 1 and
  // the following id is 2.
  LocalIdCounter() = 0xffffffffu;
  ScriptValue result;
  // A global function has no self, so the thunk is called with a null object.
  EXPECT_FALSE(vm_.CallThunk(&NewLocalPeerAddressThunk, nullptr, 0, nullptr, &result));
  const PeerRef* made = PeerAddressScript::NativeOf(result.AsObject());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->isHandle, 0);
  EXPECT_EQ(made->value, 1u);
  EXPECT_EQ(NextLocalPeerId(), 2u);
  LocalIdCounter() = saved;
}

// --- The thunk protocol --------------------------------------------------------

int32_t g_countSeen = 0;
void CountArgument(ScriptHostReplica*, NetCall& call) {
  ScriptObject* object = call.Ref(0);
  g_countSeen = object != nullptr ? object->refCount : -1;
  call.ReturnInt(7);
}
// The 1 is the number of arguments the thunk insists on before it calls CountArgument.
constexpr ScriptMethodThunk kHostThunk = &MethodThunk<HostReplicaScript, 1, &CountArgument>;

// A small value type of the test's own, with one object field and one int field to try the
// property accessors on. Both start out empty.
struct HeldObject {
  ScriptRef object;
  int32_t number = 0;
};
using HeldObjectScript = NativeScriptClass<ValueClassTraits<HeldObject, 0x00c0ffeeu>>;

TEST_F(NetScriptApiTest, ThunksCheckCountThenSelfAndReleaseRefsAfterTheCall) {
  const ClassRef hostClass = Define<HostReplicaScript>("H");
  ScriptRef host = NewObject(hostClass);
  ScriptRef argument = NewObject(vm_.CreateClass("Plain"));
  ScriptValue argv[1] = {ScriptValue::FromObject(argument.Get())};
  // Taken after argv is built, so the value's own hold on the object is already counted and the
  // difference of one comes from the thunk alone.
  const int32_t before = argument->refCount;
  ScriptValue result;
  EXPECT_FALSE(vm_.CallThunk(kHostThunk, host.Get(), 1, argv, &result));
  EXPECT_EQ(g_countSeen, before + 1) << "held while the call runs";
  EXPECT_EQ(argument->refCount, before) << "and released after it";
  EXPECT_EQ(result.AsInt(), 7);

  // A wrong count is reported before the missing native part is looked at.
  ScriptRef bare = NewObject(vm_.CreateClass("Bare"));
  vm_.ClearRecords();
  // This call is wrong twice, with no arguments and no native part, and only the count may be
  // reported.
  EXPECT_TRUE(vm_.CallThunk(kHostThunk, bare.Get(), 0, nullptr, &result));
  ASSERT_EQ(vm_.ReportCount(), 1);
  EXPECT_EQ(vm_.Report(0).kind, platform::VmReportKind::ArgumentCount);
  // A held interface with no object behind it is a bad self.
  ScriptNativePart* part = host->NativePart();
  // word is a void pointer to the ReplicaScriptSide base inside the native. The cast has to go
  // back through that type, because casting straight to ScriptHostReplica would skip the base's
  // offset.
  auto* native = static_cast<ScriptHostReplica*>(static_cast<ReplicaScriptSide*>(part->word));
  part->word = nullptr;
  // With word cleared, the script object no longer leads to the native, so the count it held is
  // given back here by hand.
  ScriptHostReplica::Release(native);
  vm_.ClearRecords();
  EXPECT_TRUE(vm_.CallThunk(kHostThunk, host.Get(), 1, argv, &result));
  ASSERT_EQ(vm_.ReportCount(), 1);
  EXPECT_EQ(vm_.Report(0).kind, platform::VmReportKind::BadSelf);
}

TEST_F(NetScriptApiTest, PropertyAccessorsReportABadSelfAndObjectSettersTakeOnlyObjects) {
  constexpr ScriptPropertyThunk get = kObjectGetter<HeldObjectScript, &HeldObject::object>;
  constexpr ScriptPropertyThunk set = kObjectSetter<HeldObjectScript, &HeldObject::object>;
  constexpr ScriptPropertyThunk setNumber = kIntSetter<HeldObjectScript, &HeldObject::number>;
  const ClassRef recordClass = Define<HeldObjectScript>("Held");
  ScriptRef record = NewObject(recordClass);
  HeldObject* held = HeldObjectScript::NativeOf(record.Get());
  ASSERT_NE(held, nullptr);
  ScriptRef target = NewObject(vm_.CreateClass("Target"));
  ScriptValue value = ScriptValue::FromObject(target.Get());
  EXPECT_FALSE(set(&vm_, record.Get(), 1, &value));
  EXPECT_EQ(held->object.Get(), target.Get());
  ScriptValue notAnObject = ScriptValue::FromInt(0x1234);
  // An int is refused with an error pending. The old object stays in the field, and the error is
  // cleared before the next setter runs.
  EXPECT_TRUE(set(&vm_, record.Get(), 1, &notAnObject));
  EXPECT_EQ(held->object.Get(), target.Get()) << "the field is kept";
  vm_.ClearError();
  ScriptValue empty;
  // An empty value is not an error, unlike an int: it is how a script clears an object field.
  EXPECT_FALSE(set(&vm_, record.Get(), 1, &empty));
  EXPECT_EQ(held->object.Get(), nullptr);
  // Int setters store the payload bits as they are.
  ScriptValue asFloat = ScriptValue::FromFloat(1.0f);
  EXPECT_FALSE(setNumber(&vm_, record.Get(), 1, &asFloat));
  // 0x3f800000 is the bit pattern of 1.0f. A setter that converted the number would have stored 1.
  EXPECT_EQ(held->number, 0x3f800000);
  // No native part: a bad self, as for methods.
  ScriptRef bare = NewObject(vm_.CreateClass("Bare"));
  vm_.ClearRecords();
  ScriptValue out;
  EXPECT_TRUE(get(&vm_, bare.Get(), 0, &out));
  ASSERT_EQ(vm_.ReportCount(), 1);
  EXPECT_EQ(vm_.Report(0).kind, platform::VmReportKind::BadSelf);
}

TEST_F(NetScriptApiTest, TheObjectFormAnswersForADestroyedObjectTheReferenceFormDoesNot) {
  const ClassRef addresses = Define<PeerAddressScript>(kPeerAddressName);
  ScriptRef address = NewObject(addresses);
  EXPECT_NE(NativeOfRef<PeerAddressScript>(&address), nullptr);
  // Sets only the flag and leaves the native part in place, which lets the two forms be told
  // apart. A real KillObject would take the native away as well.
  address->flags |= ScriptObject::DestroyedFlag;
  EXPECT_NE(NativeOf<PeerAddressScript>(address.Get()), nullptr);
  EXPECT_EQ(NativeOfRef<PeerAddressScript>(&address), nullptr);
  // The flag is taken off again so that the object is released in the normal way. The cast is
  // needed because ~ yields an int.
  address->flags &= static_cast<uint16_t>(~ScriptObject::DestroyedFlag);
  const ScriptRef none;
  EXPECT_EQ(NativeOfRef<PeerAddressScript>(&none), nullptr);
  // An interface held inside its native steps back to the native's start.
  ScriptRef host = NewObject(Define<HostReplicaScript>("H"));
  ScriptNativePart* part = host->NativePart();
  ScriptHostReplica* native = NativeOf<HostReplicaScript>(host.Get());
  ASSERT_NE(native, nullptr);
  // word holds the address of the interface, which need not be the native's own address. NativeOf
  // makes up for that offset, so both sides name the same object.
  EXPECT_EQ(part->word, static_cast<void*>(static_cast<ReplicaScriptSide*>(native)));
}

// --- Class handles ------------------------------------------------------------

TEST_F(NetScriptApiTest, HandleReleaseUnregistersAndEmptiesTheHandle) {
  // A handle that was never set: only the loader goes.
  PeerAddressScript::RegisterWith(&environment_);
  ASSERT_EQ(environment_.HandlerCount(PeerAddressClassHash), 1);
  ReleaseClassHandle(PeerAddressClassHash);
  EXPECT_EQ(environment_.HandlerCount(PeerAddressClassHash), 0);
  EXPECT_FALSE(PeerAddressScript::Handle().IsSet());

  // Without the global environment the handle stays until released in one.
  const ClassRef addresses = Define<PeerAddressScript>(kPeerAddressName);
  SetScriptEnvironment(nullptr);
  // This form works through the installed environment and does nothing without one. The In form is
  // given its environment and can release the handle regardless.
  ReleaseClassHandle(PeerAddressClassHash);
  EXPECT_TRUE(PeerAddressScript::Handle().IsSet());
  ReleaseClassHandleIn(&environment_, PeerAddressClassHash);
  EXPECT_FALSE(PeerAddressScript::Handle().IsSet());
  // Put back before the next part, whose release goes through the installed environment again, as
  // does the fixture's teardown.
  SetScriptEnvironment(&environment_);

  // A block another reference shares stays alive; the handle is emptied.
  const ClassRef views = Define<ConnectionViewScript>("V");
  // This copy shares the handle's reference block, so releasing the handle may drop its own count
  // but must not clear the block.
  WeakRef shared = ConnectionViewScript::Handle().ref;
  ReleaseClassHandle(ConnectionViewClassHash);
  EXPECT_FALSE(ConnectionViewScript::Handle().IsSet());
  EXPECT_EQ(shared.GetAs<ScriptClass>(), views.Get());
  EXPECT_EQ(HandleOfClass(0x12345678u), nullptr);
  // Putting the list into a set drops duplicates, so equal sizes prove that no class is listed for
  // release twice.
  std::set<uint32_t> distinct(std::begin(kReleasedHandleClasses), std::end(kReleasedHandleClasses));
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kReleasedHandleCount));
  for (uint32_t hash : kReleasedHandleClasses) EXPECT_NE(HandleOfClass(hash), nullptr) << std::hex << hash;
}

TEST_F(NetScriptApiTest, ObjectsOfAHandleOrACopiedValue) {
  // Filled with its own address, a value that is not null and is not used as an object, so the
  // null seen below must have been written by the call.
  ScriptObject* made = reinterpret_cast<ScriptObject*>(&made);
  const int32_t creations = vm_.CreationCount();
  EXPECT_EQ(*NewScriptObjectOfHandle(RemoteNetObjectClassHash, &made), nullptr) << "no class behind the handle";
  EXPECT_EQ(vm_.CreationCount(), creations);
  const ClassRef remote = Define<RemoteNetObjectScript>("R");
  // The call returns the address of the slot it filled, hence the dereference. Adopt takes over
  // the new object's reference, so the object goes away with this variable.
  ScriptRef object = ScriptRef::Adopt(*NewScriptObjectOfHandle(RemoteNetObjectClassHash, &made));
  ASSERT_NE(object.Get(), nullptr);
  EXPECT_NE(RemoteNetObjectScript::NativeOf(object.Get()), nullptr);

  const ClassRef addresses = Define<PeerAddressScript>(kPeerAddressName);
  const PeerRef value{1, 77};
  // Creates the object from a given class instead of a class hash and copies value into its native
  // part.
  ScriptRef copy = ScriptRef::Adopt(*NewScriptObjectWith<PeerAddressScript>(&made, &addresses, &value));
  ASSERT_NE(PeerAddressScript::NativeOf(copy.Get()), nullptr);
  EXPECT_EQ(PeerAddressScript::NativeOf(copy.Get())->value, 77u);
}

TEST_F(NetScriptApiTest, TimelinesTellTheirOwnerThroughTheDeclaredChangeMember) {
  // Notifications run in the installed VM, so the fixture's VM stands in for the duration of the
  // calls and the previous one is put back afterwards.
  ScriptVm* previousVm = SetScriptVm(&vm_);
  const ClassRef notifiers = Define<StateNotifierScript>("N");
  EXPECT_NE(TimelineChangedMemberHandle(), InvalidMemberHandle);
  EXPECT_EQ(TimelineChangedMemberHandle(), vm_.FindMember(notifiers->Scope(), TimelineChangedMemberHash).handle);
  int32_t heard = 0;
  // The class only declares the member; this gives it a body. Returning false tells the VM that no
  // error is pending.
  ASSERT_TRUE(vm_.ImplementMember(notifiers->Scope(), TimelineChangedMemberHash,
                                  [&heard](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                                    ++heard;
                                    return false;
                                  }));
  ScriptRef notifier = NewObject(notifiers);
  StateNotifier* native = StateNotifierScript::NativeOf(notifier.Get());
  ASSERT_NE(native, nullptr);
  native->NotifyChanged();
  // notifyScript starts as 0, so the first call must not reach the script.
  EXPECT_EQ(heard, 0) << "notifying is off";
  native->notifyScript = 1;
  native->NotifyChanged();
  EXPECT_EQ(heard, 1);
  SetScriptVm(previousVm);
  // The smoothing receiver's teleport notification likewise.
  const ClassRef receivers = Define<SmoothingReceiverScript>("S");
  // This compares handles and calls nothing, so it works after the previous VM is back.
  EXPECT_EQ(TeleportMemberHandle(), vm_.FindMember(receivers->Scope(), TeleportMemberHash).handle);
  EXPECT_NE(TeleportMemberHandle(), InvalidMemberHandle);
}

// A value to be sent tells its owner through the same member when a script's
// write changes it (NaN on either side is no change), and is marked and
// flagged written by every write; a staged copy goes back through the same
// setter.
TEST_F(NetScriptApiTest, SentValuesTellTheirOwnerOfAChangeAndSetAStagedCopyBack) {
  ScriptVm* previousVm = SetScriptVm(&vm_);
  const ClassRef notifiers = Define<StateNotifierScript>("N");
  int32_t heard = 0;
  ASSERT_TRUE(vm_.ImplementMember(notifiers->Scope(), TimelineChangedMemberHash,
                                  [&heard](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                                    ++heard;
                                    return false;
                                  }));
  ScriptRef owner = NewObject(notifiers);
  SentFloat sent;
  // The value finds whom to tell through weakSelf. Here it points at the notifier, whose class has
  // the implemented change member.
  AssignWeak(&sent.weakSelf, owner.Get());
  sent.notifyScript = 1;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Step {
    float set;
    int32_t heardAfter;
  };
  // From 0, writing 2 is a change. Writing 2 again is none, nor is 2 to NaN or NaN to 3, so the
  // count stays at 1 until 3 becomes 4.
  const Step steps[] = {{2.0f, 1}, {2.0f, 1}, {nan, 1}, {3.0f, 1}, {4.0f, 2}};
  for (const Step& step : steps) {
    // Both marks are cleared before each write, so a write that changes nothing still has to set
    // them itself.
    sent.dirty = 0;
    sent.changed = 0;
    sent.SetFromScript(step.set);
    EXPECT_EQ(heard, step.heardAfter) << step.set;
    EXPECT_EQ(sent.dirty, 1) << "every write is sent";
    EXPECT_EQ(sent.changed, 1);
  }

  EXPECT_EQ(sent.ApplyStaged(), 0) << "nothing staged";
  EXPECT_EQ(sent.value, 4.0f);
  // Stages the current 4. Writing 7 is the third change heard, and applying the staged copy brings
  // back 4 as the fourth.
  sent.StageValue();
  sent.SetFromScript(7.0f);
  EXPECT_EQ(heard, 3);
  // Cleared so that the check after ApplyStaged shows whether applying marks the value. The 7
  // written just before had set it.
  sent.dirty = 0;
  EXPECT_EQ(sent.ApplyStaged(), 1);
  EXPECT_EQ(sent.value, 4.0f);
  EXPECT_EQ(heard, 4) << "the staged copy goes through the notifying setter";
  EXPECT_EQ(sent.dirty, 0) << "setting a staged copy back does not mark for sending";

  sent.notifyScript = 0;
  sent.SetFromScript(9.0f);
  EXPECT_EQ(heard, 4) << "notifying is off";

  SentFlag flag;
  AssignWeak(&flag.weakSelf, owner.Get());
  flag.notifyScript = 1;
  flag.SetFromScript(1);
  // The flag goes from 0 to 1 only once, so the two writes raise the count by one, to 5.
  flag.SetFromScript(1);
  EXPECT_EQ(heard, 5);

  // A transform value: the same sample is no change, a moved one is.
  SentValue<TransformSample> transform;
  AssignWeak(&transform.weakSelf, owner.Get());
  transform.notifyScript = 1;
  TransformSample moved;
  moved.transform.SetTranslation(Float3{0, 0, 1});
  // The value still holds a default sample, so writing another default one is no change.
  transform.SetFromScript(TransformSample());
  EXPECT_EQ(heard, 5);
  // Stages the default sample. Writing the moved one and then applying the staged copy are two
  // changes, which takes the count from 5 to 7.
  transform.StageValue();
  transform.SetFromScript(moved);
  EXPECT_EQ(heard, 6);
  EXPECT_EQ(transform.ApplyStaged(), 1);
  EXPECT_EQ(heard, 7);
  EXPECT_FALSE(TransformSample::DiffersFrom(transform.value, TransformSample()));
  SetScriptVm(previousVm);

  // A received value keeps a copy aside and sets it back.
  ReceivedFloat received;
  received.value = 1.5f;
  received.SaveValue();
  received.value = 3.0f;
  received.RestoreValue();
  EXPECT_EQ(received.value, 1.5f);
  ReceivedFlag receivedFlag;
  receivedFlag.value = 1;
  receivedFlag.SaveValue();
  receivedFlag.value = 0;
  receivedFlag.RestoreValue();
  EXPECT_EQ(receivedFlag.value, 1);
  ReceivedValue<TransformSample> receivedTransform;
  receivedTransform.value = moved;
  receivedTransform.SaveValue();
  receivedTransform.value = TransformSample();
  receivedTransform.RestoreValue();
  EXPECT_FALSE(TransformSample::DiffersFrom(receivedTransform.value, moved));
  // Rules out a comparison that never finds a difference, which would let the line above pass for
  // the wrong reason.
  EXPECT_TRUE(TransformSample::DiffersFrom(receivedTransform.value, TransformSample()));
  InterpolatingTransformReceiver receiver;
  receiver.Live().transform = Matrix4::Translation(Float3{1.0f, 2.0f, 3.0f});
  receiver.Live().velocity = Float3{0.5f, 0.0f, 0.0f};
  receiver.SaveValue();
  receiver.Live() = TransformSample();
  receiver.RestoreValue();
  EXPECT_FALSE(TransformSample::DiffersFrom(receiver.Live(), receiver.saved));
  // Comparing Live() with saved would also hold if both were default samples, so two of the
  // original numbers are checked as well.
  EXPECT_EQ(receiver.Live().transform.GetTranslation().y, 2.0f);
  EXPECT_EQ(receiver.Live().velocity.x, 0.5f);
}

// --- Teardown ------------------------------------------------------------------

TEST_F(NetScriptApiTest, AHolderLeavesANativeWithOtherCountsAlive) {
  ScriptRef host = NewObject(Define<HostReplicaScript>("H"));
  ScriptHostReplica* native = NativeOf<HostReplicaScript>(host.Get());
  ASSERT_NE(native, nullptr);
  // A second count next to the one the script object holds. Killing the object drops its own, and
  // the native lives on with exactly this one.
  native->AddRef();
  vm_.KillObject(host.Get());
  EXPECT_EQ(native->RefCount(), 1);
  EXPECT_EQ(native->weakSelf.Get(), nullptr) << "its object is gone";
  // Gives back the count taken by AddRef, the last one left.
  ScriptHostReplica::Release(native);
}

// --- Files ----------------------------------------------------------------------

TEST(NetUniqueFileTest, CountsUpFromZeroAndRefusesPathsInThePrefix) {
  testing::TempFolder folder("net-unique");
  ASSERT_TRUE(folder.Ok());
  // A date and time stand between the prefix and the counter, so only the two ends of the path can
  // be checked.
  const EngineString fresh = MakeUniqueFilePath(folder.Path(), "trace");
  EXPECT_TRUE(fresh.StartsWith(folder.Path() + "/trace_")) << fresh.CStr();
  EXPECT_TRUE(fresh.EndsWith("_0")) << fresh.CStr();

  FileStamp stamp;
  const int32_t when[6] = {2024, 2, 3, 4, 5, 6};
  std::copy(std::begin(when), std::end(when), stamp.dateTime);
  // Written with three digits, so 7 appears as 007 in the name; the date and time fields are
  // padded with zeros too.
  stamp.milliseconds = 7;
  // Static, so that the lambda can use it without a capture. It is set in a separate statement
  // because a static is initialised only once, and a repeated run would otherwise start from the
  // leftover value.
  static int32_t taken = 0;
  taken = 3;
  // The test function reports the first three candidates as taken while the counter goes 3, 2, 1.
  // Numbers 0, 1 and 2 are passed over, and 3 is the first free one.
  const EngineString third = MakeUniqueFilePathAt("dir", "p", stamp, [](std::string_view) { return taken-- > 0; });
  EXPECT_EQ(third, "dir/p_20240203_040506_007_3");
  // A separator, a parent folder and an empty prefix are all refused, and the refusal shows as an
  // empty path.
  for (const char* prefix : {"a/b", "..", ""}) {
    SCOPED_TRACE(prefix);
    EXPECT_TRUE(MakeUniqueFilePath(folder.Path(), prefix).Empty());
  }
}

}  // namespace
}  // namespace engine
