// fuzz_translate_repair.cpp - the table, the quick translations and scans, and line repair, held against plain forms.
//
// The first byte of the input picks the table (bit 0: form feeds stripped) and
// an offset, so that the quick loops start off their word and vector bounds;
// the rest is the text. Every buffer is exactly as long as its bytes, so that
// a loop that reads or writes past the end is caught by the address checker.
#include "fuzz.h"

#include "clean/clean.h"
#include "platform/characters.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::BLANK;
using platform::BACKSPACE;
using platform::TAB;
using platform::FORM_FEED;

// What the cleaned output may hold: plain characters and the controls a text
// file needs. The table keeps plain characters, and the two tables differ only
// in the form feed.
void check_tables(const clean::TranslationTable& keeping, const clean::TranslationTable& stripping)
{
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<char>(c);
        const char entry = keeping[byte];
        const bool allowed = (entry >= ' ' && entry <= '}') || entry == BACKSPACE || entry == TAB || entry == FORM_FEED;
        fuzz::check(allowed, "the table gives a byte the cleaned output may not hold");
        if (c >= ' ' && c <= '}')
            fuzz::check(keeping.keeps(byte), "the table changes a plain character");
        if (byte != FORM_FEED)
            fuzz::check(stripping[byte] == entry, "the two tables differ in more than the form feed");
    }
    fuzz::check(keeping[FORM_FEED] == FORM_FEED && stripping[FORM_FEED] == BLANK,
                "the form feed is not kept, or not made a blank when stripped");
}

std::vector<char> translated_byte_by_byte(std::string_view text, const clean::TranslationTable& table)
{
    std::vector<char> out(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = table.entries[static_cast<unsigned char>(text[i])];
    return out;
}

void check_translations(std::string_view text, std::size_t offset, const clean::TranslationTable& table)
{
    const std::vector<char> expected = translated_byte_by_byte(text, table);

    std::vector<char> copy(text.size());
    clean::translate_copy(text, copy.data(), table);
    fuzz::check(copy == expected, "translate_copy differs from a lookup per byte");

    std::vector<char> in_place(text.begin(), text.end());
    clean::translate_copy({in_place.data(), in_place.size()}, in_place.data(), table);
    fuzz::check(in_place == expected, "translate_copy onto itself differs from a lookup per byte");

    // From an offset, so that the parts before and after must stay as they were.
    std::vector<char> part(text.begin(), text.end());
    const std::size_t start = std::min(offset, part.size());
    clean::translate_in_place(std::span<char>(part).subspan(start), table);
    std::vector<char> expected_part(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(start));
    expected_part.insert(expected_part.end(), expected.begin() + static_cast<std::ptrdiff_t>(start), expected.end());
    fuzz::check(part == expected_part, "translate_in_place differs from a lookup per byte");
}

void check_prefix_scans(std::string_view text, const clean::TranslationTable& table)
{
    const std::size_t plain = static_cast<std::size_t>(
        std::find_if(text.begin(), text.end(), [](char byte) { return byte < ' ' || byte > '}'; }) - text.begin());
    fuzz::check(clean::plain_prefix_length(text) == plain, "plain_prefix_length differs from a scan per byte");
    const std::size_t kept = static_cast<std::size_t>(
        std::find_if(text.begin(), text.end(), [&](char byte) { return !table.keeps(byte); }) - text.begin());
    fuzz::check(clean::kept_prefix_length(text, table) == kept, "kept_prefix_length differs from a scan per byte");
    fuzz::check(clean::kept_prefix_length(text, table, clean::WideSteps::Avx2AtMost) == kept,
                "kept_prefix_length in the steps of AVX2 differs from a scan per byte");
}

void check_repair(std::string_view text)
{
    std::string expected;
    const bool expected_done = fuzz::repaired_step_by_step(text, expected);
    // Kept from input to input, as the text pass keeps it from line to line, so
    // that its buffer holds what earlier inputs left.
    static clean::LineRepair repair;
    const std::optional<std::string_view> result = repair.repair(text);
    fuzz::check(result.has_value() == expected_done, "the repair says too long where the rules do not, or the other way");
    if (result)
        fuzz::check(*result == expected, "the repair differs from the repair rules");
}

// Translation and repair in one go, as the text pass runs them, held against
// a translated copy repaired the plain way, with both ways of translating.
void check_translate_and_repair(std::string_view text, const clean::TranslationTable& table)
{
    const std::vector<char> translated = translated_byte_by_byte(text, table);
    static clean::LineRepair plain;
    const std::optional<std::string_view> expected = plain.repair({translated.data(), translated.size()});
    static clean::LineRepair quick;
    using WideSteps = clean::LineTranslation::WideSteps;
    for (const WideSteps widest : {WideSteps::Best, WideSteps::Avx2AtMost}) {
        const std::optional<std::string_view> result = quick.translate_and_repair(text, clean::LineTranslation(table, widest));
        fuzz::check(result == expected, "translation and repair in one go differ from the two one after the other");
    }
}

}  // namespace

void fuzz_translate_repair(const uint8_t* data, std::size_t size)
{
    static const clean::TranslationTable keeping = clean::build_translation_table(clean::StripEject::No);
    static const clean::TranslationTable stripping = clean::build_translation_table(clean::StripEject::Yes);
    static const bool tables_checked = (check_tables(keeping, stripping), true);
    (void)tables_checked;

    fuzz::FuzzInput in(data, size);
    const uint8_t settings = in.take_byte();
    const clean::TranslationTable& table = (settings & 1) != 0 ? stripping : keeping;
    const std::size_t offset = settings >> 1;
    const std::string_view text = in.take_rest();

    check_translations(text, offset, table);
    check_prefix_scans(text, table);
    check_prefix_scans(text.substr(std::min(offset, text.size())), table);
    check_repair(text);
    check_translate_and_repair(text, table);
}
