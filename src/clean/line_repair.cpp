// line_repair.cpp - tab expansion and backspace resolution for one line.
//
// Tabs are expanded first, measured where each stands after the ones before it.
// Then one leading backspace goes, and every other backspace is resolved from
// the left until the first remaining one stands at the start of the line.
#include "clean/clean.h"

namespace clean {

namespace {

constexpr char BLANK = ' ';
constexpr char BACKSPACE = 8;
constexpr char TAB = 9;
constexpr char UNDERSCORE = '_';
constexpr std::size_t TAB_STOP = 8;

// Writes line with its tabs expanded into work; false when it would grow too long.
bool expand_tabs(const std::string& line, std::string& work)
{
    work.clear();
    for (const char byte : line) {
        if (byte != TAB) {
            work.push_back(byte);
            continue;
        }
        const std::size_t blanks = TAB_STOP - work.size() % TAB_STOP;
        if (work.size() + blanks > TEXT_LIMIT)
            return false;
        work.append(blanks, BLANK);
    }
    return work.size() <= TEXT_LIMIT;
}

// Resolves the backspaces of line into work. The characters already in work
// never hold a backspace, so the backspace met next is always the first one
// left in the line, as if each had been removed in turn from the start.
void resolve_backspaces(const std::string& line, std::string& work)
{
    work.clear();
    std::size_t i = 0;
    if (!line.empty() && line[0] == BACKSPACE)
        i = 1;
    for (; i < line.size(); ++i) {
        const char byte = line[i];
        if (byte != BACKSPACE) {
            work.push_back(byte);
            continue;
        }
        // A backspace that has come to stand first ends the repair, and it stays
        // together with everything after it.
        if (work.empty()) {
            work.append(line, i, std::string::npos);
            return;
        }
        if (work.back() == BLANK) {
            work.pop_back();
            continue;
        }
        const bool underscore_follows = i + 1 < line.size() && line[i + 1] == UNDERSCORE;
        if (underscore_follows) {
            ++i;
            continue;
        }
        work.pop_back();
    }
}

}  // namespace

Repair repair_line(std::string& line, std::string& work)
{
    if (line.find(TAB) != std::string::npos) {
        if (!expand_tabs(line, work))
            return Repair::TooLong;
        line.swap(work);
    }
    if (line.find(BACKSPACE) != std::string::npos) {
        resolve_backspaces(line, work);
        line.swap(work);
    }
    return Repair::Done;
}

}  // namespace clean
