/* The error marks of PARMRK undone: each row's pieces are what successive
   read(2) calls gave, and the bytes out are what the reader gets. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "read_marks.h"

using win32layer::ReadMarks;
using win32layer::ReadMarksFor;
using win32layer::ReadMarksUndo;

namespace {

std::string Bytes(const char *text, size_t size)
{
    return std::string(text, size);
}

std::string EveryByteDoubled()
{
    std::string raw;
    for (int value = 0; value < 256; ++value) {
        raw += (char)value;
        if (value == 0xFF)
            raw += (char)value;
    }
    return raw;
}

std::string EveryByte()
{
    std::string bytes;
    for (int value = 0; value < 256; ++value)
        bytes += (char)value;
    return bytes;
}

struct MarkCase {
    const char *what;
    bool replace; /* fErrorChar */
    char errorChar;
    std::vector<std::string> pieces;
    std::string expected;
};

void PrintTo(const MarkCase &c, std::ostream *out)
{
    *out << c.what;
}

const MarkCase MARK_CASES[] = {
    {"plain_bytes", true, ' ', {"abc"}, "abc"},
    {"doubled_ff_is_one_ff",
     true,
     ' ',
     {Bytes("a\xff\xff"
            "b",
            4)},
     Bytes("a\xff"
           "b",
           3)},
    {"every_byte_value_clean", true, ' ', {EveryByteDoubled()}, EveryByte()},
    {"error_byte_replaced",
     true,
     ' ',
     {Bytes("a\xff\x00"
            "Ab",
            5)},
     "a b"},
    {"error_byte_as_it_came_without_error_char",
     false,
     ' ',
     {Bytes("a\xff\x00"
            "Ab",
            5)},
     "aAb"},
    {"error_ff_replaced", true, ' ', {Bytes("\xff\x00\xff", 3)}, " "},
    {"other_error_char",
     true,
     '?',
     {Bytes("\xff\x00"
            "A",
            3)},
     "?"},
    /* What a break would be with BRKINT and IGNBRK off; the line ignores
       breaks, so this is a 0x00 received with an error. */
    {"error_zero_replaced", true, ' ', {Bytes("\xff\x00\x00", 3)}, " "},
    {"error_zero_as_it_came", false, ' ', {Bytes("\xff\x00\x00", 3)}, Bytes("\x00", 1)},
    {"doubled_ff_split",
     true,
     ' ',
     {Bytes("a\xff", 2), Bytes("\xff"
                               "b",
                               2)},
     Bytes("a\xff"
           "b",
           3)},
    {"error_mark_split_after_ff",
     true,
     ' ',
     {Bytes("a\xff", 2), Bytes("\x00"
                               "Cb",
                               3)},
     "a b"},
    {"error_mark_split_before_byte", true, ' ', {Bytes("a\xff\x00", 3), "Cb"}, "a b"},
    {"error_mark_in_three_pieces", true, ' ', {Bytes("\xff", 1), Bytes("\x00", 1), "C"}, " "},
    {"marks_back_to_back",
     true,
     '?',
     {Bytes("\xff\xff\xff\x00"
            "A\xff\xff\xff\x00\x00",
            10)},
     Bytes("\xff?\xff?", 4)},
};

class ReadMarksTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(ReadMarksTest, GivesTheReaderItsBytes)
{
    const MarkCase &c = GetParam();
    DCB dcb = {};
    dcb.fParity = 1;
    dcb.fErrorChar = c.replace;
    dcb.ErrorChar = c.errorChar;
    ReadMarks marks = {};
    ReadMarksFor(dcb, false, &marks);
    std::string out;
    for (const std::string &piece : c.pieces) {
        std::string bytes = piece;
        DWORD kept = ReadMarksUndo(&marks, (unsigned char *)&bytes[0], (DWORD)bytes.size());
        ASSERT_LE(kept, piece.size());
        out += bytes.substr(0, kept);
    }
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(marks.pending, 0) << "no mark left half-read";
}

INSTANTIATE_TEST_SUITE_P(Marks, ReadMarksTest, ::testing::ValuesIn(MARK_CASES),
                         [](const auto &info) { return std::string(info.param.what); });

struct MarkingCase {
    const char *what;
    bool parity; /* fParity of the DCB set after a mark's first byte */
    bool wire;
    bool marking;
};

/* A line marks with parity checked, and on a wire always: a mark begun
   under the last DCB is still to be finished there, and forgotten where
   the line stops marking. */
TEST(ReadMarksForTest, MarksWithParityOrAWireAndKeepsAHalfMarkWhileMarking)
{
    const MarkingCase cases[] = {
        {"parity on a pseudo-terminal", true, false, true},
        {"parity on a wire", true, true, true},
        {"no parity on a wire", false, true, true},
        {"no parity on a pseudo-terminal", false, false, false},
    };
    for (const MarkingCase &c : cases) {
        SCOPED_TRACE(c.what);
        DCB dcb = {};
        dcb.fParity = 1;
        ReadMarks marks = {};
        ReadMarksFor(dcb, c.wire, &marks);
        unsigned char ff = 0xFF;
        ASSERT_EQ(ReadMarksUndo(&marks, &ff, 1), 0u);

        dcb.fParity = c.parity;
        dcb.fErrorChar = 1;
        ReadMarksFor(dcb, c.wire, &marks);
        EXPECT_EQ(marks.on, c.marking);
        EXPECT_TRUE(marks.replace);
        EXPECT_EQ(marks.pending, c.marking ? 1 : 0);
    }
}

}  // namespace
