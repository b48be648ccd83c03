/*
 * Tests the settings store from single reads and writes down to the bytes of its file. The same
 * read and write tests run on a disk store and a memory store, while the persistence tests open a
 * second store on the same file to see what really reached the disk. Damaged files go through the
 * store, which must set them aside and start empty, and through the decoder alone, which must
 * refuse them. The fixture from temp_store_dir.h supplies the path, the collected problem messages
 * and the list of other files in the directory. The last part checks how the environment decides
 * the data directory.
 */
#include "platform/settings_store.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/random_source.h"
#include "temp_store_dir.h"

namespace engine::test {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Texts that break naive line, quote, comma or C-string based formats.
const std::vector<std::string> nastyTexts = {
    "",
    "plain",
    "say \"hi\" and 'bye'",
    "0,0,0,0,0,0,0,0,0,0,",
    "two\nlines\r\nand a tab\t",
    "\n",
    "nul\0inside"s,
    "\0"s,
    "\0\0\0"s,
    "Ğüşİıöç 日本語 🃏 é",
    "\xff\xfe not UTF-8 \xc3",
    "t 3 5\nkey",
    "\nend 0 00000000\n",
    "back\\slash\\",
    std::string(100000, 'x') + "\n",
};

// Values that a decimal text format or an ordinary comparison easily loses: the sign of negative
// zero, the smallest denormal, the infinities and the bits inside a NaN.
const std::vector<float> nastyFloats = {
    0.0f,
    -0.0f,
    3.0f,
    101.0f,
    0.1f,
    -1234.5678f,
    std::numeric_limits<float>::min(),
    std::numeric_limits<float>::denorm_min(),
    std::numeric_limits<float>::max(),
    std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(),
    std::bit_cast<float>(0x7fc01234u),  // a NaN with a payload
};

// Binary mode keeps line ends and zero bytes as they are on disk, which the byte-for-byte
// comparisons need.
std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Truncates first, so no tail of a longer earlier file is left. The length comes from the view and
// not from a terminator, so zero bytes are written too.
void writeBytes(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void expectSameBits(float expected, float actual) {
    EXPECT_EQ(std::bit_cast<uint32_t>(expected), std::bit_cast<uint32_t>(actual));
}

// ---- reads, writes and types (the same on disk and in memory) -----------------------------

class StoreKinds : public TempStoreDir, public ::testing::WithParamInterface<bool> {
  protected:
    // The parameter is true for a store on disk and false for one in memory.
    SettingsStore open() { return GetParam() ? SettingsStore(file) : SettingsStore::inMemory(); }
};

// The default belongs to the read and is not stored: the same absent key gives an empty text in
// one read and noId in the next, and still does not exist afterwards.
TEST_P(StoreKinds, AbsentKeysReadAsTheReadsDefault) {
    SettingsStore store = open();
    EXPECT_EQ(store.getText("fb_id"), "");
    EXPECT_EQ(store.getText("fb_id", "noId"), "noId");
    EXPECT_EQ(store.getFloat("currentLevel"), 0.0f);
    EXPECT_EQ(store.getFloat("currentLevel", 3.0f), 3.0f);
    EXPECT_FALSE(store.hasKey("fb_id"));
}

TEST_P(StoreKinds, DeletedKeyReadsAsDefaultAgainAndWriteReplaces) {
    SettingsStore store = open();
    store.setText("personalGame", "room42");
    store.setText("personalGame", "room7");
    EXPECT_EQ(store.getText("personalGame", "noName"), "room7");
    store.deleteKey("personalGame");
    // Deleting a key that was never written is allowed and changes nothing.
    store.deleteKey("neverWritten");
    EXPECT_FALSE(store.hasKey("personalGame"));
    EXPECT_EQ(store.getText("personalGame", "noName"), "noName");
}

TEST_P(StoreKinds, AKeyIsReadWithTheTypeItWasWrittenWith) {
    SettingsStore store = open();
    store.setFloat("points", 101.0f);
    store.setText("score", "250");
    // A read with the other type acts as if the key were absent and gives the default; the text
    // 250 is not converted to a number. hasKey ignores the type and still answers yes.
    EXPECT_EQ(store.getText("points", "none"), "none");
    EXPECT_EQ(store.getFloat("score", -1.0f), -1.0f);
    EXPECT_TRUE(store.hasKey("points"));
    // Rewriting with the other type replaces the value and its type.
    store.setText("points", "x");
    EXPECT_EQ(store.getFloat("points", 7.0f), 7.0f);
    EXPECT_EQ(store.getText("points"), "x");
}

INSTANTIATE_TEST_SUITE_P(OnDiskAndInMemory, StoreKinds, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OnDisk" : "InMemory"; });

// ---- persistence ----------------------------------------------------------------------------

using SettingsStorePersistence = TempStoreDir;

// Each text is used as its own key, so the empty string, zero bytes and line breaks are tested in
// both places. The inner block ends the first store before the file is opened again, so the values
// can come only from the disk.
TEST_F(SettingsStorePersistence, NastyTextsAndFloatsSurviveReopenBitForBit) {
    {
        SettingsStore store(file);
        for (size_t i = 0; i < nastyTexts.size(); ++i) {
            store.setText(nastyTexts[i], nastyTexts[i]);  // as keys and as values
        }
        for (size_t i = 0; i < nastyFloats.size(); ++i) {
            store.setFloat("float" + std::to_string(i), nastyFloats[i]);
        }
    }
    SettingsStore reopened(file);
    for (const std::string& text : nastyTexts) {
        // The default differs from every text in the list, so a lost key cannot pass for a stored
        // empty text. The 42 below does the same for the floats.
        EXPECT_EQ(reopened.getText(text, "absent"), text) << "key of " << text.size() << " bytes";
    }
    for (size_t i = 0; i < nastyFloats.size(); ++i) {
        expectSameBits(nastyFloats[i], reopened.getFloat("float" + std::to_string(i), 42.0f));
    }
    EXPECT_TRUE(problems.empty());
}

TEST_F(SettingsStorePersistence, EveryWriteIsOnDiskAtOnceWithNoTemporaryLeftBehind) {
    SettingsStore store(file);
    store.setText("displayName", "Ayşe");
    // A second store is opened while the first is still alive, so the value must have been written
    // by the call itself and not by the destructor.
    EXPECT_EQ(SettingsStore(file).getText("displayName"), "Ayşe");
    store.setFloat("currentRound", 2.0f);
    EXPECT_EQ(SettingsStore(file).getFloat("currentRound"), 2.0f);
    store.deleteKey("displayName");
    EXPECT_FALSE(SettingsStore(file).hasKey("displayName"));
    // Several keys of both types in one write.
    store.setValues({{"gamePlayed", std::string("3")}, {"points", 202.0f}});
    SettingsStore reopened(file);
    EXPECT_EQ(reopened.getText("gamePlayed"), "3");
    EXPECT_EQ(reopened.getFloat("points"), 202.0f);
    // Written before the batch and not part of it: setValues adds to the stored keys and does not
    // replace the whole set.
    EXPECT_EQ(reopened.getFloat("currentRound"), 2.0f);
    EXPECT_TRUE(otherFiles().empty());
}

TEST_F(SettingsStorePersistence, CreatesAMissingDataDirectory) {
    // Neither a nor b exists yet, so both levels have to be created for the write to succeed.
    fs::path nested = dir / "a" / "b" / SettingsStore::fileName;
    SettingsStore(nested).setText("fb_id", "123");
    EXPECT_EQ(SettingsStore(nested).getText("fb_id"), "123");
}

TEST_F(SettingsStorePersistence, AFailedWriteIsLoggedAndTheValueStaysInMemory) {
    // A plain file where the directory should be makes the write fail for every user, whereas
    // removed permissions would not stop root.
    writeBytes(dir / "plainFile", "x");
    SettingsStore store(dir / "plainFile" / SettingsStore::fileName);  // cannot be a directory
    store.setText("displayName", "kept");
    EXPECT_EQ(store.getText("displayName"), "kept");
    // Exactly one message, from the write: opening a store whose file does not exist is normal and
    // reports nothing.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("write failed"), std::string::npos) << problems[0];
}

// ---- unreadable files -----------------------------------------------------------------------

std::string validFileBytes() {
    // A valid file with both types and a value containing a zero byte. The s suffix is needed
    // there, because a plain literal would be cut at the zero and store only nul.
    SettingsStore::Entries entries;
    entries.emplace("achievement", "1,0,0,0,0,0,0,0,0,0,");
    entries.emplace("points", 101.0f);
    entries.emplace("fb_id", "nul\0x"s);
    return SettingsStore::encode(entries);
}

struct BrokenCase {
    const char* name;
    std::string bytes;
    // GoogleTest finds this function by argument lookup and prints the case's name instead of its
    // raw bytes.
    friend void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }
};

class SettingsStoreBrokenFile : public TempStoreDir,
                                public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(SettingsStoreBrokenFile, IsSetAsideAndTheStoreStartsEmptyAndWorks) {
    writeBytes(file, GetParam().bytes);
    {
        SettingsStore store(file);
        EXPECT_FALSE(store.hasKey("points"));
        EXPECT_FALSE(store.hasKey("achievement"));
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find("set aside"), std::string::npos) << problems[0];
        // The write after the bad start must create a proper new file, which the last reopening
        // reads without adding a second problem.
        store.setFloat("points", 5.0f);
    }
    std::vector<std::string> aside = otherFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(aside[0].starts_with("settings.kuzo.broken-")) << aside[0];
    // The damaged file is moved and not rewritten, so its contents can still be examined.
    EXPECT_EQ(readBytes(dir / aside[0]), GetParam().bytes);  // kept for inspection, intact
    EXPECT_EQ(SettingsStore(file).getFloat("points"), 5.0f);
    EXPECT_EQ(problems.size(), 1u);
}

// Takes the text by value, so the caller's copy stays whole. Flipping one bit with XOR always
// changes the byte: a becomes A, for example.
std::string flipped(std::string bytes, size_t at) {
    bytes[at] ^= 0x20;
    return bytes;
}

// TrailerCut drops only the final line break. Byte 30 lies past the 16 bytes of the header line,
// within the first entry. Appended puts a well-formed entry after the end line, where nothing may
// follow.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsStoreBrokenFile,
    ::testing::Values(BrokenCase{"Empty", ""},
                      BrokenCase{"Garbage", "\x89PNG\r\n\x1a\n garbage \0\xff"s},
                      BrokenCase{"OtherFormat", "points=101\nfb_id=123\n"},
                      BrokenCase{"Truncated", validFileBytes().substr(0, 40)},
                      BrokenCase{"TrailerCut",
                                 validFileBytes().substr(0, validFileBytes().size() - 1)},
                      BrokenCase{"EntryAltered", flipped(validFileBytes(), 30)},
                      BrokenCase{"Appended", validFileBytes() + "t 1 1\nab\n"}),
    [](const auto& info) { return info.param.name; });

// Something that cannot be read as a file is moved away just like a damaged file, which frees the
// path for the next write. It stays a directory under its new name.
TEST_F(SettingsStorePersistence, ADirectoryInPlaceOfTheFileIsSetAside) {
    fs::create_directory(file);
    SettingsStore store(file);
    EXPECT_EQ(problems.size(), 1u);
    store.setText("fb_id", "1");
    EXPECT_EQ(SettingsStore(file).getText("fb_id"), "1");
    ASSERT_EQ(otherFiles().size(), 1u);
    EXPECT_TRUE(fs::is_directory(dir / otherFiles()[0]));
}

TEST_F(SettingsStorePersistence, TwoBrokenFilesInOneSecondAreBothKept) {
    writeBytes(file, "first");
    // The braces matter: with parentheses this statement would declare a new variable called file
    // instead of opening a store. Opening is all that is needed, since the damaged file is set
    // aside by the constructor.
    SettingsStore{file};
    writeBytes(file, "second");
    SettingsStore{file};
    // The second file must get a name of its own; renaming it onto the first would lose that one.
    EXPECT_EQ(otherFiles().size(), 2u);
}

// ---- the decoder on its own -----------------------------------------------------------------

// A file as the game has always written it: its checksum is the standard CRC-32, so files
// from earlier versions still read, and what is written now matches them byte for byte.
TEST(SettingsStoreDecode, ReadsAndWritesTheFileOfEarlierVersions) {
    // Each entry line gives the type and the byte lengths of key and value: t 11 3 means 11 bytes
    // of displayName followed by 3 of Ada. A float is stored as eight hex digits of its bits, so
    // 42ca0000 is 101. The end line holds the number of entries, here 2, and the checksum.
    const std::string earlier =
        "kuzo-settings 1\nt 11 3\ndisplayNameAda\nf 6 8\npoints42ca0000\nend 2 ed47ad57\n";
    auto entries = SettingsStore::decode(earlier);
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(std::get<std::string>(entries->at("displayName")), "Ada");
    EXPECT_EQ(std::get<float>(entries->at("points")), 101.0f);
    EXPECT_EQ(SettingsStore::encode(*entries), earlier);
}

TEST(SettingsStoreDecode, RejectsEveryTruncationAndEverySingleByteChange) {
    const std::string bytes = validFileBytes();
    ASSERT_TRUE(SettingsStore::decode(bytes).has_value());
    // Runs from the empty text to one byte short of the full file, so even a lost final line break
    // must be noticed.
    for (size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_FALSE(SettingsStore::decode(bytes.substr(0, size))) << "cut at " << size;
    }
    // Covers the header, the lengths and the end line as well as the entries, so no byte of the
    // file may change unnoticed.
    for (size_t at = 0; at < bytes.size(); ++at) {
        EXPECT_FALSE(SettingsStore::decode(flipped(bytes, at))) << "changed at " << at;
    }
}

// Outside input: random damage must give a clean refusal, never a crash or an
// out-of-range read (run under the sanitizers).
TEST(SettingsStoreDecode, SurvivesRandomDamage) {
    const std::string valid = validFileBytes();
    // The fixed seed makes every run damage the text in the same way, so a failure can be
    // repeated.
    RandomSource random(20240611);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = valid;
        // The upper bound is excluded, so each round makes one to five edits. They stop early if
        // an erase has emptied the text, since there is no byte left to pick.
        int edits = random.range(1, 6);
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            size_t at = static_cast<size_t>(random.range(0, static_cast<int>(bytes.size())));
            // The draw is 0, 1 or 2: overwrite a byte, erase 1 to 19 bytes, or insert one. An
            // erase that reaches beyond the end is shortened by std::string.
            switch (random.range(0, 3)) {
                case 0:
                    bytes[at] = static_cast<char>(random.range(0, 256));
                    break;
                case 1:
                    bytes.erase(at, static_cast<size_t>(random.range(1, 20)));
                    break;
                default:
                    bytes.insert(at, 1, static_cast<char>(random.range(0, 256)));
                    break;
            }
        }
        auto decoded = SettingsStore::decode(bytes);
        // Damage can cancel out, for instance when a byte is overwritten with itself, so
        // acceptance is no failure. An accepted text must then encode to exactly the same bytes,
        // which means each set of entries has just one valid file.
        if (decoded) {
            EXPECT_EQ(SettingsStore::encode(*decoded), bytes);
        }
    }
}

// ---- where the store lives ------------------------------------------------------------------

class DefaultDataDir : public ::testing::Test {
  protected:
    // The environment is shared by the whole process, so both variables are saved here and put
    // back after the test.
    void SetUp() override {
        save("XDG_DATA_HOME", xdg_);
        save("HOME", home_);
    }
    void TearDown() override {
        restore("XDG_DATA_HOME", xdg_);
        restore("HOME", home_);
    }

  private:
    static void save(const char* name, std::optional<std::string>& into) {
        // A variable that is not set leaves the optional empty, which is different from one set to
        // an empty text. restore relies on this to unset the first and set the second.
        if (const char* v = std::getenv(name)) into = v;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    std::optional<std::string> xdg_, home_;
};

TEST_F(DefaultDataDir, FollowsXdgDataHomeThenHomeThenTheWorkingDirectory) {
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    ::setenv("HOME", "/home/ayse", 1);
    EXPECT_EQ(SettingsStore::defaultDataDir(), fs::path("/data/home/kuzo"));
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    // A relative XDG_DATA_HOME is ignored, as if it were unset, and the path is built from HOME.
    EXPECT_EQ(SettingsStore::defaultDataDir(), fs::path("/home/ayse/.local/share/kuzo"));
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(SettingsStore::defaultDataDir(), fs::path("/home/ayse/.local/share/kuzo"));
    ::unsetenv("HOME");
    // With neither variable set the result is a relative path, so it depends on the directory the
    // program was started in.
    EXPECT_EQ(SettingsStore::defaultDataDir(), fs::path("kuzo-data"));
}

}  // namespace
}  // namespace engine::test
