#pragma once
// Pictures of many products at once: saving the main pictures to a folder, and the thumbnails an Excel file
// embeds. Both fetch a few pictures at a time and block until all are done or the stop flag is set; progress
// is called from the fetching threads.
#include "collect/collection.h"
#include "collect/picture_store.h"

#include <QString>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace tk {

// done of total; called from any of the fetching threads, never twice at once.
using PictureProgress = std::function<void(int done, int total)>;

inline constexpr int kPictureFetchWidth = 6;

struct PictureSaveSummary {
    int saved = 0;   // written, or already there with the same bytes
    int skipped = 0; // of saved: already there
    int failed = 0;  // no address, no picture, or not written
    bool stopped = false; // the stop came first: the rows not reached count neither way
};

// The main picture of each row, at full size and as fetched, into folder as ITEMID.EXT (EXT from the bytes);
// a file there with the same bytes is left alone, one with other bytes makes the name ITEMID_2.EXT (_3, …). A
// row without an item id is named by its row number.
PictureSaveSummary SaveProductPictures(const std::vector<ProductRecord>& rows, const QString& folder,
                                       PictureStore& store, const PictureProgress& progress = {},
                                       const std::atomic<bool>* stop = nullptr);
// "已保存 N 张图片，M 张失败" (UTF-8).
std::string PictureSaveMessage(const PictureSaveSummary& summary);

// Each row's main picture scaled to fit size x size and encoded for a spreadsheet; empty where it failed.
std::vector<std::string> SheetThumbnails(const std::vector<ProductRecord>& rows, PictureStore& store, int size,
                                         const PictureProgress& progress = {}, const std::atomic<bool>* stop = nullptr);

} // namespace tk
