/*
 * Checks an index against its signature during the download. begin decides whether the signature
 * belongs to this answer, take stores the bytes and polls for the signature without blocking, and
 * verdict, called last, waits for it if need be. When no check verifies, NVVerifyIndex decides.
 */
#include "NVArrivingIndexCheck.h"

#include <chrono>

#include "QXArrivingText.h"
#include "QXResponse.h"

NVArrivingIndexCheck::NVArrivingIndexCheck(QXArrivingText& text, const std::string& indexURL,
                                           const NVIndexTrust& trust,
                                           std::future<NVSignatureAnswer> signature)
    : text_(text),
      signatureURL_(NVSignatureURL(indexURL)),
      trust_(trust),
      pending_(std::move(signature)) {}

void NVArrivingIndexCheck::begin(const QXResponse& answer, int64_t length) {
  text_.begin(answer, length);
  beside_ = answer.status() == 200 && NVSignatureURL(answer.url()) == signatureURL_;
}

void NVArrivingIndexCheck::take(std::string_view bytes) {
  // The text comes first, since catchUp reads from it and not from bytes.
  text_.take(bytes);
  if (!beside_) return;
  if (!signature_) takeSignature(false);
  catchUp();
}

void NVArrivingIndexCheck::takeSignature(bool wait) {
  if (!wait && pending_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  // A future gives its value once; signature_, set even after a failed fetch, keeps both callers
  // from asking again.
  signature_ = pending_.get();
  if (!beside_ || !signature_->answer || signature_->answer->status() != 200) return;
  const std::optional<NVIndexSignatureBytes> bytes =
      NVIndexSignatureOfText(signature_->answer->body());
  if (!bytes) return;
  for (const NVIndexKey& key : trust_.keys()) checks_.emplace_back(*bytes, key);
}

void NVArrivingIndexCheck::catchUp() {
  const std::string_view there = text_.text();
  for (QXEd25519Check& check : checks_) check.add(there.data() + checked_, there.size() - checked_);
  checked_ = there.size();
}

std::optional<std::string> NVArrivingIndexCheck::verdict(const QXResponse& answer) {
  if (!signature_) takeSignature(true);
  catchUp();
  // One key that verifies is enough.
  for (const QXEd25519Check& check : checks_)
    if (check.verifies()) return std::nullopt;
  // The signature is moved out here, so verdict serves a single call.
  return NVVerifyIndex(answer, text_.text(), trust_, std::move(*signature_));
}
