#pragma once
// The pictures of taoke-cli collect: --pictures DIR saves the main pictures after the run, --with-pictures
// embeds each product's thumbnail in an XLSX file.
#include "collect/export.h"
#include "commands.h"

#include <optional>
#include <string>
#include <vector>

namespace tk::cli {

struct PictureFlags {
    std::optional<std::string> folder; // --pictures DIR
    bool withPictures = false;         // --with-pictures
};
bool takePictureFlags(Args& args, PictureFlags& flags, std::string& error);

// The thumbnails for the workbook, fetched before it is written (progress on stderr).
XlsxPictures sheetPictures(const std::vector<ProductRecord>& rows);

// Saves the main pictures into the folder and prints the closing message; false when the folder cannot be made.
bool savePictures(const PictureFlags& flags, const std::vector<ProductRecord>& rows);

} // namespace tk::cli
