/*
 * Reads the picture flags of collect and runs its two picture jobs, the sheet thumbnails and the
 * saved main pictures. Both go through SharedPictureStore and report progress on stderr through
 * the same throttled callback.
 */
#include "picture_flags.h"

#include "collect/picture_batch.h"

#include <QDir>

#include <cstdio>
#include <memory>

namespace tk::cli {

namespace {
// Prints on every 20th item and on the last; with total 45 it prints at 20, 40 and 45. The pointer
// is captured, so what must outlive the callback.
PictureProgress stderrProgress(const char* what) {
    return [what](int done, int total) {
        if (done == total || done % 20 == 0) std::fprintf(stderr, "%s %d of %d\n", what, done, total);
    };
}
} // namespace

bool takePictureFlags(Args& args, PictureFlags& flags, std::string& error) {
    bool missing = false;
    flags.folder = takeOption(args, "--pictures", &missing);
    flags.withPictures = takeSwitch(args, "--with-pictures");
    // An empty folder given as --pictures "" is refused just like a missing value.
    if (missing || (flags.folder && flags.folder->empty())) {
        error = "--pictures needs a folder";
        return false;
    }
    return true;
}

XlsxPictures sheetPictures(const std::vector<ProductRecord>& rows) {
    XlsxPictures pictures;
    pictures.size = kSheetThumbnailSize;
    pictures.thumbnails =
        SheetThumbnails(rows, *SharedPictureStore(), kSheetThumbnailSize, stderrProgress("pictures for the sheet"));
    return pictures;
}

bool savePictures(const PictureFlags& flags, const std::vector<ProductRecord>& rows) {
    // Callers must have a folder set; it is dereferenced without a check.
    const QString folder = QString::fromLocal8Bit(flags.folder->c_str());
    // mkpath also returns true when the folder already exists.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "taoke-cli collect: cannot make the folder %s\n", flags.folder->c_str());
        return false;
    }
    const PictureSaveSummary summary =
        SaveProductPictures(rows, folder, *SharedPictureStore(), stderrProgress("pictures saved"));
    std::printf("%s\n", PictureSaveMessage(summary).c_str());
    std::fflush(stdout);
    return true;
}

} // namespace tk::cli
