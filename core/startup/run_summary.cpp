/*
 * Turns the results of a run into short printed lines. SummaryLine builds the opening sentence
 * from the counters, and FitReportLines shortens subsystem lines by dropping whole fragments from
 * the end. Both use Cut to shorten text at a word, and neither touches the report file or the log.
 */
#include "core/startup/run_summary.h"

#include "core/globals/config_variable.h"

namespace engine {

namespace {

BoolVariable ReportVerboseSetting("report.verbose");
StringVariable ReportFileSetting("report.file", "build/run/report.txt");

// The text cut to at most `width` characters at a space, "..." marking the
// cut.
std::string Cut(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  // Three characters are kept for the dots. At width 200 the text ends by index 197, and a space
  // is used only beyond index 100, so one long word cannot cost more than about half the line.
  size_t end = width > 3 ? width - 3 : 0;
  const size_t space = text.rfind(' ', end);
  if (space != std::string::npos && space > width / 2) end = space;
  return text.substr(0, end) + "...";
}

// The pieces of a report line: its fragments, split where the report
// joined them.
std::vector<std::string> Fragments(const std::string& body) {
  // There is at least one piece: a body without "; " comes back whole, and an empty body gives one
  // empty piece.
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = body.find("; ", start);
    out.push_back(body.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 2;
  }
  return out;
}

}  // namespace

bool ReportVerbose() { return ReportVerboseSetting.Value(); }
std::string ReportFilePath() { return std::string(ReportFileSetting.Value().View()); }

std::string SummaryLine(const RunSummary& s) {
  std::string line = "run: ";
  if (!s.started) {
    line += "the start failed after " + std::to_string(s.modulesStarted) + " modules";
  } else {
    line += std::to_string(s.frames) + " frames" + (s.headless ? " (headless)" : "") + ", " +
            std::to_string(s.modulesStarted) + " modules started and " + std::to_string(s.modulesStopped) +
            " stopped";
  }
  // A copy, so that the log's errors can join the listed failures. Errors therefore rule out
  // "nothing failed", while warnings are only counted after it.
  std::vector<std::string> failed = s.failures;
  if (s.errorLines > 0) {
    std::string errors = std::to_string(s.errorLines) + (s.errorLines == 1 ? " error" : " errors") + " in the log";
    if (!s.firstError.empty()) errors += " (" + s.firstError + ")";
    failed.push_back(errors);
  }
  if (failed.empty()) {
    line += "; nothing failed";
  } else {
    line += "; failed: ";
    for (size_t i = 0; i < failed.size(); ++i) line += (i > 0 ? ", " : "") + failed[i];
  }
  if (s.warningLines > 0) {
    line += "; " + std::to_string(s.warningLines) + (s.warningLines == 1 ? " warning" : " warnings") + " in the log";
  }
  // The cut takes the end of the line, so the warning count is lost before the failures are.
  return Cut(line, MaxReportLineWidth);
}

// `width` must be at least 12, because the limit below is an unsigned subtraction. The 12 covers
// the nine fixed characters of " (+N more)" and three digits, so 200 leaves 188 for text.
std::vector<std::string> FitReportLines(const std::vector<std::string>& lines, bool verbose, size_t width) {
  if (verbose) return lines;
  std::vector<std::string> out;
  // Room kept for the count of what does not fit.
  const size_t limit = width - 12;
  for (const std::string& line : lines) {
    if (line.size() <= width) {
      out.push_back(line);
      continue;
    }
    // The head runs through the first ": " and is kept in front of the pieces; a line without one
    // is all body.
    const size_t colon = line.find(": ");
    const std::string head = colon == std::string::npos ? std::string() : line.substr(0, colon + 2);
    const std::vector<std::string> pieces = Fragments(colon == std::string::npos ? line : line.substr(colon + 2));
    std::string current = head;
    const size_t base = head.size();
    size_t used = 0;
    for (const std::string& piece : pieces) {
      // A length above `base` means a piece is already in, so the separator goes only between
      // pieces. With a head of 7 and three pieces of 80, the lengths are 87, 169 and 251; the
      // third passes 188 and the line ends in " (+1 more)".
      const std::string joined = current.size() > base ? current + "; " + piece : current + piece;
      if (joined.size() <= limit) {
        current = joined;
        ++used;
        continue;
      }
      // A first fragment longer than the line shows its start.
      if (current.size() == base) {
        // A piece cut short still counts as used, so the number added below covers only pieces not
        // shown at all.
        current = Cut(joined, limit);
        ++used;
      }
      break;
    }
    if (used < pieces.size()) current += " (+" + std::to_string(pieces.size() - used) + " more)";
    if (current.size() > base) out.push_back(current);
  }
  return out;
}

}  // namespace engine
