#pragma once
// The UI movie list: the folder of movies that the manager's once-only
// preload pass reads, and a reader over it. The reader hands out the
// folder's movie files in name order, each with its screen name (the file
// name up to its first '.'); what comes from the folder is bounded.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/string.h"

namespace engine {

struct UiMovieList {
  EngineString folder;
};

struct UiMovieListEntry {
  EngineString name;  // the screen name
  EngineString path;  // the file the loader reads
  // Lets go of the entry's texts between entries.
  void Trim();
};

class UiMovieListReader {
 public:
  // A folder of more movies than this is read up to the bound (logged once).
  static constexpr int32_t MaxEntries = 4096;
  // File names longer than this are skipped (logged).
  static constexpr size_t MaxNameLength = 128;

  // False when the folder is not there or is no folder.
  bool Open(const UiMovieList& list);
  // The next entry; false after the last.
  bool Next(UiMovieListEntry* out);
  void Close();
  int32_t Skipped() const { return skipped_; }

 private:
  EngineString folder_;
  std::vector<std::string> files_;  // file names, sorted
  size_t next_ = 0;
  int32_t skipped_ = 0;
};

}  // namespace engine
