// field_template.cpp - rendering the field templates of the console lines.
//
// A template is literal text with two kinds of field: a text field (a backslash,
// blanks, a backslash) and a number field (a run of "#" and "," that begins with "#").
#include "report/report.h"

#include <array>
#include <algorithm>
#include <cassert>
#include <cstring>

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

// Adds one to a rendered number in place: false when the carry would need a new
// position (999 to 1,000), which only rendering the number again can give, and
// for a number below zero, whose digits count down.
bool count_up(std::span<char> digits, int64_t before)
{
    if (before < 0)
        return false;
    for (std::size_t i = digits.size(); i-- > 0;) {
        char& digit = digits[i];
        if (digit == ',')
            continue;
        if (digit < '0' || digit > '9')
            return false;
        if (digit != '9') {
            ++digit;
            return true;
        }
        digit = '0';
    }
    return false;
}

// Compares two texts; one of eight characters, as the time text is, without a
// library call.
bool same_text(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    if (a.size() != 8)
        return a == b;
    uint64_t left = 0;
    uint64_t right = 0;
    std::memcpy(&left, a.data(), sizeof left);
    std::memcpy(&right, b.data(), sizeof right);
    return left == right;
}

}  // namespace

FieldTemplate::FieldTemplate(std::string_view pattern)
{
    std::size_t literal_start = 0;
    std::size_t i = 0;
    const auto close_literal = [&](std::size_t end) {
        if (end > literal_start)
            add_piece(PieceKind::Literal, pattern.substr(literal_start, end - literal_start), 0, false);
    };
    while (i < pattern.size()) {
        if (const std::size_t length = text_field_length(pattern, i); length > 0) {
            close_literal(i);
            add_piece(PieceKind::TextField, {}, length, false);
            i += length;
            literal_start = i;
            continue;
        }
        if (const std::size_t length = number_field_length(pattern, i); length > 0) {
            close_literal(i);
            const bool grouped = pattern.substr(i, length).find(',') != std::string_view::npos;
            add_piece(PieceKind::NumberField, {}, length, grouped);
            i += length;
            literal_start = i;
            continue;
        }
        ++i;
    }
    close_literal(pattern.size());
}

void FieldTemplate::add_piece(PieceKind kind, std::string_view literal, std::size_t width, bool grouped)
{
    if (kind != PieceKind::Literal)
        m_fields.push_back(m_pieces.size());
    Piece piece;
    piece.kind = kind;
    piece.literal = literal;
    piece.width = width;
    piece.grouped = grouped;
    m_pieces.push_back(std::move(piece));
}

std::size_t FieldTemplate::field_count() const
{
    return m_fields.size();
}

void FieldTemplate::render(std::span<const FieldValue> values, std::string& out) const
{
    out += render(values);
}

std::string_view FieldTemplate::render(std::span<const FieldValue> values) const
{
    assert(values.size() == field_count() && "one value per field");
    if (!m_line_known) {
        build_line(values);
        return m_line;
    }
    for (std::size_t field = 0; field < m_fields.size(); ++field) {
        const Piece& piece = m_pieces[m_fields[field]];
        const FieldValue& value = values[field];
        // The usual cases first: a value as before, or a count one higher.
        if (piece.kind == PieceKind::TextField ? same_text(value.text, piece.last_text)
                                               : value.number == piece.last_number)
            continue;
        if (piece.kind == PieceKind::NumberField && value.number == piece.last_number + 1 &&
            count_up({m_line.data() + piece.offset, piece.length}, piece.last_number)) {
            piece.last_number = value.number;
            continue;
        }
        update_field(piece, value);
    }
    return m_line;
}

std::string_view FieldTemplate::render_counted_up(std::size_t field) const
{
    assert(m_line_known && field < m_fields.size() && "a field of a rendered line");
    const Piece& piece = m_pieces[m_fields[field]];
    assert(piece.kind == PieceKind::NumberField && "a number field counts up");
    if (!count_up({m_line.data() + piece.offset, piece.length}, piece.last_number++))
        update_field(piece, FieldValue(piece.last_number));
    return m_line;
}

void FieldTemplate::build_line(std::span<const FieldValue> values) const
{
    m_line.clear();
    std::size_t next = 0;
    for (const Piece& piece : m_pieces) {
        piece.offset = m_line.size();
        if (piece.kind == PieceKind::Literal) {
            m_line += piece.literal;
        } else {
            const FieldValue& value = values[next++];
            if (piece.kind == PieceKind::TextField) {
                const std::string_view text = value.text.substr(0, piece.width);
                m_line += text;
                m_line.append(piece.width - text.size(), ' ');
                piece.last_text.assign(value.text);
            } else {
                append_number(m_line, value.number, piece.width, piece.grouped);
                piece.last_number = value.number;
            }
        }
        piece.length = m_line.size() - piece.offset;
    }
    m_line_known = true;
}

void FieldTemplate::update_field(const Piece& piece, const FieldValue& value) const
{
    if (piece.kind == PieceKind::TextField) {
        // A text field always keeps its width.
        const std::string_view text = value.text.substr(0, piece.width);
        std::copy(text.begin(), text.end(), m_line.begin() + static_cast<std::ptrdiff_t>(piece.offset));
        std::fill_n(m_line.begin() + static_cast<std::ptrdiff_t>(piece.offset + text.size()),
                    piece.width - text.size(), ' ');
        piece.last_text.assign(value.text);
        return;
    }
    piece.last_number = value.number;
    m_scratch.clear();
    append_number(m_scratch, value.number, piece.width, piece.grouped);
    replace_piece(piece, m_scratch);
}

void FieldTemplate::replace_piece(const Piece& piece, std::string_view text) const
{
    m_line.replace(piece.offset, piece.length, text);
    if (text.size() == piece.length)
        return;
    const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(piece.length);
    piece.length = text.size();
    bool after = false;
    for (const Piece& other : m_pieces) {
        if (after)
            other.offset = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(other.offset) + shift);
        after = after || &other == &piece;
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
    // The digits are written from the right, with a comma before every third
    // one when the field is grouped.
    std::array<char, 32> formatted{};
    std::size_t start = formatted.size();
    const bool negative = n < 0;
    uint64_t rest = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    int digits = 0;
    do {
        if (grouped && digits > 0 && digits % 3 == 0)
            formatted[--start] = ',';
        formatted[--start] = static_cast<char>('0' + rest % 10);
        rest /= 10;
        ++digits;
    } while (rest != 0);
    if (negative)
        formatted[--start] = '-';
    const std::string_view result(formatted.data() + start, formatted.size() - start);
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
