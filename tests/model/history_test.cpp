#include "model/history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "synthesis/file_io.h"

namespace wendra {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

const char* const kIdA = "0F8FAD5B-D9CB-469F-A165-70867728950E";
const char* const kIdB = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";

HistoryItem item(const char* id, std::string text, double date = 757382400.5, std::string voice = "F1",
                 std::string lang = "en") {
  return {QUuid::fromString(QString::fromLatin1(id)), std::move(text), std::move(voice), std::move(lang), date};
}

std::vector<std::string> texts(const std::vector<HistoryItem>& items) {
  std::vector<std::string> result;
  for (const HistoryItem& i : items) result.push_back(i.text);
  return result;
}

// Everything in `folder`, to show that no temporary file was left behind.
std::vector<std::string> entries(const fs::path& folder) {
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
  ASSERT_TRUE(saveHistory(path, {item(kIdA, "bad \xff byte")}));
  const std::vector<HistoryItem> loaded = loadHistory(path);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].text, "bad \xEF\xBF\xBD byte");
}

TEST(HistoryFile, ReferenceDateIsTheStartOf2001) {
  using namespace std::chrono;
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
  const std::string path = historyFilePath((dir.path() / "missing" / "Wendra TTS").string());
  std::vector<HistoryItem> items;
  const double now = secondsSinceReferenceDate(std::chrono::system_clock::now());
  for (int i = 0; i < 60; ++i) items.push_back(item(kIdA, "text " + std::to_string(i % 7), now + i / 3.0));
  items.push_back(item(kIdB, "Emoji 🙂 and tab\t", now));

  ASSERT_TRUE(saveHistory(path, items));
  EXPECT_EQ(loadHistory(path), items);
  EXPECT_EQ(entries(fs::path(path).parent_path()), std::vector<std::string>{"history.json"});
}

TEST(HistoryFile, LoadsLowerCaseIdsExtraKeysAndIntegerDates) {
  TempDir dir;
  const std::string path = dir.write(
      "history.json",
      R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","text":"Hi","voice":"M1","lang":"na","date":757382400,)"
      R"("pinned":true}])");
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
  ASSERT_EQ(loadHistory(dir.write("good.json", "[" + good + "]")).size(), 1u);
  EXPECT_TRUE(loadHistory(dir.file("absent.json")).empty());
  EXPECT_TRUE(loadHistory(dir.path().string()).empty()) << "a folder is not a history file";
  // Files that never end or never open: none is waited on or read into memory.
  ASSERT_EQ(::mkfifo(dir.file("fifo.json").c_str(), 0600), 0);
  EXPECT_TRUE(loadHistory(dir.file("fifo.json")).empty());
  fs::create_symlink("/dev/zero", dir.file("zero.json"));
  EXPECT_TRUE(loadHistory(dir.file("zero.json")).empty());
  const std::string huge = dir.write("huge.json", "[]");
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
  const QUuid firstId = items[1].id;
  addToHistory(items, "Hello", "M4", "fr", 300.0);

  ASSERT_EQ(texts(items), (std::vector<std::string>{"Hello", "Other"}));
  EXPECT_NE(items[0].id, firstId);
  EXPECT_EQ(items[0].id.version(), QUuid::Random);
  EXPECT_EQ(items[0].voice, "M4");
  EXPECT_EQ(items[0].lang, "fr");
  EXPECT_EQ(items[0].date, 300.0);
}

TEST(HistoryList, KeepsTheFiftyNewest) {
  std::vector<HistoryItem> items;
  for (int i = 0; i < 51; ++i) addToHistory(items, "text " + std::to_string(i), "F1", "en", i);
  ASSERT_EQ(items.size(), kHistoryLimit);
  EXPECT_EQ(items.front().text, "text 50");
  EXPECT_EQ(items.back().text, "text 1");
}

TEST(HistoryList, TextsAreEqualUpToCanonicalEquivalenceOnly) {
  const struct {
    const char* name;
    std::string first, second;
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
    EXPECT_EQ(items.front().text, c.second) << "the newest spelling is kept";
  }
}

TEST(HistoryList, AddingTrimsOnlyItsOwnDuplicatesOfALoadedList) {
  std::vector<HistoryItem> loaded;
  for (int i = 0; i < 60; ++i) loaded.push_back(item(kIdA, i % 10 == 3 ? "again" : "text " + std::to_string(i)));
  loaded.insert(loaded.begin(), item(kIdB, "twin"));
  loaded.insert(loaded.begin() + 5, item(kIdB, "twin"));

  std::vector<HistoryItem> items = loaded;
  addToHistory(items, "again", "F1", "en", 1.0);

  std::vector<HistoryItem> expectedTail;
  for (const HistoryItem& i : loaded) {
    if (i.text != "again") expectedTail.push_back(i);
  }
  expectedTail.resize(kHistoryLimit - 1);
  ASSERT_EQ(items.size(), kHistoryLimit);
  EXPECT_EQ(items[0].text, "again");
  EXPECT_EQ(std::vector<HistoryItem>(items.begin() + 1, items.end()), expectedTail);
}

TEST(HistoryList, RemovingDropsEveryItemWithTheIdAndIgnoresUnknownIds) {
  const std::vector<HistoryItem> loaded = {item(kIdA, "a"), item(kIdB, "b"), item(kIdA, "c")};
  std::vector<HistoryItem> items = loaded;
  removeFromHistory(items, QUuid::createUuid());
  EXPECT_EQ(items, loaded);
  removeFromHistory(items, loaded[0].id);
  EXPECT_EQ(texts(items), std::vector<std::string>{"b"});
}

TEST(HistorySave, ReplacesTheWholeFileAndAnEmptyListIsAnEmptyArray) {
  TempDir dir;
  const std::string path = historyFilePath(dir.path().string());
  ASSERT_TRUE(saveHistory(path, {item(kIdA, std::string(4000, 'x')), item(kIdB, "b")}));
  ASSERT_TRUE(saveHistory(path, {}));
  EXPECT_EQ(readWholeFile(path), "[]");
  EXPECT_TRUE(loadHistory(path).empty());
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"history.json"});
}

TEST(HistorySave, AnUnreadableFileIsSetAsideNotWrittenOver) {
  const std::string cutShort = "[{\"id\":\"" + std::string(kIdA) + "\",\"text\":\"years of entr";
  for (const std::string& unreadable : {cutShort, std::string("[{\"id\": 1}]"), std::string("\xFF\xFE\0binary", 9)}) {
    SCOPED_TRACE(unreadable);
    TempDir dir;
    const std::string path = dir.write("history.json", unreadable);
    dir.write("history.json.unreadable", "an older unreadable file");
    ASSERT_TRUE(loadHistory(path).empty());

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
  EXPECT_FALSE(saveHistory(dir.file("app/history.json"), items));
  EXPECT_EQ(readWholeFile(inside), "kept");
  EXPECT_EQ(entries(dir.path() / "app"), std::vector<std::string>{"history.json"});

  // A parent of the folder is a file: the folder cannot be created.
  const std::string blocker = dir.write("blocker", "old");
  EXPECT_FALSE(saveHistory(dir.file("blocker/Wendra TTS/history.json"), items));
  EXPECT_EQ(readWholeFile(blocker), "old");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"app", "blocker"}));
}

}  // namespace
}  // namespace wendra
