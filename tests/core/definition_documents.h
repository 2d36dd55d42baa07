/*
 * Keeps definition texts in a map by path, which a test fills, and serves them parsed through two
 * functions, one for each document form. Both functions share the map and the list of requested
 * paths, and these last for the whole process, so entries stay until a test clears them.
 */
#pragma once
// Definition documents served from memory, by path, to the class
// descriptors' loaders, with the paths they asked for.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/reflection/class_desc.h"
#include "engine/document/document_node.h"

namespace engine::testing_support {

inline std::map<std::string, std::string>& DefinitionDocuments() {
  static std::map<std::string, std::string> documents;
  return documents;
}
inline std::vector<std::string>& LoadedDefinitionPaths() {
  static std::vector<std::string> paths;
  return paths;
}

inline bool ServeDefinitionDocument(std::string_view path, MemberDocument& out) {
  // Noted before the lookup, so a path with no document is listed too.
  LoadedDefinitionPaths().emplace_back(path);
  const auto it = DefinitionDocuments().find(std::string(path));
  return it != DefinitionDocuments().end() && MemberDocument::ParseView(it->second, out);
}

inline bool ServeDefinitionNode(std::string_view path, DocumentNode& out) {
  LoadedDefinitionPaths().emplace_back(path);
  const auto it = DefinitionDocuments().find(std::string(path));
  // The error details are dropped: a bad text and a missing path both give false.
  DocumentTextError error;
  return it != DefinitionDocuments().end() && ParseDocumentText(it->second, out, error);
}

}  // namespace engine::testing_support
