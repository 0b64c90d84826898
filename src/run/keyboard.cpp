// keyboard.cpp - keys from standard input: a terminal in raw mode, or redirected bytes.
#include "run/run.h"

#include <array>

namespace run {

namespace {

constexpr std::size_t READ_SIZE = 64;

// The PC scan code of an extended key, from the final byte of its sequence and
// the number before a "~"; 0 for a key the PC keyboard did not have.
int scan_code_of(char final_byte, int number)
{
    switch (final_byte) {
    case 'A': return 72;
    case 'B': return 80;
    case 'C': return 77;
    case 'D': return 75;
    case 'H': return 71;
    case 'F': return 79;
    case 'P': return 59;
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;
    default: break;
    }
    if (final_byte != '~')
        return 0;
    switch (number) {
    case 1: case 7: return 71;
    case 2: return 82;
    case 3: return 83;
    case 4: case 8: return 79;
    case 5: return 73;
    case 6: return 81;
    case 11: return 59;
    case 12: return 60;
    case 13: return 61;
    case 14: return 62;
    case 15: return 63;
    case 17: return 64;
    case 18: return 65;
    case 19: return 66;
    case 20: return 67;
    case 21: return 68;
    case 23: return 133;
    case 24: return 134;
    default: return 0;
    }
}

Key extended_key(int scan_code)
{
    return Key{std::string{'\0', static_cast<char>(scan_code)}};
}

bool is_final_byte(char byte)
{
    return byte >= 0x40 && byte <= 0x7E;
}

}  // namespace

Key decode_key(std::string_view bytes, std::size_t& used)
{
    used = 1;
    if (bytes.size() < 2 || bytes[0] != ESC || (bytes[1] != '[' && bytes[1] != 'O'))
        return Key{std::string(1, bytes[0])};
    if (bytes[1] == 'O') {
        used = std::min<std::size_t>(bytes.size(), 3);
        return extended_key(used == 3 ? scan_code_of(bytes[2], 0) : 0);
    }
    // ESC [ parameters final: the first number is the key, a second one (after ";")
    // a modifier, which does not change the key.
    std::size_t i = 2;
    if (i < bytes.size() && bytes[i] == '[') {
        // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
        used = std::min<std::size_t>(bytes.size(), 4);
        const bool known = used == 4 && bytes[3] >= 'A' && bytes[3] <= 'E';
        return extended_key(known ? 59 + (bytes[3] - 'A') : 0);
    }
    int number = 0;
    bool first_parameter = true;
    for (; i < bytes.size() && !is_final_byte(bytes[i]); ++i) {
        if (bytes[i] == ';')
            first_parameter = false;
        else if (first_parameter && bytes[i] >= '0' && bytes[i] <= '9')
            number = number * 10 + (bytes[i] - '0');
    }
    if (i == bytes.size()) {
        used = bytes.size();
        return extended_key(0);
    }
    used = i + 1;
    return extended_key(scan_code_of(bytes[i], number));
}

ConsoleKeyboard::ConsoleKeyboard(report::Terminal& terminal) : m_owner(terminal)
{
    m_terminal = platform::is_terminal(platform::STANDARD_INPUT);
    if (m_terminal) {
        m_exhausted = !terminal.keys_from_terminal();
        arm_in_foreground();
        return;
    }
    const platform::FileKind kind = platform::status_of_fd(platform::STANDARD_INPUT).kind;
    m_exhausted = kind == platform::FileKind::Missing;
    if (kind == platform::FileKind::Fifo || kind == platform::FileKind::Socket)
        m_signalled = platform::arm_input_signal(platform::STANDARD_INPUT);
}

void ConsoleKeyboard::arm_in_foreground()
{
    // A run in the background is told of no input: a read would fail there. One
    // that comes into the foreground later is told from then on.
    if (m_armed || !m_owner.takes_keys())
        return;
    m_armed = true;
    m_signalled = platform::arm_input_signal(platform::STANDARD_INPUT);
}

bool ConsoleKeyboard::kept_from_terminal() const
{
    return m_terminal && !m_owner.takes_keys();
}

bool ConsoleKeyboard::keys_exhausted() const
{
    return m_exhausted || kept_from_terminal();
}

bool ConsoleKeyboard::input_may_wait()
{
    // With the arrival of input signalled, a look that found nothing and no signal
    // since means no new byte, and the test costs no system call.
    if (!m_signalled || m_look_again)
        return true;
    return platform::input_signalled();
}

bool ConsoleKeyboard::key_may_be_waiting()
{
    if (keys_exhausted())
        return false;
    if (!m_pending.empty())
        return true;
    if (m_terminal)
        arm_in_foreground();
    if (!input_may_wait())
        return false;
    // The signal that said so is taken: the next look goes to the system.
    m_look_again = true;
    return true;
}

bool ConsoleKeyboard::read_ready_bytes(std::size_t most)
{
    if (!input_may_wait())
        return false;
    if (!platform::input_ready(platform::STANDARD_INPUT)) {
        m_look_again = false;
        return false;
    }
    std::array<char, READ_SIZE> bytes{};
    const platform::IoResult got =
        platform::read_some(platform::STANDARD_INPUT, std::span<char>(bytes.data(), most));
    if (got.count == 0) {
        m_exhausted = !m_terminal;
        m_look_again = false;
        return false;
    }
    m_pending.append(bytes.data(), got.count);
    m_look_again = true;
    return true;
}

std::optional<Key> ConsoleKeyboard::take_pending()
{
    if (m_pending.empty())
        return std::nullopt;
    std::size_t used = 0;
    Key key = decode_key(m_pending, used);
    m_pending.erase(0, used);
    return key;
}

std::optional<Key> ConsoleKeyboard::poll_key()
{
    if (keys_exhausted())
        return std::nullopt;
    if (!m_terminal) {
        // Every redirected byte is a key; at the end of the input no more come.
        if (!read_ready_bytes(1))
            return std::nullopt;
        return take_byte();
    }
    // A lone ESC may be the start of a sequence still on its way, so whatever is
    // ready is read first; the test never waits for more.
    while (m_pending.empty() || m_pending == std::string(1, ESC)) {
        if (!read_ready_bytes(READ_SIZE))
            break;
    }
    return take_pending();
}

std::optional<Key> ConsoleKeyboard::take_byte()
{
    Key key{m_pending.substr(0, 1)};
    m_pending.erase(0, 1);
    return key;
}

std::optional<Key> ConsoleKeyboard::wait_key()
{
    if (keys_exhausted())
        return std::nullopt;
    const std::size_t want = m_terminal ? READ_SIZE : 1;
    while (m_pending.empty()) {
        std::array<char, READ_SIZE> bytes{};
        const platform::IoResult got =
            platform::read_some(platform::STANDARD_INPUT, std::span<char>(bytes.data(), want));
        if (got.count == 0) {
            m_exhausted = true;
            return std::nullopt;
        }
        m_pending.append(bytes.data(), got.count);
        m_look_again = true;
        if (!m_terminal)
            break;
    }
    if (!m_terminal)
        return take_byte();
    return take_pending();
}

void ConsoleKeyboard::take_no_keys()
{
    release();
    m_owner.take_no_keys();
    m_exhausted = true;
    m_pending.clear();
}

void ConsoleKeyboard::release()
{
    platform::disarm_input_signal();
}

void ConsoleKeyboard::release_from_signal() noexcept
{
    platform::disarm_input_signal();
}

}  // namespace run
