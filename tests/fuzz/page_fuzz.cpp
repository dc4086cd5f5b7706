// The collection's page reader (search answer body to product rows) and the title cleanup.
#include "fuzz/fuzz_support.h"
#include "collect/collection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    tk::JsonDocument doc;
    tk::ReadResultPage(body, doc, [&](tk::ProductRecord& row) {
        // The reader leaves the number to the run and fills every other cell from the answer.
        tk::fuzz::Check(row[tk::ColNumber].empty(), "row number left to the run");
    });
    tk::CleanTitle(body);
    return 0;
}
