// Names for the cases of parameterised tests, so that test lists say what each case is instead of dumping its bytes.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

// text as a case name: letters and digits kept, each run of other characters one underscore.
inline std::string caseName(const std::string& text) {
    std::string name;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        else if (!name.empty() && name.back() != '_') name += '_';
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name.empty() ? "empty" : name;
}

// Names each case by its own `name` member.
struct NameOfCase {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return caseName(info.param.name);
    }
};
