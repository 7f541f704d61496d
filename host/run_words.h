// What a run came to, in the words that the page shows and that the native launchers print when it ends.
#pragma once

#include <string>
#include <vector>

#include "host/outcome.h"

class EmulatedPc;

// What ended a setup run that did not reach its end: "Ctrl-C", "Ctrl-Break", or "the end of the keys" when the
// program asked for a key after the keys piped in had run out.
std::string endingKeyOf(const EmulatedPc& pc);

// The closing sentence of a setup run that left a file as it was: ended by a key ("Ended by Ctrl-C: nothing was
// changed.", or what the files came to), or ended with nothing written ("Nothing was changed."). Empty for a run
// that wrote every file it read, or that failed after writing (its messages say so).
std::string setupClosingWords(const SetupOutcome& outcome, const std::string& endingKey);

// Why each file that the run could not write was left as it was, one line each in the files' order
// ("vel.exe: not written: No space left on device"): the cause the emulated DOS's drive gave, or else the
// program's own check, which found the file no longer the one it had read.
std::vector<std::string> writeFailureLines(const SetupOutcome& outcome, const EmulatedPc& pc);

// The picture that title reads, named in any case, as DOS finds it.
constexpr const char* pictureName = "veltitle.pic";

// Whether title showed its picture, and if not, why.
enum class TitleOutcome { shown, monochrome, keyWaiting, noPicture, pictureTooShort };
TitleOutcome titleOutcomeOf(const EmulatedPc& pc);
std::string titleWords(TitleOutcome outcome);

// A closing sentence as a line for standard error: "setup: ended by Ctrl-C: nothing was changed".
std::string closingLine(const std::string& programName, const std::string& sentence);
