// One HTTP answer: status, header fields under lower-case names, body and the
// URL of the request that produced it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// Header fields of a request or an answer, name to value.
using QXHeaders = std::map<std::string, std::string>;

class QXResponse {
 public:
  // headers must already have lower-case names; the body starts empty.
  QXResponse(int status, QXHeaders headers, std::string url);

  int status() const { return status_; }
  const std::string& body() const { return body_; }
  const std::string& url() const { return url_; }
  const QXHeaders& headers() const { return headers_; }
  // The value stored under name in lower case, or none.
  std::optional<std::string> header(std::string_view name) const;
  // Whether the body comes gzip-coded (Content-Encoding).
  bool gzipCoded() const;
  void setBody(std::string body) { body_ = std::move(body); }
  // The body read as UTF-8, or none when it is not valid UTF-8.
  std::optional<std::string> bodyString() const;

 private:
  int status_;
  QXHeaders headers_;
  std::string body_;
  std::string url_;
};
