// The signature check of a signed index while the index arrives.
//
// The signature is fetched beside the index on a second connection. Once it
// has come, a check under each key takes the index's bytes as they arrive,
// so that when the last byte is there only one equation per key is left
// instead of a pass over the whole index. It is the body sink of the index's
// request and passes every byte on to the text the index is parsed from.
#pragma once

#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "NVIndexSignature.h"
#include "QXBodySink.h"
#include "QXEd25519Check.h"

class QXArrivingText;

class NVArrivingIndexCheck : public QXBodySink {
 public:
  // The check of the index asked for at indexURL, arriving into text, under
  // trust's keys against signature, its fetch beside the index.
  NVArrivingIndexCheck(QXArrivingText& text, const std::string& indexURL, const NVIndexTrust& trust,
                       std::future<NVSignatureAnswer> signature);

  void begin(const QXResponse& answer, int64_t length) override;
  void take(std::string_view bytes) override;

  // Once the whole index is in the text: none when it verifies, else
  // NVVerifyIndex's sentence why it is refused. Only an index that verifies
  // as it came is spared the whole pass; any other goes through
  // NVVerifyIndex, which also follows a redirect to its own signature.
  std::optional<std::string> verdict(const QXResponse& answer);

 private:
  // Takes the signature when it has come (waiting for it when wait is set)
  // and, for an index that arrives where it was asked for, starts a check
  // under each key.
  void takeSignature(bool wait);
  // Gives the checks the bytes of the text they have not had yet.
  void catchUp();

  QXArrivingText& text_;
  const std::string signatureURL_;
  const NVIndexTrust& trust_;
  std::future<NVSignatureAnswer> pending_;
  std::optional<NVSignatureAnswer> signature_;
  bool beside_ = false;  // whether the answer is the index the signature belongs to
  std::vector<QXEd25519Check> checks_;
  size_t checked_ = 0;  // bytes of the text the checks have had
};
