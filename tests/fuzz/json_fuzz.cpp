// JsonDocument: the text parsed, then walked along paths built from what it holds (member names, indexes,
// nested members), with the reads the collector makes on each.
#include "fuzz/fuzz_support.h"
#include "collect/json_document.h"

#include <string>
#include <vector>

namespace {

bool isIdentifier(const std::string& s) {
    if (s.empty() || s.size() > 64) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

struct Walk {
    tk::JsonDocument& doc;
    int budget = 64; // paths visited per input

    void visit(const std::string& path, int depth) {
        if (--budget < 0) return;
        const int type = doc.TypeOf(path);
        doc.GetText(path);
        doc.GetText(path, true);
        const int count = doc.Count(path);
        if (depth >= 6) return;
        if (type == tk::JsonDocument::Object) {
            std::vector<std::string> keys;
            doc.ListKeys(path, keys);
            for (size_t i = 0; i < keys.size() && i < 8; ++i)
                if (isIdentifier(keys[i])) visit(path.empty() ? keys[i] : path + "." + keys[i], depth + 1);
        } else if (type == tk::JsonDocument::Array && !path.empty()) {
            for (int i = 0; i < count && i < 4; ++i) visit(path + "[" + std::to_string(i) + "]", depth + 1);
            visit(path + "[" + std::to_string(count) + "]", depth + 1); // one past the end
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tk::JsonDocument doc;
    doc.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    Walk walk{doc};
    walk.visit("", 0);
    // The collector's own paths, and an array root's.
    for (const char* path : {"data.pageList", "data.pageList[0].title", "data.pageList[0].zkPrice", "[0]",
                             "[0].title", "data.pageList[999999999]"}) {
        doc.Count(path);
        doc.GetText(path);
        doc.TypeOf(path);
    }
    return 0;
}
