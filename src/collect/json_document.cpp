#include "collect/json_document.h"

#include "collect/script_heap.h"

#include "text/encoding.h"
#include "text/gbk_text.h"
#include "text/numbers.h"

#include <duktape.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tk {

namespace {

// Duktape reports surrogate pairs from \u escapes as two 3-byte sequences; join them into one UTF-8 character
// so that the GBK conversion sees a character rather than two broken ones.
std::string joinSurrogates(std::string_view s) {
    if (s.find('\xED') == std::string_view::npos) return std::string(s);
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
        if (i + 5 < s.size() && b(i) == 0xED && (b(i + 1) & 0xF0) == 0xA0 && b(i + 3) == 0xED &&
            (b(i + 4) & 0xF0) == 0xB0) {
            unsigned hi = 0xD000 | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
            unsigned lo = 0xD000 | ((b(i + 4) & 0x3F) << 6) | (b(i + 5) & 0x3F);
            unsigned cp = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
            i += 6;
        } else {
            out += s[i++];
        }
    }
    return out;
}

std::string fromEngine(const char* data, size_t len) {
    const std::string_view text(data, len);
    // Most answers are ASCII (numbers, ids, links): one copy, no converter.
    bool ascii = true;
    for (unsigned char c : text)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return std::string(text);
    return Utf8ToGbk(joinSurrogates(text));
}

thread_local std::jmp_buf* t_fatalJump = nullptr;

// Duktape calls this only for errors outside a protected call or a broken heap; every request here is
// protected, so this is a last line of defence: leave the request, and the engine is never used again.
void onFatal(void*, const char*) {
    if (t_fatalJump) std::longjmp(*t_fatalJump, 1);
    std::abort();
}

// What a request does with the value of its expression.
// TextRead: a number stays a number, anything else becomes its text (null and undefined the empty text).
enum class Transform { None, IsNull, TypeName, Stringify, CountFn, TextRead };
enum class Want { Nothing, Text, Number, Truth, TextOrNumber };

struct Segment {
    const char* name; // null for an index
    size_t length;
    duk_uarridx_t index;
};

struct RequestArgs {
    const char* source; // eval path
    size_t sourceLength;
    const std::vector<Segment>* segments; // fast path when not null
    const char* root;
    Transform transform;
    Want want;
    bool supportLoaded = true;
    bool needsSupport = false; // set by a request that found it cannot answer without the support script
    bool fromCachedParent = false; // start at the remembered parent of the last segment
    bool rememberParent = false;   // remember the parent of the last segment for the next request
    bool remembered = false;
};

// The heap stash key of the remembered parent.
const char kParentKey[] = "p";

void coerce(duk_context* ctx, Want want) {
    switch (want) {
    case Want::Nothing:
        break;
    case Want::Text:
        if (duk_is_null_or_undefined(ctx, -1)) {
            duk_pop(ctx);
            duk_push_string(ctx, "");
        } else {
            duk_to_string(ctx, -1);
        }
        break;
    case Want::Number:
        if (duk_is_null_or_undefined(ctx, -1)) {
            duk_pop(ctx);
            duk_push_number(ctx, 0);
        } else {
            duk_to_number(ctx, -1);
        }
        break;
    case Want::Truth:
        duk_to_boolean(ctx, -1);
        break;
    case Want::TextOrNumber:
        if (!duk_is_number(ctx, -1)) coerce(ctx, Want::Text);
        break;
    }
}

// Pushes the value the member path's segments lead to (the same lookups as the script text, prototype chain
// included), remembering the last parent when asked; false, with something else on the stack, when the root or
// a parent on the way is missing (where the script text would throw).
bool walkSegments(duk_context* ctx, RequestArgs& a) {
    const std::vector<Segment>& segments = *a.segments;
    size_t first = 0;
    if (a.fromCachedParent) {
        duk_push_heap_stash(ctx);
        duk_get_prop_string(ctx, -1, kParentKey);
        duk_remove(ctx, -2);
        first = segments.size() - 1;
    } else if (!duk_get_global_string(ctx, a.root)) {
        return false;
    }
    for (size_t i = first; i < segments.size(); ++i) {
        if (duk_is_null_or_undefined(ctx, -1)) return false;
        if (a.rememberParent && i + 1 == segments.size() && duk_is_object(ctx, -1)) {
            duk_push_heap_stash(ctx);
            duk_dup(ctx, -2);
            duk_put_prop_string(ctx, -2, kParentKey);
            duk_pop(ctx);
            a.remembered = true;
        }
        const Segment& seg = segments[i];
        if (seg.name) duk_get_prop_lstring(ctx, -1, seg.name, seg.length);
        else duk_get_prop_index(ctx, -1, seg.index);
        duk_remove(ctx, -2);
    }
    return true;
}

duk_ret_t runRequest(duk_context* ctx, void* udata) {
    auto* a = static_cast<RequestArgs*>(udata);
    if (!a->segments) {
        duk_eval_lstring(ctx, a->source, a->sourceLength);
        coerce(ctx, a->want);
        return 1;
    }
    // The member path walked directly, without compiling it; a missing root or parent fails the request as
    // the script text would.
    if (!walkSegments(ctx, *a)) duk_error(ctx, DUK_ERR_TYPE_ERROR, "no value on the path");
    switch (a->transform) {
    case Transform::None:
        break;
    case Transform::IsNull: {
        bool isNull = duk_is_null_or_undefined(ctx, -1);
        duk_pop(ctx);
        duk_push_boolean(ctx, isNull);
        break;
    }
    case Transform::TypeName: {
        const char* name = "object";
        switch (duk_get_type(ctx, -1)) {
        case DUK_TYPE_UNDEFINED: name = "undefined"; break;
        case DUK_TYPE_BOOLEAN: name = "boolean"; break;
        case DUK_TYPE_NUMBER: name = "number"; break;
        case DUK_TYPE_STRING: name = "string"; break;
        case DUK_TYPE_LIGHTFUNC: name = "function"; break;
        case DUK_TYPE_OBJECT: name = duk_is_function(ctx, -1) ? "function" : "object"; break;
        default: break;
        }
        duk_pop(ctx);
        duk_push_string(ctx, name);
        break;
    }
    case Transform::Stringify:
        // The support script adds nothing the engine's own JSON writer would show of plain JSON (inherited
        // members are never written), so a plain value is written without it, unless the engine has no JSON.
        if (!duk_get_global_string(ctx, "JSON") && !a->supportLoaded) {
            a->needsSupport = true;
            return 0;
        }
        duk_get_prop_string(ctx, -1, "stringify");
        duk_remove(ctx, -2);
        duk_swap_top(ctx, -2);
        duk_call(ctx, 1);
        break;
    case Transform::TextRead:
        break;
    case Transform::CountFn:
        // Before the support script runs the value came from JSON alone, whose arrays carry their elements and
        // nothing else: for-in would visit exactly the indices (and the two inherited names it subtracts).
        if (!a->supportLoaded) {
            if (!duk_is_array(ctx, -1)) {
                a->needsSupport = true;
                return 0;
            }
            const double length = static_cast<double>(duk_get_length(ctx, -1));
            duk_pop(ctx);
            duk_push_number(ctx, length);
            break;
        }
        duk_get_global_string(ctx, "get__count");
        duk_swap_top(ctx, -2);
        duk_call(ctx, 1);
        break;
    }
    coerce(ctx, a->want);
    return 1;
}

duk_ret_t decodeInto(duk_context* ctx, void* udata) {
    auto* a = static_cast<RequestArgs*>(udata);
    duk_push_lstring(ctx, a->source, a->sourceLength);
    duk_json_decode(ctx, -1);
    duk_put_global_string(ctx, a->root);
    return 0;
}

// Whether the brackets of a JSON text (outside its strings) nest deeper than the limit. The engine's own
// limit is an error thrown deep in its C stack; this refuses such a text before it gets there.
bool nestsTooDeep(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

bool isIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Splits name(.ident|[index])* into segments; false for anything else, which then goes to the engine as text.
bool simplePath(std::string_view expr, std::string_view root, std::vector<Segment>& out) {
    if (expr.substr(0, root.size()) != root) return false;
    size_t i = root.size();
    while (i < expr.size()) {
        if (expr[i] == '.') {
            size_t start = ++i;
            if (i >= expr.size() || !isIdentStart(expr[i])) return false;
            while (i < expr.size() && (isIdentStart(expr[i]) || isDigit(expr[i]))) ++i;
            out.push_back({expr.data() + start, i - start, 0});
        } else if (expr[i] == '[') {
            size_t start = ++i;
            while (i < expr.size() && isDigit(expr[i])) ++i;
            size_t n = i - start;
            // No leading zeros (they read as octal) and nothing that leaves the 32-bit index range.
            if (n == 0 || n > 9 || (n > 1 && expr[start] == '0') || i >= expr.size() || expr[i] != ']') return false;
            out.push_back({nullptr, 0, static_cast<duk_uarridx_t>(std::strtoul(expr.data() + start, nullptr, 10))});
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

// One Duktape heap. Requests run protected; after a fatal error the heap is abandoned (never touched again).
class ScriptEngine {
public:
    // The support script runs before the first request that could tell it is missing, not with every new
    // heap: a page that is decoded and read by member paths never needs it, and compiling it costs as much as
    // decoding the page.
    ScriptEngine() {
        m_ctx = ScriptHeap::kSlabHeap ? duk_create_heap(ScriptHeap::allocate, ScriptHeap::resize, ScriptHeap::release,
                                                        &m_memory, onFatal)
                                      : duk_create_heap(nullptr, nullptr, nullptr, nullptr, onFatal);
    }
    ~ScriptEngine() {
        // A slab heap lies whole in m_memory, which gives every block back at once when it goes. The engine holds
        // nothing beyond its blocks (no files, no threads; no finalizer is ever set), so the walk over every
        // object to free it on its own, which costs a tenth of reading a page, is left out.
        if (!ScriptHeap::kSlabHeap && m_ctx && !m_broken) duk_destroy_heap(m_ctx);
    }
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    bool usable() const { return m_ctx && !m_broken; }

    void ensureSupport() {
        if (m_supportLoaded || !usable()) return;
        m_supportLoaded = true;
        m_parentValid = false;
        run(JsonSupportScript());
    }

    struct Answer {
        bool ok = false;
        std::string text;
        double number = 0;
        bool truth = false;
        bool isNumber = false; // TextOrNumber: the answer is in number
    };

    // Source text in UTF-8.
    void run(std::string_view utf8) {
        RequestArgs a{utf8.data(), utf8.size(), nullptr, nullptr, Transform::None, Want::Nothing};
        call(runRequest, a, Want::Nothing);
    }

    // A request for expr (GBK) wrapped as the operation says. When expr is a plain member path the engine walks
    // it directly; otherwise the wrapped text is evaluated.
    Answer request(const std::string& root, const std::string& expr, Transform transform, Want want) {
        thread_local std::vector<Segment> segments;
        segments.clear();
        if (simplePath(expr, root, segments)) {
            // The support script adds these two names to every object; a path through them needs it.
            for (const Segment& seg : segments)
                if (seg.name && (std::string_view(seg.name, seg.length) == "toJSONString" ||
                                 std::string_view(seg.name, seg.length) == "parseJSON"))
                    ensureSupport();
            RequestArgs a{nullptr, 0, &segments, root.c_str(), transform, want};
            a.supportLoaded = m_supportLoaded;
            // Reads of one element's members share everything but the last segment: the parent found by the
            // last walk is remembered. Only while no script has run: the value is then plain JSON, which a read
            // cannot change (no getters), and every change to it goes through a script or a new decode.
            std::string_view prefix;
            if (!m_supportLoaded && segments.size() >= 2) {
                const Segment& last = segments.back();
                const size_t cut = last.name ? static_cast<size_t>(last.name - expr.data()) - 1 : expr.rfind('[');
                prefix = std::string_view(expr).substr(0, cut);
                if (m_parentValid && prefix == m_parentPath) a.fromCachedParent = true;
                else a.rememberParent = true;
            }
            Answer answer;
            if (!m_supportLoaded && transform == Transform::TextRead && quickTextRead(a, answer)) {
                if (a.rememberParent) {
                    m_parentValid = a.remembered;
                    if (a.remembered) m_parentPath.assign(prefix);
                }
                return answer;
            }
            a.remembered = false;
            answer = call(runRequest, a, want);
            if (a.rememberParent) {
                m_parentValid = a.remembered;
                if (a.remembered) m_parentPath.assign(prefix);
            }
            if (!a.needsSupport) return answer;
            ensureSupport();
            a.supportLoaded = true;
            a.needsSupport = false;
            return call(runRequest, a, want);
        }
        ensureSupport();
        std::string source;
        switch (transform) {
        case Transform::None: source = expr; break;
        case Transform::IsNull: source = expr + "==null"; break;
        case Transform::TypeName: source = "typeof (" + expr + ")"; break;
        case Transform::Stringify: source = "JSON.stringify(" + expr + ")"; break;
        case Transform::CountFn: source = "get__count(" + expr + ")"; break;
        case Transform::TextRead: source = expr; break;
        }
        return evaluate(source, want);
    }

    // A whole request text (GBK).
    Answer evaluate(const std::string& gbkSource, Want want) {
        ensureSupport();
        std::string utf8 = GbkToUtf8(gbkSource);
        RequestArgs a{utf8.data(), utf8.size(), nullptr, nullptr, Transform::None, want};
        return call(runRequest, a, want);
    }

    bool decode(const std::string& root, std::string_view gbkText) { return decodeUtf8(root, GbkToUtf8(gbkText)); }
    bool decodeUtf8(const std::string& root, std::string_view utf8) {
        m_parentValid = false;
        if (nestsTooDeep(utf8, kMaxJsonDepth)) return false;
        RequestArgs a{utf8.data(), utf8.size(), nullptr, root.c_str(), Transform::None, Want::Nothing};
        return call(decodeInto, a, Want::Nothing).ok;
    }

    // The global variable root set to a fresh value of its own (what "var root={}", "=new Array()" and "=null"
    // give), and whether it holds something other than null or undefined ("null !=root").
    void setRoot(const std::string& root, int kind) {
        m_parentValid = false;
        if (!usable()) return;
        if (kind == JsonDocument::Object) duk_push_object(m_ctx);
        else if (kind == JsonDocument::Array) duk_push_array(m_ctx);
        else duk_push_null(m_ctx);
        duk_put_global_string(m_ctx, root.c_str());
        duk_set_top(m_ctx, 0);
    }
    bool rootPresent(const std::string& root) {
        if (!usable()) return false;
        duk_get_global_string(m_ctx, root.c_str());
        const bool present = !duk_is_null_or_undefined(m_ctx, -1);
        duk_set_top(m_ctx, 0);
        return present;
    }

    // Members of one element of an array of plain JSON, in one walk: texts[i] as a member read gives it for
    // members[i], where read[i] is set; a member whose value is no plain scalar (or every member, when the
    // element cannot be reached this way) is left to the caller.
    void elementTexts(const std::string& root, const std::string& arrayExpr, uint32_t index,
                      const char* const* members, size_t count, std::string* texts, bool* read) {
        for (size_t i = 0; i < count; ++i) read[i] = false;
        if (!usable() || m_supportLoaded) return;
        thread_local std::vector<Segment> segments;
        segments.clear();
        if (!simplePath(arrayExpr, root, segments)) return;
        segments.push_back(Segment{nullptr, 0, index});
        RequestArgs a{nullptr, 0, &segments, root.c_str(), Transform::TextRead, Want::TextOrNumber};
        const bool finished = withoutProtection([&] {
            duk_context* ctx = m_ctx;
            if (!walkSegments(ctx, a) || duk_is_null_or_undefined(ctx, -1) || !duk_is_object(ctx, -1) ||
                duk_is_function(ctx, -1))
                return;
            for (size_t i = 0; i < count; ++i) {
                const std::string_view name(members[i]);
                // Only a name that a member path could hold, and none that needs the support script.
                bool plainName = !name.empty() && isIdentStart(name.front());
                for (char c : name) plainName = plainName && (isIdentStart(c) || isDigit(c));
                if (!plainName || name == "toJSONString" || name == "parseJSON") continue;
                duk_get_prop_lstring(ctx, -1, name.data(), name.size());
                Answer value;
                if (readPlainScalar(value)) {
                    texts[i] = value.isNumber ? FormatReal(value.number != value.number ? 0 : value.number)
                                              : std::move(value.text);
                    read[i] = true;
                }
                duk_pop(ctx);
            }
        });
        if (!finished)
            for (size_t i = 0; i < count; ++i) read[i] = true, texts[i].clear(); // as a failed request
    }

private:
    // A member read of plain JSON (nothing but decoded values, no script has run) cannot throw: no getters, no
    // proxies, and a missing parent is seen before it is read through. Such a read skips the protected call;
    // false leaves the request to it (a missing parent, or a value whose text needs a conversion that runs
    // code). A fatal error still leaves through the fatal handler, and the engine is then given up as usual.
    bool quickTextRead(RequestArgs& a, Answer& answer) {
        if (!usable()) return false;
        bool done = false;
        if (!withoutProtection([&] { done = walkSegments(m_ctx, a) && readPlainScalar(answer); }))
            return true; // the answer stays empty, as for a failed request
        if (done) answer.ok = true;
        return done;
    }

    // Runs work on the engine with the fatal handler pointed back here: a fatal error leaves the work, the
    // engine is given up (never touched again), and the answer is false.
    template <class Work>
    bool guardFatal(Work&& work) {
        std::jmp_buf jump;
        std::jmp_buf* outer = t_fatalJump;
        t_fatalJump = &jump;
        if (setjmp(jump) != 0) {
            t_fatalJump = outer;
            m_broken = true;
            return false;
        }
        work();
        t_fatalJump = outer;
        return true;
    }

    // Runs reads of plain JSON outside a protected call; false when a fatal error ended them.
    template <class Reads>
    bool withoutProtection(Reads&& reads) {
        if (!guardFatal(reads)) return false;
        duk_set_top(m_ctx, 0);
        return true;
    }

    // The value on top as a member read gives it: a number stays a number, null and undefined the empty text;
    // false for a value whose text needs a conversion that runs code.
    bool readPlainScalar(Answer& answer) {
        duk_context* ctx = m_ctx;
        switch (duk_get_type(ctx, -1)) {
        case DUK_TYPE_UNDEFINED:
        case DUK_TYPE_NULL: return true;
        case DUK_TYPE_NUMBER:
            answer.isNumber = true;
            answer.number = duk_get_number(ctx, -1);
            return true;
        case DUK_TYPE_BOOLEAN: answer.text = duk_get_boolean(ctx, -1) ? "true" : "false"; return true;
        case DUK_TYPE_STRING: {
            duk_size_t len = 0;
            const char* text = duk_get_lstring(ctx, -1, &len);
            answer.text = fromEngine(text, len);
            return true;
        }
        default: return false;
        }
    }

    duk_int_t protectedCall(duk_safe_call_function fn, RequestArgs& args) {
        duk_int_t rc = DUK_EXEC_ERROR;
        guardFatal([&] { rc = duk_safe_call(m_ctx, fn, &args, 0, 1); });
        return rc;
    }

    Answer call(duk_safe_call_function fn, RequestArgs& args, Want want) {
        Answer answer;
        if (!usable()) return answer;
        duk_int_t rc = protectedCall(fn, args);
        if (m_broken) return answer;
        if (rc == DUK_EXEC_SUCCESS) {
            answer.ok = true;
            switch (want) {
            case Want::Nothing: break;
            case Want::Text: {
                duk_size_t len = 0;
                const char* s = duk_get_lstring(m_ctx, -1, &len);
                if (s) answer.text = fromEngine(s, len);
                break;
            }
            case Want::Number: answer.number = duk_get_number(m_ctx, -1); break;
            case Want::Truth: answer.truth = duk_get_boolean(m_ctx, -1); break;
            case Want::TextOrNumber:
                if (duk_is_number(m_ctx, -1)) {
                    answer.isNumber = true;
                    answer.number = duk_get_number(m_ctx, -1);
                } else {
                    duk_size_t len = 0;
                    const char* s = duk_get_lstring(m_ctx, -1, &len);
                    if (s) answer.text = fromEngine(s, len);
                }
                break;
            }
        }
        duk_set_top(m_ctx, 0);
        return answer;
    }

    ScriptHeap m_memory; // outlives the heap: members go after the destructor's body
    duk_context* m_ctx = nullptr;
    bool m_broken = false;
    bool m_supportLoaded = false;
    bool m_parentValid = false;
    std::string m_parentPath; // the member path whose value the heap stash holds
};

JsonDocument::JsonDocument() { Init(); }
JsonDocument::~JsonDocument() = default;

std::string JsonDocument::rootOrMember(std::string_view path) const {
    return path.empty() ? m_name : member(path);
}
std::string JsonDocument::indexOrMember(std::string_view path) const {
    return m_name + (path.substr(0, 1) == "[" ? "" : ".") + std::string(path);
}
std::string JsonDocument::member(std::string_view path) const { return m_name + "." + std::string(path); }

void JsonDocument::Init() {
    auto engine = std::make_shared<ScriptEngine>();
    if (!engine->usable()) {
        m_engine.reset();
        return;
    }
    m_engine = std::move(engine);
    m_engine->setRoot(m_name, Object);
}

// Every parse starts on a fresh heap whose root is null.
bool JsonDocument::freshRoot() {
    if (m_engine) {
        m_engine.reset();
        Init();
    }
    if (!m_engine) return false;
    m_engine->setRoot(m_name, Null);
    return true;
}

bool JsonDocument::Parse(std::string_view text) {
    if (!freshRoot()) return false;
    m_engine->decode(m_name, text);
    return m_engine->rootPresent(m_name);
}

bool JsonDocument::parseUtf8(std::string_view utf8) {
    if (!GbkRoundTrips(utf8)) return Parse(Utf8ToGbk(utf8));
    if (!freshRoot()) return false;
    m_engine->decodeUtf8(m_name, utf8);
    return m_engine->rootPresent(m_name);
}

std::string JsonDocument::Serialize() {
    if (!m_engine) return {};
    return m_engine->request(m_name, m_name, Transform::Stringify, Want::Text).text;
}

void JsonDocument::SetMember(std::string_view key, std::string_view value, bool raw) {
    if (!m_engine) return;
    std::string k(key), v(value);
    if (raw) m_engine->evaluate(m_name + "." + k + "= eval(" + (v.empty() ? "{}" : v) + ")", Want::Nothing);
    else m_engine->evaluate(m_name + "." + k + "='" + v + "'", Want::Nothing);
}

void JsonDocument::SetMemberJson(std::string_view key, std::string_view jsonText) {
    if (!m_engine) return;
    m_engine->evaluate(m_name + "." + std::string(key) + "= eval(" + std::string(jsonText) + ")", Want::Nothing);
}

void JsonDocument::SetMemberNumber(std::string_view key, double number) {
    if (!m_engine) return;
    m_engine->evaluate(m_name + "." + std::string(key) + "=" + FormatReal(number), Want::Nothing);
}

double JsonDocument::GetNumber(std::string_view path) {
    if (!m_engine) return 0;
    double n = m_engine->request(m_name, member(path), Transform::None, Want::Number).number;
    return n != n ? 0 : n; // NaN: the text was no number
}

std::string JsonDocument::GetJsonText(std::string_view path) {
    if (!m_engine) return {};
    return m_engine->request(m_name, member(path), Transform::Stringify, Want::Text).text;
}

void JsonDocument::elementTexts(std::string_view arrayPath, int index, const char* const* members, size_t count,
                                   std::string* texts) {
    constexpr size_t kMost = 64;
    bool read[kMost] = {};
    if (m_engine && count <= kMost && index >= 0 && !arrayPath.empty() && arrayPath.front() != '[') {
        thread_local std::string target;
        target.assign(m_name).append(".").append(arrayPath);
        m_engine->elementTexts(m_name, target, static_cast<uint32_t>(index), members, count, texts, read);
    }
    std::string path;
    for (size_t i = 0; i < count; ++i)
        if (!(count <= kMost && read[i])) {
            path.assign(arrayPath).append("[").append(std::to_string(index)).append("].").append(members[i]);
            texts[i] = GetText(path, false);
        }
}

std::string JsonDocument::GetText(std::string_view path, bool asJson) {
    if (!m_engine) return {};
    // One buffer for the target text: the collector asks for hundreds of paths per page.
    thread_local std::string target;
    target.assign(m_name);
    if (path.substr(0, 1) != "[") target += '.';
    target.append(path);
    if (asJson) return m_engine->request(m_name, target, Transform::Stringify, Want::Text).text;
    // A plain member path builds the same target however it is joined to the root (member, indexOrMember,
    // rootOrMember): one walk tells the type and reads the value.
    if (!path.empty() && path.front() != '[') {
        ScriptEngine::Answer a = m_engine->request(m_name, target, Transform::TextRead, Want::TextOrNumber);
        if (!a.isNumber) return a.text;
        return FormatReal(a.number != a.number ? 0 : a.number);
    }
    if (TypeOf(path) == Number) return FormatReal(GetNumber(path));
    return m_engine->request(m_name, target, Transform::None, Want::Text).text;
}

JsonDocument JsonDocument::GetSubDocument(std::string_view path) {
    JsonDocument sub;
    std::string text = m_engine ? m_engine->request(m_name, indexOrMember(path), Transform::Stringify, Want::Text).text : "";
    sub.Parse(text);
    return sub;
}

int JsonDocument::Count(std::string_view path) {
    if (!m_engine) return 0;
    const std::string target = path.empty() ? m_name : indexOrMember(path);
    return static_cast<int>(TruncToInt64(m_engine->request(m_name, target, Transform::CountFn, Want::Number).number));
}

void JsonDocument::Append(std::string_view value, std::string_view path, bool raw) {
    if (!m_engine) return;
    const std::string p = rootOrMember(path);
    const std::string q = raw ? "" : "'";
    m_engine->evaluate("if (Object.prototype.toString.call(" + p + ") != '[object Array]') { " + p + "=new Array();} " +
                           p + ".push(" + q + std::string(value) + q + ")",
                       Want::Nothing);
}

JsonDocument JsonDocument::GetElementDocument(int index, std::string_view path) {
    JsonDocument element;
    std::string text;
    if (m_engine)
        text = m_engine->request(m_name, rootOrMember(path) + "[" + std::to_string(index) + "]", Transform::Stringify,
                                 Want::Text)
                   .text;
    element.Parse(text);
    return element;
}

std::string JsonDocument::GetElementText(int index, std::string_view path, bool asJson) {
    if (!m_engine) return {};
    std::string target = rootOrMember(path) + "[" + std::to_string(index) + "]";
    return m_engine->request(m_name, target, asJson ? Transform::Stringify : Transform::None, Want::Text).text;
}

void JsonDocument::SetElement(int index, std::string_view value, bool raw) {
    if (!m_engine) return;
    const std::string q = raw ? "" : "'";
    m_engine->evaluate(m_name + "[" + std::to_string(index) + "]=" + q + std::string(value) + q, Want::Nothing);
}

void JsonDocument::RemoveElement(int index) {
    if (!m_engine) return;
    m_engine->evaluate(m_name + ".splice(" + std::to_string(index) + ",1)", Want::Nothing);
}

void JsonDocument::DeleteMember(std::string_view key) {
    if (!m_engine) return;
    m_engine->evaluate("delete " + m_name + "." + std::string(key), Want::Text);
}

void JsonDocument::ResetAs(int typeCode) {
    if (!m_engine) return;
    if (typeCode == Null || typeCode == Object) m_engine->evaluate("var " + m_name + "={}", Want::Nothing);
    else if (typeCode == Array) m_engine->evaluate("var " + m_name + "=new Array()", Want::Nothing);
}

void JsonDocument::SetRoot(std::string_view value, bool raw) {
    if (!m_engine) return;
    const std::string q = raw ? "" : "'";
    m_engine->evaluate(m_name + "=" + q + std::string(value) + q, Want::Truth);
}

bool JsonDocument::HasMember(std::string_view key) {
    if (!m_engine) return false;
    return m_engine->evaluate(m_name + "." + std::string(key) + " !=null", Want::Truth).truth;
}

int JsonDocument::ListKeys(std::string_view path, std::vector<std::string>& keys) {
    keys.clear();
    if (!m_engine) return 0;
    std::string text =
        m_engine->evaluate("var ary=''; for (var key in " + rootOrMember(path) + ") {ary=ary+ key+','; }", Want::Text).text;
    m_engine->evaluate("ary=null", Want::Nothing);
    // The two helper methods every object inherits are dropped as whole names, so that a member whose name
    // merely ends in one of them keeps its name.
    for (std::string& key : SplitText(text, ","))
        if (key != "toJSONString" && key != "parseJSON") keys.push_back(std::move(key));
    return static_cast<int>(keys.size());
}

int JsonDocument::TypeOf(std::string_view path) {
    if (!m_engine) return Other;
    const std::string target = rootOrMember(path);
    if (m_engine->request(m_name, target, Transform::IsNull, Want::Truth).truth) return Null;
    std::string type = m_engine->request(m_name, target, Transform::TypeName, Want::Text).text;
    if (type == "string") return String;
    if (type == "number") return Number;
    if (type == "object") return GetText(path, true).substr(0, 1) == "[" ? Array : Object;
    return Other;
}

void JsonDocument::Clear() {
    if (!m_engine) return;
    m_engine->evaluate(m_name + "={}", Want::Nothing);
}

} // namespace tk
