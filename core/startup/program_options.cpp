/*
 * Sorts the program's arguments into its own switches and those passed on to the program entry,
 * and turns SIGINT and SIGTERM into a quit request. The signal handler only stores a number in an
 * atomic; the frame-begin callback polls it and calls RequestQuit on the running application,
 * outside signal context.
 */
#include "core/startup/program_options.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include "engine/application.h"

namespace engine {

namespace {

// Lock-free, so the handler may store into it.
std::atomic<int> g_quitSignal{0};
// A store that took a lock could deadlock when the signal interrupts the thread holding it, so
// such a platform fails to build.
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnQuitSignal(int signalNumber) { NoteQuitSignal(signalNumber); }

bool InstallHandler(int signalNumber) {
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = &OnQuitSignal;
  sigemptyset(&action.sa_mask);
  // A second signal of the kind ends the process the default way.
  action.sa_flags = SA_RESETHAND;
  // SA_RESTART is not among the flags, so a blocking system call that the signal interrupts may
  // fail with EINTR.
  return sigaction(signalNumber, &action, nullptr) == 0;
}

int g_quitKey;  // the frame-begin callback's key

}  // namespace

ProgramOptions ReadProgramOptions(int argc, const char* const* argv) {
  ProgramOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i] != nullptr ? argv[i] : "";
    if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--set") {
      // Both operands must exist: for "game --set log.level", argc is 3 and i is 1, so i + 2
      // reaches argc and the switch is refused.
      if (i + 2 >= argc || argv[i + 1] == nullptr || argv[i + 2] == nullptr) {
        options.error = "--set needs a setting's name and a value";
        return options;
      }
      const std::string name = argv[i + 1];
      // The name goes unquoted into a space-separated command, where a blank inside it would push
      // its tail into the value.
      if (name.empty() || name.find_first_of(" \t\r\n;\"") != std::string::npos) {
        options.error = "--set needs a setting's name, got '" + name + "'";
        return options;
      }
      // The value is read as in a settings file; a line break would end
      // the command there and start another.
      const std::string value = argv[i + 2];
      if (value.find_first_of("\r\n") != std::string::npos) {
        options.error = "--set " + name + ": a value holds no line break";
        return options;
      }
      options.settingCommands.push_back("set " + name + " " + value);
      // Skips both operands, so a value spelled "--help" stays a value.
      i += 2;
    } else {
      // Unknown switches are not judged here; the entry's own parser accepts or refuses them.
      options.entryArguments.push_back(argument);
    }
  }
  return options;
}

const char* ProgramUsage() {
  return "usage: game [--headless | --window] [--frames N] [--set NAME VALUE]... [--help]\n"
         "  --headless        run without a window\n"
         "  --window          run in a window on the desktop (the setting window.mode\n"
         "                    window does the same); without a display the run says so\n"
         "                    and goes on headless; closing the window ends the run\n"
         "  --frames N        stop after N frames; without it the run lasts until it is\n"
         "                    asked to quit (Ctrl-C or SIGTERM end it through the shutdown)\n"
         "A windowed run follows the wall clock: each frame steps the time it took.\n"
         "A headless run steps fixed frames of 1/30 s, as fast as it can with --frames\n"
         "and paced to 30 frames a second without it.\n"
         "  --set NAME VALUE  a setting, applied after the settings file\n"
         "                    (--set log.level 2 shows the per-frame debug lines)\n"
         "  --help            print this text and exit\n"
         "environment:\n"
         "  GAME_SETTINGS     a file of \"set NAME VALUE\" lines, applied before the start\n"
         "The report goes to standard output, the log to standard error.\n";
}

bool InstallQuitSignalHandlers() {
  // Both installs run before the results are joined, so a refused SIGINT does not keep SIGTERM
  // from being handled.
  const bool interrupt = InstallHandler(SIGINT);
  const bool terminate = InstallHandler(SIGTERM);
  return interrupt && terminate;
}

// Relaxed order is enough because the number stands alone and publishes no other data.
void NoteQuitSignal(int signalNumber) { g_quitSignal.store(signalNumber, std::memory_order_relaxed); }

int QuitSignal() { return g_quitSignal.load(std::memory_order_relaxed); }

void ClearQuitSignal() { g_quitSignal.store(0, std::memory_order_relaxed); }

void InstallQuitOnSignal(Application& app) {
  app.FrameBeginCallbacks().Add(&g_quitKey, [](Application& running) {
    // Reading does not lower the flag; it stays raised until ClearQuitSignal.
    if (QuitSignal() != 0) running.RequestQuit();
  });
}

}  // namespace engine
