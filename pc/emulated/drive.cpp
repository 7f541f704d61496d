// The 8.3 name of an FCB, as the drives look it up.
#include "pc/emulated/drive.h"

#include <algorithm>
#include <cctype>

namespace {

// Only blanks at the end go, so one inside a name stays; an all-blank field comes back empty.
std::string trimmed(const uint8_t* bytes, size_t count) {
    std::string text(reinterpret_cast<const char*>(bytes), count);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

DosName DosName::of(const std::string& written) {
    DosName name;
    // The copies below fill only the bytes given: "vel.exe" keeps five of these blanks after
    // "vel".
    std::fill_n(name.name, sizeof name.name, ' ');
    std::fill_n(name.extension, sizeof name.extension, ' ');
    // The first dot splits the name, so "a.b.c" gives "a" and "b.c"; without a dot all of it is
    // the stem.
    size_t dot = written.find('.');
    std::string stem = written.substr(0, dot), suffix = dot == std::string::npos ? "" : written.substr(dot + 1);
    std::copy_n(stem.begin(), std::min(stem.size(), sizeof name.name), name.name);
    std::copy_n(suffix.begin(), std::min(suffix.size(), sizeof name.extension), name.extension);
    return name;
}

std::string DosName::written() const {
    std::string stem = trimmed(name, sizeof name);
    std::string suffix = trimmed(extension, sizeof extension);
    return suffix.empty() ? stem : stem + "." + suffix;
}

std::string DosName::canonical() const {
    std::string text = written();
    // Without the unsigned cast, a byte above 0x7F could reach toupper as a negative number, which
    // is undefined.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}
