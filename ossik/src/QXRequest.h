// The HTTP client's request engine, shared by whole and streamed answers: the
// URL taken apart, the request written (on an idle or a new connection, with
// one more attempt when a reused connection turns out dead), the answer's head
// read, and the answer's end (its connection kept idle or closed).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "QXAnswerReader.h"
#include "QXResponse.h"

namespace qxnet {

// Where one request goes.
struct target {
  char host[256];
  int port;
  int tls;
  std::string path;
  char key[300];  // "scheme://host:port", the name of the idle connection
};

// Sends method to url with the extra headers and body (each may be nullptr)
// and reads the answer's head. Answers the answer with *bs ready for body_read
// and *t filled, or nullptr with the sentence in *error (when given). A
// streamed request never uses an idle connection and asks for no gzip.
std::shared_ptr<QXResponse> start(std::string_view method, const std::string& url,
                                  const QXHeaders* headers, const std::string* body, bool streaming,
                                  std::unique_ptr<body_state>* bs, target* t, std::string* error);

// Ends an answer: a connection whose body was read to its end, with nothing
// left over and keep-alive allowed, is kept idle under t.key; any other is
// closed.
void finish(std::unique_ptr<body_state> bs, const target& t);

// Puts sentence into *error when the caller asked for one; every failure of
// the HTTP client is reported this way.
void fail(std::string* error, std::string sentence);

}  // namespace qxnet
