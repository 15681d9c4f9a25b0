/* The least a program can do to log in: connect to 127.0.0.1:<port>, send a
 * "login" unit and wait for a signal. bench_program_server sets the device
 * program's start and stop beside this one's, so that the figures show what
 * the device adds to exec, the dynamic loader, a TCP connect and a signal. */

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int const fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address = {0};
  address.sin_family = AF_INET;
  address.sin_port = htons((unsigned short)atoi(argv[1]));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof(address)) != 0) return 1;
  static char const kLogin[] = "{\"msg\":\"login\",\"msg_id\":1}";
  if (write(fd, kLogin, sizeof(kLogin)) != (ssize_t)sizeof(kLogin)) return 1;
  /* Stays connected until SIGTERM ends it (the default action). */
  for (;;) pause();
}
