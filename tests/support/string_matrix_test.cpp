/*
 * Checks how StringToMatrix cuts text into rows and fields, how its compact form sizes its memory,
 * and how DivideExt splits a path. The functions get writable buffers because they cut by writing
 * terminators into the text. The fields point into that text, so it has to outlive the matrix. A
 * matrix that comes back is released with DeleteStringMatrix, which takes the rows and cols that
 * the parser reported.
 */
#include <gtest/gtest.h>
#include <kiv/support.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/support_internal.h"

namespace {

struct MatrixCase {
    const char* text;
    const char* rowDelimiters;
    const char* colDelimiters;
    bool matrix;  // a matrix comes back (rows of equal length)
    // Both counts are expected even when no matrix comes back: "1 2;3" reports 2 rows and 2
    // columns, the width of its first row, and "a b c;d e;f g h" counts 3 rows although the second
    // is short.
    int rows;
    int cols;
    std::vector<std::vector<std::string>> fields;
};

TEST(StringToMatrix, CutsTextIntoRowsAndFields) {
    // Runs of row delimiters act as one, so ";;1 2;;3 4;" has two rows. A row of blanks is kept
    // with no fields, so " ; " is 2 x 0. Text without rows gives a non-null 0 x 0 matrix, and with
    // no row delimiters the whole text is one row.
    const MatrixCase cases[] = {
        {"1 2 1; 2 4 2", ";", " \t", true, 2, 3, {{"1", "2", "1"}, {"2", "4", "2"}}},
        {";;1 2;;3 4;", ";", " \t", true, 2, 2, {{"1", "2"}, {"3", "4"}}},
        {"1 2;3", ";", " \t", false, 2, 2, {}},
        {" ; 1", ";", " \t", false, 2, 0, {}},
        {" ; ", ";", " \t", true, 2, 0, {{}, {}}},
        {"", ";", " \t", true, 0, 0, {}},
        {";;;", ";", " \t", true, 0, 0, {}},
        {"\t7\t \t8 ;9\t10", ";", " \t", true, 2, 2, {{"7", "8"}, {"9", "10"}}},
        {"1\t2\n\r\n3\t4\f", "\f\n\r", " ", true, 2, 1, {{"1\t2"}, {"3\t4"}}},
        {"  1  2\n  3  4\n\n", "\f\n\r", " ", true, 2, 2, {{"1", "2"}, {"3", "4"}}},
        {"a b c;d e;f g h", ";", " ", false, 3, 3, {}},
        {"x;y;z", ";", " ", true, 3, 1, {{"x"}, {"y"}, {"z"}}},
        {"1-2", "", "-", true, 1, 2, {{"1", "2"}}},
    };
    for (const MatrixCase& c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        // A copy including the terminator, since string literals must not be written to.
        std::vector<char> text(c.text, c.text + std::strlen(c.text) + 1);
        // No case expects -1, so a count that was left unset would show.
        int rows = -1;
        int cols = -1;
        char*** m = StringToMatrix(text.data(), rows, cols, c.rowDelimiters, c.colDelimiters);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(cols, c.cols);
        ASSERT_EQ(m != nullptr, c.matrix);
        // A rejected text leaves nothing to compare or to release.
        if (m == nullptr) continue;
        ASSERT_EQ(static_cast<int>(c.fields.size()), c.rows);
        for (int i = 0; i < rows; ++i) {
            ASSERT_NE(m[i], nullptr);
            for (int j = 0; j < cols; ++j) {
                EXPECT_EQ(std::string(m[i][j]), c.fields[i][j]) << "row " << i << " col " << j;
                // Fields point into the caller's text.
                EXPECT_GE(m[i][j], text.data());
                EXPECT_LT(m[i][j], text.data() + text.size());
            }
        }
        DeleteStringMatrix(m, rows, cols);
    }
}

TEST(StringToMatrix, LongRowsGrowPastTheInitialRoom) {
    // The sizes sit just below, at and above 128, then at and past its doublings, where a row
    // array has to grow and keep the pointers it already holds.
    for (int n : {127, 128, 129, 256, 300, 513}) {
        SCOPED_TRACE(n);
        std::string line;
        // The blank before the first number must not produce an empty field, or cols would be n +
        // 1.
        for (int k = 0; k < n; ++k) line += " " + std::to_string(k);
        std::string text = line + ";" + line;
        int rows = 0;
        int cols = 0;
        char*** m = StringToMatrix(&text[0], rows, cols, ";", " ");
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(rows, 2);
        ASSERT_EQ(cols, n);
        for (int i = 0; i < 2; ++i) {
            for (int k = 0; k < n; ++k) EXPECT_EQ(std::atoi(m[i][k]), k);
        }
        DeleteStringMatrix(m, rows, cols);
    }
}

TEST(StringToMatrix, ManyRowsGrowPastTheInitialRoom) {
    std::string text;
    // The text ends with a delimiter, which must not add a 1001st row.
    for (int k = 0; k < 1000; ++k) text += std::to_string(k) + " " + std::to_string(-k) + ";";
    int rows = 0;
    int cols = 0;
    char*** m = StringToMatrix(&text[0], rows, cols, ";", " ");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(rows, 1000);
    ASSERT_EQ(cols, 2);
    for (int k = 0; k < rows; ++k) {
        EXPECT_EQ(std::atoi(m[k][0]), k);
        EXPECT_EQ(std::atoi(m[k][1]), -k);
    }
    DeleteStringMatrix(m, rows, cols);
}

TEST(StringToMatrix, RowArraysHaveRoomForAtLeast128FieldsDoubling) {
    const struct {
        // Counts the numbers after the leading x, so a row has one field more: 127 makes 128
        // fields and still expects 128 slots, while 128 makes 129 and expects 256.
        int fields;
        size_t room;
    } cases[] = {{0, 128}, {1, 128}, {3, 128}, {127, 128}, {128, 256}, {300, 512}, {513, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        std::string row = "x";
        for (int k = 0; k < c.fields; ++k) row += " " + std::to_string(k);
        std::string text = row + ";" + row;
        int rows = 0;
        int cols = 0;
        char*** m = StringToMatrix(&text[0], rows, cols, ";", " ");
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(cols, c.fields + 1);
        for (int i = 0; i < rows; ++i) {
            // malloc_usable_size may report more than was requested, so it serves as a lower
            // bound. It also requires m[i] to be the start of a malloc block.
            ASSERT_GE(malloc_usable_size(m[i]), c.room * sizeof(char*));
            // A caller may use every slot of the room, past the fields.
            m[i][c.room - 1] = m[i][0];
            m[i][cols] = nullptr;
        }
        DeleteStringMatrix(m, rows, cols);
    }
}

TEST(StringToMatrix, CompactFormSizesRowArraysByTheirFields) {
    // Many one-field rows: each row array holds one pointer, so the library's own text loading
    // costs memory in proportion to its text.
    std::string text;
    for (int k = 0; k < 10000; ++k) text += "7\n";
    int rows = 0;
    int cols = 0;
    char*** m = kivStringToMatrixCompact(&text[0], rows, cols, "\n", " ");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(rows, 10000);
    ASSERT_EQ(cols, 1);
    for (int i = 0; i < rows; ++i) {
        // A single pointer takes 8 bytes on a 64-bit platform, and 64 leaves margin for the
        // allocator's rounding. A row with 128 slots would take 1024 bytes and fail.
        ASSERT_LE(malloc_usable_size(m[i]), 64u) << i;
        ASSERT_STREQ(m[i][0], "7");
    }
    // Released before the next call, which overwrites the rows and cols needed here.
    DeleteStringMatrix(m, rows, cols);
    std::string ragged = "1 2;3";
    // Uneven rows are refused as in the full form, with both counts still reported.
    EXPECT_EQ(kivStringToMatrixCompact(&ragged[0], rows, cols, ";", " "), nullptr);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(cols, 2);
}

TEST(StringToMatrix, LeavesTheCallersStrtokPositionAlone) {
    char outer[] = "a,b,c";
    // strtok keeps its position in hidden state, and this scan is left open after "a". If
    // StringToMatrix used strtok itself, the later call with null would continue in its text and
    // not at "b".
    char* first = std::strtok(outer, ",");
    ASSERT_STREQ(first, "a");
    char text[] = "1 2;3 4";
    int rows = 0;
    int cols = 0;
    char*** m = StringToMatrix(text, rows, cols, ";", " ");
    ASSERT_NE(m, nullptr);
    DeleteStringMatrix(m, rows, cols);
    char* second = std::strtok(nullptr, ",");
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second, "b");
    char* third = std::strtok(nullptr, ",");
    ASSERT_NE(third, nullptr);
    EXPECT_STREQ(third, "c");
}

TEST(StringToMatrix, CutsTheTextInPlace) {
    char text[] = "1 2;3 4";
    int rows = 0;
    int cols = 0;
    char*** m = StringToMatrix(text, rows, cols, ";", " ");
    ASSERT_NE(m, nullptr);
    // One-character fields sit at the even offsets, and the delimiters at the odd offsets become
    // terminators, so nothing is moved or copied.
    EXPECT_EQ(m[0][0], text + 0);
    EXPECT_EQ(m[0][1], text + 2);
    EXPECT_EQ(m[1][0], text + 4);
    EXPECT_EQ(m[1][1], text + 6);
    // Eight bytes: the seven characters of the text and its own terminator.
    const char cut[] = {'1', '\0', '2', '\0', '3', '\0', '4', '\0'};
    EXPECT_EQ(std::memcmp(text, cut, sizeof(cut)), 0);
    DeleteStringMatrix(m, rows, cols);
}

struct ExtCase {
    const char* path;
    int result;
    const char* name;  // expected name and ext when the result is 1
    const char* ext;
};

TEST(DivideExt, SplitsAtTheLastDotAfterTheLastSeparator) {
    // Both kinds of slash end a directory, so the dot in "dir.d/image" does not count. A dot in
    // last place gives an empty extension with result 1, and a leading dot gives an empty name.
    const ExtCase cases[] = {
        {"image.pgm", 1, "image", "pgm"},
        {"dir.d/image", 0, nullptr, nullptr},
        {"dir.d\\image", 0, nullptr, nullptr},
        {"a/b.c", 1, "a/b", "c"},
        {"a\\b.c", 1, "a\\b", "c"},
        {"x.", 1, "x", ""},
        {".rc", 1, "", "rc"},
        {"a.b.c", 1, "a.b", "c"},
        {"dir/", 0, nullptr, nullptr},
        {"plain", 0, nullptr, nullptr},
        {"", 0, nullptr, nullptr},
        {"../up/file.txt", 1, "../up/file", "txt"},
    };
    for (const ExtCase& c : cases) {
        SCOPED_TRACE(std::string("path '") + c.path + "'");
        std::vector<char> path(c.path, c.path + std::strlen(c.path) + 1);
        const std::vector<char> before = path;
        char sentinel[] = "untouched";
        char* name = sentinel;
        char* ext = sentinel;
        const int result = DivideExt(path.data(), name, ext);
        EXPECT_EQ(result, c.result);
        if (c.result == 1) {
            // The name is the caller's buffer itself, which ends early because the dot has been
            // overwritten with a terminator.
            EXPECT_EQ(name, path.data());
            EXPECT_STREQ(name, c.name);
            EXPECT_STREQ(ext, c.ext);
        } else {
            // Without an extension neither the pointers nor the text change, so a caller can set
            // defaults beforehand.
            EXPECT_EQ(name, sentinel);
            EXPECT_EQ(ext, sentinel);
            EXPECT_EQ(path, before);
        }
    }
}

}  // namespace
