#pragma once
// Node-tree documents read from files, kept by path so that a file is read
// and parsed once. A file that is missing or does not parse gives a null
// table (and is not kept, so a later call reads it again).
//
// A reader that passes `why` reports the failure itself (it knows what the
// document was for and what it goes on without). The forms without `why`
// are for documents that may be absent: a missing file stays quiet, every
// other failure (a folder in its place, an empty, unreadable or oversized
// file, one that does not parse) is logged here, naming the file and the
// reason, once per path until Clear.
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
DocumentTable LoadTableFromText(const std::string& path, std::string* why);
void Clear();
// Files above this size are not read.
constexpr int64_t MaxDocumentBytes = MaxDataFileBytes;

}  // namespace DocumentCache

}  // namespace engine
