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
#include "setup/core/config_block.h"
#include "title/title.h"

namespace {

bool sameFile(const struct stat& first, const struct stat& second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Refuses a PNG path that would overwrite what the run reads or could read, with the line that says which: a file
// that is not a regular one (a device, a FIFO); in a directory, a file that DOS would find there as the picture,
// vel.exe or kelp.exe (the same name in any case, whether or not it is there yet), or one of them under another
// name (a link); a disk image, under any of its names.
ErrorOr<void> pngSparesWhatTheRunReads(const std::string& pngPath, const DrivePlace& place) {
    // One line: the command is well formed; the file it names is one the run reads.
    auto refused = [&](const std::string& read) {
        return Failure{"--png " + clipped(pngPath) + " would write over " + read +
                       ", which the run reads; nothing was written (name another file)"};
    };
    struct stat pngFile, entry;
    bool exists = stat(pngPath.c_str(), &pngFile) == 0;
    if (exists && !S_ISREG(pngFile.st_mode) && !S_ISDIR(pngFile.st_mode))
        return refused("a file that is not a regular one (a device)");
    if (place.image) {
        if (exists && stat(place.path.c_str(), &entry) == 0 && sameFile(entry, pngFile))
            return refused("the disk image " + clipped(place.path));
        return {};
    }
    const char* const readNames[] = {pictureName, configuredExecutables[0].name, configuredExecutables[1].name};
    std::filesystem::path png(pngPath);
    struct stat pngDirectory, programDirectory;
    std::string parent = png.parent_path().empty() ? "." : png.parent_path().string();
    bool inTheDirectory = stat(parent.c_str(), &pngDirectory) == 0 &&
                          stat(place.path.c_str(), &programDirectory) == 0 &&
                          sameFile(pngDirectory, programDirectory);
    for (const char* read : readNames) {
        if (inTheDirectory && sameDosName(png.filename().string(), read)) return refused(read);
        if (!exists) continue;
        std::error_code error;
        for (const auto& file : std::filesystem::directory_iterator(place.path, error))
            if (sameDosName(file.path().filename().string(), read) && stat(file.path().c_str(), &entry) == 0 &&
                sameFile(entry, pngFile))
                return refused(read);
    }
    return {};
}

int titleCommand(int argc, char** argv) {
    std::string name = calledName(titleCommandLine.name, argc, argv);
    CommandLineProgram program = titleCommandLine;
    program.name = name.c_str();
    ParsedCommandLine parsed = parseCommandLine(program, std::vector<std::string>(argv + 1, argv + argc));
    if (std::optional<int> ended = endWithoutRun(name, parsed)) return *ended;
    const LaunchOptions& options = *parsed.options;
    ErrorOr<DrivePlace> place = drivePlaceOf(options.place());
    if (!place) {
        std::cerr << name << ": " << printable(place.error()) << "\n";
        return title_exit::fileFailed;
    }
    if (!options.pngPath.empty()) {
        if (ErrorOr<void> spared = pngSparesWhatTheRunReads(options.pngPath, *place); !spared) {
            std::cerr << name << ": " << printable(spared.error()) << "\n";
            return title_exit::usage;
        }
        // The PNG must be creatable before the reveal starts, not found unwritable after it.
        if (ErrorOr<void> saved = pngCanBeSaved(options.pngPath); !saved) {
            std::cerr << name << ": " << printable(saved.error()) << "\n";
            return title_exit::pngFailed;
        }
    }

    // A disk image is opened first, so that one that cannot be read, or whose picture's chain is not sound, is
    // refused before the reveal starts; a directory's files the run itself finds.
    PcOptions pcOptions;
    pcOptions.directory = place->path;
    std::optional<OpenedPlace> opened;
    if (place->image) {
        ErrorOr<OpenedPlace> image = OpenedPlace::open(*place, {}, options.partition);
        if (!image) {
            std::cerr << name << ": " << printable(image.error()) << "\n";
            return title_exit::fileFailed;
        }
        opened.emplace(std::move(image.value()));
        if (ErrorOr<void> checked = opened->check({pictureName}); !checked) {
            std::cerr << name << ": " << checked.error() << "; nothing was done\n";
            return title_exit::fileFailed;
        }
        pcOptions = opened->pcOptions(options.driveLetter);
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
