#include "diagnostics/sysinfo/system_report.h"

namespace engine {

namespace {

void Store(SystemReport::Facts& facts, const TextRef& description, const TextRef& model, int32_t value,
           int32_t kind) {
  facts.description.assign(description.View());
  facts.model.assign(model.View());
  facts.value = value;
  facts.performanceClass = kind;
  facts.set = true;
}

}  // namespace

void SystemReport::SetGraphicsAdapter(const TextRef& description, const TextRef& model, int32_t value,
                                      int32_t performanceClass) {
  Store(adapter_, description, model, value, performanceClass);
}

void SystemReport::SetHostDescription(const TextRef& description, const TextRef& model, int32_t value,
                                      int32_t hostClass) {
  Store(host_, description, model, value, hostClass);
}

SystemReport& GetSystemReport() {
  static SystemReport report;
  return report;
}

void InstallSystemReport(HardwareQualityPolicy& policy) {
  SetHardwareReport(&GetSystemReport());
  policy.ReportHardware(GetHardwareReport());
}

void UninstallSystemReport() {
  if (GetHardwareReport() == &GetSystemReport()) SetHardwareReport(nullptr);
}

}  // namespace engine
