#include "engine/document/document_cache.h"

#include <map>
#include <mutex>
#include <vector>

#include "engine/files.h"

namespace engine {

namespace {

std::mutex g_lock;
std::map<std::string, DocumentTable>& Cache() {
  static std::map<std::string, DocumentTable> cache;
  return cache;
}

DocumentTable Read(const std::string& path, std::string* why) {
  std::vector<uint8_t> bytes;
  if (!ReadDataFile(path, &bytes, why, DocumentCache::MaxDocumentBytes)) return DocumentNode().GetTable();
  DocumentNode root;
  DocumentTextError error;
  if (!ParseDocumentText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), root, error)) {
    *why = DescribeParseFailure(path, FormatDocumentTextError(error).View());
    return DocumentNode().GetTable();
  }
  return root.GetTable();
}

}  // namespace

namespace DocumentCache {

DocumentTable LoadTable(const std::string& path) {
  std::string ignored;
  return LoadTable(path, &ignored);
}

DocumentTable LoadTable(const std::string& path, std::string* why) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = Cache().find(path);
    if (it != Cache().end()) return it->second;
  }
  DocumentTable table = Read(path, why);
  if (!table.IsNull()) {
    std::lock_guard<std::mutex> guard(g_lock);
    Cache()[path] = table;
  }
  return table;
}

DocumentTable LoadTableFromText(const std::string& path) {
  std::string ignored;
  DocumentTable table = Read(path, &ignored);
  if (!table.IsNull()) {
    std::lock_guard<std::mutex> guard(g_lock);
    Cache()[path] = table;
  }
  return table;
}

void Clear() {
  std::lock_guard<std::mutex> guard(g_lock);
  Cache().clear();
}

}  // namespace DocumentCache

}  // namespace engine
