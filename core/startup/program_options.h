#pragma once
// The program's own switches and its reaction to SIGINT and SIGTERM.
//
// The program reads --help and --set before it hands the rest of its command
// line to the program entry (which reads --headless and --frames). A quit
// signal only raises a flag; the application object installed with
// InstallQuitOnSignal sees it at the start of its next frame and asks the
// run to quit, so the run ends through its normal shutdown.
#include <string>
#include <vector>

namespace engine {

class Application;

struct ProgramOptions {
  bool help = false;
  // One "set <name> <value>" command for each --set NAME VALUE, in order;
  // the value is read as in a settings file.
  std::vector<std::string> settingCommands;
  // The arguments left for the program entry, in order.
  std::vector<std::string> entryArguments;
  // Set when a switch of the program's own is incomplete.
  std::string error;
};
ProgramOptions ReadProgramOptions(int argc, const char* const* argv);

// The usage text: several lines, each ending in a line break.
const char* ProgramUsage();

// Installs the handlers of SIGINT and SIGTERM (false when the system refused
// one). The handler raises the quit flag and nothing else; a second signal
// of the same kind gets the default action, so a stuck shutdown can still
// be interrupted.
bool InstallQuitSignalHandlers();
// What the handler does: raises the quit flag with the signal's number.
void NoteQuitSignal(int signalNumber);
// The signal that raised the flag, 0 when none did; clearing lowers it.
int QuitSignal();
void ClearQuitSignal();

// Adds a frame-begin callback that asks the application to quit once the
// quit flag is raised (the frame that sees it is the run's last).
void InstallQuitOnSignal(Application& app);

}  // namespace engine
