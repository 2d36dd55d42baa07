#pragma once
// Network endpoints: an address value of one of five kinds, named by its
// scheme. Texts have the form scheme "://" address; the address forms are
//   udp   IPv4 "a.b.c.d:port" or "a.b.c.d:first-last", host names resolved
//   udp6  IPv6 "g:g:...:g:port" (a literal or a host name, then the port)
//   slot  a numbered endpoint "number" or "number@kind" ("*" for any number)
//   udpx  IPv4 with a further number "a.b.c.d:port:extra"
//   udp6x an IPv6 endpoint of its own scheme
// Two endpoints are equal when their kinds agree and so do their addresses
// and ports; two empty endpoints are equal.
#include <cstdint>
#include <string_view>

#include "engine/string.h"

namespace engine {

enum class EndpointKind : uint8_t { None = 0, Ipv4, Ipv6, Numbered, Ipv4Ext, Ipv6Alt };

inline constexpr int32_t kIpv4SockaddrBytes = 16;
inline constexpr int32_t kIpv6SockaddrBytes = 28;
inline constexpr int32_t kMaxResolvedEndpoints = 8;

struct NetEndpoint {
  EndpointKind kind = EndpointKind::None;
  uint16_t firstPort = 0;
  uint16_t lastPort = 0;
  uint16_t extra = 0;       // the further number of the extended IPv4 kind
  uint32_t ipv4 = 0;        // first octet in the most significant byte
  uint16_t words[8] = {};   // IPv6 groups, first group first
  int32_t numberedKind = 0; // 1 or 2; 0 unset
  int64_t number = 0;
  uint16_t channel = 0;

  bool Empty() const { return kind == EndpointKind::None; }
  // Closing an endpoint empties it.
  void Clear() { *this = NetEndpoint{}; }
  // The endpoint when it has a kind, else null.
  const NetEndpoint* GetIfSet() const { return Empty() ? nullptr : this; }
  bool operator==(const NetEndpoint& other) const;
  bool operator!=(const NetEndpoint& other) const { return !(*this == other); }

  void SetPorts(uint16_t first, uint16_t last) {
    firstPort = first;
    lastPort = last;
  }
  // The fields that equality compares, as bytes: equal endpoints give
  // equal bytes (for hashing and keyed lookups). Returns the byte count.
  static constexpr int32_t kKeyBytes = 24;
  int32_t KeyBytes(uint8_t out[kKeyBytes]) const;
  // A hash of KeyBytes.
  uint64_t KeyHash() const;
  // The address without the scheme.
  EngineString Format() const;
  // Scheme, separator and address; empty for an empty endpoint.
  EngineString Describe() const;
  // Replaces the address by one parsed (and resolved) from text; the kind
  // stays.
  bool Parse(std::string_view text);
  // The system's address record: bytes written; -1 when it does not fit the
  // buffer (nothing written); 0 for kinds without one.
  int32_t ToSockaddr(void* buffer, int32_t size) const;
  bool FromSockaddr(const void* record, int32_t size);
  // A text "scheme://address": false, with a level-6 line naming the text,
  // when there is no separator, the scheme is not registered or the address
  // does not parse. Numeric addresses ("udp://127.0.0.1:4000",
  // "udp6://::1:4000") need no started transport; host names are looked up
  // only while the network module is up (a transport started it).
  bool ParseAddress(std::string_view text);
  // The endpoint of a text as ParseAddress reads it; empty when it does not
  // parse (ConnectionManager::Connect refuses an empty endpoint).
  static NetEndpoint FromText(std::string_view text);
  // The default endpoint of a registered scheme (empty when unknown).
  static NetEndpoint FromScheme(std::string_view scheme);
  // The address of `value` under another scheme: empty for no scheme.
  static NetEndpoint CopyWithScheme(EndpointKind scheme, const NetEndpoint& value);
};

// The descriptions of up to kMaxResolvedEndpoints endpoints (a lookup's
// results) in brackets, separated by ", "; an empty endpoint is an empty
// text. A count outside 0..kMaxResolvedEndpoints is bounded to it.
EngineString DescribeEndpoints(const NetEndpoint* endpoints, int32_t count);

// Port texts: one number, or first "-" last.
bool ParsePortRange(std::string_view text, uint16_t* first, uint16_t* last);
EngineString FormatPortRange(uint16_t first, uint16_t last);

// Numbered endpoint kind names ("direct" is 1, "hosted" 2).
int32_t NumberedKindFromName(std::string_view name);
const char* NumberedKindName(int32_t kind);

// The scheme registry: up to 16 schemes by name, each with its kind, the
// plain byte (sockets of that scheme carry no packet protection) and a
// default endpoint.
class SchemeRegistry {
 public:
  static constexpr int32_t kCapacity = 16;
  struct Entry {
    const char* name;
    EndpointKind kind;
    uint8_t plain;
    NetEndpoint prototype;
  };

  // The five schemes, in sorted order; registering a name twice keeps the
  // first entry.
  void RegisterTransportSchemes();
  bool Register(const char* name, EndpointKind kind, uint8_t plain, const NetEndpoint& prototype);
  // Stores an entry at its sorted place. When its name is present, mode 0
  // replaces that entry's plain byte and prototype, mode 1 changes nothing
  // and mode 2 inserts the new entry before the present one. Returns the
  // index used; -1 for another mode or when a new entry finds no room.
  int32_t Put(const Entry& entry, int32_t mode);
  const Entry* Find(std::string_view name) const;
  const Entry* FindKind(EndpointKind kind) const;
  bool FindPlain(std::string_view name, uint8_t* plain) const;
  int32_t Count() const { return count_; }

 private:
  Entry entries_[kCapacity] = {};
  int32_t count_ = 0;
};

SchemeRegistry& GetSchemeRegistry();

// While the network module is down, name lookups fail at once (numeric
// addresses still parse).
bool IsNetworkModuleUp();
void SetNetworkModuleUp(bool up);

// Host name lookup: at most eight endpoints of the IPv4 and IPv6 kinds, in
// the order the system gives them. False when nothing was found. A numeric
// address (IPv4, or IPv6 unless IPv4 is wanted) is read without a lookup,
// also while the network module is down; a text of digits and dots that is
// no IPv4 address ("999.1.1.1") is refused without one.
bool ResolveHost(std::string_view host, EndpointKind wanted, NetEndpoint* results, int32_t* count);
// "host:ports": the host (which may itself hold ':' as IPv6 literals do)
// resolved for the wanted kind, the ports from the last part.
bool ParseHostAndPorts(std::string_view text, EndpointKind wanted, NetEndpoint* out);
// The host name the system gives for an IPv4 or IPv6 endpoint's address;
// false (name untouched) for other kinds, while the network module is down,
// or when the system knows no name.
bool ReverseLookup(const NetEndpoint& endpoint, EngineString* name);

}  // namespace engine
