// A text that one thread receives while another reads it: an answer's body
// given by the HTTP client (a QXBodySink) and read by the JSON reader (a
// QXJSONFeed) at the same time. The bytes lie in one block of address space
// reserved once at its full capacity, so they never move, and only the pages
// written take memory; those are made a few at a time ahead of the bytes,
// with one call instead of one page fault each.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string_view>

#include "QXBodySink.h"
#include "QXJSON.h"

class QXArrivingText : public QXBodySink, public QXJSONFeed {
 public:
  // Room for capacity bytes; more is refused as a lack of memory.
  explicit QXArrivingText(size_t capacity);
  ~QXArrivingText() override;
  QXArrivingText(const QXArrivingText&) = delete;
  QXArrivingText& operator=(const QXArrivingText&) = delete;

  // The receiving side. begin records the answer's status and guesses the
  // text's size from length (four times it for a gzip body); take appends,
  // throwing std::bad_alloc beyond the capacity.
  void begin(const QXResponse& answer, int64_t length) override;
  void take(std::string_view bytes) override;
  // No more bytes come. Must be called once whatever happens, so that a
  // reader waiting for more returns.
  void close();

  // The reading side. Waits for begin or close; answers the status of the
  // answer whose body arrives, or 0 when none began.
  int waitForBegin();
  const char* data() const override { return block_; }
  size_t expectedSize() const override;
  size_t more(size_t there) override;
  // The bytes there so far; the whole text once closed.
  std::string_view text();

 private:
  // Makes the pages for the next n bytes at once, ahead of the copy.
  void prepareRoom(size_t n);

  char* block_;
  size_t capacity_;
  size_t prepared_ = 0;      // bytes from the start whose pages are made
  mutable std::mutex lock_;  // guards what follows
  std::condition_variable changed_;
  size_t size_ = 0;
  size_t expected_ = 0;
  int status_ = 0;
  bool begun_ = false;
  bool closed_ = false;
};
