/*
 * Exercises JsonDocument, which parses JSON text into a duktape engine and reads it back by dotted
 * and bracketed paths as text, JSON text, a number, a count, a type code or a key list, and edits
 * members and elements in place. Texts go in and out as GBK, while parseUtf8 takes UTF-8 and must
 * match the GBK route case by case. The first script request loads a support script that adds
 * helper methods, and the tests check that no reading changes once it has run. Refused input, the
 * nesting limit, fresh starts on each Parse and copies sharing one engine are covered as well.
 */
#include "collect/json_document.h"
#include "text/encoding.h"

#include <duktape.h>
#include <gtest/gtest.h>

using namespace tk;

namespace {
// The page has three elements: one with a fractional price and a 12-digit id, one with a null
// member and a 14-digit number, and one with a boolean and a nested object holding an array.
const char* kPage = R"({"data":{"pageList":[{"title":"a","zkPrice":39.9,"auctionId":520000123456},
{"title":"b","nick":null,"big":12345678901234},{"title":"c","flag":true,"obj":{"x":1,"y":[1,2]}}]}})";
}

TEST(JsonDocument, ParseCountAndReadPage) {
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(kPage));
    EXPECT_EQ(doc.Count("data.pageList"), 3);
    EXPECT_EQ(doc.Count("data.pageList[2].obj"), 2);
    // The empty path names the root, which counts as one.
    EXPECT_EQ(doc.Count(""), 1);
    EXPECT_LT(doc.Count("data.missing"), 1);
    // A missing last member gives -2, while a path that goes on past a missing member gives 0. A
    // caller testing for less than 1 treats both as none.
    EXPECT_EQ(doc.Count("data.missing"), -2);
    EXPECT_EQ(doc.Count("data.missing.deeper"), 0);

    // Null, a missing member and an index past the end all read as empty text. A boolean reads as
    // "true", an array as its elements joined by commas, and "length" of an array as its count.
    // The 14-digit number comes back in exponent form with its last digit lost, while the 12-digit
    // id stays whole.
    struct Case {
        const char* path;
        const char* text;
    } cases[] = {
        {"data.pageList[0].title", "a"},
        {"data.pageList[0].zkPrice", "39.9"},
        {"data.pageList[0].auctionId", "520000123456"},
        {"data.pageList[1].big", "1.234567890123e+13"},
        {"data.pageList[1].nick", ""},
        {"data.pageList[0].nick", ""},
        {"data.pageList[7].title", ""},
        {"data.pageList[2].flag", "true"},
        {"data.pageList[2].obj.y", "1,2"},
        {"data.pageList.length", "3"},
    };
    for (const Case& c : cases) EXPECT_EQ(doc.GetText(c.path), c.text) << c.path;
    // The true argument asks for JSON text: an object is written compactly, and a missing element
    // gives empty text.
    EXPECT_EQ(doc.GetText("data.pageList[2].obj", true), R"({"x":1,"y":[1,2]})");
    EXPECT_EQ(doc.GetText("data.pageList[9]", true), "");
}

// A plain decoded value is written by the engine's own JSON writer before the support script runs; the text
// must not depend on whether the script has run (its helper methods are inherited, and never written).
TEST(JsonDocument, JsonTextSameBeforeAndAfterSupport) {
    // The paths cover the root, containers, null, a string, a number, a boolean, missing values
    // and a helper method name that the support script adds.
    const char* paths[] = {"", "data", "data.pageList", "data.pageList[2].obj", "data.pageList[1].nick",
                           "data.pageList[0].title", "data.pageList[1].big", "data.pageList[2].flag",
                           "data.pageList[9]", "data.missing.deeper", "data.pageList[0].toJSONString"};
    for (const char* path : paths) {
        JsonDocument plain, loaded;
        ASSERT_TRUE(plain.Parse(kPage));
        ASSERT_TRUE(loaded.Parse(kPage));
        // The result is discarded; the call is made only so that the support script is loaded
        // before the reads.
        loaded.HasMember("data"); // any script request loads the support script
        EXPECT_EQ(plain.GetText(path, true), loaded.GetText(path, true)) << path;
        EXPECT_EQ(plain.GetJsonText(path), loaded.GetJsonText(path)) << path;
    }
    JsonDocument refusal;
    ASSERT_TRUE(refusal.Parse(R"({"info":{"ok":false,"message":"nologin"},"s":"false"})"));
    EXPECT_EQ(refusal.GetText("info.ok", true), "false");
    // As JSON text, a boolean false and the string "false" can be told apart by the quotes.
    EXPECT_EQ(refusal.GetText("s", true), "\"false\"");
}

// A service's UTF-8 answer reads the same whether or not it may skip the conversions there and back.
TEST(JsonDocument, ParseUtf8ReadsAsTheGbkFormDoes) {
    // Covers text GBK holds, an emoji, a character cut short, a member name GBK cannot hold, a
    // surrogate-pair escape, non-JSON and empty text.
    const char* texts[] = {
        R"({"t":"纯棉T恤 \u4e2d","n":1.5})",                  // GBK holds it all: no conversion
        "{\"t\":\"a\xF0\x9F\x98\x80" "b\",\"n\":2}",      // an emoji becomes "?"
        "{\"t\":\"\xE4\xB8\",\"n\":3}",                       // a cut character
        "{\"\xED\x95\x9C\":\"key GBK lacks\",\"t\":\"x\"}", // a member name GBK cannot hold
        R"({"t":"\ud83d\ude00"})", "not json", "",
    };
    for (const char* text : texts) {
        JsonDocument viaGbk, direct;
        // parseUtf8 must accept and refuse exactly what Parse does on the GBK conversion of the
        // same text.
        EXPECT_EQ(direct.parseUtf8(text), viaGbk.Parse(Utf8ToGbk(text))) << text;
        EXPECT_EQ(direct.GetText("t"), viaGbk.GetText("t")) << text;
        EXPECT_EQ(direct.GetText("n"), viaGbk.GetText("n")) << text;
        // Serialize is compared as well, so the whole tree matches and not only the two members
        // read.
        EXPECT_EQ(direct.Serialize(), viaGbk.Serialize()) << text;
    }
}

// One element's members read in one go give what reading each member path gives, in every case the one walk
// leaves to the member reads: a missing, null or scalar element, members that are objects or arrays, inherited
// names, names no member path holds, and a document whose support script has run.
TEST(JsonDocument, ElementTextsReadAsMemberPathsDo) {
    // Element 0 holds members whose names clash with the script's own (length, toJSONString), a
    // number too large to print plainly, null and both booleans, a name with a space, and
    // containers. Elements 1 to 4 are null, a number, a string and an array.
    const char* text = R"({"data":{"pageList":[
        {"title":"纯棉 \ud83d\ude00","zkPrice":39.9,"id":520000123456,"big":1e300,"t":true,"f":false,"z":null,
         "obj":{"x":1},"arr":[1,2],"length":7,"toJSONString":"own","a b":"spaced"},
        null, 5, "s", [1,2]]}})";
    const char* members[] = {"title", "zkPrice", "id", "big", "t", "f", "z", "missing", "obj", "arr",
                             "length", "constructor", "toString", "toJSONString", "a b", "", "0"};
    const size_t count = sizeof members / sizeof members[0];
    for (bool support : {false, true}) {
        // Indexes 9 and -1 lie outside the array.
        for (int index : {0, 1, 2, 3, 4, 9, -1}) {
            JsonDocument doc;
            ASSERT_TRUE(doc.parseUtf8(text));
            if (support) doc.HasMember("data");
            std::string texts[count];
            // Fills texts[i] with the text of members[i] of one element, for count names, in a
            // single walk.
            doc.elementTexts("data.pageList", index, members, count, texts);
            for (size_t i = 0; i < count; ++i) {
                const std::string path = "data.pageList[" + std::to_string(index) + "]." + members[i];
                EXPECT_EQ(texts[i], doc.GetText(path)) << path << (support ? " (support)" : "");
            }
        }
    }
    JsonDocument missing;
    ASSERT_TRUE(missing.Parse(R"({"data":{}})"));
    std::string texts[2];
    // Only the first two names are read; a missing array leaves both texts empty.
    missing.elementTexts("data.pageList", 0, members, 2, texts);
    EXPECT_EQ(texts[0], "");
    EXPECT_EQ(texts[1], "");
}

TEST(JsonDocument, TypeCodes) {
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"o":{"a":1},"arr":[1],"s":"x","n":2.5,"t":true,"z":null})"));
    // A boolean is Other, and a missing last member is Null, the same as a null value. A path past
    // a missing member is Other, the root is Object, and a helper method name is Other.
    struct Case {
        const char* path;
        int type;
    } cases[] = {
        {"o", JsonDocument::Object}, {"arr", JsonDocument::Array}, {"s", JsonDocument::String},
        {"n", JsonDocument::Number}, {"t", JsonDocument::Other},  {"z", JsonDocument::Null},
        {"gone", JsonDocument::Null}, {"gone.deeper", JsonDocument::Other}, {"", JsonDocument::Object},
        {"o.toJSONString", JsonDocument::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(doc.TypeOf(c.path), c.type) << c.path;
}

TEST(JsonDocument, RejectedTextsAndRoots) {
    struct Case {
        const char* text;
        bool parsed;
    } cases[] = {
        {"{\"a\":1}", true}, {"[1,2]", true},     {"\"s\"", true},     {"null", false},
        {"", false},         {"{\"a\":", false},  {"<html>500</html>", false},
        // JavaScript that is not JSON is data here, never code.
        {"(function(){while(true){}})()", false}, {"{a:1}", false},  {"da={evil:1}", false},
    };
    for (const Case& c : cases) {
        JsonDocument doc;
        EXPECT_EQ(doc.Parse(c.text), c.parsed) << c.text;
        // After a refused parse every read gives empty text and every count gives 0, so nothing of
        // the refused text is run or kept.
        if (!c.parsed) {
            EXPECT_EQ(doc.GetText("data.pageList[0].title"), "") << c.text;
            EXPECT_EQ(doc.Count("data.pageList"), 0) << c.text;
            EXPECT_EQ(doc.GetText("evil"), "") << c.text;
        }
    }
    JsonDocument arr;
    ASSERT_TRUE(arr.Parse(R"([{"title":"first"}])"));
    // With an array at the root, a path starts with an index.
    EXPECT_EQ(arr.GetText("[0].title"), "first");
    EXPECT_EQ(arr.Count("[0]"), 1);
}

// Each Parse replaces the whole document, including edits made with SetMember, and a refused parse
// leaves null behind.
TEST(JsonDocument, EveryParseStartsAfresh) {
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"a":1})"));
    doc.SetMember("left", "over");
    ASSERT_TRUE(doc.Parse(R"({"b":2})"));
    EXPECT_EQ(doc.GetText("left"), "");
    EXPECT_EQ(doc.GetText("a"), "");
    EXPECT_FALSE(doc.Parse("not json"));
    EXPECT_EQ(doc.GetText("b"), "");
    EXPECT_EQ(doc.Serialize(), "null");
}

TEST(JsonDocument, GbkTextsInAndOut) {
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(Gbk(R"({"标题":"纯棉T恤","e":"\ud83d\ude00x"})")));
    EXPECT_EQ(doc.GetText(Gbk("标题")), Gbk("纯棉T恤"));
    // ListKeys returns the number of keys and gives them in document order, in GBK.
    EXPECT_EQ(doc.GetText("e"), "?x"); // GBK has no emoji: one "?" for the one character
    std::vector<std::string> keys;
    EXPECT_EQ(doc.ListKeys("", keys), 2);
    EXPECT_EQ(keys, (std::vector<std::string>{Gbk("标题"), "e"}));
}

// The key list is cleared before filling, so "old" is gone. Only the exact helper name
// toJSONString is left out; a missing path returns 0 and an empty list.
TEST(JsonDocument, ListKeysHidesOnlyTheHelperMethods) {
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"a":1,"b":{"c":2},"toJSONString":3,"xparseJSON":4})"));
    std::vector<std::string> keys = {"old"};
    EXPECT_EQ(doc.ListKeys("", keys), 3);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "xparseJSON"}));
    EXPECT_EQ(doc.ListKeys("b", keys), 1);
    EXPECT_EQ(keys, (std::vector<std::string>{"c"}));
    EXPECT_EQ(doc.ListKeys("missing", keys), 0);
    EXPECT_TRUE(keys.empty());
}

// With true, the value is read as a literal, so "{k:[1,2]}" with an unquoted key becomes an object
// and empty text becomes {}. SetMemberNumber writes 0.1 + 0.2 as 0.3, and GetNumber of a string
// member gives 0.
TEST(JsonDocument, MembersAndElements) {
    JsonDocument doc;
    doc.SetMember("s", "text");
    doc.SetMember("o", "{k:[1,2]}", true);
    doc.SetMember("e", "", true);
    doc.SetMemberJson("j", R"({"q":"w"})");
    doc.SetMemberNumber("n", 0.1 + 0.2);
    EXPECT_EQ(doc.Serialize(), R"({"s":"text","o":{"k":[1,2]},"e":{},"j":{"q":"w"},"n":0.3})");
    EXPECT_DOUBLE_EQ(doc.GetNumber("n"), 0.3);
    EXPECT_EQ(doc.GetNumber("s"), 0);
    EXPECT_EQ(doc.GetJsonText("o.k"), "[1,2]");

    doc.SetMember("s", "it's"); // the quote breaks the request: rejected, nothing changes
    EXPECT_EQ(doc.GetText("s"), "text");

    EXPECT_TRUE(doc.HasMember("s"));
    EXPECT_FALSE(doc.HasMember("none"));
    doc.DeleteMember("s");
    EXPECT_FALSE(doc.HasMember("s"));

    // Append creates the array member when it is missing and adds at the end; with true, the text
    // is read as a value, so 7 is a number. GetElementText takes the index first and the path
    // second.
    doc.Append("x", "list");
    doc.Append("7", "list", true);
    EXPECT_EQ(doc.GetJsonText("list"), R"(["x",7])");
    EXPECT_EQ(doc.GetElementText(1, "list"), "7");
    EXPECT_EQ(doc.GetElementText(0, "list", true), "\"x\"");
    EXPECT_EQ(doc.GetElementText(0, "o.k"), "1");

    // GetElementDocument and GetSubDocument give copies of the value, not views, as the following
    // lines check for the sub-document.
    JsonDocument element = doc.GetElementDocument(1, "o.k");
    EXPECT_EQ(element.Serialize(), "2");
    JsonDocument sub = doc.GetSubDocument("o");
    sub.SetMember("added", "1");
    EXPECT_EQ(doc.GetText("o.added"), ""); // a sub-document is a copy of the value
    EXPECT_EQ(sub.Count("k"), 2);

    // ResetAs empties the document into the given kind. RemoveElement(1) shifts "c" down to index
    // 1.
    doc.ResetAs(JsonDocument::Array);
    doc.SetElement(0, "a");
    doc.SetElement(1, "2", true);
    doc.SetElement(2, "c");
    doc.RemoveElement(1);
    EXPECT_EQ(doc.Serialize(), R"(["a","c"])");
    doc.ResetAs(JsonDocument::Object);
    EXPECT_EQ(doc.Serialize(), "{}");
    // SetRoot without true stores a string, and with true it reads the text as a value. Clear
    // leaves an empty object, not null.
    doc.SetRoot("plain");
    EXPECT_EQ(doc.Serialize(), "\"plain\"");
    doc.SetRoot("[1]", true);
    EXPECT_EQ(doc.GetText("[0]"), "1");
    doc.Clear();
    EXPECT_EQ(doc.Serialize(), "{}");
}

// A copy shares the engine, so edits and Clear on either object show in the other.
TEST(JsonDocument, CopiesShareOneEngine) {
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"a":1})"));
    JsonDocument copy = doc;
    doc.SetMember("b", "2");
    EXPECT_EQ(copy.GetText("b"), "2");
    copy.Clear();
    EXPECT_EQ(doc.Serialize(), "{}");
}

// Every reader gets paths the walker cannot take or that are not valid script. The test passes
// only if no script error escapes any of them.
TEST(JsonDocument, ScriptErrorsNeverEscape) {
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"a":{"b":1}})"));
    const char* paths[] = {"", "a..b", "a[", ")", "a.b.c.d", "[0]", "a['b']", "throw 1", "a.b}{"};
    for (const char* p : paths) {
        doc.GetText(p);
        doc.GetText(p, true);
        doc.GetNumber(p);
        doc.Count(p);
        doc.TypeOf(p);
        std::vector<std::string> keys;
        doc.ListKeys(p, keys);
    }
    EXPECT_EQ(doc.GetText("a['b']"), "1"); // paths the walker does not take still reach the engine
    EXPECT_EQ(doc.GetText("a.b"), "1");
}

// The JSON fallback of the support script, run in an engine that has no JSON object of its own.
TEST(JsonSupportScript, FallbackParsesAndWritesJson) {
    // A fresh heap with its JSON object deleted, so the support script has to define its own
    // fallback.
    duk_context* ctx = duk_create_heap_default();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(duk_peval_string(ctx, "delete this.JSON"), 0);
    duk_pop(ctx);
    // On failure, the error value left on top of the stack is printed.
    ASSERT_EQ(duk_peval_string(ctx, JsonSupportScript()), 0) << duk_safe_to_string(ctx, -1);
    duk_pop(ctx);
    struct Case {
        const char* script;
        const char* result;
    } cases[] = {
        {"JSON.stringify(JSON.parse('{\"a\":[1,\"x\\\\n\",true,null],\"b\":{\"c\":-1.5e2}}'))",
         "{\"a\":[1,\"x\\n\",true,null],\"b\":{\"c\":-150}}"},
        {"JSON.stringify({q:'\"\\\\',u:undefined,f:function(){}})", "{\"q\":\"\\\"\\\\\"}"},
        {"JSON.stringify([1,[2]],null,1)", "[\n 1,\n [\n  2\n ]\n]"},
        {"try{JSON.parse('{a:1}');'parsed'}catch(e){'rejected'}", "rejected"},
        {"JSON.parse('\"\\\\u4e2d\"').charCodeAt(0)", "20013"},
        {"get__count([5,6,7])", "3"},
        {"({}).toJSONString()", "{}"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(duk_peval_string(ctx, c.script), 0) << c.script << ": " << duk_safe_to_string(ctx, -1);
        EXPECT_STREQ(duk_safe_to_string(ctx, -1), c.result) << c.script;
        // Each result is popped, so the stack stays balanced across the cases.
        duk_pop(ctx);
    }
    duk_destroy_heap(ctx);
}

// Nesting deeper than the limit is refused before the engine sees it; brackets inside strings do not count.
TEST(JsonDocument, NestingDepthLimit) {
    // Wraps inner in depth levels of {"a": ... } and closes each.
    auto nested = [](int depth, const std::string& inner) {
        std::string t;
        for (int i = 0; i < depth; ++i) t += "{\"a\":";
        t += inner;
        for (int i = 0; i < depth; ++i) t += "}";
        return t;
    };
    JsonDocument doc;
    EXPECT_TRUE(doc.Parse(nested(kMaxJsonDepth, "1")));
    // One more level through the inner array is past the limit, and the refused text leaves
    // nothing to count.
    EXPECT_FALSE(doc.Parse(nested(kMaxJsonDepth, "[1]")));
    EXPECT_EQ(doc.Count("a"), 0);
    EXPECT_FALSE(doc.Parse(std::string(100000, '[')));
    // Brackets inside a string, and the escaped quote after them, add no depth. The string reads
    // back as 1000 brackets plus one quote, which is 1001 bytes.
    EXPECT_TRUE(doc.Parse("{\"s\":\"" + std::string(1000, '[') + "\\\"\"}"));
    EXPECT_EQ(doc.GetText("s").size(), 1001u);
}
