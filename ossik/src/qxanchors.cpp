// Trust anchors: CERTIFICATE objects of a PEM file decoded once into BearSSL
// anchors that own heap copies of their name and key bytes.
#include "qxanchors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "QXFileHandles.h"
#include "QXNeverDestroyed.h"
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
};

// TLS handshakes of worker threads read the table while exit runs.
QXNeverDestroyed<AnchorTable> g_table;
AnchorTable& g_anchors = *g_table;

// Decodes one DER certificate into an anchor; certificates that do not decode
// or carry neither an RSA nor an EC key are skipped.
void add_anchor(const std::vector<unsigned char>& der) {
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
    ta.pkey.key.rsa.n = g_anchors.copy(pk->key.rsa.n, pk->key.rsa.nlen);
    ta.pkey.key.rsa.nlen = pk->key.rsa.nlen;
    ta.pkey.key.rsa.e = g_anchors.copy(pk->key.rsa.e, pk->key.rsa.elen);
    ta.pkey.key.rsa.elen = pk->key.rsa.elen;
  } else if (pk->key_type == BR_KEYTYPE_EC) {
    ta.pkey.key_type = BR_KEYTYPE_EC;
    ta.pkey.key.ec.curve = pk->key.ec.curve;
    ta.pkey.key.ec.q = g_anchors.copy(pk->key.ec.q, pk->key.ec.qlen);
    ta.pkey.key.ec.qlen = pk->key.ec.qlen;
  } else {
    return;
  }
  ta.dn.data = g_anchors.copy(dn.bytes.data(), dn.bytes.size());
  ta.dn.len = dn.bytes.size();
  g_anchors.append(ta);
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
        if (in_object) add_anchor(der.bytes);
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
  br_pem_decoder_context pc;
  br_pem_decoder_init(&pc);
  vbuf der;
  bool in_object = false;
  bool ok = true;
  bool at_end = false;
  unsigned char block[4096];
  while (ok && !at_end) {
    size_t n = std::fread(block, 1, sizeof block, file.get());
    if (n == 0) {
      // A line feed finishes a last line that has none of its own.
      block[0] = '\n';
      n = 1;
      at_end = true;
    }
    ok = push_pem(pc, block, n, der, in_object);
  }
  if (ok && !g_anchors.anchors.empty()) return static_cast<int>(g_anchors.anchors.size());
  std::snprintf(err, errlen, "no certificates read from %s", path);
  return -1;
}
