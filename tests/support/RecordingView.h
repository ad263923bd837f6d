// A window view that keeps what the controller last told it, for tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "NVWindowView.h"

// Stands in for a window by storing what it is told in public fields for a test to read. Most
// setters overwrite, so a field such as status holds the latest value, while bar values, alerts,
// opened items and quit delays also pile up in order. The test plays the user: it calls an alert's
// stored answer and sets sheet to decide what sheetOpen reports. Nothing is drawn, opened or
// ended.
class RecordingView final : public NVWindowView {
 public:
  struct Button {
    std::string title;
    bool enabled = false;
    bool isDefault = false;
  };
  struct Shown {
    NVAlert alert;
    // Kept and not called here, so the test decides when to answer and with which number.
    std::function<void(size_t)> answer;
  };

  std::string headline, subline, status;
  bool barVisible = false;
  // Not a possible fraction, so it shows that no bar value has been set yet.
  double bar = -1;
  std::vector<double> barValues;
  bool spinning = false;
  Button button;
  int reloads = 0;
  // Stays at -1, which is no row's number, until selectRow is called.
  int selected = -1;
  NVStyledText detail;
  std::vector<Shown> alerts;
  bool sheet = false;  // what sheetOpen answers
  int beeps = 0;
  std::vector<std::string> opened;  // "url ADDRESS", "file PATH", "reveal PATH"
  std::vector<double> quits;        // the delays asked for
  // Told each status text after it is written down.
  std::function<void(const std::string&)> onStatus;

  void setHeadline(const std::string& text) override { headline = text; }
  void setSubline(const std::string& text) override { subline = text; }
  void setStatus(const std::string& text) override {
    status = text;
    // status is already new when the callback reads it. The check matters because calling an empty
    // std::function throws.
    if (onStatus) onStatus(text);
  }
  void setBarVisible(bool visible) override { barVisible = visible; }
  void setBarValue(double fraction) override {
    bar = fraction;
    barValues.push_back(fraction);
  }
  void setSpinning(bool turning) override { spinning = turning; }
  void setButton(const std::string& title, bool enabled, bool isDefault) override {
    button = {title, enabled, isDefault};
  }
  void reloadTable() override { ++reloads; }
  void selectRow(int row) override { selected = row; }
  void setDetail(const NVStyledText& text) override { detail = text; }
  void showAlert(const NVAlert& alert, std::function<void(size_t)> answer) override {
    // The alert is copied and the callback moved in, so both last as long as this entry.
    alerts.push_back({alert, std::move(answer)});
  }
  bool sheetOpen() const override { return sheet; }
  void beep() override { ++beeps; }
  void openURL(const std::string& address) override { opened.push_back("url " + address); }
  void openFile(const std::string& path) override { opened.push_back("file " + path); }
  void revealFile(const std::string& path) override { opened.push_back("reveal " + path); }
  void quit(double delaySeconds) override { quits.push_back(delaySeconds); }

  // The detail pane's text without its styles.
  std::string detailText() const {
    std::string text;
    // Runs are joined with nothing between them, so "Ver" and "sion" read as "Version".
    for (const NVTextRun& run : detail) text += run.text;
    return text;
  }
};
