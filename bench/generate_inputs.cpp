// generate_inputs.cpp - writes the input files of the benchmark kit, byte for byte
// the same on every machine for a given kind and size.
//
// The bytes come from a small fixed-seed generator written out here (splitmix64)
// and from nothing else: no library distribution and no clock, so a file of a
// given kind and size can be compared across machines by its checksum. Every
// kind has its own seed, and the line kinds grow by whole lines, so a smaller
// file of a kind is a prefix of a larger one except for its shortened last line.
//
//   generate_inputs KIND --bytes N PATH   (N may end in K, M or G: powers of 1024)
//   generate_inputs KIND --lines N PATH   (line kinds only)
//
// Kinds:
//   clean        printable bytes 32 to 125, lines of 60 to 80 characters, CR LF
//   dirty        as clean, with about one line in a hundred carrying a tab, a
//                backspace overstrike or a byte above 127
//   random       uniform random bytes with no Ctrl-Z (26)
//   short        printable lines of 4 to 12 characters, CR LF
//   run-bad      one run of printable text without CR or LF, a tab after every
//                60 to 80 characters, and exactly 4096 bytes that cleaning changes
//   run-clean    as run-bad without the 4096 bytes: nothing in it is bad
//   clean-lf     as clean with LF line ends
//   short-lf     as short with LF line ends
//   log          a terminal log: as clean-lf, with one line in five in a colour
//                (ESC [ 1;3Nm before it, ESC [ 0m after it)
//   utf8-ascii   UTF-8 text, mostly ASCII: as clean-lf, with one line in eight
//                holding a few accented letters or dashes
//   utf8-mixed   UTF-8 words of Latin, Greek, Cyrillic, CJK and emoji, lines of
//                40 to 60 characters, LF; one line in a hundred with a control
//                character or a byte of no character
//
// It prints the path, the size and a 64-bit FNV-1a checksum of what it wrote.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char TAB = 9;
constexpr char BACKSPACE = 8;
constexpr char LF = 10;
constexpr char CR = 13;
constexpr char CTRL_Z = 26;
constexpr int FIRST_PRINTABLE = 32;
constexpr int LAST_PRINTABLE = 125;
constexpr int PRINTABLE_COUNT = LAST_PRINTABLE - FIRST_PRINTABLE + 1;
constexpr std::size_t RUN_BAD_BYTES = 4096;
constexpr std::size_t WRITE_BLOCK = 1 << 20;

// splitmix64: a fixed sequence of 64-bit values for a seed, the same everywhere.
class Generator {
public:
    explicit Generator(uint64_t seed) : m_state(seed) {}

    uint64_t next()
    {
        m_state += 0x9E3779B97F4A7C15ULL;
        uint64_t z = m_state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A whole number from low to high, both included. The modulo's tiny bias is
    // of no interest here; what matters is that it is the same on every machine.
    std::size_t between(std::size_t low, std::size_t high)
    {
        return low + static_cast<std::size_t>(next() % (high - low + 1));
    }
    char printable() { return static_cast<char>(FIRST_PRINTABLE + next() % PRINTABLE_COUNT); }

private:
    uint64_t m_state;
};

// Buffers the output, writes it in large blocks and keeps its checksum.
class Output {
public:
    explicit Output(const std::string& path) : m_file(path, std::ios::binary | std::ios::trunc)
    {
        if (!m_file) {
            std::cerr << "generate_inputs: cannot create " << path << '\n';
            std::exit(1);
        }
        m_buffer.reserve(WRITE_BLOCK + 4096);
    }

    void put(char byte)
    {
        m_buffer.push_back(byte);
        if (m_buffer.size() >= WRITE_BLOCK)
            flush();
    }
    void put(std::string_view bytes)
    {
        m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
        if (m_buffer.size() >= WRITE_BLOCK)
            flush();
    }
    [[nodiscard]] uint64_t written() const { return m_written + m_buffer.size(); }

    // Writes what is left; returns the checksum of everything written.
    uint64_t finish(const std::string& path)
    {
        flush();
        m_file.close();
        if (!m_file) {
            std::cerr << "generate_inputs: cannot write " << path << '\n';
            std::exit(1);
        }
        return m_checksum;
    }

private:
    void flush()
    {
        for (const char byte : m_buffer) {
            m_checksum ^= static_cast<unsigned char>(byte);
            m_checksum *= 0x100000001B3ULL;
        }
        m_file.write(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
        m_written += m_buffer.size();
        m_buffer.clear();
    }

    std::ofstream m_file;
    std::vector<char> m_buffer;
    uint64_t m_written = 0;
    uint64_t m_checksum = 0xCBF29CE484222325ULL;
};

// How a line kind makes one line; the line end is added by the caller.
enum class LineKind { Clean, Dirty, Short, Log, Utf8Ascii, Utf8Mixed };

// One line of printable characters, and for the dirty kind now and then a tab,
// a backspace overstrike or a byte above 127 in place of some of them.
void make_line(Generator& generator, LineKind kind, std::size_t length, std::string& line)
{
    line.clear();
    for (std::size_t i = 0; i < length; ++i)
        line.push_back(generator.printable());
    if (kind != LineKind::Dirty || generator.next() % 100 != 0 || length < 3)
        return;
    const std::size_t at = generator.between(0, length - 3);
    switch (generator.next() % 3) {
    case 0:
        line[at] = TAB;
        break;
    case 1:
        // An underlined letter: underscore, backspace, letter.
        line[at] = '_';
        line[at + 1] = BACKSPACE;
        line[at + 2] = static_cast<char>('a' + generator.next() % 26);
        break;
    default:
        line[at] = static_cast<char>(128 + generator.next() % 128);
        break;
    }
}

// The UTF-8 bytes of a code point.
void append_utf8(std::string& text, uint32_t code_point)
{
    if (code_point < 0x80) {
        text.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        text.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        text.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

// A few accented letters and dashes put into a line of ASCII text.
void add_accents(Generator& generator, std::string& line)
{
    constexpr uint32_t ACCENTED[] = {0xE9, 0xE8, 0xFC, 0xF6, 0xDF, 0xE7, 0x2014, 0x2013};
    const std::size_t count = generator.between(1, 3);
    std::string accented;
    for (std::size_t i = 0; i < count && line.size() > 4; ++i) {
        accented.clear();
        append_utf8(accented, ACCENTED[generator.next() % 8]);
        // Only an ASCII byte makes room, so that no character is cut.
        const std::size_t at = generator.between(0, line.size() - 1);
        if (static_cast<unsigned char>(line[at]) < 0x80)
            line = line.substr(0, at) + accented + line.substr(at + 1);
    }
}

// One line of UTF-8 words of several scripts, of about length characters.
void make_mixed_line(Generator& generator, std::size_t length, std::string& line)
{
    struct Script {
        uint32_t first;
        uint32_t count;
    };
    constexpr Script SCRIPTS[] = {
        {'a', 26}, {0xE0, 31}, {0x3B1, 25}, {0x430, 32}, {0x4E00, 2000}, {0x1F600, 80},
    };
    line.clear();
    std::size_t characters = 0;
    while (characters < length) {
        const Script& script = SCRIPTS[generator.next() % 6];
        const std::size_t word = generator.between(2, 8);
        for (std::size_t i = 0; i < word && characters < length; ++i, ++characters)
            append_utf8(line, script.first + static_cast<uint32_t>(generator.next() % script.count));
        if (characters < length) {
            line.push_back(' ');
            ++characters;
        }
    }
    if (generator.next() % 100 == 0)
        line[generator.between(0, line.size() - 1)] = generator.next() % 2 == 0 ? '\x07' : '\xFF';
}

// Lines until the size is reached exactly (the last line is cut to fit), or
// until the number of lines is reached.
void write_lines(Output& out, Generator& generator, LineKind kind, uint64_t bytes, uint64_t lines,
                 std::string_view line_end = "\r\n")
{
    const std::size_t shortest = kind == LineKind::Short ? 4 : kind == LineKind::Utf8Mixed ? 40 : 60;
    const std::size_t longest = kind == LineKind::Short ? 12 : kind == LineKind::Utf8Mixed ? 60 : 80;
    std::string line;
    for (uint64_t count = 0; lines == 0 || count < lines; ++count) {
        std::size_t length = generator.between(shortest, longest);
        if (lines == 0) {
            const uint64_t room = bytes - out.written();
            if (room < line_end.size())
                break;
            if (length + line_end.size() > room)
                length = static_cast<std::size_t>(room - line_end.size());
        }
        // A coloured line of a log: its codes take 11 of the line's characters.
        constexpr std::size_t CODES = 11;
        const bool coloured = kind == LineKind::Log && length > CODES && generator.next() % 5 == 0;
        if (kind == LineKind::Utf8Mixed)
            make_mixed_line(generator, length, line);
        else
            make_line(generator, kind, coloured ? length - CODES : length, line);
        if (kind == LineKind::Utf8Ascii && generator.next() % 8 == 0)
            add_accents(generator, line);
        // A line of several bytes a character is cut to the room left, which
        // may cut its last character; only the last line of a file is cut.
        if (lines == 0 && line.size() + line_end.size() > bytes - out.written())
            line.resize(static_cast<std::size_t>(bytes - out.written() - line_end.size()));
        if (coloured)
            line = "\x1b[1;3" + std::string(1, static_cast<char>('1' + generator.next() % 6)) + "m" + line + "\x1b[0m";
        out.put(line);
        for (const char byte : line_end)
            out.put(byte);
    }
    // A single byte of room cannot hold a line end; it gets a blank.
    while (lines == 0 && out.written() < bytes)
        out.put(' ');
}

void write_random(Output& out, Generator& generator, uint64_t bytes)
{
    while (out.written() < bytes) {
        // 255 values: 0 to 254 with everything from 26 on moved up by one.
        int value = static_cast<int>(generator.next() % 255);
        if (value >= CTRL_Z)
            ++value;
        out.put(static_cast<char>(value));
    }
}

// A byte value that cleaning changes and that is neither CR nor LF: a control
// character other than backspace, tab and form feed, or one of 126 to 255.
char bad_byte(Generator& generator)
{
    for (;;) {
        const int value = static_cast<int>(generator.next() % 256);
        const bool kept = value == BACKSPACE || value == TAB || value == 12 ||
                          (value >= FIRST_PRINTABLE && value <= LAST_PRINTABLE);
        if (!kept && value != CR && value != LF)
            return static_cast<char>(value);
    }
}

// The long run is made in memory in pieces of a block, so that the bad bytes can
// be placed exactly: bad byte k lies at a random place within the k-th of
// RUN_BAD_BYTES equal stretches of the file, so no two share a place.
void write_run(Output& out, Generator& generator, uint64_t bytes, bool with_bad_bytes)
{
    Generator places(0x5EEDBADBADULL);
    uint64_t next_bad_index = 0;
    uint64_t next_bad_at = 0;
    const auto place_bad = [&] {
        const uint64_t start = next_bad_index * bytes / RUN_BAD_BYTES;
        const uint64_t end = (next_bad_index + 1) * bytes / RUN_BAD_BYTES;
        next_bad_at = start + places.next() % (end - start);
    };
    if (with_bad_bytes)
        place_bad();
    std::size_t until_tab = generator.between(60, 80);
    while (out.written() < bytes) {
        char byte = generator.printable();
        if (until_tab == 0) {
            byte = TAB;
            until_tab = generator.between(60, 80);
        } else {
            --until_tab;
        }
        if (with_bad_bytes && next_bad_index < RUN_BAD_BYTES && out.written() == next_bad_at) {
            byte = bad_byte(places);
            if (++next_bad_index < RUN_BAD_BYTES)
                place_bad();
        }
        out.put(byte);
    }
}

// "64M" and the like: a number with an optional K, M or G for powers of 1024.
bool parse_count(std::string_view text, uint64_t& count)
{
    if (text.empty())
        return false;
    uint64_t scale = 1;
    switch (text.back()) {
    case 'K': case 'k': scale = 1ULL << 10; break;
    case 'M': case 'm': scale = 1ULL << 20; break;
    case 'G': case 'g': scale = 1ULL << 30; break;
    default: break;
    }
    if (scale != 1)
        text.remove_suffix(1);
    if (text.empty())
        return false;
    uint64_t value = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(digit - '0');
    }
    count = value * scale;
    return count > 0;
}

[[noreturn]] void usage()
{
    std::cerr << "usage: generate_inputs {clean|dirty|random|short|run-bad|run-clean}"
                 " {--bytes N[K|M|G] | --lines N} PATH\n";
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
        usage();
    const std::string_view kind = argv[1];
    const std::string_view unit = argv[2];
    const std::string path = argv[4];
    uint64_t count = 0;
    if (!parse_count(argv[3], count) || (unit != "--bytes" && unit != "--lines"))
        usage();
    const bool by_lines = unit == "--lines";
    const bool line_kind = kind == "clean" || kind == "dirty" || kind == "short" || kind == "clean-lf" ||
                           kind == "short-lf" || kind == "log" || kind == "utf8-ascii" || kind == "utf8-mixed";
    if (by_lines && !line_kind)
        usage();
    if (kind == "run-bad" && count < RUN_BAD_BYTES) {
        std::cerr << "generate_inputs: run-bad needs at least " << RUN_BAD_BYTES << " bytes\n";
        return 2;
    }

    Output out(path);
    const uint64_t bytes = by_lines ? 0 : count;
    const uint64_t lines = by_lines ? count : 0;
    if (kind == "clean") {
        Generator generator(0xC1EA11);
        write_lines(out, generator, LineKind::Clean, bytes, lines);
    } else if (kind == "dirty") {
        Generator generator(0xD1127);
        write_lines(out, generator, LineKind::Dirty, bytes, lines);
    } else if (kind == "short") {
        Generator generator(0x5402);
        write_lines(out, generator, LineKind::Short, bytes, lines);
    } else if (kind == "clean-lf") {
        Generator generator(0xC1EA11);
        write_lines(out, generator, LineKind::Clean, bytes, lines, "\n");
    } else if (kind == "short-lf") {
        Generator generator(0x5402);
        write_lines(out, generator, LineKind::Short, bytes, lines, "\n");
    } else if (kind == "log") {
        Generator generator(0x1096);
        write_lines(out, generator, LineKind::Log, bytes, lines, "\n");
    } else if (kind == "utf8-ascii") {
        Generator generator(0x07F8A);
        write_lines(out, generator, LineKind::Utf8Ascii, bytes, lines, "\n");
    } else if (kind == "utf8-mixed") {
        Generator generator(0x07F8B);
        write_lines(out, generator, LineKind::Utf8Mixed, bytes, lines, "\n");
    } else if (kind == "random") {
        Generator generator(0x4A4D0);
        write_random(out, generator, bytes);
    } else if (kind == "run-bad" || kind == "run-clean") {
        Generator generator(0x4077);
        write_run(out, generator, bytes, kind == "run-bad");
    } else {
        usage();
    }
    const uint64_t written = out.written();
    const uint64_t checksum = out.finish(path);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(checksum));
    std::cout << path << ": " << written << " bytes, fnv1a64 " << hex << '\n';
    return 0;
}
