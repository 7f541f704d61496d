// The timed delay unit's arithmetic: elapsed timer clocks from channel 0 counts and BIOS tick counts.
#include "pc/dos/timer_wait.h"

namespace pc {
namespace {

constexpr uint32_t clocksPerPeriod = 65536;
constexpr uint32_t unitsPerSecond = 2500;  // 0.4 ms a unit

// More ticks than the longest wait spans (65,536 units are about 477 periods); keeps the products below 2^32.
constexpr uint32_t ticksHeld = 1000;

}  // namespace

uint32_t clocksOfUnits(uint16_t units) {
    uint32_t count = units == 0 ? 65536u : units;
    // 1,193,182 / 2,500 = 477 + 682 / 2,500, split so that no product overflows 32 bits.
    constexpr uint32_t whole = timerClocksPerSecond / unitsPerSecond;
    constexpr uint32_t part = timerClocksPerSecond % unitsPerSecond;
    return count * whole + count * part / unitsPerSecond;
}

TimerWait startTimerWait(uint16_t units, TimerReading first) {
    TimerWait wait{};
    wait.targetClocks = clocksOfUnits(units);
    wait.lastCount = first.count;
    wait.lastTicks = first.ticks;
    wait.countsByOne = (first.count & 1) != 0;
    return wait;
}

bool timerWaitOver(TimerWait& wait, TimerReading now) {
    uint16_t countStep = static_cast<uint16_t>(wait.lastCount - now.count);
    // The tick count goes back to 0 at midnight; a step across it is still the ticks that passed.
    uint32_t tickStep = now.ticks >= wait.lastTicks ? now.ticks - wait.lastTicks
                                                    : now.ticks + ticksPerDay - wait.lastTicks;
    if (tickStep > largestTickStep) tickStep = 0;

    if (countStep == 0 && tickStep == 0) {
        if (++wait.unchangedReadings >= stalledReadings) wait.timerStalled = true;
        return wait.timerStalled;
    }
    wait.unchangedReadings = 0;

    // In mode 3 every count is even; an odd one means mode 2, which counts down by one a clock.
    if ((now.count & 1) != 0) wait.countsByOne = true;
    wait.elapsedClocks += wait.countsByOne ? countStep : countStep / 2u;

    wait.ticksSeen += tickStep;
    if (wait.ticksSeen > ticksHeld) wait.ticksSeen = ticksHeld;
    if (wait.ticksSeen > 1) {
        uint32_t periodsPassed = (wait.ticksSeen - 1) * clocksPerPeriod;
        if (wait.elapsedClocks < periodsPassed) wait.elapsedClocks = periodsPassed;
    }

    wait.lastCount = now.count;
    wait.lastTicks = now.ticks;
    return wait.elapsedClocks >= wait.targetClocks;
}

uint32_t unitsLeft(const TimerWait& wait) {
    if (wait.elapsedClocks >= wait.targetClocks) return 0;
    uint32_t clocks = wait.targetClocks - wait.elapsedClocks;
    // Whole seconds first, so that the product of the rest stays below 2^32.
    uint32_t seconds = clocks / timerClocksPerSecond;
    uint32_t rest = clocks % timerClocksPerSecond;
    return seconds * unitsPerSecond + (rest * unitsPerSecond + timerClocksPerSecond - 1) / timerClocksPerSecond;
}

}  // namespace pc
