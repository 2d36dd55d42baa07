// The tool-window module's start-up writes the hardware the graphics
// defaults come from into its system report, which the machine-facts line
// names.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "diagnostics/sysinfo/system_info.h"
#include "diagnostics/sysinfo/system_report.h"
#include "diagnostics/tools/tool_window_module.h"
#include "platform/render/adapter.h"

namespace engine {
namespace {

std::string MachineFactsLine() {
  char buffer[512] = {};
  std::FILE* out = fmemopen(buffer, sizeof(buffer) - 1, "w");
  PrintMachineFactsReport(out);
  std::fclose(out);
  return buffer;
}

TEST(SystemReportTest, TheToolWindowStartUpReportsTheCurrentAdapterAndTheHost) {
  const platform::GraphicsAdapterInfo* previous = platform::GetCurrentGraphicsAdapter();
  platform::GraphicsAdapterInfo saved;
  if (previous != nullptr) saved = *previous;
  platform::GraphicsAdapterInfo adapter;
  platform::SetAdapterDescription(adapter, "Report Test Adapter");
  adapter.kind = 1;
  adapter.videoMemoryMB = 4096;
  platform::SetCurrentGraphicsAdapter(&adapter);

  ASSERT_TRUE(ToolWindowModule::Init(nullptr));
  EXPECT_EQ(GetHardwareReport(), &GetSystemReport());
  const SystemReport::Facts& facts = GetSystemReport().Adapter();
  EXPECT_TRUE(facts.set);
  EXPECT_EQ(facts.description, "Report Test Adapter");
  EXPECT_TRUE(GetSystemReport().Host().set);
  ToolWindowModule::Shutdown(nullptr);
  EXPECT_EQ(GetHardwareReport(), nullptr);
  // What it learnt stays for the run's report.
  EXPECT_NE(MachineFactsLine().find("adapter Report Test Adapter (class "), std::string::npos) << MachineFactsLine();

  platform::SetCurrentGraphicsAdapter(previous != nullptr ? &saved : nullptr);
}

}  // namespace
}  // namespace engine
