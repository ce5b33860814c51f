// The user list file and the log-in dialog's checks.
#include "shell/user_list.h"

#include "platform/code_page.h"
#include "platform/confined_folders.h"
#include "platform/message_box.h"
#include "platform/password.h"
#include "shell/console_log.h"
#include "shell/log_in.h"
#include "shell/phon_var.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

namespace qrv {
namespace {

// Built on the first call and then shared by the tests below. Being static, it outlives the lists
// and log-in cores that are given a reference to it.
const CodePage& Cp1251() {
    static CodePage page("WINDOWS-1251");
    return page;
}

std::string Repeat(const std::string& piece, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// Splits at CRLF and leaves the CRLF out of the pieces. After a closing CRLF the position equals
// the text's size, so no empty last line is added: a file of two users gives four lines, with
// names at even indexes and passwords at odd ones.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// Hands over the bytes with their length rather than as a C string, so control bytes and damaged
// input reach the parser as they stand.
ParsedUserList Parse(const std::string& text) {
    return ParseUserList(reinterpret_cast<const uint8_t*>(text.data()), text.size(), Cp1251());
}

TEST(UserRecordTest, TheByteLayout) {
    // k = 2, so every text byte is stored minus byte 2 (7); "^" pads to byte 104.
    std::string record = EncodeRecord("Ann", 2, {3, 7, 1, 9});
    // The first byte is k = 02 and the next four are the noise. k selects the second noise byte,
    // 07, as the shift: "A" 41 becomes 3A, "n" 6E becomes 67 and the padding "^" 5E becomes 57.
    // With 5 leading bytes, 3 of text and 97 of padding the record has 105 bytes, or 210 digits.
    EXPECT_EQ(record,
              "0203070109"
              "3A6767" +
                  Repeat("57", 97));
    EXPECT_EQ(DecodeRecord(record), "Ann");
    // Lower-case digits read the same.
    std::string lower = record;
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(DecodeRecord(lower), "Ann");
    // Bytes below the shift wrap around modulo 256, both ways.
    std::string low = EncodeRecord(std::string("\x03 \xFF", 3), 4, {1, 1, 1, 9});
    // Digit 10 is where the text starts, after the five leading bytes. Here k = 4 picks the shift
    // 9: 03 - 9 wraps to FA, 20 - 9 is 17 and FF - 9 is F6.
    EXPECT_EQ(low.substr(10, 6), "FA17F6");
    EXPECT_EQ(DecodeRecord(low), std::string("\x03 \xFF", 3));
    // Drawn at random, k and the noise stay in their ranges.
    for (int i = 0; i < 50; ++i) {
        std::string random = ScrambleText("x");
        int k = std::stoi(random.substr(0, 2), nullptr, 16);
        // k must name one of the four noise bytes, hence 1 to 4. The noise must not be 0 either,
        // since a shift of 0 would store the text unchanged.
        EXPECT_TRUE(k >= 1 && k <= 4) << random;
        for (int b = 1; b <= 4; ++b) {
            // Byte b of the record stands at digit 2 * b, as two hexadecimal digits.
            int noise = std::stoi(random.substr(2 * b, 2), nullptr, 16);
            EXPECT_TRUE(noise >= 1 && noise <= 9) << random;
        }
        EXPECT_EQ(DecodeRecord(random), "x");
    }
}

TEST(UserRecordTest, TheLongestTextAndWhatDoesNotFit) {
    // 99 bytes is the limit because 5 + 99 leaves one of the 105 bytes for the "^" that ends the
    // text. A hundredth byte would take that place.
    const std::string longest(99, 'n');
    EXPECT_EQ(DecodeRecord(ScrambleText(longest)), longest);
    EXPECT_THROW(EncodeRecord(std::string(100, 'n'), 1, {1, 1, 1, 1}), std::invalid_argument);
    // A "^" inside the text would be read back as its end, so encoding refuses it instead of
    // shortening the text silently.
    EXPECT_THROW(EncodeRecord("a^b", 1, {1, 1, 1, 1}), std::invalid_argument);
}

TEST(UserRecordTest, DamagedRecords) {
    const std::string good = EncodeRecord("Ann", 1, {5, 5, 5, 5});
    // The cases go from the outer form to the content. "G" replaces one digit, so the length is
    // still right and the digit check has to catch it. "69" is 105, one past the last byte index
    // 104. The last case uses k = 1 with a shift of 0, so its "41" bytes stand for themselves.
    struct Case {
        std::string hex;
        std::string why;
    } cases[] = {
        {"", "not a record of 210 hexadecimal digits"},
        {good.substr(1), "not a record of 210 hexadecimal digits"},
        {good + "00", "not a record of 210 hexadecimal digits"},
        {"G" + good.substr(1), "not hexadecimal"},
        {"69" + good.substr(2), "its key points outside the record"},
        // 100 text bytes without "^": a name over 99 bytes
        {"0100000000" + Repeat("41", 100), "a text over 99 bytes"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(DecodeRecord(c.hex, &why), std::nullopt) << c.hex;
        EXPECT_EQ(why, c.why) << c.hex;
    }
}

// A password line may hold either form, so the two must be told apart by the text alone. The last
// check shows that the "$argon2id$" prefix is not enough: a space in the entry rules it out.
TEST(UserRecordTest, HashedEntriesAreNeverRecords) {
    std::string hash = HashPassword("secret");
    EXPECT_TRUE(IsHashedEntry(hash));
    EXPECT_FALSE(DecodeRecord(hash).has_value());
    EXPECT_FALSE(IsHashedEntry(EncodeRecord("secret", 1, {1, 2, 3, 4})));
    EXPECT_FALSE(IsHashedEntry("$argon2id$ with a space"));
}

TEST(UserNameTest, TheChecksInTheirOrder) {
    const std::vector<std::string> existing = {"Ann", "анна"};
    // Length is counted in characters of the code page and not in UTF-8 bytes: 99 times "я" is 198
    // bytes in UTF-8 and still passes. Names that differ only in letter case count as the same, in
    // Cyrillic too, whereas the trailing space in "Ann " makes it a different name. Dots and
    // slashes are refused because the name becomes a folder name.
    struct Case {
        std::string name;
        NameCheck result;
    } cases[] = {
        {"", NameCheck::Empty},
        {std::string(99, 'b'), NameCheck::Ok},
        {std::string(100, 'b'), NameCheck::TooLong},
        {Repeat("я", 99), NameCheck::Ok},
        {Repeat("я", 100), NameCheck::TooLong},
        {"John_Smith 2", NameCheck::Ok},
        {"Иван Петров", NameCheck::Ok},
        {"Алёна", NameCheck::Ok},  // ё and Ё stand below 192 in Windows-1251
        {"Пётр ЁЖИКОВ", NameCheck::Ok},
        {"a\u00A0b", NameCheck::BadCharacter},  // the no-break space (0xA0) is no letter
        {"a\u2116", NameCheck::BadCharacter},   // "№" (0xB9) neither
        {"a^b", NameCheck::BadCharacter},
        {"a[b", NameCheck::BadCharacter},
        {"a`b", NameCheck::BadCharacter},
        {"..", NameCheck::BadCharacter},
        {"../etc", NameCheck::BadCharacter},
        {"a/b", NameCheck::BadCharacter},
        {"a\\b", NameCheck::BadCharacter},
        {"tab\there", NameCheck::BadCharacter},
        {"bell\x07", NameCheck::BadCharacter},
        {"smile \xF0\x9F\x98\x80", NameCheck::BadCharacter},  // not in the code page
        {"\xFF\xFE", NameCheck::BadCharacter},                // not UTF-8
        {"ANN", NameCheck::Exists},
        {"АННА", NameCheck::Exists},
        {"Ann ", NameCheck::Ok},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckNewUserName(c.name, existing, Cp1251()), c.result) << c.name;
}

TEST(UserListFileTest, RoundTripInTheCodePage) {
    std::vector<UserEntry> users = {{"Анна", HashPassword("один")}, {"Bob", HashPassword("two")}};
    std::string text = FormatUserList(users, Cp1251());
    std::vector<std::string> lines = LinesOf(text);
    ASSERT_EQ(lines.size(), 4u);
    // The name is stored in Windows-1251 bytes.
    EXPECT_EQ(DecodeRecord(lines[0]), "\xC0\xED\xED\xE0");
    EXPECT_EQ(lines[1], users[0].password);
    ParsedUserList parsed = Parse(text);
    EXPECT_TRUE(parsed.badLines.empty());
    ASSERT_EQ(parsed.users.size(), 2u);
    EXPECT_EQ(parsed.users[0].name, "Анна");
    EXPECT_EQ(parsed.users[1].name, "Bob");
    EXPECT_EQ(parsed.users[1].password, users[1].password);
    // An entry of the old form not yet hashed is written as it was read;
    // one that is neither a hash nor a record never is.
    const std::string old = ScrambleText("pw");
    EXPECT_EQ(LinesOf(FormatUserList({{"Old", old}}, Cp1251()))[1], old);
    EXPECT_THROW(FormatUserList({{"Odd", "pw"}}, Cp1251()), std::invalid_argument);
}

// Lines are read in pairs, and the text damages one half of a pair at a time to show where reading
// picks up again. The trailing numbers are the file's line numbers, which the messages must
// repeat.
TEST(UserListFileTest, DamagedLinesAreLeftOutAndTheGoodPairsKept) {
    const std::string hashA = HashPassword("a");
    std::string text;
    text += ScrambleText("Ann") + "\r\n" + hashA + "\r\n";                         // 1, 2
    text += ScrambleText("Lost").substr(3) + "\r\n" + ScrambleText("x") + "\r\n";  // 3, 4
    text += ScrambleText("Bob") + "\n" + ScrambleText("old") + "\n";               // 5, 6 (LF only)
    text += HashPassword("orphan") + "\r\n";                                       // 7
    text += ScrambleText("../etc") + "\r\n" + hashA + "\r\n";                      // 8, 9
    text += ScrambleText("Карл") + "\r\n" + "$argon2id$\x01" + "\r\n";             // 10, 11
    text += ScrambleText("Dan") + "\r\n" + hashA + "\r\n";                         // 12, 13
    // The name is followed by an empty line, which counts as a missing password and not as an
    // empty one.
    text += ScrambleText("Eve") + "\r\n\r\n";                                      // 14, then an empty end
    ParsedUserList parsed = Parse(text);
    // Bob is kept although his lines end in LF alone and his password is in the old form.
    ASSERT_EQ(parsed.users.size(), 3u);
    EXPECT_EQ(parsed.users[0].name, "Ann");
    EXPECT_EQ(parsed.users[1].name, "Bob");
    EXPECT_EQ(parsed.users[2].name, "Dan");
    ASSERT_EQ(parsed.badLines.size(), 5u);
    EXPECT_EQ(parsed.badLines[0],
              "line 3: name not a record of 210 hexadecimal digits; its password line skipped with it");
    EXPECT_EQ(parsed.badLines[1], "line 7: a password entry without its name");
    EXPECT_EQ(parsed.badLines[2],
              "line 8: a name that cannot be a folder name; its password line skipped with it");
    EXPECT_EQ(
        parsed.badLines[3],
        "line 11: password entry not a record of 210 hexadecimal digits; its name line skipped with it");
    EXPECT_EQ(parsed.badLines[4], "line 14: a name without its password line");
}

// Gives each test its own folder, settings and recorder of message boxes, so that no dialog opens
// and the texts can be compared. Members are destroyed in reverse order: the installed boxes go
// before the recorder they were given, and the folder goes last.
struct LogInFixture : ::testing::Test {
    void SetUp() override {
        store.options.TempDir = state.Path() + "/";
        store.options.UseLogIn = true;
        store.options.StatFile = "stat.ini";
    }
    std::string UsersFile() const { return state.File("Users.dat"); }
    // A list as an earlier version wrote it: every line a scrambled record.
    void WriteOldList() const {
        // The texts are scrambled from Windows-1251 bytes, as they stand in a file. Ann becomes
        // user 0 with "Secret", and the second user has index 1.
        state.Write("Users.dat", ScrambleText("Ann") + "\r\n" + ScrambleText("Secret") + "\r\n" +
                                     ScrambleText("\xC1\xEE\xF0\xE8\xF1") + "\r\n" +      // Борис
                                     ScrambleText("\xEF\xE0\xF0\xEE\xEB\xFC") + "\r\n");  // пароль
    }
    test::TempFolder state;
    TPhonVar store;
    RecordingBoxes boxes;
    ScopedBoxes installed{boxes};
};

TEST_F(LogInFixture, AnOldListLogsInAndComesOutHashed) {
    WriteOldList();
    TLogInCore core(store, Cp1251());
    core.LoadUsers(UsersFile());
    ASSERT_EQ(core.Users().Count(), 2u);
    EXPECT_EQ(core.Users().Name(1), "Борис");
    // Letter case counts; a wrong password lets the user try again.
    EXPECT_FALSE(core.LogIn(1, "ПАРОЛЬ"));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Wrong password");
    EXPECT_FALSE(core.MayClose);
    EXPECT_EQ(store.CurrentUser, "");
    EXPECT_TRUE(core.LogIn(1, "пароль"));
    EXPECT_TRUE(core.MayClose);
    EXPECT_EQ(store.CurrentUser, "Борис");
    core.FinishUpgrade();  // the entries are hashed off the main loop
    EXPECT_TRUE(std::filesystem::is_directory(state.File("Борис")));
    EXPECT_EQ(store.UserPath("stat.ini", false), state.File("Борис/stat.ini"));
    // His folder and the list are his alone.
    struct stat info {};
    ASSERT_EQ(::stat(state.File("Борис").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(UsersFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // Saved: every password line is a hash, and the same passwords still work.
    std::vector<std::string> lines = LinesOf(test::ReadFile(UsersFile()));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(IsHashedEntry(lines[1]));
    EXPECT_TRUE(IsHashedEntry(lines[3]));
    TUserList reread(Cp1251());
    reread.Load(UsersFile());
    ASSERT_EQ(reread.Count(), 2u);
    EXPECT_FALSE(reread.HasOldEntries());
    EXPECT_TRUE(reread.PasswordMatches(0, "Secret"));
    EXPECT_FALSE(reread.PasswordMatches(0, "secret"));
    EXPECT_TRUE(reread.PasswordMatches(1, "пароль"));
}

// The dialog's log-in and create buttons: the password's hash runs off the
// main loop, the answer comes on the main loop, and meanwhile the core is
// busy.
TEST_F(LogInFixture, TheButtonsAnswerOnTheMainLoop) {
    WriteOldList();
    TLogInCore core(store, Cp1251());
    core.LoadUsers(UsersFile());
    std::optional<int> created;
    core.Register("Вера", "пw1", "пw1", [&](int index) { created = index; });
    EXPECT_TRUE(core.Busy());
    EXPECT_FALSE(created.has_value());
    core.Settle();
    EXPECT_FALSE(core.Busy());
    EXPECT_EQ(created, 2);
    std::optional<bool> in;
    core.LogIn(2, "wrong", [&](bool loggedIn) { in = loggedIn; });
    EXPECT_FALSE(in.has_value());
    core.Settle();
    EXPECT_EQ(in, false);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Wrong password");
    core.LogIn(2, "пw1", [&](bool loggedIn) { in = loggedIn; });
    core.Settle();
    EXPECT_EQ(in, true);
    EXPECT_EQ(store.CurrentUser, "Вера");
    // Nobody chosen: the message at once, no wait.
    core.LogIn(-1, "", [&](bool loggedIn) { in = loggedIn; });
    EXPECT_EQ(in, false);
    EXPECT_FALSE(core.Busy());
}

// A list of many users of an earlier version: their entries are hashed a
// few at a time and kept an eighth at a time; stopped (the program ends),
// the upgrade keeps what it has done, and every user still logs in.
TEST_F(LogInFixture, AStoppedUpgradeKeepsWhatItHashed) {
    constexpr int kUsers = 200;
    std::string text;
    for (int i = 0; i < kUsers; ++i)
        text += ScrambleText("user" + std::to_string(i)) + "\r\n" + ScrambleText("pw" + std::to_string(i)) +
                "\r\n";
    state.Write("Users.dat", text);
    TUserList list(Cp1251()), before(Cp1251());
    list.Load(UsersFile());
    before.Load(UsersFile());
    std::stop_source stop;
    // Stopped once the first eighth is kept.
    std::thread watcher([&] {
        while (test::ReadFile(UsersFile()).find("$argon2") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stop.request_stop();
    });
    list.Upgrade(stop.get_token());
    watcher.join();
    TUserList reread(Cp1251());
    reread.Load(UsersFile());
    ASSERT_EQ(reread.Count(), static_cast<size_t>(kUsers));
    const std::vector<std::string> lines = LinesOf(test::ReadFile(UsersFile()));
    const auto hashed =
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return IsHashedEntry(l); });
    EXPECT_GT(hashed, 0);
    EXPECT_LT(hashed, kUsers);
    EXPECT_TRUE(IsHashedEntry(reread.Entry(0).password));
    EXPECT_TRUE(reread.PasswordMatches(0, "pw0"));
    EXPECT_FALSE(IsHashedEntry(reread.Entry(kUsers - 1).password));
    EXPECT_TRUE(reread.PasswordMatches(kUsers - 1, "pw" + std::to_string(kUsers - 1)));
    // A list read before the upgrade keeps its hashes when it saves.
    before.Save();
    EXPECT_EQ(LinesOf(test::ReadFile(UsersFile()))[1], lines[1]);
    EXPECT_TRUE(before.PasswordMatches(0, "pw0"));
}

// An upgrade under way keeps no button of the dialog waiting: a new user
// logs in while the entries of two hundred others are being hashed.
TEST_F(LogInFixture, TheUpgradeKeepsNoButtonWaiting) {
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += ScrambleText("user" + std::to_string(i)) + "\r\n" + ScrambleText("pw" + std::to_string(i)) +
                "\r\n";
    state.Write("Users.dat", text);
    TLogInCore core(store, Cp1251());
    core.LoadUsers(UsersFile());
    ASSERT_EQ(core.Register("Вера", "пw1", "пw1"), 200);  // the upgrade starts
    std::optional<bool> in;
    core.LogIn(200, "пw1", [&](bool loggedIn) { in = loggedIn; });
    core.Settle();
    EXPECT_EQ(in, true);
    const std::vector<std::string> lines = LinesOf(test::ReadFile(UsersFile()));
    EXPECT_LT(
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return IsHashedEntry(l); }), 150)
        << "the log-in waited for the upgrade";
}

TEST_F(LogInFixture, ACreatedUserHashesTheOldEntriesOfOthers) {
    WriteOldList();
    TLogInCore core(store, Cp1251());
    core.LoadUsers(UsersFile());
    EXPECT_EQ(core.Register("Вера", "пw1", "пw1"), 2);
    core.FinishUpgrade();
    std::string file = test::ReadFile(UsersFile());
    std::vector<std::string> lines = LinesOf(file);
    ASSERT_EQ(lines.size(), 6u);
    for (size_t i = 1; i < lines.size(); i += 2) EXPECT_TRUE(IsHashedEntry(lines[i])) << i;
    for (size_t i = 0; i < lines.size(); i += 2) EXPECT_TRUE(DecodeRecord(lines[i]).has_value()) << i;
    EXPECT_EQ(file.find("пw1"), std::string::npos);
    // Created, not logged in: he still gives his password.
    EXPECT_EQ(store.CurrentUser, "");
    EXPECT_TRUE(core.LogIn(2, "пw1"));
    EXPECT_EQ(store.CurrentUser, "Вера");
}

TEST_F(LogInFixture, AHashWithOtherLimitsIsHashedAgainAtLogIn) {
    char weak[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str(weak, "pw", 2, crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN), 0);
    state.Write("Users.dat", ScrambleText("Ann") + "\r\n" + weak + "\r\n");
    TLogInCore core(store, Cp1251());
    core.LoadUsers(UsersFile());
    EXPECT_TRUE(core.LogIn(0, "pw"));
    core.FinishUpgrade();
    std::vector<std::string> lines = LinesOf(test::ReadFile(UsersFile()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1], weak);
    EXPECT_FALSE(NeedsRehash(lines[1]));
    EXPECT_TRUE(VerifyPassword(lines[1], "pw"));
}

TEST_F(LogInFixture, TheCreateChecksAndTheirMessages) {
    store.options.LabelUNOSS = "only letters";
    TLogInCore core(store, Cp1251());
    core.LoadUsers(UsersFile());  // no file yet: an empty list
    EXPECT_EQ(core.Users().Count(), 0u);
    // An index of -1 means that no user is chosen. It is answered with a message and not used as
    // an index.
    EXPECT_EQ(core.LogIn(-1, ""), false);
    EXPECT_EQ(core.Register("", "p", "p"), -1);
    EXPECT_EQ(core.Register(std::string(100, 'a'), "p", "p"), -1);
    EXPECT_EQ(core.Register("../x", "p", "p"), -1);
    EXPECT_EQ(core.Register("Ann", "p", "P"), -1);
    // None of the four refusals above may have written a list.
    EXPECT_FALSE(std::filesystem::exists(UsersFile()));
    EXPECT_EQ(core.Register("Ann", "p", "p"), 0);
    EXPECT_EQ(core.Register("aNN", "q", "q"), -1);
    std::vector<std::string> texts;
    // Six calls were refused and six texts are expected, in call order. The one successful
    // Register between them shows no box. The bad-character text comes from the LabelUNOSS option
    // set above.
    for (const MessageBoxRequest& box : boxes.shown) texts.push_back(box.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Choose user", "User name must have 1 symbol at less",
                                               "User name must have less then 100 symbols", "only letters",
                                               "Password dont match", "User exists"}));
    // Creating a user does not let the dialog close; Exit does so without a log-in.
    EXPECT_FALSE(core.MayClose);
    core.Exit();
    EXPECT_TRUE(core.MayClose);
}

// Two copies of the program with the log-in window open at once: each read
// the list when it started, and neither loses the other's new users.
TEST_F(LogInFixture, TwoCopiesCreatingUsersKeepEachOthersUsers) {
    WriteOldList();
    // Both cores work on the same file, but each has its own list in memory.
    TLogInCore first(store, Cp1251()), second(store, Cp1251());
    first.LoadUsers(UsersFile());
    second.LoadUsers(UsersFile());
    EXPECT_EQ(first.Register("Вера", "a1", "a1"), 2);
    // The second core had read two users, so an index of 3 shows that Register takes in the file's
    // present users before it adds its own.
    EXPECT_EQ(second.Register("Глеб", "b2", "b2"), 3);   // after Вера, whom it had not read
    EXPECT_EQ(second.Register("вера", "c3", "c3"), -1);  // taken in the other copy
    EXPECT_EQ(boxes.shown.back().text, "User exists");
    // At the same moment, each on its own thread: every name arrives once.
    std::thread one([&] {
        // The names are new in both threads, so no call should be refused. Each thread uses its
        // own core, and the list file is where they meet.
        for (int i = 0; i < 4; ++i) first.Register("Один" + std::string(1, char('a' + i)), "p", "p");
    });
    std::thread two([&] {
        for (int i = 0; i < 4; ++i) second.Register("Два" + std::string(1, char('a' + i)), "p", "p");
    });
    one.join();
    two.join();
    TUserList reread(Cp1251());
    reread.Load(UsersFile());
    // Two old users, Вера, Глеб and four from each thread make 12. Equal sizes of the set and the
    // list then rule out a name stored twice in place of a lost one.
    EXPECT_EQ(reread.Count(), 12u);
    std::vector<std::string> names = reread.Names();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    const size_t gleb = std::find(names.begin(), names.end(), "Глеб") - names.begin();
    // If the name is missing, the search gives names.size(), so this must hold before the index is
    // used.
    ASSERT_LT(gleb, names.size());
    EXPECT_TRUE(reread.PasswordMatches(gleb, "b2"));
    EXPECT_TRUE(reread.PasswordMatches(0, "Secret"));
}

TEST_F(LogInFixture, EraseStatDeletesTheUsersStatistics) {
    store.options.EraseStat = true;
    TLogInCore core(store, Cp1251());
    core.LoadUsers(UsersFile());
    ASSERT_EQ(core.Register("Ann", "pw", "pw"), 0);
    // Written after Register and before LogIn, because it is the log-in that erases. The name
    // matches the StatFile option of the fixture.
    state.Write("Ann/stat.ini", "[Grammatics]\n");
    state.Write("stat.ini", "[Grammatics]\n");  // shared, not his: kept
    EXPECT_TRUE(core.LogIn(0, "pw"));
    EXPECT_FALSE(std::filesystem::exists(state.File("Ann/stat.ini")));
    EXPECT_TRUE(std::filesystem::exists(state.File("stat.ini")));
}

TEST_F(LogInFixture, ADamagedListKeepsItsGoodUsersAtTheNextSave) {
    // Seven lines: Ann with a hash, an unreadable name with its password, Bob with an old entry,
    // and the name Odd with nothing after it.
    std::string damaged = ScrambleText("Ann") + "\r\n" + HashPassword("a") + "\r\n" + "not a record\r\n" +
                          HashPassword("b") + "\r\n" + ScrambleText("Bob") + "\r\n" + ScrambleText("b") +
                          "\r\n" + ScrambleText("Odd") + "\r\n";
    state.Write("Users.dat", damaged);
    // The console is reached through a global function and may hold lines from earlier tests;
    // cleared here, it can be checked for exactly one new line, which names both faults.
    Console().Clear();
    TLogInCore core(store, Cp1251());
    core.LoadUsers(UsersFile());
    EXPECT_EQ(core.Users().Names(), (std::vector<std::string>{"Ann", "Bob"}));
    ASSERT_EQ(Console().Lines().size(), 1u);
    EXPECT_NE(Console().Lines()[0].text.find("line 3: name not a record of 210 hexadecimal digits"),
              std::string::npos);
    EXPECT_NE(Console().Lines()[0].text.find("line 7: a name without its password line"), std::string::npos);

    // The index 2 counts the users that could be read, not the damaged pairs. This call also
    // brings about the save that the checks below look at.
    ASSERT_EQ(core.Register("Cy", "c", "c"), 2);
    TUserList reread(Cp1251());
    reread.Load(UsersFile());
    EXPECT_TRUE(reread.BadLines().empty());
    EXPECT_EQ(reread.Names(), (std::vector<std::string>{"Ann", "Bob", "Cy"}));
    EXPECT_TRUE(reread.PasswordMatches(0, "a"));
    EXPECT_TRUE(reread.PasswordMatches(1, "b"));
    // What could not be read is kept beside the list, with the names, but
    // no password in a form that reads back: Bob's old entry is hashed.
    const std::vector<std::string> original = LinesOf(damaged),
                                   copy = LinesOf(test::ReadFile(UsersFile() + ".damaged"));
    ASSERT_EQ(copy.size(), original.size());
    // Index 5 is left out because it is Bob's old password, the one line that must differ. The
    // other lines, damaged ones included, are kept byte for byte and in their places.
    for (size_t i : {0, 1, 2, 3, 4, 6}) EXPECT_EQ(copy[i], original[i]) << "line " << i + 1;
    EXPECT_TRUE(IsHashedEntry(copy[5]));
    EXPECT_TRUE(VerifyPassword(copy[5], "b"));
    for (const std::string& line : copy) {
        std::optional<std::string> text = DecodeRecord(line);
        // A line that still decodes has to be one of the three names; a password in the old form
        // would show up here.
        if (text) {
            EXPECT_TRUE(*text == "Ann" || *text == "Bob" || *text == "Odd") << *text;
        }
    }
    // Both files are the learner's alone.
    for (const std::string& file : {UsersFile(), UsersFile() + ".damaged"}) {
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << file;
    }
}

// The copy an earlier version kept of a damaged list is cleared of its old
// entries at the next save; the names stay.
TEST_F(LogInFixture, AnEarlierDamagedCopyLosesItsReadablePasswords) {
    const std::string earlier =
        ScrambleText("Eve") + "\r\n" + ScrambleText("hunter2") + "\r\nnot a record\r\n";
    state.Write("Users.dat.damaged", earlier);
    TLogInCore core(store, Cp1251());
    core.LoadUsers(UsersFile());
    ASSERT_EQ(core.Register("Ann", "pw", "pw"), 0);
    const std::vector<std::string> copy = LinesOf(test::ReadFile(UsersFile() + ".damaged"));
    ASSERT_EQ(copy.size(), 3u);
    EXPECT_EQ(DecodeRecord(copy[0]), "Eve");
    EXPECT_FALSE(DecodeRecord(copy[1]));
    EXPECT_TRUE(VerifyPassword(copy[1], "hunter2"));
    EXPECT_EQ(copy[2], "not a record");
}

// A working folder a course can fill may hold a "user folder" that links to
// one of the learner's: logging in there is refused, and nothing in it is
// erased.
TEST_F(LogInFixture, AUserFolderThatLinksOutIsRefused) {
    // With erasing switched on, a log-in that followed the link would delete the stat.ini at its
    // far end.
    store.options.EraseStat = true;
    TLogInCore core(store, Cp1251());
    core.LoadUsers(UsersFile());
    ASSERT_EQ(core.Register("Ann", "pw", "pw"), 0);
    test::TempFolder learner;
    learner.Write("stat.ini", "his own");
    // The link can take this name because Register has made no folder for Ann; symlink fails where
    // something already exists.
    ASSERT_EQ(::symlink(learner.Path().c_str(), state.File("Ann").c_str()), 0);
    store.ConfineCourseFiles();
    EXPECT_THROW(core.LogIn(0, "pw"), std::runtime_error);
    // An empty list is passed so that the confinement set above does not reach later tests. The
    // check before it is an EXPECT for that reason: a failed ASSERT would leave the test before
    // this call.
    ConfineFolders({});
    EXPECT_FALSE(core.MayClose);
    EXPECT_EQ(test::ReadFile(learner.File("stat.ini")), "his own");
}

TEST_F(LogInFixture, AListThatCannotBeWrittenKeepsTheNewUserInMemory) {
    // A plain file in the place of a folder makes the write fail for any account, including one
    // that ignores permission bits.
    state.Write("blocked", "a file where the folder should be");
    TLogInCore core(store, Cp1251());
    core.LoadUsers(state.File("blocked/Users.dat"));
    EXPECT_THROW(core.Register("Ann", "pw", "pw"), std::runtime_error);
    // The exception reports the failed save, but the user added before it is not taken back.
    EXPECT_EQ(core.Users().Names(), (std::vector<std::string>{"Ann"}));
}

}  // namespace
}  // namespace qrv
