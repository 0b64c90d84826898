// fuzz_command_line.cpp - the words of the command line and the names of replace mode, held to their rules.
//
// The input is cut at its NUL bytes into arguments, as the system hands them
// over; an input without NUL is one argument.
#include "fuzz.h"

#include "run/run.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> arguments_of(std::string_view input)
{
    std::vector<std::string> arguments;
    for (;;) {
        const std::size_t nul = input.find('\0');
        arguments.emplace_back(input.substr(0, nul));
        if (nul == std::string_view::npos)
            return arguments;
        input.remove_prefix(nul + 1);
    }
}

void check_words(const std::vector<std::string>& words)
{
    fuzz::check(words.size() <= run::MAXIMUM_WORDS, "more than eight words");
    for (const std::string& word : words) {
        fuzz::check(!word.empty(), "an empty word");
        fuzz::check(word.front() != ' ' && word.back() != ' ', "a word with a blank at one end");
        fuzz::check(word.find('\r') == std::string::npos, "a word that holds a CR");
    }
}

// A name is taken from the words as it was typed, its case kept.
bool is_word(const std::vector<std::string>& words, const std::string& name)
{
    return std::find(words.begin(), words.end(), name) != words.end();
}

// The report name of /Ffilename is the rest of the word after the option's two characters.
bool is_option_rest(const std::vector<std::string>& words, const std::string& name)
{
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& word) { return word.size() >= 2 && word.substr(2) == name; });
}

void check_command_line(const run::CommandLine& line, const std::vector<std::string>& words)
{
    const run::RunSettings& settings = line.settings;
    fuzz::check(line.message.empty() || line.show_help, "a message without the help");
    if (line.show_help)
        return;
    // Replace mode without a name leaves the input name empty: the set-up then
    // finds no such input and shows the help.
    fuzz::check(settings.input_name.empty() ? settings.replace : is_word(words, settings.input_name),
                "the input name is not a word as typed");
    fuzz::check(settings.replace || is_word(words, settings.output_name), "the output name is not a word as typed");
    fuzz::check(settings.report_name.empty() || settings.report_name == "VELDANOX.BAD" ||
                    is_option_rest(words, settings.report_name),
                "the report name is not the rest of a word as typed");
}

std::string directory_of(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// The temporary name ends in ".{X}" beside the input, in place of the input's
// extension or after the whole name; the backup name has "BAK" for "{X}". A
// name that equals the input's can only come from an input that already has
// that extension, which replace mode refuses.
void check_replace_names(const std::string& input_name)
{
    const std::string temporary = run::temporary_name_for(input_name);
    fuzz::check(temporary.ends_with(".{X}"), "the temporary name does not end in .{X}");
    const std::string stem = temporary.substr(0, temporary.size() - 3);
    fuzz::check((input_name + ".").starts_with(stem), "the temporary name is not the input's name up to a dot");
    fuzz::check(directory_of(temporary) == directory_of(input_name), "the temporary name lies in another directory");
    fuzz::check(temporary != input_name || input_name.ends_with(".{X}"), "the temporary name is the input's");
    const std::string backup = run::backup_name_for(temporary);
    fuzz::check(backup == stem + "BAK", "the backup name is not the temporary name with BAK");
    fuzz::check(backup != input_name || input_name.ends_with(".BAK"), "the backup name is the input's");
}

}  // namespace

void fuzz_command_line(const uint8_t* data, std::size_t size)
{
    const std::vector<std::string> arguments = arguments_of({reinterpret_cast<const char*>(data), size});

    const std::vector<std::string> words = run::words_of(arguments);
    check_words(words);
    check_command_line(run::read_command_line(arguments), words);
    for (const std::string& argument : arguments) {
        if (!argument.empty())
            check_replace_names(argument);
    }
    // The last occurrence of one argument in the one before it.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        const std::size_t found = arguments[i].rfind(arguments[i + 1]);
        const std::size_t expected = found == std::string::npos ? 0 : found + 1;
        fuzz::check(run::RINSTR(arguments[i], arguments[i + 1]) == expected, "RINSTR differs from a search from the end");
    }
}
