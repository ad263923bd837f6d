// The process-wide trust anchor table that qx_net_load_anchors fills (qxnet.h).
#pragma once

#include <bearssl.h>

#include <cstddef>

// The anchors in the order they were read, and their count through n. Written only
// at start-up; read without a lock afterwards.
namespace qxnet {
const br_x509_trust_anchor* qx_anchors(size_t* n);
}  // namespace qxnet
