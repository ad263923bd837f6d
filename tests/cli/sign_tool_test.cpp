// norvane-sign, run as its own process: keys made, indexes signed and
// checked, its signatures accepted by the engine, and the rule that a secret
// key file must be its owner's alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "NVIndexSignature.h"
#include "SignTool.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

// A file that can't be read fails the expectation but does not end the test. The mask drops the
// file type and keeps the permission, setuid, setgid and sticky bits: 0100600 for a regular file
// becomes 0600.
int modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return static_cast<int>(info.st_mode & 07777);
}

// A key made with keygen in a temporary folder, and an index beside it.
class SignTool : public ::testing::Test {
 protected:
  void SetUp() override {
    const ProgramRun made = signTool({"keygen", keyFile});
    ASSERT_EQ(made.status, 0) << made.errors;
    // 32 bytes make 11 Base64 groups of 4 characters, so 44, and the newline makes 45. The substr
    // below drops that newline, so publicKey can be passed back as an argument or parsed as it is.
    ASSERT_EQ(made.output.size(), 45u) << made.output;
    publicKey = made.output.substr(0, 44);
  }

  // Gives a well-formed key that did not sign the index, so verify has to fail on the signature
  // and not on the key's form.
  std::string publicKeyOfAnotherKey() {
    const ProgramRun made = signTool({"keygen", dir_ / "other.key"});
    EXPECT_EQ(made.status, 0) << made.errors;
    return made.output.substr(0, 44);
  }

  // Declared first because keyFile and index are initialised from it. The index is thus on disk
  // before SetUp runs, while the key file appears only when SetUp calls keygen.
  TempDir dir_;
  const std::string keyFile = dir_ / "site.key";
  const std::string index = dir_.write("packages.json", R"({"packages": []})");
  std::string publicKey;
};

TEST_F(SignTool, SignsWhatVerifyAndTheEngineAccept) {
  EXPECT_EQ(modeOf(keyFile), 0600);
  // An assertion, since the optional is dereferenced further down.
  ASSERT_NE(NVIndexKeyOfText(publicKey), std::nullopt) << publicKey;

  const ProgramRun signing = signTool({"sign", keyFile, index});
  ASSERT_EQ(signing.status, 0) << signing.errors;
  const std::string signature = readFile(index + ".sig");
  // 64 signature bytes make 88 Base64 characters, and a newline makes 89.
  EXPECT_EQ(signature.size(), 89u);
  EXPECT_EQ(NVCheckIndexSignature(readFile(index), signature, {*NVIndexKeyOfText(publicKey)}),
            std::nullopt);

  const ProgramRun verified = signTool({"verify", publicKey, index});
  EXPECT_EQ(verified.output, index + ": the signature is good\n");
  EXPECT_EQ(verified.status, 0);
}

TEST_F(SignTool, VerifyGivesOneLineForEachFailure) {
  ASSERT_EQ(signTool({"sign", keyFile, index}).status, 0);
  const std::string otherKey = publicKeyOfAnotherKey();
  const std::string changed = dir_.write("changed.json", R"({"packages": [1]})");
  // Gives the changed index the signature of the original one, so both files are well formed and
  // just don't belong together.
  fs::copy_file(index + ".sig", changed + ".sig");
  const std::string unsignedIndex = dir_.write("unsigned.json", "{}");
  const std::string garbled = dir_.write("garbled.json", "{}");
  dir_.write("garbled.json.sig", "garbage");
  const struct {
    std::string key, file, line;
  } cases[] = {
      {otherKey, index, index + ": the list of packages does not match its signature"},
      {publicKey, changed, changed + ": the list of packages does not match its signature"},
      {publicKey, garbled,
       garbled + ": the signature of the list of packages is not 64 bytes of Base64"},
      {publicKey, unsignedIndex, unsignedIndex + ".sig: No such file or directory"},
      {"short", index, "short: not a public key (32 bytes of Base64)"},
  };
  for (const auto& c : cases) {
    const ProgramRun outcome = signTool({"verify", c.key, c.file});
    EXPECT_EQ(outcome.errors, "norvane-sign: " + c.line + "\n");
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.status, 1) << c.line;
  }
}

TEST_F(SignTool, RefusesAKeyFileOthersMayUse) {
  // The last mode is 0707. Group or other access in any of these forms must be refused, even where
  // the owner's bits are fine.
  for (const int mode : {0640, 0604, 0660, 0700 | 0007}) {
    fs::permissions(keyFile, static_cast<fs::perms>(mode));
    const ProgramRun outcome = signTool({"sign", keyFile, index});
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", mode);
    EXPECT_EQ(outcome.errors, "norvane-sign: " + keyFile +
                                  ": a secret key must be a file only its owner may use (mode "
                                  "0600), not mode " +
                                  octal + "\n");
    EXPECT_EQ(outcome.status, 1);
    // Checked in each round, since a refusal must come before the signature file is written.
    EXPECT_FALSE(fs::exists(index + ".sig"));
  }
  // Stricter than 0600 is accepted too: signing only needs to read the key.
  fs::permissions(keyFile, static_cast<fs::perms>(0400));
  EXPECT_EQ(signTool({"sign", keyFile, index}).status, 0);
}

TEST_F(SignTool, NeverOverwritesAKeyAndRefusesWhatIsNoKeyFile) {
  const std::string before = readFile(keyFile);
  const ProgramRun again = signTool({"keygen", keyFile});
  EXPECT_EQ(again.errors, "norvane-sign: " + keyFile + ": File exists\n");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(readFile(keyFile), before);

  // Written with mode 0600 so that the permission check passes and the refusal is about the
  // contents.
  const std::string notKey = dir_.write("not.key", "hello\n", 0600);
  const ProgramRun signing = signTool({"sign", notKey, index});
  EXPECT_EQ(signing.errors, "norvane-sign: " + notKey + ": not a key file of norvane-sign\n");
  EXPECT_EQ(signing.status, 1);
  // A missing argument ends with status 2, apart from the 1 of a request that was understood but
  // failed.
  EXPECT_EQ(signTool({"sign", keyFile}).status, 2);
}

}  // namespace
