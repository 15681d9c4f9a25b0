/*
 * Keeps one IPv4 endpoint in the form the socket calls take, with address and port in network byte
 * order, and converts only on the way in and out. Set overwrites the old endpoint before it
 * resolves, so a failed call does not leave the previous destination in place.
 */
#include "intercom/rtp/rtp_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

#include "base/core/err_info.h"
#include "base/text/string_format.h"
#include "base/text/text.h"

namespace Network {

namespace {

// 0.255.255.0 in network byte order, whatever the host's.
std::uint32_t UnsetAddress() {
  const unsigned char bytes[4] = {0x00, 0xFF, 0xFF, 0x00};
  std::uint32_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

std::wstring UnresolvedText(const std::wstring& host) {
  return wstring_format(L"Can not resolve host name '%ls'", host.c_str());
}

}  // namespace

void RtpAddress::Clear() {
  // Zeroing also sets the port to 0, so two cleared addresses compare equal.
  std::memset(&addr_, 0, sizeof addr_);
  addr_.sin_family = AF_INET;
  addr_.sin_addr.s_addr = UnsetAddress();
}

bool RtpAddress::IsSet() const { return addr_.sin_addr.s_addr != UnsetAddress(); }

std::uint16_t RtpAddress::Port() const { return ntohs(addr_.sin_port); }

bool RtpAddress::Set(const std::wstring& host, int port) {
  Clear();
  if (host.empty()) return false;
  addrinfo hints{};
  // Only IPv4 results are asked for, because the storage is a sockaddr_in.
  hints.ai_family = AF_INET;
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(text::UTF16_UTF8(host).c_str(), nullptr, &hints, &list);
  if (rc != 0 || list == nullptr) {
    // Dropped on purpose: the record logs itself, the false result reports.
    ErrInfo(__func__, __FILE__, __LINE__)
        .ApiError(static_cast<std::uint32_t>(rc), UnresolvedText(host));
    if (list != nullptr) freeaddrinfo(list);
    return false;
  }
  // Takes the first entry that has an address long enough to fill addr_, so the copy below does
  // not read past its end.
  const addrinfo* found = list;
  while (found != nullptr && (found->ai_addr == nullptr || found->ai_addrlen < sizeof addr_))
    found = found->ai_next;
  if (found == nullptr) {
    freeaddrinfo(list);
    ErrInfo(__func__, __FILE__, __LINE__).StrError(UnresolvedText(host));
    return false;
  }
  // The copy replaces the whole structure, port included, so the port is stored only afterwards;
  // it also has to come before the list is freed.
  std::memcpy(&addr_, found->ai_addr, sizeof addr_);
  freeaddrinfo(list);
  addr_.sin_port = htons(static_cast<std::uint16_t>(port));
  return IsSet();
}

std::wstring RtpAddress::ToString() const {
  char text[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &addr_.sin_addr, text, sizeof text) == nullptr) return {};
  return text::UTF8_UTF16(text) + L":" + std::to_wstring(Port());
}

bool RtpAddress::operator==(const RtpAddress& other) const {
  return addr_.sin_family == other.addr_.sin_family && addr_.sin_port == other.addr_.sin_port &&
         addr_.sin_addr.s_addr == other.addr_.sin_addr.s_addr;
}

}  // namespace Network
