// binary_pass.cpp - the byte-by-byte pass: chunks of at most 20000 bytes, every
// changed byte shown and collected, the output as long as the input.
//
// The chunk is the unit of the Esc test, the status line and the console, not of
// the system calls: the input is read in blocks of whole chunks, cleaned in
// place, and each block is written out in one call. A way out in the middle of
// a block (Esc, the 32,768th bad byte) first writes the chunks finished before.
#include "clean/clean.h"

#include "platform/platform.h"

#include <algorithm>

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
    BinaryPass(files::Channel& input, files::Channel& output, const TranslationTable& table, BinaryPassHost& host)
        : m_input(input), m_output(output), m_table(table), m_host(host),
          m_block(platform::allocate_page_buffer(BLOCK_SIZE))
    {
        m_bad_bytes.reserve(TEXT_LIMIT);
    }

    [[nodiscard]] int64_t run_pass();

private:
    void clean_chunk(std::span<char> chunk, int64_t chunk_start);
    // Writes the chunks of the block that are finished.
    void write_finished(std::size_t length);

    files::Channel& m_input;
    files::Channel& m_output;
    const TranslationTable& m_table;
    BinaryPassHost& m_host;
    // The input is read into it and the output written from it, so it starts on a
    // page boundary, where the system copies fastest.
    platform::PageBuffer m_block;
    std::size_t m_finished = 0;  // the length of the block's chunks cleaned so far
    std::string m_bad_bytes;
    int64_t m_bad_count = 0;
};

int64_t BinaryPass::run_pass()
{
    // The size is taken once: a file that grows meanwhile is cleaned up to it.
    int64_t bytes_left = m_input.size();
    int64_t bytes_done = 0;
    // The output will be exactly as long.
    m_output.reserve(bytes_left);
    while (bytes_left > 0) {
        const auto block_size = static_cast<std::size_t>(std::min<int64_t>(bytes_left, BLOCK_SIZE));
        const std::span<char> block(m_block.get(), block_size);
        // A file that has become shorter reads as NUL bytes where it ended.
        const std::size_t got = m_input.read(block);
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.end(), '\0');
        for (std::size_t offset = 0; offset < block_size; offset += CHUNK_SIZE) {
            if (m_host.esc_pressed()) {
                write_finished(offset);
                m_host.abort_run();
            }
            m_host.show_status(bytes_done, bytes_left);
            const std::size_t chunk_size = std::min(CHUNK_SIZE, block_size - offset);
            m_finished = offset;
            clean_chunk(block.subspan(offset, chunk_size), bytes_done);
            bytes_left -= static_cast<int64_t>(chunk_size);
            bytes_done += static_cast<int64_t>(chunk_size);
        }
        write_finished(block_size);
    }
    m_host.report_bad_bytes(m_bad_count, m_bad_bytes);
    return m_bad_count;
}

void BinaryPass::clean_chunk(std::span<char> chunk, int64_t chunk_start)
{
    for (std::size_t i = next_bad_byte(chunk, 0, m_table); i < chunk.size(); i = next_bad_byte(chunk, i + 1, m_table)) {
        const char byte = chunk[i];
        ++m_bad_count;
        if (m_bad_bytes.size() == TEXT_LIMIT) {
            write_finished(m_finished);
            termination::raise_fatal_error(termination::ILLEGAL_FUNCTION_CALL);
        }
        m_bad_bytes += byte;
        m_host.show_bad_byte(chunk_start + static_cast<int64_t>(i) + 1, static_cast<unsigned char>(byte), m_bad_count);
        chunk[i] = m_table[byte];
    }
}

void BinaryPass::write_finished(std::size_t length)
{
    m_output.write({m_block.get(), length});
}

}  // namespace

int64_t run_binary_pass(files::Channel& input, files::Channel& output, const TranslationTable& table,
                        BinaryPassHost& host)
{
    return BinaryPass(input, output, table, host).run_pass();
}

}  // namespace clean
