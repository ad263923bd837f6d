// The small spinning indicator beside the headline: shown and turning while a
// check runs, hidden while stopped. Screen readers know it as a progress bar
// without a value, busy while it turns.
#pragma once

#include <QTimer>
#include <QWidget>

class NVSpinner : public QWidget {
  Q_OBJECT
 public:
  explicit NVSpinner(QWidget* parent = nullptr);

  void setSpinning(bool spinning);
  bool spinning() const { return timer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer timer_;
  int step_ = 0;
};
