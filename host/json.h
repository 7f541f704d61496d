// JSON text for the front ends' reports: strings and lists of strings.
#pragma once

#include <string>
#include <vector>

// The text as a JSON string: quoted, with quotes, backslashes and control characters escaped.
std::string jsonString(const std::string& text);

// The texts as a JSON array of strings.
std::string jsonList(const std::vector<std::string>& items);
