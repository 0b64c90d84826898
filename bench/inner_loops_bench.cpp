// inner_loops_bench.cpp - micro-benchmarks of what the text pass does for every
// line: reading it, translating it, repairing it and drawing the status line.
//
// Each benchmark reports bytes or lines per second, so that a figure can be set
// against the throughput that bench/run measures for the whole program.
#include "clean/clean.h"
#include "platform/platform.h"
#include "report/report.h"
#include "run/run.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr char TAB = 9;
constexpr char BACKSPACE = 8;
constexpr std::size_t READER_FILE_BYTES = 16 << 20;

// A fixed sequence of numbers, so that every run reads the same input.
class Numbers {
public:
    explicit Numbers(uint64_t seed) : m_state(seed) {}
    uint64_t next()
    {
        m_state += 0x9E3779B97F4A7C15ULL;
        uint64_t z = m_state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::size_t between(std::size_t low, std::size_t high) { return low + next() % (high - low + 1); }
    char printable() { return static_cast<char>(32 + next() % 94); }

private:
    uint64_t m_state;
};

// One printable line of 60 to 80 characters.
std::string printable_line(Numbers& numbers, std::size_t length)
{
    std::string line;
    for (std::size_t i = 0; i < length; ++i)
        line.push_back(numbers.printable());
    return line;
}

enum class LineShape { Plain, Short, WithTab };

// A file of CR LF lines in the temporary directory, removed when the process ends.
class LineFile {
public:
    explicit LineFile(LineShape shape)
    {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        m_path = (std::filesystem::temp_directory_path() /
                  ("veldanox-reader-bench-" + std::to_string(stamp) + "-" +
                   std::to_string(static_cast<int>(shape))))
                     .string();
        Numbers numbers(0x11AE + static_cast<uint64_t>(shape));
        std::string bytes;
        bytes.reserve(READER_FILE_BYTES + 100);
        while (bytes.size() < READER_FILE_BYTES) {
            const bool short_line = shape == LineShape::Short;
            std::string line =
                printable_line(numbers, short_line ? numbers.between(4, 12) : numbers.between(60, 80));
            // A tab sends the line down the byte-by-byte way of the reader.
            if (shape == LineShape::WithTab)
                line[numbers.between(0, line.size() - 1)] = TAB;
            bytes += line;
            bytes += "\r\n";
            ++m_lines;
        }
        std::ofstream(m_path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        m_bytes = bytes.size();
    }
    ~LineFile() { std::filesystem::remove(m_path); }
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    [[nodiscard]] const std::string& path() const { return m_path; }
    [[nodiscard]] std::size_t bytes() const { return m_bytes; }
    [[nodiscard]] std::size_t lines() const { return m_lines; }

private:
    std::string m_path;
    std::size_t m_bytes = 0;
    std::size_t m_lines = 0;
};

const LineFile& line_file(LineShape shape)
{
    static const LineFile plain(LineShape::Plain);
    static const LineFile short_lines(LineShape::Short);
    static const LineFile with_tab(LineShape::WithTab);
    switch (shape) {
    case LineShape::Plain: return plain;
    case LineShape::Short: return short_lines;
    case LineShape::WithTab: return with_tab;
    }
    return plain;
}

// The file as channel #1 of a text-mode run; a closed channel when it cannot be opened.
files::Reader open_input(const std::string& path)
{
    const platform::OpenResult opened = platform::open_for_reading(path);
    if (opened.fd < 0)
        return {};
    return files::Reader(opened.fd, path, platform::status_of_fd(opened.fd));
}

// Reads the whole line file in every iteration with read_all, which gives the
// number of lines it found (the file stays in the page cache, so this is the
// reader and the read calls, not the disk).
template <typename ReadAll>
void read_line_file(benchmark::State& state, LineShape shape, ReadAll read_all)
{
    const LineFile& file = line_file(shape);
    for (auto _ : state) {
        files::Reader channel = open_input(file.path());
        if (!channel.is_open()) {
            state.SkipWithError("cannot open the line file");
            break;
        }
        run::LineReader reader(channel);
        const std::size_t lines = read_all(reader);
        channel.close();
        if (lines != file.lines())
            state.SkipWithError("the reader found another number of lines than were written");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes()));
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations() * file.lines()),
                                                   benchmark::Counter::kIsRate);
}

// Line by line, as the text pass reads its input while a key may still come.
void BM_LineReaderWholeFile(benchmark::State& state, LineShape shape)
{
    read_line_file(state, shape, [](run::LineReader& reader) {
        std::size_t lines = 0;
        while (!reader.input_at_end()) {
            const std::string_view plain = reader.take_plain_line();
            benchmark::DoNotOptimize(plain.empty() ? reader.read_text_line().data() : plain.data());
            ++lines;
        }
        return lines;
    });
}
BENCHMARK_CAPTURE(BM_LineReaderWholeFile, PlainLines60To80, LineShape::Plain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LineReaderWholeFile, ShortLines4To12, LineShape::Short)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LineReaderWholeFile, LinesWithTab, LineShape::WithTab)->Unit(benchmark::kMillisecond);

// As the text pass takes it once no key can come: runs of plain lines at once,
// any other line one by one.
void BM_LineReaderPlainRuns(benchmark::State& state, LineShape shape)
{
    read_line_file(state, shape, [](run::LineReader& reader) {
        std::size_t lines = 0;
        for (;;) {
            const run::LineReader::PlainLines run = reader.take_plain_lines();
            benchmark::DoNotOptimize(run.bytes.data());
            lines += static_cast<std::size_t>(run.count);
            if (reader.input_at_end())
                return lines;
            benchmark::DoNotOptimize(reader.read_text_line().data());
            ++lines;
        }
    });
}
BENCHMARK_CAPTURE(BM_LineReaderPlainRuns, PlainLines60To80, LineShape::Plain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LineReaderPlainRuns, ShortLines4To12, LineShape::Short)->Unit(benchmark::kMillisecond);

// Translation of a buffer of every byte value, in place.
void BM_TranslateInPlace(benchmark::State& state)
{
    const clean::TranslationTable table = clean::build_translation_table(clean::StripEject::No);
    Numbers numbers(0x7AB1E);
    std::vector<char> text(static_cast<std::size_t>(state.range(0)));
    for (char& byte : text)
        byte = static_cast<char>(numbers.next());
    for (auto _ : state) {
        clean::translate_in_place(text, table);
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TranslateInPlace)->Arg(72)->Arg(64 << 10);

std::string clean_line()
{
    Numbers numbers(0xC1EA);
    return printable_line(numbers, 72);
}

// A table row: six fields separated by tabs, 72 characters before expansion.
std::string line_with_tabs()
{
    std::string line = "Smith\tJohn\t12 Main St\tSpringfield\t555-0100\t";
    line += std::string(72 - line.size(), 'x');
    return line;
}

// Underlined and emboldened words: underscore, backspace, letter; letter,
// backspace, the same letter.
std::string line_with_backspaces()
{
    std::string line = "Note: ";
    for (const char letter : std::string("important")) {
        line += '_';
        line += BACKSPACE;
        line += letter;
    }
    line += " and ";
    for (const char letter : std::string("bold")) {
        line += letter;
        line += BACKSPACE;
        line += letter;
    }
    line += " text follows";
    return line;
}

// The repair of one line, again and again with the same buffer, as the text
// pass repairs its lines.
void BM_RepairLine(benchmark::State& state, std::string (*make_line)())
{
    const std::string source = make_line();
    clean::LineRepair repair;
    for (auto _ : state) {
        const std::optional<std::string_view> repaired = repair.repair(source);
        if (!repaired)
            state.SkipWithError("the line came out too long");
        benchmark::DoNotOptimize(repaired);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK_CAPTURE(BM_RepairLine, CleanLine, clean_line);
BENCHMARK_CAPTURE(BM_RepairLine, LineWithTabs, line_with_tabs);
BENCHMARK_CAPTURE(BM_RepairLine, LineWithBackspaces, line_with_backspaces);

// The status line of the text pass, rendered into a text that is reused.
void BM_FieldTemplateRenderLinesProcessed(benchmark::State& state)
{
    const report::FieldTemplate pattern(report::TEMPLATE_LINES_PROCESSED);
    const std::string time = "14:03:07";
    std::string out;
    out.reserve(128);
    int64_t line_count = 1'000'000;
    const int64_t bad_count = 1'234;
    for (auto _ : state) {
        out.clear();
        const report::FieldValue values[] = {time, ++line_count, bad_count};
        pattern.render(values, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FieldTemplateRenderLinesProcessed);

class NullSink final : public report::ConsoleSink {
public:
    void write(std::string_view bytes) override { benchmark::DoNotOptimize(bytes.data()); }
};

// A clock at a fixed time of day whose steady count moves one millisecond every
// thousand readings, so that a terminal console brings its terminal up to date
// now and then, as it would during a pass.
class FixedClock final : public report::ClockSource {
public:
    platform::LocalTime now() override { return {2024, 5, 17, 14, 3, 7, 20}; }
    int64_t steady_milliseconds() override { return ++m_readings / 1000; }

private:
    int64_t m_readings = 0;
};

// What the text pass does after each line when it is not quiet: the cursor to
// the status row, the time text, and the rendered status line.
void BM_ConsolePrintTemplate(benchmark::State& state, report::ConsoleKind kind)
{
    NullSink sink;
    FixedClock clock;
    report::Console console(sink, clock, kind, platform::WindowSize{25, 80});
    console.start();
    console.clear_screen();
    for (int i = 0; i < 4; ++i)
        console.print_line("a set-up line");
    const int status_row = console.cursor_row();
    const report::FieldTemplate pattern(report::TEMPLATE_LINES_PROCESSED);
    int64_t line_count = 0;
    const int64_t bad_count = 0;
    for (auto _ : state) {
        console.move_to_row(status_row);
        const std::string time = console.time_text();
        const report::FieldValue values[] = {time, ++line_count, bad_count};
        console.print_template(pattern, values);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK_CAPTURE(BM_ConsolePrintTemplate, Redirected, report::ConsoleKind::Redirected);
BENCHMARK_CAPTURE(BM_ConsolePrintTemplate, TerminalScreenModel, report::ConsoleKind::Terminal);

}  // namespace
