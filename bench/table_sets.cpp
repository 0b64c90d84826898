// table_sets.cpp - prints the program's translation table as the two sets of a
// byte-for-byte translation command, so that the benchmark kit compares the
// program against the same mapping done by the system's own tool.
//
// Line 1 holds the 256 byte values in order, line 2 the entry of each, every
// byte written as a backslash and three octal digits: no character can then be
// read as a range, a class or an escape of its own.
#include "clean/clean.h"

#include <cstdio>
#include <string>

namespace {

std::string octal_escaped(int value)
{
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\%03o", value & 0xFF);
    return escaped;
}

}  // namespace

int main()
{
    const clean::TranslationTable table = clean::build_translation_table(clean::StripEject::No);
    std::string from;
    std::string to;
    for (int c = 0; c < 256; ++c) {
        from += octal_escaped(c);
        to += octal_escaped(static_cast<unsigned char>(table.entries[static_cast<std::size_t>(c)]));
    }
    std::fputs((from + '\n' + to + '\n').c_str(), stdout);
    return 0;
}
