// norvane-sign: the site owner's tool for a signed package index.
//
//   norvane-sign keygen KEYFILE       writes a new secret seed (mode 0600) and
//                                     prints the public key in Base64
//   norvane-sign sign KEYFILE INDEX   writes INDEX.sig
//   norvane-sign verify PUBKEY INDEX  checks INDEX.sig under the Base64 key
//
// The key file holds the Base64 text of a 32-byte Ed25519 seed. It must be a
// regular file that neither the group nor others may use; one with looser
// permissions is refused, as a secret that others may have read. Each failure
// is one line on standard error and exit status 1; a wrong command line is
// status 2.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "NVIndexSignature.h"
#include "QXDescriptor.h"
#include "QXFileContents.h"
#include "qxcrypto.h"

namespace {

constexpr size_t kMaxKeyFile = 4096;

int fail(const std::string& line) {
  std::fprintf(stderr, "norvane-sign: %s\n", line.c_str());
  return 1;
}

std::string base64(const uint8_t* bytes, size_t len) {
  std::string text(qx_base64_len(len), '\0');
  qx_base64_encode(bytes, len, text.data());
  return text;
}

std::string systemError(const std::string& path) { return path + ": " + std::strerror(errno); }

// The bytes of the file at path, or none with the reason in *error.
std::optional<std::string> readFile(const std::string& path, std::string* error) {
  std::optional<std::string> content = qx_read_file(path, SIZE_MAX / 2);
  if (!content) *error = systemError(path);
  return content;
}

int keygen(const std::string& keyFile) {
  uint8_t seed[32], publicKey[32], secretKey[64];
  if (qx_random(seed, sizeof seed) != 0) return fail("no random bytes from /dev/urandom");
  qx_ed25519_keypair(seed, publicKey, secretKey);
  // O_EXCL: an existing key is never overwritten.
  const QXDescriptor fd(
      ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return fail(systemError(keyFile));
  if (::fchmod(fd.get(), 0600) != 0 || !qx_write_all(fd.get(), base64(seed, sizeof seed) + "\n") ||
      ::fsync(fd.get()) != 0) {
    const std::string reason = systemError(keyFile);
    ::unlink(keyFile.c_str());
    return fail(reason);
  }
  std::printf("%s\n", base64(publicKey, sizeof publicKey).c_str());
  return 0;
}

// The seed in the key file, or none with the reason in *error.
std::optional<NVIndexKey> readSeed(const std::string& keyFile, std::string* error) {
  const QXDescriptor fd(::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0) {
    *error = systemError(keyFile);
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode) || (info.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    *error = keyFile + ": a secret key must be a file only its owner may use (mode 0600), not " +
             (S_ISREG(info.st_mode) ? std::string("mode ") + mode : "this kind of file");
    return std::nullopt;
  }
  const std::optional<std::string> text = qx_read_all(fd.get(), kMaxKeyFile);
  // The seed's Base64 text has the form of a public key's: 32 bytes.
  const std::optional<NVIndexKey> seed = text ? NVIndexKeyOfText(*text) : std::nullopt;
  if (!seed) *error = keyFile + ": not a key file of norvane-sign";
  return seed;
}

int sign(const std::string& keyFile, const std::string& index) {
  std::string error;
  const std::optional<NVIndexKey> seed = readSeed(keyFile, &error);
  if (!seed) return fail(error);
  const std::optional<std::string> bytes = readFile(index, &error);
  if (!bytes) return fail(error);
  uint8_t publicKey[32], secretKey[64], signature[64];
  qx_ed25519_keypair(seed->data(), publicKey, secretKey);
  qx_ed25519_sign(signature, secretKey, bytes->data(), bytes->size());
  std::memset(secretKey, 0, sizeof secretKey);
  // Written beside the index and renamed over the old signature, so that a
  // reader never sees half of it.
  if (!qx_write_file_atomically(index + ".sig", base64(signature, sizeof signature) + "\n", 0644))
    return fail(systemError(index + ".sig"));
  return 0;
}

int verify(const std::string& publicKey, const std::string& index) {
  const std::optional<NVIndexKey> key = NVIndexKeyOfText(publicKey);
  if (!key) return fail(publicKey + ": not a public key (32 bytes of Base64)");
  std::string error;
  const std::optional<std::string> bytes = readFile(index, &error);
  if (!bytes) return fail(error);
  const std::optional<std::string> signature = readFile(index + ".sig", &error);
  if (!signature) return fail(error);
  if (const std::optional<std::string> refusal = NVCheckIndexSignature(*bytes, *signature, {*key}))
    return fail(index + ": " + *refusal);
  std::printf("%s: the signature is good\n", index.c_str());
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: norvane-sign keygen KEYFILE\n"
               "       norvane-sign sign KEYFILE INDEX\n"
               "       norvane-sign verify PUBKEY INDEX\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "keygen" && argc == 3) return keygen(argv[2]);
  if (command == "sign" && argc == 4) return sign(argv[2], argv[3]);
  if (command == "verify" && argc == 4) return verify(argv[2], argv[3]);
  return usage();
}
