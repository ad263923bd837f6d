/*
 * Creates the shared installer, ends or stops a batch, and carries progress texts from the worker
 * to the delegate: say posts them and tell delivers them on the main thread.
 */
#include "NVInstaller.h"

#include "QXMain.h"

NVInstaller& NVInstaller::shared() {
  QX_ASSERT_MAIN_THREAD();
  // Never destroyed: its worker thread may use it until the program ends.
  static NVInstaller* const i = new NVInstaller;
  return *i;
}

NVInstaller::NVInstaller() : worker_(1) {
  NVRemoveLeftRunFolders([this](const std::string& mountPoint) { detach(mountPoint); });
}

void NVInstaller::stop() {
  const std::lock_guard<std::mutex> hold(lock_);
  stopping_ = true;
  // The lock is held through abort, so current_ cannot change between the test and the call.
  if (current_) current_->abort();
}

void NVInstaller::endBatch() {
  auth_.reset();
  const std::lock_guard<std::mutex> hold(lock_);
  failed_.clear();
  stopping_ = false;
}

void NVInstaller::say(std::string text, const NVPackageRef& package, int64_t bytes) {
  Said said{package, std::move(text), bytes >= 0 ? std::optional<int64_t>(bytes) : std::nullopt};
  QXMain::post([this, said = std::move(said)] { tell(said); });
}

void NVInstaller::tell(const Said& said) {
  // The delegate is looked up at delivery, not when the text was posted.
  if (delegate_) delegate_->installerSays(*this, said.package, said.what, said.bytes.value_or(-1));
}
