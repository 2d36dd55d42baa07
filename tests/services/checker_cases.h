#pragma once
// One call-site case of a signature checker and the check of its outcome,
// shared by the modules' checker tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/scriptvm/script_vm.h"

namespace engine {

struct CheckerCase {
  const char* name;
  ScriptSignatureChecker checker;
  ScriptType result;
  std::vector<ScriptType> arguments;
  bool refused;
  platform::VmReportKind report;
  int32_t index;                   // -1: not checked
  const char* typeName = nullptr;  // null: not checked
};

// Runs the checker on the case's call site: a refused case gives exactly one
// report from the checker, of the case's kind (index and type name when
// given); an accepted one gives none.
inline void ExpectCheckerCase(const CheckerCase& c) {
  platform::ScriptVm vm;
  ScriptCheckContext context(&vm, &c.result, c.arguments.data(), static_cast<int32_t>(c.arguments.size()));
  EXPECT_EQ(c.checker(&context), c.refused) << c.name;
  if (!c.refused) {
    EXPECT_EQ(vm.ReportCount(), 0) << c.name;
    return;
  }
  ASSERT_EQ(vm.ReportCount(), 1) << c.name;
  const platform::VmReport& report = vm.Report(0);
  EXPECT_EQ(report.kind, c.report) << c.name;
  EXPECT_TRUE(report.fromChecker) << c.name;
  if (c.index >= 0) {
    EXPECT_EQ(report.index, c.index) << c.name;
  }
  if (c.typeName != nullptr) {
    EXPECT_EQ(std::string(report.typeName.View()), c.typeName) << c.name;
  }
}

}  // namespace engine
