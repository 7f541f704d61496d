// Each native program's own options, declared once: setup's commands (--show, --apply, --set) and title's --png.
#include "native/program_options.h"

#include <algorithm>

#include "host/drive_place.h"
#include "host/printable.h"
#include "host/settings_table.h"

namespace {

// Like the other take functions it only records what was given; whether --show fits the options
// around it is settled in setupRules, which sees them all together and so does not depend on their
// order.
ErrorOr<void> takeShow(LaunchOptions& options, const std::string&) {
    options.show = true;
    return {};
}

ErrorOr<void> takeJson(LaunchOptions& options, const std::string&) {
    options.json = true;
    return {};
}

// The name is stored as given, "-" included, and the file is not opened here. A second --apply
// replaces the first, while --set and --next-image add up.
ErrorOr<void> takeApply(LaunchOptions& options, const std::string& file) {
    // An empty name must not be stored: setupRules reads an empty applyFile as "no --apply given".
    if (file.empty()) return Failure{"needs a file (- for standard input)"};
    options.applyFile = file;
    return {};
}

// Whether a word after --set is a setting, KEY=VALUE: any word with "=" that is not an option and names no path
// before the "=". Its key is checked against the settings' table, which names what is wrong with it.
bool isAssignment(const std::string& word) {
    size_t equals = word.find('=');
    // Without a "/" find gives npos, which is greater than any position, so the word passes.
    // "KEY=a/b" passes too (3 before 5), while "./a=b" does not (the "/" at 1, the "=" at 3). An
    // empty word has no "=", so word[0] is not reached.
    return equals != std::string::npos && word[0] != '-' && word.find('/') > equals;
}

ErrorOr<void> takeSetting(LaunchOptions& options, const std::string& assignment) {
    if (assignment.empty()) return Failure{"needs KEY=VALUE"};
    if (!isAssignment(assignment)) return Failure{"needs KEY=VALUE, not " + clipped(assignment)};
    size_t equals = assignment.find('=');
    // "=5" gets through isAssignment with its "=" at 0, and would otherwise be stored with an
    // empty key.
    if (equals == 0) return Failure{clipped(assignment) + " names no setting before ="};
    // The split is at the first "=", so "KEY=a=b" gives the value "a=b", and "KEY=" an empty
    // value. A key given twice is kept twice, in the order given.
    options.assignments.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
    return {};
}

// Images are kept in the order given. That each is a disk image is checked later, in
// setupPlaceRules.
ErrorOr<void> takeNextImage(LaunchOptions& options, const std::string& image) {
    if (image.empty()) return Failure{"needs a disk image"};
    options.nextImages.push_back(image);
    return {};
}

ErrorOr<void> takeDryRun(LaunchOptions& options, const std::string&) {
    options.dryRun = true;
    return {};
}

// --list-settings: each setting's key, what it takes, where the dialog asks it and --show's label, from the table.
std::string settingsList() {
    std::string text = "The settings of --set and --apply (keys in any case):\n";
    for (const Setting& setting : settingsTable()) {
        if (!setting.answers()) continue;
        std::string line = "  " + std::string(setting.key);
        // Pads to column 16: a five-letter key makes a line of 7 and gets 9 spaces. From 16 on it
        // gets a single space, since the unsigned subtraction would wrap round to a huge count.
        line += std::string(line.size() < 16 ? 16 - line.size() : 1, ' ') + allowedText(setting);
        bool first = true;
        // Two conditions read "; asked for printerChoice=3 with interface=serial"; a setting
        // without conditions gets nothing here.
        for (const auto& [key, value] : pathConditions(setting.path)) {
            line += std::string(first ? "; asked for " : " with ") + key + "=" + value;
            first = false;
        }
        text += line + "; --show: " + setting.label + "\n";
    }
    return text;
}

// The man page and the completion are made from this table too: table_doc refuses a setup template
// whose SYNOPSIS or option texts do not match it, so a new entry needs both there. The designated
// members must stay in the order in which Option declares them.
const std::vector<Option> setupOptions = {
    {.name = "--show", .argument = nullptr,
     .help = "show what vel.exe and kelp.exe are set to, in the dialog's terms; nothing is asked or written",
     .take = takeShow, .usage = "[--show [--json]]"},
    {.name = "--json", .argument = nullptr,
     .help = "the same as one JSON document: an array of one object per file (with several directories, an "
             "object of one such array per directory); with --dry-run, what would change as JSON",
     .take = takeJson, .usage = ""},
    {.name = "--apply", .argument = "FILE",
     .help = "change the settings that FILE (- for standard input) names, a JSON object with --json's keys or "
             "--json's document itself (vel.exe's object is taken; of several directories' document, each "
             "directory's own), instead of asking",
     .take = takeApply, .completes = Option::Completes::files},
    {.name = "--set", .argument = "KEY=VALUE",
     .help = "change these settings, with the keys that --list-settings lists (after --apply's, if both); the "
             "others stay as the files have them",
     .take = takeSetting, .takesFurther = isAssignment},
    {.name = "--dry-run", .argument = nullptr,
     .help = "with --apply or --set: check all that the run would, and show what would change, per file; write "
             "nothing",
     .take = takeDryRun},
    {.name = "--next-image", .argument = "IMAGE[:/DIR]",
     .help = "with -C IMAGE: the next image for the drive; a key at the disk prompt puts it in (may be given "
             "several times)",
     .take = takeNextImage, .usage = "[--next-image IMAGE[:/DIR]...]", .completes = Option::Completes::places},
    {.name = "--list-settings", .argument = nullptr,
     .help = "list the settings' keys, what each takes and --show's label for it", .take = nullptr,
     .answer = Option::Answer::text, .text = settingsList},
};

// What only setup's commands allow: several directories with --show, --apply and --set; --dry-run with the last
// two.
ErrorOr<void> setupRules(const LaunchOptions& options) {
    // The first rule broken gives the message, so the order of the checks decides what the user
    // reads. With both --apply and --set given, --apply is the one named.
    if (options.givesAnswers() && options.show)
        return Failure{std::string("--show does not go with ") + (options.applyFile.empty() ? "--set" : "--apply")};
    if (options.givesAnswers() && options.json && !options.dryRun)
        return Failure{"--json goes with --show, or with --dry-run to show what would change"};
    bool takesSeveral = options.givesAnswers() || options.showsSettings();
    // The first place given as a bare word, not through an option. Without a command that takes
    // directories it is reported as an unknown word.
    auto word = std::find_if(options.places.begin(), options.places.end(),
                             [](const NamedPlace& place) { return !place.byOption; });
    if (!takesSeveral && word != options.places.end()) return Failure{unknownWordMessage(word->given)};
    if (options.dryRun && !options.givesAnswers()) return Failure{"--dry-run goes with --apply or --set"};
    // Bare words have been refused by now, so this catches places that were all given by option,
    // such as a second -C.
    if (!takesSeveral && options.places.size() > 1)
        return Failure{"only --show, --apply and --set take several directories"};
    if (!options.nextImages.empty() && takesSeveral)
        return Failure{"--next-image goes with the dialog only"};
    return {};
}

// --next-image names images after a -C IMAGE.
ErrorOr<void> setupPlaceRules(const LaunchOptions& options) {
    if (options.nextImages.empty()) return {};
    // A place that cannot be parsed and one that is a plain directory get the same message; the
    // parse error itself is dropped.
    if (ErrorOr<DrivePlace> place = drivePlaceOf(options.place()); !place || !place->image)
        return Failure{"--next-image goes with -C IMAGE"};
    for (const std::string& next : options.nextImages) {
        ErrorOr<DrivePlace> place = drivePlaceOf(next);
        if (!place || !place->image) return Failure{"--next-image " + next + ": not a disk image"};
    }
    return {};
}

ErrorOr<void> takePng(LaunchOptions& options, const std::string& file) {
    if (file.empty()) return Failure{"needs a file name"};
    options.pngPath = file;
    return {};
}

// table_doc holds title's man page to this table in the same way as setup's.
const std::vector<Option> titleOptions = {
    {.name = "--png", .argument = "FILE",
     .help = "when the reveal has ended, save the 320x200 screen as an RGB PNG", .take = takePng,
     .completes = Option::Completes::files},
};

}  // namespace

// The header's extern declaration gives this const object external linkage, so the include must
// stay. setupCommand works on a copy, whose name it replaces with the one the program was called
// by.
const CommandLineProgram setupCommandLine = {
    .name = "setup",
    .description = "Asks the disk and printer questions, then patches vel.exe and kelp.exe.",
    .ownOptions = &setupOptions,
    .operands = "DIR...",
    .operandsHelp = "with --show, --apply or --set: the directories and disk images to work on, each under its "
                    "name, after any -C (which may also be given several times)",
    .terminalHelp = "On a terminal the PC's screen is drawn in place and keys go to the program as typed: Ctrl-C "
                    "is the PC's Ctrl-C, and Ctrl-\\ is Ctrl-Break. The final screen stays on the terminal at "
                    "the end.",
    .check = setupRules,
    .checkPlaces = setupPlaceRules,
};

const CommandLineProgram titleCommandLine = {
    .name = "title",
    .description = "Shows veltitle.pic with its timed reveal, then returns to text mode.",
    .ownOptions = &titleOptions,
    .operands = nullptr,
    .operandsHelp = nullptr,
    .terminalHelp = "On a terminal the PC's screen is drawn in place; Ctrl-C or Ctrl-\\ stops the program at once "
                    "(exit code 3), other keys go to it as typed. The final screen stays on the terminal at the "
                    "end.",
};
