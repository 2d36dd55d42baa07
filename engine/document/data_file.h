#pragma once
// Whole data files for readers that must say why one could not be used: the
// reason names the file, so that a damaged, missing or misplaced file is
// never skipped without a word.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The largest data file the readers take (the document cache's bound).
inline constexpr int64_t MaxDataFileBytes = 16ll << 20;

// Reads the file whole. False, with `why` set to "<path> <reason>" ("is
// missing", "is a folder, not a file", "cannot be read: Permission denied",
// "is empty", "holds 52428800 bytes, more than the 16777216 a data file may
// hold"), when it cannot be used.
bool ReadDataFile(std::string_view path, std::vector<uint8_t>* bytes, std::string* why,
                  int64_t maxBytes = MaxDataFileBytes);

// Whether the file can be opened for reading, without reading it: false,
// with `why` "<path> is missing", "<path> is a folder, not a file" or
// "<path> cannot be read: Permission denied", when it cannot.
bool CheckReadableFile(std::string_view path, std::string* why);

// "<path> does not parse: <where and why>", the text of a parse failure.
std::string DescribeParseFailure(std::string_view path, std::string_view error);

// The text with every byte outside printable ASCII written as \xNN (and '\'
// as \\), cut after `maxBytes` source bytes with "..." appended, so that
// damaged input reaches a log line as readable text of bounded length.
std::string EscapedExcerpt(std::string_view text, size_t maxBytes = 80);

}  // namespace engine
