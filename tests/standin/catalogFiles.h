// Catalog files and a clean message environment for the message services' tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/instance.h"
#include "engine/vrxsys.h"
#include "testInstance.h"

namespace mtrktest {

using CatalogEntries = std::vector<std::pair<std::string, std::string>>;

// What a message reads as when sqlogmsg fails.
inline const std::string kNoText = "(no text)";

// Puts a word of a .mo image at `offset` in the byte order that its first byte shows.
inline void patchWord(std::string& mo, size_t offset, uint32_t value) {
    const bool bigEndian = static_cast<uint8_t>(mo[0]) == 0x95;
    for (size_t i = 0; i < 4; ++i)
        mo[offset + i] = static_cast<char>(value >> (bigEndian ? 24 - 8 * i : 8 * i));
}

// A .mo file of `entries` and the usual header entry as msgfmt --no-hash lays it out:
// header, original table, translation table, strings each followed by a NUL.
inline std::string buildMo(const CatalogEntries& entries, bool bigEndian = false) {
    CatalogEntries all = entries;
    all.emplace_back("", "Content-Type: text/plain; charset=UTF-8\n");
    std::ranges::stable_sort(all, {}, &CatalogEntries::value_type::first);
    const auto n = static_cast<uint32_t>(all.size());
    std::string mo(28 + 16 * n, '\0');
    mo[0] = bigEndian ? '\x95' : '\xde';
    // Magic, revision, count, the two tables, no hash table and where it would start.
    const uint32_t header[] = {0x950412de, 0, n, 28, 28 + 8 * n, 0, 28 + 16 * n};
    for (size_t i = 0; i < 7; ++i)
        patchWord(mo, 4 * i, header[i]);
    // The translation table follows the original table, so entry i of both is at 28 + 8 * i.
    for (uint32_t i = 0; i < 2 * n; ++i) {
        const std::string& s = i < n ? all[i].first : all[i - n].second;
        patchWord(mo, 28 + 8 * i, static_cast<uint32_t>(s.size()));
        patchWord(mo, 32 + 8 * i, static_cast<uint32_t>(mo.size()));
        mo += s + '\0';
    }
    return mo;
}

// Locale variables cleared, a fresh instance without catalogs, and locale
// directories in the installed data under names no other test process uses.
class MessageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
            unsetenv(name);
        std::random_device random;
        prefix_ = "t" + std::to_string(getpid()) + "r" + std::to_string(random() % 100000) + "x";
        instance_.activate();
    }
    void TearDown() override {
        removeInstalledCatalogs();
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "VRX_INSTANCE_DIR"})
            unsetenv(name);
    }

    // Writes <installed data>/locale/<localeName(locale)>/<catalog>; gives that name.
    std::string installCatalog(const std::string& locale, const std::string& catalog,
                               const CatalogEntries& entries) {
        std::filesystem::path dir =
            std::filesystem::path(VRX_BUILD_DATADIR) / "locale" / localeName(locale);
        std::filesystem::create_directories(dir);
        installed_.push_back(dir);
        std::ofstream(dir / catalog, std::ios::binary) << buildMo(entries);
        // Catalogs are looked at again after the client library's next request.
        vrxStandinNoteInstanceRequest();
        return localeName(locale);
    }
    std::string localeName(const std::string& locale) const { return prefix_ + locale; }
    void removeInstalledCatalogs() {
        std::error_code ec;
        for (const auto& dir : installed_)
            std::filesystem::remove_all(dir, ec);
        installed_.clear();
        vrxStandinNoteInstanceRequest();
    }

    // sqlogmsg without inserts as the program calls it: one null entry in
    // each table, in blocks of exactly that size (a length and a pointer are 8 bytes each).
    std::string text(const std::string& catalog, uint32_t number) {
        void* tables[2] = {};
        for (void*& table : tables) {
            EXPECT_EQ(sqlogmblkEx(0, sizeof(uint64_t), 0, &table, "catalogtest", __LINE__, 0), 0);
            std::memset(table, 0, sizeof(uint64_t));
        }
        std::vector<char> buffer(5001, '\x7f');
        uint32_t reserved = 0;
        const int32_t rc = sqlogmsg(catalog.c_str(), number, static_cast<uint64_t*>(tables[0]),
                                    static_cast<const char**>(tables[1]), buffer.data(), 5000,
                                    &reserved, 0, nullptr, nullptr);
        EXPECT_EQ(buffer[5000], '\x7f') << "wrote past the buffer";
        for (void* table : tables)
            sqlofmblkEx("catalogtest", __LINE__, table);
        if (rc < 0)
            return kNoText;
        EXPECT_EQ(static_cast<size_t>(rc), strlen(buffer.data()));
        return buffer.data();
    }

    TempInstance instance_{false};

  private:
    std::string prefix_;
    std::vector<std::filesystem::path> installed_;
};

}  // namespace mtrktest
