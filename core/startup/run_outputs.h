#pragma once
// The files a run writes under its output folder (the folder of the
// report file, build/run/ as shipped: the report, the mix, the frames).
// Several runs from one tree would write the same files, each saying they
// are its own: the first run to claim the folder keeps it for as long as
// it lives (a lock on a file in it, let go when the process ends, however
// it ends), and a run that finds it claimed writes into a folder of its
// own inside it, run-<process id>/, its settings pointed there.
#include <string>
#include <string_view>

namespace engine {

// The settings whose paths move with the run's folder.
inline constexpr std::string_view RunOutputSettings[] = {"report.file", "audio.mixFile", "render.frameFiles"};
inline constexpr std::string_view RunOutputLockName = ".run.lock";

struct RunOutputClaim {
  std::string folder;   // where this run's outputs go ("" when the report file names no folder)
  bool own = false;     // another live run held the shared folder
};

// Claims the folder of the report file for this process (once; later calls
// answer the first claim). A run that cannot have it moves every path of
// RunOutputSettings that lies in that folder into run-<pid>/ inside it.
// The lock stays held until the process ends.
RunOutputClaim ClaimRunOutputs();

// The path moved from the shared folder into this run's own (unchanged when
// it does not lie in `shared`).
std::string MoveIntoRunFolder(std::string_view path, std::string_view shared, std::string_view own);

}  // namespace engine
