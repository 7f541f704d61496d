// Real-time pacing of delay units: sleeping to a deadline, so no drift accumulates and no CPU is spun.
#pragma once

#include <chrono>
#include <cstdint>

class Pacer {
public:
    explicit Pacer(uint32_t microsecondsPerUnit) : microsecondsPerUnit_(microsecondsPerUnit) { restart(); }

    // The program waits this many delay units: sleep until the deadline that they move on to.
    void wait(uint32_t delayUnits);
    // The same deadline as wait, without sleeping, for a caller that sleeps to it in its own way.
    std::chrono::steady_clock::time_point advance(uint32_t delayUnits);
    // Time stood still for the program (it waited for the user): later waits count from now.
    void restart() { deadline_ = std::chrono::steady_clock::now(); }
    uint32_t microsecondsPerUnit() const { return microsecondsPerUnit_; }

private:
    uint32_t microsecondsPerUnit_;
    std::chrono::steady_clock::time_point deadline_;
};
