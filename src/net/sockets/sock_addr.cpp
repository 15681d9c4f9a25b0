/*
 * Converts between host and port text and an IPv4 socket address. Both Set forms clear the address
 * first, so a refused port or a failed lookup leaves it unset; the text form only splits and
 * checks its input, then goes through the host and port form. The unset state is one reserved
 * address word, which IsSet compares against.
 */
#include "net/sockets/sock_addr.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <cwctype>
#include <string_view>

#include "base/core/err_info.h"
#include "base/text/string_format.h"
#include "base/text/text.h"

namespace Network {

namespace {

// The address bytes 0, 255, 255, 0 as stored.
constexpr std::uint8_t kUnsetBytes[4] = {0x00, 0xFF, 0xFF, 0x00};

// Copying the bytes keeps their order in memory, so the word compares equal to a stored s_addr on
// either byte order.
std::uint32_t UnsetWord() {
  std::uint32_t word;
  std::memcpy(&word, kUnsetBytes, sizeof(word));
  return word;
}

// Decimal digits with optional blanks around them, at most 65535.
bool ParsePort(std::wstring_view text, int& port) {
  while (!text.empty() && std::iswspace(text.front())) text.remove_prefix(1);
  while (!text.empty() && std::iswspace(text.back())) text.remove_suffix(1);
  // Five digits at most keep the sum below 100000, so it cannot overflow. Leading zeros count:
  // "00080" gives 80, "000080" is refused.
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (wchar_t const c : text) {
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + (c - L'0');
  }
  if (value > 65535) return false;
  port = value;
  return true;
}

}  // namespace

SockAddr::SockAddr(wchar_t const* host, int port) : SockAddr() {
  (void)Set(host, port);  // an address that cannot be set stays unset
}

SockAddr::SockAddr(wchar_t const* hostAndPort) : SockAddr() {
  (void)Set(hostAndPort);  // an address that cannot be set stays unset
}

void SockAddr::Clear() {
  std::memset(static_cast<sockaddr_in*>(this), 0, sizeof(sockaddr_in));
  sin_family = AF_INET;
  sin_addr.s_addr = UnsetWord();
}

bool SockAddr::IsSet() const { return sin_addr.s_addr != UnsetWord(); }

bool SockAddr::Set(wchar_t const* host, int port) {
  Clear();
  if (host == nullptr || *host == L'\0') return false;
  if (port < 0 || port > 65535) {
    ErrInfo err("Set", __FILE__, __LINE__);
    err.StrError(wstring_format(L"Port %d is outside 0..65535 for host '%ls'", port, host));
    return false;
  }
  std::string const name = text::UTF16_UTF8(host);
  addrinfo hints{};
  // Restricts the lookup to IPv4, since the result is copied into a sockaddr_in.
  hints.ai_family = AF_INET;
  addrinfo* list = nullptr;
  int const rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
  if (rc != 0 || list == nullptr) {
    if (list != nullptr) ::freeaddrinfo(list);
    ErrInfo err("Set", __FILE__, __LINE__);
    err.ApiError(static_cast<std::uint32_t>(rc),
                 wstring_format(L"Can not resolve host name '%ls'", host));
    return false;
  }
  addrinfo const* found = list;
  while (found != nullptr && (found->ai_addr == nullptr || found->ai_addrlen < sizeof(sockaddr_in)))
    found = found->ai_next;
  if (found == nullptr) {
    ::freeaddrinfo(list);
    ErrInfo err("Set", __FILE__, __LINE__);
    err.StrError(wstring_format(L"Can not resolve host name '%ls'", host));
    return false;
  }
  std::memcpy(static_cast<sockaddr_in*>(this), found->ai_addr, sizeof(sockaddr_in));
  ::freeaddrinfo(list);
  sin_family = AF_INET;
  // The lookup was given no service, so the port is written after the copy, which overwrites the
  // whole structure.
  sin_port = htons(static_cast<std::uint16_t>(port));
  return IsSet();
}

bool SockAddr::Set(wchar_t const* hostAndPort) {
  Clear();
  if (hostAndPort == nullptr) return false;
  std::wstring_view const text(hostAndPort);
  // Splits at the first colon: "a:1:2" leaves "1:2" as the port, which fails on its second colon.
  std::size_t const colon = text.find(L':');
  if (colon == std::wstring_view::npos) return false;
  int port = 0;
  if (!ParsePort(text.substr(colon + 1), port)) return false;
  // The view's host part is not null-terminated, hence the copy. For ":80" it is empty and Set
  // refuses it.
  std::wstring const host(text.substr(0, colon));
  return Set(host.c_str(), port);
}

std::wstring SockAddr::ToStringWithoutPort() const {
  char buffer[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &sin_addr, buffer, sizeof(buffer)) == nullptr) return {};
  return text::UTF8_UTF16(buffer);
}

std::wstring SockAddr::ToString() const {
  std::wstring text = ToStringWithoutPort();
  if (text.empty()) return text;
  return text + L":" + std::to_wstring(GetPort());
}

bool SockAddr::operator==(SockAddr const& other) const {
  return sin_family == other.sin_family && sin_addr.s_addr == other.sin_addr.s_addr &&
         sin_port == other.sin_port;
}

bool SockAddr::operator<(SockAddr const& other) const {
  if (sin_family != other.sin_family)
    return static_cast<std::uint16_t>(sin_family) < static_cast<std::uint16_t>(other.sin_family);
  if (sin_addr.s_addr != other.sin_addr.s_addr) return sin_addr.s_addr < other.sin_addr.s_addr;
  return GetPort() < other.GetPort();
}

}  // namespace Network
