// Replays the fuzzing corpora of the answer reader (fuzz/corpus/http_head and
// http_chunked, which keep every finding) through the same fake connection.
#include <gtest/gtest.h>

#include <filesystem>

#include "../../fuzz/FakeAnswer.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

// Reads the answer's head and whole body; answers the body state afterwards.
std::unique_ptr<qxnet::body_state> readAnswer(const std::string& bytes) {
  auto bs = fakeAnswer(bytes);
  if (!bs) return nullptr;
  qxnet::head_failure failure;
  if (qxnet::read_head(*bs, "GET", "http://fuzz.example/", &failure)) drainBody(*bs);
  return bs;
}

TEST(AnswerCorpus, EveryKeptInputReadsToAnEnd) {
  const fs::path corpus = fs::path(NORVANE_TEST_SOURCE_DIR) / "fuzz" / "corpus";
  int inputs = 0;
  for (const char* name : {"http_head", "http_chunked"}) {
    const std::string prefix = std::string(name) == "http_chunked"
                                   ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                   : "";
    for (const auto& entry : fs::directory_iterator(corpus / name)) {
      SCOPED_TRACE(entry.path().string());
      const auto bs = readAnswer(prefix + readFile(entry.path()));
      ASSERT_NE(bs, nullptr);
      ++inputs;
    }
  }
  EXPECT_GE(inputs, 7);
}

}  // namespace
