#include "net/transport/net_endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>
#include <string>

#include "net/transport/net_log.h"
#include "platform/os/sockets.h"

namespace engine {

namespace {

constexpr std::string_view kSchemeSeparator = "://";
constexpr char kHostPortSeparator = ':';
constexpr char kRangeSeparator = '-';
constexpr char kNumberedSeparator = '@';
constexpr std::string_view kNumberedWildcard = "*";
// Goes into the prototype of the "slot" scheme. Parsing a numbered text leaves the channel as the
// prototype set it, while equality, KeyBytes and Format take no notice of it.
constexpr uint16_t kNumberedChannel = 48800;
constexpr uint8_t kIpv6Plain = 0;

// Texts this process parses itself: not limited.
const NetLogSite kUnparsedAddress{6, kNetPacketCategory, "address '{}' does not parse", false};
const NetLogSite kAddressWithoutScheme{
    6, kNetPacketCategory, "address '{}' does not parse: it has no scheme (udp://a.b.c.d:port, udp6://g:...:g:port, slot://n)", false};
const NetLogSite kLookupFailed{5, kNetPacketCategory, "name lookup of '{}' failed: {}", false};
// A lookup before any transport started the network would otherwise only
// show up as the address "not parsing".
const NetLogSite kLookupWithoutNetwork{5, kNetPacketCategory,
                                       "name lookup of '{}' refused: the network is not started (start a transport first)", false};
const NetLogSite kLookupFamily{5, kNetPacketCategory, "name lookup of '{}' gave an address of another family", false};
const NetLogSite kReverseScheme{5, kNetPacketCategory, "no reverse name lookup for addresses of scheme {}", false};

// Read and written only through the two atomic functions below. The release store pairs with the
// acquire load, so a thread that sees the flag up also sees what was written before it was raised.
uint8_t g_networkUp = 0;
// Empty until GetSchemeRegistry has run once, so lookups go through that function and not through
// this object.
SchemeRegistry g_registry;

// Splits at a separator; false when there are more than `max` parts.
int32_t Split(std::string_view text, char separator, std::string_view* parts, int32_t max) {
  // Returns the number of parts, or max + 1 when there are more, and writes at most `max` of them.
  // "1-2-3" with max 2 stores "1" and "2" and returns 3. Empty text gives one empty part, and a
  // trailing separator gives an empty last part.
  int32_t n = 0;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    if (n >= max) return max + 1;
    parts[n++] = text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    if (at == std::string_view::npos) return n;
    start = at + 1;
  }
}

// The type sets the range: "65536" fails for uint16_t, and a minus sign is accepted only by signed
// types. `out` is written only on success.
template <class T>
bool ParseDecimal(std::string_view text, T* out) {
  if (text.empty()) return false;
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops quietly at the first character it cannot use, so the end has to be compared
  // too: "80x" would otherwise read as 80.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  *out = value;
  return true;
}

// A numeric address needs no lookup, so it parses before any transport has
// started the network. 1: `out` holds it; 0: the text is no numeric address
// and may be a name; -1: neither address nor name (digits and dots that
// make no IPv4 address, or a space or control character), so it is never
// sent out as a lookup.
int32_t ParseNumericHost(std::string_view host, EndpointKind wanted, NetEndpoint* out) {
  // An empty host or one over 64 characters is not tried as a number; 0 sends it down the name
  // route.
  if (host.empty() || host.size() > 64) return 0;
  // No address or host name holds a space or control character (and
  // inet_aton would take what follows a space as trailing text).
  for (const char c : host) {
    if (static_cast<unsigned char>(c) <= ' ') return -1;
  }
  const std::string text(host);
  if (wanted != EndpointKind::Ipv4) {
    in6_addr six{};
    if (inet_pton(AF_INET6, text.c_str(), &six) == 1) {
      *out = NetEndpoint{};
      out->kind = EndpointKind::Ipv6;
      // The record holds each group high byte first; the shift gives a host-order value on any
      // machine. Bytes fe 80 become 0xfe80.
      for (int i = 0; i < 8; ++i) out->words[i] = static_cast<uint16_t>(six.s6_addr[2 * i] << 8 | six.s6_addr[2 * i + 1]);
      return 1;
    }
  }
  in_addr four{};
  // inet_aton takes the same shortened forms ("127.1") the system lookup does.
  if (inet_aton(text.c_str(), &four) != 0) {
    *out = NetEndpoint{};
    out->kind = EndpointKind::Ipv4;
    out->ipv4 = ntohl(four.s_addr);
    return 1;
  }
  return text.find_first_not_of("0123456789.") == std::string::npos ? -1 : 0;
}

bool IsIpv6Kind(EndpointKind kind) { return kind == EndpointKind::Ipv6 || kind == EndpointKind::Ipv6Alt; }

// Carries the caller's result array and the running count through the untyped context pointer of
// the system lookup. It lives on ResolveHost's stack, so it is valid only during that call.
struct Lookup {
  EndpointKind wanted;
  NetEndpoint* results;
  int32_t count;
  std::string_view host;
};

void AddResolved(void* context, const void* address, uint32_t length) {
  Lookup* lookup = static_cast<Lookup*>(context);
  // Further addresses are dropped here; this check is what keeps the writes inside the caller's
  // array of kMaxResolvedEndpoints.
  if (lookup->count >= kMaxResolvedEndpoints) return;
  const sockaddr* sa = static_cast<const sockaddr*>(address);
  NetEndpoint e;
  // The kind has to be set before FromSockaddr, which uses it to choose the record layout and
  // refuses an endpoint without a kind.
  if (sa->sa_family == AF_INET) e.kind = EndpointKind::Ipv4;
  else if (sa->sa_family == AF_INET6) e.kind = EndpointKind::Ipv6;
  else {
    kLookupFamily(std::string(lookup->host));
    return;
  }
  if (!e.FromSockaddr(address, static_cast<int32_t>(length))) return;
  lookup->results[lookup->count++] = e;
}

}  // namespace

bool IsNetworkModuleUp() { return __atomic_load_n(&g_networkUp, __ATOMIC_ACQUIRE) != 0; }
void SetNetworkModuleUp(bool up) { __atomic_store_n(&g_networkUp, up ? 1 : 0, __ATOMIC_RELEASE); }

// Compares only the fields that have meaning for the kind, so leftovers in others, such as `extra`
// on a plain IPv4 endpoint, do not matter. A field added here also belongs in KeyBytes.
bool NetEndpoint::operator==(const NetEndpoint& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case EndpointKind::None: return true;
    case EndpointKind::Ipv4: return ipv4 == o.ipv4 && firstPort == o.firstPort && lastPort == o.lastPort;
    case EndpointKind::Ipv4Ext:
      return ipv4 == o.ipv4 && firstPort == o.firstPort && lastPort == o.lastPort && extra == o.extra;
    case EndpointKind::Ipv6:
    case EndpointKind::Ipv6Alt:
      return std::memcmp(words, o.words, sizeof words) == 0 && firstPort == o.firstPort && lastPort == o.lastPort;
    case EndpointKind::Numbered: return number == o.number && numberedKind == o.numberedKind;
  }
  return false;
}

int32_t NetEndpoint::KeyBytes(uint8_t out[kKeyBytes]) const {
  // Clearing first makes the bytes depend on the value alone: plain IPv4 never writes bytes 9 and
  // 10 but counts them in its length of 11.
  std::memset(out, 0, kKeyBytes);
  out[0] = static_cast<uint8_t>(kind);
  auto put = [&](int32_t at, const void* v, size_t n) { std::memcpy(out + at, v, n); };
  switch (kind) {
    case EndpointKind::None: return 1;
    // Layout for both IPv4 kinds: kind at 0, address at 1, first port at 5, last port at 7,
    // `extra` at 9. Values are copied in the machine's own byte order, so the key suits tables in
    // memory and not data shared between machines.
    case EndpointKind::Ipv4Ext: put(9, &extra, 2); [[fallthrough]];
    case EndpointKind::Ipv4:
      put(1, &ipv4, 4);
      put(5, &firstPort, 2);
      put(7, &lastPort, 2);
      return 11;
    case EndpointKind::Ipv6:
    case EndpointKind::Ipv6Alt:
      put(1, words, sizeof words);
      put(17, &firstPort, 2);
      put(19, &lastPort, 2);
      return 21;
    case EndpointKind::Numbered:
      put(1, &number, 8);
      put(9, &numberedKind, 4);
      return 13;
  }
  return 1;
}

uint64_t NetEndpoint::KeyHash() const {
  uint8_t bytes[kKeyBytes];
  const int32_t n = KeyBytes(bytes);
  uint64_t h = 1469598103934665603ull;
  // Only the bytes KeyBytes reports are hashed, not the zero tail. The low bits of a product
  // depend only on low input bits, so the final shift folds higher bits down into them.
  for (int32_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h ^ (h >> 29);
}

bool ParsePortRange(std::string_view text, uint16_t* first, uint16_t* last) {
  std::string_view parts[2];
  const int32_t n = Split(text, kRangeSeparator, parts, 2);
  if (text.empty() || n > 2) return false;
  uint16_t a = 0, b = 0;
  if (!ParseDecimal(parts[0], &a)) return false;
  if (n == 2) {
    if (!ParseDecimal(parts[1], &b)) return false;
  } else {
    // A single port becomes a range of one: "4000" gives 4000 and 4000, which FormatPortRange
    // prints as "4000" again.
    b = a;
  }
  *first = a;
  *last = b;
  return true;
}

EngineString FormatPortRange(uint16_t first, uint16_t last) {
  if (first == last) return EngineString::Format("%u", first);
  return EngineString::Format("%u%c%u", first, kRangeSeparator, last);
}

int32_t NumberedKindFromName(std::string_view name) {
  if (name == "hosted") return 2;
  if (name == "direct") return 1;
  // 0 means an unknown name, which Parse takes as a failure. NumberedKindName's "unknown" is
  // therefore a text that does not parse back.
  return 0;
}

const char* NumberedKindName(int32_t kind) { return kind == 1 ? "direct" : (kind == 2 ? "hosted" : "unknown"); }

EngineString NetEndpoint::Format() const {
  const EngineString ports = FormatPortRange(firstPort, lastPort);
  switch (kind) {
    case EndpointKind::None: return EngineString();
    case EndpointKind::Ipv4:
    case EndpointKind::Ipv4Ext: {
      EngineString s = EngineString::Format("%u.%u.%u.%u:%s", ipv4 >> 24, (ipv4 >> 16) & 255, (ipv4 >> 8) & 255,
                                            ipv4 & 255, ports.CStr());
      if (kind == EndpointKind::Ipv4Ext) s = EngineString::Format("%s:%u", s.CStr(), extra);
      return s;
    }
    case EndpointKind::Ipv6:
    case EndpointKind::Ipv6Alt:
      // All eight groups are printed without "::" shortening, so ::1 with port 4000 gives
      // "0:0:0:0:0:0:0:1:4000". Parsing splits at the last colon and reads it back.
      return EngineString::Format("%x:%x:%x:%x:%x:%x:%x:%x:%s", words[0], words[1], words[2], words[3], words[4],
                                  words[5], words[6], words[7], ports.CStr());
    case EndpointKind::Numbered:
      return EngineString::Format("%lld%c%s", static_cast<long long>(number), kNumberedSeparator,
                                  NumberedKindName(numberedKind));
  }
  return EngineString();
}

EngineString NetEndpoint::Describe() const {
  if (Empty()) return EngineString();
  const SchemeRegistry::Entry* e = GetSchemeRegistry().FindKind(kind);
  // The separator is a string_view, so its length is passed as the precision. A kind that no
  // registered scheme has is shown as "?".
  return EngineString::Format("%s%.*s%s", e ? e->name : "?", static_cast<int>(kSchemeSeparator.size()),
                              kSchemeSeparator.data(), Format().CStr());
}

// `kind` is an input here: it chooses the grammar, so it must be set beforehand, usually from a
// scheme's prototype. A failed parse leaves the endpoint as it was.
bool NetEndpoint::Parse(std::string_view text) {
  switch (kind) {
    case EndpointKind::None: return false;
    case EndpointKind::Ipv4:
    case EndpointKind::Ipv6:
    case EndpointKind::Ipv6Alt: {
      NetEndpoint parsed;
      // The lookup knows only the IPv4 and IPv6 kinds, so Ipv6Alt is resolved as IPv6 and gets its
      // own kind back after the copy.
      if (!ParseHostAndPorts(text, kind == EndpointKind::Ipv4 ? EndpointKind::Ipv4 : EndpointKind::Ipv6, &parsed))
        return false;
      const EndpointKind k = kind;
      *this = parsed;
      kind = k;
      return true;
    }
    case EndpointKind::Ipv4Ext: {
      std::string_view parts[3];
      if (Split(text, kHostPortSeparator, parts, 3) != 3) return false;
      uint16_t first = 0, last = 0, e1 = 0, e2 = 0;
      // The last part goes through the port range reader for its 16-bit check, but has to be a
      // single value: "a.b.c.d:4000:7" is accepted, and "7-8" at the end is refused.
      if (!ParsePortRange(parts[1], &first, &last) || !ParsePortRange(parts[2], &e1, &e2) || e1 != e2) return false;
      NetEndpoint host[kMaxResolvedEndpoints];
      int32_t count = 0;
      if (!ResolveHost(parts[0], EndpointKind::Ipv4, host, &count)) return false;
      for (int32_t i = 0; i < count; ++i)
        if (host[i].kind == EndpointKind::Ipv4) {
          ipv4 = host[i].ipv4;
          SetPorts(first, last);
          extra = e1;
          return true;
        }
      return false;
    }
    case EndpointKind::Numbered: {
      std::string_view parts[2];
      const int32_t n = Split(text, kNumberedSeparator, parts, 2);
      if (text.empty() || n > 2) return false;
      int64_t value = 0;
      // Without '@' the kind is 2, so "12" means the same as "12@hosted". The wildcard is read
      // only in the form with '@': "*@direct" gives number -1 and kind 1.
      if (n == 1) {
        if (!ParseDecimal(parts[0], &value)) return false;
        number = value;
        numberedKind = 2;
        return true;
      }
      if (parts[0] == kNumberedWildcard) value = -1;
      else if (!ParseDecimal(parts[0], &value)) return false;
      const int32_t k = NumberedKindFromName(parts[1]);
      if (k == 0) return false;
      number = value;
      numberedKind = k;
      return true;
    }
  }
  return false;
}

int32_t NetEndpoint::ToSockaddr(void* buffer, int32_t size) const {
  if (kind == EndpointKind::Ipv4) {
    if (size < static_cast<int32_t>(sizeof(sockaddr_in))) return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // A record holds one port, so only the first of a range is written; the last port is lost on
    // the way through a record.
    sa.sin_port = htons(firstPort);
    sa.sin_addr.s_addr = htonl(ipv4);
    // Built in a zeroed local and then copied, so the padding is defined and `buffer` needs no
    // particular alignment.
    std::memcpy(buffer, &sa, sizeof sa);
    return sizeof sa;
  }
  if (IsIpv6Kind(kind)) {
    if (size < static_cast<int32_t>(sizeof(sockaddr_in6))) return -1;
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(firstPort);
    for (int i = 0; i < 8; ++i) {
      sa.sin6_addr.s6_addr[2 * i] = static_cast<uint8_t>(words[i] >> 8);
      sa.sin6_addr.s6_addr[2 * i + 1] = static_cast<uint8_t>(words[i]);
    }
    std::memcpy(buffer, &sa, sizeof sa);
    return sizeof sa;
  }
  return kind == EndpointKind::Ipv4Ext ? -1 : 0;
}

// The kind must already be set and must match the record's family. On failure nothing changes; on
// success both ports take the record's single port.
bool NetEndpoint::FromSockaddr(const void* record, int32_t size) {
  if (kind == EndpointKind::Ipv4) {
    if (size < static_cast<int32_t>(sizeof(sockaddr_in))) return false;
    sockaddr_in sa;
    std::memcpy(&sa, record, sizeof sa);
    if (sa.sin_family != AF_INET) return false;
    ipv4 = ntohl(sa.sin_addr.s_addr);
    firstPort = lastPort = ntohs(sa.sin_port);
    return true;
  }
  if (IsIpv6Kind(kind)) {
    if (size < static_cast<int32_t>(sizeof(sockaddr_in6))) return false;
    sockaddr_in6 sa;
    std::memcpy(&sa, record, sizeof sa);
    if (sa.sin6_family != AF_INET6) return false;
    for (int i = 0; i < 8; ++i)
      words[i] = static_cast<uint16_t>(sa.sin6_addr.s6_addr[2 * i] << 8 | sa.sin6_addr.s6_addr[2 * i + 1]);
    firstPort = lastPort = ntohs(sa.sin6_port);
    return true;
  }
  return false;
}

bool NetEndpoint::ParseAddress(std::string_view text) {
  Clear();
  const size_t at = text.find(kSchemeSeparator);
  bool ok = false;
  if (at != std::string_view::npos) {
    const SchemeRegistry::Entry* e = GetSchemeRegistry().Find(text.substr(0, at));
    // The prototype supplies the kind that Parse needs, as well as defaults the text does not
    // mention, such as the channel of "slot". An unknown scheme leaves `ok` false and ends in the
    // same cleanup as a bad address.
    if (e) {
      *this = e->prototype;
      ok = Parse(text.substr(at + kSchemeSeparator.size()));
    }
  }
  if (!ok) {
    // Never a half-parsed address: an endpoint whose rest does not parse is
    // left empty.
    Clear();
    if (at == std::string_view::npos) {
      kAddressWithoutScheme(std::string(text));
    } else {
      kUnparsedAddress(std::string(text));
    }
  }
  return ok;
}

NetEndpoint NetEndpoint::FromText(std::string_view text) {
  NetEndpoint e;
  // The result needs no check, because a failed ParseAddress has already emptied the endpoint.
  e.ParseAddress(text);
  return e;
}

NetEndpoint NetEndpoint::FromScheme(std::string_view scheme) {
  const SchemeRegistry::Entry* e = GetSchemeRegistry().Find(scheme);
  if (e) return e->prototype;
  kUnparsedAddress(std::string(scheme));
  return NetEndpoint{};
}

SchemeRegistry& GetSchemeRegistry() {
  // The static's initialiser runs once, even with several threads calling at the same time. It
  // works on g_registry directly, since calling this function from inside it would re-enter the
  // initialisation.
  static bool ready = (g_registry.RegisterTransportSchemes(), true);
  (void)ready;
  return g_registry;
}

// Keeps the entries sorted by name. The name pointer is stored, not its text, so the string has to
// outlive the registry. A name already present gives true even when the table is full.
bool SchemeRegistry::Register(const char* name, EndpointKind kind, uint8_t plain, const NetEndpoint& prototype) {
  const std::string_view n(name);
  int32_t at = 0;
  while (at < count_ && std::string_view(entries_[at].name) < n) ++at;
  if (at < count_ && std::string_view(entries_[at].name) == n) return true;  // the first stays
  if (count_ >= kCapacity) return false;
  // Shifts from the end downwards so that no entry is overwritten before it has been moved.
  for (int32_t i = count_; i > at; --i) entries_[i] = entries_[i - 1];
  entries_[at] = Entry{name, kind, plain, prototype};
  // The prototype always takes the registered kind, which is why a default NetEndpoint can be
  // passed in. Left at None, Parse would refuse every address of the scheme.
  entries_[at].prototype.kind = kind;
  ++count_;
  return true;
}

int32_t SchemeRegistry::Put(const Entry& entry, int32_t mode) {
  if (mode < 0 || mode > 2 || !entry.name) return -1;
  const std::string_view n(entry.name);
  int32_t at = 0;
  while (at < count_ && std::string_view(entries_[at].name) < n) ++at;
  if (at < count_ && std::string_view(entries_[at].name) == n) {
    if (mode == 1) return at;
    if (mode == 0) {
      entries_[at].plain = entry.plain;
      entries_[at].prototype = entry.prototype;
      // Replacing keeps the present entry's name and kind, so the prototype has to follow that
      // kind and not the one in `entry`.
      entries_[at].prototype.kind = entries_[at].kind;
      return at;
    }
  }
  // Reached for a new name in any mode, and in mode 2 for a present one too. Equal names then
  // stand side by side, and Find returns whichever its halving meets first.
  if (count_ >= kCapacity) return -1;
  for (int32_t i = count_; i > at; --i) entries_[i] = entries_[i - 1];
  entries_[at] = entry;
  entries_[at].prototype.kind = entry.kind;
  ++count_;
  return at;
}

void SchemeRegistry::RegisterTransportSchemes() {
  if (count_ > 0) return;
  NetEndpoint numbered;
  numbered.channel = kNumberedChannel;
  // The call order does not matter, as Register sorts: the table ends up as slot, udp, udp6,
  // udp6x, udpx.
  Register("udp", EndpointKind::Ipv4, 0, NetEndpoint{});
  Register("udp6", EndpointKind::Ipv6, kIpv6Plain, NetEndpoint{});
  Register("slot", EndpointKind::Numbered, 1, numbered);
  Register("udpx", EndpointKind::Ipv4Ext, 1, NetEndpoint{});
  Register("udp6x", EndpointKind::Ipv6Alt, kIpv6Plain, NetEndpoint{});
}

const SchemeRegistry::Entry* SchemeRegistry::Find(std::string_view name) const {
  int32_t lo = 0, hi = count_ - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const int c = std::string_view(entries_[mid].name).compare(name);
    if (c == 0) return &entries_[mid];
    if (c < 0) lo = mid + 1;
    else hi = mid - 1;
  }
  return nullptr;
}

const SchemeRegistry::Entry* SchemeRegistry::FindKind(EndpointKind kind) const {
  // The table is ordered by name and not by kind, hence the linear scan. If two schemes share a
  // kind, the first by name is returned.
  for (int32_t i = 0; i < count_; ++i)
    if (entries_[i].kind == kind) return &entries_[i];
  return nullptr;
}

NetEndpoint NetEndpoint::CopyWithScheme(EndpointKind scheme, const NetEndpoint& value) {
  NetEndpoint out;
  if (scheme == EndpointKind::None) return out;
  out = value;
  // Only the kind changes; no address is converted. An IPv4 value put under an IPv6 scheme keeps
  // its `ipv4` field, but its groups stay as they were in `value`.
  out.kind = scheme;
  return out;
}

EngineString DescribeEndpoints(const NetEndpoint* endpoints, int32_t count) {
  const int32_t n = count < 0 ? 0 : (count > kMaxResolvedEndpoints ? kMaxResolvedEndpoints : count);
  EngineString text("[");
  for (int32_t i = 0; i < n; ++i) {
    if (i > 0) text.Append(", ");
    text.Append(endpoints[i].Describe().View());
  }
  text.Append(']');
  return text;
}

bool SchemeRegistry::FindPlain(std::string_view name, uint8_t* plain) const {
  const Entry* e = Find(name);
  if (e) *plain = e->plain;
  return e != nullptr;
}

// `results` must have room for kMaxResolvedEndpoints entries. A numeric host fills the first one
// directly, with both ports 0.
bool ResolveHost(std::string_view host, EndpointKind wanted, NetEndpoint* results, int32_t* count) {
  *count = 0;
  const int32_t numeric = ParseNumericHost(host, wanted, results);
  if (numeric != 0) {
    *count = numeric > 0 ? 1 : 0;
    return numeric > 0;
  }
  if (!IsNetworkModuleUp()) {
    kLookupWithoutNetwork(std::string(host));
    return false;
  }
  const std::string name(host);
  Lookup lookup{wanted, results, 0, host};
  const int r = platform::ResolveHostName(name.c_str(), wanted == EndpointKind::Ipv4, &AddResolved, &lookup);
  if (r != 0) {
    kLookupFailed(name, r);
    return false;
  }
  *count = lookup.count;
  return lookup.count > 0;
}

bool ParseHostAndPorts(std::string_view text, EndpointKind wanted, NetEndpoint* out) {
  // The last colon divides host and ports, because IPv6 literals contain colons themselves:
  // "::1:4000" gives "::1" and "4000". The port part cannot be left out.
  const size_t at = text.rfind(kHostPortSeparator);
  if (at == std::string_view::npos) return false;
  uint16_t first = 0, last = 0;
  // Ports are read before the host, so a malformed port costs no name lookup.
  if (!ParsePortRange(text.substr(at + 1), &first, &last)) return false;
  NetEndpoint results[kMaxResolvedEndpoints];
  int32_t count = 0;
  if (!ResolveHost(text.substr(0, at), wanted, results, &count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    // A lookup may return both families; the first endpoint of the wanted one is taken. The ports
    // from the text then replace those that came with the result.
    if ((wanted == EndpointKind::Ipv4) != (results[i].kind == EndpointKind::Ipv4)) continue;
    *out = results[i];
    out->SetPorts(first, last);
    return true;
  }
  return false;
}

bool ReverseLookup(const NetEndpoint& endpoint, EngineString* name) {
  // Tests the exact kinds: Ipv6Alt is refused here although ToSockaddr could fill a record for it.
  if (endpoint.kind != EndpointKind::Ipv4 && endpoint.kind != EndpointKind::Ipv6) {
    const SchemeRegistry::Entry* scheme = GetSchemeRegistry().FindKind(endpoint.kind);
    kReverseScheme(scheme != nullptr ? scheme->name : "(none)");
    return false;
  }
  if (!IsNetworkModuleUp()) return false;
  // Large enough for either record and aligned so that the bytes can be read as a socket address
  // structure.
  alignas(8) uint8_t record[128] = {};
  const int32_t length = endpoint.ToSockaddr(record, sizeof record);
  if (length <= 0) return false;
  char text[1025] = {};
  if (!platform::ReverseLookup(record, static_cast<uint32_t>(length), text, sizeof text)) return false;
  *name = EngineString(text);
  return true;
}

}  // namespace engine
