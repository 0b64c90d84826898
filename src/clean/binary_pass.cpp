// binary_pass.cpp - the byte-by-byte pass: chunks of at most 20000 bytes, every
// changed byte shown and collected, the output as long as the input.
//
// The chunk is the unit of the Esc test, the status line and the console, not of
// the system calls: the input comes in blocks of whole chunks, and each chunk
// goes to the output once it is cleaned, so that a way out in the middle of a
// block (Esc, the 32,768th bad byte) leaves the output with the chunks finished
// before. A block read into the pass's buffer is cleaned there; a block of a
// mapped file is lent to the output around its few bad bytes, or copied and
// cleaned where they are many.
#include "clean/clean.h"

#include "platform/platform.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace clean {

namespace {

constexpr std::size_t CHUNKS_PER_BLOCK = 104;
constexpr std::size_t BLOCK_SIZE = CHUNKS_PER_BLOCK * CHUNK_SIZE;
// The parts of a block read one at a time where it is only looked at.
constexpr std::size_t READ_PART_SIZE = CHUNKS_PER_BLOCK / 4 * CHUNK_SIZE;

// The position of the first byte at or after start that the table changes, or
// bytes.size(). Runs of kept bytes are passed over many at a time.
std::size_t next_bad_byte(std::string_view bytes, std::size_t start, const TranslationTable& table)
{
    if (start >= bytes.size())
        return bytes.size();
    return start + kept_prefix_length(bytes.substr(start), table);
}

class BinaryPass {
public:
    BinaryPass(files::Reader& input, files::Writer& output, const TranslationTable& table, BinaryPassHost& host,
               Characters characters)
        : m_input(input), m_output(output), m_table(table), m_host(host),
          m_block(platform::allocate_page_buffer(BLOCK_SIZE))
    {
        m_bad_bytes.reserve(TEXT_LIMIT);
        m_bad_positions.reserve(CHUNK_SIZE);
        if (characters == Characters::Utf8) {
            m_utf8_table = utf8_translation_table(table);
            m_utf8_cleaned.resize(CHUNK_SIZE);
        }
    }

    [[nodiscard]] int64_t run_pass();

private:
    // Counts, collects and shows the chunk's bad bytes and notes where they are.
    void find_bad_bytes(std::string_view chunk, int64_t chunk_start);
    // The same for UTF-8 text, whose cleaned chunk is then in m_utf8_cleaned;
    // following holds the bytes of the input after the chunk, as many as the
    // chunk's open end needs.
    void find_bad_utf8_bytes(std::string_view chunk, std::string_view following, int64_t chunk_start);
    // The bytes after a chunk that ends a block, which decide a character it
    // begins and does not end: read from the file at offset, up to left of them.
    [[nodiscard]] std::string_view bytes_after_block(std::string_view chunk, int64_t offset, int64_t left);
    // Counts, collects and shows one bad byte of the chunk.
    void add_bad_byte(char byte, std::size_t at, int64_t chunk_start);
    // Hands the cleaned chunk, which starts at offset in the buffer when it was
    // read there, to the output.
    void write_chunk(std::string_view chunk, std::size_t offset, bool in_buffer);
    // Reads length bytes of the input into the buffer from from on; a file that
    // reads short ends the run.
    [[nodiscard]] std::string_view read_into_block(std::size_t from, std::size_t length);
    // Reads and passes one block, with bytes_done before it and bytes_left from it on.
    void pass_block(std::size_t block_size, int64_t& bytes_done, int64_t& bytes_left);
    // Finds the bad bytes of the chunk at offset in block (the bytes of the block
    // at hand held from some place on) and hands it to the output.
    void pass_chunk(std::string_view block, std::size_t offset, bool in_buffer, int64_t bytes_done,
                    int64_t bytes_left);

    files::Reader& m_input;
    files::Writer& m_output;
    const TranslationTable& m_table;
    BinaryPassHost& m_host;
    // The input is read into it and the output written from it, so it starts on a
    // page boundary, where the system copies fastest.
    platform::PageBuffer m_block;
    std::string m_bad_bytes;
    std::vector<std::size_t> m_bad_positions;  // in the chunk at hand
    int64_t m_bad_count = 0;
    bool m_nul_checked = false;  // the file was checked unchanged for a NUL of this chunk
    // UTF-8 text: its table, the chunk at hand cleaned, where decoding stands
    // between chunks, and the bytes read after a block.
    std::optional<TranslationTable> m_utf8_table;
    std::vector<char> m_utf8_cleaned;
    Utf8Carry m_carry;
    std::array<char, 4> m_after_block{};
};

int64_t BinaryPass::run_pass()
{
    // The size is taken once: a file that grows meanwhile ends the run at the
    // end of the pass.
    int64_t bytes_left = m_input.size();
    int64_t bytes_done = 0;
    // The output will be exactly as long.
    m_output.reserve(bytes_left);
    while (bytes_left > 0) {
        const auto block_size = static_cast<std::size_t>(std::min<int64_t>(bytes_left, BLOCK_SIZE));
        pass_block(block_size, bytes_done, bytes_left);
        // Each block goes out whole before the next is read, which takes the
        // place of the bytes the output was lent.
        m_output.flush();
    }
    m_host.report_bad_bytes(m_bad_count, m_bad_bytes);
    return m_bad_count;
}

std::string_view BinaryPass::read_into_block(std::size_t from, std::size_t length)
{
    const std::string_view bytes = m_input.read_part(std::span<char>(m_block.get() + from, length));
    // A file that has become shorter ends the run when the read finds it
    // so; one that reads short all the same has changed size as well.
    if (bytes.size() < length)
        termination::raise_described_error(termination::DEVICE_IO_ERROR, m_input.name(),
                                           termination::error_texts::CHANGED_WHILE_READ);
    return bytes;
}

void BinaryPass::pass_block(std::size_t block_size, int64_t& bytes_done, int64_t& bytes_left)
{
    // While nothing reaches the output and the input is read, not mapped, the
    // block comes in parts as the pass gets to them, each into the start of the
    // buffer, so that it is looked at while still in the processor's cache; the
    // clean chunks are only counted, and only once the block is read whole: at
    // its end, or at its first chunk with a bad byte, which has the rest of the
    // block read after the part at hand before the pass goes on from there. So
    // what the output takes, and what a failed read leaves, is as with the
    // block read at once.
    bool in_parts = !m_utf8_table && m_output.writes_nothing() && !m_input.maps_parts();
    // The bytes of the block at hand, from its offset base on.
    std::string_view held = read_into_block(0, in_parts ? std::min(block_size, READ_PART_SIZE) : block_size);
    std::size_t base = 0;
    const bool in_buffer = held.data() == m_block.get();
    for (std::size_t offset = 0; offset < block_size; offset += CHUNK_SIZE) {
        if (m_host.esc_pressed()) {
            if (in_parts)
                m_output.count_unchanged(offset);
            m_host.abort_run();
        }
        m_host.show_status(bytes_done, bytes_left);
        const std::size_t length = std::min(CHUNK_SIZE, block_size - offset);
        if (in_parts && base + held.size() < offset + length) {
            base += held.size();
            held = read_into_block(0, std::min(block_size - base, READ_PART_SIZE));
        }
        if (in_parts && next_bad_byte(held.substr(offset - base, length), 0, m_table) < length) {
            const std::size_t rest = block_size - base - held.size();
            if (rest > 0)
                held = {held.data(), held.size() + read_into_block(held.size(), rest).size()};
            m_output.count_unchanged(offset);
            in_parts = false;
        }
        if (!in_parts)
            pass_chunk(held, offset - base, in_buffer, bytes_done, bytes_left);
        bytes_left -= static_cast<int64_t>(length);
        bytes_done += static_cast<int64_t>(length);
    }
    if (in_parts)
        m_output.count_unchanged(block_size);
}

void BinaryPass::pass_chunk(std::string_view block, std::size_t offset, bool in_buffer, int64_t bytes_done,
                            int64_t bytes_left)
{
    const std::string_view chunk = block.substr(offset, CHUNK_SIZE);
    if (m_utf8_table) {
        const std::string_view following =
            offset + chunk.size() < block.size()
                ? block.substr(offset + chunk.size(), 3)
                : bytes_after_block(chunk, bytes_done + static_cast<int64_t>(chunk.size()),
                                    bytes_left - static_cast<int64_t>(chunk.size()));
        find_bad_utf8_bytes(chunk, following, bytes_done);
        if (m_bad_positions.empty())
            m_output.write_unchanged(chunk);
        else
            m_output.write({m_utf8_cleaned.data(), chunk.size()});
    } else {
        find_bad_bytes(chunk, bytes_done);
        write_chunk(chunk, offset, in_buffer);
    }
}

void BinaryPass::find_bad_bytes(std::string_view chunk, int64_t chunk_start)
{
    m_bad_positions.clear();
    m_nul_checked = false;
    for (std::size_t i = next_bad_byte(chunk, 0, m_table); i < chunk.size(); i = next_bad_byte(chunk, i + 1, m_table))
        add_bad_byte(chunk[i], i, chunk_start);
}

void BinaryPass::add_bad_byte(char byte, std::size_t at, int64_t chunk_start)
{
    // A file shortened in the middle of a mapped page reads as NUL bytes to the
    // page's end without a fault; a NUL is shown only once the file is known
    // unchanged, so that no byte it did not hold reaches the console or output.
    if (byte == '\0' && !m_nul_checked) {
        m_input.check_unchanged();
        m_nul_checked = true;
    }
    ++m_bad_count;
    // The chunks before are in the output already; this one stays out.
    if (m_bad_bytes.size() == TEXT_LIMIT)
        termination::raise_described_error(termination::ILLEGAL_FUNCTION_CALL, m_input.name(),
                                           termination::too_many_bad_bytes_text(TEXT_LIMIT));
    m_bad_bytes += byte;
    m_host.show_bad_byte(chunk_start + static_cast<int64_t>(at) + 1, static_cast<unsigned char>(byte), m_bad_count);
    m_bad_positions.push_back(at);
}

void BinaryPass::find_bad_utf8_bytes(std::string_view chunk, std::string_view following, int64_t chunk_start)
{
    m_bad_positions.clear();
    m_nul_checked = false;
    m_carry = clean_utf8_chunk(chunk, following, m_carry, *m_utf8_table, m_utf8_cleaned.data());
    // A byte is bad where cleaning changed it; long runs of kept bytes are
    // passed over a word at a time.
    const char* const cleaned = m_utf8_cleaned.data();
    std::size_t i = 0;
    while (i < chunk.size()) {
        if (i + 8 <= chunk.size() && std::memcmp(chunk.data() + i, cleaned + i, 8) == 0) {
            i += 8;
            continue;
        }
        if (chunk[i] != cleaned[i])
            add_bad_byte(chunk[i], i, chunk_start);
        ++i;
    }
}

std::string_view BinaryPass::bytes_after_block(std::string_view chunk, int64_t offset, int64_t left)
{
    if (left <= 0 || utf8_open_tail_length(chunk) == 0)
        return {};
    const auto wanted = static_cast<std::size_t>(std::min<int64_t>(left, 3));
    const platform::IoResult got = platform::read_at(m_input.fd(), {m_after_block.data(), wanted}, offset);
    if (got.error != 0)
        termination::raise_failed_call({termination::FileOperation::Read, got.error}, m_input.name());
    return {m_after_block.data(), got.count};
}

void BinaryPass::write_chunk(std::string_view chunk, std::size_t offset, bool in_buffer)
{
    // Up to this many bad bytes a chunk of a mapped file is lent to the output
    // in the pieces between them; more cost fewer calls cleaned in a copy.
    const std::size_t few = chunk.size() / 256;
    if (m_bad_positions.empty()) {
        m_output.write_unchanged(chunk);
        return;
    }
    if (in_buffer || m_bad_positions.size() > few) {
        char* const cleaned = m_block.get() + offset;
        if (!in_buffer)
            std::memcpy(cleaned, chunk.data(), chunk.size());
        for (const std::size_t i : m_bad_positions)
            cleaned[i] = m_table[chunk[i]];
        m_output.write_borrowed({cleaned, chunk.size()});
        return;
    }
    std::size_t kept_from = 0;
    for (const std::size_t i : m_bad_positions) {
        m_output.write_borrowed(chunk.substr(kept_from, i - kept_from));
        const char cleaned = m_table[chunk[i]];
        m_output.write({&cleaned, 1});
        kept_from = i + 1;
    }
    m_output.write_borrowed(chunk.substr(kept_from));
}

}  // namespace

int64_t run_binary_pass(files::Reader& input, files::Writer& output, const TranslationTable& table,
                        BinaryPassHost& host, Characters characters)
{
    return BinaryPass(input, output, table, host, characters).run_pass();
}

}  // namespace clean
