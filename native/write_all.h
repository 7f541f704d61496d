// Writing the whole of a text to a descriptor, as far as it can be written.
#pragma once

#include <string>

// Writes all of the text, again after an interrupted write: 0, or the errno of the failure (EIO when nothing
// more could be written).
int writeAll(int descriptor, const std::string& text);
