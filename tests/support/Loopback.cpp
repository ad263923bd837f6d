/*
 * Builds and reads IPv4 loopback socket addresses, converting ports between host and network byte
 * order.
 */
#include "Loopback.h"

#include <arpa/inet.h>
#include <sys/socket.h>

sockaddr_in loopbackAddress(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

int boundPort(int fd) {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  // Tells which port the kernel picked when bind was given 0.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  return ntohs(addr.sin_port);
}
