// A host time as DOS's packed date and time words.
#include "pc/emulated/dos_timestamp.h"

#include <algorithm>

DosTimestamp dosTimestamp(time_t when) {
    struct tm local;
    localtime_r(&when, &local);
    int year = local.tm_year + 1900;
    if (year < 1980) return {(0 << 9) | (1 << 5) | 1, 0};
    if (year > 2107) return {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29};
    // A leap second of 60 would halve to 30, past the last step, 29.
    int seconds = std::min(local.tm_sec, 59);
    // tm_mon counts from 0 but DOS months from 1; 13:45:31 packs as 13, 45 and 15, giving 0x6DAF.
    return {static_cast<uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday),
            static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | seconds / 2)};
}
