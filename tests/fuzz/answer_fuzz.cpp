// The client's answer path: a gateway answer unscrambled (plain and clock mode), shaped, and read cell by cell.
#include "fuzz/fuzz_support.h"
#include "wire/codec.h"
#include "wire/result_table.h"

#include <algorithm>

namespace {

void readTable(const tk::ResultTable& t) {
    using tk::fuzz::Check;
    const int rows = tk::RowCount(t);
    Check((rows == -1) == t.empty(), "RowCount -1 exactly for the empty table");
    if (t.empty()) return;
    Check(t.cols > 0 && t.cells.size() <= static_cast<size_t>(t.rows) * static_cast<size_t>(t.cols),
          "no more cells than the grid holds");
    // The corners and edges of the grid and just outside it; the inside only as far as a few rows and columns.
    const int lastRow = rows, lastCol = t.cols;
    for (int r : {-1, 0, 1, 2, lastRow - 1, lastRow, lastRow + 1}) {
        for (int c : {-1, 0, 1, 2, lastCol - 1, lastCol, lastCol + 1}) {
            const std::string cell = tk::CellText(t, c, r);
            if (r < 0 || r > lastRow || c < 1 || c > lastCol) Check(cell.empty(), "a cell outside the table is empty");
        }
    }
    for (int r = 0; r <= std::min(lastRow, 16); ++r)
        for (int c = 1; c <= std::min(lastCol, 16); ++c) tk::CellText(t, c, r);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    for (bool clockMode : {false, true}) {
        const std::string plain = tk::Unscramble(answer, clockMode);
        tk::fuzz::Check(plain.size() <= answer.size() / 2 + 1, "an answer decodes to at most half its length");
        readTable(tk::ShapeAnswer(plain));
    }
    // The answer as if it had come unscrambled: separators reach the shaping only this way.
    readTable(tk::ShapeAnswer(answer));
    return 0;
}
