// convert, divide and pow against the library called directly.
#include <kiv/arith.h>
#include <kiv/image.h>

#include "tool_harness.h"

namespace kivtest {
namespace {

// Checks convert, divide and pow by running the tool on small pictures and repeating the same
// arithmetic with direct library calls. The fixture draws the dividends a.ppm and the divisors
// b.ppm from formulas, so single pixels can also be checked against quotients worked out by hand.
// LoadAs brings an input into the element type under test, the library computes on it, and Saved
// writes the result and reads it back as bytes. That last step matters because the tool's result
// has been through a file too, so both sides are rounded and limited alike before ExpectSame
// demands equality.
class Arith : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        // Dividends 0 ... 250 and divisors 0 ... 9 with zeros among them, in colour.
        Save(Draw(10, 6, 3, [](int x, int y, int c) { return (x * 25 + y * 7 + c * 3) % 251; }),
             "a.ppm");
        Save(Draw(10, 6, 3, [](int x, int y, int c) { return (x + y + c) % 10; }), "b.ppm");
    }

    // The picture as the library loads it into element type T.
    CKivImgBase LoadAs(const std::string& name, eIplBase_Type type) {
        CKivImgBase image(type);
        EXPECT_TRUE(image.LoadImage("%s", Path(name).c_str())) << name;
        return image;
    }
    // What the library saves of an image, read back as bytes.
    Bytes Saved(const CKivImgBase& image, const std::string& name) {
        Save(image, name);
        return Load(name);
    }
    void ExpectSame(const std::string& tool, const Bytes& library) {
        std::string where;
        EXPECT_EQ(Differences(Load(tool), library, 0, &where), 0) << tool << " " << where;
    }
};

TEST_F(Arith, ConvertWritesTheLoadedPixels) {
    ASSERT_EQ(Kiv({"convert", "a.ppm", "a.bmp"}).status, 0);
    // The 54 bytes are the bitmap's headers, so the file has 54 + 192 = 246 bytes.
    EXPECT_EQ(Size("a.bmp"), 54 + 6 * 32);  // 10 pixels of 3 bytes padded to 32 per row
    ExpectSame("a.bmp", Load("a.ppm"));
    ASSERT_EQ(Kiv({"convert", "a.ppm", "a8s.ppm", "--type", "8s"}).status, 0);
    // 8s holds nothing above 127, while a.ppm goes up to 250. The expected picture therefore comes
    // from the library's own 8s load and not from a.ppm itself.
    ExpectSame("a8s.ppm", Saved(LoadAs("a.ppm", eIpl8s), "lib8s.ppm"));
}

TEST_F(Arith, DivideByAPictureInEveryType) {
    for (const char* type : {"8u", "16s", "32f"}) {
        SCOPED_TRACE(type);
        const std::vector<std::string> args = {"divide", "a.ppm", "b.ppm", "q.ppm", "--type", type};
        // For 8u the last two arguments are cut off, so this round also proves that 8u is the
        // default type.
        const Result run =
            Kiv(type == std::string("8u") ? std::vector<std::string>(args.begin(), args.begin() + 4)
                                          : args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Size("q.ppm"), Size("a.ppm"));
        const eIplBase_Type t = type == std::string("8u")    ? eIpl8u
                                : type == std::string("16s") ? eIpl16s
                                                             : eIpl32f;
        CKivImgBase a = LoadAs("a.ppm", t), b = LoadAs("b.ppm", t);
        CKivImgBase q(10, 6, 3, t);
        kivDivide(a.GetIplImageConst(), b.GetIplImageConst(), q.GetIplImage());
        ExpectSame("q.ppm", Saved(q, "lib.ppm"));
    }
    // Known values: 8u truncates and a zero divisor gives 0; 32f saturates x / 0 at 255.
    ASSERT_EQ(Kiv({"divide", "a.ppm", "b.ppm", "q8.ppm"}).status, 0);
    ASSERT_EQ(Kiv({"divide", "a.ppm", "b.ppm", "qf.ppm", "--type=32f"}).status, 0);
    const Bytes a = Load("a.ppm"), b = Load("b.ppm"), q8 = Load("q8.ppm"), qf = Load("qf.ppm");
    EXPECT_EQ(*b.Pixel(0, 0, 0), 0);
    EXPECT_EQ(*q8.Pixel(0, 0, 0), 0);
    EXPECT_EQ(*a.Pixel(3, 0, 0), 75);
    EXPECT_EQ(*b.Pixel(3, 0, 0), 3);
    EXPECT_EQ(*q8.Pixel(3, 0, 0), 25);
    // The drawing formula gives 4 * 25 + 1 * 7 = 107 and the divisor 4 + 1 = 5. The quotient 21.4
    // gives 21 whether it is truncated or rounded.
    EXPECT_EQ(*a.Pixel(4, 1, 0), 107);
    EXPECT_EQ(*b.Pixel(4, 1, 0), 5);
    EXPECT_EQ(*q8.Pixel(4, 1, 0), 21);  // 21.4 truncated
    EXPECT_EQ(*qf.Pixel(4, 1, 0), 21);  // 21.4 rounded
    EXPECT_EQ(*a.Pixel(5, 1, 1), 135);
    EXPECT_EQ(*b.Pixel(5, 1, 1), 7);
    EXPECT_EQ(*q8.Pixel(5, 1, 1), 19);  // 19.29
    // The divisor formula wraps here: (9 + 0 + 1) % 10 is 0, while the dividend is 9 * 25 + 3 =
    // 228.
    EXPECT_EQ(*b.Pixel(9, 0, 1), 0);
    EXPECT_EQ(*qf.Pixel(9, 0, 1), 255);  // 228 / 0 is infinite
}

TEST_F(Arith, DividePicturesOfDifferentSizesFails) {
    Save(Draw(9, 6, 3, [](int, int, int) { return 1; }), "small.ppm");
    const Result run = Kiv({"divide", "a.ppm", "small.ppm", "q.ppm"});
    // The sizes are known only after both pictures have loaded, so this is a failed job with
    // status 1 and not bad usage with status 2.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.ErrLines(), 1);
    EXPECT_NE(run.err.find("differ in size"), std::string::npos) << run.err;
    EXPECT_FALSE(Exists("q.ppm"));
}

TEST_F(Arith, DivideByANumber) {
    // The value -3 starts with a dash, yet it must be taken as the value of --by and not as an
    // option.
    ASSERT_EQ(Kiv({"divide", "a.ppm", "--by", "-3", "q.ppm", "--type", "16s"}).status, 0);
    CKivImgBase a = LoadAs("a.ppm", eIpl16s), q(10, 6, 3, eIpl16s);
    kivDivideS(a.GetIplImageConst(), q.GetIplImage(), -3, false);
    ExpectSame("q.ppm", Saved(q, "lib.ppm"));  // negative quotients save as 0
    // A fractional divisor needs 32f; with an integer type --by accepts integers only. The pixel
    // checked below is 7 * 25 + 2 * 7 + 2 * 3 = 195, and 195 / 2.5 is 78.
    ASSERT_EQ(Kiv({"divide", "a.ppm", "--by", "2.5", "h.ppm", "--type", "32f"}).status, 0);
    const Bytes original = Load("a.ppm"), halved = Load("h.ppm");
    EXPECT_EQ(*original.Pixel(7, 2, 2), 195);
    EXPECT_EQ(*halved.Pixel(7, 2, 2), 78);
    // With the default 8u a divisor of 0 is not an error: the command succeeds and the pixels
    // become 0.
    ASSERT_EQ(Kiv({"divide", "a.ppm", "--by", "0", "z.ppm"}).status, 0);
    EXPECT_EQ(*Load("z.ppm").Pixel(7, 2, 2), 0);
}

TEST_F(Arith, PowSaturatesInFloatAndKeepsLowBitsInIntegers) {
    Save(Draw(4, 1, 1, [](int x, int, int) { return 15 + x * 5; }), "p.pgm");  // 15 20 25 30
    // Without --type pow works in floating point, so a large square is limited to 255 on saving.
    // The 8u run that follows keeps the low eight bits instead.
    ASSERT_EQ(Kiv({"pow", "p.pgm", "--exp", "2", "f.pgm"}).status, 0);
    ASSERT_EQ(Kiv({"pow", "p.pgm", "--exp", "2", "i.pgm", "--type", "8u"}).status, 0);
    ASSERT_EQ(Kiv({"pow", "p.pgm", "--exp", "0.5", "r.pgm"}).status, 0);
    const Bytes f = Load("f.pgm"), i = Load("i.pgm"), r = Load("r.pgm");
    // The squares are 225, 400, 625 and 900. Limited they give 225 and three times 255; their low
    // bytes are 225, 400 - 256 = 144, 625 - 512 = 113 and 900 - 768 = 132.
    const int squares[4] = {225, 255, 255, 255}, lowBits[4] = {225, 144, 113, 132};
    const int roots[4] = {4, 4, 5, 5};  // 3.87, 4.47, 5, 5.48 rounded
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(*f.Pixel(x, 0, 0), squares[x]) << x;
        EXPECT_EQ(*i.Pixel(x, 0, 0), lowBits[x]) << x;
        EXPECT_EQ(*r.Pixel(x, 0, 0), roots[x]) << x;
    }
    // The largest dividend is 250 and its cube 15625000, so no 32s result overflows and only the
    // limit on saving changes values.
    ASSERT_EQ(Kiv({"pow", "a.ppm", "--exp", "3", "c.ppm", "--type", "32s"}).status, 0);
    CKivImgBase a = LoadAs("a.ppm", eIpl32s), c(10, 6, 3, eIpl32s);
    kivPowS(a.GetIplImageConst(), c.GetIplImage(), 3, false);
    ExpectSame("c.ppm", Saved(c, "lib.ppm"));
    ASSERT_EQ(Kiv({"pow", "a.ppm", "--exp", "1.5", "g.ppm"}).status, 0);
    CKivImgBase af = LoadAs("a.ppm", eIpl32f), g(10, 6, 3, eIpl32f);
    kivPowSFP(af.GetIplImageConst(), g.GetIplImage(), 1.5f, false);
    ExpectSame("g.ppm", Saved(g, "libf.ppm"));
}

}  // namespace
}  // namespace kivtest
