#pragma once
// The product pictures: /pictures/ID.jpg and the small ones /pictures/ID_K.jpg (K 1..3). The bytes are one of
// the fixed pictures built into the program (JPEG, PNG or WebP of a few sizes, chosen by the id), whatever
// the name's ending says. Flags make the server misbehave for a share of the products.
#include <httplib.h>

#include <string>

namespace sample {

struct PictureOptions {
    int delayMs = 0;      // every picture waits this long
    int brokenShare = 0;  // percent of products whose picture is no picture (an HTML page)
    int missingShare = 0; // percent answered 404
    int bombShare = 0;    // percent answered with a small PNG that declares a huge picture
    int stallShare = 0;   // percent that send a few bytes and then nothing for stallMs
    int stallMs = 120000;
    int loopShare = 0;    // percent that redirect to themselves for ever
};

// Takes a picture flag ("--picture-…") and its value from argv; false when argv[i] is none of them.
bool TakePictureFlag(const std::string& flag, const char* value, PictureOptions& options);
inline constexpr const char* kPictureFlagsUsage =
    "                     [--picture-delay-ms N] [--picture-broken P] [--picture-404 P] [--picture-bomb P]\n"
    "                     [--picture-stall P] [--picture-stall-ms N] [--picture-loop P]\n"
    "  P: the percent of products whose pictures misbehave that way (chosen by item id).\n";

// The address of a product's main picture on this server, as the host asked for it ("127.0.0.1:8090").
std::string PictureUrl(const std::string& host, long long itemId);
// Its small pictures, k = 1..3.
std::string SmallPictureUrl(const std::string& host, long long itemId, int k);

// /pictures/… and /pictures/count (how many picture requests were answered, for tests).
void ServePictures(httplib::Server& server, const PictureOptions& options);

// False when a picture is missing from the build.
bool PicturesBuiltIn();

} // namespace sample
