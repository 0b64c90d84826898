// fuzz_field_template.cpp - a template rendered again and again, held against a fresh render of the same values.
//
// The first byte picks one of the program's templates (0 to 5), or makes the
// next bytes the pattern (6 and up: that many bytes less 6). Then come steps,
// each a byte that says what changes before the line is rendered again.
#include "fuzz.h"

#include "report/report.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::array<std::string_view, 6> PROGRAM_TEMPLATES = {
    report::TEMPLATE_CHARACTERS_PROCESSED, report::TEMPLATE_BAD_CHARACTER, report::TEMPLATE_LINES_PROCESSED,
    report::TEMPLATE_DONE_CHARACTERS,      report::TEMPLATE_DONE_LINES,    report::TEMPLATE_SIZE,
};
constexpr std::size_t LONGEST_TEXT = 12;
constexpr std::size_t MOST_COUNTS_UP = 64;

// For each field of the pattern in order, whether it is a number field: a text
// field is a backslash, blanks and a backslash; a number field a run of "#"
// and "," that begins with "#".
std::vector<bool> number_fields_of(std::string_view pattern)
{
    std::vector<bool> number_fields;
    std::size_t i = 0;
    while (i < pattern.size()) {
        if (pattern[i] == '\\') {
            std::size_t end = i + 1;
            while (end < pattern.size() && pattern[end] == ' ')
                ++end;
            if (end < pattern.size() && pattern[end] == '\\') {
                number_fields.push_back(false);
                i = end + 1;
                continue;
            }
        }
        if (pattern[i] == '#') {
            while (i < pattern.size() && (pattern[i] == '#' || pattern[i] == ','))
                ++i;
            number_fields.push_back(true);
            continue;
        }
        ++i;
    }
    return number_fields;
}

// The values, each with a text and a number, so that one serves either kind of
// field. The texts are kept here, since a value only views its text.
struct Values {
    std::vector<std::string> texts;
    std::vector<report::FieldValue> values;

    explicit Values(std::size_t count) : texts(count), values(count, report::FieldValue(int64_t{0})) {}
    void set(std::size_t field, std::string_view text, int64_t number)
    {
        texts[field] = text;
        values[field] = report::FieldValue(texts[field]);
        values[field].number = number;
    }
    void count_up(std::size_t field) { ++values[field].number; }
};

// The numbers stay below the largest one: a template compares a new value with
// the one before plus one, which the largest number has not. No count of the
// program comes anywhere near it.
constexpr int64_t LARGEST_NUMBER = std::numeric_limits<int64_t>::max() - 1;

void set_from_input(Values& values, std::size_t field, fuzz::FuzzInput& in)
{
    const std::string_view text = in.take_bytes(in.take_byte() % (LONGEST_TEXT + 1));
    values.set(field, text, std::min(in.take_number(), LARGEST_NUMBER));
}

bool may_count_up(const Values& values, std::size_t field)
{
    return values.values[field].number < LARGEST_NUMBER;
}

}  // namespace

void fuzz_field_template(const uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput in(data, size);
    const uint8_t choice = in.take_byte();
    // The template views its pattern, which therefore outlives it.
    const std::string pattern(choice < PROGRAM_TEMPLATES.size() ? PROGRAM_TEMPLATES[choice]
                                                                 : in.take_bytes(choice - PROGRAM_TEMPLATES.size()));
    const report::FieldTemplate line(pattern);
    const std::vector<bool> number_fields = number_fields_of(pattern);
    fuzz::check(line.field_count() == number_fields.size(), "the template has other fields than its pattern");
    const std::size_t fields = number_fields.size();

    Values values(fields);
    for (std::size_t field = 0; field < fields; ++field)
        set_from_input(values, field, in);
    std::string out = "before ";
    line.render(values.values, out);
    fuzz::check(out == "before " + report::render_template(pattern, values.values),
                "render appends another line than a fresh render");

    while (!in.empty()) {
        const uint8_t step = in.take_byte();
        const std::size_t field = fields == 0 ? 0 : in.take_byte() % fields;
        std::string_view rendered;
        switch (step % 4) {
        case 0:  // a new value for one field
            if (fields > 0)
                set_from_input(values, field, in);
            rendered = line.render(values.values);
            break;
        case 1:  // a count one higher, given as a value
            if (fields > 0 && may_count_up(values, field))
                values.count_up(field);
            rendered = line.render(values.values);
            break;
        case 2:  // a count one higher, several times over
            if (fields == 0 || !number_fields[field])
                continue;
            for (std::size_t i = in.take_byte() % MOST_COUNTS_UP + 1; i > 0 && may_count_up(values, field); --i) {
                values.count_up(field);
                rendered = line.render_counted_up(field);
                fuzz::check(rendered == report::render_template(pattern, values.values),
                            "render_counted_up differs from a fresh render");
            }
            continue;
        default:  // the same values again
            rendered = line.render(values.values);
            break;
        }
        fuzz::check(rendered == report::render_template(pattern, values.values), "render differs from a fresh render");
    }
}
