/*
 * Makes the page's token, works out which Host values name the server, and judges each request's
 * facts against both. The lists are built and lowered once, then Refusal only reads them. It
 * checks Host first, lets plain page requests go at that point, and asks actions for a matching
 * origin and the token as well.
 */
#include "app/serve/request_guard.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "nrw/exception.h"
#include "nrw/messages.h"

namespace nrw::app::serve {
namespace {

// Changes ASCII letters only, whatever the locale; other bytes stay as they are.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool IsIpv6(const std::string& address) { return address.find(':') != std::string::npos; }

std::string WithPort(const std::string& address, int port) {
  // The brackets keep the port apart from the address: "::1" with 8080 gives "[::1]:8080".
  const std::string host = IsIpv6(address) ? "[" + address + "]" : address;
  return host + ":" + std::to_string(port);
}

// The addresses of this machine's interfaces, as text.
std::vector<std::string> InterfaceAddresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  // A failure gives an empty list, so AllowedHosts goes on with the names it has.
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // An interface may be listed without an address.
    if (i->ifa_addr == nullptr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (i->ifa_addr->sa_family == AF_INET) {
      const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      if (::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text)) out.push_back(text);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      const auto* a = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      if (IN6_IS_ADDR_LINKLOCAL(&a->sin6_addr)) continue;  // needs a zone in a URL
      if (::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text)) out.push_back(text);
    }
  }
  ::freeifaddrs(list);
  return out;
}

}  // namespace

std::string NewToken(size_t bytes) {
  std::string raw(bytes, '\0');
  size_t got = 0;
  // getrandom may be interrupted or give fewer bytes than asked, so the loop goes on from what it
  // already has.
  while (got < bytes) {
    const ssize_t n = ::getrandom(raw.data() + got, bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      throw Exception(Tr("No random source for the screen's token: %1", std::strerror(errno)));
    }
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    // High half first: the byte 0xA7 becomes "a7".
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

bool SameToken(const std::string& given, const std::string& expected) {
  // A difference in length is noted at once, so a text that merely begins with the expected one
  // does not match. An empty expected token matches nothing, not even an empty one.
  unsigned char diff = given.size() == expected.size() ? 0 : 1;
  for (size_t i = 0; i < expected.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    diff |= static_cast<unsigned char>(g ^ static_cast<unsigned char>(expected[i]));
  }
  return diff == 0 && !expected.empty();
}

bool IsLoopback(const std::string& bind) {
  if (Lower(bind) == "localhost" || bind == "::1") return true;
  in_addr v4{};
  return ::inet_pton(AF_INET, bind.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

std::vector<std::string> AllowedHosts(const std::string& bind, int port) {
  std::vector<std::string> names = {bind};
  if (IsLoopback(bind)) {
    names.insert(names.end(), {"localhost", "127.0.0.1", "::1"});
  }
  if (bind == "0.0.0.0" || bind == "::") {
    names.insert(names.end(), {"localhost", "127.0.0.1", "::1"});
    // The zeroed buffer and the size less one keep the name terminated even when it is cut short.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') names.push_back(host);
    for (const std::string& a : InterfaceAddresses()) names.push_back(a);
  }
  std::vector<std::string> out;
  for (const std::string& n : names) {
    const std::string h = Lower(WithPort(n, port));
    if (std::find(out.begin(), out.end(), h) == out.end()) out.push_back(h);
  }
  return out;
}

RequestGuard::RequestGuard(std::string token, std::vector<std::string> hosts)
    : token_(std::move(token)), hosts_(std::move(hosts)) {
  for (std::string& h : hosts_) h = Lower(h);
}

std::string RequestGuard::Refusal(const RequestFacts& request) const {
  const std::string host = Lower(request.host);
  if (std::find(hosts_.begin(), hosts_.end(), host) == hosts_.end()) {
    return Tr("Host '%1' is not this server's name", request.host);
  }
  // The page and its files hold nothing another site could use (the token
  // is only readable by the page itself): a link from anywhere may open it.
  if (!request.action) return std::string();
  // An absent Origin passes and leaves the decision to the later checks; the literal "null" that
  // browsers send for opaque origins is refused.
  if (!request.origin.empty() && Lower(request.origin) != "http://" + host) {
    return Tr("Origin '%1' is not this server: requests from other sites are refused",
              request.origin);
  }
  const std::string site = Lower(request.fetch_site);
  // "none" is what browsers send when the user opens the address directly; "same-site" is not
  // enough.
  if (!site.empty() && site != "same-origin" && site != "none") {
    return Tr("Sec-Fetch-Site '%1': requests from other sites are refused", request.fetch_site);
  }
  if (!SameToken(request.token, token_)) {
    return request.token.empty() ? Tr("This action needs the token of the page; reload the page")
                                 : Tr("Wrong token for this action; reload the page");
  }
  return std::string();
}

}  // namespace nrw::app::serve
