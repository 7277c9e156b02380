// Which catalog a message comes from: the instance's own, the user's locale
// from the most to the least specific name, then English.
#include <cstdlib>
#include <tuple>

#include "catalogFiles.h"

namespace mtrktest {
namespace {

using CatalogLookupTest = MessageTest;

TEST_F(CatalogLookupTest, LocaleNamesAreTriedFromMostToLeastSpecific) {
    // Catalogs under the listed names only, LANG the asked name; the text names the one used.
    const std::tuple<const char*, std::vector<std::string>, std::string> cases[] = {
        {"de_DE.UTF-8", {"de_DE.UTF-8", "de_DE", "de"}, "de_DE.UTF-8"},
        {"de_DE.UTF-8", {"de_DE", "de"}, "de_DE"},
        {"de_DE.UTF-8", {"de"}, "de"},
        {"de_DE.UTF-8", {"fr_FR", "de_AT"}, kNoText},
        {"de_DE.UTF-8@euro", {"de_DE.UTF-8@euro", "de_DE.UTF-8"}, "de_DE.UTF-8@euro"},
        {"de_DE.UTF-8@euro", {"de_DE.UTF-8", "de_DE"}, "de_DE.UTF-8"},
        {"de_DE@euro", {"de_DE", "de"}, "de_DE"},
        {"de.UTF-8", {"de"}, "de"},
    };
    for (const auto& [asked, installed, expected] : cases) {
        SCOPED_TRACE(std::string(asked) + " with " + installed.front());
        removeInstalledCatalogs();
        for (const auto& locale : installed)
            installCatalog(locale, "probe.mo", {{"7", locale}});
        setenv("LANG", localeName(asked).c_str(), 1);
        EXPECT_EQ(text("probe.mo", 7), expected);
    }
}

TEST_F(CatalogLookupTest, FirstNonEmptyLocaleVariableDecides) {
    std::string fr = installCatalog("fr", "probe.mo", {{"7", "fr"}});
    std::string de = installCatalog("de", "probe.mo", {{"7", "de"}});
    std::string it = installCatalog("it", "probe.mo", {{"7", "it"}});
    const char* const variables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};  // null: unset
    const std::pair<std::vector<const char*>, const char*> cases[] = {
        {{fr.c_str(), de.c_str(), it.c_str()}, "fr"}, {{nullptr, de.c_str(), it.c_str()}, "de"},
        {{"", de.c_str(), it.c_str()}, "de"},         {{"", "", it.c_str()}, "it"},
        {{nullptr, nullptr, it.c_str()}, "it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        for (size_t v = 0; v < 3; ++v)
            c.first[v] ? setenv(variables[v], c.first[v], 1) : unsetenv(variables[v]);
        EXPECT_EQ(text("probe.mo", 7), c.second);
    }
}

TEST_F(CatalogLookupTest, EnglishAnswersWhenTheLocaleHasNoCatalog) {
    std::string partial = installCatalog("de", "vrxmtrk.mo", {{"41", "Befehlszeile ungueltig."}});
    // A locale catalog that lacks a text leaves it to English.
    const std::tuple<const char*, uint32_t, bool> cases[] = {
        {"C", 41, true},
        {"POSIX", 41, true},
        {"xx_YY.UTF-8", 41, true},
        {"../../../../etc", 41, true},
        {partial.c_str(), 41, false},
        {partial.c_str(), 23, true},
    };
    for (const auto& [lang, number, english] : cases) {
        SCOPED_TRACE(lang);
        setenv("LANG", lang, 1);
        const std::string localized = text("vrxmtrk.mo", number);
        unsetenv("LANG");
        const std::string inEnglish = text("vrxmtrk.mo", number);
        ASSERT_TRUE(inEnglish != kNoText && !inEnglish.empty())
            << "the English catalog lacks message " << number;
        EXPECT_EQ(localized, english ? inEnglish : "Befehlszeile ungueltig.");
    }
}

TEST_F(CatalogLookupTest, MessageThatNoCatalogHoldsFails) {
    EXPECT_EQ(text("vrxmtrk.mo", 9999), kNoText);
    EXPECT_EQ(text("nosuchcatalog.mo", 41), kNoText);
    // A catalog name is a file name, not a path into other directories.
    instance_.writeFile("probe.mo", buildMo({{"7", "outside msg/"}}));
    EXPECT_EQ(text("../probe.mo", 7), kNoText);
}

TEST_F(CatalogLookupTest, TheInstanceCatalogComesFirstAndFollowsItsFile) {
    setenv("LANG", installCatalog("de", "probe.mo", {{"7", "installed"}, {"8", "eight"}}).c_str(),
           1);
    instance_.writeFile("msg/probe.mo", buildMo({{"7", "instance"}}));
    EXPECT_EQ(text("probe.mo", 7), "instance");
    EXPECT_EQ(text("probe.mo", 8), "eight") << "texts it lacks come from the next one";
    // A replaced file is read again, a removed one no more.
    instance_.writeFile("msg/probe.mo", buildMo({{"7", "a new and longer text"}}));
    EXPECT_EQ(text("probe.mo", 7), "a new and longer text");
    std::filesystem::remove(instance_.dir() / "msg" / "probe.mo");
    vrxStandinNoteInstanceRequest();
    EXPECT_EQ(text("probe.mo", 7), "installed");
    // Another instance has catalogs of its own.
    TempInstance other(false);
    other.writeFile("msg/probe.mo", buildMo({{"7", "other"}}));
    other.activate();
    EXPECT_EQ(text("probe.mo", 7), "other");
    instance_.activate();
    EXPECT_EQ(text("probe.mo", 7), "installed");
}

}  // namespace
}  // namespace mtrktest
