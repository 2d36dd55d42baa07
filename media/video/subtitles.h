#pragma once
// Timed subtitles of videos: nine language slots, each collecting one track
// per video id, read once from that video's subtitle file (16-bit text with
// a byte-order mark, in the numbered-entry layout: a number, a timing line
// "HH:MM:SS,mmm --> HH:MM:SS,mmm", text lines, a blank line).
#include <cstdint>
#include <string>
#include <vector>

#include "engine/string.h"

namespace engine {

struct SubtitleEntry {
  int32_t sequence = 0;
  int32_t start = 0;  // milliseconds
  int32_t end = 0;
  WideString text;
};

struct SubtitleTrack {
  InternedString videoId;
  std::vector<SubtitleEntry> entries;
};

// The two named settings (video.subtitleFolder, video.subtitleLanguages):
// the folder of the subtitle files and the folder name of each language
// slot. A file is folder + languages[slot] + "/" + video id + ".srt". The
// setters change the settings' values as a settings file would.
void SetSubtitleFolder(const std::string& folder);
void SetSubtitleLanguages(const std::vector<std::string>& languages);

class SubtitleTable {
 public:
  static constexpr int SlotCount = 9;

  SubtitleTable() : slots_(SlotCount) {}
  void SetLanguage(int slot);
  void SelectVideo(InternedString videoId);
  void SetTime(int32_t milliseconds) { currentTime_ = milliseconds; }
  int32_t LoadTrack(InternedString videoId);
  // The text covering the current time (start < t <= end), or null.
  const WideString* Lookup(int32_t* millisecondsLeft) const;

  int CurrentSlot() const { return currentSlot_; }
  int32_t CurrentTrack() const { return currentTrack_; }
  int32_t CurrentTime() const { return currentTime_; }
  const std::vector<SubtitleTrack>& Slot(int slot) const { return slots_[slot]; }

 private:
  std::vector<std::vector<SubtitleTrack>> slots_;
  int currentSlot_ = 0;
  int32_t currentTrack_ = -1;
  int32_t currentTime_ = 0;
};

// Files above this size are not read.
constexpr int64_t MaxSubtitleFileBytes = 16ll << 20;

// Parses a subtitle file into `entries` (appending); false, with a log
// message, when the file cannot be read, has no byte-order mark or an entry
// does not parse (the entries before it stay).
bool ParseSubtitleFile(const std::string& path, std::vector<SubtitleEntry>* entries);
// The same over file bytes already read (the path only names the messages).
bool ParseSubtitleText(const std::string& path, const uint8_t* bytes, size_t size,
                       std::vector<SubtitleEntry>* entries);
// Reads a whole file as 16-bit text (without logging).
bool ReadWholeTextFile(const std::string& path, std::u16string* out);
// The subtitle parser's entry point is ParseSubtitleFile.
struct SubtitleParser {
  static bool ParseFile(const std::string& path, std::vector<SubtitleEntry>* entries) {
    return ParseSubtitleFile(path, entries);
  }
};

}  // namespace engine
