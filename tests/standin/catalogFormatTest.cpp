// Reading .mo files in both byte orders; damaged ones read as "no catalog", with no read
// outside the file. What msgfmt writes is read by every test through the built catalogs.
#include <initializer_list>

#include "catalogFiles.h"

namespace mtrktest {
namespace {

using namespace std::string_literals;

// buildMo({{"7", ...}, {"8", ...}}) holds "", "7", "8": the original table at 28, the
// translation table at 52, each entry a length word and an offset word.
constexpr size_t kOriginals = 28;
constexpr size_t kTranslations = 52;

std::string patched(std::string mo, std::initializer_list<std::pair<size_t, uint32_t>> words) {
    for (auto [offset, value] : words)
        patchWord(mo, offset, value);
    return mo;
}

using CatalogFormatTest = MessageTest;

TEST_F(CatalogFormatTest, BothByteOrdersReadAndDamagedFilesAndEmptyTextsReadAsMissing) {
    const std::string good = buildMo({{"7", "seven"}, {"8", "eight"}});
    const std::string one = buildMo({{"7", "seven"}});
    const auto end = static_cast<uint32_t>(good.size());
    struct Case {
        const char* name;
        std::string mo;
        std::string expected;
        uint32_t number = 7;
    };
    const Case cases[] = {
        {"undamaged", good, "seven"},
        {"empty file", "", kNoText},
        {"header cut short", good.substr(0, 19), kNoText},
        {"wrong magic", "X" + good.substr(1), kNoText},
        {"unknown major revision", patched(good, {{4, 0x00020000}}), kNoText},
        {"entry count beyond the file", patched(good, {{8, 0x10000000}}), kNoText},
        {"entry count wrapping the table size", patched(good, {{8, 0x20000001}}), kNoText},
        {"original table at the end", patched(good, {{12, end}}), kNoText},
        {"translation table wrapping", patched(good, {{16, 0xFFFFFFF8}}), kNoText},
        {"msgid length huge", patched(good, {{kOriginals + 8, 0xFFFFFFFF}}), kNoText},
        {"msgstr past the end", patched(good, {{kTranslations + 20, end - 1}}), kNoText},
        {"msgstr offset and length wrapping",
         patched(good, {{kTranslations + 16, 0x20}, {kTranslations + 20, 0xFFFFFFF0}}), kNoText},
        {"strings cut off", good.substr(0, end - 3), kNoText},
        {"an empty translation", buildMo({{"7", ""}}), kNoText},
        {"little-endian", one, "seven"},
        {"big-endian", buildMo({{"7", "seven"}}, true), "seven"},
        {"revision 1.1", patched(one, {{4, 0x00010001}}), "seven"},
        {"plural entry gives its first form", buildMo({{"7\0sevens"s, "one\0many"s}}), "one"},
        {"many entries", buildMo({{"5", "five"}, {"10", "ten"}, {"100", "hundred"}}), "ten", 10},
        {"UTF-8 kept as it is", buildMo({{"7", "Größe €"}}), "Größe €"},
    };
    // A probe is only in the instance, so a damaged one leaves no other catalog to answer; each
    // has a name of its own, as a rewrite of the same size within a clock tick looks unchanged.
    int probe = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "probe" + std::to_string(++probe) + ".mo";
        instance_.writeFile("msg/" + name, c.mo);
        EXPECT_EQ(text(name, c.number), c.expected);
    }
}

}  // namespace
}  // namespace mtrktest
