// nginx on 127.0.0.1, on a free port, with its configuration, logs, temporary
// files and document root in a temporary folder of its own. Runs as one process
// in the foreground (no master, no daemon), so it works as root and beside a
// system-wide nginx; the destructor stops it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ChildProcess.h"
#include "TempDir.h"
#include "TestCertificates.h"

struct NginxOptions {
  // With a chain, the server speaks TLS with it.
  std::optional<ServerCredentials> tls;
  // Directives added inside the server block, e.g. "location = /old { return 301 /new; }".
  std::string serverConfig;
  // Directives added inside the http block, e.g. a log_format for a log of
  // the test's own.
  std::string httpConfig = "";
};

class NginxServer {
 public:
  // Starts nginx and waits until it accepts connections. Throws with the error
  // log's text when it does not start.
  explicit NginxServer(NginxOptions options = {});
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" or "https://localhost:PORT" (the name on the
  // certificates), followed by path.
  std::string url(std::string_view path) const;
  // Writes a file under the document root; answers its path.
  std::string put(std::string_view relative, std::string_view content) const;
  // The access log so far, one line per request: "CONNECTION REQUESTS STATUS
  // METHOD URI", CONNECTION being nginx's serial number of the connection.
  std::string accessLog() const;

 private:
  TempDir dir_;
  bool tls_ = false;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};
