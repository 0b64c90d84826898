// texts.h - every text that run control prints, each quoted once, and the
// options of the command line beside their help lines.
#pragma once

#include "run/run.h"

#include <span>
#include <string_view>

namespace run::texts {

constexpr std::string_view BANNER_LINES[] = {
    "VELDANOX   Last revised 01/08/94      Press Esc to abort early",
    "VELDANOX:  Removes non-printable characters from a text file.",
};

// The help: these lines, each option's lines in the order of OPTIONS, then the
// line of the help words.
constexpr std::string_view HELP_HEAD_LINES[] = {
    "VELDANOX  Command syntax:",
    "  VELDANOX infile { outfile [ /OVERWRITE | /-OVERWRITE | /OVERASK ] |",
    "    /REPLACE } [ /BINARY | /TEXT ] [ /Ffilename | /-F ] [ /-EJECT ] ",
    "    [ /Q ] [ /? ]",
    "where:",
    "  infile     is where the input file resides (can include a path)",
    "  outfile    is where the output file resides (can include a path)",
};

// An option: its word in capitals, whether the word is only its start (the rest
// is a name), what it sets, its lines of the help and which help they are in.
struct Option {
    std::string_view word;
    bool takes_rest = false;
    void (*apply)(RunSettings& settings, std::string_view rest) = nullptr;
    std::span<const std::string_view> help_lines;
    Help help = Help::Dos;
};

namespace option_help {
constexpr std::string_view OVERWRITE[] = {"  /OVERWRITE says to overwrite the output file if it already exists"};
constexpr std::string_view REFUSE[] = {"  /-OVERWRITE says to abort if the output file exists already"};
constexpr std::string_view ASK[] = {"  /OVERASK   says to prompt if the output file exists already; default"};
constexpr std::string_view REPLACE[] = {
    "  /REPLACE   says to replace the original infile if the program works",
    "             and there are actually changes--either an outfile spec or",
    "             /REPLACE is required",
};
constexpr std::string_view BINARY[] = {
    "  /BINARY    says to read in in binary mode (char by char; reqd if no",
    "             line breaks; very fast)--the default is /TEXT",
};
constexpr std::string_view TEXT[] = {
    "  /TEXT      says to read in in text mode (line by line; handles tab",
    "             expansion and backspaces; fast)",
};
constexpr std::string_view REPORT[] = {
    "  /Ffilename lets you specify the name of the file to use for writing",
    "             out a report of bad characters found.  Defaults to /FVELDANOX.BAD.",
    "             Can say /FNUL: to turn it off entirely.",
};
constexpr std::string_view STRIP_EJECT[] = {
    "  /-EJECT    removes page eject characters too.  Normally they're left in.",
};
constexpr std::string_view QUIET[] = {"  /Q         turns off line-by-line status reports"};
constexpr std::string_view LINE_FEEDS[] = {
    "  /LF        says that lines end with LF alone (CR LF and a lone CR end a",
    "             line too); every line is written with LF, a line that ended",
    "             otherwise counts as bad, and Ctrl-Z is an ordinary character",
};
constexpr std::string_view REMOVE_ESCAPES[] = {
    "  /-ESC      removes terminal escape sequences (colours, cursor moves,",
    "             window titles) whole instead of showing them as text",
};
constexpr std::string_view UTF8[] = {
    "  /UTF8      says that the text is UTF-8: its characters are kept as they",
    "             are, tabs stop by display width and a backspace takes one",
    "             whole character",
};
constexpr std::string_view CHECK[] = {
    "  /CHECK     only checks: no output file is written and the infile is",
    "             left alone; exit status 0 when no line was bad, 1 when some",
    "             were--in the place of an outfile spec or /REPLACE",
};
}  // namespace option_help

// In the order of the help. "/-F" has no lines of its own: "/Ffilename" tells of it.
constexpr Option OPTIONS[] = {
    {"/OVERWRITE", false, [](RunSettings& s, std::string_view) { s.overwrite = Overwrite::Overwrite; },
     option_help::OVERWRITE},
    {"/-OVERWRITE", false, [](RunSettings& s, std::string_view) { s.overwrite = Overwrite::Refuse; },
     option_help::REFUSE},
    {"/OVERASK", false, [](RunSettings& s, std::string_view) { s.overwrite = Overwrite::Ask; }, option_help::ASK},
    {"/REPLACE", false, [](RunSettings& s, std::string_view) { s.replace = true; }, option_help::REPLACE},
    {"/BINARY", false, [](RunSettings& s, std::string_view) { s.mode = Mode::Binary; }, option_help::BINARY},
    {"/TEXT", false, [](RunSettings& s, std::string_view) { s.mode = Mode::Text; }, option_help::TEXT},
    {"/F", true, [](RunSettings& s, std::string_view rest) { s.report_name = rest; }, option_help::REPORT},
    {"/-F", false, [](RunSettings& s, std::string_view) { s.report_name.clear(); }, {}},
    {"/-EJECT", false, [](RunSettings& s, std::string_view) { s.strip_eject = clean::StripEject::Yes; },
     option_help::STRIP_EJECT},
    {"/Q", false, [](RunSettings& s, std::string_view) { s.quiet = true; }, option_help::QUIET},
    {"/LF", false, [](RunSettings& s, std::string_view) { s.line_ends = clean::LineEnds::Unix; },
     option_help::LINE_FEEDS, Help::Linux},
    {"/-ESC", false, [](RunSettings& s, std::string_view) { s.remove_escapes = true; }, option_help::REMOVE_ESCAPES,
     Help::Linux},
    {"/UTF8", false, [](RunSettings& s, std::string_view) { s.utf8 = true; }, option_help::UTF8, Help::Linux},
    {"/CHECK", false, [](RunSettings& s, std::string_view) { s.check_only = true; }, option_help::CHECK,
     Help::Linux},
};

// The words that ask for the help, and its last line.
constexpr std::string_view HELP_WORDS[] = {"/?", "/HELP", "HELP"};
constexpr std::string_view HELP_WORDS_LINE = "  /? or /HELP or HELP gives you this syntactical help";

// The help and the version of "--help" and "--version", which go to standard
// output with LF line ends: the banner, the help of "/?", an empty line, then
// the block on the Linux text options (their lines from OPTIONS) and these.
constexpr std::string_view LONG_HELP_WORD = "--help";
constexpr std::string_view VERSION_WORD = "--version";
constexpr std::string_view LINUX_HELP_HEAD = "Options for Linux text (not in the help of /?):";
constexpr std::string_view LINUX_HELP_TAIL_LINES[] = {
    "  --help     shows this help; --version shows the version and licence",
    "Options combine, e.g. VELDANOX notes.txt /REPLACE /LF /-ESC",
};
constexpr std::string_view PROGRAM_NAME = "veldanox";
constexpr std::string_view LICENCE_LINES[] = {
    "Copyright (c) 2026 The VELDANOX developers",
    "Free software under the MIT licence: you may use, change and pass it on.",
    "It comes with no warranty.",
};

// The command line.
// The word that names standard input as the infile, standard output as the outfile.
constexpr std::string_view STANDARD_STREAM_WORD = "-";
constexpr std::string_view NOT_ENOUGH_PARAMETERS = "Did not specify enough parameters.";
constexpr std::string_view UNEXPECTED_PARAMETER = "Unexpected parameter \"";  // then the word and "\""
// "/CHECK" together with an outfile or "/REPLACE": this, then the outfile as
// typed or "/REPLACE".
constexpr std::string_view CHECK_CANNOT_BE_USED_WITH = "/CHECK cannot be used with ";
constexpr std::string_view REPLACE_WORD = "/REPLACE";

// The set-up.
constexpr std::string_view INFILE = "Infile file:  ";
constexpr std::string_view INPUT_DATA_SET = "Input data set ";  // then the name
constexpr std::string_view NOT_FOUND = " not found";
constexpr std::string_view OPENING_IN_MODE = "  Opening in mode: ";
constexpr std::string_view MODE_BINARY = "B";
constexpr std::string_view MODE_TEXT = "T";
constexpr std::string_view OUTPUT_FILE = "Output file:  ";
constexpr std::string_view CHECKING_ONLY = "Checking only: no output file will be written";
constexpr std::string_view TEMPORARY_FILE = "Temporary file being created: ";
constexpr std::string_view NO_REPORT = "No report on bad characters will be created";
constexpr std::string_view REPORT_TO = "Report on bad characters will be written to ";  // then the name
constexpr std::string_view REPORT_OFF_KEYWORD = "NUL:";
// Replace mode refused: "Cannot replace " and the name, then the reason.
constexpr std::string_view CANNOT_REPLACE = "Cannot replace ";
constexpr std::string_view HAS_TEMPORARY_EXTENSION = ": it has the extension of the temporary file";
constexpr std::string_view HAS_BACKUP_EXTENSION = ": it has the extension of the backup file";
constexpr std::string_view NOT_A_REGULAR_FILE = ": it is not a regular file";
constexpr std::string_view NO_NAME_TO_REPLACE = ": standard input has no name to replace";

// The overwrite question: "Output file ", the name, " already exists.".
constexpr std::string_view OUTPUT_FILE_NAMED = "Output file ";
constexpr std::string_view ALREADY_EXISTS = " already exists.";
constexpr std::string_view OVERWRITE_OR_QUIT = "Overwrite or Quit (O,Q)? ";
constexpr std::string_view ACCEPTED_LETTERS = "QNO";
constexpr std::string_view SPECIFY_OVERWRITE = "Output file already exists.  Specify /OVERWRITE next time";

// The names of replace mode: the input's extension replaced (or, without one,
// followed) by these.
constexpr std::string_view TEMPORARY_EXTENSION = "{X}";
constexpr std::string_view BACKUP_EXTENSION = "BAK";

// The pass.
constexpr std::string_view READING_FILE = ":  Reading file until the bitter end...";  // after the time
constexpr std::string_view ESCAPE_PRESSED = "Escape pressed.  Aborting...";
constexpr std::string_view ABORTED = "Aborted.";

}  // namespace run::texts
