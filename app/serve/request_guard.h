// What every request to the parameter screen must show before it is served.
//
// The screen is a page on this machine that prints from the payroll
// database, so another site the browser has open must not be able to drive
// it. Three checks, each enough to refuse:
//  - Host: the request names the server by an address or name it listens
//    on (a page of another site whose name was made to point here, DNS
//    rebinding, sends its own name);
//  - Origin and Sec-Fetch-Site of an action (anything under /api/): when
//    the browser says where the request comes from, it must be this server
//    itself (the page and its files may be opened from a link anywhere);
//  - the token: every action carries the random
//    token the page was served with, as the X-NRW-Token header or the
//    "token" query parameter (for images, downloads and event streams).
#pragma once

#include <string>
#include <vector>

namespace nrw::app::serve {

// A fresh random token: 2 * bytes lower-case hex digits from the kernel's
// random source. Raises nrw::Exception when there is none.
std::string NewToken(size_t bytes = 32);

// Compares in time independent of where the texts differ.
bool SameToken(const std::string& given, const std::string& expected);

// The Host header values that name a server listening on bind:port: the
// address itself; for a loopback address also localhost, 127.0.0.1 and
// [::1]; for every address (0.0.0.0, ::) also this machine's name and the
// addresses of its interfaces. IPv6 addresses in brackets.
std::vector<std::string> AllowedHosts(const std::string& bind, int port);

// Whether bind is an address of this machine only (127.0.0.0/8, ::1,
// localhost).
bool IsLoopback(const std::string& bind);

// What a request shows of itself.
struct RequestFacts {
  std::string host;        // Host header
  std::string origin;      // Origin header, "" when absent
  std::string fetch_site;  // Sec-Fetch-Site header, "" when absent
  std::string token;       // X-NRW-Token header, else the token parameter
  bool action = false;     // under /api/: needs the token
};

class RequestGuard {
 public:
  RequestGuard(std::string token, std::vector<std::string> hosts);

  // "" when the request may be served, otherwise why it is refused (the
  // body of the 403 answer).
  std::string Refusal(const RequestFacts& request) const;

  const std::string& Token() const { return token_; }

 private:
  std::string token_;
  std::vector<std::string> hosts_;  // lower case
};

}  // namespace nrw::app::serve
