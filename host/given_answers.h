// Answers given as values instead of typed (setup --apply and --set, the page's settings form): checked against
// vel.exe's block by the table of the settings, turned into SetupAnswers by the dialog's own answer steps along the
// path that the settings named take, and written by the setup sequence's own write. A setting that is not named
// stays as the file has it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/outcome.h"
#include "host/settings_table.h"
#include "setup/core/answers.h"
#include "setup/core/config_block.h"

class EmulatedPc;

// One answer as given, under its key (in any case): the value as text (a JSON string's characters, a number as
// written, true or false, the items of a list joined by commas), or none for null. An answer given more than once
// counts as given last.
struct GivenValue {
    std::string key;
    std::optional<std::string> value;
    std::string shown;  // the value as it was given, for messages
};
using GivenAnswers = std::vector<GivenValue>;

// How a message names a setting and says what to do with it: the command line's by its key ("drop pageLength"),
// the page's form by its title ("set Page length back").
struct SettingNaming {
    std::string (*name)(const Setting& setting);
    std::string (*drop)(const Setting& setting);
    std::string (*give)(const Setting& setting);
};
const SettingNaming& keyNaming();
const SettingNaming& titleNaming();

// A value that cannot be taken: the key of its setting (or the word given, for no setting) and what is wrong, in
// words that end with what to do.
struct Refusal {
    std::string key;
    std::string text;
};

struct CheckedAnswers {
    SetupAnswers answers{};
    std::vector<Refusal> refusals;
    // The refusals as lines: "key: text".
    std::vector<std::string> errors;
};

// The answers that the dialog would take for vel.exe's block so that every setting named gets its value and every
// other stays as the file has it: the disk choice C with the file's sets kept unless a choice or a set is named;
// the printer left as each file has it (choice 4) unless a printer setting is named with a value the file does not
// have, and then the customized questions with the file's values (or a named preset's) kept where none is given.
// A choice named with values that contradict it, a value that its question does not take, a file value that the
// path the named settings take cannot keep, or a value marked unshowable are refused.
CheckedAnswers checkAnswers(const ConfigBlock& velBlock, const GivenAnswers& given,
                            const SettingNaming& naming = keyNaming());

// One setting that the answers change, its values as setup --show --json writes them.
struct SettingChange {
    std::string key;
    std::string before;
    std::string after;
};
// What the answers change in a file's settings, in the order of the table.
std::vector<SettingChange> changedSettings(const ConfigBlock& before, const SetupAnswers& answers);
// The same as lines: "key: old → new".
std::vector<std::string> settingChanges(const ConfigBlock& before, const SetupAnswers& answers);

struct GivenRun {
    std::vector<Refusal> refusals;  // the values did not pass checkAnswers: nothing was written
    std::vector<std::string> errors;
    SetupOutcome outcome;  // otherwise what the run came to
    // The changes made in vel.exe and kelp.exe, for the files the run configured.
    std::vector<std::string> changes[2];

    // What the run says, line by line: each file's message, a configured file's changes under it (or that
    // nothing changed), "Setup complete.", and how a run ended at a disk prompt.
    std::vector<std::string> lines() const;
};

// The setup sequence on this PC with the given answers in place of the dialog: vel.exe's block read, the answers
// checked against it, then the sequence's own write of both files (the reread and compare, one write each).
GivenRun writeGivenAnswers(EmulatedPc& pc, const GivenAnswers& given, const SettingNaming& naming = keyNaming());
