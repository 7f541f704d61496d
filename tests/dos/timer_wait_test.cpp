// The timed delay unit of the DOS programs: wait lengths against an emulated 8253 channel 0 and BIOS tick count.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "pc/dos/timer_wait.h"

namespace {

using pc::TimerReading;
using pc::TimerWait;

constexpr uint64_t period = 65536;

// Channel 0 as the BIOS runs it (mode 3, reload 65,536: the count goes down by 2 a clock, twice a period) or in
// mode 2 (down by 1 a clock), with the timer interrupt raising the BIOS tick count at the start of each period
// and setting it back to 0 at midnight.
struct EmulatedTimer {
    uint64_t clock;           // input clocks since period 0 began
    uint32_t ticksAtStart;    // the BIOS tick count during period 0
    bool modeTwo = false;
    bool interruptMasked = false;  // the tick count never moves
    bool countStuck = false;       // the count always reads the same
    uint32_t ticksSetForward = 0;  // the clock set forward by this many ticks at setAt
    uint64_t setAt = 0;

    TimerReading read() const {
        uint64_t phase = clock % period;
        uint16_t count = countStuck ? 0xFFFE
                         : modeTwo  ? static_cast<uint16_t>(period - phase)
                                    : static_cast<uint16_t>(period - 2 * (phase % (period / 2)));
        uint64_t ticks = ticksAtStart;
        if (!interruptMasked) ticks += clock / period;
        if (ticksSetForward != 0 && clock >= setAt) ticks += ticksSetForward;
        return TimerReading{count, static_cast<uint32_t>(ticks % pc::ticksPerDay)};
    }
};

struct Outcome {
    uint64_t clocks;     // how long the wait lasted
    uint64_t readings;
    TimerWait wait;
};

// Runs one wait, reading the timer every step clocks.
Outcome runWait(EmulatedTimer timer, uint16_t units, uint64_t step) {
    uint64_t start = timer.clock;
    TimerWait wait = pc::startTimerWait(units, timer.read());
    uint64_t readings = 0;
    do {
        timer.clock += step;
        ++readings;
        if (readings > 100'000'000) break;
    } while (!pc::timerWaitOver(wait, timer.read()));
    return Outcome{timer.clock - start, readings, wait};
}

TEST(TimerWaitTest, AUnitIsFourTenthsOfAMillisecondOfTimerClocks) {
    EXPECT_EQ(pc::clocksOfUnits(1), 477u);
    EXPECT_EQ(pc::clocksOfUnits(75), 35795u);        // 30 ms
    EXPECT_EQ(pc::clocksOfUnits(6000), 2863636u);    // 2.4 s
    EXPECT_EQ(pc::clocksOfUnits(0), 31278550u);      // 65,536 units, 26.2 s
    EXPECT_EQ(pc::clocksOfUnits(65535), 31278072u);
}

struct WaitCase {
    const char* name;
    EmulatedTimer timer;
    uint16_t units;
    uint64_t step;
    uint64_t lateness;  // how far past its length the wait may end
};

void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

class TimerWaitLengthTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(TimerWaitLengthTest, EndsAtTheFirstReadingPastItsLength) {
    const WaitCase& c = GetParam();
    Outcome outcome = runWait(c.timer, c.units, c.step);
    uint64_t length = pc::clocksOfUnits(c.units);
    EXPECT_FALSE(outcome.wait.timerStalled);
    EXPECT_GE(outcome.clocks, length);
    EXPECT_LE(outcome.clocks, length + c.lateness);
    EXPECT_EQ(pc::unitsLeft(outcome.wait), 0u);
}

constexpr uint32_t beforeMidnight = pc::ticksPerDay - 3;

INSTANTIATE_TEST_SUITE_P(
    Timers, TimerWaitLengthTest,
    ::testing::Values(
        WaitCase{"one_unit", {1000, 500}, 1, 3, 3},
        WaitCase{"count_reloads_mid_wait", {period / 2 - 100, 500}, 75, 7, 7},
        WaitCase{"count_reloads_at_the_period_start", {period - 100, 500}, 75, 7, 7},
        WaitCase{"many_periods", {12345, 500}, 6000, 101, 101},
        WaitCase{"longest_wait", {0, 500}, 0, 997, 997},
        WaitCase{"across_midnight", {40000, beforeMidnight}, 6000, 101, 101},
        WaitCase{"starting_on_the_last_tick_of_the_day", {period - 50, pc::ticksPerDay - 1}, 200, 13, 13},
        WaitCase{"timer_interrupt_masked", {777, 500, false, true}, 6000, 101, 101},
        WaitCase{"counter_in_mode_two", {3333, 500, true}, 6000, 101, 101},
        WaitCase{"mode_two_starting_on_an_even_count", {3334, 500, true}, 6000, 101, 101 + 1},
        // Readings further apart than half a period: the count alone loses whole half periods, the tick count
        // makes up for them to within two periods.
        WaitCase{"readings_too_far_apart_for_the_count", {0, 500}, 6000, 40000, 2 * period + 40000},
        WaitCase{"count_stuck_but_ticks_counted", {0, 500, false, false, true}, 6000, 30000,
                 2 * period + 30000},
        // The clock set forward by an hour mid-wait is not time passing.
        WaitCase{"clock_set_forward", {100, 500, false, false, false, 65543, 1000000}, 6000, 101, 101}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

TEST(TimerWaitTest, ATimerThatDoesNotMoveEndsTheWaitWithAllItsUnitsLeftForTheCountDownLoop) {
    EmulatedTimer timer{0, 500, false, true, true};
    for (uint16_t units : {uint16_t{1}, uint16_t{6000}}) {
        Outcome outcome = runWait(timer, units, 5);
        EXPECT_TRUE(outcome.wait.timerStalled);
        EXPECT_EQ(outcome.readings, pc::stalledReadings);
        EXPECT_EQ(pc::unitsLeft(outcome.wait), units);
    }
    Outcome longest = runWait(timer, 0, 5);
    EXPECT_EQ(pc::unitsLeft(longest.wait), 65536u);
}

TEST(TimerWaitTest, ATimerThatStopsPartWayLeavesOnlyTheRestToTheCountDownLoop) {
    // The timer runs for the first 1,000 units of a 6,000-unit wait, then stops: its readings stay the same.
    EmulatedTimer timer{0, 500};
    TimerWait wait = pc::startTimerWait(6000, timer.read());
    uint64_t stopAt = pc::clocksOfUnits(1000);
    uint64_t readings = 0;
    while (++readings < 10'000'000) {
        if (timer.clock < stopAt) timer.clock += 50;
        if (pc::timerWaitOver(wait, timer.read())) break;
    }
    ASSERT_TRUE(wait.timerStalled);
    EXPECT_NEAR(pc::unitsLeft(wait), 5000.0, 5.0);
}

}  // namespace
