#pragma once
// The texts of a request that come from its callers, checked and escaped
// before they reach the transfer.
#include <string_view>

#include "engine/string.h"

namespace engine {

// Separator of the request header lines in the one header text.
inline constexpr std::string_view HttpHeaderSeparator = "\r\n";

// Whether a request's texts are safe to hand to the transfer: a header line
// (between separators) holds no line break or zero byte of its own, which
// would add header lines the caller never wrote, and a URL holds no space or
// control byte. A request that fails either is not started.
bool HttpHeadersAreSafe(std::string_view headers);
bool HttpUrlIsSafe(std::string_view url);
// `text` with every byte but the unreserved ones (letters, digits, "-._~")
// written as %XX: a text placed in a query value or a path segment stays
// that one value.
EngineString EncodeUrlComponent(std::string_view text);
// The same for one segment of a URL's path, where a segment of dots alone is
// escaped too: no "/", "?", "#" or ".." of the text reaches the path.
EngineString EscapeUrlSegment(std::string_view text);

}  // namespace engine
