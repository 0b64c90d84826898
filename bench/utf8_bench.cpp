// utf8_bench.cpp - micro-benchmarks of UTF-8 cleaning: one line of text, and one chunk of a binary input.
//
// Each reports bytes per second, to be set against the byte translation and
// repair of the same lengths in inner_loops_bench.cpp.
#include "clean/clean.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

const clean::TranslationTable TABLE = clean::build_translation_table(clean::StripEject::No);

// English prose with its few characters beyond ASCII: an accented word, a
// dash and quotation marks; about 80 bytes.
std::string mostly_ascii_line()
{
    return "The caf\xC3\xA9 opens at nine \xE2\x80\x94 \xE2\x80\x9C" "early\xE2\x80\x9D, they say, for the regulars.";
}

// The same with a tab in the middle, so that the repair measures columns.
std::string mostly_ascii_line_with_tab()
{
    return "The caf\xC3\xA9 opens at nine\t\xE2\x80\x94 \xE2\x80\x9C" "early\xE2\x80\x9D, they say, for the regulars.";
}

// Words of Cyrillic, Greek and Chinese between ASCII, with tabs between the
// fields: most characters take two or three bytes, some two columns.
std::string mixed_script_line()
{
    return "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\t\xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5\t"
           "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C\tmix 42\t\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5 "
           "\xE6\x96\x87\xE5\xAD\x97 \xCE\xB1\xCE\xB2\xCE\xB3";
}

// A mostly-ASCII line with a C1 control and a stray byte of another code page.
std::string line_with_bad_bytes()
{
    return "The caf\xE9 opens at nine \xC2\x85 early, they say, for the regulars and the rest.";
}

// The cleaning of one line, again and again with the same buffers, as the
// text pass cleans its lines.
void BM_Utf8CleanLine(benchmark::State& state, std::string (*make_line)())
{
    const std::string source = make_line();
    clean::Utf8LineCleaner cleaner(TABLE);
    for (auto _ : state) {
        const std::optional<std::string_view> cleaned = cleaner.clean(source);
        if (!cleaned)
            state.SkipWithError("the line came out too long");
        benchmark::DoNotOptimize(cleaned);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK_CAPTURE(BM_Utf8CleanLine, MostlyAscii, mostly_ascii_line);
BENCHMARK_CAPTURE(BM_Utf8CleanLine, MostlyAsciiWithTab, mostly_ascii_line_with_tab);
BENCHMARK_CAPTURE(BM_Utf8CleanLine, MixedScript, mixed_script_line);
BENCHMARK_CAPTURE(BM_Utf8CleanLine, WithBadBytes, line_with_bad_bytes);

// One chunk of the binary pass made of such lines, cleaned into a buffer.
void BM_Utf8CleanChunk(benchmark::State& state, std::string (*make_line)())
{
    std::string chunk;
    while (chunk.size() < clean::CHUNK_SIZE)
        chunk += make_line() + "\r\n";
    chunk.resize(clean::CHUNK_SIZE);
    const clean::TranslationTable utf8_table = clean::utf8_translation_table(TABLE);
    std::string out(chunk.size(), '\0');
    for (auto _ : state) {
        const clean::Utf8Carry carry = clean::clean_utf8_chunk(chunk, "abc", {}, utf8_table, out.data());
        benchmark::DoNotOptimize(carry);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk.size()));
}
BENCHMARK_CAPTURE(BM_Utf8CleanChunk, MostlyAscii, mostly_ascii_line);
BENCHMARK_CAPTURE(BM_Utf8CleanChunk, MixedScript, mixed_script_line);

}  // namespace
