/*
 * Decodes Base64 texts into fixed-size keys and signatures, and decides whether the bytes of an
 * index pass under the bundle's keys. The Info.plist texts become an NVIndexTrust, the signature
 * is fetched directly or through the kept answers, and NVVerifyIndex brings both together with the
 * index. A key that cannot be read stays in the trust as a refusal, so isSigned still holds and
 * the bundle is not taken for one without keys.
 */
#include "NVIndexSignature.h"

#include <algorithm>
#include <system_error>

#include "NVKeptAnswers.h"
#include "QXHTTP.h"
#include "QXPlist.h"
#include "QXURL.h"
#include "qxcrypto.h"

namespace {

constexpr char kInvalidKey[] = "a key in the bundle's NVIndexKeys is not valid";

// A signature file holds 88 characters of Base64; one far larger is read no further.
constexpr size_t kLargestSignatureFile = 64 * 1024;

// text without the ASCII white space at its ends.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view space = " \t\r\n";
  const size_t first = text.find_first_not_of(space);
  // Text of white space alone has no first character to keep; substr would throw for npos.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The N bytes that text encodes in strict Base64, or none. The length is
// checked before decoding, so no text of any size or content can overrun.
template <size_t N>
std::optional<std::array<uint8_t, N>> decodeExactly(std::string_view text) {
  // Every 3 bytes, or part of them, take 4 characters: 32 bytes give 44 and 64 give 88. The buffer
  // below then has 33 and 66 bytes, room for the padded last group.
  constexpr size_t kChars = 4 * ((N + 2) / 3);
  const std::string_view base64 = trimmed(text);
  // The decoder gets a C string, which ends at the first NUL, so a NUL inside would make it read
  // less than the length checked here.
  if (base64.size() != kChars || base64.find('\0') != std::string_view::npos) return std::nullopt;
  uint8_t decoded[kChars / 4 * 3];
  if (qx_base64_decode(std::string(base64).c_str(), decoded) != static_cast<long>(N))
    return std::nullopt;
  std::array<uint8_t, N> bytes;
  std::copy(decoded, decoded + N, bytes.begin());
  return bytes;
}

// The texts of the array node, or none when it is not an array of strings.
std::optional<std::vector<std::string>> stringsOf(void* node) {
  const auto items = qxplist::arrayItems(node);
  if (!items) return std::nullopt;
  std::vector<std::string> texts;
  for (void* item : *items) {
    std::optional<std::string> text = qxplist::stringOf(item);
    if (!text) return std::nullopt;
    texts.push_back(std::move(*text));
  }
  return texts;
}

// The sentence for a signature that could not be fetched.
std::string noSignature(const NVSignatureAnswer& signature) {
  std::string reason = signature.error.empty() ? "no answer" : signature.error;
  // An answer that came outweighs the client's error; NVVerifyIndex gets here with one only when
  // its status is not 200.
  if (signature.answer) {
    const std::optional<QXURL> address = QXURL::parse(signature.url);
    reason = (address ? address->host : signature.url) + " answered " +
             std::to_string(signature.answer->status());
  }
  return "the list of packages has no signature (" + reason + ")";
}

}  // namespace

std::optional<NVIndexKey> NVIndexKeyOfText(std::string_view text) {
  return decodeExactly<32>(text);
}

std::optional<NVIndexSignatureBytes> NVIndexSignatureOfText(std::string_view text) {
  return decodeExactly<64>(text);
}

NVIndexTrust NVIndexTrust::ofTexts(const std::vector<std::string>& texts) {
  NVIndexTrust trust;
  for (const std::string& text : texts) {
    const std::optional<NVIndexKey> key = NVIndexKeyOfText(text);
    if (!key) {
      // The keys read before the bad one stay in keys_, so invalid() has to be asked before keys()
      // is used.
      trust.invalid_ = kInvalidKey;
      return trust;
    }
    trust.keys_.push_back(*key);
  }
  return trust;
}

NVIndexTrust NVIndexTrust::ofInfoPlist(const std::string& path) {
  const qxplist::Plist info = qxplist::readDictionary(path);
  void* node = qxplist::dictionaryItem(info.get(), "NVIndexKeys");
  if (!node) return {};
  const std::optional<std::vector<std::string>> texts = stringsOf(node);
  if (texts) return ofTexts(*texts);
  NVIndexTrust trust;
  trust.invalid_ = kInvalidKey;
  return trust;
}

std::optional<std::string> NVCheckIndexSignature(std::string_view index, std::string_view signature,
                                                 const std::vector<NVIndexKey>& keys) {
  const std::optional<NVIndexSignatureBytes> bytes = NVIndexSignatureOfText(signature);
  if (!bytes) return "the signature of the list of packages is not 64 bytes of Base64";
  // One matching key is enough, and an empty list of keys refuses the index.
  for (const NVIndexKey& key : keys)
    if (qx_ed25519_verify(bytes->data(), key.data(), index.data(), index.size()) == 0)
      return std::nullopt;
  return "the list of packages does not match its signature";
}

std::string NVSignatureURL(const std::string& indexURL) {
  std::optional<QXURL> url = QXURL::parse(indexURL);
  if (!url) return indexURL + ".sig";
  url->path += ".sig";
  url->fragment.reset();
  return url->text();
}

NVSignatureAnswer NVFetchSignature(const std::string& indexURL, NVKeptAnswers* kept) {
  NVSignatureAnswer signature;
  signature.url = NVSignatureURL(indexURL);
  signature.answer = kept ? kept->get(signature.url, &signature.error, kLargestSignatureFile)
                          : QXHTTP::get(signature.url, &signature.error, kLargestSignatureFile);
  return signature;
}

std::future<NVSignatureAnswer> NVFetchSignatureBeside(const std::string& indexURL) {
  // The address is captured by value, since the fetch may still run after the caller's string is
  // gone.
  const auto fetch = [indexURL] { return NVFetchSignature(indexURL); };
  try {
    return std::async(std::launch::async, fetch);
  } catch (const std::system_error&) {
    // No thread to be had: the signature is fetched when it is asked for.
    return std::async(std::launch::deferred, fetch);
  }
}

std::optional<std::string> NVVerifyIndex(const QXResponse& answer, std::string_view index,
                                         const NVIndexTrust& trust, NVSignatureAnswer early,
                                         NVKeptAnswers* kept) {
  if (trust.invalid()) return trust.invalid();
  // Asked at a/packages.json but answered from b/packages.json, the index no longer fits the early
  // signature of a, so that of b is fetched here, while the caller waits.
  const NVSignatureAnswer signature = early.url == NVSignatureURL(answer.url())
                                          ? std::move(early)
                                          : NVFetchSignature(answer.url(), kept);
  if (!signature.answer || signature.answer->status() != 200) return noSignature(signature);
  return NVCheckIndexSignature(index, signature.answer->body(), trust.keys());
}
