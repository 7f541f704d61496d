// build/title as a user runs it: the PNG of the finished reveal, and no picture where none is shown.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "native/png_writer.h"
#include "tests/support/fixtures.h"

namespace {

// Runs the built title program through the shell in scratch directories and judges it from
// outside, by its exit code, its standard error and the files it leaves. A test lays out its input
// files, composes a command line, usually with titleCommand, and hands it to runCommand. Where a
// picture should come out, readPng decodes it for comparison with the picture file's own bits or
// for a check of its size. The codes expected are 0 for a normal end, 1 for a PNG that could not
// be made, 2 for refused arguments, 3 for a stop by signal and 6 for unwritable help or version
// text.
int runCommand(const std::string& command) {
    int status = std::system(command.c_str());
    // A status without an exit code, from a shell ended by a signal or a system() that failed with
    // -1, becomes -1, which no test expects as a code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The RGB pixels of a PNG file, row after row.
std::vector<uint8_t> readPng(const std::string& path, int& width, int& height) {
    // On either failure the result is empty and width and height keep the caller's values, so
    // callers start them at 0. libpng's simplified reader needs the structure zeroed and its
    // version set before the first call.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // The format must be set before PNG_IMAGE_SIZE, which depends on it: three bytes a pixel make
    // 320 x 200 x 3 = 192,000 bytes. The row stride of 0 passed below means rows packed without
    // gaps.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return pixels;
}

std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The options are pasted in unquoted, so they may carry redirections such as 2>file as well, and
// paths given here must hold no blanks or shell characters. Tests that need a long reveal build
// their own command, since the delay unit here is fixed at 0.
std::string titleCommand(const ScratchDirectory& directory, const std::string& options) {
    return std::string(TITLE_BINARY) + " -C " + directory.path() + " --delay-unit 0 " + options +
           " </dev/null >/dev/null";
}

TEST(TitleCommandTest, PngShowsTheSamplePictureInPlaceWithColourOneAround) {
    ScratchDirectory directory;
    std::filesystem::copy_file(std::string(SAMPLES_DIR) + "/veltitle.pic", directory.file("veltitle.pic"));
    std::vector<uint8_t> picture = directory.read("veltitle.pic");
    // The size is checked first because the offsets computed below reach byte 9,961 of the
    // picture.
    ASSERT_EQ(picture.size(), 10000u);
    ASSERT_EQ(runCommand(titleCommand(directory, "--png " + directory.file("out.png"))), 0);

    int width = 0, height = 0;
    std::vector<uint8_t> pixels = readPng(directory.file("out.png"), width, height);
    ASSERT_EQ(width, 320);
    ASSERT_EQ(height, 200);
    // Four pixels share a byte, the leftmost in the top two bits. For x = 5 this reads byte offset
    // + 1 and shifts by 6 - 2 = 4, giving bits 5 and 4.
    auto fileColour = [&](size_t offset, int x) { return (picture[offset + x / 4] >> (6 - 2 * (x % 4))) & 3; };
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            int colour = 1;
            // The upper part is 67 full-width rows of 320 / 4 = 80 bytes, from byte 0 to byte
            // 5,359.
            if (y >= 4 && y <= 70) colour = fileColour(80 * (y - 4), x);
            // The lower part is 152 pixels wide, so 38 bytes a row, in 119 rows from byte 5,440.
            // Its last row, y = 194, starts at 5440 + 38 * 118 = 9,924. The two parts share no
            // row, so the order of these tests does not matter.
            if (y >= 76 && y <= 194 && x >= 84 && x <= 235) colour = fileColour(5440 + 38 * (y - 76), x - 84);
            const Rgb& rgb = paletteZero[colour];
            const uint8_t* pixel = &pixels[3 * (320 * y + x)];
            ASSERT_EQ(pixel[0], rgb.red) << x << "," << y;
            ASSERT_EQ(pixel[1], rgb.green) << x << "," << y;
            ASSERT_EQ(pixel[2], rgb.blue) << x << "," << y;
        }
}

TEST(TitleCommandTest, NoPngWhenNoPictureIsShownAndTheExitCodeSaysSo) {
    struct Case {
        const char* what;
        size_t pictureBytes;  // 0: no picture file
        const char* options;
        const char* closing;  // the line on standard error that says why
    };
    // Each case has one cause alone: the monochrome run has a picture of full length, and 9,999
    // bytes is one short of the least accepted.
    for (const Case& c : {Case{"monochrome", 10000, "--mono",
                               "title: no picture was shown: the adapter is monochrome\n"},
                          Case{"9,999 bytes", 9999, "",
                               "title: no picture was shown: veltitle.pic is shorter than 10,000 bytes\n"},
                          Case{"missing", 0, "", "title: no picture was shown: there is no veltitle.pic\n"}}) {
        ScratchDirectory directory;
        if (c.pictureBytes != 0) directory.write("veltitle.pic", recognisablePicture(c.pictureBytes));
        EXPECT_EQ(runCommand(titleCommand(directory, std::string(c.options) + " --png " + directory.file("out.png") +
                                                         " 2>/dev/null")),
                  1)
            << c.what;
        EXPECT_FALSE(directory.exists("out.png")) << c.what;
        // A PNG that was there already stays as it was.
        directory.write("old.png", {1, 2, 3});
        EXPECT_EQ(runCommand(titleCommand(directory, std::string(c.options) + " --png " + directory.file("old.png") +
                                                         " 2>/dev/null")),
                  1)
            << c.what;
        EXPECT_EQ(directory.read("old.png"), (std::vector<uint8_t>{1, 2, 3})) << c.what;
        // Without --png, a run that shows nothing is a normal end, with one line that says why.
        EXPECT_EQ(runCommand(titleCommand(directory, std::string(c.options) + " 2>" + directory.file("errors"))), 0)
            << c.what;
        std::vector<uint8_t> errors = directory.read("errors");
        // The whole of standard error is compared, so a second line or a different cause fails
        // too.
        EXPECT_EQ(std::string(errors.begin(), errors.end()), c.closing) << c.what;
    }
}

TEST(TitleCommandTest, APngPathThatIsAFileTheRunReadsIsRefusedWithOneLineAndNothingWritten) {
    // The picture, vel.exe and kelp.exe of the directory under any spelling or a link, and a device: one line,
    // exit code 2, every file as it was.
    ScratchDirectory directory, elsewhere;
    std::vector<uint8_t> picture = recognisablePicture();
    directory.write("veltitle.pic", picture);
    directory.write("vel.exe", recognisableBytes(3000, 1));
    directory.write("KELP.EXE", recognisableBytes(2000, 2));
    // A hard link is the same file under an unrelated name in another directory, so comparing
    // paths, even resolved ones, would not reveal it. Both scratch directories must be on one file
    // system for link() to work.
    ASSERT_EQ(link(directory.file("veltitle.pic").c_str(), elsewhere.file("linked.png").c_str()), 0);
    ASSERT_EQ(symlink(directory.file("vel.exe").c_str(), elsewhere.file("symlinked.png").c_str()), 0);
    struct Case {
        std::string png;
        std::string over;
    };
    // On a case-sensitive file system VELTITLE.PIC and kelp.exe name no existing file here, yet
    // they must be refused because they match an input when case is ignored. The message repeats
    // the path as given but names the input in lower case.
    for (const Case& c : {Case{directory.file("veltitle.pic"), "veltitle.pic"},
                          Case{directory.file("VELTITLE.PIC"), "veltitle.pic"},
                          Case{directory.path() + "/./VelTitle.Pic", "veltitle.pic"},
                          Case{elsewhere.file("linked.png"), "veltitle.pic"},
                          Case{directory.file("vel.exe"), "vel.exe"}, Case{directory.file("kelp.exe"), "kelp.exe"},
                          Case{elsewhere.file("symlinked.png"), "vel.exe"},
                          Case{"/dev/null", "a file that is not a regular one (a device)"}}) {
        SCOPED_TRACE(c.png);
        // The errors go to the other directory, so that the one under test holds its input files
        // alone.
        EXPECT_EQ(runCommand(titleCommand(directory, "--png " + c.png + " 2>" + elsewhere.file("errors"))), 2);
        EXPECT_EQ(elsewhere.read("errors"),
                  bytesOf("title: --png " + c.png + " would write over " + c.over +
                          ", which the run reads; nothing was written (name another file)\n"));
        EXPECT_EQ(directory.read("veltitle.pic"), picture);
        EXPECT_EQ(directory.read("vel.exe"), recognisableBytes(3000, 1));
        EXPECT_EQ(directory.read("KELP.EXE"), recognisableBytes(2000, 2));
    }
    // The picture's name in another directory is just a name.
    EXPECT_EQ(runCommand(titleCommand(directory, "--png " + elsewhere.file("veltitle.pic"))), 0);
    EXPECT_TRUE(elsewhere.exists("veltitle.pic"));
}

TEST(TitleCommandTest, ARunKilledDuringTheRevealLeavesNoPngBehind) {
    ScratchDirectory directory;
    directory.write("veltitle.pic", recognisablePicture());
    std::string command = std::string(TITLE_BINARY) + " -C " + directory.path() + " --delay-unit 1000000 --png " +
                          directory.file("out.png") + " </dev/null >/dev/null 2>/dev/null";
    // When the second is up, timeout sends TERM and returns 124 itself, whatever code the program
    // ended with, so the test asks just for a nonzero code.
    EXPECT_NE(runCommand("timeout -s TERM 1 " + command), 0);
    EXPECT_FALSE(directory.exists("out.png"));
}

// Natively nothing else stops a run that lasts minutes at this delay unit; with the output in a pipe there is no
// terminal to restore.
TEST(TitleCommandTest, SigintSigtermAndSigquitStopTheRunWithCodeThree) {
    ScratchDirectory directory;
    directory.write("veltitle.pic", recognisablePicture());
    for (const char* signal : {"INT", "TERM", "QUIT"}) {
        // With --preserve-status timeout passes on the program's own code instead of 124. A
        // program that simply died of the signal would not give 3, so this shows that it caught
        // the signal and ended by itself.
        std::string command = std::string("timeout --preserve-status -s ") + signal + " 1 " + TITLE_BINARY +
                              " -C " + directory.path() + " --delay-unit 1000000 </dev/null >/dev/null 2>/dev/null";
        EXPECT_EQ(runCommand(command), 3) << signal;
    }
}

TEST(TitleCommandTest, APngThatCannotBeCreatedEndsTheRunBeforeTheRevealWithItsCause) {
    ScratchDirectory directory;
    directory.write("veltitle.pic", recognisablePicture());
    // A link's relative target counts from the link's own directory, so this one leads into a
    // folder that does not exist, and loop.png leads back to itself.
    ASSERT_EQ(symlink("nowhere/out.png", directory.file("dangling.png").c_str()), 0);
    ASSERT_EQ(symlink("loop.png", directory.file("loop.png").c_str()), 0);
    const std::pair<std::string, std::string> cases[] = {
        {"no/such/folder/out.png", "No such file or directory"},
        {"dangling.png", "a symbolic link to nowhere/out.png, which does not exist"},
        {"loop.png", "Too many levels of symbolic links"},
        {".", "not a regular file"},
    };
    for (const auto& [name, cause] : cases) {
        SCOPED_TRACE(name);
        // A second a delay unit would make the reveal last hours: the run ends at once only because it never
        // starts.
        std::string png = directory.file(name), err = directory.file("err.txt");
        std::string command = std::string(TITLE_BINARY) + " -C " + directory.path() + " --delay-unit 1000000 --png " +
                              png + " </dev/null >/dev/null 2>" + err;
        // If the reveal did start, timeout would end it after a minute with 124, so a failure
        // shows as a wrong code and not as a hanging test.
        EXPECT_EQ(runCommand("timeout 60 " + command), 1);
        std::vector<uint8_t> said = directory.read("err.txt");
        EXPECT_EQ(std::string(said.begin(), said.end()), "title: " + png + ": " + cause + "\n");
        // Following the dangling link must not create the folder it points to.
        EXPECT_FALSE(directory.exists("nowhere"));
    }
}

TEST(TitleCommandTest, RelativePngPathIsRelativeToWhereTheLauncherStarted) {
    ScratchDirectory pictures, start;
    pictures.write("veltitle.pic", recognisablePicture());
    // The shell changes directory before it starts the program, so TITLE_BINARY has to be an
    // absolute path. Start and picture directories differ, which shows which of them out.png is
    // taken from.
    std::string command = "cd " + start.path() + " && " + TITLE_BINARY + " --png out.png --delay-unit 0 -C " +
                          pictures.path() + " </dev/null >/dev/null";
    ASSERT_EQ(runCommand(command), 0);
    EXPECT_TRUE(start.exists("out.png"));
    EXPECT_FALSE(pictures.exists("out.png"));
}

TEST(TitleCommandTest, APngThatCannotBeWrittenWholeLeavesTheFileThatWasThereAsItWas) {
    // A file-size limit below the new PNG's length stops its write part-way, as a full disk would; the launcher
    // takes it as an error (SIGXFSZ ignored), so the default disposition is the case to check.
    ScratchDirectory directory;
    directory.write("veltitle.pic", recognisablePicture());
    std::vector<uint8_t> old = recognisableBytes(100, 0x42);
    directory.write("old.png", old);
    // prlimit sets the limit of 1,000 bytes for the program it starts and leaves the test process
    // alone.
    std::string command = "prlimit --fsize=1000 " + titleCommand(directory, "--png " + directory.file("old.png")) +
                          " 2>/dev/null";
    EXPECT_EQ(runCommand(command), 1);
    EXPECT_EQ(directory.read("old.png"), old);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path())) files += entry.exists() ? 1 : 0;
    // The two are veltitle.pic and old.png.
    EXPECT_EQ(files, 2u) << "no temporary file left beside the PNG";
    // Without the limit the PNG takes the place of the old file, keeping its permissions.
    chmod(directory.file("old.png").c_str(), 0640);
    EXPECT_EQ(runCommand(titleCommand(directory, "--png " + directory.file("old.png"))), 0);
    int width = 0, height = 0;
    EXPECT_EQ(readPng(directory.file("old.png"), width, height).size(), 320u * 200u * 3u);
    struct stat status;
    ASSERT_EQ(stat(directory.file("old.png").c_str(), &status), 0);
    // The mask drops the file type bits of st_mode. Mode 0640 differs from the 0644 that a new
    // file gets under the common umask of 022, so a PNG created afresh without copying the mode
    // would show.
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST(TitleCommandTest, ControlBytesOfTheUsersPathsAreShownEscaped) {
    // ESC [ 2 J clears a terminal; 0x9B alone is the C1 CSI; U+009B as UTF-8 is C2 9B; "ě" (C4 9B) is a letter.
    ScratchDirectory directory;
    std::string err = directory.file("err.txt");
    // These are the raw bytes, not their escapes. The folder "no" does not exist, so the run fails
    // and has to print the path.
    std::string png = directory.file("no/\x1b[2J\xc2\x9b\x9b\xc4\x9b.png");
    // The path serves as printf's format, so it must hold no percent sign or backslash. The double
    // quotes around the substitution keep the shell from splitting the result or expanding its
    // bracket.
    EXPECT_EQ(runCommand("printf '' >" + err + "; " + TITLE_BINARY + " -C " + directory.path() +
                         " --png \"$(printf '" + png + "')\" </dev/null >/dev/null 2>>" + err),
              1);
    std::vector<uint8_t> bytes = directory.read("err.txt");
    std::string text(bytes.begin(), bytes.end());
    // Escaping goes by character, not by byte: both bytes of U+009B and the lone 9B turn into \x
    // text, while the 9B inside the letter stays.
    EXPECT_NE(text.find("no/\\x1B[2J\\xC2\\x9B\\x9B\xc4\x9b.png"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    // Here printf itself turns the octal escapes into ESC and BEL, which together form a sequence
    // that sets a terminal's title. This path comes by -C, so it checks the other message that
    // repeats a user's text, with code 2.
    EXPECT_EQ(runCommand(std::string(TITLE_BINARY) + " -C \"$(printf 'none\\033]0;x\\007')\" </dev/null >/dev/null 2>" +
                         err),
              2);
    bytes = directory.read("err.txt");
    text.assign(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("no such directory or disk image: none\\x1B]0;x\\x07"), std::string::npos) << text;
}

TEST(TitleCommandTest, HelpAndVersionIntoAFullOrClosedOutputEndWithSix) {
    for (const char* option : {"--help", "--version"}) {
        // Writes to /dev/full fail as on a full disk, and >&- starts the program with no standard
        // output at all.
        for (const char* output : {">/dev/full", ">&-"}) {
            SCOPED_TRACE(std::string(option) + " " + output);
            ScratchDirectory directory;
            std::string err = directory.file("err.txt");
            EXPECT_EQ(runCommand(std::string(TITLE_BINARY) + " " + option + " " + output + " 2>" + err), 6);
            std::vector<uint8_t> bytes = directory.read("err.txt");
            EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("could not be written to standard output"),
                      std::string::npos);
        }
        // The same option with a working output gives 0, so the 6 above comes from the output
        // alone.
        EXPECT_EQ(runCommand(std::string(TITLE_BINARY) + " " + option + " >/dev/null"), 0);
    }
}

TEST(TitleCommandTest, UnknownOptionIsAUsageErrorWithCodeTwo) {
    ScratchDirectory directory;
    EXPECT_EQ(runCommand(titleCommand(directory, "--no-such-option 2>/dev/null")), 2);
}

}  // namespace
