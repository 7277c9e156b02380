// gzip for the exporter's answers: which Accept-Encoding values ask for it,
// and that what is sent inflates back to the parts in order.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <utility>

#include "exporter/gzip.h"

namespace memstat::test {
namespace {

// Window bits of 15 + 16 make zlib expect a gzip header and trailer. A single Z_FINISH call into
// an 8 MiB buffer must reach the stream end, which holds for the roughly one megabyte of test
// text. Input left over would mean a second member or trailing bytes.
std::string inflated(const std::string& packed) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    std::string out(size_t{8} << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(stream.avail_in, 0u) << "one gzip member, nothing after it";
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

// A weight of zero, or one that is no valid qvalue (x, 2), refuses gzip. "*" accepts it, case does
// not matter, and only the whole token gzip counts, so xgzip and gzipx do not.
TEST(Gzip, TheScraperMustAskForItWithAWeightAboveZero) {
    const std::pair<const char*, bool> cases[] = {
        {"gzip", true},
        {"GZip", true},
        {"deflate, gzip;q=0.5", true},
        {" gzip ; q=1 ", true},
        {"*", true},
        {"", false},
        {"identity", false},
        {"gzip;q=0", false},
        {"gzip;q=0.000", false},
        {"gzip;q=x", false},
        {"gzip;q=2", false},
        {"xgzip, gzipx", false},
        {"br;q=1, gzip;q=0", false},
    };
    for (const auto& [header, wanted] : cases)
        EXPECT_EQ(acceptsGzip(header), wanted) << "'" << header << "'";
}

TEST(Gzip, ThePartsInflateBackInOrder) {
    std::string large;
    for (int i = 0; i < 20000; ++i)
        large += "vrx_memory_pool_current_bytes{pool=\"p" + std::to_string(i) + "\"} 1\n";
    const std::vector<std::shared_ptr<const std::string>> parts = {
        std::make_shared<const std::string>(large), std::make_shared<const std::string>(""),
        std::make_shared<const std::string>("# EOF\n")};
    // Many repeated lines must pack to under a quarter of their size. The empty middle part must
    // add nothing, and the parts come back concatenated in their given order.
    const auto packed = gzipped(parts);
    ASSERT_TRUE(packed);
    EXPECT_LT(packed->size(), large.size() / 4);
    EXPECT_TRUE(inflated(*packed) == large + "# EOF\n");

    // An empty list of parts still yields a gzip stream, one that inflates to nothing.
    const auto empty = gzipped({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(inflated(*empty), "");
}

}  // namespace
}  // namespace memstat::test
