// This program's own setsockopt, linked only into the programs of a build
// whose tests run under qemu-user (the armhf cross build). qemu-user 7.2
// forwards a fixed list of IP-level options to the kernel and answers
// ENOPROTOOPT for IP_BIND_ADDRESS_NO_PORT, which the kernel under it (and
// the device's) takes. The option only defers the choice of the local port
// from bind to connect or the first send; no test watches that moment, but
// every connection bound to an address with port 0 (the device's JSON
// links, bound UDP sockets) would fail at Open. That one refusal is taken as
// success; every other option and every other answer passes unchanged.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#ifndef IP_BIND_ADDRESS_NO_PORT
#define IP_BIND_ADDRESS_NO_PORT 24
#endif

extern "C" int setsockopt(int fd, int level, int option, void const* value,
                          socklen_t length) noexcept {
  // The programs are linked statically: the system call is the real one.
  int const rc = static_cast<int>(syscall(SYS_setsockopt, fd, level, option, value, length));
  if (rc != 0 && errno == ENOPROTOOPT && level == IPPROTO_IP && option == IP_BIND_ADDRESS_NO_PORT)
    return 0;
  return rc;
}
