// An installer delegate that writes down what it is told, in order.
#pragma once

#include <string>
#include <vector>

#include "NVInstaller.h"

class RecordingDelegate final : public NVInstallerDelegate {
 public:
  // "TEXT (BYTES)" for a text, "finished PATH ERROR" for an end ("-" for none).
  std::vector<std::string> heard;

  void installerSays(NVInstaller&, const NVPackageRef&, const std::string& text,
                     int64_t bytes) override {
    heard.push_back(text + " (" + std::to_string(bytes) + ")");
  }
  void installerFinished(NVInstaller&, const NVPackageRef&, const std::optional<std::string>& path,
                         const std::optional<std::string>& error) override {
    heard.push_back("finished " + path.value_or("-") + " " + error.value_or("-"));
  }
};
