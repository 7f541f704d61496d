// Real-time pacing of delay units.
#include "host/pacer.h"

#include <thread>

void Pacer::wait(uint32_t delayUnits) {
    if (microsecondsPerUnit_ == 0) return;
    std::this_thread::sleep_until(advance(delayUnits));
}

std::chrono::steady_clock::time_point Pacer::advance(uint32_t delayUnits) {
    auto now = std::chrono::steady_clock::now();
    // Work done since the last deadline counts towards this wait, as on the PC, where drawing takes time too;
    // but time lost beyond a whole wait is not made up by cutting later waits short.
    deadline_ += std::chrono::microseconds(static_cast<uint64_t>(delayUnits) * microsecondsPerUnit_);
    if (deadline_ < now) deadline_ = now;
    return deadline_;
}
