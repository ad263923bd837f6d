// The kit's HTTP/1.1 client over qxnet connections: whole answers with gzip
// bodies inflated and redirects followed, streamed answers read line by line,
// and finished connections kept idle for the next request to the same place.
//
// Start-up only: setUpWithAnchors and setDeadlines run on the main thread
// before any request, and the first call of userAgent, which makes the text,
// comes from there too. Every other operation may be called from several
// threads at once.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "QXDeadline.h"
#include "QXResponse.h"

class QXBodySink;
class QXStream;

class QXHTTP {
 public:
  QXHTTP() = delete;

  // Loads the trust anchors from the PEM file at path unless an earlier call
  // did. Answers true when they are loaded; false with the reason in *error
  // (when given), and a later call tries again.
  [[nodiscard]] static bool setUpWithAnchors(const std::string& path, std::string* error);

  // "Name/Version (Macintosh; Intel Mac OS X 10.4)" from the running bundle,
  // made on first use.
  static const std::string& userAgent();

  // The time an answer may take (QXDeadline.h), for this client's requests and
  // the package download's. Start-up only; tests make it small.
  static void setDeadlines(const QXDeadlineRule& rule);
  static const QXDeadlineRule& deadlines();

  // The largest body an answer may have unless the caller asks for less.
  static constexpr size_t kLargestBody = 64 * 1024 * 1024;

  // Sends method to url with the extra headers and body (each may be nullptr),
  // follows up to four redirects and inflates a gzip body. Answers the answer,
  // whatever its status, or nullptr with a sentence in *error (when given).
  // A body over largestBody bytes, as sent or unpacked, is a failure as soon
  // as it shows, and so is a lack of memory.
  static std::shared_ptr<QXResponse> request(std::string_view method, const std::string& url,
                                             const QXHeaders* headers, const std::string* body,
                                             std::string* error, size_t largestBody = kLargestBody);
  // request whose final answer's body goes to sink as it arrives (the
  // answer's own body stays empty); a redirect's body, when the redirect is
  // followed, does not. sink may be nullptr: request.
  static std::shared_ptr<QXResponse> request(std::string_view method, const std::string& url,
                                             const QXHeaders* headers, const std::string* body,
                                             QXBodySink* sink, std::string* error,
                                             size_t largestBody = kLargestBody);
  // request with "GET", no extra headers and no body.
  static std::shared_ptr<QXResponse> get(const std::string& url, std::string* error,
                                         size_t largestBody = kLargestBody);

  // Closes every idle connection; the application calls it when it quits.
  static void closeIdle();

  // Sends the request and answers the open answer, read with readTimeoutMs per
  // read and no deadline after its head; no redirect is followed and nothing
  // inflated. nullptr with a sentence in *error (when given) when the request
  // or the answer's head fails.
  static std::unique_ptr<QXStream> stream(std::string_view method, const std::string& url,
                                          const QXHeaders* headers, const std::string* body,
                                          int readTimeoutMs, std::string* error);
  // stream with "GET" and no body.
  static std::unique_ptr<QXStream> openStream(const std::string& url, const QXHeaders* headers,
                                              int readTimeoutMs, std::string* error);
};
