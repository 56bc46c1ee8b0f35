// The binary record of an empty image loads back as an empty image.
#include <gtest/gtest.h>
#include <kiv/image.h>

#include <sstream>

TEST(EmptyRecord, RoundTripsThroughAStream) {
    const CKivImgBase empty(eIpl16s);
    CKivImgBase next(3, 2, 1, eIpl8u);
    std::stringstream stream;
    stream << empty << next;
    ASSERT_FALSE(stream.fail());

    CKivImgBase target(4, 4, 2, eIpl16s);  // not empty before the load
    CKivImgBase second(eIpl8u);
    stream >> target >> second;
    EXPECT_FALSE(stream.fail());
    EXPECT_TRUE(target.IsEmpty());
    EXPECT_EQ(target.GetType(), eIpl16s);
    EXPECT_EQ(second.GetXSize(), 3);  // the record after it is read in its place

    // A record with zero channels but a size or a depth is still refused.
    std::string bytes = stream.str().substr(0, 112);
    bytes[40] = 1;  // width 1
    std::stringstream bad(bytes);
    CKivImgBase kept(2, 2, 1, eIpl8u);
    bad >> kept;
    EXPECT_TRUE(bad.fail());
    EXPECT_EQ(kept.GetXSize(), 2);
}
