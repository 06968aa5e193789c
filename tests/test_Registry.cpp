/*
 * Tests that drive Win32-style registry calls and check both what the calls answer and what lands
 * in the text file behind each root key. A TempHome in each test gives the calls a folder of their
 * own, so it has to exist before the first registry call and outlive the handles. The helpers at
 * the top turn text into value bytes, open and close keys, set a value and read it back with its
 * type. Some tests write through the calls and then inspect the file; others plant a file first
 * and see how the calls take it, down to odd lines, links, unreadable files and several processes
 * at once.
 */
#include "TempHome.h"
#include "TestSupport.h"
#include "platform/files/Files.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Data = std::vector<BYTE>;

// Text values carry their closing zero as data, so "abc" becomes four bytes. Expected sizes and
// byte comparisons below count on it.
Data TextData(const std::string& text)
{
    Data data(text.begin(), text.end());
    data.push_back(0);
    return data;
}

// A key under HKEY_CURRENT_USER, created for the test and closed at the end.
struct OpenKey {
    HKEY key = nullptr;
    // A failed creation is reported with EXPECT because the ASSERT macros use a plain return,
    // which a constructor does not allow. The test therefore runs on after a failure.
    explicit OpenKey(const char* path, HKEY root = HKEY_CURRENT_USER)
    {
        EXPECT_EQ(RegCreateKeyA(root, path, &key), ERROR_SUCCESS);
    }
    ~OpenKey() { RegCloseKey(key); }
};

// The outcome of one query. When status is not ERROR_SUCCESS after the size query, data is still
// empty, so tests that compare only data also fail on a missing value.
struct Stored {
    LONG status;
    DWORD type = REG_NONE;
    Data data;
};

// Asks twice: a call without a buffer yields type and size, then a second call fills a buffer of
// exactly that size. The returned status is that of the last call made.
Stored Query(HKEY key, const char* name)
{
    Stored stored{};
    DWORD size = 0;
    stored.status = RegQueryValueExA(key, name, nullptr, &stored.type, nullptr, &size);
    if (stored.status != ERROR_SUCCESS)
        return stored;
    stored.data.resize(size);
    // Here size goes in as the room available, which is why the buffer is resized to it first.
    stored.status = RegQueryValueExA(key, name, nullptr, &stored.type, stored.data.data(), &size);
    return stored;
}

// The length comes from the data itself and not from a closing zero, so tests can store text
// without one, with zeros inside, or with no bytes.
LONG Set(HKEY key, const char* name, DWORD type, const Data& data)
{
    return RegSetValueExA(key, name, 0, type, data.data(), DWORD(data.size()));
}

// Builds the string from the whole byte range, so zero bytes in the file do not cut it short.
std::string FileText(const std::string& name)
{
    Bytes bytes = ReadBytes(name);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(Registry, KeepsTypedValuesInAReadableRegeditFile)
{
    TempHome home;
    {
        OpenKey key("Software\\Dravelin\\Framotix");
        ASSERT_EQ(Set(key.key, "LastProject", REG_SZ, TextData("/home/me/film.AVIprj")), ERROR_SUCCESS);
        // The number is given as its bytes in memory, lowest first: 10 01 00 00 is 0x00000110,
        // which the file shows as dword:00000110.
        ASSERT_EQ(Set(key.key, "mx", REG_DWORD, {0x10, 0x01, 0, 0}), ERROR_SUCCESS);
        // An empty name means the default value, written as @ in the file. Each quote and
        // backslash in the text gets a backslash in front of it there.
        ASSERT_EQ(Set(key.key, "", REG_SZ, TextData("C:\\Program \"Files\"")), ERROR_SUCCESS);
        ASSERT_EQ(Set(key.key, "raw", REG_BINARY, {0xDE, 0xAD}), ERROR_SUCCESS);
    }
    // The whole file is compared, so this pins the layout: parent keys made along the way get
    // sections of their own, and values follow in the order they were set.
    EXPECT_EQ(FileText(home.RegistryFile("HKEY_CURRENT_USER")),
              "REGEDIT4\n"
              "\n[HKEY_CURRENT_USER\\Software]\n"
              "\n[HKEY_CURRENT_USER\\Software\\Dravelin]\n"
              "\n[HKEY_CURRENT_USER\\Software\\Dravelin\\Framotix]\n"
              "\"LastProject\"=\"/home/me/film.AVIprj\"\n"
              "\"mx\"=dword:00000110\n"
              "@=\"C:\\\\Program \\\"Files\\\"\"\n"
              "\"raw\"=hex:de,ad\n");
    // A root that no call has used gets no file.
    EXPECT_FALSE(FileExists(home.RegistryFile("HKEY_LOCAL_MACHINE")));
}

TEST(Registry, NamesIgnoreLetterCaseAndKeepTheirSpelling)
{
    TempHome home;
    OpenKey created("Software\\Dravelin");
    ASSERT_EQ(Set(created.key, "Mx", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
    HKEY opened = nullptr;
    // This second handle is opened through a different spelling while the first stays open. What
    // is set through one must be visible through the other.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\dravelin", 0, KEY_READ, &opened), ERROR_SUCCESS);
    EXPECT_EQ(Query(opened, "mX").data, (Data{1, 0, 0, 0}));
    // Sets the same value under a third spelling. It must replace the data of "Mx" and not add a
    // second value beside it.
    ASSERT_EQ(Set(created.key, "MX", REG_DWORD, {2, 0, 0, 0}), ERROR_SUCCESS);
    EXPECT_EQ(Query(opened, "mx").data, (Data{2, 0, 0, 0}));
    RegCloseKey(opened);
    // Both the value and its new data are looked for while the created key is still open: a set
    // reaches the file without waiting for the key to be closed.
    std::string text = FileText(home.RegistryFile("HKEY_CURRENT_USER"));
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Dravelin]\n\"Mx\"=dword:00000002\n"), std::string::npos) << text;
}

TEST(Registry, AnswersLikeTheWin32Calls)
{
    TempHome home;
    OpenKey key("App");
    ASSERT_EQ(Set(key.key, "text", REG_SZ, TextData("abc")), ERROR_SUCCESS);

    DWORD size = 0, type = 0;
    EXPECT_EQ(RegQueryValueExA(key.key, "text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    // Three letters and the closing zero. A null buffer is a plain question about size and
    // succeeds.
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(type, REG_SZ);
    BYTE small[3];
    // One byte too few for the four stored. The call must refuse and put the needed size, 4, in
    // place of the 3 passed in.
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(key.key, "text", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(RegQueryValueExA(key.key, "missing", nullptr, nullptr, small, &size), ERROR_FILE_NOT_FOUND);

    HKEY other = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "App\\Missing", 0, KEY_READ, &other), ERROR_FILE_NOT_FOUND);
    // Empty parts at the start, end or middle of a path are refused, and so is a line break, which
    // would split the key's line in the file.
    for (const char* bad : {"\\App", "App\\", "App\\\\x", "a\nb"})
        EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, bad, &other), ERROR_BAD_PATHNAME) << bad;
    // A single key name of 256 characters is too long. Value names have more room: a later test
    // stores one of 300.
    EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, std::string(256, 'k').c_str(), &other), ERROR_BAD_PATHNAME);

    // Access belongs to the handle, not the key: the same key is still open for writing through
    // the first handle.
    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "App", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    EXPECT_EQ(Set(readOnly, "text", REG_SZ, TextData("new")), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCreateKeyA(readOnly, "Sub", &other), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCloseKey(readOnly), ERROR_SUCCESS);

    // A handle that was closed, or never was one, is refused without being touched.
    EXPECT_EQ(RegCloseKey(readOnly), ERROR_INVALID_HANDLE);
    // The address of a local variable stands for a handle that is not null yet was never handed
    // out.
    HKEY bogus = reinterpret_cast<HKEY>(&size);
    EXPECT_EQ(Set(bogus, "x", REG_SZ, TextData("y")), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(bogus, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExA(nullptr, "App", 0, KEY_READ, &other), ERROR_INVALID_HANDLE);
}

TEST(Registry, QueryValueReadsTheDefaultTextOfASubkey)
{
    TempHome home;
    OpenKey key("Software\\Dravelin\\Framotix", HKEY_LOCAL_MACHINE);
    // A null name addresses the default value, the one RegQueryValueA reads.
    ASSERT_EQ(Set(key.key, nullptr, REG_SZ, TextData("/opt/framotix/")), ERROR_SUCCESS);

    char text[260];
    LONG size = sizeof text;
    ASSERT_EQ(RegQueryValueA(HKEY_LOCAL_MACHINE, "software\\dravelin\\framotix", text, &size), ERROR_SUCCESS);
    EXPECT_STREQ(text, "/opt/framotix/");
    // Fourteen characters and the closing zero; the size counts both.
    EXPECT_EQ(size, 15);
    size = sizeof text;
    // Without a subkey path the call reads the default value of the key passed in.
    ASSERT_EQ(RegQueryValueA(key.key, nullptr, text, &size), ERROR_SUCCESS);
    EXPECT_STREQ(text, "/opt/framotix/");

    // Four bytes cannot hold the text, so the size comes back as the 15 needed.
    size = 4;
    EXPECT_EQ(RegQueryValueA(key.key, nullptr, text, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 15);
    size = sizeof text;
    // "Software" exists only as a parent of the key created above. An existing key without a
    // default value reads as empty text with success, while a key that does not exist is an error.
    ASSERT_EQ(RegQueryValueA(HKEY_LOCAL_MACHINE, "Software", text, &size), ERROR_SUCCESS);
    EXPECT_STREQ(text, "") << "a key without a default value";
    EXPECT_EQ(RegQueryValueA(HKEY_LOCAL_MACHINE, "Software\\Other", text, &size), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, DeletesAKeyWithEverythingBelowItAndNothingBeside)
{
    TempHome home;
    // The last two names begin with "Classes\Framotix" without lying below it, so a delete that
    // matched bare prefixes would take them too. In byte order both also fall between
    // "Classes\Framotix" and "Classes\Framotix\Shell", so the doomed keys need not be neighbours.
    // Each key is closed at once; the handles that matter are opened next.
    for (const char* path : {"Classes\\Framotix\\Shell\\Open\\Command", "Classes\\Framotix2", "Classes\\Framotix.x"})
        OpenKey{path};
    OpenKey kept("Classes");
    // Opened before the delete and held across it, to see what a handle does once its key is gone.
    OpenKey doomed("Classes\\Framotix\\Shell");
    ASSERT_EQ(Set(doomed.key, "v", REG_SZ, TextData("x")), ERROR_SUCCESS);

    // Only the top key is named, in another letter case; the keys below it must go with it.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "CLASSES\\framotix"), ERROR_SUCCESS);
    HKEY probe = nullptr;
    for (const char* gone : {"Classes\\Framotix", "Classes\\Framotix\\Shell", "Classes\\Framotix\\Shell\\Open\\Command"})
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, gone, 0, KEY_READ, &probe), ERROR_FILE_NOT_FOUND) << gone;
    for (const char* stays : {"Classes", "Classes\\Framotix2", "Classes\\Framotix.x"}) {
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, stays, 0, KEY_READ, &probe), ERROR_SUCCESS) << stays;
        RegCloseKey(probe);
    }

    // The handle of a deleted key answers, but neither reads nor writes.
    EXPECT_EQ(Query(doomed.key, "v").status, ERROR_KEY_DELETED);
    EXPECT_EQ(Set(doomed.key, "v", REG_SZ, TextData("y")), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCreateKeyA(doomed.key, "Again", &probe), ERROR_KEY_DELETED);
    // The key is already gone, so deleting it again finds nothing.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Classes\\Framotix"), ERROR_FILE_NOT_FOUND);
    // An empty path does not mean the key itself: the handle's own key cannot be deleted this way.
    EXPECT_EQ(RegDeleteKeyA(kept.key, ""), ERROR_BAD_PATHNAME);
}

TEST(Registry, AnyNameOrDataSurvivesTheFile)
{
    // One value to store and read back; what labels it in failure messages.
    struct Case {
        const char* what;
        std::string name;
        DWORD type;
        Data data;
    };
    // Names and data that could be mistaken for the file's own syntax, and data that a plain
    // quoted string or an eight-digit dword cannot express, such as a zero inside text, text
    // without its closing zero, or a number of three bytes. Type and bytes must both come back
    // exactly.
    const Case cases[] = {
        {"quotes and backslashes", "a \"q\" \\b\\", REG_SZ, TextData("say \"hi\" \\\\server\\share\\")},
        {"text looking like a key", "[HKEY_CURRENT_USER\\x]", REG_SZ, TextData("[HKEY_LOCAL_MACHINE\\y]")},
        {"text looking like other data", "=@;", REG_SZ, TextData("dword:00000001")},
        {"ends in a backslash", "b", REG_SZ, TextData("C:\\")},
        {"line breaks in text", "multi", REG_SZ, TextData("one\r\ntwo\nthree\\")},
        {"zero inside text", "zero", REG_SZ, {'a', 0, 'b', 0}},
        {"text without its zero", "open", REG_SZ, {'a', 'b'}},
        {"empty text data", "none", REG_SZ, {}},
        {"high bytes", "\xE9t\xE9", REG_SZ, TextData("\xC3\xA9\xFF")},
        {"short number", "n3", REG_DWORD, {1, 2, 3}},
        {"long number", "n8", REG_DWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"other type", "qword", 11, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"large binary", "big", REG_BINARY, Data(100000, 0x5A)},
        {"empty binary", "empty", REG_BINARY, {}},
        {"long name", std::string(300, 'n'), REG_SZ, TextData("v")},
    };
    TempHome home;
    {
        // The backslash makes this two keys: one with a bracket and quotes in its name, and below
        // it one named "=@;sub", made of characters that mean something in a value line.
        OpenKey key("Odd ] key \"name\"\\=@;sub");
        for (const Case& c : cases)
            ASSERT_EQ(Set(key.key, c.name.c_str(), c.type, c.data), ERROR_SUCCESS) << c.what;
    }
    // The file's own text is parsed here as well, so a line the writer produced but the parser had
    // to skip shows up even before the values are compared.
    ASSERT_TRUE(ParseRegistryText("HKEY_CURRENT_USER", FileText(home.RegistryFile("HKEY_CURRENT_USER"))).everyLineRead);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "odd ] key \"NAME\"\\=@;sub", 0, KEY_READ, &key), ERROR_SUCCESS);
    for (const Case& c : cases) {
        Stored stored = Query(key, c.name.c_str());
        EXPECT_EQ(stored.status, ERROR_SUCCESS) << c.what;
        EXPECT_EQ(stored.type, c.type) << c.what;
        EXPECT_EQ(stored.data, c.data) << c.what;
    }
    RegCloseKey(key);
    OpenKey rejected("Plain");
    // A line break is refused in a value name, though the cases above show it is accepted in text
    // data. The error also differs from the one for a bad key path.
    EXPECT_EQ(Set(rejected.key, "line\nbreak", REG_SZ, TextData("x")), ERROR_INVALID_PARAMETER);
}

TEST(Registry, ALineThatCannotBeReadIsPassedOverAloneAndTheFileKeptAside)
{
    // A sound section placed next to each odd line; its value must survive whatever happens to its
    // neighbour.
    const std::string keep = "[HKEY_CURRENT_USER\\Keep]\n\"good\"=\"kept\"\n";
    // Each file has something the parser cannot take, such as a foreign root, a missing quote, a
    // value before any key, a dword of nine digits, a bad hex digit or an unclosed bracket. The
    // last one holds zero bytes, so its length of 7 is given explicitly; otherwise the string
    // would end at the first zero.
    const std::string cases[] = {
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\App]\n\"a\"=\"b\"\n" + keep,
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\App]\n\"a\"=\"unterminated\n" + keep,
        "REGEDIT4\n\"before\"=\"any key\"\n" + keep,
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\App]\n\"n\"=dword:123456789\n" + keep,
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\App]\n\"h\"=hex:0g\n" + keep,
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\App\\\\x]\n\"a\"=\"b\"\n" + keep,
        "REGEDIT4\n" + keep + "\"a\" \"b\"\n",
        keep + "some words a person wrote\n",
        "REGEDIT4\n" + keep + "[HKEY_CURRENT_USER\\Open\n",
        std::string("\xFF\xFE" "R\0E\0\n", 7) + keep,
    };
    for (const std::string& odd : cases) {
        SCOPED_TRACE(odd);
        TempHome home;
        // The file is planted before the first registry call, so its folder has to be made by
        // hand.
        std::filesystem::create_directories(home.Registry());
        std::string file = home.RegistryFile("HKEY_CURRENT_USER");
        WriteBytes(file, Bytes(odd.begin(), odd.end()));
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Keep", 0, KEY_READ, &key), ERROR_SUCCESS);
        EXPECT_EQ(Query(key, "good").data, TextData("kept"));
        RegCloseKey(key);
        EXPECT_EQ(ReadBytes(file), Bytes(odd.begin(), odd.end())) << "a read changes nothing";

        OpenKey app("App");
        // Changing the store rewrites the file without the odd line, so by now the former bytes
        // must have been saved next to it as ".damaged".
        ASSERT_EQ(Set(app.key, "a", REG_SZ, TextData("new")), ERROR_SUCCESS);
        EXPECT_EQ(ReadBytes(file + ".damaged"), Bytes(odd.begin(), odd.end()));
        EXPECT_TRUE(ParseRegistryText("HKEY_CURRENT_USER", FileText(file)).everyLineRead);
        EXPECT_EQ(Query(app.key, "a").data, TextData("new"));
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Keep", 0, KEY_READ, &key), ERROR_SUCCESS);
        EXPECT_EQ(Query(key, "good").data, TextData("kept")) << "the value beside the odd line stays";
        RegCloseKey(key);

        // Odd again later: the first kept file stays as it is.
        WriteBytes(file, {'x'});
        // The file now holds only "x" and no App key, so the open handle points at a key that no
        // longer exists. The change made outside is noticed on the next call.
        ASSERT_EQ(Set(app.key, "a", REG_SZ, TextData("newer")), ERROR_KEY_DELETED);
        OpenKey again("App");
        EXPECT_EQ(ReadBytes(file + ".damaged"), Bytes(odd.begin(), odd.end()));
        // Creating the key writes the file again, and "x" is an odd line too. Its copy takes the
        // next free name, "-2", so the first copy is not overwritten.
        EXPECT_EQ(ReadBytes(file + ".damaged-2"), (Bytes{'x'}));
    }
}

TEST(Registry, AcceptsWhatPeopleAndRegeditWrite)
{
    struct Case {
        const char* what;
        std::string text;
    };
    // Variations that must be read in full, unlike the odd lines of the previous test. The first
    // case is used again after the loop, so it has to stay first.
    const Case cases[] = {
        {"hex over lines, comments, CR LF, a root in small letters",
         "REGEDIT4\r\n\r\n; written by hand\r\n[hkey_current_user\\App]\r\n"
         "\"Bin\"=hex:01,02,\\\r\n  03,04\r\n\"Num\"=dword:0000ABCD\r\n\"T\"=hex(1):61,00\r\n\"A\"=\"one\"\r\n"},
        {"a line of blanks", "REGEDIT4\n \t \n[HKEY_CURRENT_USER\\App]\n\"A\"=\"one\"\n"},
        {"a UTF-8 byte order mark", "\xEF\xBB\xBFREGEDIT4\n\n[HKEY_CURRENT_USER\\App]\n\"A\"=\"one\"\n"},
        {"a blank after ]", "REGEDIT4\n\n[HKEY_CURRENT_USER\\App] \n\"A\"=\"one\"\n"},
        {"blanks around =", "REGEDIT4\n\n[HKEY_CURRENT_USER\\App]\n\"A\" = \"one\"\n"},
        {"blanks around a line", "REGEDIT4\n\n  [HKEY_CURRENT_USER\\App]\t\n\t\"A\"=\"one\"  \n"},
        {"the newer header", "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\App]\r\n\"A\"=\"one\"\r\n"},
        {"no header at all", "[HKEY_CURRENT_USER\\App]\n\"A\"=\"one\"\n"},
        {"the default value with blanks", "REGEDIT4\n[HKEY_CURRENT_USER\\App]\n@ = \"d\"\n\"A\"=\"one\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        std::filesystem::create_directories(home.Registry());
        std::string file = home.RegistryFile("HKEY_CURRENT_USER");
        WriteBytes(file, Bytes(c.text.begin(), c.text.end()));
        HKEY key = nullptr;
        // Full access, because the same handle is used for the write below.
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "App", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        EXPECT_EQ(Query(key, "a").data, TextData("one"));
        // A write makes the store produce the file anew, which is where a value read only in part
        // would be lost.
        ASSERT_EQ(Set(key, "new", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
        EXPECT_EQ(Query(key, "a").data, TextData("one")) << "kept through a write";
        RegCloseKey(key);
        EXPECT_FALSE(FileExists(file + ".damaged")) << "nothing was passed over";
    }

    // A fresh home, so the values are read from the text as planted, before any write has put it
    // into the store's own form.
    TempHome home;
    std::filesystem::create_directories(home.Registry());
    WriteBytes(home.RegistryFile("HKEY_CURRENT_USER"), Bytes(cases[0].text.begin(), cases[0].text.end()));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "App", 0, KEY_READ, &key), ERROR_SUCCESS);
    // The backslash at the end of the hex line carries it on to the next, past the leading blanks:
    // 01,02 and 03,04 make one value of four bytes.
    EXPECT_EQ(Query(key, "bin").data, (Data{1, 2, 3, 4}));
    // 0000ABCD is stored lowest byte first, hence CD AB 00 00.
    EXPECT_EQ(Query(key, "num").data, (Data{0xCD, 0xAB, 0, 0}));
    // hex(1) gives the type as a number, and 1 is REG_SZ; the bytes 61 00 are "a" with its closing
    // zero.
    Stored t = Query(key, "t");
    EXPECT_EQ(t.type, REG_SZ);
    EXPECT_EQ(t.data, TextData("a"));
    RegCloseKey(key);
}

TEST(Registry, AFileThatIsThereButCannotBeReadIsNeverReplaced)
{
    const std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\App]\n\"a\"=\"mine\"\n";
    // Each case puts something in the file's place that cannot be read as a settings file. An
    // empty registry must not be assumed, or the next write would wipe out the user's settings.
    for (const UnreadableFileCase& c : UnreadableFileCases()) {
        SCOPED_TRACE(c.what);
        TempHome home;
        std::filesystem::create_directories(home.Registry());
        std::string file = home.RegistryFile("HKEY_CURRENT_USER");
        c.make(file, text);
        // symlink_status looks at the entry itself and does not follow a link, so a link swapped
        // for a plain file would show as a changed type.
        auto before = std::filesystem::symlink_status(file);
        PermissionsHonoured permissions;
        // A FIFO or a device that blocked would hang here: the alarm ends the test instead.
        ::alarm(20);
        HKEY key = nullptr;
        // Access denied, not file not found: a caller must be able to tell "cannot read" from "no
        // such key", for reads as well as writes.
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "App", 0, KEY_READ, &key), ERROR_ACCESS_DENIED);
        EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "App", &key), ERROR_ACCESS_DENIED);
        EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "App"), ERROR_ACCESS_DENIED);
        char value[16];
        LONG size = sizeof value;
        EXPECT_EQ(RegQueryValueA(HKEY_CURRENT_USER, "App", value, &size), ERROR_ACCESS_DENIED);
        // Writes straight to the root handle, since no key below it could be opened. The 2 counts
        // "y" and its closing zero.
        EXPECT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "x", 0, REG_SZ, reinterpret_cast<const BYTE*>("y"), 2),
                  ERROR_ACCESS_DENIED);
        ::alarm(0);
        auto after = std::filesystem::symlink_status(file);
        EXPECT_EQ(after.type(), before.type());
        EXPECT_EQ(after.permissions(), before.permissions());
        EXPECT_FALSE(FileExists(file + ".damaged"));
        // The other roots are files of their own and go on working.
        OpenKey other("App", HKEY_LOCAL_MACHINE);
        EXPECT_EQ(Set(other.key, "v", REG_SZ, TextData("w")), ERROR_SUCCESS);
        // The text is compared only in cases where it can be had back; then it must be what was
        // there at the start.
        if (auto left = RestoredText(file)) {
            EXPECT_EQ(*left, text);
        }
    }
}

TEST(Registry, ASettingsFileThatIsALinkIsWrittenWhereItLeads)
{
    // One way for the settings file to be a link. An empty link stands for an absolute one, whose
    // path is known only once the temporary home exists.
    struct Case {
        const char* what;
        std::string link;     // what the settings file links to, relative to the settings folder
        std::string target;   // the file that must end up with the values, below the home
    };
    const Case cases[] = {
        {"relative", "../dotfiles/HKEY_CURRENT_USER.reg", "dotfiles/HKEY_CURRENT_USER.reg"},
        {"absolute", "", "dotfiles/current user"},
        {"a link to a link", "../dotfiles/second", "dotfiles/HKEY_CURRENT_USER.reg"},
        {"a link to nothing yet", "../dotfiles/not yet", "dotfiles/not yet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        std::filesystem::create_directories(home.Registry());
        std::filesystem::create_directories(home / "dotfiles");
        std::string target = home / c.target;
        std::string file = home.RegistryFile("HKEY_CURRENT_USER");
        if (c.link.empty())
            std::filesystem::create_symlink(target, file);
        else
            std::filesystem::create_symlink(c.link, file);
        // The second link is relative to its own folder, dotfiles, not to the settings folder, so
        // following the chain has to resolve each step from where that link lies.
        if (c.link == "../dotfiles/second")
            std::filesystem::create_symlink("HKEY_CURRENT_USER.reg", home / "dotfiles/second");
        // In the remaining case the target stays missing, and the first write has to create it
        // through the link.
        if (c.link != "../dotfiles/not yet")
            WriteBytes(target, {'R', 'E', 'G', 'E', 'D', 'I', 'T', '4', '\n'});

        // Two rounds, because a write that replaced the link with a plain file would leave the
        // target at its old value. The second also starts from a file the store itself wrote.
        for (const char* text : {"one", "two"}) {
            OpenKey key("App");
            ASSERT_EQ(Set(key.key, "a", REG_SZ, TextData(text)), ERROR_SUCCESS);
            EXPECT_TRUE(std::filesystem::is_symlink(file));
            EXPECT_NE(FileText(target).find(std::string("\"a\"=\"") + text + "\""), std::string::npos);
        }
        // A find result of 0 would mean the name begins with "framotix-", the mark of a leftover
        // temporary file.
        for (auto& entry : std::filesystem::directory_iterator(home.Registry()))
            EXPECT_NE(entry.path().filename().string().find("framotix-"), 0u) << "no temporary file stays";
    }
}

TEST(Registry, FindsItsFolderLikeEveryOtherProgram)
{
    TempHome home;
    // Without this variable the folder falls back to the user's configuration folder. It is worked
    // out anew after each change below, so the answer must not be remembered from an earlier call.
    home.Set("FRAMOTIX_REGISTRY_DIR", std::nullopt);
    EXPECT_EQ(RegistryFolder(), home.Config() + "/framotix/");
    { OpenKey key("Software"); }
    EXPECT_TRUE(FileExists(home.Config() + "/framotix/HKEY_CURRENT_USER.reg"));

    // A relative path here is passed over as if the variable were unset, giving the same .config
    // folder as the next step.
    home.Set("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(RegistryFolder(), home / "home/.config/framotix/");
    home.Set("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(RegistryFolder(), home / "home/.config/framotix/");
    home.Set("FRAMOTIX_REGISTRY_DIR", home / "moved");
    // The slash at the end is added when the variable lacks it.
    EXPECT_EQ(RegistryFolder(), home / "moved/");
}

TEST(Registry, AStoreThatCannotBeWrittenReportsAndKeepsNothingHalfDone)
{
    TempHome home;
    // A plain file where a folder is needed makes the write fail whoever runs the test; permission
    // bits would not stop root.
    WriteBytes(home / "not-a-folder", {'x'});
    home.Set("FRAMOTIX_REGISTRY_DIR", home / "not-a-folder/registry");
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "App", &key), ERROR_WRITE_FAULT);
    // The key whose creation failed must not linger in memory: opening it finds nothing.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "App", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, ProgramsWritingAtOnceLoseNoValue)
{
    TempHome home;
    // Six processes with 25 values each give 150 distinct names, so a value missing at the end was
    // lost and not overwritten by a namesake.
    constexpr int writers = 6, valuesEach = 25;
    { OpenKey key("Shared"); }
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        // The key exists before the fork, so the children compete only in setting values. Each
        // opens its own handle.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            HKEY key = nullptr;
            bool ok = RegOpenKeyExA(HKEY_CURRENT_USER, "Shared", 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS;
            for (int v = 0; ok && v < valuesEach; ++v) {
                std::string name = "w" + std::to_string(w) + "v" + std::to_string(v);
                // Every set changes the one shared file. A process that wrote back a stale view of
                // it would drop what others had added since.
                ok = Set(key, name.c_str(), REG_DWORD, {BYTE(w), BYTE(v), 0, 0}) == ERROR_SUCCESS;
            }
            // _exit skips destructors, so a child does not tear down its copy of home while the
            // others still work in that folder. It also keeps the child from running on into the
            // parent's checks.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        // The exit status means something only if the child ended by itself, so that is checked
        // first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Shared", 0, KEY_READ, &key), ERROR_SUCCESS);
    for (int w = 0; w < writers; ++w)
        for (int v = 0; v < valuesEach; ++v) {
            std::string name = "w" + std::to_string(w) + "v" + std::to_string(v);
            // The bytes name the writer and the value, so data stored under the wrong name is
            // caught along with missing data.
            EXPECT_EQ(Query(key, name.c_str()).data, (Data{BYTE(w), BYTE(v), 0, 0})) << name;
        }
    RegCloseKey(key);
    // A process that read a line cut short in mid-write would have set the file aside as damaged;
    // no such copy may exist.
    EXPECT_FALSE(FileExists(home.RegistryFile("HKEY_CURRENT_USER") + ".damaged"));
}
