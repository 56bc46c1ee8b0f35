// The binary image record, SaveBinary/LoadBinary and the stream operators.
#include <gtest/gtest.h>
#include <kiv/image.h>
#include <sys/stat.h>

#include <cstring>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "files_util.h"

namespace {

using files_test::AllTypes;
using files_test::Field;
using files_test::ReadBytes;
using files_test::SetField;
using files_test::TempPath;

// The end is exclusive: 48 to 64 checks the sixteen bytes 48 to 63.
void ExpectZero(const std::vector<unsigned char>& bytes, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(BinaryRecord, FieldsLieAtTheirOffsets) {
    // A row holds 10 * 4 = 40 bytes and is padded to 64 by the alignment of 32, so three rows take
    // 192 bytes after the 112 of the header.
    CKivImgBase image(10, 3, 1, eIpl32f);
    files_test::FillBytes(image, 21);
    // The second argument is a set of bits, one per side: 1 | 8 picks entries 0 and 3, which is
    // why the modes expected below are 3, 0, 0, 3.
    image.SetBorderMode(3, 1 | 8, 0);
    image.SetBorderMode(0, 2, -7);  // mode 0 sets every constant
    const std::string path = TempPath("gray.bin");
    ASSERT_TRUE(image.SaveBinary("%s", path.c_str()));
    const std::vector<unsigned char> file = ReadBytes(path);
    ASSERT_EQ(file.size(), 112u + 192u);

    EXPECT_EQ(Field(file, 0), 112);  // whatever the size of the header in memory
    EXPECT_EQ(Field(file, 4), 0);
    EXPECT_EQ(Field(file, 8), 1);
    EXPECT_EQ(Field(file, 12), 0);
    EXPECT_EQ(Field(file, 16), 32);
    EXPECT_EQ(std::string(file.begin() + 20, file.begin() + 24), "GRAY");
    EXPECT_EQ(std::string(file.begin() + 24, file.begin() + 28), "GRAY");
    EXPECT_EQ(Field(file, 28), 0);
    EXPECT_EQ(Field(file, 32), 0);
    EXPECT_EQ(Field(file, 36), 32);
    EXPECT_EQ(Field(file, 40), 10);
    EXPECT_EQ(Field(file, 44), 3);
    // Pointers are stored as zeroed 4-byte slots: four here, and one each at 68 and 108. That
    // keeps the record at 112 bytes, however wide pointers are in memory.
    ExpectZero(file, 48, 64);
    EXPECT_EQ(Field(file, 64), 192);
    ExpectZero(file, 68, 72);
    EXPECT_EQ(Field(file, 72), 64);
    const int modes[4] = {3, 0, 0, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Field(file, 76 + 4 * i), modes[i]) << "BorderMode " << i;
        EXPECT_EQ(Field(file, 92 + 4 * i), -7) << "BorderConst " << i;
    }
    ExpectZero(file, 108, 112);
    const std::vector<char> pixels = files_test::BufferBytes(image);
    // The buffer is compared whole, so the padding at the end of each row is part of the stored
    // pixels.
    EXPECT_EQ(std::memcmp(file.data() + 112, pixels.data(), 192), 0);
}

TEST(BinaryRecord, TypedFloatImageComesBackWithItsPixels) {
    CKivImgTempl<float, 32> image(10, 3, 1);
    for (int y = 0; y < 3; ++y) {
        // These values are multiples of a quarter and exact in binary, so the comparison after
        // loading can demand equality.
        for (int x = 0; x < 10; ++x) *image.Pixel(x, y, 0) = 0.25f * x - 1.5f * y;
    }
    const std::string path = TempPath("typed.bin");
    ASSERT_TRUE(image.SaveBinary("%s", path.c_str()));
    CKivImgTempl<float, 32> loaded;
    ASSERT_TRUE(loaded.LoadBinary("%s", path.c_str()));
    ASSERT_EQ(loaded.GetXSize(), 10);
    ASSERT_EQ(loaded.GetYSize(), 3);
    EXPECT_EQ(loaded.GetWidthStep(), 64);
    EXPECT_FALSE(loaded.HasROI());
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 10; ++x) EXPECT_EQ(*loaded.Pixel(x, y, 0), 0.25f * x - 1.5f * y);
    }
}

TEST(BinaryRecord, ColourModelAndSignedDepthAreStoredAsBytes) {
    struct Case {
        eIplBase_Type type;
        int channels;
        // A signed depth is the bit count with the top bit set, so it is negative when read as an
        // int.
        int depth;
        // Four characters are stored. RGB fills the fourth with a zero byte, while GRAY uses all
        // four; the fifth is the terminator and is not compared.
        const char model[5];
        const char sequence[5];
    };
    const Case cases[] = {
        {eIpl8u, 3, 8, {'R', 'G', 'B', 0}, {'B', 'G', 'R', 0}},
        {eIpl8s, 2, static_cast<int>(0x80000008u), "GRAY", "GRAY"},
        {eIpl32sPacked, 1, static_cast<int>(0x80000020u), "GRAY", "GRAY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        CKivImgBase image(5, 2, c.channels, c.type);
        std::ostringstream out;
        out << image;
        ASSERT_TRUE(out.good());
        const std::string s = out.str();
        const std::vector<unsigned char> bytes(s.begin(), s.end());
        ASSERT_EQ(bytes.size(), 112u + static_cast<size_t>(image.GetBufferSize()));
        EXPECT_EQ(Field(bytes, 16), c.depth);
        // The depth occupies bytes 16 to 19 with the lowest first, so the top bit lands in byte
        // 19.
        EXPECT_EQ(bytes[19] & 0x80, (c.depth < 0) ? 0x80 : 0);  // sign bit in the last byte
        EXPECT_EQ(std::memcmp(bytes.data() + 20, c.model, 4), 0);
        EXPECT_EQ(std::memcmp(bytes.data() + 24, c.sequence, 4), 0);
        EXPECT_EQ(Field(bytes, 36), image.GetIplImageConst()->align);
    }
}

void ExpectSameImage(const CKivImgBase& loaded, const CKivImgBase& image) {
    const IplImage* a = loaded.GetIplImageConst();
    const IplImage* b = image.GetIplImageConst();
    EXPECT_EQ(a->nChannels, b->nChannels);
    EXPECT_EQ(a->alphaChannel, b->alphaChannel);
    EXPECT_EQ(a->depth, b->depth);
    EXPECT_EQ(std::memcmp(a->colorModel, b->colorModel, 4), 0);
    EXPECT_EQ(std::memcmp(a->channelSeq, b->channelSeq, 4), 0);
    EXPECT_EQ(a->align, b->align);
    EXPECT_EQ(a->width, b->width);
    EXPECT_EQ(a->height, b->height);
    EXPECT_EQ(a->widthStep, b->widthStep);
    // This one is an assertion because the buffers compared next have to be of one size; on a
    // mismatch the helper returns, though the calling test goes on.
    ASSERT_EQ(a->imageSize, b->imageSize);
    EXPECT_EQ(files_test::BufferBytes(loaded), files_test::BufferBytes(image));
    EXPECT_FALSE(loaded.HasROI());
}

TEST(BinaryRecord, RoundTripsEveryTypeAndChannelCount) {
    // The seed grows with each case, so pixels left over from the case before cannot pass for the
    // right ones.
    uint32_t seed = 100;
    for (const files_test::TypeInfo& t : AllTypes()) {
        for (int channels = 1; channels <= 4; ++channels) {
            SCOPED_TRACE(std::string(t.name) + " x" + std::to_string(channels));
            // An odd width exercises the row padding: a single-channel row of bytes is 9 long,
            // which no even alignment divides.
            CKivImgBase image(9, 4, channels, t.type);
            files_test::FillBytes(image, ++seed);
            ASSERT_EQ(image.GetIplImageConst()->align, t.align);

            const std::string path = TempPath(std::string(t.name) + std::to_string(channels));
            ASSERT_TRUE(image.SaveBinary("%s", path.c_str()));
            CKivImgBase fromFile(t.type);
            ASSERT_TRUE(fromFile.LoadBinary("%s", path.c_str()));
            ExpectSameImage(fromFile, image);

            std::stringstream stream;
            stream << image;
            CKivImgBase fromStream(t.type);
            stream >> fromStream;
            EXPECT_FALSE(stream.fail());
            ExpectSameImage(fromStream, image);
        }
    }
}

TEST(BinaryRecord, RecordsFollowEachOtherInOneStream) {
    CKivImgBase a(3, 2, 1, eIpl8u);
    CKivImgBase b(4, 5, 2, eIpl16s);
    files_test::FillBytes(a, 1);
    files_test::FillBytes(b, 2);
    std::stringstream stream;
    stream << a << b;
    CKivImgBase x(eIpl8u);
    CKivImgBase y(eIpl16s);
    // The second read works only if the first one took exactly the header and its pixel block, not
    // a byte more.
    stream >> x >> y;
    EXPECT_FALSE(stream.fail());
    ExpectSameImage(x, a);
    ExpectSameImage(y, b);
    CKivImgBase z(eIpl8u);
    stream >> z;  // nothing left
    EXPECT_TRUE(stream.fail());
    EXPECT_TRUE(z.IsEmpty());
}

TEST(BinaryRecord, LoadKeepsTheStoredDepthWhateverTheObjectsType) {
    CKivImgBase bytes(6, 2, 1, eIpl8u);
    files_test::FillBytes(bytes, 9);
    const std::string path = TempPath("u8.bin");
    ASSERT_TRUE(bytes.SaveBinary("%s", path.c_str()));
    CKivImgBase floats(2, 2, 1, eIpl32f);
    ASSERT_TRUE(floats.LoadBinary("%s", path.c_str()));
    // The type belongs to the object and survives the load, while the depth comes from the record,
    // so the two may differ afterwards.
    EXPECT_EQ(floats.GetType(), eIpl32f);
    EXPECT_EQ(floats.GetDepth(), 8);
    ExpectSameImage(floats, bytes);
}

// Border modes and constants do appear in a written record, so it is the reader that resets them
// to zero. The full buffer is written whether or not a region is set.
TEST(BinaryRecord, RegionOfInterestAndBorderModesAreDropped) {
    CKivImgBase image(8, 6, 2, eIpl16u);
    files_test::FillBytes(image, 4);
    image.SetROI(1, 2, 3, 3, 1);
    image.SetBorderMode(2, 15, 0);
    image.SetBorderMode(0, 0, 5);
    ASSERT_TRUE(image.HasROI());
    std::stringstream stream;
    stream << image;
    CKivImgBase loaded(eIpl16u);
    stream >> loaded;
    ASSERT_FALSE(stream.fail());
    EXPECT_FALSE(loaded.HasROI());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(loaded.GetIplImageConst()->BorderMode[i], 0);
        EXPECT_EQ(loaded.GetIplImageConst()->BorderConst[i], 0);
    }
    EXPECT_EQ(files_test::BufferBytes(loaded), files_test::BufferBytes(image));
    // The count covers the whole picture in both channels, 96 elements, so the 3 x 3 region no
    // longer takes effect.
    EXPECT_EQ(loaded.GetPixelCount(true), 8 * 6 * 2);
}

// A record built byte by byte: 3 x 2 pixels of 2 channels of 8u with rows aligned to 4 bytes,
// so widthStep 8 and 16 bytes of pixels. The stored sizes, nSize and pointer slots are garbage
// that the reader must ignore.
std::vector<unsigned char> HandMadeRecord() {
    // Bytes that are not set below stay 0xEE, including the pointer slots, so a reader that took
    // over a stored pointer would end up with a wild address.
    std::vector<unsigned char> r(112, 0xEE);
    // Differs from the 112 bytes the record really has; a reader that trusted it would skip too
    // far and miss the pixels.
    SetField(r, 0, 144);
    SetField(r, 4, 77);
    SetField(r, 8, 2);
    SetField(r, 12, 1);
    SetField(r, 16, 8);
    std::memcpy(r.data() + 20, "ABCD", 4);
    std::memcpy(r.data() + 24, "WXYZ", 4);
    SetField(r, 28, 0);
    SetField(r, 32, 1);
    SetField(r, 36, 4);
    SetField(r, 40, 3);
    SetField(r, 44, 2);
    // This size and the row step of 123 below contradict the picture. The reader has to work them
    // out: 3 * 2 = 6 bytes, rounded up to 8 per row, times 2 rows is 16.
    SetField(r, 64, 999);
    SetField(r, 72, 123);
    // The pixel bytes run from 10 to 25, so a shift by even one byte is visible.
    for (int i = 0; i < 16; ++i) r.push_back(static_cast<unsigned char>(10 + i));
    return r;
}

std::string AsString(const std::vector<unsigned char>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(BinaryRecord, ReadsALittleEndianRecordAndRecomputesSizes) {
    // The extra letter checks where reading stops: it must still be the next character of the
    // stream afterwards.
    std::istringstream stream(AsString(HandMadeRecord()) + "Z");
    CKivImgBase image(eIpl8u);
    stream >> image;
    ASSERT_FALSE(stream.fail());
    const IplImage* h = image.GetIplImageConst();
    EXPECT_EQ(h->nChannels, 2);
    EXPECT_EQ(h->alphaChannel, 1);
    EXPECT_EQ(h->depth, 8);
    EXPECT_EQ(std::memcmp(h->colorModel, "ABCD", 4), 0);
    EXPECT_EQ(std::memcmp(h->channelSeq, "WXYZ", 4), 0);
    EXPECT_EQ(h->dataOrder, 0);
    EXPECT_EQ(h->origin, 1);
    EXPECT_EQ(h->align, 4);
    EXPECT_EQ(h->width, 3);
    EXPECT_EQ(h->height, 2);
    EXPECT_EQ(h->widthStep, 8);
    EXPECT_EQ(h->imageSize, 16);
    // The stored value is 77; it is dropped like the pointers.
    EXPECT_EQ(h->ID, 0);
    EXPECT_EQ(h->roi, nullptr);
    EXPECT_EQ(h->maskROI, nullptr);
    EXPECT_EQ(h->imageId, nullptr);
    EXPECT_EQ(h->tileInfo, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(static_cast<unsigned char>(h->imageData[i]), 10 + i);
    // The row table follows the recomputed step.
    EXPECT_EQ(image.GetBufferConst(0, 1), h->imageData + 8);
    // Bytes after the record stay in the stream.
    EXPECT_EQ(stream.peek(), 'Z');
}

TEST(BinaryRecord, BrokenRecordsLeaveTheObjectAsItWas) {
    struct Case {
        const char* what;
        // Zero can mean none because the field at offset 0 is ignored by the reader, so no case
        // has a reason to overwrite it.
        size_t offset;  // field to overwrite, or 0 for none
        int32_t value;
        size_t keep;                                   // bytes of the record kept, 0 for all
        std::vector<std::pair<size_t, int32_t>> more;  // further fields to overwrite
    };
    // The sizes follow from the record's 2 channels of one byte: a width of 1 << 30 gives rows of
    // 2147483648 bytes, one more than an int holds, and a height of 3 needs 24 bytes where 16
    // follow. The case past 64 bits has about 2^31 channels times 2^31 pixels times 4 bytes.
    const Case cases[] = {
        {"stream ends inside the header", 0, 0, 50},
        {"stream ends before the header", 0, 0, 1},
        {"empty stream", 0, 0, 0},
        {"depth 7", 16, 7, 0},
        {"depth 0", 16, 0, 0},
        {"packed depth code", 16, static_cast<int32_t>(0x40000020u), 0},
        {"depth 24", 16, 24, 0},
        {"negative width", 40, -1, 0},
        {"negative height", 44, -3, 0},
        {"no channels", 8, 0, 0},
        {"negative channels", 8, -2, 0},
        {"align 0", 36, 0, 0},
        {"align 3", 36, 3, 0},
        {"align 12", 36, 12, 0},
        {"negative align", 36, static_cast<int32_t>(0x80000000u), 0},
        {"buffer past int", 40, 1 << 30, 0},
        {"pixel block one byte short", 0, 0, 112 + 15},
        {"pixel block missing", 0, 0, 112},
        {"height larger than the block", 44, 3, 0},
        {"row bytes past 64 bits", 8, 0x7FFFFFFF, 0, {{16, 32}, {40, 0x7FFFFFFF}}},
        {"row bytes past int", 8, 0x7FFFFFFF, 0, {{16, 32}, {40, 1}, {44, 1}}},
        // No pixel bytes, yet a row table of 16 GiB: the rows of an empty block are bounded.
        {"rows without pixels past the bound", 40, 0, 0, {{44, 0x7FFFFFFF}}},
        {"rows without pixels just past the bound", 40, 0, 0, {{44, (1 << 16) + 1}}},
        // Each channel of a text file is a file of its own.
        {"channels past OpenCV's 512", 8, 513, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> record = HandMadeRecord();
        if (c.offset != 0) SetField(record, c.offset, c.value);
        for (const auto& field : c.more) SetField(record, field.first, field.second);
        // With neither an offset nor a length the case stands for the empty stream. A case that
        // uses further fields therefore has to give an offset too, or its record would be emptied
        // here.
        if (c.keep == 0 && c.offset == 0) record.clear();
        if (c.keep != 0) record.resize(c.keep);

        CKivImgBase image(4, 3, 1, eIpl8u);
        files_test::FillBytes(image, 77);
        // A reader that filled the buffer in place before finding the fault would change this copy
        // as well.
        CKivImgBase other(image);  // the body is shared and must stay so
        const char* buffer = image.GetBufferConst();
        const std::vector<char> pixels = files_test::BufferBytes(image);

        std::istringstream stream(AsString(record));
        stream >> image;
        EXPECT_TRUE(stream.fail());
        EXPECT_EQ(image.GetXSize(), 4);
        EXPECT_EQ(image.GetYSize(), 3);
        EXPECT_EQ(image.GetCSize(), 1);
        // Equal addresses show that the failed load neither replaced the buffer nor separated the
        // two objects that share it.
        EXPECT_EQ(image.GetBufferConst(), buffer);
        EXPECT_EQ(other.GetBufferConst(), buffer);
        EXPECT_EQ(files_test::BufferBytes(image), pixels);

        // The same bytes go through the file loader, which has to refuse them just as the stream
        // operator does.
        const std::string path = TempPath("broken.bin");
        files_test::WriteBytes(path, record.data(), record.size());
        EXPECT_FALSE(image.LoadBinary("%s", path.c_str()));
        EXPECT_EQ(image.GetBufferConst(), buffer);
        EXPECT_EQ(files_test::BufferBytes(image), pixels);
    }
}

TEST(BinaryRecord, ZeroSizedImagesAreValidRecords) {
    for (int width : {0, 5}) {
        SCOPED_TRACE(width);
        std::vector<unsigned char> record = HandMadeRecord();
        SetField(record, 40, width);
        // The two cases are 0 x 4 and 5 x 0, so each dimension is zero once while the other is
        // not.
        SetField(record, 44, width == 0 ? 4 : 0);
        // An empty picture has no pixel block, so the record ends with its header and the reader
        // must not ask for more.
        record.resize(112);
        std::istringstream stream(AsString(record));
        // Starting from a 2 x 2 picture shows that the empty one really replaced it.
        CKivImgBase image(2, 2, 1, eIpl8u);
        stream >> image;
        EXPECT_FALSE(stream.fail());
        EXPECT_EQ(image.GetXSize(), width);
        EXPECT_EQ(image.GetBufferSize(), 0);
    }
}

TEST(BinaryRecord, ReadOnlyFileLoadsAndMissingFileFails) {
    CKivImgBase image(4, 4, 3, eIpl8u);
    files_test::FillBytes(image, 8);
    const std::string path = TempPath("readonly.bin");
    // A run that broke off may have left the file without write permission, which removing it
    // first clears away.
    std::remove(path.c_str());
    ASSERT_TRUE(image.SaveBinary("%s", path.c_str()));
    // Without write permission the load succeeds for an ordinary user only if the file is opened
    // just for reading.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    CKivImgBase loaded(eIpl8u);
    EXPECT_TRUE(loaded.LoadBinary("%s", path.c_str()));
    ExpectSameImage(loaded, image);
    chmod(path.c_str(), 0644);

    CKivImgBase kept(2, 2, 1, eIpl8u);
    const char* buffer = kept.GetBufferConst();
    EXPECT_FALSE(kept.LoadBinary("%s/missing_%d.bin", files_test::ScratchDir().c_str(), 12345));
    EXPECT_EQ(kept.GetBufferConst(), buffer);
}

// A stream buffer that accepts a fixed number of bytes and refuses the rest.
class LimitedBuffer : public std::streambuf {
public:
    explicit LimitedBuffer(std::streamsize room) : room_(room) {}

protected:
    // No put area is set up, so single characters arrive here one at a time. not_eof keeps the
    // return value from being taken for a failure, whatever the character.
    int_type overflow(int_type ch) override {
        if (room_ <= 0) return traits_type::eof();
        --room_;
        return traits_type::not_eof(ch);
    }
    // Reports how many bytes were taken. When that is fewer than asked for, the output stream sets
    // its bad bit, which the test then sees as a failure.
    std::streamsize xsputn(const char*, std::streamsize n) override {
        const std::streamsize taken = n < room_ ? n : room_;
        room_ -= taken;
        return taken;
    }

private:
    std::streamsize room_;
};

TEST(BinaryRecord, FailedWritesAreReported) {
    CKivImgBase image(64, 64, 1, eIpl32f);
    files_test::FillBytes(image, 2);
    // The limits stop the write at the first byte, inside the header, right after it and 1000
    // bytes into the 16384 bytes of pixels.
    for (std::streamsize room : {0, 50, 112, 112 + 1000}) {
        SCOPED_TRACE(room);
        LimitedBuffer buffer(room);
        std::ostream stream(&buffer);
        stream << image;
        EXPECT_TRUE(stream.fail());
    }
    // Writes to a file are buffered, so a full device may show up as late as the flush or close;
    // success may be reported only after that.
    EXPECT_FALSE(image.SaveBinary("/dev/full"));
    EXPECT_FALSE(image.SaveBinary("%s/no/such/dir/x.bin", files_test::ScratchDir().c_str()));
}

TEST(BinaryRecord, NameLongerThan259CharactersTouchesNothing) {
    const std::string dir = files_test::ScratchDir() + "/";
    if (dir.size() > 200) GTEST_SKIP() << "scratch folder path too long";
    // The path is exactly 260 characters long, one more than a 260-byte buffer holds with its
    // terminator.
    const std::string full = dir + std::string(260 - dir.size(), 'b');
    const std::string cut = full.substr(0, 259);
    // The shortened name must not exist beforehand, or the check after the failed save would say
    // nothing about that save.
    std::remove(cut.c_str());
    CKivImgBase image(3, 3, 1, eIpl8u);
    files_test::FillBytes(image, 1);
    EXPECT_FALSE(image.SaveBinary("%s", full.c_str()));
    EXPECT_FALSE(files_test::Exists(cut));

    // Now a valid picture lies under the shortened name, and saving it shows that 259 characters
    // still work. A load that cut the long name would find it and turn the 3 x 3 picture into a 5
    // x 5 one.
    CKivImgBase other(5, 5, 1, eIpl8u);
    ASSERT_TRUE(other.SaveBinary("%s", cut.c_str()));
    const char* buffer = image.GetBufferConst();
    EXPECT_FALSE(image.LoadBinary("%s", full.c_str()));
    EXPECT_EQ(image.GetBufferConst(), buffer);
    EXPECT_EQ(image.GetXSize(), 3);
    std::remove(cut.c_str());
}

}  // namespace
