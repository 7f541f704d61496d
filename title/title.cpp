// The title program's main sequence.
#include "title/title.h"

#include "machine/machine.h"

uint8_t pictureBuffer[pictureBytes];

void runTitle() {
    resetDisplayFields();
    if (!isMonochrome() && !keyPressed() &&
        loadPicture("veltitle.pic", pictureBuffer, pictureRecordSize, pictureRecordCount) == 0 &&
        !keyPressed()) {
        showTitle();
    }
    delay(6000);
    // Only one waiting key is removed, whatever it is (a Ctrl-C included); further keys stay in the buffer.
    if (keyPressed()) pc::readKeyboard();
    initScreen(80, 0);
    pc::endProgram();
}
