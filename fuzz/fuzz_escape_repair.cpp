// fuzz_escape_repair.cpp - the escape remover, then the table and line repair,
// as the text pass runs them on a line, held against plain forms; and the
// removal that a Unix line goes through while its end is looked for.
//
// The first byte of the input picks the table (bit 0: form feeds stripped);
// the rest is split at each LF into lines, which go one after the other
// through the same remover, translation and repair, as the lines of a pass do,
// so that their buffers hold what the lines before left. Each line lies in a
// buffer exactly as long as it is, so that a read past its end is caught by
// the address checker.
#include "fuzz.h"

#include "clean/clean.h"
#include "platform/characters.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::BEL;
using platform::ESC;
using platform::LF;

constexpr char BACKSLASH = '\\';

bool between(unsigned char byte, unsigned char low, unsigned char high)
{
    return byte >= low && byte <= high;
}

// Where the reading of a sequence stands after the bytes so far.
enum class Step {
    AfterEsc,            // ESC alone
    ControlParameters,   // ESC "[" and parameter bytes
    ControlIntermediates,
    Command,             // ESC "]" and its text
    CommandEsc,          // an ESC inside a command
    ShortIntermediates,  // ESC and intermediate bytes
    Whole,               // the sequence is complete
    Broken,              // a byte that no sequence has at this place
};

Step next_step(Step step, unsigned char byte)
{
    switch (step) {
    case Step::AfterEsc:
        if (byte == '[')
            return Step::ControlParameters;
        if (byte == ']')
            return Step::Command;
        if (between(byte, 0x20, 0x2F))
            return Step::ShortIntermediates;
        return between(byte, 0x30, 0x7E) ? Step::Whole : Step::Broken;
    case Step::ControlParameters:
        if (between(byte, 0x30, 0x3F))
            return Step::ControlParameters;
        [[fallthrough]];
    case Step::ControlIntermediates:
        if (between(byte, 0x20, 0x2F))
            return Step::ControlIntermediates;
        return between(byte, 0x40, 0x7E) ? Step::Whole : Step::Broken;
    case Step::Command:
    case Step::CommandEsc:
        if (byte == BEL || (step == Step::CommandEsc && byte == BACKSLASH))
            return Step::Whole;
        return byte == ESC ? Step::CommandEsc : Step::Command;
    case Step::ShortIntermediates:
        if (between(byte, 0x20, 0x2F))
            return Step::ShortIntermediates;
        return between(byte, 0x30, 0x7E) ? Step::Whole : Step::Broken;
    case Step::Whole:
    case Step::Broken:
        break;
    }
    return Step::Broken;
}

// The length of the whole sequence that starts at the ESC at from, byte by
// byte through the steps; 0 when the line ends or breaks it first.
std::size_t sequence_length_at(std::string_view line, std::size_t from)
{
    Step step = Step::AfterEsc;
    for (std::size_t at = from + 1; at < line.size(); ++at) {
        step = next_step(step, static_cast<unsigned char>(line[at]));
        if (step == Step::Whole)
            return at + 1 - from;
        if (step == Step::Broken)
            return 0;
    }
    return 0;
}

// The removal rules on the line from the left: a whole sequence goes, an ESC
// that starts none stays, and reading goes on at the byte after it.
std::string removed_byte_by_byte(std::string_view line, bool& removed)
{
    std::string out;
    removed = false;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t length = line[at] == ESC ? sequence_length_at(line, at) : 0;
        if (length == 0) {
            out += line[at++];
            continue;
        }
        removed = true;
        at += length;
    }
    return out;
}

void check_sequence_lengths(std::string_view line)
{
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (line[at] == ESC)
            fuzz::check(clean::escape_sequence_length(line.substr(at)) == sequence_length_at(line, at),
                        "escape_sequence_length differs from the steps of a sequence byte by byte");
    }
}

// What the text pass makes of one line: the text written and whether it is bad.
struct Cleaned {
    std::optional<std::string> text;  // nothing when it is too long
    bool bad = false;
};

Cleaned cleaned_by_the_rules(std::string_view line, const clean::TranslationTable& table)
{
    bool removed = false;
    std::string text = removed_byte_by_byte(line, removed);
    for (char& byte : text)
        byte = table.entries[static_cast<unsigned char>(byte)];
    std::string repaired;
    if (!fuzz::repaired_step_by_step(text, repaired))
        return {};
    // A removed sequence makes the line bad whatever the rest of it is.
    return {repaired, removed || repaired != line};
}

class Pipeline {
public:
    explicit Pipeline(const clean::TranslationTable& table) : m_translation(table) {}

    Cleaned clean(std::string_view line)
    {
        const std::string_view text = m_removal.remove(line);
        if (text == line)
            fuzz::check(text.data() == line.data(), "the remover copies a line it takes nothing from");
        std::vector<char> translated(text.size());
        m_translation.translate_copy(text, translated.data());
        const std::optional<std::string_view> repaired = m_repair.repair({translated.data(), translated.size()});
        if (!repaired)
            return {};
        return {std::string(*repaired), *repaired != line};
    }

private:
    clean::EscapeRemoval m_removal;
    const clean::LineTranslation m_translation;
    clean::LineRepair m_repair;
};

// The removal in one pass from bytes up to their first NUL, CR or LF, held
// against the rules on those bytes, in rooms that the line fits, fits only
// just and does not.
void check_removal_to_line_end(std::string_view bytes)
{
    const std::size_t length = std::min(bytes.find_first_of(std::string_view("\0\r\n", 3)), bytes.size());
    bool removed = false;
    const std::string left = removed_byte_by_byte(bytes.substr(0, length), removed);
    const bool plain = std::all_of(left.begin(), left.end(), clean::is_plain);
    const std::size_t fitting = length + clean::ESCAPED_LINE_SLACK;
    for (const std::size_t room : {fitting - 1, fitting, std::size_t{4096}}) {
        const std::unique_ptr<char[]> to(new char[room]);
        const clean::EscapedLine found = clean::remove_escapes_to_line_end(bytes, to.get(), room);
        fuzz::check(found.length == length, "the line found ends elsewhere than at its first NUL, CR or LF");
        fuzz::check(found.plain == (plain && fitting <= room),
                    "a line is cleaned on the way where the rules leave a byte that is not plain, or the other way");
        if (!found.plain)
            continue;
        fuzz::check(std::string_view(to.get(), found.cleaned_length) == left,
                    "the removal on the way differs from the rules");
        fuzz::check(found.removed == removed, "a sequence is said to go where none does, or the other way");
    }
}

void check_line(std::string_view line, const clean::TranslationTable& table, Pipeline& pipeline)
{
    check_sequence_lengths(line);
    const Cleaned expected = cleaned_by_the_rules(line, table);
    const Cleaned actual = pipeline.clean(line);
    fuzz::check(actual.text.has_value() == expected.text.has_value(),
                "the repair says too long where the rules do not, or the other way");
    if (!expected.text)
        return;
    fuzz::check(*actual.text == *expected.text, "remover, table and repair differ from the rules");
    fuzz::check(actual.bad == expected.bad, "a line is bad where the rules say it is not, or the other way");
}

}  // namespace

void fuzz_escape_repair(const uint8_t* data, std::size_t size)
{
    static const clean::TranslationTable keeping = clean::build_translation_table(clean::StripEject::No);
    static const clean::TranslationTable stripping = clean::build_translation_table(clean::StripEject::Yes);
    static Pipeline keeping_pipeline(keeping);
    static Pipeline stripping_pipeline(stripping);

    fuzz::FuzzInput in(data, size);
    const bool strip = (in.take_byte() & 1) != 0;
    const clean::TranslationTable& table = strip ? stripping : keeping;
    Pipeline& pipeline = strip ? stripping_pipeline : keeping_pipeline;
    std::string_view rest = in.take_rest();
    for (;;) {
        // What follows a line's start, as a block holds it, in a buffer as long as it is.
        const std::unique_ptr<char[]> following(new char[rest.size()]);
        std::copy(rest.begin(), rest.end(), following.get());
        check_removal_to_line_end({following.get(), rest.size()});
        const std::size_t end = rest.find(LF);
        const std::string_view line = rest.substr(0, end);
        const std::unique_ptr<char[]> copy(new char[line.size()]);
        std::copy(line.begin(), line.end(), copy.get());
        check_line({copy.get(), line.size()}, table, pipeline);
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
}
