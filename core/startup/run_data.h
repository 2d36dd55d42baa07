#pragma once
// The files and folders a run reads, checked before it starts: a run that
// lacks one names it, with the folder it was looked for in, instead of
// running on and reporting empty results.
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct RunDataNeed {
  const char* what = "";             // what the run takes it for: "the start world"
  const char* setting = nullptr;     // the setting that names it; null: `path` names it
  const char* path = nullptr;        // the fixed path when `setting` is null
  // Appended to the setting's value (".wld"); alternatives separated by '|'
  // (".uimovie|.uimovb" is found in either form), the first one named when
  // none is there.
  const char* extension = "";
  bool folder = false;               // a folder rather than a file
};

// One line for a path that is missing: "<what> '<path>' is missing (looked
// in folder <absolute folder>)", saying when that folder is missing too.
// Empty when the path holds what is wanted (a file, or a folder with
// `folder`).
std::string DescribeMissingPath(std::string_view what, std::string_view path, bool folder);

// The lines of DescribeMissingPath for each need whose path is missing. A
// need named by a setting that is not set, or set to an empty text, is not
// needed by this run.
std::vector<std::string> FindMissingRunData(const std::vector<RunDataNeed>& needs);

}  // namespace engine
