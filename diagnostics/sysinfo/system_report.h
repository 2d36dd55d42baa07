#pragma once
// The tool-window module's system report: the hardware facts the graphics
// quality policy classifies at start-up (the adapter and the host, each with
// its model, value and class), kept for the tool windows and the run's
// report.
#include <cstdint>
#include <string>

#include "core/startup/hardware_quality.h"

namespace engine {

class SystemReport final : public HardwareReport {
 public:
  struct Facts {
    std::string description;
    std::string model;
    int32_t value = 0;
    int32_t performanceClass = 0;  // the host's class for the host facts
    bool set = false;
  };

  void SetGraphicsAdapter(const TextRef& description, const TextRef& model, int32_t value,
                          int32_t performanceClass) override;
  void SetHostDescription(const TextRef& description, const TextRef& model, int32_t value,
                          int32_t hostClass) override;

  const Facts& Adapter() const { return adapter_; }
  const Facts& Host() const { return host_; }

 private:
  Facts adapter_;
  Facts host_;
};

// The process's report (it outlives the module, so what it learnt can still
// be read after the shutdown).
SystemReport& GetSystemReport();

// Installs the report as the process's hardware report and has a quality
// policy write the hardware into it; UninstallSystemReport takes it out
// again (the facts stay).
void InstallSystemReport(HardwareQualityPolicy& policy);
void UninstallSystemReport();

}  // namespace engine
