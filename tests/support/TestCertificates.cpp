/*
 * Runs a shell script that makes all keys and certificates in a temporary folder, then records the
 * paths of the results. The first call of shared() does this work and later calls get the same
 * object. The script stops at its first failing command, which the constructor turns into an
 * exception. Only the RSA and EC authorities go into the anchors file; the third signs the chain
 * that must be refused.
 */
#include "TestCertificates.h"

#include <stdexcept>

#include "ChildProcess.h"

namespace {

// Makes every file in the folder given as $1. RSA 2048 keys only for the RSA chain
// (they are slow to make), P-256 keys for the rest.
constexpr const char* kScript = R"SH(
set -eu
cd "$1"
EC="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1"
cat > ca.cnf <<'CNF'
[ca]
default_ca = test_ca
[test_ca]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = any
copy_extensions = copy
[any]
commonName = supplied
[leaf]
basicConstraints = CA:FALSE
subjectAltName = DNS:localhost,DNS:127.0.0.1,IP:127.0.0.1
CNF
printf 'subjectAltName = DNS:localhost,DNS:127.0.0.1,IP:127.0.0.1\nbasicConstraints = CA:FALSE\n' > leaf.ext
printf 'subjectAltName = DNS:other.example\nbasicConstraints = CA:FALSE\n' > other.ext
ca() { # name keyopts subject
  openssl req -x509 -new -nodes $2 -keyout "$1.key" -out "$1.pem" -days 3650 -subj "$3" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
leaf() { # name keyopts ca ext
  openssl req -new -nodes $2 -keyout "$1.key" -out "$1.csr" -subj "/CN=$1" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days 365 \
    -extfile "$4" -out "$1.crt" 2>/dev/null
  cat "$1.crt" "$3.pem" > "$1.chain.pem"
}
ca rsa-ca "-newkey rsa:2048" "/CN=Norvane Test RSA CA"
ca ec-ca "$EC" "/CN=Norvane Test EC CA"
ca stranger-ca "$EC" "/CN=Unknown Test CA"
leaf rsa "-newkey rsa:2048" rsa-ca leaf.ext
leaf ec "$EC" ec-ca leaf.ext
leaf other "$EC" rsa-ca other.ext
leaf unknown "$EC" stranger-ca leaf.ext
# The expired one needs fixed dates, which only the ca command sets.
openssl req -new -nodes $EC -keyout expired.key -out expired.csr -subj /CN=expired \
  -addext subjectAltName=DNS:localhost,DNS:127.0.0.1,IP:127.0.0.1 2>/dev/null
: > index.txt
echo 01 > serial
openssl ca -batch -config ca.cnf -cert rsa-ca.pem -keyfile rsa-ca.key -extensions leaf \
  -startdate 20200101000000Z -enddate 20201231000000Z -in expired.csr -out expired.crt 2>/dev/null
cat expired.crt rsa-ca.pem > expired.chain.pem
cat rsa-ca.pem ec-ca.pem > anchors.pem
)SH";

// Follows the script's file naming: "rsa" gives rsa.chain.pem and rsa.key in the folder.
ServerCredentials credentials(const TempDir& dir, const std::string& name) {
  return {dir / (name + ".chain.pem"), dir / (name + ".key")};
}

}  // namespace

const TestCertificates& TestCertificates::shared() {
  // Initialised once even when several threads call at the same time. It is destroyed at normal
  // program exit, and its folder with it.
  static const TestCertificates certificates;
  return certificates;
}

TestCertificates::TestCertificates() {
  const std::string script = dir_.write("make.sh", kScript);
  const std::string log = dir_ / "make.log";
  // The folder becomes the script's $1, where it changes to before writing anything.
  if (runCommand({"bash", script, dir_.path()}, log) != 0)
    throw std::runtime_error("making test certificates failed, see " + log);
  anchors_ = dir_ / "anchors.pem";
  // These names must match the files the script writes. The expired pair is made by separate
  // commands but is named the same way.
  rsa_ = credentials(dir_, "rsa");
  ec_ = credentials(dir_, "ec");
  otherName_ = credentials(dir_, "other");
  expired_ = credentials(dir_, "expired");
  unknownAuthority_ = credentials(dir_, "unknown");
}
