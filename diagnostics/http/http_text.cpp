#include "diagnostics/http/http_text.h"

#include <string>

namespace engine {

bool HttpHeadersAreSafe(std::string_view headers) {
  for (size_t i = 0; i < headers.size(); ++i) {
    const char c = headers[i];
    if (c == '\0') return false;
    if (c == '\r' || c == '\n') {
      if (headers.compare(i, HttpHeaderSeparator.size(), HttpHeaderSeparator) != 0) return false;
      i += HttpHeaderSeparator.size() - 1;
    }
  }
  return true;
}

bool HttpUrlIsSafe(std::string_view url) {
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return false;
  }
  return true;
}

EngineString EncodeUrlComponent(std::string_view text) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(Hex[byte >> 4]);
      out.push_back(Hex[byte & 15]);
    }
  }
  return EngineString(std::string_view(out));
}

EngineString EscapeUrlSegment(std::string_view text) {
  // A segment of dots alone would still climb the path.
  if (text == ".") return EngineString("%2E");
  if (text == "..") return EngineString("%2E%2E");
  return EncodeUrlComponent(text);
}

}  // namespace engine
