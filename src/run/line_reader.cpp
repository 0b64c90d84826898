// line_reader.cpp - the line rules of text mode over the input channel's buffer.
//
// Lines are cut straight out of the channel's large read buffer; a line only
// collects into its own text, so no line allocates once the text has grown.
#include "run/run.h"

namespace run {

namespace {

constexpr char NUL = 0;
constexpr char LF = 10;
constexpr char CR = 13;
constexpr char CTRL_Z = 26;

// The bytes that the line rules look at; every other byte is part of the line.
constexpr std::array<bool, 256> make_special_bytes()
{
    std::array<bool, 256> special{};
    special[NUL] = true;
    special[LF] = true;
    special[CR] = true;
    special[CTRL_Z] = true;
    return special;
}

constexpr std::array<bool, 256> SPECIAL_BYTES = make_special_bytes();

void append_checked(std::string& line, std::string_view bytes)
{
    // A line holds at most TEXT_LIMIT - 1 characters; the one that would reach
    // the limit ends the run, after the lines before it have been written.
    if (line.size() + bytes.size() >= clean::TEXT_LIMIT)
        termination::raise_fatal_error(termination::ILLEGAL_FUNCTION_CALL);
    line += bytes;
}

}  // namespace

LineReader::LineReader(Channel& channel) : m_channel(channel) {}

bool LineReader::fill()
{
    if (m_ended)
        return false;
    m_block = m_channel.read_block();
    if (m_block.empty())
        m_ended = true;
    return !m_block.empty();
}

bool LineReader::input_at_end()
{
    if (m_block.empty() && !fill())
        return true;
    if (m_block.front() == CTRL_Z) {
        m_ended = true;
        m_block = {};
        return true;
    }
    return false;
}

void LineReader::read_text_line(std::string& line)
{
    line.clear();
    bool after_line_feed = false;
    for (;;) {
        if (m_block.empty() && !fill())
            return;
        std::size_t plain = 0;
        while (plain < m_block.size() && !SPECIAL_BYTES[static_cast<unsigned char>(m_block[plain])])
            ++plain;
        if (plain > 0) {
            append_checked(line, m_block.substr(0, plain));
            m_block.remove_prefix(plain);
            after_line_feed = false;
            continue;
        }
        const char byte = m_block.front();
        m_block.remove_prefix(1);
        switch (byte) {
        case CTRL_Z:
            m_ended = true;
            m_block = {};
            return;
        case NUL:
            after_line_feed = false;
            break;
        case LF:
            append_checked(line, {&byte, 1});
            after_line_feed = true;
            break;
        default:  // CR
            // Directly after an LF a CR is a character of the line.
            if (after_line_feed) {
                append_checked(line, {&byte, 1});
                after_line_feed = false;
                break;
            }
            if (m_block.empty())
                (void)fill();
            if (!m_block.empty() && m_block.front() == LF)
                m_block.remove_prefix(1);
            return;
        }
    }
}

}  // namespace run
