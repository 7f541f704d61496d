// The two dialogs of setup: disks and clock, then the printer, with suggestions from vel.exe's block.
#include "setup/questions/questions.h"

#include "setup/console/keys.h"
#include "setup/console/screen.h"
#include "setup/entry/prompts.h"
#include "setup/questions/answer_steps.h"
#include "setup/questions/suggestions.h"

namespace {

// Shared by the clock, pause and setup string questions. Each passes yesNoKeys with it, so the
// letters named here have to stay the same as the keys in that constant.
const char* const yesNoPrompt = "Type %Y% for yes, %N% for no:";

// Lets the user edit the set, which starts as the block's whole set.
void askCustomizedSet(const ConfigBlock& block, uint16_t offset, DriveSet& set) {
    // Room for four drive characters and the terminator, the most that driveSetSuggestion writes.
    char suggested[5];
    driveSetSuggestion(block, offset, suggested);
    // The text is only what the user sees. The set itself already holds the block's codes, so the
    // fourth code, which askDriveSet never touches, stays as the block had it.
    askDriveSet(suggested, set);
}

// Runs only after takeDriveCount has taken a C and copied both of the block's sets into the
// answers. The edits below start from those copies, so without that step they would work on the
// fixed sets instead.
void askCustomizedDrives(const ConfigBlock& block, SetupAnswers& answers) {
    print("One way to put more than one copy of VEL on a hard disk is to make several\n");
    print("directories each containing all the VEL files.  However, the screens in\n");
    print("VEL are stored in chapter files (*.chp) and take more than 300K on disk.\n");
    print("VEL stores your data in database files (*.db), which start out smaller\n");
    print("than 100K.  VEL has a set of drives that it uses to look for chapters\n");
    print("(called the chp-set), and a set for databases (the db-set).  For\n");
    print("a two disk drive system, chp-set is AB and db-set is AB also.  This\n");
    print("means that VEL will look for a chapter first in drive A, and then in\n");
    print("drive B.  For one disk drive, chp-set is 0 and db-set is 0 also (0 means\n");
    print("the default drive).  Hard disks usually have chp-set 0 and db-set 0A.\n");
    print("With this setup, if you wish to keep separate versions of any or all\n");
    print("of your databases, you only have to copy them to a floppy disk (which you\n");
    print("put in drive A) and delete them from the hard disk.  Thereafter, VEL will\n");
    print("use whichever databases it can find on the hard disk or in drive A.\n");
    print("If you wish to keep several sets of data on your hard disk, but don't\n");
    print("want to store more than one set of chapters (which take more spac), you\n");
    print("should partition your hard disk (using the DOS fdisk command) into\n");
    print("several drives, say C: and D:.  You could then store the chapters on drive\n");
    print("D:, and the databases in their own separate directories on drive C:.  In\n");
    print("this case, you would use the chp-set D, and a db-set of C.\n\n");
    print("Enter a chp-set (use 0,A,B,C,D,etc.):  ");
    askCustomizedSet(block, chpSetOffset, answers.chpSet);
    print("Enter a db-set  (use 0,A,B,C,D,etc.):  ");
    askCustomizedSet(block, dbSetOffset, answers.dbSet);
}

// Port, rate, data bits, stop bits and parity of a serial printer.
void askSerialLine(const ConfigBlock& block, SetupAnswers& answers) {
    print("Is the printer attached to the 1st serial port or the 2nd serial port?\n");
    char port[2];
    portSuggestion(block, port);
    // The port is kept counting from 0: key 2 stores 1, and whatever else comes back stores 0.
    takePort(askChoice(port, portKeys, "Type %1% if 1st serial, %2% if 2nd serial:"), answers);

    print("What baud rate does the printer use?  An IBM Compact Printer prints at\n");
    print("1200 baud.\n\n          Type one of %110%,");
    print("%150%,%300%,%600%,%1200%,%2400%,%4800%,%9600%:  ");
    // The setting is built up in a local variable, because answers.serialParams still holds the
    // compact printer's preset from takePrinterType. A typed rate replaces the whole setting, and
    // the suggestions for the next three questions then come from that rate's byte. With no rate
    // typed, they come from the block's setting.
    uint16_t serialParams = lineSettingAfterRate(block, static_cast<uint16_t>(askBaudRate(baudRateSuggestion(block))));
    // Keys typed while the rate was being completed are not taken as answers to the next question.
    discardWaitingKeys();

    print("\n\nHow many data bits should be sent for a character?  The IBM Compact\n");
    print("Printer uses 8.\n");
    // The suggestion is read from the setting in hand, and withDataBits then clears and sets only
    // its own bit. The rate, stop bits and parity pass through unchanged.
    serialParams =
        withDataBits(serialParams, askChoice(dataBitsSuggestion(serialParams), dataBitsKeys, "Type %7% or %8%:"));

    print("How many stop bits should be sent after each character?  The IBM Compact\n");
    print("Printer uses 2 stop bits.\n");
    serialParams =
        withStopBits(serialParams, askChoice(stopBitsSuggestion(serialParams), stopBitsKeys, "Type %1% or %2%:"));

    print("Is there even, odd, or no parity?  The IBM Compact Printer has no parity.\n");
    // Only this last step stores the line setting in the answers. Parity takes two bits: N clears
    // both, O sets the parity bit alone, and E sets both.
    answers.serialParams = withParity(serialParams, askChoice(paritySuggestion(serialParams), parityKeys,
                                                              "Type %E% for even, %O% for odd, or %N% for none:"));
    print("\n\n");
}

// Answering no leaves the setup codes in the answers untouched.
void askSetupString(SetupAnswers& answers) {
    print("Printer setup string.  The printer setup string is sent to the printer\n");
    print("at the beginning of each report.  You %should not% enter a setup string\n");
    print("unless your printer requires one or you want to do something fancy\n");
    print("(like printing with compressed characters).\n\n");
    print("Do you want to enter a setup string?\n");
    // The block's own string is never suggested: the answer starts as no.
    if (askChoice("N", yesNoKeys, yesNoPrompt) != 'Y') return;

    print("You may enter up to 16 character codes in decimal to make your string.\n");
    print("Consult your printer's manual for the codes your printer understands.\n");
    // 0x11, 0xC4 and 0xD9 draw the Enter key's arrow in code page 437.
    print("Type RETURN (%\x11\xC4\xD9%) after entering each code, and two RETURN's\n");
    print("when you are done.\n\n");
    // The number counts from 1 for the prompt, and takeSetupCode subtracts 1, so code 16 goes to
    // index 15. The loop's limit is what keeps that index in range, as takeSetupCode does not
    // check it.
    for (int16_t number = 1; number <= setupCodeSlots; ++number) {
        // Both limits are accepted values here, unlike those of askNumber. An entry such as 256 is
        // rejected and asked for again inside askCode.
        int16_t code = askCode(setupCodeLow, setupCodeHigh, "Character code %d:", number);
        // The end is marked by -1 and not by 0, because 0 is a code that the user may enter. Codes
        // taken before the empty entry stay in the answers.
        if (code == -1) break;
        takeSetupCode(number, code, answers);
    }
    print("\n\n");
}

// The customized printer: every printer member is set from an answer.
void askCustomizedPrinter(const ConfigBlock& block, SetupAnswers& answers) {
    print("First, does your printer have a %parallel% or a %serial% interface?  If\n");
    print("you don't know, guess parallel.  If it doesn't work, you can always run\n");
    print("setup again and try serial.\n");
    int16_t interface = askChoice(interfaceSuggestion(block), interfaceKeys, "Type %P% if parallel, %S% if serial:");
    // P settles both serial members as 0. S changes nothing here, and askSerialLine then has to
    // set the port and the line setting.
    takeInterface(interface, answers);
    if (interface != 'P') askSerialLine(block, answers);

    print("Next, do you wish VEL to pause after printing each page?  (This gives\n");
    print("you time to put in new paper.  Hitting any key when you're ready starts\n");
    print("the printer back up.)\n");
    takePause(askChoice(pauseSuggestion(block), yesNoKeys, yesNoPrompt), answers);

    print("Ok, what is your page length?  Most printers print 6 lines per inch on\n");
    print("11 inch paper, and so have page lengths of 66.");
    // The page length has to come before the margins, because their upper bound is worked out from
    // it. Both bounds are excluded, so 9 to 99 is accepted.
    answers.pageLength = static_cast<uint16_t>(
        askNumber(pageLengthSuggestion(block), pageLengthLow, pageLengthHigh, "Enter page length:"));
    // A page of 66 lines gives 66 / 2 - 1 = 32, which is itself excluded. Margins can then be 1 to
    // 31, and two of 31 still leave 4 printed lines.
    int16_t marginHigh = marginBound(answers.pageLength);

    print("Top Margin.  Please enter the number of lines you wish to leave blank\n");
    print("at the top of each page.  (If you're not sure, try 3.)");
    // The suggestion comes from the block and may not fit the new page length. An old margin of 20
    // on a new page of 30 lines meets a bound of 14, so Enter alone is answered with "Value too
    // large." and the question is asked again.
    answers.topMargin =
        static_cast<uint16_t>(askNumber(topMarginSuggestion(block), marginLow, marginHigh, "Enter top margin:"));

    print("Bottom Margin.  Please enter the number of lines you wish to leave blank\n");
    print("at the bottom of each page.");
    answers.bottomMargin =
        static_cast<uint16_t>(askNumber(bottomMarginSuggestion(block), marginLow, marginHigh, "Enter bottom margin:"));

    askSetupString(answers);
}

}  // namespace

// The block lies in the record buffer that writeBack later compares with the file, so the dialogs
// must only read it. Whatever the user enters goes into the answers.
void askDiskAndClock(const ConfigBlock& block, SetupAnswers& answers) {
    const char* driveCount = driveCountSuggestion(block);
    print("VEL needs to know how many disk drives you are using.  Most people\n");
    print("have either one or two disk drives, or they have a hard disk and plan\n");
    print("to use just one set of data.  Hard disk owners who wish to keep separate\n");
    print("sets of data for different users should select the customized setup option\n");
    print("below.  In any event, you may reconfigure VEL's disk and printer setup at\n");
    print("any time by running setup again.\n");
    print("\n          Type %1% for one disk drive, %2% for two disk drives,");
    int16_t key = askChoice(driveCount, driveCountKeys, "%H% for a hard disk, or %C% for a customized disk setup:");
    // This has to come before the customized questions, since for C it loads the sets that they
    // edit. For 1, 2 and H it settles both sets completely.
    takeDriveCount(key, block, answers);
    if (key == 'C') askCustomizedDrives(block, answers);

    print("A clock with the current time normally appears at the top right of each\n");
    print("screen in Velmora.  If you are using a program left resident\n");
    print("in memory you may have to run VEL without the clock.  Some programs\n");
    print("that do not work with VEL's clock include Fixed Disk Organizer,\n");
    print("Prokey, and TopView.\n\n");
    print("Do you wish to use the clock?\n");
    // Only N turns the clock off; takeClock stores 1 for any other key.
    takeClock(askChoice(clockSuggestion(block), yesNoKeys, yesNoPrompt), answers);
}

void askPrinter(const ConfigBlock& block, SetupAnswers& answers) {
    print("We're going to ask a few questions about your printer now.  If you\n");
    print("wish later to print on a different printer, run setup again from DOS.\n");
    print("If you have run setup before and you are using the same printer,\n");
    print("select option 4 below.\n\n");
    print("   (%1%) I have an IBM compact printer\n");
    print("   (%2%) I have an IBM graphics printer or any standard parallel\n");
    print("         interface printer\n");
    print("   (%3%) I have a serial printer or wish to customize printing for\n");
    print("         paper size, printer port, etc.\n");
    print("   (%4%) I do not want to change my printer setup\n");
    // The suggestion is 1, 2 or 3 and never 4, so keeping the present printer setup takes a typed
    // 4.
    const char* printerType = printerTypeSuggestion(block);

    int16_t key = askChoice(printerType, printerTypeKeys, "Select %1%, %2%, %3%, or %4%:");
    // The presets go in first, and the customized questions then replace them. In the opposite
    // order, the presets would wipe out what the user had just entered.
    takePrinterType(key, answers);
    if (key == '3') askCustomizedPrinter(block, answers);
}
