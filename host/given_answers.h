// Answers given as values instead of typed (setup --apply and --set, the page's settings form): checked against
// vel.exe's block the way the dialog asks its questions, turned into SetupAnswers by the dialog's own answer steps,
// and written by the setup sequence's own write.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/outcome.h"
#include "setup/core/answers.h"
#include "setup/core/config_block.h"

class EmulatedPc;

// One answer as given, under its key in setup --show --json: the value as text (a JSON string's characters, a
// number as written, true or false, the items of a list joined by commas), or none for null. An answer given more
// than once counts as given last.
struct GivenValue {
    std::string key;
    std::optional<std::string> value;
    std::string shown;  // the value as it was given, for messages
};
using GivenAnswers = std::vector<GivenValue>;

// The keys that take an answer, in the order the dialog asks their questions.
const std::vector<std::string>& answerKeys();
// The keys of setup --show --json that only describe a file: taken as they come, never answers.
bool describesOnly(const std::string& key);

struct CheckedAnswers {
    SetupAnswers answers{};
    // One line for each value that cannot be taken, naming the key, the value and what is allowed.
    std::vector<std::string> errors;
};

// The answers that the dialog would take for vel.exe's block with these values typed in and Enter pressed at every
// question that has none. A value is checked against what its question accepts and against the path the answers
// take: a question that the answers do not ask may be given only as null or as the value the answers leave it at
// (as setup --show --json shows such questions). A value that the document marks unshowable is refused.
CheckedAnswers checkAnswers(const ConfigBlock& velBlock, const GivenAnswers& given);

struct GivenRun {
    std::vector<std::string> errors;  // the values did not pass checkAnswers: nothing was written
    SetupOutcome outcome;             // otherwise what the run came to
};

// The setup sequence on this PC with the given answers in place of the dialog: vel.exe's block read, the answers
// checked against it, then the sequence's own write of both files (the reread and compare, one write each).
GivenRun writeGivenAnswers(EmulatedPc& pc, const GivenAnswers& given);
