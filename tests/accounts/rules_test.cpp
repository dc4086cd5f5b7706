// The account rules that need no server: quotes, forbidden characters, e-mail form, entry checks, the random
// key and the statements' exact shape.
#include "accounts/account_sql.h"
#include "accounts/account_texts.h"
#include "accounts/heartbeat.h"
#include "accounts/log_in.h"
#include "accounts/password.h"
#include "accounts/random_text.h"
#include "accounts/register.h"
#include "accounts/validation.h"
#include "text/encoding.h"

#include <gtest/gtest.h>

#include <set>

using namespace tk;

// The cases show that only the single quote (0x27) is removed. "a'b''c'" loses four quotes and
// becomes "abc", an all-quote text comes back empty, and double quotes and backticks stay.
TEST(StripQuotes, RemovesEverySingleQuoteOnly) {
    EXPECT_EQ(StripQuotes("a'b''c'"), "abc");
    EXPECT_EQ(StripQuotes("'''"), "");
    EXPECT_EQ(StripQuotes("x\"y`z"), "x\"y`z");
    // A GBK trail byte is never 0x27, so double-byte characters pass untouched.
    EXPECT_EQ(StripQuotes(Gbk("青'禾")), Gbk("青禾"));
}

// Expected rule: every sign in the list and every byte from 0x80 up counts as forbidden. A GBK
// character therefore always trips the check through its high lead byte. Letters, digits and the
// empty text do not.
TEST(HasForbiddenCharacter, EveryListedSignBlankAndHighByte) {
    const std::string signs = " !\"#$%&'()*+,-./:;<=>?@[\\]^_{}~";
    // Each sign sits between eight letters, so it is neither the first nor the last byte of the
    // text. The streamed char names the sign in a failure message.
    for (char c : signs) EXPECT_TRUE(HasForbiddenCharacter(std::string("abcd") + c + "efgh")) << c;
    // The counter is an int, not a char, so the loop can step past 0xFF and end. All 128 high
    // bytes are tried one at a time.
    for (int c = 0x80; c <= 0xFF; ++c) EXPECT_TRUE(HasForbiddenCharacter(std::string(1, static_cast<char>(c)))) << c;
    EXPECT_TRUE(HasForbiddenCharacter(Gbk("abc青禾")));
    EXPECT_TRUE(HasForbiddenCharacter(Gbk("abc，def"))); // full-width comma
    EXPECT_FALSE(HasForbiddenCharacter("AbCdEfGhIjKlMnOpQrStUvWxYz0123456789"));
    EXPECT_FALSE(HasForbiddenCharacter(""));
    // The list leaves "`" and "|" out.
    EXPECT_FALSE(HasForbiddenCharacter("ab`cd|ef"));
}

// Table of whole-text matches. The cases cover a leading, trailing or doubled dot in either part,
// a missing or doubled at sign, a domain without a dot, and surrounding blanks. The quotes around
// the streamed text make blanks visible in failure messages.
TEST(IsValidEmail, WholeTextMustMatch) {
    struct Case { const char* text; bool valid; };
    for (const Case& c : {
             Case{"user@example.com", true},
             Case{"first.last+tag-x@mail.example.co.uk", true},
             Case{"a_b@c-d.e_f", true},
             Case{"a@b.c", true},
             Case{"user@examplecom", false},    // no "." after the at sign
             Case{"user@@example.com", false},  // two at signs in a row
             Case{" user@example.com", false},  // blank in front
             Case{"user@example.com ", false},  // blank behind
             Case{"user@example.com\n", false}, // the anchor does not let a line end through
             Case{"user.@example.com", false},
             Case{".user@example.com", false},
             Case{"us..er@example.com", false},
             Case{"user@example..com", false},
             Case{"user@.example.com", false},
             Case{"@example.com", false},
             Case{"user@", false},
             Case{"", false},
             Case{"x y@example.com", false},
             Case{"a'b@example.com", false},
         })
        EXPECT_EQ(IsValidEmail(c.text), c.valid) << '"' << c.text << '"';
    // Non-ASCII letters are no word characters.
    EXPECT_FALSE(IsValidEmail(Gbk("青禾@example.com")));
}

// RandomFromCounter is the deterministic step. For a counter t it computes a 15-bit r, then low +
// r % (high - low + 1). The loop draws about 28,600 counters, each scaled by a fixed multiplier.
TEST(RandomInRange, StaysInsideItsBounds) {
    // The drawing step over counter values that reach every 15-bit r, including both ends.
    uint32_t seenLow = 0, seenHigh = 0;
    for (uint32_t t = 0; t < 200000; t += 7) {
        // Worked example with t = 0: r = (2531011 >> 16) & 0x7FFF = 38, so the result is 1 + 38 %
        // 3 = 3.
        uint32_t v = RandomFromCounter(t * 2654435761u, 1, 3);
        ASSERT_GE(v, 1u);
        ASSERT_LE(v, 3u);
        seenLow += v == 1;
        seenHigh += v == 3;
    }
    // Both ends must turn up at least once, which shows the span is inclusive: 3 - 1 + 1 = 3
    // possible values.
    EXPECT_GT(seenLow, 0u);
    EXPECT_GT(seenHigh, 0u);
    // RandomInRange keeps its own counter, so only its bounds can be asserted.
    for (int i = 0; i < 10000; ++i) {
        uint32_t v = RandomInRange(1, 3);
        ASSERT_TRUE(v >= 1 && v <= 3) << v;
    }
    // A high of 0 stands for 2147483647.
    for (uint32_t t = 0; t < 100000; t += 13) {
        // With high read as 2147483647, the span is 2147483647 - 2147480000 + 1 = 3648. Results
        // are 2147480000 + r % 3648, which never passes the cap.
        uint32_t v = RandomFromCounter(t * 40503u, 2147480000u, 0);
        ASSERT_GE(v, 2147480000u);
        ASSERT_LE(v, 2147483647u);
    }
    // When low equals high the span is 1, r % 1 is 0, and low itself comes back.
    EXPECT_EQ(RandomFromCounter(0, 5, 5), 5u);
    // The whole 32-bit range makes the span wrap to 0; that must not divide by it.
    EXPECT_LE(RandomFromCounter(12345, 0, 0xFFFFFFFFu), 0x7FFFu);
}

// Pins the exact step: r is bits 16 to 30 of t * 214013 + 2531011 in 32-bit unsigned arithmetic.
// The t = 0xFFFFFFFF case checks that the product wraps modulo 2^32.
TEST(RandomInRange, FollowsTheLinearCongruentialStep) {
    for (uint32_t t : {0u, 1u, 0xFFFFFFFFu, 123456789u}) {
        const uint32_t r = ((t * 214013u + 2531011u) >> 16) & 0x7FFFu;
        // Bounds 0 and 0 mean 0 to 2147483647, a span of 2^31. Because r < 2^15, r % 2^31 is r
        // itself.
        EXPECT_EQ(RandomFromCounter(t, 0, 0), r) << t;
        // The span here is 10. For t = 0, r = 38, so the result is 10 + 8 = 18.
        EXPECT_EQ(RandomFromCounter(t, 10, 19), 10u + r % 10u) << t;
    }
}

// With 2000 draws, each of the three classes (digits, capitals, small letters) is expected to
// appear. The set collects class numbers 0, 1 and 2.
TEST(RandomText, CharactersFromTheThreeClasses) {
    const std::string text = RandomText(2000);
    ASSERT_EQ(text.size(), 2000u);
    std::set<int> kinds;
    for (char c : text) {
        ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) << int(c);
        // Classification relies on ASCII order, where digits come before capitals and capitals
        // before small letters. The assert above has already excluded every other byte.
        kinds.insert(c <= '9' ? 0 : c <= 'Z' ? 1 : 2);
    }
    EXPECT_EQ(kinds.size(), 3u);
    EXPECT_EQ(RandomText(0), "");
}

// The cases show that a leading number is read and compared with 1. A leading blank is skipped,
// trailing text as in "1abc" is ignored, and text with no leading number such as "x1" reads as not
// frozen. "1.00000001" is 1e-8 away and counts as frozen, while "1.001" is 1e-3 away and does not.
TEST(FrozenFlag, WithinATenMillionthOfOne) {
    struct Case { const char* cell; bool frozen; };
    for (const Case& c : {Case{"1", true}, Case{"1.0", true}, Case{" 1", true}, Case{"1.00000001", true},
                          Case{"0.99999999", true}, Case{"1abc", true}, Case{"0", false}, Case{"", false},
                          Case{"2", false}, Case{"yes", false}, Case{"1.001", false}, Case{"-1", false},
                          Case{"x1", false}})
        EXPECT_EQ(IsFrozenFlag(c.cell), c.frozen) << '"' << c.cell << '"';
}

// The statements are compared byte for byte, including the double blank after "update" and before
// "where". Ids go in unquoted, while texts go in single quotes exactly as given.
TEST(AccountStatements, ExactShape) {
    using namespace accounts;
    EXPECT_EQ(LogInQuery("abcdefgh", "pw123456"),
              "select * from users where username='abcdefgh' and password='pw123456'");
    EXPECT_EQ(UserByIdQuery("17"), "select * from users where id=17");
    // Going online writes ip, zx = 1 and zxkey in a single statement. Going offline only resets
    // zx.
    EXPECT_EQ(MarkOnlineStatement("10.0.0.1", "KEY", "17"),
              "update  users set `ip`='10.0.0.1',`zx`=1,`zxkey`='KEY' where id=17");
    EXPECT_EQ(MarkOfflineStatement("17"), "update  users set `zx`=0  where id=17");
    EXPECT_EQ(AccountExistsQuery("abc"), "select * from users where username='abc'");
    EXPECT_EQ(EmailExistsQuery("a@b.c"), "select * from users where email='a@b.c'");
    // The registration time is passed as a number but written as quoted text.
    EXPECT_EQ(RegisterStatement("abcdefgh", "pw123456", "a@b.c", "127.0.0.1", 1765000000),
              "INSERT INTO users (`username`,`password`,`email`,`ip`,`zctime`) VALUES "
              "('abcdefgh','pw123456','a@b.c','127.0.0.1','1765000000')");
    EXPECT_EQ(RecoverQuery("abc", "a@b.c"), "select * from users where username='abc' and email='a@b.c'");
    EXPECT_EQ(PasswordUpdateStatement("newpass1", "17"), "update  users set `password`='newpass1'  where id=17");
}

// The entry checks in their order: the first failing one names the outcome.
TEST(RegisterEntryCheck, RulesInOrder) {
    using R = RegisterOutcome;
    // One valid address is shared by the later cases, so each of them fails only on the field it
    // tests.
    const std::string mail = "user@example.com";
    // An expected value of nullopt means every check passed.
    struct Case { std::string account, password, email; std::optional<R> expected; };
    // Order shown: each field's emptiness first (account, password, email). Then account forbidden
    // before account length (8 to 20), then password forbidden before length (8 to 20), then the
    // e-mail. Addresses of 29 and 30 characters pass and 31 fails. The full-width sign makes 8
    // characters but 9 GBK bytes, and it fails as forbidden first.
    const std::vector<Case> cases = {
        {"", "", "", R::AccountEmpty},
        {"abcdefgh", "", "", R::PasswordEmpty},
        {"abcdefgh", "12345678", "", R::EmailEmpty},
        {"abcdefgh", "12345678", mail, std::nullopt},
        {"ABCdef12", "Pass1234", mail, std::nullopt},
        {"abcdefg", "12345678", mail, R::AccountFormat},           // 7
        {"abcdefghijklmnopqrst", "12345678", mail, std::nullopt},  // 20
        {"abcdefghijklmnopqrstu", "12345678", mail, R::AccountFormat},
        {"abcd efgh", "12345678", mail, R::AccountForbidden},
        {"abcd_efgh", "12345678", mail, R::AccountForbidden},
        {"abcd~efgh", "12345678", mail, R::AccountForbidden},
        {"abcd{efgh", "12345678", mail, R::AccountForbidden},
        {"abcd>efgh", "12345678", mail, R::AccountForbidden},
        {Gbk("abcd青efgh"), "12345678", mail, R::AccountForbidden},
        {"ab_", "x", "y", R::AccountForbidden},                    // forbidden is checked before length
        {"abcdefgh", "1234567", mail, R::PasswordFormat},
        {"abcdefgh", Gbk("1234567！"), mail, R::PasswordForbidden}, // full-width symbol, 8 characters
        {"abcdefgh", "1234 5678", mail, R::PasswordForbidden},
        {"abcdefgh", "p'ssword", mail, R::PasswordForbidden},
        {"abcdefgh", "123456789012345678901", mail, R::PasswordFormat},
        {"abcdefgh", "12345678", "user@examplecom", R::EmailInvalid},
        {"abcdefgh", "12345678", "user@@example.com", R::EmailInvalid},
        {"abcdefgh", "12345678", " user@example.com", R::EmailInvalid},
        {"abcdefgh", "12345678", "a.b+c-d@x.y.z", std::nullopt},
        {"abcdefgh", "12345678", "abcdefghijklmnopqrstuvwx@b.cd", std::nullopt},  // 29
        {"abcdefgh", "12345678", "abcdefghijklmnopqrstuvwxy@b.cd", std::nullopt}, // 30
        {"abcdefgh", "12345678", "abcdefghijklmnopqrstuvwxyz@b.cd", R::EmailInvalid},
    };
    // The account and password are converted from GBK so failure messages print readably.
    for (const Case& c : cases)
        EXPECT_EQ(RegisterEntryCheck(c.account, c.password, c.email), c.expected)
            << GbkToUtf8(c.account) << " / " << GbkToUtf8(c.password) << " / " << c.email;
}

// Order shown: emptiness of old, new and confirm. Then new-password forbidden characters before
// its length, then the exact comparison with the confirmation. The old password is only checked
// for being empty.
TEST(ChangePasswordEntryCheck, RulesInOrder) {
    using C = ChangePasswordOutcome;
    struct Case { std::string oldPw, newPw, confirm; std::optional<C> expected; };
    const std::vector<Case> cases = {
        {"", "", "", C::OldEmpty},
        {"old", "", "", C::NewEmpty},
        {"old", "newpass1", "", C::ConfirmEmpty},
        {"old", "new pass", "x", C::NewForbidden},
        {"old", Gbk("新密码12345"), "x", C::NewForbidden},
        {"old", "newpas1", "newpas1", C::NewFormat},          // 7
        {"old", "newpass1", "NEWPASS1", C::ConfirmDiffers},   // letter case counts
        {"old", "newpass1", "newpass1 ", C::ConfirmDiffers},
        {"old", "newpass1", "newpass1", std::nullopt},
        {"o'd", "newpass1", "newpass1", std::nullopt},        // the old one is compared, not validated
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChangePasswordEntryCheck(c.oldPw, c.newPw, c.confirm), c.expected) << c.newPw << " / " << c.confirm;
}

// messageFor maps each outcome to text, caption and icon. A successful log-in has no text.
TEST(AccountMessages, IconsCaptionsAndTheRecoveredPassword) {
    EXPECT_EQ(messageFor(LogInOutcome::Frozen).icon, MessageIcon::Error);
    EXPECT_EQ(messageFor(LogInOutcome::AccountEmpty).text, Gbk("请输入你的青禾账号！"));
    EXPECT_TRUE(messageFor(LogInOutcome::Success).text.empty());

    const Message elsewhere = messageFor(OnlineCheck::KeyDifferent);
    EXPECT_EQ(elsewhere.caption, Gbk("异地登录"));
    EXPECT_EQ(elsewhere.icon, MessageIcon::Error);
    EXPECT_EQ(messageFor(OnlineCheck::KeyEmpty).caption, Gbk("警告"));
    EXPECT_EQ(messageFor(OnlineCheck::NetworkGone).icon, MessageIcon::None);
    EXPECT_TRUE(messageFor(OnlineCheck::NoSingleRow).caption.empty());
    // A different key leaves the online flag set. Only KeyEmpty among these clears it.
    EXPECT_FALSE(ClearsOnlineFlag(OnlineCheck::KeyDifferent));
    EXPECT_TRUE(ClearsOnlineFlag(OnlineCheck::KeyEmpty));

    EXPECT_EQ(messageFor(RegisterOutcome::AccountExists).icon, MessageIcon::Warning);
    EXPECT_EQ(messageFor(RegisterOutcome::Failed).icon, MessageIcon::Error);

    // The recovered password is shown inside brackets as given, with its blanks untrimmed.
    const Message shown = messageFor(RecoverResult{RecoverOutcome::Success, " pw 1234 "});
    EXPECT_EQ(shown.text, Gbk("你的登录密码为[ pw 1234 ]，赶快登录呦！"));
    EXPECT_EQ(messageFor(ChangePasswordOutcome::Success).icon, MessageIcon::Information);
    EXPECT_EQ(messageFor(ChangePasswordOutcome::Failed).icon, MessageIcon::Warning);
}

// The heartbeat's decisions without a window: what each check's ending asks of the window, and that checks
// arriving after an ending (their workers were already on the way) change nothing.
TEST(HeartbeatDecision, EachEndingAndTheChecksThatComeAfterIt) {
    using K = HeartbeatStep::Kind;
    struct Case {
        OnlineCheck check;
        K kind;
        bool ownedByMainWindow;
        bool clearsFlag;
    };
    const Case cases[] = {
        {OnlineCheck::KeyEqual, K::Rearm, false, false},
        {OnlineCheck::NetworkGone, K::End, false, true},
        {OnlineCheck::NoSingleRow, K::End, false, true},
        {OnlineCheck::KeyEmpty, K::End, true, true},
        {OnlineCheck::KeyDifferent, K::End, true, false}, // the flag is the other client's
    };
    for (const Case& c : cases) {
        // A fresh decision for each case, so one case's ending cannot leak into the next.
        HeartbeatDecision decision;
        // A good check first shows that KeyEqual only re-arms and never ends the heartbeat.
        const HeartbeatStep first = decision.onCheck(OnlineCheck::KeyEqual);
        EXPECT_EQ(first.kind, K::Rearm);
        const HeartbeatStep step = decision.onCheck(c.check);
        EXPECT_EQ(step.kind, c.kind) << static_cast<int>(c.check);
        EXPECT_EQ(step.messageOwnedByMainWindow, c.ownedByMainWindow) << static_cast<int>(c.check);
        EXPECT_EQ(step.clearOnlineFlag, c.clearsFlag) << static_cast<int>(c.check);
        // The step carries the same text messageFor gives for that check.
        EXPECT_EQ(step.message.text, messageFor(c.check).text);
        if (c.kind == K::Rearm) continue;
        // After an End, ending() reports true and every later check returns Ignore.
        EXPECT_TRUE(decision.ending());
        // A second ending, or a good check that was already on its way, has nothing left to say.
        for (OnlineCheck late : {OnlineCheck::KeyDifferent, OnlineCheck::KeyEqual})
            EXPECT_EQ(decision.onCheck(late).kind, K::Ignore) << static_cast<int>(c.check);
    }
}
