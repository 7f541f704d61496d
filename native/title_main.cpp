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

// Whether saving the PNG at this path would overwrite the picture: a file in the directory that DOS would find
// as the picture (the same name in any case, whether or not it is there yet), or the picture itself under another
// name (a link).
bool isThePicture(const std::string& pngPath, const std::string& directory) {
    std::filesystem::path png(pngPath);
    struct stat pngDirectory, programDirectory, pngFile, entry;
    std::string parent = png.parent_path().empty() ? "." : png.parent_path().string();
    if (sameDosName(png.filename().string(), pictureName) && stat(parent.c_str(), &pngDirectory) == 0 &&
        stat(directory.c_str(), &programDirectory) == 0 && sameFile(pngDirectory, programDirectory))
        return true;
    if (stat(pngPath.c_str(), &pngFile) != 0) return false;
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(directory, error))
        if (sameDosName(file.path().filename().string(), pictureName) &&
            stat(file.path().c_str(), &entry) == 0 && sameFile(entry, pngFile))
            return true;
    return false;
}

int titleCommand(int argc, char** argv) {
    std::string name = calledName(titleCommandLine.name, argc, argv);
    CommandLineProgram program = titleCommandLine;
    program.name = name.c_str();
    ParsedCommandLine parsed = parseCommandLine(program, std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.options && !parsed.options->pngPath.empty() && !parsed.options->onImage &&
        isThePicture(parsed.options->pngPath, parsed.options->directory))
        parsed = usageError(program, "--png " + parsed.options->pngPath + " is the picture itself; name another file");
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
        if (std::string refused = place->check({pictureName}); !refused.empty()) {
            std::cerr << name << ": " << refused << "; nothing was done\n";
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
