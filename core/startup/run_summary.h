#pragma once
// The run's printed report: its first line says what ran and whether
// anything failed; every line is at most MaxReportLineWidth characters.
// A subsystem's line longer than that shows what fits and how much more
// there is; `report.verbose` prints every line whole instead, and the
// whole report goes to the file `report.file` names
// (build/run/report.txt at start; empty: no file).
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

inline constexpr size_t MaxReportLineWidth = 200;

bool ReportVerbose();
std::string ReportFilePath();

// What the opening line says.
struct RunSummary {
  uint64_t frames = 0;
  bool headless = false;
  bool started = true;            // the modules started
  int32_t modulesStarted = 0;
  int32_t modulesStopped = 0;
  std::vector<std::string> failures;  // each a short phrase ("the start world did not load")
  int64_t errorLines = 0;             // errors and failures the log showed
  int64_t warningLines = 0;
  std::string firstError;  // the first error line of the log, when there was one
};

// "run: 120 frames (headless), 48 modules started and 48 stopped; nothing
// failed" or "...; failed: <what>; ...", cut to the width.
std::string SummaryLine(const RunSummary& summary);

// The printed lines of report lines ("<subsystem>: <fragment>; ..."): each
// at most `width` characters; a longer one is cut after the last fragment
// that fits, with " (+N more)", a first fragment longer than the line cut
// at a space. Verbose: the lines as they are.
std::vector<std::string> FitReportLines(const std::vector<std::string>& lines, bool verbose,
                                        size_t width = MaxReportLineWidth);

}  // namespace engine
