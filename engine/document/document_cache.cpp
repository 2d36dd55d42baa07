/*
 * Keeps parsed root tables by path behind one mutex. The loaders share ReadAndKeep, which reads
 * and parses without the lock and takes it only to store a table that is not null. The LoadTable
 * forms look in the cache first, while the LoadTableFromText forms go straight to the file.
 */
#include "engine/document/document_cache.h"

#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "engine/files.h"
#include "engine/log.h"

namespace engine {

namespace {

// Guards both the cache and the set of reported paths. It is not recursive, so nothing that takes
// it may be called while it is held.
std::mutex g_lock;
std::map<std::string, DocumentTable>& Cache() {
  static std::map<std::string, DocumentTable> cache;
  return cache;
}

// Paths whose failure the quiet forms have logged (once each until Clear).
std::set<std::string>& Reported() {
  static std::set<std::string> reported;
  return reported;
}

DocumentTable Read(const std::string& path, std::string* why, bool* missing) {
  std::vector<uint8_t> bytes;
  *missing = false;
  if (!ReadDataFile(path, &bytes, why, DocumentCache::MaxDocumentBytes)) {
    // Asked again because ReadDataFile gives its reason only as text, and the quiet forms must
    // tell an absent file from a damaged one.
    FileInfo info;
    *missing = !GetFileInfo(path, &info);
    return DocumentNode().GetTable();
  }
  DocumentNode root;
  DocumentTextError error;
  if (!ParseDocumentText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), root, error)) {
    *why = DescribeParseFailure(path, FormatDocumentTextError(error).View());
    return DocumentNode().GetTable();
  }
  return root.GetTable();
}

// The quiet forms' report: a missing file is an absent optional document,
// anything else a damaged one.
void ReportFailure(const std::string& path, const std::string& why, bool missing) {
  if (missing || why.empty()) return;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // insert tells whether the path is new, so test and mark are one step and two threads failing
    // together log once.
    if (!Reported().insert(path).second) return;
  }
  // Logged after the lock is released, so writing the message does not hold up other loads. The
  // reason is passed as an argument because a path may contain a percent sign.
  LogDirect(0, 4, "documents", "LoadTable", "%s", why.c_str());
}

DocumentTable ReadAndKeep(const std::string& path, std::string* why, bool* missing) {
  DocumentTable table = Read(path, why, missing);
  if (!table.IsNull()) {
    std::lock_guard<std::mutex> guard(g_lock);
    // Two threads that miss together both read the file, and the later one to store wins. A failed
    // reread does not get here, so an older table stays kept.
    Cache()[path] = table;
  }
  return table;
}

}  // namespace

namespace DocumentCache {

DocumentTable LoadTable(const std::string& path) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = Cache().find(path);
    if (it != Cache().end()) return it->second;
  }
  std::string why;
  bool missing = false;
  DocumentTable table = ReadAndKeep(path, &why, &missing);
  if (table.IsNull()) ReportFailure(path, why, missing);
  return table;
}

// A hit returns without touching why, so success is told by the table and not by an empty reason.
DocumentTable LoadTable(const std::string& path, std::string* why) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = Cache().find(path);
    if (it != Cache().end()) return it->second;
  }
  bool missing = false;
  return ReadAndKeep(path, why, &missing);
}

DocumentTable LoadTableFromText(const std::string& path) {
  std::string why;
  bool missing = false;
  DocumentTable table = ReadAndKeep(path, &why, &missing);
  if (table.IsNull()) ReportFailure(path, why, missing);
  return table;
}

DocumentTable LoadTableFromText(const std::string& path, std::string* why) {
  bool missing = false;
  return ReadAndKeep(path, why, &missing);
}

// Also forgets the reported paths, so a file that is still damaged is logged once more.
void Clear() {
  std::lock_guard<std::mutex> guard(g_lock);
  Cache().clear();
  Reported().clear();
}

}  // namespace DocumentCache

}  // namespace engine
