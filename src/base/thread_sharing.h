// Whether the state of one run is used from several threads. A run on one thread takes no lock
// on its request path: the guards of the state that threads share are taken only once sharing
// is switched on, which happens once, before the second thread starts (starting a thread orders
// the switch before everything that thread does), and is never switched off.
#pragma once

#include <mutex>

namespace tj {

class ThreadSharing {
 public:
  // Called again for each further thread, once others run and read the switch: only the first
  // call writes it.
  void switchOn() {
    if (!on_) on_ = true;
  }
  bool on() const { return on_; }

  // `guard` held while sharing is on; nothing held before.
  std::unique_lock<std::mutex> hold(std::mutex& guard) const {
    return on_ ? std::unique_lock(guard) : std::unique_lock<std::mutex>();
  }

 private:
  bool on_ = false;
};

}  // namespace tj
