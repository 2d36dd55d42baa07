#pragma once
// Node-tree documents read from files, kept by path so that a file is read
// and parsed once. A file that is missing or does not parse gives a null
// table (and is not kept, so a later call reads it again).
#include <string>
#include <string_view>

#include "engine/document/data_file.h"
#include "engine/document/document_node.h"

namespace engine {

namespace DocumentCache {

// The document's root table.
DocumentTable LoadTable(const std::string& path);
// The same; a null table sets `why` to the file and the reason (see
// ReadDataFile in data_file.h; a parse failure says where).
DocumentTable LoadTable(const std::string& path, std::string* why);
// The same, read afresh (not from the cache) and then kept.
DocumentTable LoadTableFromText(const std::string& path);
void Clear();
// Files above this size are not read.
constexpr int64_t MaxDocumentBytes = MaxDataFileBytes;

}  // namespace DocumentCache

}  // namespace engine
