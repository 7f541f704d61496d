// What the page's kinds of disk tell the page's script beyond a disk's device or why not.
#pragma once

// Whether a disk opened since the last call was refused only because the page's reader of emulators' disks has
// not loaded yet (the script loads it then, and asks again); the mark is cleared.
bool takeDiskReaderWanted();
