// console_stream.cpp - the redirected console: the plain stream of lines, held and written in large pieces.
#include "report/report.h"

#include "platform/characters.h"

#include <atomic>
#include <cstring>

namespace report {

namespace {

using platform::LINE_END;
constexpr std::size_t STREAM_BUFFER_SIZE = 64 * 1024;

}  // namespace

ConsoleStream::ConsoleStream(ConsoleSink& sink) : m_sink(sink), m_buffer(platform::allocate_page_buffer(STREAM_BUFFER_SIZE)) {}

void ConsoleStream::put_text(std::string_view text)
{
    // Every CR or LF inside a text is a line end, written as CR LF.
    for (;;) {
        std::size_t stop = 0;
        while (stop < text.size() && text[stop] != '\r' && text[stop] != '\n')
            ++stop;
        append(text.substr(0, stop));
        m_column += static_cast<int>(stop);
        if (stop == text.size())
            return;
        end_line();
        text.remove_prefix(stop + 1);
    }
}

void ConsoleStream::end_line()
{
    append(LINE_END);
    m_column = 1;
}

void ConsoleStream::put_line(std::string_view line)
{
    if (m_used + line.size() + LINE_END.size() > STREAM_BUFFER_SIZE)
        flush();
    if (line.size() + LINE_END.size() > STREAM_BUFFER_SIZE) {
        append(line);
        end_line();
        return;
    }
    // The line and its line end go into the buffer in one step.
    char* const end = m_buffer.get() + m_used;
    std::memcpy(end, line.data(), line.size());
    std::memcpy(end + line.size(), LINE_END.data(), LINE_END.size());
    m_used += line.size() + LINE_END.size();
    publish();
    m_column = 1;
}

void ConsoleStream::flush()
{
    if (m_used == 0)
        return;
    // A signal during the write finds nothing left to write: no line goes out twice.
    const std::size_t used = m_used;
    m_used = 0;
    publish();
    m_sink.write({m_buffer.get(), used});
}

void ConsoleStream::write_from_signal() const
{
    m_sink.write_from_signal({m_buffer.get(), m_signal_used});
}

void ConsoleStream::append(std::string_view bytes)
{
    if (bytes.empty())
        return;
    if (m_used + bytes.size() > STREAM_BUFFER_SIZE) {
        flush();
        if (bytes.size() > STREAM_BUFFER_SIZE) {
            m_sink.write(bytes);
            return;
        }
    }
    std::memcpy(m_buffer.get() + m_used, bytes.data(), bytes.size());
    m_used += bytes.size();
    publish();
}

void ConsoleStream::publish()
{
    // The bytes are in the buffer before a signal handler can see them counted.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    m_signal_used = m_used;
}

}  // namespace report
