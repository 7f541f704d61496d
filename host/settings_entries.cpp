// The entries of the settings' table, each with what it reads of a block, grouped as the dialog asks them.
#include "host/settings_entries.h"

#include <array>
#include <string>

#include "host/cp437.h"
#include "host/json.h"
#include "host/printable.h"
#include "setup/questions/answer_steps.h"
#include "setup/questions/suggestions.h"

namespace {

// ---- What a block holds, in the dialog's terms ----

bool serialPrinter(const ConfigBlock& block) {
    // Whether the printer is serial is taken from the suggestion that the dialog itself makes, by
    // its first letter, so that the table and the questions cannot disagree about one block.
    return interfaceSuggestion(block)[0] == 'S';
}

// A drive code that the dialog cannot show: 128 to 254 (255 is no entry).
bool unshowableSet(const ConfigBlock& block, uint16_t offset) {
    // One such slot is enough. The codes 0, 1, 200, 255 give true because of the 200, while 0, 1,
    // 255, 255 give false, as 255 is passed over.
    for (uint16_t i = 0; i < 4; ++i)
        if (block.bytes[offset + i] >= 128 && block.bytes[offset + i] != noDrive) return true;
    return false;
}

// The dialog takes the rate and line from the low byte of the serial setting, and shows its word length as 7 or 8
// data bits from bit 0 alone: bit 1 clear (5 or 6 data bits) is a length it cannot show.
bool unshowableSerial(const ConfigBlock& block) {
    uint16_t setting = blockWord(block, serialParamsOffset);
    // A parallel printer is never marked, whatever the word holds. For a serial one, 0x0183 is
    // marked for its high byte and 0x0081 for its clear bit 1, while 0x0083 passes.
    return serialPrinter(block) && ((setting >> 8) != 0 || (setting & 0x02) == 0);
}

// The dialog offers ports 1 and 2, from a port word of 0 or 1.
bool unshowablePort(const ConfigBlock& block) {
    // The whole word is tested, though portNumber reads a single byte of it, so a word above 1 is
    // marked even where that byte alone looks like a port the dialog knows.
    return serialPrinter(block) && blockWord(block, serialPortOffset) > 1;
}

std::string setText(const ConfigBlock& block, uint16_t offset) {
    // Room for four characters and the zero that ends them; driveSetSuggestion fills it, and
    // cp437Text needs that zero to find the end.
    char text[5];
    driveSetSuggestion(block, offset, text);
    return cp437Text(text);
}

// With a blank as the separator and marking on, the codes 0, 1, 200, 255 come out as "0 1 200*
// 255". The no-entry code 255 never gets a star, the same rule as in unshowableSet, so the two
// must be changed together.
std::string codesOf(const ConfigBlock& block, uint16_t offset, const char* separator, bool markUnshowable) {
    std::string text;
    for (uint16_t i = 0; i < 4; ++i) {
        uint8_t code = block.bytes[offset + i];
        text +=
            (i ? separator : "") + std::to_string(code) + (markUnshowable && code >= 128 && code != noDrive ? "*" : "");
    }
    return text;
}

// The set's four codes as a JSON list.
std::string codesList(const ConfigBlock& block, uint16_t offset) {
    // The stars stay off here, since a number in a JSON list cannot carry one. A reader of the
    // JSON learns of such codes from the "unshowable" member instead.
    return "[" + codesOf(block, offset, ",", false) + "]";
}

// The set's characters, then its four codes, the ones the dialog cannot show marked.
std::string shownSet(const ConfigBlock& block, uint16_t offset) {
    char text[5];
    driveSetSuggestion(block, offset, text);
    // The padding brings the characters to four columns, so "0A" is followed by two blanks before
    // "codes". It is counted on the text before cp437Text, because a converted character may take
    // several bytes. The subtraction is unsigned and relies on the text being at most four
    // characters, which is all the buffer can hold.
    return cp437Text(text) + std::string(4 - std::string(text).size(), ' ') + "codes " +
           codesOf(block, offset, " ", true);
}

// The setup string's codes, without the zeros that fill it after the last.
std::vector<int> setupCodesOf(const ConfigBlock& block) {
    // The bytes widen to int here, so that joinedCodes writes them as numbers and not as
    // characters.
    std::vector<int> codes(block.bytes + setupStringOffset, block.bytes + setupStringOffset + setupStringBytes);
    while (!codes.empty() && codes.back() == 0) codes.pop_back();
    // Only zeros at the end go: 27, 0, 64 and then zeros gives 27, 0, 64, and a string of nothing
    // but zeros gives an empty list. A zero that was meant as the last code cannot be told from
    // the filling, so it goes too.
    return codes;
}

// Anything that does not begin with Y counts as false. The two results are both the JSON words and
// the values in yesNoChoices, and shownTextIn finds the words to show by comparing them, so they
// must stay the same in both places.
const char* yesNo(const char* suggestion) {
    return suggestion[0] == 'Y' ? "true" : "false";
}

// The line that the questions suggest (the block's setting, or the compact printer's): its data bits, stop bits and
// parity, the parity by its value.
std::string dataBitsOf(const ConfigBlock& block) {
    // The setting comes from lineSettingOf and not straight from the block, here and in the two
    // functions below, so that data bits, stop bits and parity all describe one and the same line.
    return dataBitsSuggestion(lineSettingOf(block));
}

std::string stopBitsOf(const ConfigBlock& block) {
    return stopBitsSuggestion(lineSettingOf(block));
}

// The words given here must be the values in parityChoices, letter for letter, or shownTextIn
// finds no choice and shows the bare value. A suggestion that begins with neither E nor O counts
// as no parity.
std::string parityOf(const ConfigBlock& block) {
    char suggestion = paritySuggestion(lineSettingOf(block))[0];
    return suggestion == 'E' ? "even" : suggestion == 'O' ? "odd" : "none";
}

// The port the dialog suggests: 1 + the port byte (1 or 2 for the bytes it knows).
std::string portNumber(const ConfigBlock& block) {
    // The byte is widened before the 1 is added, so 255 gives 256 and does not wrap to 0. Numbers
    // above 2 are possible, and unshowablePort is what marks them.
    return std::to_string(1 + block.bytes[serialPortOffset]);
}

// For the settings that mean nothing on a parallel printer. The empty result becomes null in
// jsonIn and leaves the line out in shownTextIn. The value is worked out by the caller either way,
// so it must be obtainable from a parallel printer's block too.
std::optional<std::string> serialOnly(const ConfigBlock& block, std::string value) {
    if (!serialPrinter(block)) return std::nullopt;
    return value;
}

// The counterpart of serialOnly for settings that have a value in every block. It also gives the
// lambdas that call it the optional return type that valueIn has, even when they start from a
// plain C string.
std::optional<std::string> always(std::string value) {
    return value;
}

// The choices of a question, given the dialog's keys for them in the order that the choices are listed: as many
// keys as choices, which the compiler checks.
template <const char* const& keys, size_t count>
consteval std::array<SettingChoice, count> keyed(const SettingChoice (&choices)[count]) {
    // The keys are a template argument because a function's parameter, even in a consteval
    // function, is not a constant that static_assert can use. Three keys for four choices stop the
    // build.
    static_assert(std::char_traits<char>::length(keys) == count, "the choices are not one for each key");
    std::array<SettingChoice, count> keyedChoices{};
    // Keys and choices are paired by position, and only their number is checked. Whoever reorders
    // a list of choices must keep it in step with the order of its keys, or a choice gets another
    // one's key.
    for (size_t i = 0; i < count; ++i) {
        keyedChoices[i] = choices[i];
        keyedChoices[i].key = keys[i];
    }
    return keyedChoices;
}

// The values are the JSON words, which jsonIn writes unquoted for a boolean. The words accepted
// besides are separated by blanks, where acceptedWords splits them, so "on" and "yes" are taken
// for both the clock and the pause, whichever of them is shown.
consteval std::array<SettingChoice, 2> yesNoChoices(const char* yes, const char* no) {
    return keyed<yesNoKeys>({{.value = "true", .words = yes, .alsoAccepted = "yes on"},
                             {.value = "false", .words = no, .alsoAccepted = "no off"}});
}

// ---- The choices ----

constexpr const char* setHint =
    "Up to 3 drives in the order to look in them: 0 for the default drive, or a letter A to Z (for example 0A).";

// The key C has to stay with the customized setup: pathConditions looks it up to say when the
// chp-set and the db-set are asked. The values must equal what driveCountSuggestion gives, or the
// words here are not found for a block.
constexpr auto driveChoices = keyed<driveCountKeys>({{.value = "1", .words = "one disk drive"},
                                                     {.value = "2", .words = "two disk drives"},
                                                     {.value = "H", .words = "hard disk"},
                                                     {.value = "C", .words = "customized disk setup"}});
// The clock is shown as on or off, but its value is still true or false.
constexpr auto clockChoices = yesNoChoices("on", "off");
// Key 3 opens the customized printer questions, and pathConditions looks it up for both of its
// printer paths. These descriptions are several words long, so acceptedWords does not take them as
// an answer; the key or the value gives the choice.
constexpr auto printerChoices = keyed<printerTypeKeys>(
    {{.value = "1", .words = "IBM compact printer"},
     {.value = "2", .words = "IBM graphics printer or any standard parallel interface printer"},
     {.value = "3", .words = "serial printer, or customized printing for paper size, printer port, etc."},
     {.value = "4", .words = "do not change the printer setup"}});
// The values match the two words that the interface entry's valueIn gives, and pathConditions
// finds the serial choice by its key S.
constexpr auto interfaceChoices = keyed<interfaceKeys>({{.value = "parallel", .words = "parallel"},
                                                        {.value = "serial", .words = "serial"}});
constexpr auto portChoices = keyed<portKeys>({{.value = "1"}, {.value = "2"}});
// These have no keys, as a rate is given by its full number, so the list does not go through
// keyed. It is also the whole range of rates: takenValue refuses a number such as 19200 that is
// not in it.
constexpr SettingChoice rateChoices[] = {{.value = "110"},  {.value = "150"},  {.value = "300"},  {.value = "600"},
                                          {.value = "1200"}, {.value = "2400"}, {.value = "4800"}, {.value = "9600"}};
// Only 7 and 8 are offered, which is why unshowableSerial marks a setting for 5 or 6 data bits.
constexpr auto dataBitsChoices = keyed<dataBitsKeys>({{.value = "7"}, {.value = "8"}});
constexpr auto stopBitsChoices = keyed<stopBitsKeys>({{.value = "1"}, {.value = "2"}});
// The values are the three words that parityOf can give.
constexpr auto parityChoices = keyed<parityKeys>({{.value = "even", .words = "even"},
                                                  {.value = "odd", .words = "odd"},
                                                  {.value = "none", .words = "none"}});
constexpr auto pauseChoices = yesNoChoices("yes", "no");

// ---- The entries ----

// Each setting once, grouped as the dialog asks them (the facts first).
constexpr Setting entries[] = {
    // The members of setup --show --json that only describe the file.
    {.id = SettingId::file,
     .key = "file",
     .explanation = "the file's name as setup names it",
     .input = SettingInput::fact,
     .json = JsonForm::written,
     .factIn = [](const std::string& name, const ConfigBlock&) { return jsonString(name); }},
    {.id = SettingId::chpSetCodes,
     .key = "chpSetCodes",
     .explanation = "the chp-set's four drive codes (255: no entry)",
     .input = SettingInput::fact,
     .json = JsonForm::written,
     .factIn = [](const std::string&, const ConfigBlock& b) { return codesList(b, chpSetOffset); },
     .unshowableIn = [](const ConfigBlock& b) { return unshowableSet(b, chpSetOffset); }},
    {.id = SettingId::dbSetCodes,
     .key = "dbSetCodes",
     .explanation = "the db-set's four drive codes (255: no entry)",
     .input = SettingInput::fact,
     .json = JsonForm::written,
     .factIn = [](const std::string&, const ConfigBlock& b) { return codesList(b, dbSetOffset); },
     .unshowableIn = [](const ConfigBlock& b) { return unshowableSet(b, dbSetOffset); }},
    {.id = SettingId::serialSetting,
     .key = "serialSetting",
     .explanation = "the serial initialisation word (0: a parallel printer)",
     .input = SettingInput::fact,
     .json = JsonForm::written,
     .factIn = [](const std::string&, const ConfigBlock& b) {
         // In decimal, since JSON has no hexadecimal numbers: 0x0083 is written as 131, while the
         // interface line shows the same word in hexadecimal.
         return std::to_string(blockWord(b, serialParamsOffset));
     },
     .unshowableIn = unshowableSerial},
    {.id = SettingId::unshowable,
     .key = "unshowable",
     .explanation = "the keys of the values that the dialog cannot show",
     .input = SettingInput::fact,
     .json = JsonForm::written,
     .factIn = [](const std::string&, const ConfigBlock& b) {
         // This goes through the whole table, its own entry included. That entry has no
         // unshowableIn and is passed over, so the check does not lead back here. The keys come
         // out in SettingId's order, whatever order the entries are written in.
         std::vector<std::string> marked;
         for (const Setting& setting : settingsTable())
             if (setting.unshowableIn != nullptr && setting.unshowableIn(b))
                 marked.push_back(setting.key);
         return jsonList(marked);
     }},

    // The disk drives and the clock.
    {.id = SettingId::driveChoice,
     .key = "driveChoice",
     .label = "drives",
     .title = "Disk drives",
     .input = SettingInput::choice,
     .json = JsonForm::string,
     .choices = driveChoices,
     .valueIn = [](const ConfigBlock& b) { return always(driveCountSuggestion(b)); }},
    {.id = SettingId::chpSet,
     .key = "chpSet",
     .label = "chp-set",
     .title = "chp-set",
     .explanation = "the drives to look in for chapter files",
     .hint = setHint,
     .input = SettingInput::driveSet,
     .path = SettingPath::customizedDisk,
     .json = JsonForm::string,
     .markedBy = SettingId::chpSetCodes,
     .valueIn = [](const ConfigBlock& b) { return always(setText(b, chpSetOffset)); },
     .shownIn = [](const ConfigBlock& b) { return shownSet(b, chpSetOffset); }},
    {.id = SettingId::dbSet,
     .key = "dbSet",
     .label = "db-set",
     .title = "db-set",
     .explanation = "the drives to look in for database files",
     .hint = setHint,
     .input = SettingInput::driveSet,
     .path = SettingPath::customizedDisk,
     .json = JsonForm::string,
     .markedBy = SettingId::dbSetCodes,
     .valueIn = [](const ConfigBlock& b) { return always(setText(b, dbSetOffset)); },
     .shownIn = [](const ConfigBlock& b) { return shownSet(b, dbSetOffset); }},
    {.id = SettingId::clock,
     .key = "clock",
     .label = "clock",
     .title = "Clock",
     .explanation = "at the top right of each screen",
     .input = SettingInput::choice,
     .json = JsonForm::boolean,
     .choices = clockChoices,
     .valueIn = [](const ConfigBlock& b) { return always(yesNo(clockSuggestion(b))); }},

    // The printer's choice and interface.
    {.id = SettingId::printerChoice,
     .key = "printerChoice",
     .label = "printer",
     .title = "Printer",
     .input = SettingInput::choice,
     .json = JsonForm::string,
     .choices = printerChoices,
     .valueIn = [](const ConfigBlock& b) { return always(printerTypeSuggestion(b)); }},
    {.id = SettingId::interface,
     .key = "interface",
     .label = "interface",
     .title = "Printer interface",
     .input = SettingInput::choice,
     .path = SettingPath::customizedPrinter,
     .json = JsonForm::string,
     .choices = interfaceChoices,
     .valueIn = [](const ConfigBlock& b) { return always(serialPrinter(b) ? "serial" : "parallel"); },
     .shownIn = [](const ConfigBlock& b) {
         // An own text replaces the one that shownTextIn would make, so the key, three blanks and
         // the word are written out here to keep the same look.
         if (!serialPrinter(b)) return std::string("P   parallel");
         // The word 0x0183 is shown as "S   serial, setting 0x0183*". The star stands here for the
         // rate and data bits as well, which are read from the same word.
         return "S   serial, setting " + hexWord(blockWord(b, serialParamsOffset)) +
                (unshowableSerial(b) ? "*" : "");
     }},

    // The serial line: its port, rate, data bits, stop bits and parity.
    {.id = SettingId::port,
     .key = "port",
     .label = "port",
     .title = "Serial port",
     .input = SettingInput::choice,
     .path = SettingPath::serialPrinter,
     .json = JsonForm::number,
     .choices = portChoices,
     .markedBy = SettingId::port,
     .valueIn = [](const ConfigBlock& b) { return serialOnly(b, portNumber(b)); },
     .keptIn = portNumber,
     .shownIn = [](const ConfigBlock& b) {
         // The number comes from one byte, so for a port it does not know the line gives the full
         // word too: a port word of 4 is shown as "5*  port word 0x0004".
         return portNumber(b) +
                (unshowablePort(b) ? "*  port word " + hexWord(blockWord(b, serialPortOffset)) : "");
     },
     .unshowableIn = unshowablePort},
    {.id = SettingId::baudRate,
     .key = "baudRate",
     .label = "baud rate",
     .title = "Baud rate",
     .hint = "An IBM Compact Printer prints at 1200 baud.",
     .input = SettingInput::rate,
     .path = SettingPath::serialPrinter,
     .json = JsonForm::number,
     .choices = rateChoices,
     .markedBy = SettingId::serialSetting,
     .valueIn = [](const ConfigBlock& b) { return serialOnly(b, baudRateSuggestion(b)); },
     .keptIn = [](const ConfigBlock& b) { return std::string(baudRateSuggestion(b)); }},
    {.id = SettingId::dataBits,
     .key = "dataBits",
     .label = "data bits",
     .title = "Data bits",
     .explanation = "for a character",
     .input = SettingInput::choice,
     .path = SettingPath::serialPrinter,
     .json = JsonForm::number,
     .choices = dataBitsChoices,
     .markedBy = SettingId::serialSetting,
     .valueIn = [](const ConfigBlock& b) { return serialOnly(b, dataBitsOf(b)); },
     .keptIn = [](const ConfigBlock& b) { return dataBitsOf(b); }},
    {.id = SettingId::stopBits,
     .key = "stopBits",
     .label = "stop bits",
     .title = "Stop bits",
     .explanation = "after each character",
     .input = SettingInput::choice,
     .path = SettingPath::serialPrinter,
     .json = JsonForm::number,
     .choices = stopBitsChoices,
     .valueIn = [](const ConfigBlock& b) { return serialOnly(b, stopBitsOf(b)); },
     .keptIn = [](const ConfigBlock& b) { return stopBitsOf(b); }},
    {.id = SettingId::parity,
     .key = "parity",
     .label = "parity",
     .title = "Parity",
     .input = SettingInput::choice,
     .path = SettingPath::serialPrinter,
     .json = JsonForm::string,
     .choices = parityChoices,
     .valueIn = [](const ConfigBlock& b) { return serialOnly(b, parityOf(b)); },
     .keptIn = parityOf},

    // The page: the pause after each, its length and margins, and the setup string sent before a report.
    {.id = SettingId::pauseEachPage,
     .key = "pauseEachPage",
     .label = "pause each page",
     .title = "Pause after each page",
     .explanation = "time to put in new paper",
     .input = SettingInput::choice,
     .path = SettingPath::customizedPrinter,
     .json = JsonForm::boolean,
     .choices = pauseChoices,
     .valueIn = [](const ConfigBlock& b) { return always(yesNo(pauseSuggestion(b))); }},
    {.id = SettingId::pageLength,
     .key = "pageLength",
     .label = "page length",
     .title = "Page length",
     .explanation = "in lines",
     .hint = "6 lines per inch on 11 inch paper is 66.",
     .input = SettingInput::number,
     .path = SettingPath::customizedPrinter,
     .json = JsonForm::number,
     .low = pageLengthLow,
     .high = pageLengthHigh,
     .valueIn = [](const ConfigBlock& b) { return always(std::to_string(pageLengthSuggestion(b))); }},
    {.id = SettingId::topMargin,
     .key = "topMargin",
     .label = "top margin",
     .title = "Top margin",
     .explanation = "blank lines at the top of each page",
     .input = SettingInput::number,
     .path = SettingPath::customizedPrinter,
     .json = JsonForm::number,
     .low = marginLow,
     .boundBy = SettingId::pageLength,
     .valueIn = [](const ConfigBlock& b) { return always(std::to_string(topMarginSuggestion(b))); }},
    {.id = SettingId::bottomMargin,
     .key = "bottomMargin",
     .label = "bottom margin",
     .title = "Bottom margin",
     .explanation = "blank lines at the bottom of each page",
     .input = SettingInput::number,
     .path = SettingPath::customizedPrinter,
     .json = JsonForm::number,
     .low = marginLow,
     .boundBy = SettingId::pageLength,
     .valueIn = [](const ConfigBlock& b) {
         // Neither margin has a fixed upper bound of its own. It names the page length in boundBy,
         // and boundedHigh works the bound out from that length, so a .high written in these
         // entries would not be used by allowedText.
         return always(std::to_string(bottomMarginSuggestion(b)));
     }},
    {.id = SettingId::setupString,
     .key = "setupString",
     .label = "setup string",
     .title = "Printer setup string",
     .explanation = "sent at the start of each report",
     .hint = "Up to 16 character codes 0 to 255, separated by commas or blanks; empty for none. Enter "
             "one only if your printer requires it.",
     .input = SettingInput::codes,
     .path = SettingPath::customizedPrinter,
     .json = JsonForm::codes,
     .valueIn = [](const ConfigBlock& b) { return always(joinedCodes(setupCodesOf(b), ",")); },
     .shownIn = [](const ConfigBlock& b) {
         // Blanks for reading, where valueIn uses commas because jsonIn puts brackets around its
         // text to make a list.
         std::string codes = joinedCodes(setupCodesOf(b), " ");
         // A block without a setup string shows a word, not an empty line, and takenCodes accepts
         // that same word as an answer.
         return codes.empty() ? std::string("none") : codes;
     }},
};

}  // namespace

// Outside the unnamed namespace because takenCodes joins its codes with it too, so a setup string
// typed in and one read from a block take the same form.
std::string joinedCodes(const std::vector<int>& codes, const char* separator) {
    std::string text;
    // The separator goes before each code but the first, so one code stands alone and an empty
    // list gives an empty text.
    for (size_t i = 0; i < codes.size(); ++i) text += (i ? separator : "") + std::to_string(codes[i]);
    return text;
}

// The span points at a constant array that lasts as long as the program, so it may be kept. Its
// positions are not SettingId's, so an entry is to be found by settingOf and not by indexing here.
std::span<const Setting> settingEntries() {
    return entries;
}
