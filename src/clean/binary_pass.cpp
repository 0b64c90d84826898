// binary_pass.cpp - the byte-by-byte pass: chunks of at most 20000 bytes, every
// changed byte shown and collected, the output as long as the input.
//
// The chunk is the unit of the Esc test, the status line and the console, not of
// the system calls: the input is read in blocks of whole chunks, cleaned in
// place, and each block is written out in one call. A way out in the middle of
// a block (Esc, the 32,768th bad byte) first writes the chunks finished before.
#include "clean/clean.h"

#include "report/report.h"
#include "run/run.h"

#include <algorithm>
#include <vector>

namespace clean {

namespace {

constexpr std::size_t CHUNKS_PER_BLOCK = 26;
constexpr std::size_t BLOCK_SIZE = CHUNKS_PER_BLOCK * CHUNK_SIZE;

// The position of the first byte at or after start that the table changes, or
// bytes.size(). Runs of kept bytes are passed over many at a time.
std::size_t next_bad_byte(std::span<const char> bytes, std::size_t start, const TranslationTable& table)
{
    if (start >= bytes.size())
        return bytes.size();
    return start + kept_prefix_length({bytes.data() + start, bytes.size() - start}, table);
}

class BinaryPass {
public:
    explicit BinaryPass(run::Run& run) : m_run(run), m_block(BLOCK_SIZE)
    {
        m_bad_bytes.reserve(TEXT_LIMIT);
    }

    void run_pass();

private:
    void clean_chunk(std::span<char> chunk, int64_t chunk_start);
    void show_status(int64_t bytes_done, int64_t bytes_left);
    void show_bad_byte(int64_t position, char byte);
    // Writes the chunks of the block that are finished.
    void write_finished(std::size_t length);

    run::Run& m_run;
    std::vector<char> m_block;
    std::size_t m_finished = 0;  // the length of the block's chunks cleaned so far
    std::string m_bad_bytes;
    const report::FieldTemplate m_status_line{report::TEMPLATE_CHARACTERS_PROCESSED};
    const report::FieldTemplate m_bad_line{report::TEMPLATE_BAD_CHARACTER};
};

void BinaryPass::run_pass()
{
    // The size is taken once: a file that grows meanwhile is cleaned up to it.
    int64_t bytes_left = m_run.channels.input.size();
    int64_t bytes_done = 0;
    // The output will be exactly as long.
    m_run.channels.output.reserve(bytes_left);
    m_run.bad_count = 0;
    while (bytes_left > 0) {
        const auto block_size = static_cast<std::size_t>(std::min<int64_t>(bytes_left, BLOCK_SIZE));
        const std::span<char> block(m_block.data(), block_size);
        // A file that has become shorter reads as NUL bytes where it ended.
        const std::size_t got = m_run.channels.input.read(block);
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.end(), '\0');
        for (std::size_t offset = 0; offset < block_size; offset += CHUNK_SIZE) {
            if (run::esc_pressed(m_run)) {
                write_finished(offset);
                run::abort_run(m_run);
            }
            show_status(bytes_done, bytes_left);
            const std::size_t chunk_size = std::min(CHUNK_SIZE, block_size - offset);
            m_finished = offset;
            clean_chunk(block.subspan(offset, chunk_size), bytes_done);
            bytes_left -= static_cast<int64_t>(chunk_size);
            bytes_done += static_cast<int64_t>(chunk_size);
        }
        write_finished(block_size);
    }
    if (!m_run.settings.report_name.empty())
        report::report_bad_bytes(m_run, m_bad_bytes);
    m_run.status_row += 1;
}

void BinaryPass::clean_chunk(std::span<char> chunk, int64_t chunk_start)
{
    for (std::size_t i = next_bad_byte(chunk, 0, m_run.table); i < chunk.size();
         i = next_bad_byte(chunk, i + 1, m_run.table)) {
        const char byte = chunk[i];
        ++m_run.bad_count;
        if (m_bad_bytes.size() == TEXT_LIMIT) {
            write_finished(m_finished);
            termination::raise_fatal_error(termination::ILLEGAL_FUNCTION_CALL);
        }
        m_bad_bytes += byte;
        show_bad_byte(chunk_start + static_cast<int64_t>(i) + 1, byte);
        chunk[i] = m_run.table[byte];
    }
}

void BinaryPass::show_status(int64_t bytes_done, int64_t bytes_left)
{
    if (m_run.settings.quiet)
        return;
    report::Console& console = m_run.console;
    console.move_to_row(m_run.status_row);
    const std::string& time = console.time_text();
    const report::FieldValue values[] = {time, bytes_done, bytes_left};
    console.print_template(m_status_line, values);
}

void BinaryPass::show_bad_byte(int64_t position, char byte)
{
    // The bad-byte line is shown whatever "/Q" says.
    report::Console& console = m_run.console;
    console.move_to_row(m_run.status_row + 1);
    const std::string& time = console.time_text();
    const report::FieldValue values[] = {time, position, static_cast<unsigned char>(byte), m_run.bad_count};
    console.print_template(m_bad_line, values);
}

void BinaryPass::write_finished(std::size_t length)
{
    m_run.channels.output.write({m_block.data(), length});
}

}  // namespace

void run_binary_pass(run::Run& run)
{
    BinaryPass(run).run_pass();
}

}  // namespace clean
