/*
 * Sets up libarchive readers for compressed cpio or tar data, taken from a file or, through a read
 * callback, from the current entry of another open archive.
 */
#include "PayloadArchive.h"

#include <unistd.h>

namespace {

ArchiveReader newPayloadReader() {
  ArchiveReader reader(archive_read_new());
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_filter_bzip2(reader.get());
  archive_read_support_format_cpio(reader.get());
  archive_read_support_format_tar(reader.get());
  return reader;
}

// Hands on outer's own block without copying it. To libarchive 0 means the end and a negative
// number failure.
la_ssize_t readOuterEntry(archive*, void* outer, const void** buffer) {
  size_t size = 0;
  la_int64_t offset = 0;
  const int status = archive_read_data_block(static_cast<archive*>(outer), buffer, &size, &offset);
  if (status == ARCHIVE_EOF) return 0;
  if (status < ARCHIVE_WARN) return -1;
  return static_cast<la_ssize_t>(size);
}

// Takes the reader over, so on failure the reason is fetched before the reader is freed on return.
ArchiveReader opened(ArchiveReader reader, int status, std::string& error) {
  if (status == ARCHIVE_OK) return reader;
  error = archiveReason(reader.get());
  return nullptr;
}

}  // namespace

ExtractRules payloadRules(const std::string& root) {
  ExtractRules rules;
  rules.owners = geteuid() == 0;
  rules.root = root;
  return rules;
}

ArchiveReader openPayloadFile(const std::string& path, std::string& error) {
  ArchiveReader reader = newPayloadReader();
  const int status = archive_read_open_filename(reader.get(), path.c_str(), 1 << 16);
  return opened(std::move(reader), status, error);
}

ArchiveReader openPayloadEntry(archive* outer, std::string& error) {
  ArchiveReader reader = newPayloadReader();
  // The inner reader pulls from outer as it goes, so outer must stay on this entry until the inner
  // one is done.
  const int status = archive_read_open(reader.get(), outer, nullptr, readOuterEntry, nullptr);
  return opened(std::move(reader), status, error);
}
