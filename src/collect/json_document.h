#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tk {

class ScriptEngine;

inline constexpr int kMaxJsonDepth = 256;

// A JSON value kept inside a JavaScript engine of its own, in the script variable "da". Every operation is a
// short script request built from the caller's member path or value; a request the engine rejects gives
// empty text, 0 or false, never an exception. Texts in and out are GBK.
//
// Why a script engine holds the JSON: the document's answers are those of script. Member paths are JavaScript
// member access (inherited names, array indices written as members, a missing parent failing the whole read), a
// raw value is evaluated as script, Count is a for-in count less the two helper methods every object inherits
// once the support script has run, and the collector, the export and the open-platform code read pages through
// exactly these answers. A JSON tree of our own would have to
// copy all of that and would drift from it. Duktape is small, has no threads or files, gives each document a
// heap of its own (freed at once, script_heap.h) and can be left for good after a fatal error; the plain member
// reads that make up most of a collection run are walked in C without compiling any script.
//
// Member paths use JavaScript member access relative to the root: data.pageList[3].title, or [0].title on an
// array root. Copies share one engine, and so one value.
//
// One document belongs to one thread at a time.
class JsonDocument {
public:
    // Type codes of TypeOf (and ResetAs).
    enum Type { Null = 0, Number = 2, Object = 4, Array = 5, String = 6, Other = -1 };

    JsonDocument();
    JsonDocument(const JsonDocument&) = default;
    JsonDocument& operator=(const JsonDocument&) = default;
    ~JsonDocument();

    void Init();
    // Decodes JSON text (as data, never as script); true when the value is neither null nor missing. A text
    // nesting arrays and objects deeper than kMaxJsonDepth is refused (false, and the value is null).
    bool Parse(std::string_view text);
    // Parse(Utf8ToGbk(utf8)) for a service's answer, without converting there and back when GBK holds every
    // character of it.
    bool parseUtf8(std::string_view utf8);
    std::string Serialize();
    void SetMember(std::string_view key, std::string_view value, bool raw = false);
    void SetMemberJson(std::string_view key, std::string_view jsonText);
    void SetMemberNumber(std::string_view key, double number);
    double GetNumber(std::string_view path);
    std::string GetJsonText(std::string_view path);
    // Numbers come back in "%.13g" form; null and missing members as empty text.
    std::string GetText(std::string_view path, bool asJson = false);
    // texts[i] = GetText(arrayPath[index].members[i]) for each of count members, the element found once.
    void elementTexts(std::string_view arrayPath, int index, const char* const* members, size_t count,
                         std::string* texts);
    JsonDocument GetSubDocument(std::string_view path);
    // Elements of an array, own members of an object; below 1 when the path names nothing.
    int Count(std::string_view path);
    void Append(std::string_view value, std::string_view path, bool raw = false);
    JsonDocument GetElementDocument(int index, std::string_view path);
    std::string GetElementText(int index, std::string_view path, bool asJson = false);
    void SetElement(int index, std::string_view value, bool raw = false);
    void RemoveElement(int index);
    void DeleteMember(std::string_view key);
    void ResetAs(int typeCode);
    void SetRoot(std::string_view value, bool raw = false);
    bool HasMember(std::string_view key);
    int ListKeys(std::string_view path, std::vector<std::string>& keys);
    int TypeOf(std::string_view path);
    void Clear();

    bool hasEngine() const { return static_cast<bool>(m_engine); }
    const std::string& name() const { return m_name; }

private:
    // The script target of a caller's path: da.path ...
    std::string member(std::string_view path) const;
    // ... or da itself for an empty path ...
    std::string rootOrMember(std::string_view path) const;
    // ... or da[3].x for a path that starts with an index (on an array root).
    std::string indexOrMember(std::string_view path) const;
    bool freshRoot();

    std::string m_name = "da";
    std::shared_ptr<ScriptEngine> m_engine;
};

// The script an engine runs before the first request that needs it (UTF-8; json_support_script.cpp): a JSON
// reader and writer where the engine has none, the helper methods toJSONString and parseJSON, get__count.
const char* JsonSupportScript();

} // namespace tk
