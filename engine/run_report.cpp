/*
 * Gathers text fragments by subsystem name in one mutex-guarded record and joins them into lines
 * when the report is taken. The adding functions funnel into AddFragment, which trims, counts and
 * files each fragment. TakeRunReport swaps the record out under the lock and builds the lines
 * after releasing it, so gathering can go on meanwhile.
 */
#include "engine/run_report.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <mutex>

namespace engine {

namespace {

struct Subsystem {
  std::string name;
  std::vector<std::string> fragments;
  // Doubles as the index where the next lead is inserted.
  size_t leads = 0;  // the leading fragments, at the front
};

struct Report {
  std::mutex mutex;
  std::vector<Subsystem> subsystems;
  // Total over all subsystems, held against MaxRunReportFragments.
  size_t fragments = 0;
  size_t dropped = 0;
};

Report& TheReport() {
  // Never destroyed: a module may report while globals are torn down.
  static Report* report = new Report;
  return *report;
}

}  // namespace

namespace {

void AddFragment(std::string_view subsystem, std::string_view fragment, bool lead) {
  while (!fragment.empty() && (fragment.back() == '\n' || fragment.back() == '\r')) fragment.remove_suffix(1);
  // The size test comes first because substr throws when its start lies past the end. With
  // subsystem "audio", "audio: 1 playing" becomes "1 playing"; a bare "audio: " becomes empty and
  // is ignored below, uncounted.
  if (fragment.size() >= subsystem.size() + 2 && fragment.substr(0, subsystem.size()) == subsystem &&
      fragment.substr(subsystem.size(), 2) == ": ") {
    fragment.remove_prefix(subsystem.size() + 2);
  }
  if (fragment.empty()) return;
  Report& report = TheReport();
  std::lock_guard<std::mutex> lock(report.mutex);
  // Tested before the lookup, so a dropped fragment never creates a subsystem with an empty line.
  if (report.fragments >= MaxRunReportFragments) {
    ++report.dropped;
    return;
  }
  ++report.fragments;
  Subsystem* entry = nullptr;
  for (Subsystem& candidate : report.subsystems) {
    if (candidate.name == subsystem) {
      entry = &candidate;
      break;
    }
  }
  // New subsystems go to the back, which gives the lines their first-reported order. The pointer
  // stays valid because the lock is held and nothing else is appended to the vector.
  if (entry == nullptr) entry = &report.subsystems.emplace_back(Subsystem{std::string(subsystem), {}, 0});
  if (!lead) {
    entry->fragments.emplace_back(fragment);
    return;
  }
  // With one lead L1 and fragments {L1, a}, a new lead L2 goes in at index 1, giving {L1, L2, a}.
  entry->fragments.emplace(entry->fragments.begin() + static_cast<std::ptrdiff_t>(entry->leads), fragment);
  ++entry->leads;
}

}  // namespace

void AddRunReport(std::string_view subsystem, std::string_view fragment) { AddFragment(subsystem, fragment, false); }

void AddRunReportLead(std::string_view subsystem, std::string_view fragment) {
  AddFragment(subsystem, fragment, true);
}

void AddRunReportF(const char* subsystem, const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (length < 0) return;
  // vsnprintf returns the full length without the terminator, so 1023 characters still fit and
  // 1024 do not.
  if (static_cast<size_t>(length) < sizeof(buffer)) {
    AddRunReport(subsystem != nullptr ? subsystem : "", std::string_view(buffer, static_cast<size_t>(length)));
    return;
  }
  // Longer than the buffer: format again into a string of the right size.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  // The first pass used up the argument list, so it has to be started again.
  va_start(args, format);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.resize(static_cast<size_t>(length));
  AddRunReport(subsystem != nullptr ? subsystem : "", text);
}

void AddRunReportLines(std::string_view subsystem, std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // On the last line end is npos and substr takes the rest. Blank lines and a '\r' before the
    // break are removed in AddFragment.
    AddRunReport(subsystem, text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::vector<std::string> TakeRunReport() {
  Report& report = TheReport();
  std::vector<Subsystem> subsystems;
  size_t dropped = 0;
  {
    std::lock_guard<std::mutex> lock(report.mutex);
    subsystems.swap(report.subsystems);
    report.fragments = 0;
    dropped = report.dropped;
    // Reset under the same lock that read it, so each drop is reported exactly once.
    report.dropped = 0;
  }
  std::vector<std::string> lines;
  lines.reserve(subsystems.size());
  for (const Subsystem& entry : subsystems) {
    std::string line = entry.name;
    line.append(": ");
    for (size_t i = 0; i < entry.fragments.size(); ++i) {
      if (i > 0) line.append("; ");
      line.append(entry.fragments[i]);
    }
    lines.push_back(std::move(line));
  }
  if (dropped > 0) lines.push_back("report: " + std::to_string(dropped) + " fragments dropped, the report was full");
  return lines;
}

}  // namespace engine
