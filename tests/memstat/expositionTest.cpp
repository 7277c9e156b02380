// Content negotiation of the exporter: OpenMetrics for the scrapers that ask
// for it at least as much as for the text format, the text format for every
// other Accept header, however it is spelt.
#include <gtest/gtest.h>

#include <string>

#include "exporter/exposition.h"

namespace memstat::test {
namespace {

constexpr Dialect kText = Dialect::Text;
constexpr Dialect kOpenMetrics = Dialect::OpenMetrics;

TEST(DialectFor, FollowsTheQualitiesOfTheAcceptHeader) {
    const struct {
        std::string accept;
        Dialect dialect;
    } cases[] = {
        // What scrapers send.
        {"", kText},
        {"application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;"
         "q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
         kOpenMetrics},
        {"text/plain;version=0.0.4;q=1,*/*;q=0.1", kText},
        {"application/openmetrics-text;version=1.0.0;escaping=allow-utf-8;q=0.6,"
         "application/openmetrics-text;version=0.0.1;q=0.5,text/plain;version=1.0.0;"
         "escaping=allow-utf-8;q=0.4,text/plain;version=0.0.4;q=0.3,*/*;q=0.2",
         kOpenMetrics},
        {"*/*", kText},
        {"application/*", kText},
        {"application/openmetrics-text", kOpenMetrics},
        // Only version 1.0.0 is served; another is not asked for it.
        {"application/openmetrics-text;version=0.0.1", kText},
        {"application/openmetrics-text;version=2.0.0,text/plain;q=0.1", kText},
        {"application/openmetrics-text; version=\"1.0.0\"", kOpenMetrics},
        // The q values: above 0, and not below text/plain's.
        {"application/openmetrics-text;q=0", kText},
        {"application/openmetrics-text;q=0.000", kText},
        {"application/openmetrics-text;q=0.001", kOpenMetrics},
        {"application/openmetrics-text;q=0.5,text/plain;q=0.5", kOpenMetrics},
        {"application/openmetrics-text;q=0.5,text/plain;q=0.501", kText},
        {"application/openmetrics-text;q=0.3,*/*", kText},
        {"application/openmetrics-text;q=0.3,text/*;q=0.9", kText},
        {"application/openmetrics-text;q=0.3,text/plain;q=0.1,*/*", kOpenMetrics},
        {"text/plain;q=0,application/openmetrics-text;q=0.01", kOpenMetrics},
        {"text/plain;version=0.0.3,application/openmetrics-text;q=0.2", kOpenMetrics},
        // The range that names a type most closely gives its q.
        {"application/openmetrics-text;version=1.0.0;q=0,application/openmetrics-text", kText},
        {"application/openmetrics-text;q=0,application/openmetrics-text;version=1.0.0",
         kOpenMetrics},
        {"application/openmetrics-text;q=0.2,application/openmetrics-text;q=0.8,text/plain;q=0.5",
         kOpenMetrics},
        // Spelling: case, blanks, tabs, empty elements.
        {"Application/OpenMetrics-Text; Version=1.0.0; Q=0.9, TEXT/PLAIN; q=0.5", kOpenMetrics},
        {"  application/openmetrics-text ;\tversion = 1.0.0 ; q = 0.7 ,,  text/plain;q=0.6 ",
         kOpenMetrics},
        {",,,", kText},
        {"application/openmetrics-text;charset=utf-8", kOpenMetrics},
        // After q come extensions, not the type's parameters.
        {"application/openmetrics-text;q=0.5;version=0.0.1", kOpenMetrics},
        // A quoted value may hold the separators.
        {"application/openmetrics-text;x=\"a,b;q=0\";q=1", kOpenMetrics},
        {"text/plain;x=\"a,application/openmetrics-text\"", kText},
        // A range with a q that is no qvalue asks for nothing.
        {"application/openmetrics-text;q=abc", kText},
        {"application/openmetrics-text;q=", kText},
        {"application/openmetrics-text;q", kText},
        {"application/openmetrics-text;q=1.5", kText},
        {"application/openmetrics-text;q=1.001", kText},
        {"application/openmetrics-text;q=-1", kText},
        {"application/openmetrics-text;q=0.1234", kText},
        {"application/openmetrics-text;q=.5", kText},
        {"application/openmetrics-text;q=0.5x", kText},
        {"application/openmetrics-text;q=1.000", kOpenMetrics},
        {"application/openmetrics-text;q=abc,text/plain;q=0.1", kText},
        {"text/plain;q=abc,application/openmetrics-text;q=0.1", kOpenMetrics},
        // Not media ranges at all.
        {"openmetrics", kText},
        {"application/", kText},
        {"/openmetrics-text", kText},
        {"application/openmetrics-textual", kText},
        {"\"application/openmetrics-text\"", kText},
    };
    for (const auto& [accept, dialect] : cases)
        EXPECT_EQ(dialectFor(accept), dialect) << accept;
}

TEST(DialectFor, TakesAHeaderOfAnyLength) {
    std::string accept;
    for (int i = 0; i < 20000; ++i)
        accept += "text/html;q=0.9, ";
    EXPECT_EQ(dialectFor(accept + "text/plain;q=0.2"), kText);
    EXPECT_EQ(dialectFor(accept + "application/openmetrics-text;q=0.2"), kOpenMetrics);
    // An unclosed quote takes the rest of the header with it.
    EXPECT_EQ(dialectFor("text/plain;x=\"" + accept + ",application/openmetrics-text"), kText);
}

TEST(ContentTypeOf, NamesTheVersionAndCharset) {
    EXPECT_EQ(contentTypeOf(kText), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_EQ(contentTypeOf(kOpenMetrics),
              "application/openmetrics-text; version=1.0.0; charset=utf-8");
}

}  // namespace
}  // namespace memstat::test
