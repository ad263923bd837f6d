// A small in-process server on 127.0.0.1 for answers nginx will not give: each
// accepted connection runs a script (a function) that reads requests and sends
// exactly the bytes it wants, ending with or without the TLS closing alert.
#pragma once

#include <bearssl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "TestCertificates.h"

// One accepted connection as its script sees it. TLS, when on, is BearSSL's
// server engine; the handshake runs on the first read.
class ScriptedConnection {
 public:
  // Reads one request: its head up to the empty line and a body of its
  // Content-Length. Answers "" when the peer closed or failed first.
  std::string readRequest();
  // Sends bytes (flushed at once). Answers false when the peer is gone.
  bool send(std::string_view bytes);
  // Sends bytes one at a time, each after a pause of milliseconds: a slow
  // peer. Answers false as soon as the peer is gone.
  bool trickle(std::string_view bytes, int milliseconds);
  // Ends the connection in order: the TLS closing alert, then the socket.
  void close();
  // Closes the socket without any TLS closing alert.
  void drop();
  // Waits until the peer closes the connection or milliseconds pass.
  void waitForPeerClose(int milliseconds);

  // fd stays open until the server ends, which closes it.
  ScriptedConnection(int fd, const struct ServerIdentity* tls);
  ~ScriptedConnection();
  ScriptedConnection(const ScriptedConnection&) = delete;
  ScriptedConnection& operator=(const ScriptedConnection&) = delete;
  int fd() const { return fd_; }

 private:
  // Reads more bytes into pending_. Answers false at the end or on failure.
  bool receiveMore();

  int fd_;
  bool tls_ = false;
  br_ssl_server_context sc_{};
  br_sslio_context ioc_{};
  std::unique_ptr<unsigned char[]> iobuf_;
  std::string pending_;
};

using Script = std::function<void(ScriptedConnection&)>;

// A script that reads the request, sends bytes and then waits (up to ten
// seconds) for the client to go away.
Script answeringAndWaiting(std::string bytes);

class ScriptedServer {
 public:
  // Listens on a free port of 127.0.0.1. The n-th accepted connection runs
  // scripts[n] (the last script for every later one), each in its own thread.
  // With credentials, every connection speaks TLS with that chain and key.
  explicit ScriptedServer(std::vector<Script> scripts,
                          std::optional<ServerCredentials> tls = std::nullopt);
  // Stops accepting, shuts every connection down and waits for the scripts.
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" or "https://localhost:PORT", followed by path.
  std::string url(std::string_view path) const;
  // Connections accepted so far.
  int connections() const { return accepted_; }

 private:
  void acceptLoop();

  std::vector<Script> scripts_;
  std::unique_ptr<struct ServerIdentity> identity_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::mutex lock_;
  std::vector<int> open_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};
