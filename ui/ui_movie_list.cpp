/*
 * Lists a folder's movie files once in Open and then hands them out one by one through Next, with
 * Close putting the reader back to empty, which Open does first so that a reader can be reused.
 */
#include "ui/ui_movie_list.h"

#include "engine/files.h"
#include "engine/log.h"
#include "platform/os/files.h"
#include "ui/ui_manager.h"

namespace engine {

void UiMovieListEntry::Trim() {
  name = EngineString();
  path = EngineString();
}

bool UiMovieListReader::Open(const UiMovieList& list) {
  Close();
  if (list.folder.Empty()) return false;
  if (!platform::ListDirectory(list.folder.View(), EngineString::Concat("*", UiManager::MovieSuffix).View(),
                               platform::ListFiles, &files_)) {
    files_.clear();
    return false;
  }
  if (files_.size() > static_cast<size_t>(MaxEntries)) {
    LogDirect(0, 4, "ui", "", "movie list %s: %zu movies, the first %d read", list.folder.CStr(), files_.size(),
              MaxEntries);
    // Of 5000 files the first 4096 stay; the 904 dropped here do not count in Skipped().
    files_.resize(static_cast<size_t>(MaxEntries));
  }
  folder_ = list.folder;
  return true;
}

bool UiMovieListReader::Next(UiMovieListEntry* out) {
  // An overlong name moves the loop on to the next file instead of ending it, so false means the
  // list is used up.
  while (next_ < files_.size()) {
    const std::string_view fileName = files_[next_++];
    if (fileName.size() > MaxNameLength) {
      ++skipped_;
      LogDirect(0, 4, "ui", "", "movie list: a file name of %zu characters skipped", fileName.size());
      continue;
    }
    if (out != nullptr) {
      out->name = UiManager::StripExtension(fileName);
      out->path = EngineString(JoinPath(folder_.View(), fileName));
    }
    return true;
  }
  return false;
}

void UiMovieListReader::Close() {
  files_.clear();
  next_ = 0;
  folder_ = EngineString();
  skipped_ = 0;
}

}  // namespace engine
