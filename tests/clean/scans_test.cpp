// scans_test.cpp - the quick scans: plain bytes, bytes a table keeps, and the
// bytes at which the line rules stop.
#include "clean/clean.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

TEST(StopFreePrefixLength, StopsAtTheFirstStopByteAtEveryOffset)
{
    using clean::StopBytes;
    struct Row {
        const char* name;
        StopBytes stops;
        char byte;
        bool stops_there;
    };
    const Row rows[] = {
        {"NUL in DOS text", StopBytes::NulCrCtrlZ, '\0', true},
        {"CR in DOS text", StopBytes::NulCrCtrlZ, '\r', true},
        {"Ctrl-Z in DOS text", StopBytes::NulCrCtrlZ, '\x1a', true},
        {"LF in DOS text", StopBytes::NulCrCtrlZ, '\n', false},
        {"NUL in Unix text", StopBytes::NulCrLf, '\0', true},
        {"CR in Unix text", StopBytes::NulCrLf, '\r', true},
        {"LF in Unix text", StopBytes::NulCrLf, '\n', true},
        {"Ctrl-Z in Unix text", StopBytes::NulCrLf, '\x1a', false},
        {"a byte above 127", StopBytes::NulCrLf, '\xc9', false},
    };
    // Long enough for the widest steps and their tails.
    const std::string ordinary(100, 'o');
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(clean::stop_free_prefix_length(ordinary, row.stops), ordinary.size());
        for (std::size_t position = 0; position < ordinary.size(); ++position) {
            std::string bytes = ordinary;
            bytes[position] = row.byte;
            SCOPED_TRACE(testing::Message() << "at " << position);
            EXPECT_EQ(clean::stop_free_prefix_length(bytes, row.stops), row.stops_there ? position : bytes.size());
        }
    }
}

TEST(PlainPrefixLength, StopsAtTheFirstByteOutsideBlankToRightBrace)
{
    // Every length up to 40 and every position of the stopping byte, so that the
    // wide scans and the byte-by-byte tail all meet each kind of stopping byte.
    const char stoppers[] = {'\0', '\x1f', '~', '\x7f', '\x80', '\xff', '\r', '\t'};
    for (const char stopper : stoppers) {
        for (std::size_t length = 0; length <= 40; ++length) {
            const std::string plain(length, 'a');
            EXPECT_EQ(clean::plain_prefix_length(plain), length);
            for (std::size_t position = 0; position < length; ++position) {
                std::string bytes = plain;
                bytes[position] = stopper;
                SCOPED_TRACE(testing::Message() << "byte " << static_cast<int>(static_cast<unsigned char>(stopper))
                                                << " at " << position << " of " << length);
                EXPECT_EQ(clean::plain_prefix_length(bytes), position);
            }
        }
    }
}

TEST(PlainPrefixLength, CountsBlankAndRightBraceAsPlain)
{
    const std::string bytes = std::string(20, ' ') + std::string(20, '}') + "~";
    EXPECT_EQ(clean::plain_prefix_length(bytes), 40u);
}

TEST(KeptPrefixLength, StopsAtTheFirstByteTheTableChanges)
{
    // A run mixing plain bytes with tabs, backspaces and form feeds, long enough
    // for the wide scans and their stretches, with one changed byte put at every
    // position, by each width of scan.
    struct Row {
        const char* name;
        clean::StripEject strip_eject;
        char stopper;
    };
    const Row rows[] = {
        {"carriage return", clean::StripEject::No, '\r'},
        {"tilde", clean::StripEject::No, '~'},
        {"byte above 127", clean::StripEject::No, '\xc9'},
        {"tab with the top bit set", clean::StripEject::No, '\x89'},
        {"NUL", clean::StripEject::No, '\0'},
        {"form feed when ejects are removed", clean::StripEject::Yes, '\f'},
    };
    std::string kept;
    while (kept.size() < 1300)
        kept += "ab\tcd\bef\fgh ij}kl{mn\top\bqr\fst uv";
    for (const clean::WideSteps widest : {clean::WideSteps::Best, clean::WideSteps::Avx2AtMost}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << row.name << (widest == clean::WideSteps::Best ? "" : ", AVX2 at most"));
            const clean::TranslationTable table = clean::build_translation_table(row.strip_eject);
            std::string run = kept;
            if (row.strip_eject == clean::StripEject::Yes)
                std::replace(run.begin(), run.end(), '\f', ' ');
            EXPECT_EQ(clean::kept_prefix_length(run, table, widest), run.size());
            for (std::size_t position = 0; position < run.size(); ++position) {
                std::string bytes = run;
                bytes[position] = row.stopper;
                ASSERT_EQ(clean::kept_prefix_length(bytes, table, widest), position) << "at " << position;
            }
        }
    }
}
