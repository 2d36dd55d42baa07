// Members whose checkers take an enumeration, called from Lua with every
// module started: a Lua number is the enumeration's value, one outside the
// range the enumeration's module declares is a script error naming the
// member, the argument and the range, and a fraction is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/startup/script_inventory.h"
#include "engine/log_capture.h"
#include "platform/scriptvm/member_names.h"
#include "platform/scriptvm/script_vm.h"
#include "render/scene/scene_module.h"
#include "render/frame/renderer.h"
#include "render/viewsettings/view_settings_class.h"
#include "script/binding/signature_description.h"
#include "script/utility/part_switch.h"
#include "tests/core/startup_seam.h"
#include "tests/support/program_modules.h"

namespace engine {
namespace {

using platform::VmMemberKind;

// Four items of categories 2, 40, 2 and 63.
class Items final : public script::PartSwitchItems {
 public:
  int32_t ElementCount() const override { return 4; }
  uint64_t ElementLayers(int32_t element) const override { return uint64_t{1} << kCategories[element]; }
  void SetElementSwitch(int32_t element, int32_t which, uint8_t value) override { switches[element][which] = value; }
  static constexpr int32_t kCategories[4] = {2, 40, 2, 63};
  uint8_t switches[4][2] = {};
};

// Each case calls one member in a pcall and answers "ok <result type>" or
// the error; the native side looks at what the valid calls did.
constexpr char kCases[] = R"(
local function try(call)
  local ok, why = pcall(call)
  if ok then return 'ok ' .. type(why) end
  return tostring(why)
end
function RunCases(switch)
  local view, client, queue, list = ViewSettings.new(), ServiceClient.new(), TaskQueueHandle.new(),
                                    NamedEntryListObject.new()
  local pair = UserId.new()
  local cases = {
    {'switch first on 2', function() return switch:HandleSwitch01(2) end},
    {'switch second on 40', function() return switch:HandleSwitch11(40) end},
    {'switch second on 63 as 63.0', function() return switch:HandleSwitch11(63.0) end},
    {'switch second off 63', function() return switch:HandleSwitch10(63) end},
    {'switch first off 0', function() return switch:HandleSwitch00(0) end},
    {'switch 64', function() return switch:HandleSwitch01(64) end},
    {'switch -1', function() return switch:HandleSwitch00(-1) end},
    {'switch 2.5', function() return switch:HandleSwitch01(2.5) end},
    {'switch text', function() return switch:HandleSwitch01('2') end},
    {'view operation', function() return view:EngineOperation(3, 0.5, 1, 2) end},
    {'view operation 1.5', function() return view:EngineOperation(1.5, 0.5, 1, 2) end},
    {'client start', function() return client:Start('a', 'b', 'c', 1) end},
    {'client start 0.5', function() return client:Start('a', 'b', 'c', 0.5) end},
    {'queue picture', function() return queue:TaskQueueHandle(pair, 2) end},
    {'queue picture false', function() return queue:TaskQueueHandle(pair, false) end},
    {'entry state', function() return list:GetEntryState('nobody') end},
    {'screenshot 3', function() return RequestScreenshot(3, '', true, 0) end},
    {'screenshot -1', function() return RequestScreenshot(-1, '', true, 0) end},
    {'screenshot 1', function() return RequestScreenshot(1, '', true, 0) end},
  }
  local said = {}
  for _, case in ipairs(cases) do said[#said + 1] = case[1] .. ': ' .. try(case[2]) end
  return table.concat(said, '\n')
end
)";

// What the view settings' operation was handed.
struct OperationCall {
  int32_t value = -1;
  float a = 0, b = 0;
  int32_t c = -1;
};
OperationCall g_operation;
void RecordOperation(int32_t value, float a, float b, int32_t c) { g_operation = {value, a, b, c}; }

class EnumerationArgumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program_.StartEnvironment());
    environment_ = program_.Environment();
    vm_ = program_.Vm();
    const size_t before = environment_->LoaderHashes().size();
    ASSERT_TRUE(program_.StartAllModules());
    if (!environment_->GlobalFunctionsBound()) environment_->BindGlobalFunctions();
    classes_ = BuildRegisteredScriptClasses(environment_, before);
  }
  void TearDown() override {
    classes_.clear();
    if (vm_ != nullptr) vm_->CollectScriptGarbage();
    program_.Stop();
  }

  // "Class.member(argument types) -> result" for every member whose checker
  // takes or gives an enumeration: the argument types as the checker names
  // them, an enumeration found by giving a plain int in its place.
  void Scan(const ScriptClass* scriptClass, const ScriptScope* scope, std::vector<std::string>* out) {
    for (int32_t i = 0; i < vm_->MemberCount(scope); ++i) {
      const platform::VmMemberInfo member = vm_->MemberAt(scope, i);
      if (member.kind != VmMemberKind::Method || member.checker == nullptr) continue;
      const SignatureDescription signature = DescribeSignature(vm_, member.checker);
      std::vector<ScriptType> types(static_cast<size_t>(signature.count), ScriptType::Int());
      bool any = signature.result.rfind("enum ", 0) == 0;
      std::string arguments;
      for (int32_t a = 0; a < signature.count; ++a) {
        const std::string text = a < static_cast<int32_t>(signature.arguments.size()) ? signature.arguments[a] : "";
        std::vector<ScriptType> trial = types;
        for (int32_t b = a; b < signature.count; ++b) trial[b] = ScriptType::Int();
        const ScriptType result = ScriptType(ScriptTypeKind::Any);
        ScriptCheckContext context(vm_, &result, trial.data(), signature.count, false);
        context.SetQuiet();
        uint32_t hash = 0;
        const bool isEnum =
            member.checker(&context) && context.FirstReportIndex() == a && context.FirstReportEnumeration(&hash);
        char enumText[32];
        std::snprintf(enumText, sizeof(enumText), "enum %08x", static_cast<unsigned>(hash));
        arguments += (a > 0 ? ", " : "") + (isEnum ? std::string(enumText) : text);
        any = any || isEnum;
        ScriptType made;
        if (isEnum) {
          types[a] = ScriptType::OfHash(ScriptTypeKind::Enum, hash);
        } else if ((TypeOfExpectedText(text, &made) && Takes(member, types, a, made)) ||
                   ObjectTypeTaken(member, types, a, &made)) {
          types[a] = made;
        } else {
          break;  // the arguments past a type not found stay unknown
        }
      }
      if (!any) continue;
      std::string site = scriptClass != nullptr ? std::string(platform::ReadableClassName(scriptClass)) + "." : "";
      const char* name = platform::ReadableMemberName(scriptClass, member.nameHash);
      site += name != nullptr ? name : "?";
      out->push_back(site + "(" + arguments + ") -> " + signature.result);
    }
  }

  // Whether the checker takes `type` as argument `index` (the arguments
  // before it of their types).
  bool Takes(const platform::VmMemberInfo& member, std::vector<ScriptType> types, int32_t index,
             const ScriptType& type) {
    types[index] = type;
    const ScriptType result = ScriptType(ScriptTypeKind::Any);
    ScriptCheckContext context(vm_, &result, types.data(), static_cast<int32_t>(types.size()), false);
    context.SetQuiet();
    return !member.checker(&context) || context.FirstReportIndex() > index;
  }
  // A class's object type that the checker takes as argument `index` (a
  // class named by a text of its own, not by its name).
  bool ObjectTypeTaken(const platform::VmMemberInfo& member, const std::vector<ScriptType>& types, int32_t index,
                       ScriptType* out) {
    for (const RegisteredScriptClass& registered : classes_) {
      if (!registered.built) continue;
      ScriptType type;
      type.SetObject(registered.built.Get());
      if (Takes(member, types, index, type)) {
        *out = type;
        return true;
      }
    }
    return false;
  }

  QuietLog quiet_;
  testing::ProgramModules program_;
  ScriptEnvironment* environment_ = nullptr;
  ScriptVm* vm_ = nullptr;
  std::vector<RegisteredScriptClass> classes_;
};

// The scan of every class's and the global scope's checkers finds the
// members that take or give an enumeration; each is called below.
TEST_F(EnumerationArgumentsTest, EveryMemberTakingAnEnumerationIsKnown) {
  std::vector<std::string> found;
  for (const RegisteredScriptClass& registered : classes_) {
    if (registered.built) Scan(registered.built.Get(), registered.built->Scope(), &found);
  }
  Scan(nullptr, vm_->GlobalScope(), &found);
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  const std::vector<std::string> expected = {
      "EngineObjectHandle.HandleSwitch00(enum ac5a9cc2) -> void",
      "EngineObjectHandle.HandleSwitch01(enum ac5a9cc2) -> void",
      "EngineObjectHandle.HandleSwitch10(enum ac5a9cc2) -> void",
      "EngineObjectHandle.HandleSwitch11(enum ac5a9cc2) -> void",
      "NamedEntryListObject.GetEntryState(text) -> enum f9cf90ee",
      "RequestScreenshot(enum c2ee8594, string, bool, int) -> void",
      "ServiceClient.Start(string, string, string, enum 6fd0590e) -> bool",
      "TaskQueueHandle.TaskQueueHandle(StringPairValue, enum 5aa51c70) -> PromiseClass",
      "ViewSettings.EngineOperation(enum 639da611, float, float, int) -> void",
  };
  std::string said;
  for (const std::string& line : found) said += line + "\n";
  EXPECT_EQ(found, expected) << said;
}

TEST_F(EnumerationArgumentsTest, ALuaNumberIsTheEnumerationsValueWithinItsRange) {
  ASSERT_TRUE(vm_->CompileSource("cases.lua", kCases, sizeof(kCases) - 1)) << vm_->GetError().message.View();
  Items items;
  ScriptRef partSwitch;
  ASSERT_TRUE(script::NewPartSwitchObject(&items, &partSwitch));
  ScriptValue argument = ScriptValue::FromObject(partSwitch.Get());
  ScriptValue result;
  g_operation = {};
  render::SetViewSettingsEngineOperation(&RecordOperation);
  const bool ran = vm_->CallScriptFunction("RunCases", 1, &argument, &result);
  render::SetViewSettingsEngineOperation(nullptr);
  ASSERT_TRUE(ran) << vm_->GetError().message.View();
  ASSERT_TRUE(result.Is(ScriptValueTag::String));
  const std::string said(result.AsString()->View());
  const std::vector<std::string> expected = {
      "switch first on 2: ok nil",
      "switch second on 40: ok nil",
      "switch second on 63 as 63.0: ok nil",
      "switch second off 63: ok nil",
      "switch first off 0: ok nil",
      "switch 64: cases.lua:17: EngineObjectHandle.HandleSwitch01: argument 1: 64 is outside the range 0 to 63 of "
      "enum ac5a9cc2",
      "switch -1: cases.lua:18: EngineObjectHandle.HandleSwitch00: argument 1: -1 is outside the range 0 to 63 of "
      "enum ac5a9cc2",
      "switch 2.5: cases.lua:19: EngineObjectHandle.HandleSwitch01: argument 1 (number) is no whole number",
      "switch text: cases.lua:20: EngineObjectHandle.HandleSwitch01: argument 1: enum ac5a9cc2 expected, got string",
      "view operation: ok nil",
      "view operation 1.5: cases.lua:22: ViewSettings.EngineOperation: argument 1 (number) is no whole number",
      "client start: ok boolean",
      "client start 0.5: cases.lua:24: ServiceClient.Start: argument 4 (number) is no whole number",
      "queue picture: ok userdata",
      "queue picture false: cases.lua:26: TaskQueueHandle.TaskQueueHandle: argument 2: enum 5aa51c70 expected, got "
      "boolean",
      "entry state: ok number",
      "screenshot 3: cases.lua:28: RequestScreenshot: argument 1: 3 is outside the range 0 to 2 of enum c2ee8594",
      "screenshot -1: cases.lua:29: RequestScreenshot: argument 1: -1 is outside the range 0 to 2 of enum c2ee8594",
      "screenshot 1: ok nil",
  };
  std::vector<std::string> lines;
  for (size_t start = 0; start <= said.size();) {
    const size_t end = std::min(said.find('\n', start), said.size());
    lines.push_back(said.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(lines, expected) << said;

  // Category 2's items have their first switch on, category 40's its
  // second; 63's second went on and off, and category 0 has no item.
  EXPECT_EQ(items.switches[0][0], 1);
  EXPECT_EQ(items.switches[2][0], 1);
  EXPECT_EQ(items.switches[1][0], 0);
  EXPECT_EQ(items.switches[1][1], 1);
  EXPECT_EQ(items.switches[3][1], 0);
  EXPECT_EQ(items.switches[0][1], 0);
  // The view settings' operation had the enumeration's value.
  EXPECT_EQ(g_operation.value, 3);
  EXPECT_EQ(g_operation.a, 0.5f);
  EXPECT_EQ(g_operation.b, 1.0f);
  EXPECT_EQ(g_operation.c, 2);
  // The screenshot of mode 1 waits for the next frame's capture.
  const SceneFrontEnd* frontEnd = GetSceneFrontEnd();
  ASSERT_TRUE(frontEnd != nullptr && frontEnd->renderer != nullptr);
  {
    EXPECT_TRUE(frontEnd->renderer->CapturePending());
    frontEnd->renderer->SetCaptureCallback(CaptureCallback(), false, false);
  }
}

}  // namespace
}  // namespace engine
