// A disk image as it is attached: a copy, in a folder only the caller may
// enter, of exactly the bytes whose digest was taken.
//
// The cached image lies in the caches folder, and a check of it by name
// followed by the disk image tool's own open by name would let whoever can
// change that file in between (swap it, or make it a FIFO that feeds the
// genuine bytes to the check) choose what is attached. So the image is
// opened once, as a regular file and never through a link, hashed while it
// is copied into a new folder of mode 700 under an unpredictable name
// (mkdtemp) in the run's folder, and the copy is what gets attached. The
// copy and its folder go when the object does.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

class NVPrivateImage {
 public:
  // Copies the image at path into a new folder in under. Answers the copy,
  // or none with error set to the sentence when it is no regular file or
  // cannot be read or copied.
  static std::unique_ptr<NVPrivateImage> copyOf(const std::string& path, const std::string& under,
                                                std::string& error);

  ~NVPrivateImage();
  NVPrivateImage(const NVPrivateImage&) = delete;
  NVPrivateImage& operator=(const NVPrivateImage&) = delete;

  // Where the copy is.
  const std::string& path() const { return path_; }
  // The SHA-256 of the bytes copied, as 64 lower-case hex digits.
  const std::string& sha256() const { return sha256_; }

 private:
  NVPrivateImage(std::string folder, std::string path)
      : folder_(std::move(folder)), path_(std::move(path)) {}
  // Copies the opened image into path_, taking its digest on the way.
  [[nodiscard]] std::optional<std::string> copyFrom(int image, const std::string& name);

  std::string folder_;
  std::string path_;
  std::string sha256_;
};
