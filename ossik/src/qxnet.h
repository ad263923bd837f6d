// Connections: one TCP connection per qx_conn, optionally with client-side TLS
// checked against the process-wide trust anchors, blocking reads and writes under
// a time-out, and one short sentence for the last failure.
//
// A qx_conn belongs to one thread; only qx_conn_abort may come from another one,
// and that caller keeps the record from being closed meanwhile.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>

struct qx_conn;

// Adds the CERTIFICATE objects of the PEM file at path to the trust anchors.
// Answers the number of anchors now in the table (1 or more), or -1 with the
// reason in err (errlen bytes). Call once at start-up, before any connection.
[[nodiscard]] int qx_net_load_anchors(const char* path, char* err, size_t errlen);

// Connects to host:port (IPv4 addresses first), waiting at most timeout_ms for
// each address, and with tls set runs the whole TLS handshake and certificate
// check. Answers the new record, or nullptr with the reason in err.
qx_conn* qx_conn_open(const char* host, int port, int tls, int timeout_ms, char* err,
                      size_t errlen);

// Takes over fd, an already connected stream socket, as a plain connection that
// qx_conn_close will close. Answers the record; used for fakes in tests and fuzzers.
qx_conn* qx_conn_adopt(int fd);

// Reads up to len bytes. Answers the count (more than 0), 0 when the peer ended
// the stream in order, or -1 with the reason in qx_conn_error.
ssize_t qx_conn_read(qx_conn* c, void* buf, size_t len);

// Hands over all len bytes (with TLS they may wait in the engine until a flush).
// Answers 0, or -1 with the reason in qx_conn_error.
[[nodiscard]] int qx_conn_write(qx_conn* c, const void* data, size_t len);

// Sends whatever the TLS engine still holds. Answers 0, or -1 with the reason in
// qx_conn_error; a plain connection has nothing to flush.
[[nodiscard]] int qx_conn_flush(qx_conn* c);

// Replaces both the send and the receive time-out of the socket with timeout_ms.
void qx_conn_set_timeout(qx_conn* c, int timeout_ms);

// Sets the moment after which every read and write of c fails with "timed
// out"; until then each waits at most the time left or the time-out, whichever
// is shorter. A record starts without one (time_point::max()).
void qx_conn_set_deadline(qx_conn* c, std::chrono::steady_clock::time_point deadline);

// Shuts the socket down in both directions so that a read or write blocked in
// another thread returns at once. Accepts nullptr; the record stays to be closed.
void qx_conn_abort(qx_conn* c);

// The text of the last failure, or "unknown error" when none was recorded.
const char* qx_conn_error(const qx_conn* c);

// Ends TLS politely (at most 500 ms in all, however much the server still
// sends), closes the socket and frees the record. Accepts nullptr.
void qx_conn_close(qx_conn* c);

// Owns a connection and closes it with qx_conn_close.
struct QXConnCloser {
  void operator()(qx_conn* c) const { qx_conn_close(c); }
};
using QXConn = std::unique_ptr<qx_conn, QXConnCloser>;
