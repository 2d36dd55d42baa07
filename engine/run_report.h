#pragma once
// The run's report: what each subsystem did, gathered while the program runs
// and printed by the program at its end, one line per subsystem ("audio:
// 1 playing, 4 finished; 1 emitters, 1 listener"). A module adds a fragment
// under its subsystem's name instead of printing, so that its several
// fragments end up on one line and the report never mixes with the log.
// Any thread.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Adds one fragment to the subsystem's line. A fragment that starts with
// "<subsystem>: " loses that prefix (it would repeat the line's own); a
// trailing line break is dropped. The report holds at most
// MaxRunReportFragments fragments; later ones are only counted.
void AddRunReport(std::string_view subsystem, std::string_view fragment);
// The same for a fragment that leads its subsystem's line: it goes before
// the fragments added without a lead, after the leads added before it. A
// summary a reader looks for first stays on a line cut to the screen.
void AddRunReportLead(std::string_view subsystem, std::string_view fragment);
void AddRunReportF(const char* subsystem, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Each line of `text` as one fragment (a report function's output).
void AddRunReportLines(std::string_view subsystem, std::string_view text);
constexpr size_t MaxRunReportFragments = 4096;

// One line per subsystem, in the order the subsystems first reported:
// "<subsystem>: <fragment>; <fragment>", then, when fragments were dropped,
// a line that says how many. The report is emptied.
std::vector<std::string> TakeRunReport();

}  // namespace engine
