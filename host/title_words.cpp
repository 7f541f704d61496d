// What a run of title came to, in words shared by the page and the native launcher: kept apart from setup's words
// so that title links nothing of setup's.
#include "host/run_words.h"

#include <memory>

#include "machine/machine.h"
#include "pc/emulated/emulated_pc.h"
#include "title/title.h"

TitleOutcome titleOutcomeOf(const EmulatedPc& pc) {
    if (pc.pictureShown()) return TitleOutcome::shown;
    if (pc.adapter() == Adapter::monochrome) return TitleOutcome::monochrome;
    // title tests for a waiting key before it opens the picture, and again after reading it: a picture that was
    // never opened, or was there in full, gave way to a key.
    if (pc.files().openCount(pictureName) == 0) return TitleOutcome::keyWaiting;
    // The picture as DOS finds it: its name in any case, the same file that title opened.
    pc::Fcb fcb{};
    parseFileName(pictureName, &fcb);
    std::string path = pc.files().findFile(fcb);
    if (path.empty()) return TitleOutcome::noPicture;
    auto picture = pc.files().openToLookAt(fcb);
    return picture && (*picture)->size() < pictureBytes ? TitleOutcome::pictureTooShort : TitleOutcome::keyWaiting;
}

std::string titleWords(TitleOutcome outcome) {
    switch (outcome) {
        case TitleOutcome::shown: return "Showed veltitle.pic.";
        case TitleOutcome::monochrome: return "No picture was shown: the adapter is monochrome.";
        case TitleOutcome::keyWaiting: return "No picture was shown: a key was waiting.";
        case TitleOutcome::noPicture: return "No picture was shown: there is no veltitle.pic.";
        case TitleOutcome::pictureTooShort:
            return "No picture was shown: veltitle.pic is shorter than 10,000 bytes.";
    }
    return "";
}
