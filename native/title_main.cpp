// build/title: the title program on an emulated PC; the command owns --png.
#include <sys/stat.h>

#include <filesystem>
#include <iostream>

#include "host/drive_place.h"
#include "host/outcome.h"
#include "host/printable.h"
#include "host/run_words.h"
#include "native/command_line.h"
#include "native/exit_codes.h"
#include "native/launcher.h"
#include "native/program_options.h"
#include "native/png_writer.h"
#include "pc/emulated/dos_files.h"
#include "title/title.h"

namespace {

bool sameFile(const struct stat& first, const struct stat& second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// What saving the PNG at this path would overwrite of what the run reads or could read, in words, or empty: a file
// that is not a regular one (a device, a FIFO); in a directory, a file that DOS would find there as the picture,
// vel.exe or kelp.exe (the same name in any case, whether or not it is there yet), or one of them under another
// name (a link); a disk image, under any of its names.
std::string whatThePngIsOf(const std::string& pngPath, const LaunchOptions& options) {
    struct stat pngFile, entry;
    bool exists = stat(pngPath.c_str(), &pngFile) == 0;
    if (exists && !S_ISREG(pngFile.st_mode) && !S_ISDIR(pngFile.st_mode)) return "a file that is not a regular one (a device)";
    if (options.onImage) {
        std::vector<std::string> images = {options.directory};
        images.insert(images.end(), options.nextImages.begin(), options.nextImages.end());
        for (const std::string& image : images) {
            ErrorOr<DrivePlace> place = drivePlaceOf(image);
            if (exists && place && stat(place->path.c_str(), &entry) == 0 && sameFile(entry, pngFile))
                return "the disk image " + clipped(place->path);
        }
        return "";
    }
    const char* const readNames[] = {pictureName, "vel.exe", "kelp.exe"};
    std::filesystem::path png(pngPath);
    struct stat pngDirectory, programDirectory;
    std::string parent = png.parent_path().empty() ? "." : png.parent_path().string();
    bool inTheDirectory = stat(parent.c_str(), &pngDirectory) == 0 &&
                          stat(options.directory.c_str(), &programDirectory) == 0 &&
                          sameFile(pngDirectory, programDirectory);
    for (const char* read : readNames) {
        if (inTheDirectory && sameDosName(png.filename().string(), read)) return read;
        if (!exists) continue;
        std::error_code error;
        for (const auto& file : std::filesystem::directory_iterator(options.directory, error))
            if (sameDosName(file.path().filename().string(), read) && stat(file.path().c_str(), &entry) == 0 &&
                sameFile(entry, pngFile))
                return read;
    }
    return "";
}

int titleCommand(int argc, char** argv) {
    std::string name = calledName(titleCommandLine.name, argc, argv);
    CommandLineProgram program = titleCommandLine;
    program.name = name.c_str();
    ParsedCommandLine parsed = parseCommandLine(program, std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.options && !parsed.options->pngPath.empty())
        if (std::string read = whatThePngIsOf(parsed.options->pngPath, *parsed.options); !read.empty()) {
            // One line: the command is well formed; the file it names is one the run reads.
            std::string line = name + ": --png " + printable(clipped(parsed.options->pngPath)) + " would write over " +
                               printable(read) + ", which the run reads; nothing was written (name another file)\n";
            parsed = ParsedCommandLine{};
            parsed.exitCode = title_exit::usage;
            parsed.standardError = line;
        }
    if (std::optional<int> ended = endWithoutRun(name, parsed)) return *ended;
    const LaunchOptions& options = *parsed.options;
    // The PNG must be creatable before the reveal starts, not found unwritable after it.
    if (!options.pngPath.empty())
        if (ErrorOr<void> saved = pngCanBeSaved(options.pngPath); !saved) {
            std::cerr << name << ": " << printable(saved.error()) << "\n";
            return title_exit::pngFailed;
        }

    // A disk image is opened first, so that one that cannot be read, or whose picture's chain is not sound, is
    // refused before the reveal starts; a directory's files the run itself finds.
    PcOptions pcOptions;
    pcOptions.directory = options.directory;
    std::optional<OpenedPlace> place;
    if (options.onImage) {
        ErrorOr<DrivePlace> named = drivePlaceOf(options.directory);
        ErrorOr<OpenedPlace> opened = named ? OpenedPlace::open(*named, {}, options.partition)
                                            : ErrorOr<OpenedPlace>(named.failure());
        if (!opened) {
            std::cerr << name << ": " << printable(opened.error()) << "\n";
            return setup_exit::fileFailed;
        }
        place.emplace(std::move(opened.value()));
        if (ErrorOr<void> checked = place->check({pictureName}); !checked) {
            std::cerr << name << ": " << checked.error() << "; nothing was done\n";
            return setup_exit::fileFailed;
        }
        pcOptions = place->pcOptions(options.driveLetter);
    }

    LaunchEnd end = launch({name, runTitle, options, pcOptions, false});
    if (!end.run) return end.exitCode;
    const EmulatedPc& pc = *end.run->pc;
    // The screen does not say why title showed no picture: one line does, on standard error, after the terminal
    // has been given back.
    if (TitleOutcome outcome = titleOutcomeOf(pc); outcome != TitleOutcome::shown)
        std::cerr << closingLine(name, titleWords(outcome)) << "\n";
    if (!options.pngPath.empty()) {
        if (!pc.pictureShown()) {
            std::cerr << name << ": no picture was shown; " << printable(options.pngPath) << " was not written\n";
            return title_exit::pngFailed;
        }
        if (ErrorOr<void> written = writeGraphicsPng(pc.lastGraphicsScreen(), options.pngPath); !written) {
            std::cerr << name << ": " << printable(written.error()) << "\n";
            return title_exit::pngFailed;
        }
    }
    return end.run->returnCode;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return titleCommand(argc, argv);
    } catch (...) {
        return unexpectedEnd(calledName(titleCommandLine.name, argc, argv));
    }
}
