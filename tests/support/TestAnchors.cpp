/*
 * A static local loads the anchors once; its saved result is checked on every call.
 */
#include "TestAnchors.h"

#include <gtest/gtest.h>

#include "TestCertificates.h"
#include "qxnet.h"

void loadTestAnchors() {
  static const int loaded = [] {
    char err[256];
    return qx_net_load_anchors(TestCertificates::shared().anchors().c_str(), err, sizeof err);
  }();
  ASSERT_GE(loaded, 2);
}
