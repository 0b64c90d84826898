// field_template.cpp - rendering the field templates of the console lines.
//
// A template is literal text with two kinds of field: a text field (a backslash,
// blanks, a backslash) and a number field (a run of "#" and "," that begins with "#").
#include "report/report.h"

#include <array>
#include <cassert>
#include <charconv>

namespace report {

namespace {

constexpr char TEXT_FIELD_MARK = '\\';

// The length of the text field that starts at pattern[start], or 0 when none does.
std::size_t text_field_length(std::string_view pattern, std::size_t start)
{
    if (pattern[start] != TEXT_FIELD_MARK)
        return 0;
    std::size_t end = start + 1;
    while (end < pattern.size() && pattern[end] == ' ')
        ++end;
    if (end >= pattern.size() || pattern[end] != TEXT_FIELD_MARK)
        return 0;
    return end - start + 1;
}

std::size_t number_field_length(std::string_view pattern, std::size_t start)
{
    if (pattern[start] != '#')
        return 0;
    std::size_t end = start;
    while (end < pattern.size() && (pattern[end] == '#' || pattern[end] == ','))
        ++end;
    return end - start;
}

}  // namespace

FieldTemplate::FieldTemplate(std::string_view pattern)
{
    std::size_t literal_start = 0;
    std::size_t i = 0;
    const auto close_literal = [&](std::size_t end) {
        if (end > literal_start)
            m_pieces.push_back({PieceKind::Literal, pattern.substr(literal_start, end - literal_start)});
    };
    while (i < pattern.size()) {
        if (const std::size_t length = text_field_length(pattern, i); length > 0) {
            close_literal(i);
            m_pieces.push_back({PieceKind::TextField, {}, length});
            i += length;
            literal_start = i;
            continue;
        }
        if (const std::size_t length = number_field_length(pattern, i); length > 0) {
            close_literal(i);
            const bool grouped = pattern.substr(i, length).find(',') != std::string_view::npos;
            m_pieces.push_back({PieceKind::NumberField, {}, length, grouped});
            i += length;
            literal_start = i;
            continue;
        }
        ++i;
    }
    close_literal(pattern.size());
}

std::size_t FieldTemplate::field_count() const
{
    std::size_t count = 0;
    for (const Piece& piece : m_pieces)
        count += piece.kind != PieceKind::Literal ? 1 : 0;
    return count;
}

void FieldTemplate::render(std::span<const FieldValue> values, std::string& out) const
{
    assert(values.size() == field_count() && "one value per field");
    std::size_t next = 0;
    for (const Piece& piece : m_pieces) {
        switch (piece.kind) {
        case PieceKind::Literal:
            out += piece.literal;
            break;
        case PieceKind::TextField: {
            const std::string_view text = values[next++].text.substr(0, piece.width);
            out += text;
            out.append(piece.width - text.size(), ' ');
            break;
        }
        case PieceKind::NumberField:
            append_number(out, values[next++].number, piece.width, piece.grouped);
            break;
        }
    }
}

std::string render_template(std::string_view pattern, std::span<const FieldValue> values)
{
    std::string out;
    FieldTemplate(pattern).render(values, out);
    return out;
}

void append_number(std::string& out, int64_t n, std::size_t width, bool grouped)
{
    std::array<char, 24> digits{};
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), n);
    assert(error == std::errc() && "a 64-bit number fits in 24 characters");
    const std::string_view plain(digits.data(), static_cast<std::size_t>(end - digits.data()));

    std::array<char, 32> formatted{};
    std::size_t length = 0;
    const std::size_t sign = plain.front() == '-' ? 1 : 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const std::size_t digits_left = plain.size() - i;
        if (grouped && i > sign && digits_left % 3 == 0)
            formatted[length++] = ',';
        formatted[length++] = plain[i];
    }
    const std::string_view result(formatted.data(), length);
    if (result.size() <= width) {
        out.append(width - result.size(), ' ');
        out += result;
        return;
    }
    // Too wide: the whole number follows a "%", and the line grows. A number more
    // than four characters too wide is shown the same way.
    out += '%';
    out += result;
}

}  // namespace report
