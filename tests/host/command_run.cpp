// Runs of build/setup as a script makes them, and the files of their directories.
#include "tests/host/command_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/fixtures.h"

namespace {

// In a child: the standard descriptors from these files (or /dev/null), then build/setup.
[[noreturn]] void execSetup(const std::vector<std::string>& arguments, const std::string& in, const std::string& out,
                            const std::string& err, rlim_t descriptors) {
    int input = open(in.c_str(), O_RDONLY);
    int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int errors = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child leaves by _exit, so it neither runs the test process's exit handlers nor flushes
    // its copied stdio buffers; 126 here and 127 after a failed execv reach the parent as ordinary
    // exit codes.
    if (input < 0 || output < 0 || errors < 0) _exit(126);
    dup2(input, 0);
    dup2(output, 1);
    dup2(errors, 2);
    // A descriptor numbered 0 to 2 is itself a standard one by now, so closing it would undo the
    // redirection.
    for (int descriptor : {input, output, errors})
        if (descriptor > 2) close(descriptor);
    // Zero keeps the inherited limit; otherwise the soft and hard limits are both lowered, and
    // execv carries them into build/setup.
    if (descriptors != 0) {
        struct rlimit limit = {descriptors, descriptors};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    // The pointers borrow from the arguments' strings, which stay alive until execv replaces the
    // process; the list has to end in a null pointer.
    std::vector<char*> argv = {const_cast<char*>(SETUP_BINARY)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(SETUP_BINARY, argv.data());
    _exit(127);
}

// The runs' messages in UTF-8 whatever locale the tests were started in (a test that wants another names it).
const bool utf8Locale = setenv("LC_ALL", "C.UTF-8", 1) == 0;

}  // namespace

int exitCodeOf(int status) {
    // On Linux an exit with 1 arrives as status 256, from which WEXITSTATUS takes 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Ran runSetup(const std::vector<std::string>& arguments, const std::string& keys, rlim_t descriptors) {
    ScratchDirectory io;
    // Keys and output pass through files rather than pipes, so neither process can block on a full
    // pipe, however much is written.
    io.write("keys", std::vector<uint8_t>(keys.begin(), keys.end()));
    pid_t child = fork();
    if (child == 0) execSetup(arguments, io.file("keys"), io.file("out"), io.file("err"), descriptors);
    int status = 0;
    // Waiting comes before reading, as the output files are complete only once the child has
    // ended.
    waitpid(child, &status, 0);
    return Ran{exitCodeOf(status), readText(io.file("out")), readText(io.file("err"))};
}

pid_t startSetup(const std::vector<std::string>& arguments, const std::string& errorsFile) {
    pid_t child = fork();
    if (child == 0) execSetup(arguments, "/dev/null", "/dev/null", errorsFile, 0);
    // Returns without waiting, so the caller has to reap the child with waitpid.
    return child;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that can't be opened reads as empty, with no error.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readText(const std::string& path) {
    std::vector<uint8_t> bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void putFiles(const std::string& directory, const Executable& vel, const Executable& kelp) {
    std::filesystem::create_directories(directory);
    writeFile(directory + "/vel.exe", vel.bytes());
    writeFile(directory + "/kelp.exe", kelp.bytes());
}
