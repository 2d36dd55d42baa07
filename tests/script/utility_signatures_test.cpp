/*
 * Runs signature checkers over made-up call sites, without a script, and compares the verdict and
 * the report left on a fresh VM. A checker gets a context made of the VM, the result type and the
 * argument types, and answers true when it refuses the call site. The first test takes whole
 * checkers, the second fetches its checkers from the editable mesh table by name hash, and the
 * third calls the helpers that check a run of arguments from a given index.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/script/binding_table.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/library_tables.h"
#include "script/utility/utility_signatures.h"

namespace script::sig {
namespace {

using engine::ScriptType;
using engine::ScriptTypeKind;
using engine::ScriptVm;
using Kind = engine::platform::VmReportKind;

// Class arguments here are of no library class, so every class test fails:
// the cases show where each checker looks and in which order.
TEST(UtilitySignaturesTest, ChecksRunCountThenResultThenArguments) {
  const ScriptType other = ScriptType::Object("Unrelated"), f = ScriptType::Float(), b = ScriptType::Bool();
  const ScriptType i = ScriptType::Int(), e = ScriptType::Enum("Layer"), s = ScriptType::String();
  const ScriptType any8 = ScriptType(ScriptTypeKind::OtherObject, "Unrelated"), v = ScriptType::Void();
  // The kind is compared for refused cases and the index just for those of kind ArgumentType; in
  // an accepted case both are fillers.
  struct Case {
    const char* what;
    ScriptSignatureChecker checker;
    ScriptType result;
    std::vector<ScriptType> arguments;
    bool refused;
    Kind kind;
    int32_t index;
  } cases[] = {
      {"count first", kIntPickSided, s, {s, other}, true, Kind::CallSiteArgumentCount, -1},
      {"result before arguments", kIntPickSided, s, {f, f, f, f, f}, true, Kind::ResultType, -1},
      {"first argument", kIntPickSided, i, {f, f, f, b, f}, true, Kind::ArgumentType, 0},
      {"edge hit argument", kIntEdgeHit, e, {other}, true, Kind::ArgumentType, 0},
      {"kind 10 passes int", kVoidIntInt, v, {e, i}, false, Kind::ArgumentType, -1},
      {"kind 10 result passes int", kIntIntInt, e, {i, e}, false, Kind::ArgumentType, -1},
      {"second int", kVoidIntInt, v, {i, f}, true, Kind::ArgumentType, 1},
      {"any object takes kind 8", kStringObject, s, {any8}, false, Kind::ArgumentType, -1},
      {"a class is not any object", kIntEdgeHit, i, {any8}, true, Kind::ArgumentType, 0},
      {"string then float", kVoidStringFloat, v, {s, f}, false, Kind::ArgumentType, -1},
      {"string then any", kVoidStringAny, v, {s, ScriptType(ScriptTypeKind::Any)}, false, Kind::ArgumentType, -1},
      {"bool and colour", kVoidBoolColour, v, {b, other}, true, Kind::ArgumentType, 1},
      {"mesh builder name", kMeshBuilder, other, {s, f, f}, true, Kind::ResultType, -1},
      {"layer index", kVoidLayerIndex, v, {i}, true, Kind::ArgumentType, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptVm vm;
    // The context is given pointers to the case's result and argument list, so both must outlive
    // the check; the cases array does.
    engine::ScriptCheckContext context(&vm, &c.result, c.arguments.data(), static_cast<int32_t>(c.arguments.size()));
    EXPECT_EQ(c.checker(&context), c.refused);
    if (!c.refused) {
      EXPECT_EQ(vm.ReportCount(), 0);
      continue;
    }
    // One report even where several parts are wrong: "count first" gives kIntPickSided two
    // arguments and a string result, and just the count is reported. The ASSERT also keeps
    // Report(0) from being read on an empty list.
    ASSERT_EQ(vm.ReportCount(), 1);
    EXPECT_EQ(vm.Report(0).kind, c.kind);
    if (c.kind == Kind::ArgumentType) {
      EXPECT_EQ(vm.Report(0).index, c.index);
    }
  }
}

// The edge's vertex pair and the vertex's edges answer any object; the
// edge, triangle-edge and triangle-vertex lists answer a script array.
TEST(UtilitySignaturesTest, MeshIndexListMethodsDeclareTheirResultKinds) {
  const ScriptType other = ScriptType::Object("Unrelated"), i = ScriptType::Int();
  const struct {
    uint32_t hash;
    bool refused;
  } cases[] = {{0x41b28996u, false}, {0x85e050a1u, false}, {0x1c964ea7u, true}, {0xbbaa5b15u, true}, {0x83d07fa2u, true}};
  engine::ScriptBindingTable* table = GetEditableMeshTable();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hash);
    ScriptSignatureChecker checker = nullptr;
    // There is no break, so the last method entry with the hash would win; entries of another type
    // give null from dynamic_cast and are passed over.
    for (int32_t e = 0; e < table->EntryCount(); ++e) {
      auto* method = dynamic_cast<engine::ScriptMethodEntry*>(table->EntryAt(e));
      if (method != nullptr && method->nameHash == c.hash) checker = method->checker;
    }
    ASSERT_NE(checker, nullptr);
    ScriptVm vm;
    const std::vector<ScriptType> arguments{i};
    engine::ScriptCheckContext context(&vm, &other, arguments.data(), 1);
    EXPECT_EQ(checker(&context), c.refused);
  }
}

TEST(UtilitySignaturesTest, RunCheckersStartAtTheirFirstIndex) {
  const ScriptType f = ScriptType::Float(), i = ScriptType::Int(), s = ScriptType::String();
  const ScriptType result = ScriptType::Void();
  // Unlike a whole signature checker, these take the index of the first argument they look at.
  struct Case {
    const char* what;
    bool (*checker)(ScriptCheckContext*, int32_t);
    std::vector<ScriptType> arguments;
    int32_t first;
    int32_t failing;
  } cases[] = {
      {"vectors of the ray run", &CheckArgsVector3Vector3Float, {i, f, f, f}, 1, 1},
      {"float and filter", &CheckArgsFloatFilter, {i, s, f}, 1, 1},
      {"filter of the float run", &CheckArgsFloatFilter, {i, f, f}, 1, 2},
      {"filter and int", &CheckArgsFilterInt, {i, i}, 0, 0},
      {"map", &CheckArgMap, {s, s}, 1, 1},
      {"pose cast", &CheckArgsPoseCast, {f}, 0, 0},
      {"swept object", &CheckArgsObjectFilterVector3Float, {s, s}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptVm vm;
    engine::ScriptCheckContext context(&vm, &result, c.arguments.data(), static_cast<int32_t>(c.arguments.size()));
    EXPECT_TRUE(c.checker(&context, c.first));
    ASSERT_EQ(vm.ReportCount(), 1);
    // The index counts from the start of the call, not of the run: "filter of the float run"
    // starts at 1, passes the float there and fails on the float at 2, and 2 is what is reported.
    EXPECT_EQ(vm.Report(0).index, c.failing);
  }
}

}  // namespace
}  // namespace script::sig
