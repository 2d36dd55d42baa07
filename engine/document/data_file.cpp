/*
 * Reads or probes one file and, on failure, fills a reason that starts with its path. ReadDataFile
 * checks the file's information before reading and the byte count again afterwards;
 * CheckReadableFile only opens and closes it. Both clear the reason on success. The other two
 * functions shape text for messages about bad content.
 */
#include "engine/document/data_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/files.h"

namespace engine {

namespace {

std::string Named(std::string_view path, std::string_view reason) {
  std::string text(path);
  text += ' ';
  text.append(reason.data(), reason.size());
  return text;
}

}  // namespace

// The vector is emptied on entry and again on failure after a read, so a false result leaves no
// partial content behind.
bool ReadDataFile(std::string_view path, std::vector<uint8_t>* bytes, std::string* why, int64_t maxBytes) {
  bytes->clear();
  FileInfo info;
  if (!GetFileInfo(path, &info)) {
    *why = Named(path, "is missing");
    return false;
  }
  if (info.isDirectory) {
    *why = Named(path, "is a folder, not a file");
    return false;
  }
  // Checked before the read, so an oversized file is turned away without being loaded. A file of
  // exactly maxBytes passes.
  if (info.size > maxBytes) {
    *why = Named(path, "holds " + std::to_string(info.size) + " bytes, more than the " + std::to_string(maxBytes) +
                           " a data file may hold");
    return false;
  }
  // Cleared so that a failure which sets no errno is not explained by an older, unrelated error.
  errno = 0;
  if (!ReadWholeFile(path, bytes)) {
    // Copied at once, since the string work below may change errno.
    const int code = errno;
    *why = Named(path, std::string("cannot be read: ") + (code != 0 ? std::strerror(code) : "read failed"));
    bytes->clear();
    return false;
  }
  if (bytes->empty()) {
    *why = Named(path, "is empty");
    return false;
  }
  // Grown while it was read.
  if (static_cast<int64_t>(bytes->size()) > maxBytes) {
    *why = Named(path, "holds more than the " + std::to_string(maxBytes) + " bytes a data file may hold");
    bytes->clear();
    return false;
  }
  why->clear();
  return true;
}

bool CheckReadableFile(std::string_view path, std::string* why) {
  FileInfo info;
  if (!GetFileInfo(path, &info)) {
    *why = Named(path, "is missing");
    return false;
  }
  if (info.isDirectory) {
    *why = Named(path, "is a folder, not a file");
    return false;
  }
  // Opened and closed again: what the reader will meet (permissions, an
  // unreadable mount), whoever the process runs as.
  const std::string text(path);
  const int fd = open(text.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = Named(path, std::string("cannot be read: ") + std::strerror(errno));
    return false;
  }
  close(fd);
  why->clear();
  return true;
}

std::string DescribeParseFailure(std::string_view path, std::string_view error) {
  return Named(path, "does not parse: " + std::string(error));
}

// One source byte becomes at most four characters, so the result holds at most 4 * maxBytes + 3. A
// tab, byte 9, comes out as \x09.
std::string EscapedExcerpt(std::string_view text, size_t maxBytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  const size_t shown = text.size() < maxBytes ? text.size() : maxBytes;
  out.reserve(shown + 8);
  for (size_t i = 0; i < shown; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Doubled so that a backslash in the source cannot be mistaken for the start of an escape.
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  if (shown < text.size()) out += "...";
  return out;
}

}  // namespace engine
