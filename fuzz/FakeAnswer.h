// Feeds bytes to the answer reader through a fake connection: one end of a
// socket pair that holds the bytes and then reports the end of the stream.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string_view>

#include "QXAnswerReader.h"
#include "qxnet.h"

// A body state whose connection gives exactly bytes and then ends; nullptr
// when the bytes do not fit into the socket pair's buffer.
inline std::unique_ptr<qxnet::body_state> fakeAnswer(std::string_view bytes) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return nullptr;
  const int size = 1 << 20;
  setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  QXConn conn(qx_conn_adopt(fds[0]));
  qx_conn_set_timeout(conn.get(), 1000);
  const bool written =
      send(fds[1], bytes.data(), bytes.size(), MSG_DONTWAIT) == static_cast<ssize_t>(bytes.size());
  close(fds[1]);
  if (!written) return nullptr;
  return qxnet::body_state_new(std::move(conn));
}

// Reads the whole body, as the client gathers it.
inline void drainBody(qxnet::body_state& bs) {
  char block[16384];
  while (qxnet::body_read(bs, block, sizeof block) > 0) {
  }
}
