// fuzz_utf8_repair.cpp - the UTF-8 decoder, line cleaner and chunk cleaner, held against plain forms.
//
// The first byte of the input picks the table (bit 0: form feeds stripped, bit
// 1: CR and LF kept), the second the length of the binary chunks, from 1 to
// 256; the rest is the text.
// The plain forms decode by the bit patterns of each length and work on the
// whole line, a character at a time, as the rules are written.
#include "fuzz.h"

#include "clean/clean.h"
#include "platform/characters.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::BLANK;
using platform::BACKSPACE;
using platform::TAB;
constexpr char UNDERSCORE = '_';
constexpr char32_t BYTE_ORDER_MARK = 0xFEFF;

// One character of a line as the plain form holds it.
struct Character {
    std::string bytes;
    char32_t code_point = 0;
};

// The well-formed sequence at the start of bytes, by its bit patterns: a lead
// byte of length ones and a zero, continuation bytes 10xxxxxx, the code point
// not below the first of its length, no surrogate and at most U+10FFFF.
clean::Utf8Character decoded_by_patterns(std::string_view bytes)
{
    constexpr char32_t FIRST_OF_LENGTH[] = {0, 0, 0x80, 0x800, 0x10000};
    for (std::size_t length = 1; length <= 4 && length <= bytes.size(); ++length) {
        const auto lead = static_cast<unsigned char>(bytes[0]);
        const unsigned lead_mask = length == 1 ? 0x80U : (0xFF00U >> (length + 1)) & 0xFFU;
        const unsigned lead_bits = length == 1 ? 0U : (lead_mask << 1) & 0xFFU;
        if ((lead & lead_mask) != lead_bits)
            continue;
        char32_t code_point = lead & ~lead_mask & 0xFFU;
        bool whole = true;
        for (std::size_t i = 1; i < length; ++i) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            whole = whole && (byte & 0xC0) == 0x80;
            code_point = code_point << 6 | (byte & 0x3F);
        }
        const bool fine = whole && code_point >= FIRST_OF_LENGTH[length] && code_point <= 0x10FFFF &&
                          (code_point < 0xD800 || code_point > 0xDFFF);
        return fine ? clean::Utf8Character{.code_point = code_point, .length = length} : clean::Utf8Character{};
    }
    return {};
}

char utf8_entry(char byte, const clean::TranslationTable& table)
{
    return byte == '~' ? '~' : table[byte];
}

// The line as characters after the table and the UTF-8 rules of text mode.
std::vector<Character> translated_characters(std::string_view line, const clean::TranslationTable& table)
{
    std::vector<Character> characters;
    for (std::size_t i = 0; i < line.size();) {
        const clean::Utf8Character decoded = decoded_by_patterns(line.substr(i));
        if (decoded.length == 1) {
            const char entry = utf8_entry(line[i], table);
            characters.push_back({std::string(1, entry), static_cast<unsigned char>(entry)});
        } else if (decoded.length != 0 && decoded.code_point >= 0xA0) {
            characters.push_back({std::string(line.substr(i, decoded.length)), decoded.code_point});
        } else {
            characters.push_back({std::string(1, BLANK), BLANK});
        }
        i += std::max<std::size_t>(decoded.length, 1);
    }
    return characters;
}

bool is(const Character& character, char byte)
{
    return character.code_point == static_cast<unsigned char>(byte);
}

// The repair rules on characters: tabs to the next stop of every 8 columns by
// display width; a leading byte order mark set aside; a backspace at the very
// start goes; then the first backspace left is resolved until none is left or
// it stands first: after a blank it takes the blank, before an underscore the
// underscore, else the character before it. Nothing when tab expansion passes
// TEXT_LIMIT bytes.
std::optional<std::string> repaired_step_by_step(std::vector<Character> characters)
{
    std::vector<Character> expanded;
    std::size_t column = 0;
    std::size_t bytes = 0;
    bool has_tab = false;
    for (const Character& character : characters) {
        if (!is(character, TAB)) {
            expanded.push_back(character);
            column += static_cast<std::size_t>(clean::display_width(character.code_point));
            bytes += character.bytes.size();
            continue;
        }
        has_tab = true;
        do {
            expanded.push_back({std::string(1, BLANK), BLANK});
            ++column;
            ++bytes;
        } while (column % 8 != 0);
    }
    if (has_tab && bytes > clean::TEXT_LIMIT)
        return std::nullopt;
    std::string result;
    if (!expanded.empty() && expanded.front().code_point == BYTE_ORDER_MARK) {
        result = expanded.front().bytes;
        expanded.erase(expanded.begin());
    }
    if (!expanded.empty() && is(expanded.front(), BACKSPACE))
        expanded.erase(expanded.begin());
    for (;;) {
        const auto found = std::find_if(expanded.begin(), expanded.end(), [](const Character& c) { return is(c, BACKSPACE); });
        if (found == expanded.end() || found == expanded.begin())
            break;
        const bool underscore_after = found + 1 != expanded.end() && is(found[1], UNDERSCORE);
        if (!is(found[-1], BLANK) && underscore_after)
            expanded.erase(found, found + 2);
        else
            expanded.erase(found - 1, found + 1);
    }
    for (const Character& character : expanded)
        result += character.bytes;
    return result;
}

// The binary rules: kept characters whole, every other byte by the table below
// 128 and a blank from 128 on.
std::string binary_by_characters(std::string_view input, const clean::TranslationTable& table)
{
    std::string out;
    for (std::size_t i = 0; i < input.size();) {
        const clean::Utf8Character decoded = decoded_by_patterns(input.substr(i));
        if (decoded.length > 1 && decoded.code_point >= 0xA0) {
            out += input.substr(i, decoded.length);
            i += decoded.length;
            continue;
        }
        out += static_cast<unsigned char>(input[i]) < 0x80 ? utf8_entry(input[i], table) : BLANK;
        ++i;
    }
    return out;
}

void check_decoder(std::string_view text)
{
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const clean::Utf8Character expected = decoded_by_patterns(text.substr(i));
        const clean::Utf8Character decoded = clean::decode_utf8(text.substr(i));
        fuzz::check(decoded.length == expected.length, "decode_utf8 takes a sequence the bit patterns do not, or the other way");
        fuzz::check(decoded.length == 0 || decoded.code_point == expected.code_point, "decode_utf8 gives another code point");
    }
}

void check_line(std::string_view text, const clean::TranslationTable& table, clean::Utf8LineCleaner& cleaner)
{
    const std::vector<Character> characters = translated_characters(text, table);
    const std::optional<std::string> expected = repaired_step_by_step(characters);
    const std::optional<std::string_view> cleaned = cleaner.clean(text);
    fuzz::check(cleaned.has_value() == expected.has_value(), "the cleaner says too long where the rules do not, or the other way");
    if (!cleaned)
        return;
    fuzz::check(*cleaned == *expected, "the line cleaner differs from the rules on characters");
    std::string translated;
    for (const Character& character : characters)
        translated += character.bytes;
    const bool unchanged = translated == text && text.find_first_of("\t\b") == std::string_view::npos;
    fuzz::check(unchanged == (cleaned->data() == text.data() && cleaned->size() == text.size()),
                "the cleaner gives back the line itself where it changes it, or not where it does not");
    // On ASCII text the same as the table, with "~" kept, and the byte repair.
    if (std::all_of(text.begin(), text.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x80; })) {
        static clean::LineRepair repair;
        fuzz::check(repair.repair(translated) == cleaned, "on ASCII text the cleaner differs from the byte repair");
    }
}

void check_chunks(std::string_view text, std::size_t chunk_length, const clean::TranslationTable& table)
{
    const clean::TranslationTable utf8_table = clean::utf8_translation_table(table);
    std::string out(text.size(), '\0');
    clean::Utf8Carry carry;
    for (std::size_t start = 0; start < text.size(); start += chunk_length) {
        const std::string_view chunk = text.substr(start, chunk_length);
        // Exactly as long as the bytes at hand, so that a read past them is caught.
        const std::string following(text.substr(start + chunk.size(), 3));
        carry = clean::clean_utf8_chunk(chunk, following, carry, utf8_table, out.data() + start);
    }
    fuzz::check(carry.kept_bytes == 0, "the last chunk leaves a carry");
    fuzz::check(out == binary_by_characters(text, table), "the chunks differ from the binary rules on characters");
}

}  // namespace

void fuzz_utf8_repair(const uint8_t* data, std::size_t size)
{
    using clean::LineEndBytes;
    using clean::StripEject;
    static const clean::TranslationTable tables[] = {
        clean::build_translation_table(StripEject::No, LineEndBytes::Blanked),
        clean::build_translation_table(StripEject::Yes, LineEndBytes::Blanked),
        clean::build_translation_table(StripEject::No, LineEndBytes::Kept),
        clean::build_translation_table(StripEject::Yes, LineEndBytes::Kept),
    };
    // Kept from input to input, as the text pass keeps its cleaner from line to line.
    static clean::Utf8LineCleaner cleaners[] = {
        clean::Utf8LineCleaner(tables[0]),
        clean::Utf8LineCleaner(tables[1]),
        clean::Utf8LineCleaner(tables[2]),
        clean::Utf8LineCleaner(tables[3]),
    };

    fuzz::FuzzInput in(data, size);
    const uint8_t settings = in.take_byte();
    const std::size_t chunk_length = std::size_t{in.take_byte()} + 1;
    const std::size_t pick = settings & 3U;
    const std::string_view text = in.take_rest();

    check_decoder(text);
    check_line(text, tables[pick], cleaners[pick]);
    check_chunks(text, chunk_length, tables[pick]);
}
