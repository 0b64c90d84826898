// command_line_test.cpp - the words of the arguments, the word rules and the replace-mode names.
#include "run/run.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using run::CommandLine;
using run::Mode;
using run::Overwrite;
using run::RunSettings;

// The arguments a shell makes of a line without quotes: split at every blank.
std::vector<std::string> split_at_blanks(const std::string& line)
{
    std::vector<std::string> arguments;
    std::istringstream in(line);
    // Neighbouring blanks give empty arguments: two blanks between a and b yield a, an empty
    // string and b, and a line of five blanks yields five empty strings. The row tests thus rely
    // on words_of dropping them. An empty line yields no argument at all.
    for (std::string argument; std::getline(in, argument, ' ');)
        arguments.push_back(argument);
    return arguments;
}

// Every field of the settings, on one line, so that one comparison shows them all.
std::string described(const RunSettings& settings)
{
    // The tests compare settings only through this text, so a field added to RunSettings has to be
    // printed here or a wrong value in it goes unnoticed. The brackets make an empty name or a
    // stray blank visible in a failure.
    std::ostringstream out;
    out << "input=[" << settings.input_name << "] output=[" << settings.output_name << "] report=["
        << settings.report_name << "] backup=[" << settings.backup_name << "] mode="
        << (settings.mode == Mode::Text ? "T" : "B") << " overwrite="
        << (settings.overwrite == Overwrite::Ask         ? "ask"
            : settings.overwrite == Overwrite::Overwrite ? "O"
                                                         : "N")
        << " strip_eject=" << (settings.strip_eject == clean::StripEject::Yes ? "Y" : "N")
        << " quiet=" << (settings.quiet ? "Y" : "N") << " replace=" << (settings.replace ? "Y" : "N");
    return out.str();
}

// The settings a command line gives when only the names are typed.
RunSettings names(const std::string& input, const std::string& output)
{
    // The other fields keep the defaults of RunSettings, so a comparison with this result also
    // shows that the command line left them alone.
    RunSettings settings;
    settings.input_name = input;
    settings.output_name = output;
    return settings;
}

// The change runs after the names are set, so it sees and may alter any field. The type is a
// template parameter so that each row can pass its own lambda.
template <typename Change>
RunSettings names_and(const std::string& input, const std::string& output, Change change)
{
    RunSettings settings = names(input, output);
    change(settings);
    return settings;
}

}  // namespace

// Only blanks are trimmed, at the ends of an argument; a tab is part of the word. An argument that
// is empty after trimming gives no word, and a carriage return ends the whole line, not just its
// own argument.
TEST(WordsOf, TakesEachArgumentAsOneWord)
{
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> expected;
    };
    // In the carriage return row, b keeps its text up to the CR, and both /BINARY and the separate
    // argument /Q are lost. The limit of eight counts words, not arguments: in the last row, 11
    // arguments hold 9 words, and only the 9 is dropped.
    const std::vector<Row> rows = {
        {"None", {}, {}},
        {"BlanksInsideKept", {"old notes.txt", "/REPLACE"}, {"old notes.txt", "/REPLACE"}},
        {"BlanksAtTheEndsTrimmed", {"  notes.txt  ", " clean.txt"}, {"notes.txt", "clean.txt"}},
        {"TabsKept", {"\ta.txt\t"}, {"\ta.txt\t"}},
        {"EmptyAndAllBlankArgumentsAreNoWords", {"", "a", "   ", "b"}, {"a", "b"}},
        {"CarriageReturnEndsTheCommandLine", {"a", "b\r/BINARY", "/Q"}, {"a", "b"}},
        {"CarriageReturnFirst", {"a", "\rb"}, {"a"}},
        {"EightWordsAtMost", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "/?"},
         {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"EmptyArgumentsDoNotCountTowardsEight", {"", "1", "2", "3", "4", "5", "6", "7", " ", "8", "9"},
         {"1", "2", "3", "4", "5", "6", "7", "8"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(run::words_of(row.arguments), row.expected);
    }
}

// Positions count from 1, which leaves 0 free to mean that the pattern does not occur.
TEST(Rinstr, GivesThePositionOfTheLastOccurrence)
{
    struct Row {
        const char* name;
        std::string text;
        std::string pattern;
        std::size_t expected;
    };
    // The position is where the last match starts, and matches may overlap: aa occurs in aaa at 1
    // and at 2, so the result is 2.
    const std::vector<Row> rows = {
        {"LastOfSeveral", "A.B.C", ".", 4},
        {"Absent", "README", ".", 0},
        {"EmptyText", "", ".", 0},
        {"WholeText", ".", ".", 1},
        {"AtTheEnd", "NOTES.", ".", 6},
        {"LongerPattern", "abab", "ab", 3},
        {"OverlappingPattern", "aaa", "aa", 2},
        {"PatternLongerThanText", "ab", "abc", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(run::RINSTR(row.text, row.pattern), row.expected);
    }
}

TEST(ReverseInPlace, SwapsFromBothEnds)
{
    struct Row {
        const char* name;
        std::string text;
        std::string expected;
    };
    // The last expected text is split in two because a hex escape takes in all hex digits that
    // follow it, and the letter a is one.
    const std::vector<Row> rows = {
        {"Empty", "", ""},
        {"One", "a", "a"},
        {"Even", "abcd", "dcba"},
        {"OddKeepsTheMiddle", "abcde", "edcba"},
        {"HighBytes", "a\xE9\x01", "\x01\xE9" "a"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The function changes its argument, so it works on a copy and the const row stays as it
        // was.
        std::string text = row.text;
        run::reverse_in_place(text);
        EXPECT_EQ(text, row.expected);
    }
}

TEST(UpperCased, ChangesOnlyLettersAToZ)
{
    EXPECT_EQ(run::upper_cased("notes.txt /fReport"), "NOTES.TXT /FREPORT");
    // The characters just outside both letter ranges are here, to catch a bound that is off by
    // one. Bytes above 0x7F pass unchanged, so an accented letter in such a byte is not
    // upper-cased.
    EXPECT_EQ(run::upper_cased("`az{@AZ[\t\xE9\xFF"), "`AZ{@AZ[\t\xE9\xFF");
    EXPECT_EQ(run::upper_cased(""), "");
}

// Option words match in either case, while names and the text after F keep theirs. A leading dash
// counts as a slash, so --OVERWRITE is read as /-OVERWRITE. A word typed with a leading slash and
// holding another is a path, but -F/var/tmp/notes.bad is still a report option. A dash alone is a
// name.
TEST(ReadCommandLine, AppliesTheWordRules)
{
    struct Row {
        const char* name;
        std::string tail;
        RunSettings expected;
    };
    // Where two options set the same field the later one wins, and /OVERASK and -text give the
    // default values again, so those rows expect plain names. F takes the rest of its word as the
    // report name, which turns -FILE.TXT into the name ILE.TXT. In the rows with a ninth word, a,
    // b and six /Q fill the limit of eight, so neither the third name nor /? has any effect.
    const std::vector<Row> rows = {
        {"InputAndOutput", "notes.txt clean.txt", names("notes.txt", "clean.txt")},
        {"BlanksAroundWords", "   notes.txt    clean.txt   ", names("notes.txt", "clean.txt")},
        {"NamesKeepTheirCase", "Notes.TXT clean.Txt", names("Notes.TXT", "clean.Txt")},
        {"QuietSlash", "a b /Q", names_and("a", "b", [](RunSettings& s) { s.quiet = true; })},
        {"QuietLowerCase", "a b /q", names_and("a", "b", [](RunSettings& s) { s.quiet = true; })},
        {"QuietDash", "a b -q", names_and("a", "b", [](RunSettings& s) { s.quiet = true; })},
        {"OptionsBeforeNames", "/Q a b", names_and("a", "b", [](RunSettings& s) { s.quiet = true; })},
        {"Overwrite", "a b /OVERWRITE",
         names_and("a", "b", [](RunSettings& s) { s.overwrite = Overwrite::Overwrite; })},
        {"RefuseOverwrite", "a b /-overwrite",
         names_and("a", "b", [](RunSettings& s) { s.overwrite = Overwrite::Refuse; })},
        {"RefuseOverwriteWithTwoDashes", "a b --OVERWRITE",
         names_and("a", "b", [](RunSettings& s) { s.overwrite = Overwrite::Refuse; })},
        {"LaterOverwriteOptionWins", "a b /OVERWRITE /OVERASK", names("a", "b")},
        {"Binary", "a b /BINARY", names_and("a", "b", [](RunSettings& s) { s.mode = Mode::Binary; })},
        {"LaterModeWins", "a b /BINARY -text", names("a", "b")},
        {"StripEject", "a b /-EJECT",
         names_and("a", "b", [](RunSettings& s) { s.strip_eject = clean::StripEject::Yes; })},
        {"ReportNameKeepsItsCase", "a b /FReport.Log",
         names_and("a", "b", [](RunSettings& s) { s.report_name = "Report.Log"; })},
        {"ReportNameWithDash", "a b -fnotes.bad",
         names_and("a", "b", [](RunSettings& s) { s.report_name = "notes.bad"; })},
        {"ReportByAbsolutePathWithDash", "a b -F/var/tmp/notes.bad",
         names_and("a", "b", [](RunSettings& s) { s.report_name = "/var/tmp/notes.bad"; })},
        {"NulKeptForTheSetUpToTurnOff", "a b /fnul:",
         names_and("a", "b", [](RunSettings& s) { s.report_name = "nul:"; })},
        {"FAloneTurnsTheReportOff", "a b /F", names_and("a", "b", [](RunSettings& s) { s.report_name = ""; })},
        {"DashFTurnsTheReportOff", "a b /-f", names_and("a", "b", [](RunSettings& s) { s.report_name = ""; })},
        {"FThenBlankTakesTheNextWordAsAName", "a /F REPORT.LOG",
         names_and("a", "REPORT.LOG", [](RunSettings& s) { s.report_name = ""; })},
        {"DashNameBecomesAReportOption", "-FILE.TXT a b",
         names_and("a", "b", [](RunSettings& s) { s.report_name = "ILE.TXT"; })},
        {"ReplaceAlone", "/REPLACE", names_and("", "", [](RunSettings& s) { s.replace = true; })},
        {"ReplaceWithInput", "a.txt /replace", names_and("a.txt", "", [](RunSettings& s) { s.replace = true; })},
        {"ReplaceKeepsASecondNameForTheSetUp", "A.TXT B.TXT /REPLACE",
         names_and("A.TXT", "B.TXT", [](RunSettings& s) { s.replace = true; })},
        {"AbsolutePathsArePlainWords", "/home/ann/notes.txt /tmp/clean.txt",
         names("/home/ann/notes.txt", "/tmp/clean.txt")},
        {"SlashWordWithAFurtherSlashIsNeverAnOption", "/F/var/x.bad /Q/out.txt",
         names("/F/var/x.bad", "/Q/out.txt")},
        {"TabJoinsTwoNamesIntoOneWord", "a.txt\tb.txt c.txt", names("a.txt\tb.txt", "c.txt")},
        {"NinthPlainWordIgnored", "a b /Q /Q /Q /Q /Q /Q c",
         names_and("a", "b", [](RunSettings& s) { s.quiet = true; })},
        {"NinthHelpWordIgnored", "a b /Q /Q /Q /Q /Q /Q /?",
         names_and("a", "b", [](RunSettings& s) { s.quiet = true; })},
        {"TailEndsAtCarriageReturn", "a b\r/BINARY", names("a", "b")},
        {"DashAloneNamesStandardInputAndOutput", "- - /Q",
         names_and("-", "-", [](RunSettings& s) { s.quiet = true; })},
        {"DashAloneAsTheOutput", "notes.txt -", names("notes.txt", "-")},
        {"DashAloneWithReplace", "- /REPLACE", names_and("-", "", [](RunSettings& s) { s.replace = true; })},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CommandLine line = run::read_command_line(split_at_blanks(row.tail));
        // The settings count only if no help is due, so both help fields are checked before them.
        EXPECT_FALSE(line.show_help);
        EXPECT_EQ(line.message, "");
        EXPECT_EQ(described(line.settings), described(row.expected));
    }
}

// An empty message means that the user asked for help; otherwise it says why the help appears. The
// settings are not compared here.
TEST(ReadCommandLine, ShowsTheHelpWithItsMessageLine)
{
    struct Row {
        const char* name;
        std::string tail;
        std::string message;
    };
    // Words are judged from left to right and the first one that calls for help decides: /? before
    // /BOGUS gives no message, while /x before /? is reported. The message quotes the word
    // upper-cased and with its leading dash as a slash, so -x appears as /X, but a lone dash stays
    // a dash. An input without an output is too little here, though /REPLACE makes it enough.
    const std::vector<Row> rows = {
        {"Nothing", "", "Did not specify enough parameters."},
        {"OnlyBlanks", "     ", "Did not specify enough parameters."},
        {"InputOnly", "notes.txt /Q", "Did not specify enough parameters."},
        {"QuestionMark", "/?", ""},
        {"SlashHelp", "a b /HELP", ""},
        {"HelpWord", "HELP", ""},
        {"HelpWordLowerCase", "help", ""},
        {"DashHelp", "-help", ""},
        {"HelpAsASecondName", "notes.txt help", ""},
        {"HelpBeforeAnythingElse", "/? /BOGUS", ""},
        {"UnknownOption", "a b /bogus", "Unexpected parameter \"/BOGUS\""},
        {"DashTurnsIntoSlash", "a b -x", "Unexpected parameter \"/X\""},
        {"DashEjectIsNotStripEject", "a b -EJECT", "Unexpected parameter \"/EJECT\""},
        {"UnknownOptionBeforeHelp", "/x /?", "Unexpected parameter \"/X\""},
        {"ThirdPlainWord", "a b Third.txt", "Unexpected parameter \"THIRD.TXT\""},
        {"ThirdPath", "/a/b /c/d /e/f", "Unexpected parameter \"/E/F\""},
        {"ThirdDash", "a b -", "Unexpected parameter \"-\""},
        {"DashAloneWithoutAnOutput", "-", "Did not specify enough parameters."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CommandLine line = run::read_command_line(split_at_blanks(row.tail));
        EXPECT_TRUE(line.show_help);
        EXPECT_EQ(line.message, row.message);
    }
}

// Only a dot in the last part of the path starts an extension. Taking one from a directory would
// turn ../NOTES into a name in another place, and the temporary and backup files have to stay
// beside the input.
TEST(ReplaceNames, PutTemporaryAndBackupExtensionsInTheFilesOwnName)
{
    struct Row {
        const char* name;
        std::string input;
        std::string temporary;
        std::string backup;
    };
    // With a dot, the text after the last one is replaced: archive.tar.gz gives archive.tar.{X}.
    // Without one, the extension is added: README gives README.{X}. The rest of the name keeps its
    // case.
    const std::vector<Row> rows = {
        {"Extension", "REPORT.TXT", "REPORT.{X}", "REPORT.BAK"},
        {"NoExtension", "README", "README.{X}", "README.BAK"},
        {"LowerCaseKept", "notes.txt", "notes.{X}", "notes.BAK"},
        {"LastDotOnly", "archive.tar.gz", "archive.tar.{X}", "archive.tar.BAK"},
        {"TrailingDot", "NOTES.", "NOTES.{X}", "NOTES.BAK"},
        {"DotOnlyInCurrentDirectory", "./notes", "./notes.{X}", "./notes.BAK"},
        {"DotOnlyInParentDirectory", "../NOTES", "../NOTES.{X}", "../NOTES.BAK"},
        {"DotInADirectoryName", "/home/ann.b/notes", "/home/ann.b/notes.{X}", "/home/ann.b/notes.BAK"},
        {"DotsInDirectoryAndName", "../d.1/a.b.c", "../d.1/a.b.{X}", "../d.1/a.b.BAK"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string temporary = run::temporary_name_for(row.input);
        EXPECT_EQ(temporary, row.temporary);
        // The backup name is made from the temporary name, not from the input: notes.txt becomes
        // notes.{X} and that becomes notes.BAK. A change to the temporary extension therefore has
        // to leave a form that backup_name_for can still replace.
        EXPECT_EQ(run::backup_name_for(temporary), row.backup);
    }
}
