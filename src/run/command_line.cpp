// command_line.cpp - the words of the command tail and the rules that read them.
//
// Options are recognised in any case; file names keep the case they were typed
// in. A word typed with a leading "/" that holds a further "/" is a path, not an
// option; every option can also be typed with "-".
#include "run/run.h"

#include "platform/characters.h"
#include "run/texts.h"

#include <algorithm>
#include <optional>

namespace run {

namespace {

using platform::BLANK;

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && text.front() == BLANK)
        text.remove_prefix(1);
    while (!text.empty() && text.back() == BLANK)
        text.remove_suffix(1);
    return text;
}

std::string unexpected_parameter(const std::string& word)
{
    return std::string(texts::UNEXPECTED_PARAMETER) + upper_cased(word) + "\"";
}

// Applies the option rules to one word that begins with "/"; false when the
// word is not an option of the program.
bool apply_option(const std::string& word, CommandLine& line)
{
    const std::string upper = upper_cased(word);
    for (const texts::Option& option : texts::OPTIONS) {
        if (option.takes_rest ? upper.starts_with(option.word) : upper == option.word) {
            option.apply(line.settings, std::string_view(word).substr(option.word.size()));
            return true;
        }
    }
    return false;
}

// Takes word as the input's name, or else the output's; false, with the
// message set, when both are named already.
bool take_name(const std::string& word, CommandLine& line)
{
    if (line.settings.input_name.empty()) {
        line.settings.input_name = word;
        return true;
    }
    if (line.settings.output_name.empty()) {
        line.settings.output_name = word;
        return true;
    }
    line.message = unexpected_parameter(word);
    line.show_help = true;
    return false;
}

bool is_help_word(const std::string& upper)
{
    return std::find(std::begin(texts::HELP_WORDS), std::end(texts::HELP_WORDS), upper) != std::end(texts::HELP_WORDS);
}

// A word as the option rules see it: a leading "-" read as "/".
std::string as_option_word(std::string_view word)
{
    std::string option(word);
    if (!option.empty() && option.front() == '-')
        option.front() = '/';
    return option;
}

// The word of a Linux text option that stands past the words read, if one does:
// the DOS rule of ignoring the rest would lose it without a word.
std::optional<std::string> linux_option_past_last_word(std::span<const std::string> arguments)
{
    std::size_t words = 0;
    for (const std::string& argument : arguments) {
        const std::size_t carriage_return = argument.find('\r');
        const std::string_view word = trimmed(std::string_view(argument).substr(0, carriage_return));
        if (!word.empty() && ++words > MAXIMUM_WORDS) {
            const std::string upper = upper_cased(as_option_word(word));
            for (const texts::Option& option : texts::OPTIONS) {
                if (option.help == Help::Linux && upper == option.word)
                    return std::string(word);
            }
        }
        if (carriage_return != std::string::npos)
            break;
    }
    return std::nullopt;
}

// Check mode takes the place of an outfile or of replace mode; the message
// names the one it was given with, or is empty when the line is fine.
std::string check_mode_conflict(const RunSettings& settings)
{
    if (!settings.check_only)
        return {};
    if (!settings.output_name.empty())
        return std::string(texts::CHECK_CANNOT_BE_USED_WITH) + settings.output_name;
    if (settings.replace)
        return std::string(texts::CHECK_CANNOT_BE_USED_WITH) + std::string(texts::REPLACE_WORD);
    return {};
}

}  // namespace

InfoRequest info_request(std::span<const std::string> arguments)
{
    const std::vector<std::string> words = words_of(arguments);
    if (words.size() != 1)
        return InfoRequest::None;
    if (words.front() == texts::LONG_HELP_WORD)
        return InfoRequest::Help;
    if (words.front() == texts::VERSION_WORD)
        return InfoRequest::Version;
    return InfoRequest::None;
}

std::vector<std::string> words_of(std::span<const std::string> arguments)
{
    std::vector<std::string> words;
    for (const std::string& argument : arguments) {
        if (words.size() == MAXIMUM_WORDS)
            break;
        const std::size_t carriage_return = argument.find('\r');
        const std::string_view word = trimmed(std::string_view(argument).substr(0, carriage_return));
        if (!word.empty())
            words.emplace_back(word);
        if (carriage_return != std::string::npos)
            break;
    }
    return words;
}

void reverse_in_place(std::string& text)
{
    const std::size_t length = text.size();
    for (std::size_t i = 0; i < length / 2; ++i)
        std::swap(text[i], text[length - 1 - i]);
}

std::size_t RINSTR(std::string_view text, std::string_view pattern)
{
    std::string reversed_text(text);
    std::string reversed_pattern(pattern);
    reverse_in_place(reversed_text);
    reverse_in_place(reversed_pattern);
    const std::size_t found = reversed_text.find(reversed_pattern);
    if (found == std::string::npos)
        return 0;
    return text.size() - pattern.size() - (found + 1) + 2;
}

CommandLine read_command_line(std::span<const std::string> arguments)
{
    CommandLine line;
    if (const std::optional<std::string> past = linux_option_past_last_word(arguments)) {
        line.message = unexpected_parameter(as_option_word(*past));
        line.show_help = true;
        return line;
    }
    for (const std::string& typed : words_of(arguments)) {
        // "-" alone is a name, before a leading "-" would make it an option.
        if (typed == texts::STANDARD_STREAM_WORD) {
            if (!take_name(typed, line))
                return line;
            continue;
        }
        const bool typed_with_slash = typed.front() == '/';
        const std::string word = as_option_word(typed);
        const bool is_path = typed_with_slash && word.find('/', 1) != std::string::npos;
        if (!is_path && is_help_word(upper_cased(word))) {
            line.show_help = true;
            return line;
        }
        if (!is_path && word.front() == '/') {
            if (apply_option(word, line))
                continue;
            line.message = unexpected_parameter(word);
            line.show_help = true;
            return line;
        }
        if (!take_name(word, line))
            return line;
    }
    if (const std::string conflict = check_mode_conflict(line.settings); !conflict.empty()) {
        line.message = conflict;
        line.show_help = true;
        return line;
    }
    if (line.settings.output_name.empty() && !line.settings.replace && !line.settings.check_only) {
        line.message = texts::NOT_ENOUGH_PARAMETERS;
        line.show_help = true;
    }
    return line;
}

std::string temporary_name_for(const std::string& input_name)
{
    // Only a "." in the file's own name, after the last "/", starts an extension.
    std::size_t dot = RINSTR(input_name, ".");
    const std::size_t slash = input_name.rfind('/');
    if (slash != std::string::npos && dot <= slash + 1)
        dot = 0;
    if (dot == 0)
        return input_name + "." + std::string(texts::TEMPORARY_EXTENSION);
    return input_name.substr(0, dot) + std::string(texts::TEMPORARY_EXTENSION);
}

std::string backup_name_for(const std::string& temporary_name)
{
    const std::size_t stem = temporary_name.size() - texts::TEMPORARY_EXTENSION.size();
    return temporary_name.substr(0, stem) + std::string(texts::BACKUP_EXTENSION);
}

}  // namespace run
