// Test certificates made once per test program with the openssl command line,
// in a temporary folder: a test CA with an RSA and an EC server chain for
// 127.0.0.1 and localhost, and the certificates that must be refused.
#pragma once

#include <string>

#include "TempDir.h"

// A server certificate chain file (leaf first, then its CA) and its key file.
struct ServerCredentials {
  std::string chain;
  std::string key;
};

class TestCertificates {
 public:
  // The set of this test program, made on first use. Throws when openssl fails.
  static const TestCertificates& shared();

  // PEM file with the two trusted CA certificates (RSA and EC).
  const std::string& anchors() const { return anchors_; }
  // Trusted RSA and EC chains for 127.0.0.1 and localhost.
  const ServerCredentials& rsa() const { return rsa_; }
  const ServerCredentials& ec() const { return ec_; }
  // Trusted CA, but made out for "other.example" only.
  const ServerCredentials& otherName() const { return otherName_; }
  // Trusted CA and right names, valid only in 2020.
  const ServerCredentials& expired() const { return expired_; }
  // Right names, signed by a CA that is not among the anchors.
  const ServerCredentials& unknownAuthority() const { return unknownAuthority_; }
  // Folder holding every file, for tests that add their own.
  const std::string& folder() const { return dir_.path(); }

 private:
  TestCertificates();
  TempDir dir_;
  std::string anchors_;
  ServerCredentials rsa_, ec_, otherName_, expired_, unknownAuthority_;
};
