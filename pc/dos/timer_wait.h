// The timed delay unit's arithmetic: how long a wait has lasted, from readings of the PC's timer.
//
// A delay unit is 0.4 ms, as a 4.77 MHz PC spends it, on a CPU of any speed. The time is measured with channel 0
// of the 8253/8254 timer (1,193,182 input clocks a second), which the BIOS runs in mode 3 with the full reload of
// 65,536: its count goes down by 2 every input clock, twice per period, so the clocks between two readings are half
// their difference modulo 65,536, as long as the readings are less than half a period (27.5 ms) apart. The count
// runs whether or not the timer interrupt is masked. The BIOS tick count at 0040h:006Ch, which the interrupt raises
// once per period, is a second witness: k ticks seen mean at least k - 1 whole periods have passed, which keeps a
// wait right when readings were too far apart to follow the count. When neither moves for a long run of readings
// there is no working timer, and the rest of the wait is left to a count-down loop, so a wait always ends.
//
// Pure arithmetic on readings, so that it is the same code in the .COM programs and under a test's emulated timer.
#pragma once

#include <stdint.h>

namespace pc {

// One look at the timer: the latched count of channel 0 and the BIOS tick count.
struct TimerReading {
    uint16_t count;
    uint32_t ticks;
};

// A wait in progress.
struct TimerWait {
    uint32_t targetClocks;      // the wait's length in timer input clocks
    uint32_t elapsedClocks;     // how much of it has passed
    uint32_t ticksSeen;         // BIOS ticks since the start (held below the largest wait's)
    uint16_t lastCount;
    uint32_t lastTicks;
    uint16_t unchangedReadings; // readings in a row with neither the count nor the tick count moving
    bool countsByOne;           // an odd count was read: the counter runs in mode 2, one step a clock
    bool timerStalled;          // the timer does not move: the rest of the wait is the count-down loop's
};

// Timer input clocks a second, and the BIOS tick counts of a day (the count goes back to 0 at midnight).
constexpr uint32_t timerClocksPerSecond = 1193182;
constexpr uint32_t ticksPerDay = 0x1800B0;

// Readings in a row without any movement after which the timer is taken as stopped. A reading takes three port
// accesses, over a microsecond each, and the count moves every 0.84 us, so a working timer never comes close.
constexpr uint16_t stalledReadings = 4096;

// A jump of the tick count by more than a minute between two readings is the clock being set, not time passing.
constexpr uint32_t largestTickStep = 1092;

// The timer input clocks of units delay units of 0.4 ms (0 = 65,536 units).
uint32_t clocksOfUnits(uint16_t units);

// Starts a wait of units delay units (0 = 65,536) at the reading first.
TimerWait startTimerWait(uint16_t units, TimerReading first);

// Takes the next reading; true when the wait is over, because its time has passed or the timer has stalled.
bool timerWaitOver(TimerWait& wait, TimerReading now);

// The delay units still to wait, rounded up: what the count-down loop does after the timer has stalled.
uint32_t unitsLeft(const TimerWait& wait);

}  // namespace pc
