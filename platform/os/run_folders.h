#pragma once
// Folders a run makes for itself under the system's temporary folder, and
// the ones that runs killed before their end left there.
#include <string>
#include <string_view>

namespace engine::platform {

// Makes "<temporary folder>/<prefix>-<pid>-XXXXXX" for this process, after
// removing the folders "<prefix>-<pid>-*" of processes that no longer run
// (a kill leaves them; a clean run removes its own with RemoveFolderTree).
// Empty when it cannot be made.
std::string MakeProcessTempFolder(std::string_view prefix);

// Removes the folder and everything in it (links are removed, not
// followed); false when something stays.
bool RemoveFolderTree(const std::string& path);

}  // namespace engine::platform
