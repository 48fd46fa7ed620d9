/*
 * Tests for the history list: its JSON file format, the rules for adding, merging and removing
 * entries, atomic saving, and the background HistoryWriter. The free functions (encodeHistory,
 * loadHistory, saveHistory, addToHistory, removeFromHistory) are tested directly on vectors and
 * temporary folders. Writer tests pass a WrittenLists callback, which records each list the writer
 * hands back with its change number. It can also hold the writer's thread inside that callback, so
 * changes queue up behind a write. Each test gets its own TempDir, so file names such as
 * history.json never collide across cases.
 */
#include "model/history.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "model/history_writer.h"
#include "support/temp_dir.h"

namespace wendra {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Two fixed, well-formed upper-case UUIDs, so encoded output can be compared byte for byte and the
// same id can be given to several items on purpose.
const char* const kIdA = "0F8FAD5B-D9CB-469F-A165-70867728950E";
const char* const kIdB = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";

// The id is parsed from text rather than generated, which lets tests build lists with repeated ids
// that the file and list code must carry through unchanged.
HistoryItem item(const char* id, std::string text, double date = 757382400.5, std::string voice = "F1",
                 std::string lang = "en") {
  return {QUuid::fromString(QString::fromLatin1(id)), std::move(text), std::move(voice), std::move(lang), date};
}

// Reduces a list to its texts in order, for checks that care only about which entries survive and
// where.
std::vector<std::string> texts(const std::vector<HistoryItem>& items) {
  std::vector<std::string> result;
  for (const HistoryItem& i : items) result.push_back(i.text);
  return result;
}

// Everything in `folder`, to show that no temporary file was left behind.
std::vector<std::string> entries(const fs::path& folder) {
  // Sorted so that comparisons do not depend on the order the directory iterator happens to yield.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(HistoryFile, IsCompactUtf8WithUpperCaseIdsAndNumericDates) {
  EXPECT_EQ(encodeHistory({}), "[]");
  const std::vector<HistoryItem> items = {
      item(kIdA, "Grüße, \"Welt\"\nzweite Zeile", 757382400.5, "M3", "de"),
      item(kIdB, "日本語", 7.6e8, "F1", "ja"),
  };
  EXPECT_EQ(encodeHistory(items),
            "[{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"text\":\"Grüße, \\\"Welt\\\"\\nzweite Zeile\","
            "\"voice\":\"M3\",\"lang\":\"de\",\"date\":757382400.5},"
            "{\"id\":\"7C9E6679-7425-40DE-944B-E07FC1F90AE7\",\"text\":\"日本語\",\"voice\":\"F1\",\"lang\":\"ja\","
            "\"date\":760000000.0}]");
}

TEST(HistoryFile, MalformedUtf8InATextIsReplacedNotFatal) {
  TempDir dir;
  const std::string path = historyFilePath(dir.path().string());
  // Saving a text that is not valid UTF-8 still succeeds; on loading, the stray 0xFF byte comes
  // back as the three-byte encoding of U+FFFD, and the rest of the text is kept.
  ASSERT_TRUE(saveHistory(path, {item(kIdA, "bad \xff byte")}));
  const std::vector<HistoryItem> loaded = loadHistory(path);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].text, "bad \xEF\xBF\xBD byte");
}

TEST(HistoryFile, ReferenceDateIsTheStartOf2001) {
  using namespace std::chrono;
  // Each case pairs an instant with the exact seconds expected: the zero point itself, a later
  // whole-second instant, a quarter second carried into the fraction, and the system clock's
  // epoch, which lies before the zero point and so gives a negative count.
  const struct {
    const char* name;
    system_clock::time_point time;
    double seconds;
  } cases[] = {
      {"2001-01-01", sys_days{year{2001} / January / 1}, 0.0},
      {"2025-01-01", sys_days{year{2025} / January / 1}, 757382400.0},
      {"2025-01-01 + 0.25 s", sys_days{year{2025} / January / 1} + milliseconds{250}, 757382400.25},
      {"1970-01-01", system_clock::time_point{}, -978307200.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(secondsSinceReferenceDate(c.time), c.seconds);
  }
}

TEST(HistoryFile, RoundTripKeepsLongListsAndDuplicatesUnchanged) {
  TempDir dir;
  // The parent folders do not exist yet, so saveHistory must create them before writing.
  const std::string path = historyFilePath((dir.path() / "missing" / "Wendra TTS").string());
  std::vector<HistoryItem> items;
  const double now = secondsSinceReferenceDate(std::chrono::system_clock::now());
  // Every item shares kIdA and i % 7 repeats texts: the file layer keeps duplicates, because
  // merging belongs to addToHistory. Dates such as now + 1/3 must survive the round trip exactly,
  // since EXPECT_EQ compares the doubles bit for bit.
  for (int i = 0; i < 60; ++i) items.push_back(item(kIdA, "text " + std::to_string(i % 7), now + i / 3.0));
  items.push_back(item(kIdB, "Emoji 🙂 and tab\t", now));

  ASSERT_TRUE(saveHistory(path, items));
  EXPECT_EQ(loadHistory(path), items);
  // Only the target file remains in the folder, so the save left no temporary file behind.
  EXPECT_EQ(entries(fs::path(path).parent_path()), std::vector<std::string>{"history.json"});
}

TEST(HistoryFile, LoadsLowerCaseIdsExtraKeysAndIntegerDates) {
  TempDir dir;
  const std::string path = dir.write(
      "history.json",
      R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","text":"Hi","voice":"M1","lang":"na","date":757382400,)"
      R"("pinned":true}])");
  // The id compares equal to kIdA although it was written in lower case; the unknown "pinned" key
  // is skipped and the integer date is read as 757382400.0.
  EXPECT_EQ(loadHistory(path), std::vector<HistoryItem>{item(kIdA, "Hi", 757382400.0, "M1", "na")});
}

TEST(HistoryFile, AnyMalformedItemMakesTheWholeFileUnreadable) {
  const std::string good =
      R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","text":"a","voice":"F1","lang":"en","date":1})";
  // A file whose second item is `good` with `part` replaced by `replacement`.
  auto secondWith = [&](const std::string& part, const std::string& replacement) {
    std::string broken = good;
    broken.replace(broken.find(part), part.size(), replacement);
    return "[" + good + "," + broken + "]";
  };
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"empty file", ""},
      {"not JSON", "[{"},
      {"not an array", good},
      {"element not an object", "[" + good + ",\"b\"]"},
      {"missing date", secondWith(",\"date\":1", "")},
      {"date as string", secondWith("\"date\":1", "\"date\":\"1\"")},
      {"null date", secondWith("\"date\":1", "\"date\":null")},
      {"null text", secondWith("\"text\":\"a\"", "\"text\":null")},
      {"voice as number", secondWith("\"voice\":\"F1\"", "\"voice\":1")},
      {"missing lang", secondWith(",\"lang\":\"en\"", "")},
      {"missing id", secondWith("\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",", "")},
      {"id not a UUID", secondWith("0F8FAD5B-D9CB-469F-A165-70867728950E", "not-a-uuid")},
      {"id in braces", secondWith("0F8FAD5B-D9CB-469F-A165-70867728950E", "{0F8FAD5B-D9CB-469F-A165-70867728950E}")},
      {"id without hyphens", secondWith("0F8FAD5B-D9CB-469F-A165-70867728950E", "0F8FAD5BD9CB469FA16570867728950E")},
      {"id with a non-hex digit", secondWith("0F8FAD5B-D9CB", "0F8FAD5G-D9CB")},
  };
  TempDir dir;
  // A control: the valid item alone loads, so the empty results below come from the faults and not
  // from good itself.
  ASSERT_EQ(loadHistory(dir.write("good.json", "[" + good + "]")).size(), 1u);
  EXPECT_TRUE(loadHistory(dir.file("absent.json")).empty());
  EXPECT_TRUE(loadHistory(dir.path().string()).empty()) << "a folder is not a history file";
  // Files that never end or never open: none is waited on or read into memory.
  ASSERT_EQ(::mkfifo(dir.file("fifo.json").c_str(), 0600), 0);
  EXPECT_TRUE(loadHistory(dir.file("fifo.json")).empty());
  fs::create_symlink("/dev/zero", dir.file("zero.json"));
  EXPECT_TRUE(loadHistory(dir.file("zero.json")).empty());
  const std::string huge = dir.write("huge.json", "[]");
  // resize_file pads "[]" with zero bytes to one byte past kMaxHistoryFileBytes; the size alone
  // must reject it.
  fs::resize_file(huge, kMaxHistoryFileBytes + 1);
  EXPECT_TRUE(loadHistory(huge).empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(loadHistory(dir.write("history.json", c.content)).empty());
  }
}

TEST(HistoryList, SameTextAgainMovesToTheTopWithNewIdDateVoiceAndLanguage) {
  std::vector<HistoryItem> items;
  addToHistory(items, "Hello", "F1", "en", 100.0);
  addToHistory(items, "Other", "F2", "en", 200.0);
  // The newest entry is at index 0, so after two adds the first "Hello" sits at index 1.
  const QUuid firstId = items[1].id;
  addToHistory(items, "Hello", "M4", "fr", 300.0);

  ASSERT_EQ(texts(items), (std::vector<std::string>{"Hello", "Other"}));
  EXPECT_NE(items[0].id, firstId);
  // The re-added text gets a fresh random (version 4) id rather than keeping its old one.
  EXPECT_EQ(items[0].id.version(), QUuid::Random);
  EXPECT_EQ(items[0].voice, "M4");
  EXPECT_EQ(items[0].lang, "fr");
  EXPECT_EQ(items[0].date, 300.0);
}

TEST(HistoryList, KeepsTheFiftyNewest) {
  std::vector<HistoryItem> items;
  // Fifty-one adds with dates 0 to 50: "text 0" falls off the end, "text 50" is on top and "text
  // 1" is now last.
  for (int i = 0; i < 51; ++i) addToHistory(items, "text " + std::to_string(i), "F1", "en", i);
  ASSERT_EQ(items.size(), kHistoryLimit);
  EXPECT_EQ(items.front().text, "text 50");
  EXPECT_EQ(items.back().text, "text 1");
}

TEST(HistoryList, TextsAreEqualUpToCanonicalEquivalenceOnly) {
  const struct {
    const char* name;
    std::string first, second;
    // entries is the expected list size after both adds: 1 when the two texts merge, 2 when they
    // stay apart.
    std::size_t entries;
  } cases[] = {
      {"composed vs decomposed", "caf\u00e9", "cafe\u0301", 1},
      {"reordered combining marks", "a\u0323\u0307", "a\u0307\u0323", 1},
      {"letter case", "Hello", "hello", 2},
      {"white space", "Hello world", "Hello  world", 2},
      {"compatibility form", "\ufb01ne", "fine", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<HistoryItem> items;
    addToHistory(items, c.first, "F1", "en", 1.0);
    addToHistory(items, c.second, "F1", "en", 2.0);
    EXPECT_EQ(items.size(), c.entries);
    // Whether merged or not, the second add is on top, so a merge keeps the later spelling.
    EXPECT_EQ(items.front().text, c.second) << "the newest spelling is kept";
  }
}

TEST(HistoryList, AddingTrimsOnlyItsOwnDuplicatesOfALoadedList) {
  std::vector<HistoryItem> loaded;
  // Sixty items, with "again" at i = 3, 13, …, 53, so six times; two "twin" items sharing kIdB are
  // added, making 62.
  for (int i = 0; i < 60; ++i) loaded.push_back(item(kIdA, i % 10 == 3 ? "again" : "text " + std::to_string(i)));
  loaded.insert(loaded.begin(), item(kIdB, "twin"));
  loaded.insert(loaded.begin() + 5, item(kIdB, "twin"));

  std::vector<HistoryItem> items = loaded;
  // All six earlier "again" entries go, leaving 56; the new one on top makes 57, trimmed to 50.
  // The twins stay duplicated, because only the added text's matches are removed.
  addToHistory(items, "again", "F1", "en", 1.0);

  std::vector<HistoryItem> expectedTail;
  for (const HistoryItem& i : loaded) {
    if (i.text != "again") expectedTail.push_back(i);
  }
  // The new entry takes one of the kHistoryLimit slots, so the first 49 of the others remain.
  expectedTail.resize(kHistoryLimit - 1);
  ASSERT_EQ(items.size(), kHistoryLimit);
  EXPECT_EQ(items[0].text, "again");
  EXPECT_EQ(std::vector<HistoryItem>(items.begin() + 1, items.end()), expectedTail);
}

TEST(HistoryList, ALongTextIsKeptAsItsBeginningCutBetweenCharacters) {
  const std::size_t limit = kMaxHistoryTextBytes;
  const std::string euro = "\u20ac", smile = "\U0001F642";
  const struct {
    const char* name;
    std::string text;
    std::string kept;
  } cases[] = {
      {"short", "Hello.", "Hello."},
      {"exactly the limit", std::string(limit, 'a'), std::string(limit, 'a')},
      {"one byte over", std::string(limit, 'a') + "b", std::string(limit, 'a')},
      {"a megabyte", std::string(1 << 20, 'c'), std::string(limit, 'c')},
      // The limit falls inside a three-byte and a four-byte character: neither is cut in two.
      {"euro sign across the limit", std::string(limit - 1, 'a') + euro + "tail", std::string(limit - 1, 'a')},
      {"emoji across the limit", std::string(limit - 2, 'a') + smile, std::string(limit - 2, 'a')},
      {"character ending at the limit", std::string(limit - 3, 'a') + euro + "tail",
       std::string(limit - 3, 'a') + euro},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<HistoryItem> items;
    addToHistory(items, c.text, "F1", "en", 1.0);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, c.kept);
  }
  // Two texts that differ only past the limit are kept alike, so they are one entry.
  std::vector<HistoryItem> items;
  // The merge check compares texts after the cut, so these two become one entry.
  addToHistory(items, std::string(limit, 'x') + "first ending", "F1", "en", 1.0);
  addToHistory(items, std::string(limit, 'x') + "second ending", "F1", "en", 2.0);
  EXPECT_EQ(items.size(), 1u);
}

TEST(HistoryList, RemovingDropsEveryItemWithTheIdAndIgnoresUnknownIds) {
  const std::vector<HistoryItem> loaded = {item(kIdA, "a"), item(kIdB, "b"), item(kIdA, "c")};
  std::vector<HistoryItem> items = loaded;
  // A freshly created id matches nothing, so the list is left exactly as it was.
  removeFromHistory(items, QUuid::createUuid());
  EXPECT_EQ(items, loaded);
  // "a" and "c" both carry kIdA, so removing by that id drops both.
  removeFromHistory(items, loaded[0].id);
  EXPECT_EQ(texts(items), std::vector<std::string>{"b"});
}

TEST(HistorySave, ReplacesTheWholeFileAndAnEmptyListIsAnEmptyArray) {
  TempDir dir;
  const std::string path = historyFilePath(dir.path().string());
  ASSERT_TRUE(saveHistory(path, {item(kIdA, std::string(4000, 'x')), item(kIdB, "b")}));
  // The second save replaces the 4000-character file entirely; the file holds just "[]", with no
  // trailing bytes from before.
  ASSERT_TRUE(saveHistory(path, {}));
  EXPECT_EQ(readWholeFile(path), "[]");
  EXPECT_TRUE(loadHistory(path).empty());
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"history.json"});
}

TEST(HistorySave, AnUnreadableFileIsSetAsideNotWrittenOver) {
  const std::string cutShort = "[{\"id\":\"" + std::string(kIdA) + "\",\"text\":\"years of entr";
  // The three unreadable forms: a file cut short mid-string, an id of the wrong type, and binary
  // bytes. The length 9 keeps the embedded NUL byte in the string.
  for (const std::string& unreadable : {cutShort, std::string("[{\"id\": 1}]"), std::string("\xFF\xFE\0binary", 9)}) {
    SCOPED_TRACE(unreadable);
    TempDir dir;
    const std::string path = dir.write("history.json", unreadable);
    dir.write("history.json.unreadable", "an older unreadable file");
    ASSERT_TRUE(loadHistory(path).empty());

    // Saving over a file that cannot be parsed first moves it aside to history.json.unreadable,
    // replacing the older set-aside copy, so one bad read never destroys the only copy.
    ASSERT_TRUE(saveHistory(path, {item(kIdB, "new")}));
    EXPECT_EQ(texts(loadHistory(path)), std::vector<std::string>{"new"});
    EXPECT_EQ(readWholeFile(dir.file("history.json.unreadable")), unreadable);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"history.json", "history.json.unreadable"}));
  }
}

TEST(HistorySave, FailureLeavesWhatWasThereAndNoTemporaryFile) {
  TempDir dir;
  const std::vector<HistoryItem> items = {item(kIdA, "a")};

  // The target is a folder: the rename over it fails after the temporary file was written.
  const std::string inside = dir.write("app/history.json/keep.txt", "kept");
  // The target is a folder with a file inside: the save returns false, the folder keeps its
  // contents, and the listing shows the temporary file was removed.
  EXPECT_FALSE(saveHistory(dir.file("app/history.json"), items));
  EXPECT_EQ(readWholeFile(inside), "kept");
  EXPECT_EQ(entries(dir.path() / "app"), std::vector<std::string>{"history.json"});

  // A parent of the folder is a file: the folder cannot be created.
  const std::string blocker = dir.write("blocker", "old");
  // Creating folders under a regular file fails, so nothing new appears beside app and blocker.
  EXPECT_FALSE(saveHistory(dir.file("blocker/Wendra TTS/history.json"), items));
  EXPECT_EQ(readWholeFile(blocker), "old");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"app", "blocker"}));
}

// --- The writer --------------------------------------------------------------------------

// What a writer handed back, and a way to hold its thread inside a hand-back.
class WrittenLists {
 public:
  // Records each hand-back and wakes waiters, then blocks while holding_ is set, which stalls the
  // writer's thread inside its callback. wait releases the mutex, so the test can still call lists
  // and release.
  HistoryWriter::Written callback() {
    return [this](std::vector<HistoryItem> items, std::uint64_t change) {
      std::unique_lock lock(mutex_);
      lists_.emplace_back(std::move(items), change);
      changed_.notify_all();
      changed_.wait(lock, [this] { return !holding_; });
    };
  }
  void hold() { setHolding(true); }
  void release() { setHolding(false); }
  // Blocks the test until at least count hand-backs have been recorded.
  void waitForCount(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return lists_.size() >= count; });
  }
  // Returns a copy taken under the lock, because the writer thread may be appending at the same
  // time.
  std::vector<std::pair<std::vector<HistoryItem>, std::uint64_t>> lists() {
    std::lock_guard lock(mutex_);
    return lists_;
  }

 private:
  // notify_all wakes both a callback stalled on holding_ and any waitForCount, since they share
  // one condition variable.
  void setHolding(bool holding) {
    std::lock_guard lock(mutex_);
    holding_ = holding;
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  std::vector<std::pair<std::vector<HistoryItem>, std::uint64_t>> lists_;
};

// Shorthand for an add change of a fixed item.
HistoryChange added(const char* id, std::string text, double date) {
  return {HistoryChange::Kind::add, item(id, std::move(text), date)};
}

TEST(HistoryWriter, WritesInOrderOneWriteForABurstAndLosesNothingAtTheEnd) {
  TempDir dir;
  const std::string path = historyFilePath(dir.file("Wendra TTS"));
  WrittenLists written;
  std::vector<HistoryItem> expected;
  {
    HistoryWriter writer(path, written.callback());
    EXPECT_TRUE(writer.takeLoaded().empty());
    // The first write is held in its hand-back while a burst of changes queues up behind it.
    written.hold();
    // change returns a running number: the first change is 1, the 60 adds bring it to 61, the
    // removal to 62, and the last add to 63.
    EXPECT_EQ(writer.change({HistoryChange::Kind::add, newHistoryItem("first", "F1", "en", 1)}), 1u);
    written.waitForCount(1);
    // The mirror list starts from what the writer handed back, so it follows the model rather than
    // guessing the writer's first list.
    std::vector<HistoryItem> items = written.lists()[0].first;
    for (int i = 0; i < 60; ++i) {
      HistoryItem entry = newHistoryItem("text " + std::to_string(i), "F1", "en", 2 + i);
      writer.change({HistoryChange::Kind::add, entry});
      // The same addToHistory the writer uses, applied here to predict the final list.
      addToHistory(items, entry);
    }
    const HistoryItem removed = items[3];
    writer.change({HistoryChange::Kind::remove, removed});
    removeFromHistory(items, removed.id);
    EXPECT_EQ(writer.change({HistoryChange::Kind::add, newHistoryItem("text 7", "M1", "de", 99)}), 63u);
    // "text 7" is added again, so it moves to the top with voice M1, which onDisk[0] must show.
    addToHistory(items, newHistoryItem("text 7", "M1", "de", 99));
    expected = items;
    written.release();
    // The writer goes at once: what it still had queued is written before it is gone.
  }
  const std::vector<HistoryItem> onDisk = loadHistory(path);
  EXPECT_EQ(texts(onDisk), texts(expected));
  // Sixty-one distinct adds less one removal leave 60 texts, trimmed to kHistoryLimit.
  EXPECT_EQ(onDisk.size(), kHistoryLimit);
  EXPECT_EQ(onDisk[0].voice, "M1");
  // The stalled first write plus one write for the whole queued burst, handed back with the last
  // change number, 63.
  ASSERT_EQ(written.lists().size(), 2u) << "the burst is written once";
  EXPECT_EQ(written.lists()[1].second, 63u);
  EXPECT_EQ(written.lists()[1].first, onDisk);
  EXPECT_EQ(entries(dir.path() / "Wendra TTS"), std::vector<std::string>{"history.json"});
}

TEST(HistoryWriter, ChangesMadeByAnotherWriterSinceOurLastWriteAreKept) {
  const struct {
    const char* name;
    // What the other process does to the file after our writer read it.
    std::function<void(const std::string& path)> other;
    std::vector<HistoryChange> ours;
    std::vector<std::string> expected;  // texts in the file afterwards
    // Empty when nothing is expected to be set aside.
    std::string setAside;               // what history.json.unreadable holds then, if anything
  } cases[] = {
      {"it adds an entry, we add one",
       [](const std::string& path) {
         // The other writer reads, puts its item on top and saves, standing in for a second
         // process.
         std::vector<HistoryItem> items = loadHistory(path);
         items.insert(items.begin(), item(kIdB, "theirs", 20));
         saveHistory(path, items);
       },
       {added(kIdA, "ours", 30)},
       {"ours", "theirs", "old"},
       ""},
      {"it adds the same text in another form, we add ours",
       [](const std::string& path) {
         // The composed and decomposed spellings merge, so our later add replaces theirs.
         saveHistory(path, {item(kIdB, "caf\u00e9", 20), item(kIdB, "old", 1)});
       },
       {added(kIdA, "cafe\u0301", 30)},
       {"cafe\u0301", "old"},
       ""},
      {"it removes the old entry, we add one",
       [](const std::string& path) { saveHistory(path, {}); },
       {added(kIdA, "ours", 30)},
       {"ours"},
       ""},
      {"it adds an entry, we remove the old one and add",
       [](const std::string& path) {
         saveHistory(path, {item(kIdB, "theirs", 20), item("11111111-2222-4333-8444-555555555555", "old", 1)});
       },
       {{HistoryChange::Kind::remove, item("11111111-2222-4333-8444-555555555555", "old", 1)}, added(kIdA, "ours", 30)},
       {"ours", "theirs"},
       ""},
      {"it adds an entry, we clear",
       [](const std::string& path) {
         saveHistory(path, {item(kIdB, "theirs", 20), item(kIdB, "old", 1)});
       },
       {{HistoryChange::Kind::clear, {}}},
       {},
       ""},
      {"it deletes the file, we add one",
       [](const std::string& path) { std::filesystem::remove(path); },
       {added(kIdA, "ours", 30)},
       {"ours", "old"},
       ""},
      {"it leaves a file cut short, we add one",
       [](const std::string& path) { writeWholeFile(path, "[{\"id\":"); },
       {added(kIdA, "ours", 30)},
       {"ours", "old"},
       "[{\"id\":"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = historyFilePath(dir.path().string());
    ASSERT_TRUE(saveHistory(path, {item("11111111-2222-4333-8444-555555555555", "old", 1)}));
    WrittenLists written;
    HistoryWriter writer(path, written.callback());
    EXPECT_EQ(texts(writer.takeLoaded()), std::vector<std::string>{"old"});
    // Makes sure the writer has finished its first read before the other writer touches the file.
    writer.flush();  // the writer has read the file too
    c.other(path);
    std::uint64_t last = 0;
    // last keeps the number of the final change, which the last hand-back must carry.
    for (const HistoryChange& change : c.ours) last = writer.change(change);
    writer.flush();
    const std::vector<HistoryItem> onDisk = loadHistory(path);
    EXPECT_EQ(texts(onDisk), c.expected);
    ASSERT_FALSE(written.lists().empty());
    EXPECT_EQ(written.lists().back().first, onDisk) << "the model is handed what the file holds";
    EXPECT_EQ(written.lists().back().second, last);
    // A file cut short is set aside before being replaced, as in the save tests.
    if (!c.setAside.empty()) EXPECT_EQ(readWholeFile(unreadableHistoryPath(path)), c.setAside);

    // Once merged, the next change goes on our own list again, without the other's help.
    writer.change(added(kIdB, "later", 40));
    writer.flush();
    std::vector<std::string> later = c.expected;
    std::erase(later, "later");
    later.insert(later.begin(), "later");
    EXPECT_EQ(texts(loadHistory(path)), later);
  }
}

TEST(HistoryWriter, StartRemovesTemporaryFilesThatKilledWritersLeft) {
  const auto leave = [](const std::string& path, bool stale) {
    writeWholeFile(path, "[{\"id\":\"half a write");
    if (!stale) return;
    // Sets both the access and modification times a year back, so the leftover looks older than
    // this process.
    const timespec lastYear[2] = {{std::time(nullptr) - 365 * 24 * 3600, 0}, {std::time(nullptr) - 365 * 24 * 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), lastYear, 0), 0);
  };
  const struct {
    const char* name;
    // With a link, leftovers are looked for beside the file the link names, not beside the link.
    bool linked;  // history.json is a link to a file in another folder, where the leftovers are
    const char* leftover;
    bool stale;
    bool removed;
  } cases[] = {
      {"left by a killed writer", false, ".history.json.0a1B2c3D.tmp", true, true},
      {"beside the file a link names", true, ".history.json.0a1B2c3D.tmp", true, true},
      {"written since this process started", false, ".history.json.0a1B2c3D.tmp", false, false},
      {"not our pattern", false, ".history.json.0a1B2c3D.tmp~", true, false},
      {"another file's", false, ".settings.json.0a1B2c3D.tmp", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = historyFilePath(dir.file("app"));
    std::filesystem::create_directories(dir.file("app"));
    std::string folder = dir.file("app");
    if (c.linked) {
      folder = dir.file("elsewhere");
      std::filesystem::create_directories(folder);
      std::filesystem::create_symlink(folder + "/history.json", path);
    }
    const std::string leftover = folder + "/" + c.leftover;
    leave(leftover, c.stale);
    // An empty callback: only construction and flush run here.
    HistoryWriter writer(path, {});
    writer.flush();  // no change at all: the start alone tidies
    // Removed only when stale and matching the pattern; a recent leftover may belong to a writer
    // still running.
    EXPECT_EQ(std::filesystem::exists(leftover), !c.removed);
  }
}

}  // namespace
}  // namespace wendra
