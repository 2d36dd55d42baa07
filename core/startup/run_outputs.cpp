/*
 * Settles which folder this process writes its outputs to, by trying for an exclusive lock on a
 * file beside the report. The first call does the work and keeps the answer in g_claim. When the
 * lock is taken, the output settings themselves are rewritten, so code must read those paths after
 * the claim to get the right folder.
 */
#include "core/startup/run_outputs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/globals/command_registry.h"
#include "core/globals/config_variable.h"
#include "engine/files.h"
#include "engine/log.h"

namespace engine {

namespace {

constexpr LogSite kOwnFolder(3, "run", "another run writes {}: this run's report, mix and frames go to {}");

StringVariable* PathSetting(std::string_view name) {
  CommandRegistry* settings = GetSettings();
  return settings != nullptr ? dynamic_cast<StringVariable*>(settings->FindVariable(name)) : nullptr;
}

// Held for the process's life: the descriptor's lock is the claim.
int g_lock = -1;
bool g_claimed = false;
RunOutputClaim g_claim;

}  // namespace

// A plain prefix test, so `shared` must end in a slash or "build/run" would also match
// "build/run2/a". With own "build/run/run-42/", "build/run/mix.wav" becomes
// "build/run/run-42/mix.wav".
std::string MoveIntoRunFolder(std::string_view path, std::string_view shared, std::string_view own) {
  if (shared.empty() || path.size() < shared.size() || path.substr(0, shared.size()) != shared) {
    return std::string(path);
  }
  std::string moved(own);
  moved.append(path.substr(shared.size()));
  return moved;
}

RunOutputClaim ClaimRunOutputs() {
  if (g_claimed) return g_claim;
  // Set before the work, so an early return below is a final answer as well.
  g_claimed = true;
  const StringVariable* report = PathSetting("report.file");
  const std::string_view file = report != nullptr ? report->Value().View() : std::string_view();
  const size_t slash = file.rfind('/');
  if (slash == std::string_view::npos) return g_claim;
  // The folder with its slash, as the paths in it begin.
  const std::string shared(file.substr(0, slash + 1));
  g_claim.folder = shared;
  MakeDirectory(shared);
  const std::string lockPath = shared + std::string(RunOutputLockName);
  // O_CLOEXEC keeps the descriptor from programs started by exec, which could otherwise hold the
  // lock after this process ends.
  g_lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // No lock file at all (a folder that cannot be written): nothing to share.
  if (g_lock < 0 || ::flock(g_lock, LOCK_EX | LOCK_NB) == 0) return g_claim;
  const std::string own = shared + "run-" + std::to_string(::getpid()) + "/";
  MakeDirectory(own);
  // `shared` is a copy, so rewriting report.file first does not disturb the prefix the other paths
  // are compared with.
  for (std::string_view name : RunOutputSettings) {
    if (StringVariable* setting = PathSetting(name)) {
      setting->SetValue(MoveIntoRunFolder(setting->Value().View(), shared, own));
    }
  }
  kOwnFolder.Log({shared, own});
  g_claim.folder = own;
  g_claim.own = true;
  return g_claim;
}

}  // namespace engine
