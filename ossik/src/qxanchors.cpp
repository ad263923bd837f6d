// Trust anchors: CERTIFICATE objects of a PEM file decoded once into BearSSL
// anchors that own heap copies of their name and key bytes. Files in the plain
// shape of CA bundles are split and Base64-decoded here; any other text goes
// through BearSSL's PEM decoder, whose reading is the rule.
#include "qxanchors.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QXFileHandles.h"
#include "QXNeverDestroyed.h"
#include "qxcrypto.h"
#include "qxnet.h"

namespace {

// A growable byte buffer with the shape of BearSSL's destination callbacks.
struct vbuf {
  std::vector<unsigned char> bytes;
};

void vb_append(void* ctx, const void* data, size_t len) {
  auto* vb = static_cast<vbuf*>(ctx);
  const auto* p = static_cast<const unsigned char*>(data);
  size_t cap = vb->bytes.capacity();
  if (vb->bytes.size() + len > cap) {
    cap = cap ? cap * 2 : 1024;
    while (vb->bytes.size() + len > cap) cap *= 2;
    vb->bytes.reserve(cap);
  }
  vb->bytes.insert(vb->bytes.end(), p, p + len);
}

// The table and the heap bytes its anchors point into; never freed.
struct AnchorTable {
  std::vector<br_x509_trust_anchor> anchors;
  std::vector<std::unique_ptr<unsigned char[]>> owned;

  // A heap copy of len bytes; a copy of zero bytes still allocates one byte.
  unsigned char* copy(const unsigned char* data, size_t len) {
    owned.push_back(std::make_unique<unsigned char[]>(len ? len : 1));
    if (len) std::memcpy(owned.back().get(), data, len);
    return owned.back().get();
  }

  void append(const br_x509_trust_anchor& ta) {
    if (anchors.size() == anchors.capacity())
      anchors.reserve(anchors.empty() ? 128 : anchors.capacity() * 2);
    anchors.push_back(ta);
  }

  // Where the table stands, to go back to with truncate.
  std::pair<size_t, size_t> mark() const { return {anchors.size(), owned.size()}; }
  // Drops every anchor added since mark was taken, with its bytes.
  void truncate(std::pair<size_t, size_t> mark) {
    anchors.resize(mark.first);
    owned.resize(mark.second);
  }
};

// TLS handshakes of worker threads read the table while exit runs.
QXNeverDestroyed<AnchorTable> g_table;
AnchorTable& g_anchors = *g_table;

// Decodes one DER certificate into an anchor; certificates that do not decode
// or carry neither an RSA nor an EC key are skipped.
void add_anchor(AnchorTable& table, const std::vector<unsigned char>& der) {
  vbuf dn;
  br_x509_decoder_context dc;
  br_x509_decoder_init(&dc, vb_append, &dn);
  br_x509_decoder_push(&dc, der.data(), der.size());
  const br_x509_pkey* pk = br_x509_decoder_get_pkey(&dc);
  if (!pk) return;
  br_x509_trust_anchor ta{};
  ta.flags = br_x509_decoder_isCA(&dc) ? BR_X509_TA_CA : 0;
  if (pk->key_type == BR_KEYTYPE_RSA) {
    ta.pkey.key_type = BR_KEYTYPE_RSA;
    ta.pkey.key.rsa.n = table.copy(pk->key.rsa.n, pk->key.rsa.nlen);
    ta.pkey.key.rsa.nlen = pk->key.rsa.nlen;
    ta.pkey.key.rsa.e = table.copy(pk->key.rsa.e, pk->key.rsa.elen);
    ta.pkey.key.rsa.elen = pk->key.rsa.elen;
  } else if (pk->key_type == BR_KEYTYPE_EC) {
    ta.pkey.key_type = BR_KEYTYPE_EC;
    ta.pkey.key.ec.curve = pk->key.ec.curve;
    ta.pkey.key.ec.q = table.copy(pk->key.ec.q, pk->key.ec.qlen);
    ta.pkey.key.ec.qlen = pk->key.ec.qlen;
  } else {
    return;
  }
  ta.dn.data = table.copy(dn.bytes.data(), dn.bytes.size());
  ta.dn.len = dn.bytes.size();
  table.append(ta);
}

// Pushes one block into the PEM decoder, acting on its events. Answers false on
// a decoder error.
bool push_pem(br_pem_decoder_context& pc, const unsigned char* data, size_t len, vbuf& der,
              bool& in_object) {
  while (len > 0) {
    const size_t taken = br_pem_decoder_push(&pc, data, len);
    data += taken;
    len -= taken;
    switch (br_pem_decoder_event(&pc)) {
      case BR_PEM_BEGIN_OBJ:
        in_object = std::strcmp(br_pem_decoder_name(&pc), "CERTIFICATE") == 0;
        der.bytes.clear();
        br_pem_decoder_setdest(&pc, in_object ? vb_append : nullptr, in_object ? &der : nullptr);
        break;
      case BR_PEM_END_OBJ:
        if (in_object) add_anchor(g_anchors, der.bytes);
        in_object = false;
        break;
      case BR_PEM_ERROR:
        return false;
      default:
        break;
    }
  }
  return true;
}

constexpr std::string_view kBegin = "-----BEGIN ", kEnd = "-----END ", kDashes = "-----";

// Names longer than this are left to BearSSL, which keeps only so much of one.
constexpr size_t kLongestName = 63;

bool isBase64Line(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
  });
}

// The bytes of strict Base64 text that is also canonical (no bits left over
// in its last character: encoding the bytes gives the text back), or none.
std::optional<std::vector<unsigned char>> canonicalBase64(const std::string& text) {
  std::vector<unsigned char> bytes(text.size() / 4 * 3);
  const long n = qx_base64_decode(text.c_str(), bytes.data());
  if (n < 0) return std::nullopt;
  bytes.resize(static_cast<size_t>(n));
  std::string again(qx_base64_len(bytes.size()) + 1, '\0');
  qx_base64_encode(bytes.data(), bytes.size(), again.data());
  again.pop_back();
  if (again != text) return std::nullopt;
  return bytes;
}

// Reads the certificates of a PEM file in the plain shape that CA bundles
// have into table: each object a "-----BEGIN NAME-----" line, lines of Base64
// only and the matching END line; between objects only lines without five
// dashes; line feeds without carriage returns. Decoded here a line at a time,
// the objects come out as BearSSL's decoder would give them, at a fraction of
// its cost (it runs a small interpreter per byte). Answers false at the first
// text out of that shape, which is then left to BearSSL.
bool readPlainPem(std::FILE* file, AnchorTable& table) {
  char* buffer = nullptr;
  size_t capacity = 0;
  const std::unique_ptr<char*, void (*)(char**)> release(&buffer, [](char** b) { std::free(*b); });
  std::string name;  // not empty while inside an object
  std::string body;
  for (ssize_t n; (n = getline(&buffer, &capacity, file)) >= 0;) {
    std::string_view line(buffer, static_cast<size_t>(n));
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.find('\r') != std::string_view::npos) return false;
    if (name.empty()) {
      if (line.find(kDashes) == std::string_view::npos) continue;
      if (!line.starts_with(kBegin) || !line.ends_with(kDashes)) return false;
      name = line.substr(kBegin.size(), line.size() - kBegin.size() - kDashes.size());
      if (name.empty() || name.find('-') != std::string::npos || name.size() > kLongestName)
        return false;
      body.clear();
    } else if (isBase64Line(line)) {
      body.append(line);
    } else {
      if (!line.starts_with(kEnd) || !line.ends_with(kDashes) ||
          line.substr(kEnd.size(), line.size() - kEnd.size() - kDashes.size()) != name)
        return false;
      const auto der = canonicalBase64(body);
      if (!der) return false;
      if (name == "CERTIFICATE") add_anchor(table, *der);
      name.clear();
    }
  }
  return name.empty();
}

// Feeds the file to BearSSL's PEM decoder in blocks, then a line feed that
// finishes a last line without one of its own. Answers false on a decoder error.
bool readPemWithBearSSL(std::FILE* file) {
  br_pem_decoder_context pc;
  br_pem_decoder_init(&pc);
  vbuf der;
  bool in_object = false;
  unsigned char block[4096];
  for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
    if (!push_pem(pc, block, n, der, in_object)) return false;
  block[0] = '\n';
  return push_pem(pc, block, 1, der, in_object);
}

}  // namespace

const br_x509_trust_anchor* qxnet::qx_anchors(size_t* n) {
  *n = g_anchors.anchors.size();
  return g_anchors.anchors.data();
}

int qx_net_load_anchors(const char* path, char* err, size_t errlen) {
  const QXFile file(std::fopen(path, "rb"));
  if (!file) {
    std::snprintf(err, errlen, "cannot open %s: %s", path, std::strerror(errno));
    return -1;
  }
  // The anchors of the plain reading stay only when all of the file was in
  // shape; otherwise BearSSL reads it again from the start.
  const auto before = g_anchors.mark();
  bool ok = true;
  if (!readPlainPem(file.get(), g_anchors)) {
    g_anchors.truncate(before);
    std::rewind(file.get());
    ok = readPemWithBearSSL(file.get());
  }
  if (ok && !g_anchors.anchors.empty()) return static_cast<int>(g_anchors.anchors.size());
  std::snprintf(err, errlen, "no certificates read from %s", path);
  return -1;
}
