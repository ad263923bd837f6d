// Addresses on 127.0.0.1 for the peers and tests that open sockets of their own.
#pragma once

#include <netinet/in.h>

// 127.0.0.1 with port (0: any free one, chosen by bind).
sockaddr_in loopbackAddress(int port);

// The port that the socket fd is bound to.
int boundPort(int fd);
