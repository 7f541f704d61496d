// The 320x200 four-colour screen saved as an RGB PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/graphics_screen.h"
#include "base/error_or.h"

// Whether a PNG can be saved at the path, found out before the reveal starts: an existing file must be a
// regular file open to writing (it is not changed), a new one creatable (it is made and removed again, so that
// a run that ends early leaves nothing behind). Otherwise the line that says why not.
ErrorOr<void> pngCanBeSaved(const std::string& path);

// Writes the 16 KB of mode-4 graphics memory as a 320x200 RGB PNG, through a temporary file beside it that takes
// the name once written and flushed; on failure the line that says why (the system's words for the cause), and a
// file that was there stays as it was.
ErrorOr<void> writeGraphicsPng(const std::vector<uint8_t>& graphicsMemory, const std::string& path);
