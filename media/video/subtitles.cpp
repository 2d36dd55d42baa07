/*
 * Finds, parses and looks up the timed text of a video. Selecting a video scans the current slot's
 * tracks and loads a file only when none matches; the file passes the size check and the
 * byte-order mark test, then the parser turns it into entries of the new track. Lookup then needs
 * only the time last set. The folder and language settings must be in place before a video is
 * selected, because the file path is built at that moment.
 */
#include "media/video/subtitles.h"

#include <string>

#include "core/globals/config_variable.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/paths.h"

namespace engine {

namespace {

// A video without subtitles plays as it is: no folder, or no file for it,
// is said at debug level only.
constexpr LogSite kNoFolder(2, "video", "subtitle folder is not set");
constexpr LogSite kNoTrack(2, "video", "no subtitles for the video: {}");
constexpr LogSite kNoLanguage(5, "video", "no subtitle language for the current slot");
constexpr LogSite kUnreadable(5, "video", "subtitle file cannot be read: {}");
constexpr LogSite kNoByteOrderMark(5, "video", "subtitle file has no byte-order mark: {}");
constexpr LogSite kBadEntry(5, "video", "subtitle entry cannot be parsed: {} line {}");

// The two named settings. The language folder name follows the folder text
// directly, so one of the two carries the separator.
StringVariable SubtitleFolderSetting(TextRef("video.subtitleFolder"));
StringListVariable SubtitleLanguagesSetting(TextRef("video.subtitleLanguages"));

bool IsBlank(char16_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Works in place on zero-terminated 16-bit text.
struct Parser {
  char16_t* cursor;
  uint32_t line = 1;

  void SkipBlanks() {
    while (*cursor != 0 && IsBlank(*cursor)) {
      if (*cursor == 10) ++line;
      ++cursor;
    }
  }

  // The digits at the cursor, saturating at the largest value.
  int32_t Digits() {
    // Held in 64 bits: the value is at most 2147483647 before a step, so times ten plus a digit
    // cannot overflow before it is cut back. Without a digit at the cursor the result is 0 and the
    // cursor stays.
    int64_t value = 0;
    while (IsDigit(*cursor)) {
      value = value * 10 + (*cursor - u'0');
      if (value > INT32_MAX) value = INT32_MAX;
      ++cursor;
    }
    return static_cast<int32_t>(value);
  }

  // A field of exactly n digits, marked off by a temporary zero.
  bool Field(int n, int32_t* value) {
    // A text shorter than the field fails here, so the mark cannot land beyond the terminating
    // zero.
    for (int i = 0; i < n; ++i) {
      if (cursor[i] == 0) return false;
    }
    char16_t* mark = cursor + n;
    const char16_t saved = *mark;
    *mark = 0;
    *value = Digits();
    *mark = saved;  // put back where it was, whatever the digits were
    // Fewer digits than n leave the cursor short of the mark: "1:02" read as a two-digit field
    // stops at the colon and fails.
    return cursor == mark;
  }

  bool Time(int32_t* ms) {
    // "00:01:02,500" gives ((0 * 60 + 1) * 60 + 2) * 1000 + 500 = 62500.
    int32_t h, m, s, f;
    if (!Field(2, &h) || *cursor++ != u':') return false;
    if (!Field(2, &m) || *cursor++ != u':') return false;
    if (!Field(2, &s) || *cursor++ != u',') return false;
    if (!Field(3, &f)) return false;
    *ms = ((h * 60 + m) * 60 + s) * 1000 + f;
    return true;
  }

  bool IsTextLine() const {
    // A line of digits and blanks alone does not count as text, so the next entry's number ends
    // the text even without a blank line before it.
    for (const char16_t* c = cursor; *c != 0 && *c != 10; ++c) {
      if (*c != 9 && *c != 13 && *c != 32 && !IsDigit(*c)) return true;
    }
    return false;
  }

  bool Entry(SubtitleEntry* entry) {
    entry->sequence = Digits();
    SkipBlanks();
    if (!Time(&entry->start)) return false;
    SkipBlanks();
    if (cursor[0] != u'-' || cursor[1] != u'-' || cursor[2] != u'>') return false;
    cursor += 3;
    SkipBlanks();
    if (!Time(&entry->end)) return false;
    SkipBlanks();
    if (*cursor == 0) return false;
    const char16_t* textStart = cursor;
    const char16_t* textEnd = cursor;
    while (IsTextLine()) {
      while (*cursor != 0 && *cursor != 10) ++cursor;
      textEnd = cursor;
      // Cuts the carriage return of the last text line only; breaks between two text lines stay in
      // the text, so "The second" and "line" keep the CR LF between them.
      if (textEnd > textStart && *cursor == 10 && textEnd[-1] == 13) --textEnd;
      if (*cursor == 10) {
        ++cursor;
        ++line;
      }
    }
    entry->text = WideString(std::u16string_view(textStart, static_cast<size_t>(textEnd - textStart)));
    SkipBlanks();
    return true;
  }
};

}  // namespace

void SetSubtitleFolder(const std::string& folder) { SubtitleFolderSetting.SetValue(folder); }

void SetSubtitleLanguages(const std::vector<std::string>& languages) {
  SubtitleLanguagesSetting.Clear();
  for (const std::string& language : languages) SubtitleLanguagesSetting.Add(language);
}

bool ReadWholeTextFile(const std::string& path, std::u16string* out) {
  const int64_t size = GetFileSize(path);
  if (size < 0 || size > MaxSubtitleFileBytes) return false;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) return false;
  out->assign(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out->size(); ++i) {
    (*out)[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return true;
}

bool ParseSubtitleText(const std::string& path, const uint8_t* bytes, size_t size,
                       std::vector<SubtitleEntry>* entries) {
  std::u16string text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  // The parser's loops stop at this zero. It also gives an empty file a first character to test,
  // which then fails as having no mark.
  text.push_back(0);
  Parser p{text.data()};
  if (text[0] == 0xFEFF) {
    ++p.cursor;
  } else if (text[0] == 0xFFFE) {
    ++p.cursor;
    // The mark read with its bytes swapped means the other byte order, so the rest is swapped in
    // place: 0x3100 becomes 0x0031, the digit 1.
    for (char16_t* c = p.cursor; *c != 0; ++c) *c = static_cast<char16_t>((*c >> 8) | (*c << 8));
  } else {
    kNoByteOrderMark.Log({path});
    return false;
  }
  p.SkipBlanks();
  while (*p.cursor != 0) {
    SubtitleEntry entry;
    if (!p.Entry(&entry)) {
      kBadEntry.Log({path, std::to_string(p.line)});
      return false;
    }
    entries->push_back(std::move(entry));
  }
  return true;
}

bool ParseSubtitleFile(const std::string& path, std::vector<SubtitleEntry>* entries) {
  const int64_t size = GetFileSize(path);
  std::vector<uint8_t> bytes;
  if (size < 0 || size > MaxSubtitleFileBytes || !ReadWholeFile(path, &bytes)) {
    kUnreadable.Log({path});
    return false;
  }
  return ParseSubtitleText(path, bytes.data(), bytes.size(), entries);
}

void SubtitleTable::SetLanguage(int slot) {
  if (slot >= 0 && slot < SlotCount) currentSlot_ = slot;
}

void SubtitleTable::SelectVideo(InternedString videoId) {
  if (currentSlot_ < 0 || currentSlot_ >= SlotCount) return;
  const auto& tracks = slots_[currentSlot_];
  int32_t found = -1;
  for (size_t i = 0; i < tracks.size(); ++i) {
    if (tracks[i].videoId == videoId) {
      found = static_cast<int32_t>(i);
      break;
    }
  }
  currentTrack_ = found >= 0 ? found : LoadTrack(videoId);
  currentTime_ = 0;
}

int32_t SubtitleTable::LoadTrack(InternedString videoId) {
  const std::string_view folder = SubtitleFolderSetting.Value().View();
  if (folder.empty()) {
    kNoFolder.Log();
    return -1;
  }
  if (currentSlot_ < 0 || currentSlot_ >= SubtitleLanguagesSetting.Count()) {
    kNoLanguage.Log();
    return -1;
  }
  const std::string name(videoId.View());
  const std::string path = NormalizePath(std::string(folder) + std::string(SubtitleLanguagesSetting.At(currentSlot_).View()) + "/" + name + ".srt");
  auto& tracks = slots_[currentSlot_];
  // The track is added before its file is looked at, so a missing or broken file leaves an empty
  // or partly filled track and is not tried or logged again for this slot. The two returns above
  // add nothing, so a later selection tries again.
  tracks.push_back(SubtitleTrack{videoId, {}});
  // A video id names a file inside the language folder: one that would
  // reach outside it (separators or "..") is not read.
  if (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos) {
    kUnreadable.Log({path});
  } else if (GetFileSize(path) < 0) {
    kNoTrack.Log({path});
  } else {
    ParseSubtitleFile(path, &tracks.back().entries);
  }
  return static_cast<int32_t>(tracks.size()) - 1;
}

const WideString* SubtitleTable::Lookup(int32_t* millisecondsLeft) const {
  if (currentSlot_ < 0 || currentSlot_ >= SlotCount) return nullptr;
  const auto& tracks = slots_[currentSlot_];
  if (currentTrack_ < 0 || static_cast<size_t>(currentTrack_) >= tracks.size()) return nullptr;
  for (const SubtitleEntry& e : tracks[currentTrack_].entries) {
    // An entry from 200 to 600 shows from 201 up to and including 600; at 250 there are 350
    // milliseconds left. Where entries overlap, the first in file order wins.
    if (e.start < currentTime_ && currentTime_ <= e.end) {
      if (millisecondsLeft != nullptr) *millisecondsLeft = e.end - currentTime_;
      return &e.text;
    }
  }
  return nullptr;
}

}  // namespace engine
