// What the formats make of engine text and sizes, and the JSON writer's
// documents read back by a JSON parser.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/formats.h"
#include "output/textOut.h"
#include "recordingSink.h"

namespace memstat::test {
namespace {

TEST(JsonString, EscapesWhatJsonMustAndWritesBytesThatAreNoUtf8AsHex) {
    const std::pair<std::string, std::string> cases[] = {
        {"SAMPLE", "SAMPLE"},
        {"a\"b\\c", "a\\\"b\\\\c"},
        {std::string("t\tn\n\x01\x1f\x7f", 7), "t\\u0009n\\u000a\\u0001\\u001f\x7f"},
        {"M\xC3\xBCnchen \xE2\x82\xAC \xF0\x9F\x98\x80",
         "M\xC3\xBCnchen \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xFF", "\\\\xff"},
        {"\xC0\x80", "\\\\xc0\\\\x80"},                        // an overlong NUL
        {"\xED\xA0\x80", "\\\\xed\\\\xa0\\\\x80"},             // a surrogate
        {"\xF4\x90\x80\x80", "\\\\xf4\\\\x90\\\\x80\\\\x80"},  // beyond U+10FFFF
        {"\xE2\x82", "\\\\xe2\\\\x82"},                        // cut short at the end
        {"\xE2\x82x", "\\\\xe2\\\\x82x"},                      // cut short before ASCII
        {"\x80"
         "A",
         "\\\\x80A"},  // a stray continuation byte
    };
    for (const auto& [text, escaped] : cases) {
        std::string out;
        appendJsonString(out, text);
        EXPECT_EQ(out, escaped) << text;
        // Wrapping the output in quotes must make a JSON string that nlohmann's parser accepts,
        // which checks that every escape written is legal JSON.
        EXPECT_TRUE(nlohmann::json::accept("\"" + out + "\"")) << out;
    }
}

// A field is quoted when it holds a comma, a double quote, a line feed or carriage return, or a
// leading or trailing blank. Inner quotes are doubled. An empty field stays empty rather than
// becoming "".
TEST(CsvField, QuotesOnlyWhatNeedsIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {" lead", "\" lead\""},
        {"trail ", "\"trail \""},
    };
    for (const auto& [text, field] : cases) {
        std::string out;
        appendCsvField(out, text);
        EXPECT_EQ(out, field) << text;
    }
}

// Sizes below 1024 stay plain byte counts. Larger sizes get one decimal and a unit of K, M, G or
// T. 1048575 is 1023.999K and prints as "1024.0K" rather than "1.0M", and T is the largest unit,
// so 2048 << 40 stays in T. INT64_MIN is -2^63, which is -8388608 × 2^40, giving "-8388608.0T". -1
// stays "-1" because its magnitude is below 1024.
TEST(HumanSize, BytesBelowOneKAndThenUnitsUpToT) {
    const std::pair<int64_t, std::string> cases[] = {
        {0, "0"},
        {1023, "1023"},
        {1024, "1.0K"},
        {1536, "1.5K"},
        {1048575, "1024.0K"},
        {1048576, "1.0M"},
        {int64_t{5} << 30, "5.0G"},
        {int64_t{3} << 40, "3.0T"},
        {int64_t{2048} << 40, "2048.0T"},
        {-1, "-1"},
        {-2048, "-2.0K"},
        {INT64_MIN, "-8388608.0T"},
    };
    for (const auto& [size, text] : cases)
        EXPECT_EQ(humanSize(size), text) << size;
}

// A sample through the JSON writer into a temporary file; its text.
std::string writeJson(Format format) {
    // The writer writes through the temporary file's descriptor; the text is read back from the
    // same FILE after a rewind.
    FILE* file = std::tmpfile();
    TextOut out(fileno(file));
    PoolNames names;
    const auto writer = makeWriter({.format = format}, out, names);
    // The last field is the UTC offset in minutes: -90 comes out as "-01:30" in the document's
    // time.
    writer->beginSample({2026, 12, 6, 20, 5, 39, -90});
    writer->beginScope(Scope::Instance);
    writer->owner(makeOwner(Scope::Instance, 0, {{11, 5}}, ""));
    writer->endScope(Scope::Instance);
    writer->beginScope(Scope::Database);
    // The database name mixes a double quote with the byte 0xFF to test both kinds of JSON
    // escaping. Pool 5 has no current size, and the maximum of INT64_MAX tests that the full
    // 64-bit range reaches the reader intact.
    Owner database = makeOwner(Scope::Database, 0, {{3, 8}, {5, std::nullopt}}, "A\"\xFF");
    database.pools[0].bufferPool = "DATA";
    database.pools[0].sizes.maximum = INT64_MAX;
    // The change marks and delta are set by hand here, as DeltaFilter would set them, so the
    // writer's output for them can be checked without a filter.
    database.change = Change::Same;
    database.pools[0].change = Change::Same;
    database.pools[0].delta.current = -2;
    writer->owner(database);
    writer->endScope(Scope::Database);
    // An application scope with no owners must still appear, as an empty "applications" array.
    writer->beginScope(Scope::Application);
    writer->endScope(Scope::Application);
    writer->beginScope(Scope::Private);
    writer->owner(makeOwner(Scope::Private, 7, {}, ""));
    writer->endScope(Scope::Private);
    writer->endSample();
    // A failed flush would leave the file short, so it is checked before the text is read back.
    EXPECT_TRUE(out.flush());
    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(file);
    return text;
}

TEST(JsonWriter, WritesOneDocumentAsTheSchemaHasIt) {
    const std::string pretty = writeJson(Format::Json);
    const std::string line = writeJson(Format::Jsonl);
    // JSONL puts the whole sample on one line ending in "}\n". The pretty JSON, parsed, must equal
    // it value for value.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << "jsonl is one line per sample";
    ASSERT_TRUE(line.ends_with("}\n"));
    const auto document = nlohmann::json::parse(pretty);
    EXPECT_EQ(document, nlohmann::json::parse(line));
    EXPECT_EQ(document["schema"], "vrxmemstat/1");
    EXPECT_EQ(document["time"], "2026-12-06T20:05:39-01:30");
    EXPECT_EQ(document["instance"]["totals"],
              nlohmann::json::parse(R"({"current":5,"maximum":null,"highWater":null})"));
    const auto& pool = document["databases"][0]["pools"][0];
    // The quote stays a quote and 0xFF arrives as the four characters \xff.
    EXPECT_EQ(document["databases"][0]["name"], "A\"\\xff");
    EXPECT_EQ(document["databases"][0]["change"], "same");
    EXPECT_EQ(pool["id"], 3);
    EXPECT_EQ(pool["name"], "bph") << "the engine's name of pool 3";
    EXPECT_EQ(pool["description"], "Buffer Pool Heap");
    EXPECT_EQ(pool["bufferPool"], "DATA");
    EXPECT_EQ(pool["maximum"].get<int64_t>(), INT64_MAX);
    EXPECT_EQ(pool["change"], "same");
    EXPECT_EQ(pool["delta"]["current"], -2);
    EXPECT_TRUE(pool["delta"]["maximum"].is_null());
    // A pool whose change was never set has no "change" key at all, rather than a null one.
    EXPECT_FALSE(document["databases"][0]["pools"][1].contains("change"));
    EXPECT_TRUE(document["databases"][0]["pools"][1]["current"].is_null());
    // Totals add the known sizes only: 8 and a null give 8. The instance's maximum above is null
    // because none of its pools has one.
    EXPECT_EQ(document["databases"][0]["totals"]["current"], 8);
    EXPECT_EQ(document["applications"], nlohmann::json::array());
    EXPECT_EQ(document["privateMemory"][0]["number"], 7);
    EXPECT_EQ(document["privateMemory"][0]["pools"], nlohmann::json::array());
}

}  // namespace
// What the engine names reaches the table as text: no control byte of a
// database's or buffer pool's name gets through to the terminal. CSV keeps
// the bytes, quoted, for the program that reads it.
TEST(TableWriter, ControlCharactersInNamesAreWrittenAsHex) {
    // Escape sequences and a bell byte in an owner's name. The table must show them as hex text
    // while CSV keeps them byte for byte.
    const std::string hostile = "\x1b[2J\x1b]0;PWNED\x07";
    for (const Format format : {Format::Table, Format::Csv}) {
        TextOut out(TextOut::kInMemory);
        PoolNames names;
        const auto writer = makeWriter({.format = format}, out, names);
        writer->beginSample({2026, 12, 6, 20, 5, 39, 0});
        writer->beginScope(Scope::Application);
        Owner app = makeOwner(Scope::Application, 7, {{3, 8}, {2, 1}}, hostile);
        // CR, DEL and the two-byte UTF-8 form of a C1 control. The table writes all four bytes as
        // \x hex, the valid UTF-8 pair included.
        app.pools[0].bufferPool = "B\r\x7f\xc2\x9b";
        writer->owner(app);
        writer->owner(makeOwner(Scope::Application, 8, {{2, 1}}, "SALES"));
        writer->endScope(Scope::Application);
        writer->endSample();
        const std::string& text = out.text();
        if (format == Format::Table) {
            EXPECT_NE(text.find("7 (\\x1b[2J\\x1b]0;PWNED\\x07)"), std::string::npos) << text;
            EXPECT_NE(text.find("B\\x0d\\x7f\\xc2\\x9b"), std::string::npos) << text;
            EXPECT_NE(text.find("8 (SALES)"), std::string::npos) << text;
            // No byte below 0x20 other than a line end, and none of 0x7f or above, may appear
            // anywhere in this table.
            EXPECT_EQ(
                std::ranges::count_if(
                    text, [](unsigned char c) { return (c < 0x20 && c != '\n') || c >= 0x7f; }),
                0)
                << text;
        } else {
            // CSV writes the name's raw bytes, quoted as CSV wants.
            EXPECT_NE(text.find(hostile), std::string::npos) << text;
        }
    }
}

}  // namespace memstat::test
