// Text front end: normalizing and encoding one chunk-sized text, and chunking a long document.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "core/chunker.h"
#include "core/file_io.h"
#include "core/text_normalizer.h"
#include "synthesis/unicode_processor.h"

namespace {

// About 300 characters of ordinary English with the punctuation the normalizer rewrites.
const std::string kText300 =
    "Dr. Smith said \u201Cwe\u2019ll meet at 10:30 \u2014 don't be late!\u201D The weather, e.g., rain and "
    "wind, made the trip slow; still, everyone arrived on time. She wrote to info@example.org about "
    "the [draft] report, i.e., the one with the charts... Wasn't it great? Yes , it was. Let\u2019s "
    "celebrate \U0001F389 tonight at 8!";

// A table for code points 0..0x3000, loaded once; the file lives only as long as loading takes.
const wendra::UnicodeProcessor& benchProcessor() {
  // The lambda runs once, on the first call; later calls reuse the same processor.
  static const std::unique_ptr<wendra::UnicodeProcessor> processor = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "wendra-bench-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    std::string json = "[";
    // Writes a JSON array of 0x3001 = 12,289 entries, with entry v equal to v % 512, so code point
    // 600 maps to 88; a comma precedes every entry but the first.
    for (int v = 0; v <= 0x3000; ++v) json += (v ? "," : "") + std::to_string(v % 512);
    json += "]";
    const std::string path = dir + "/unicode_indexer.json";
    wendra::writeWholeFile(path, json);
    // Loading happens before the folder is removed; errors from the removal are ignored.
    auto loaded = std::make_unique<wendra::UnicodeProcessor>(path);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return loaded;
  }();
  return *processor;
}

// About 100 kB of prose: paragraphs of sentences, some long sentences with comma parts.
std::string longDocument() {
  std::string text;
  // Stops once the text reaches 100,000 bytes, so the last sentence may run slightly past that.
  for (int i = 0; text.size() < 100'000; ++i) {
    text += "Sentence number " + std::to_string(i) + " talks about Mr. Brown and the weather";
    // Every ninth sentence (i = 0, 9, 18, …) gets the long comma clause; those with i divisible by
    // 4 end in a question mark, and a blank line follows every twelfth (i = 11, 23, …).
    if (i % 9 == 0) {
      text +=
          ", which was grey, wet and windy for most of the day, so nobody went outside, and the long "
          "afternoon dragged on, slowly, into an evening of tea, books and quiet conversation";
    }
    text += (i % 4 == 0) ? "? " : ". ";
    if (i % 12 == 11) text += "\n\n";
  }
  return text;
}

void BM_PreprocessAndEncode300(benchmark::State& state) {
  const wendra::UnicodeProcessor& processor = benchProcessor();
  for (auto _ : state) {
    // Normalizing and encoding are timed together; the encoder is given the raw text, not the
    // normalized result.
    const std::string normalized = wendra::preprocessText(kText300, "en");
    benchmark::DoNotOptimize(normalized.data());
    wendra::TextEncoding encoding = processor.call({kText300}, {"en"});
    benchmark::DoNotOptimize(encoding.textIds.data());
  }
  // Throughput counts the UTF-8 bytes of the text, so the curly quotes and the emoji count as
  // several bytes each.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kText300.size()));
}
BENCHMARK(BM_PreprocessAndEncode300);

void BM_ChunkText100kB(benchmark::State& state) {
  // The document is built once, outside the timed loop; 300 is passed as the chunk length limit.
  const std::string text = longDocument();
  for (auto _ : state) {
    std::vector<std::string> chunks = wendra::chunkText(text, 300);
    benchmark::DoNotOptimize(chunks.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ChunkText100kB);

}  // namespace
