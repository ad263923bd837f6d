// One verified download with NVDownload, for bench/download.
// Usage: download_bench URL PATH SIZE SHA256 [ANCHORS.pem]
// Exits 0 when the file is at PATH with that size and digest, else prints
// the download's sentence and exits 1.
#include <cstdio>
#include <cstdlib>

#include "NVDownload.h"
#include "qxnet.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fputs("usage: download_bench URL PATH SIZE SHA256 [ANCHORS.pem]\n", stderr);
    return 2;
  }
  char error[256];
  if (argc > 5 && qx_net_load_anchors(argv[5], error, sizeof error) < 0) {
    std::fprintf(stderr, "%s\n", error);
    return 1;
  }
  NVDownload download;
  const auto failure = download.fetch(argv[1], argv[2], std::atoll(argv[3]), argv[4]);
  if (failure) std::fprintf(stderr, "download_bench: %s\n", failure->c_str());
  return failure ? 1 : 0;
}
