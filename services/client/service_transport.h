#pragma once
// The online service reached over HTTP: each request the client starts is
// posted as a JSON document {operation, texts, numbers, lists} to
// <base>/<operation in hexadecimal> through the request manager, and the
// JSON answer is decoded into the value the request expects. The service's
// pump settles it, as with any answer. An answer that is not JSON, nests
// deeper than 32 or holds more than 100,000 items, or does not fit the
// expected value, fails its request (404, with line and column for a
// parse error); a failed transfer fails it with the transfer's error.
// Main thread (the request manager delivers there). The client's per-frame
// pump polls for notifications while connected.
#include <cstdint>
#include <string_view>

namespace engine {

// Sends the service's requests to `baseUrl` from now on.
void ConnectServiceOverHttp(std::string_view baseUrl);
// Back to answers given in-process.
void DisconnectServiceOverHttp();
// While connected, asks <base>/notifications for what the service has for
// the client (one ask at a time): a JSON list of {"table", "slot", "args"}
// of at most 1,000 items, each delivered to its handler at the service's
// next pump. Slots carried so far: 1.5, 2.4, 4.1, 4.2, 4.4, 4.5, 5.2 to
// 5.5, 6.1, 6.2, 7.0 to 7.2, 8.0, 8.1 and 8.5; others and arguments that do
// not fit are dropped.
void PollServiceNotifications();
// The notifications dropped so far (in the process) for naming a table and
// slot that are not carried, however large or negative the numbers.
int64_t UncarriedServiceNotifications();

}  // namespace engine
