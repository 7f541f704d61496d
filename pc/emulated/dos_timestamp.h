// DOS's date and time words of a directory entry, and a host time as DOS's clock would stamp it.
#pragma once

#include <cstdint>
#include <ctime>

// DOS's packed date and time words: year since 1980, month and day; hours, minutes and seconds in 2-second steps.
struct DosTimestamp {
    uint16_t date = 0;
    uint16_t time = 0;
    bool operator==(const DosTimestamp&) const = default;
};

// A host time as DOS's clock shows it in the host's local time, seconds rounded down to the 2-second step;
// times before 1980 or after 2107, which DOS cannot hold, become the first or last moment it can.
DosTimestamp dosTimestamp(time_t when);
