#include "diagnostics/requests/request_log.h"

#include <cctype>

namespace engine {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool IsSecretHeader(std::string_view name) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  return EqualsNoCase(name, "Authorization") || EqualsNoCase(name, "Proxy-Authorization") ||
         EqualsNoCase(name, "Cookie") || EqualsNoCase(name, "Set-Cookie");
}

}  // namespace

EngineString UrlForLog(std::string_view url) {
  EngineString out;
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) {
    out.Assign(url);
    return out;
  }
  const size_t hostStart = scheme + 3;
  size_t authorityEnd = url.find_first_of("/?#", hostStart);
  if (authorityEnd == std::string_view::npos) authorityEnd = url.size();
  const size_t at = url.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
  if (at == std::string_view::npos || at < hostStart || at >= authorityEnd) {
    out.Assign(url);
    return out;
  }
  out.Assign(url.substr(0, hostStart));
  out.Append(url.substr(at + 1));
  return out;
}

EngineString HeadersForLog(std::string_view headers) {
  EngineString out;
  size_t start = 0;
  while (start < headers.size()) {
    size_t end = headers.find('\n', start);
    const size_t next = end == std::string_view::npos ? headers.size() : end + 1;
    std::string_view line = headers.substr(start, next - start);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && IsSecretHeader(line.substr(0, colon))) {
      out.Append(line.substr(0, colon + 1));
      out.Append(" ***");
      if (line.size() >= 2 && line.substr(line.size() - 2) == "\r\n") {
        out.Append("\r\n");
      } else if (!line.empty() && line.back() == '\n') {
        out.Append("\n");
      }
    } else {
      out.Append(line);
    }
    start = next;
  }
  return out;
}

std::string_view CutForLog(std::string_view text, size_t limit) {
  return text.size() > limit ? text.substr(0, limit) : text;
}

}  // namespace engine
