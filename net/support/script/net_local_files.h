#pragma once
// The network module's local files: its own folder in the user's data
// location, names inside it and the pruning of old files of one kind. Names
// and patterns that scripts pass are plain file names (no '/' and no ".."),
// so nothing outside the folder is named or deleted.
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

class IntVariable;

namespace net_script {

// How many files of one kind PruneFiles keeps (0 by default: none).
IntVariable& MaxKeptFilesSetting();

// The folder at `path`, made when nothing is there and made in place of a
// plain file of that name; an existing folder is kept. Returns `path`.
std::string EnsureFolder(std::string_view path);
// The module's folder in the user's data location, made as above.
std::string GetNetworkDataFolder();
// A name, or a file pattern, that stays inside a folder.
bool IsPlainName(std::string_view name);
// The file a script names for the module's own files (a recording): a
// plain name inside the module's folder, a path already inside that folder
// (as the data-file function gives it) as it is; the empty text, with a
// level-6 record, for anything that would name a file elsewhere.
std::string NetworkDataFileOf(std::string_view name);
// Removes, of the files in `folder` whose names begin with `pattern`
// (shell wildcards allowed), all but the `keep` newest by modification
// time. Nothing for a pattern that is not a plain name (with a level-6
// record) or a negative keep. Returns how many were removed.
int32_t PruneFilesIn(std::string_view folder, std::string_view pattern, int32_t keep);
// The same in the module's folder with the setting's count.
int32_t PruneFiles(std::string_view pattern);

}  // namespace net_script

}  // namespace engine
