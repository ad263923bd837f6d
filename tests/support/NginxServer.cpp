/*
 * Runs a private nginx for one test. The constructor repeats three steps until a connection
 * succeeds: pick a port, write a configuration for it, start the process. process_ stays null
 * until a server has answered, and that is what keeps the loop going; a process that never answers
 * is dropped at the end of its attempt. From then on put fills the document root that url
 * addresses.
 */
#include "NginxServer.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "Loopback.h"

namespace {

// A port that was free a moment ago on 127.0.0.1.
int freePort() {
  // Binding to port 0 lets the kernel choose. Closing the socket gives the port up again, so
  // another process can take it before nginx does, which is why the constructor makes several
  // attempts.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in addr = loopbackAddress(0);
  bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  const int port = boundPort(fd);
  close(fd);
  return port;
}

bool accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in addr = loopbackAddress(port);
  // The probe sends nothing; a completed connection is enough to show that something listens.
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

std::string config(const TempDir& dir, int port, const NginxOptions& options) {
  const std::string p = dir.path();
  std::ostringstream c;
  // With no daemon and no master, the child that was started is the server itself, so running and
  // stop act on nginx directly.
  c << "daemon off;\nmaster_process off;\npid " << p << "/nginx.pid;\n"
    << "error_log " << p << "/error.log;\n"
    << "events { worker_connections 256; }\n"
    << "http {\n  default_type application/octet-stream;\n"
    << "  log_format norvane '$connection $connection_requests $status $request_method "
       "$request_uri';\n"
    << "  access_log " << p << "/access.log norvane;\n";
  // The built-in locations for these may not be writable for the user running the test, so each
  // one is moved into the temporary folder.
  for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    c << "  " << temp << "_temp_path " << p << "/tmp/" << temp << ";\n";
  c << "  " << options.httpConfig << "\n";
  // nginx closes a connection after a set number of requests; the high limit lets one connection
  // serve a long test.
  c << "  keepalive_requests 100000;\n  keepalive_timeout 60s;\n"
    << "  server {\n    listen 127.0.0.1:" << port << (options.tls ? " ssl" : "") << ";\n"
    << "    server_name localhost;\n    root " << p << "/www;\n";
  if (options.tls)
    c << "    ssl_certificate " << options.tls->chain << ";\n    ssl_certificate_key "
      << options.tls->key << ";\n";
  c << "    " << options.serverConfig << "\n  }\n}\n";
  return c.str();
}

}  // namespace

NginxServer::NginxServer(NginxOptions options) : tls_(options.tls.has_value()) {
  dir_.write("www/.keep", "");
  dir_.write("tmp/.keep", "");
  const std::string log = dir_ / "error.log";
  for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
    port_ = freePort();
    const std::string conf = dir_.write("nginx.conf", config(dir_, port_, options));
    auto process = std::make_unique<ChildProcess>(
        std::vector<std::string>{"nginx", "-p", dir_.path(), "-c", conf, "-e", log}, log);
    // Long enough for a loaded machine; a port taken meanwhile ends nginx at once.
    for (int wait = 0; wait < 6000 && process->running(); ++wait) {
      if (accepts(port_)) {
        process_ = std::move(process);
        break;
      }
      // 6000 waits of 10 ms come to about a minute for each attempt, besides the time spent
      // connecting.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (!process_) throw std::runtime_error("nginx did not start: " + readFile(log));
}

// When the constructor throws, this destructor does not run, so process_ is set here.
NginxServer::~NginxServer() { process_->stop(SIGTERM); }

std::string NginxServer::url(std::string_view path) const {
  return (tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_) +
         std::string(path);
}

std::string NginxServer::put(std::string_view relative, std::string_view content) const {
  return dir_.write("www/" + std::string(relative), content);
}

std::string NginxServer::accessLog() const { return readFile(dir_ / "access.log"); }
