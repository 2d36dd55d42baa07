#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/startup/module_sequence.h"
#include "core/startup/program_script.h"
#include "core/startup/script_inventory.h"
#include "core/startup/service_types.h"
#include "engine/log_capture.h"
#include "engine/run_report.h"
#include "engine/script/script_environment.h"
#include "engine/startup/service_registry.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/member_names.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/signature_description.h"
#include "script/utility/unit_globals.h"
#include "script/values/script_vector.h"
#include "tests/core/startup_seam.h"
#include "tests/support/program_modules.h"
#include "tests/support/test_files.h"
#include "ui/hud/movie_views.h"

namespace engine {
namespace {

using platform::VmMemberKind;

// The probes, in Lua: each calls one member through its class table (or
// the global scope) in a pcall and answers what did not fail as a script
// error naming the site, or "" when every call did.
constexpr char kProbes[] = R"(
Objects = {}
ObjectOf = {}
function MakeObject(hash)
  local class = _G[hash]
  if class == nil then return nil end
  local ok, made = pcall(function() return class.new() end)
  if not ok or made == nil then return nil end
  Objects[#Objects + 1] = made
  ObjectOf[hash] = made
  return made
end

local function refused(call, site, what, ...)
  local ok, why = pcall(call, ...)
  if ok then return what .. ': no error' end
  if type(why) ~= 'string' or not why:find(site, 1, true) then return what .. ': ' .. tostring(why) end
  return nil
end

-- A self of each class that does not fit (fits: '1' for an object that
-- does), nil, a number and a text.
function ProbeSelf(class, member, site, fits)
  local call = _G[class][member]
  if call == nil then return 'unreachable' end
  local failures = {}
  local function try(self, what)
    local failed = refused(call, site .. ': self', what, self, 1, 2)
    if failed ~= nil and #failures < 4 then failures[#failures + 1] = failed end
  end
  try(nil, 'nil')
  try(7, 'a number')
  try('text', 'a text')
  for i, object in ipairs(Objects) do
    if fits:byte(i) ~= 49 then try(object, 'object ' .. i .. ' (' .. tostring(object) .. ')') end
  end
  return table.concat(failures, '; ')
end

-- Each argument in turn of a wrong type, the others of the types the
-- member's checker takes: kinds by letter (i int, f float, b bool, s
-- string, v vector, o any object, c class, e enum, r ref, a any value, ?
-- unknown), class hashes beside them.
local function goodValue(kind, hash)
  if kind == 'i' then return 1, true end
  if kind == 'f' then return 1.5, true end
  if kind == 'b' then return true, true end
  if kind == 's' then return 'x', true end
  if kind == 'v' then return {x = 0, y = 1, z = 0}, true end
  if kind == 'o' then return Objects[1], Objects[1] ~= nil end
  if kind == 'c' then return ObjectOf[hash], ObjectOf[hash] ~= nil end
  if kind == 'a' then return 1, true end
  return nil, false
end

function ProbeArguments(class, member, site, kinds, hashes)
  local owner = class ~= 0 and _G[class] or _G
  local call = owner[member]
  if call == nil then return 'unreachable' end
  local self = class ~= 0 and ObjectOf[class] or nil
  if class ~= 0 and self == nil then return '' end
  local count = #kinds
  local failures = {}
  for i = 1, count do
    local kind = kinds:sub(i, i)
    if kind ~= 'a' and kind ~= '?' then
      local wrongs = {kind == 's' and true or 'wrong', {}}
      if kind == 'c' then
        for _, object in ipairs(Objects) do
          if object ~= ObjectOf[hashes[i]] then wrongs[#wrongs + 1] = object break end
        end
      end
      for _, wrong in ipairs(wrongs) do
        local values, sure = {}, true
        for j = 1, count do
          local value, known = goodValue(kinds:sub(j, j), hashes[j])
          values[j] = value
          if j < i and not known then sure = false end
        end
        values[i] = wrong
        local expected = site .. ': argument ' .. (sure and (i .. ':') or '')
        local failed
        if class ~= 0 then
          failed = refused(call, expected, 'argument ' .. i .. ' ' .. tostring(wrong), self,
                           table.unpack(values, 1, count))
        else
          failed = refused(call, expected, 'argument ' .. i .. ' ' .. tostring(wrong), table.unpack(values, 1, count))
        end
        if failed ~= nil and #failures < 4 then failures[#failures + 1] = failed end
      end
    end
  end
  return table.concat(failures, '; ')
end

-- Each argument the checker takes as any object given an object of each
-- of the sample's classes (the others as the checker takes them): native
-- code reads it as what it is, so no call crashes; a refusal names the site.
function ProbeObjects(class, member, site, kinds, hashes, step)
  local owner = class ~= 0 and _G[class] or _G
  local call = owner[member]
  if call == nil then return 'unreachable' end
  local self = class ~= 0 and ObjectOf[class] or nil
  if class ~= 0 and self == nil then return '' end
  local count = #kinds
  local failures = {}
  for i = 1, count do
    if kinds:sub(i, i) == 'o' then
      for k = 1, #Objects, step do
        local values = {}
        for j = 1, count do values[j] = goodValue(kinds:sub(j, j), hashes[j]) end
        values[i] = Objects[k]
        local ok, why
        if class ~= 0 then
          ok, why = pcall(call, self, table.unpack(values, 1, count))
        else
          ok, why = pcall(call, table.unpack(values, 1, count))
        end
        if not ok and (type(why) ~= 'string' or not why:find(site, 1, true)) and #failures < 4 then
          failures[#failures + 1] = 'argument ' .. i .. ' ' .. tostring(Objects[k]) .. ': ' .. tostring(why)
        end
      end
    end
  end
  return table.concat(failures, '; ')
end

-- Every property read, and set to values of several types: no crash, and a
-- refused value is an error naming the class and the property.
function ProbeProperty(class, member, site)
  local object = ObjectOf[class]
  if object == nil then return '' end
  local failures = {}
  pcall(function() return object[member] end)
  for _, value in ipairs({'wrong', true, {}, Objects[1] or 0, 1.5, 3}) do
    local ok, why = pcall(function() object[member] = value end)
    if not ok and (type(why) ~= 'string' or not why:find(site, 1, true)) and #failures < 4 then
      failures[#failures + 1] = tostring(value) .. ': ' .. tostring(why)
    end
  end
  return table.concat(failures, '; ')
end
)";

// The kind letter of a checker's type text, and the class it names.
char KindOf(const std::string& text, uint32_t* hash) {
  unsigned parsed = 0;
  char tail = 0;
  if (text == "int") return 'i';
  if (text == "float") return 'f';
  if (text == "bool") return 'b';
  if (text == "string") return 's';
  if (text == "object") return 'o';
  if (text == "any") return 'a';
  if (text == "ref") return 'r';
  if (std::sscanf(text.c_str(), "class %8x%c", &parsed, &tail) == 1) {
    *hash = parsed;
    return parsed == ScriptType::Vector3ClassHash ? 'v' : 'c';
  }
  if (std::sscanf(text.c_str(), "enum %8x%c", &parsed, &tail) == 1) return 'e';
  return '?';
}

// One program start: every module's classes built, an object of each
// class that makes one, and every member of every class called wrongly.
class BoundMembersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Members that save files (an object's template among them) write
    // into a folder of the test's own, never the working folder.
    ASSERT_TRUE(files_.Ok());
    script::TemplateFolderSetting.SetValue(files_.Path(), "");
    ASSERT_TRUE(program_.StartEnvironment());
    environment_ = program_.Environment();
    vm_ = program_.Vm();
    const size_t before = environment_->LoaderHashes().size();
    ASSERT_TRUE(program_.StartAllModules());
    if (!environment_->GlobalFunctionsBound()) environment_->BindGlobalFunctions();
    classes_ = BuildRegisteredScriptClasses(environment_, before);
    vm_->SetRecordLimit(64);
    // Vector tables become objects of the vector class the members check
    // for, as in the world scripts.
    previousVector_ = GetScriptVectorClass();
    if (previousVector_ == nullptr || previousVector_->NameHash() != ScriptType::Vector3ClassHash) {
      vectorClass_ = vm_->CreateClass("#9995b10a", ScriptType::Vector3ClassHash);
      SetScriptVectorCallbacks(vectorClass_.Get());
      SetScriptVectorClass(vectorClass_.Get());
    }
    ASSERT_TRUE(vm_->CompileSource("probes.lua", kProbes, sizeof(kProbes) - 1)) << Error();
    constexpr char with[] = "function ProbeWith(p, c, m, s, k, step) return _G[p](c, m, s, k, ProbeHashes, step) end";
    ASSERT_TRUE(vm_->CompileSource("with.lua", with, sizeof(with) - 1)) << Error();
  }
  void TearDown() override {
    objects_.clear();
    classes_.clear();
    if (vm_ == nullptr) return;
    constexpr char end[] = "Objects, ObjectOf = nil, nil";
    vm_->CompileSource("end.lua", end, sizeof(end) - 1);
    vm_->CollectScriptGarbage();
    if (vectorClass_) SetScriptVectorClass(previousVector_);
    vectorClass_.Reset();
    program_.Stop();
    script::TemplateFolderSetting.SetValue("", "");
  }

  std::string Error() const { return std::string(vm_->GetError().message.View()); }

  // "Class.member" as the VM's messages name a member reached by its hash.
  static std::string Site(const ScriptClass* scriptClass, uint32_t hash) {
    std::string site;
    if (scriptClass != nullptr) site = std::string(platform::ReadableClassName(scriptClass)) + ".";
    if (const char* name = platform::ReadableMemberName(scriptClass, hash)) return site + name;
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", static_cast<unsigned>(hash));
    return site + text;
  }

  std::string Call(const char* function, std::vector<ScriptValue> arguments) {
    ScriptValue result;
    vm_->ClearError();
    if (!vm_->CallScriptFunction(function, static_cast<int32_t>(arguments.size()), arguments.data(), &result)) {
      return std::string(function) + " failed: " + Error();
    }
    return result.Is(ScriptValueTag::String) ? std::string(result.AsString()->View()) : std::string();
  }

  // Runs a probe of a method's arguments with the kinds its checker takes;
  // false when it takes none (nothing ran).
  bool Probe(const char* probe, const ScriptClass* scriptClass, uint32_t classHash,
             const platform::VmMemberInfo& member, int32_t step) {
    const SignatureDescription signature = DescribeSignature(vm_, member.checker);
    if (!signature.checked || signature.arguments.empty()) return false;
    std::string kinds;
    // The class hashes go as a global the probe reads (a table passes as no value).
    std::string hashes = "ProbeHashes = {";
    for (const std::string& text : signature.arguments) {
      uint32_t hash = 0;
      kinds += KindOf(text, &hash);
      hashes += std::to_string(static_cast<int32_t>(hash)) + ",";
    }
    hashes += "}";
    EXPECT_TRUE(vm_->CompileSource("hashes.lua", hashes.data(), hashes.size())) << Error();
    const std::string site = Site(scriptClass, member.nameHash);
    EXPECT_EQ(Call("ProbeWith", {ScriptValue::FromString(probe), ScriptValue::FromInt(static_cast<int32_t>(classHash)),
                                 ScriptValue::FromInt(static_cast<int32_t>(member.nameHash)),
                                 ScriptValue::FromString(site), ScriptValue::FromString(kinds),
                                 ScriptValue::FromInt(step)}),
              "")
        << probe << " " << site;
    return true;
  }

  void MakeObjects() {
    for (const RegisteredScriptClass& registered : classes_) {
      if (!registered.built) continue;
      ScriptValue hash = ScriptValue::FromInt(static_cast<int32_t>(registered.hash));
      ScriptValue made;
      if (vm_->CallScriptFunction("MakeObject", 1, &hash, &made) && made.Is(ScriptValueTag::Object) &&
          made.AsObject() != nullptr) {
        objects_.push_back(ScriptRef(made.AsObject()));
      }
    }
  }

  QuietLog quiet_;
  testing::TempFolder files_{"bound-members"};
  testing::ProgramModules program_;
  ScriptEnvironment* environment_ = nullptr;
  ScriptVm* vm_ = nullptr;
  std::vector<RegisteredScriptClass> classes_;
  ScriptClass* previousVector_ = nullptr;
  ClassRef vectorClass_;
  std::vector<ScriptRef> objects_;  // in the order of the script's Objects
};

// Every method and declared member of every class, called through its class
// table with a self of each class it is not, nil, a number or a text, and
// every checked method and global function with each argument of a wrong
// type, ends in a script error naming the class, the member and the self or
// argument; no call crashes (the sanitizer build reads every access).
// Every property is read and set to values of several types without a
// crash, a refused value naming the class and the property.
TEST_F(BoundMembersTest, EveryMemberCalledWithAWrongSelfOrArgumentIsAScriptErrorNamingIt) {
  MakeObjects();
  ASSERT_GT(objects_.size(), 100u) << "most classes make objects";
  int32_t selfProbes = 0, argumentProbes = 0, propertyProbes = 0;
  for (const RegisteredScriptClass& registered : classes_) {
    if (!registered.built) continue;
    ScriptClass* scriptClass = registered.built.Get();
    std::string fits;
    for (const ScriptRef& object : objects_) {
      fits += platform::SelfFitsClass(ScriptVm::ClassOfObject(object.Get()), scriptClass) ? '1' : '0';
    }
    const ScriptScope* scope = scriptClass->Scope();
    for (int32_t i = 0; i < vm_->MemberCount(scope); ++i) {
      const platform::VmMemberInfo member = vm_->MemberAt(scope, i);
      const std::string site = Site(scriptClass, member.nameHash);
      if (member.kind == VmMemberKind::Property) {
        ++propertyProbes;
        EXPECT_EQ(Call("ProbeProperty", {ScriptValue::FromInt(static_cast<int32_t>(registered.hash)),
                                         ScriptValue::FromInt(static_cast<int32_t>(member.nameHash)),
                                         ScriptValue::FromString(site)}),
                  "")
            << site;
        continue;
      }
      if (member.kind != VmMemberKind::Method && member.kind != VmMemberKind::Declared) continue;
      ++selfProbes;
      EXPECT_EQ(Call("ProbeSelf", {ScriptValue::FromInt(static_cast<int32_t>(registered.hash)),
                                   ScriptValue::FromInt(static_cast<int32_t>(member.nameHash)),
                                   ScriptValue::FromString(site), ScriptValue::FromString(fits)}),
                "")
          << site;
      if (member.kind == VmMemberKind::Method && Probe("ProbeArguments", scriptClass, registered.hash, member, 1)) {
        ++argumentProbes;
      }
    }
  }
  // The global functions' arguments (their checkers refuse before any runs).
  const ScriptScope* global = vm_->GlobalScope();
  for (int32_t i = 0; i < vm_->MemberCount(global); ++i) {
    const platform::VmMemberInfo member = vm_->MemberAt(global, i);
    if (member.kind == VmMemberKind::Method && Probe("ProbeArguments", nullptr, 0, member, 1)) ++argumentProbes;
  }
  EXPECT_GT(selfProbes, 1500);
  EXPECT_GT(argumentProbes, 800);
  EXPECT_GT(propertyProbes, 1000);
}

// Every checked method and global function that takes any object, given an
// object of each of a sample of classes in its place (its self and its
// other arguments as its checker takes them): native code reads each as
// what it is, so no call crashes (the sanitizer build reads every access),
// and a refusal is a script error naming the member.
TEST_F(BoundMembersTest, AnArgumentTakenAsAnyObjectMayBeAnObjectOfAnyClass) {
  MakeObjects();
  ASSERT_GT(objects_.size(), 100u);
  const int32_t step = static_cast<int32_t>(objects_.size() / 24);
  int32_t probes = 0;
  const auto probe = [&](const ScriptClass* scriptClass, uint32_t classHash, const platform::VmMemberInfo& member) {
    const SignatureDescription signature = DescribeSignature(vm_, member.checker);
    for (const std::string& text : signature.arguments) {
      if (text != "object") continue;
      if (Probe("ProbeObjects", scriptClass, classHash, member, step)) ++probes;
      return;
    }
  };
  for (const RegisteredScriptClass& registered : classes_) {
    if (!registered.built) continue;
    const ScriptScope* scope = registered.built->Scope();
    for (int32_t i = 0; i < vm_->MemberCount(scope); ++i) {
      const platform::VmMemberInfo member = vm_->MemberAt(scope, i);
      if (member.kind == VmMemberKind::Method) probe(registered.built.Get(), registered.hash, member);
    }
  }
  const ScriptScope* global = vm_->GlobalScope();
  for (int32_t i = 0; i < vm_->MemberCount(global); ++i) {
    const platform::VmMemberInfo member = vm_->MemberAt(global, i);
    if (member.kind == VmMemberKind::Method) probe(nullptr, 0, member);
  }
  EXPECT_GT(probes, 40);
}

// The classes whose natives extend another's are that class's self, as a
// UI label is for the element's members.
TEST_F(BoundMembersTest, ObjectsOfNativelyDerivedClassesAreTheirBasesSelf) {
  constexpr char source[] = R"(
    local label = UiLabel.new()
    UiElement.SetPosition(label, 40, 30, 0)
    assert(UiElement.GetInstanceName(label) ~= nil)
  )";
  vm_->ClearError();
  EXPECT_TRUE(vm_->CompileSource("derived.lua", source, sizeof(source) - 1) && vm_->GetError().code == 0) << Error();
}

// The map HUD's elements are UI elements to the element's members, and a
// hosted movie view is opened and closed with the movie view's: opening
// makes it one of the frame's hosted views, closing takes it out.
TEST_F(BoundMembersTest, TheMapHudsElementsAndHostedViewsTakeTheirBasesMembers) {
  constexpr char elements[] = R"(
    for _, class in ipairs({MarkerIcon, MarkerIconWithArrow, MapWidget, SectorWidget, UiVideo}) do
      local element = class.new()
      UiElement.SetPosition(element, 40, 30, 0)
      assert(UiElement.GetInstanceName(element) ~= nil)
    end
    Hosted = HostedMovieView.new()
    MovieView.Init(Hosted, "hosted.uimovie", "", false)
  )";
  vm_->ClearError();
  ASSERT_TRUE(vm_->CompileSource("hud.lua", elements, sizeof(elements) - 1) && vm_->GetError().code == 0) << Error();
  EXPECT_EQ(ActiveHostedViewCount(), 1);
  ASSERT_NE(CurrentHostedView(), nullptr);
  EXPECT_EQ(CurrentHostedView()->path.View(), "hosted.uimovie");
  constexpr char close[] = "MovieView.Terminate(Hosted) Hosted = nil";
  ASSERT_TRUE(vm_->CompileSource("close.lua", close, sizeof(close) - 1) && vm_->GetError().code == 0) << Error();
  EXPECT_EQ(ActiveHostedViewCount(), 0);
  EXPECT_EQ(CurrentHostedView(), nullptr);
}

}  // namespace
}  // namespace engine
