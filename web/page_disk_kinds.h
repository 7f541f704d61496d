// What the page's kinds of disk tell the page's script beyond a disk's device or why not.
#pragma once

// Whether a disk opened since the last call was one that the page's reader of emulators' disks reads or names,
// which has not loaded yet: when the disk was refused, the script loads the reader then, and asks again. The mark
// is cleared.
bool takeDiskReaderWanted();
