#include "catalogLookup.h"

#include <limits.h>

#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "common/environmentWatch.h"
#include "common/fixedText.h"
#include "common/instance.h"
#include "moCatalog.h"

namespace standin {

namespace {

constexpr std::string_view kEnglish = "en";

bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

std::vector<std::string> localeCandidates(std::string_view locale) {
    std::vector<std::string> candidates;
    std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
    if (language == "C" || language == "POSIX" || !isPlainFileName(locale))
        return candidates;
    auto add = [&](std::string_view name) {
        if (!name.empty() && (candidates.empty() || candidates.back() != name)) {
            candidates.emplace_back(name);
        }
    };
    add(locale);
    std::string_view rest = locale;
    // language[_territory][.codeset][@modifier]: drop the parts from the
    // end, as far as they are present.
    if (auto at = rest.find('@'); at != std::string_view::npos) {
        rest = rest.substr(0, at);
        add(rest);
    }
    if (auto dot = rest.find('.'); dot != std::string_view::npos) {
        rest = rest.substr(0, dot);
        add(rest);
    }
    if (auto underscore = rest.find('_'); underscore != std::string_view::npos) {
        rest = rest.substr(0, underscore);
        add(rest);
    }
    return candidates;
}

std::string messageLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return {};
}

namespace {

std::optional<std::string> searchCatalogs(std::string_view catalogName, std::string_view msgid) {
    // Worked out once: the data directory cannot move while the library is
    // loaded.
    static const std::string locales = (dataDirectory() / "locale").string();
    char path[PATH_MAX];
    // Message by message: a partial translation, or an instance catalog that
    // replaces only some texts, falls back to the next catalog for the rest.
    auto textIn = [&](std::string_view dir, std::string_view subdir) -> std::optional<std::string> {
        FixedText file(path, sizeof path);
        file.add(dir.data(), dir.size()).addChar('/').add(subdir.data(), subdir.size());
        file.addChar('/').add(catalogName.data(), catalogName.size());
        if (file.overflow())
            return std::nullopt;
        auto catalog = loadCatalog(path);
        if (!catalog)
            return std::nullopt;
        if (auto text = catalog->find(msgid))
            return std::string(*text);
        return std::nullopt;
    };

    char instance[PATH_MAX];
    if (instanceDirectoryPath(instance, sizeof instance)) {
        if (auto text = textIn(instance, "msg"))
            return text;
    }
    bool englishListed = false;
    for (const auto& candidate : localeCandidates(messageLocale())) {
        if (auto text = textIn(locales, candidate))
            return text;
        englishListed = englishListed || candidate == kEnglish;
    }
    if (!englishListed)
        return textIn(locales, kEnglish);
    return std::nullopt;
}

// The answers found since the catalogs were last looked at: a run asks for
// the same few messages again and again, and the catalogs (like
// instance.json) are looked at again after each request of the client
// library, or when the instance directory or the locale may have changed.
struct AnswerCache {
    uint64_t requests = 0;
    EnvironmentWatch environment;
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    std::unordered_map<std::string, std::shared_ptr<const std::string>, KeyHash, std::equal_to<>>
        answers;
};

// Each thread keeps its own answers, so that a lookup takes no lock. A
// thread's answers go with it; a lookup after that (from a destructor that
// runs later at exit) searches the catalogs without keeping anything.
struct ThreadAnswers {
    AnswerCache cache;
    ~ThreadAnswers();
};
thread_local bool tAnswersGone = false;
thread_local ThreadAnswers tAnswers;
ThreadAnswers::~ThreadAnswers() {
    tAnswersGone = true;
}

std::shared_ptr<const std::string> searched(std::string_view catalogName, std::string_view msgid) {
    if (auto text = searchCatalogs(catalogName, msgid))
        return std::make_shared<const std::string>(std::move(*text));
    return nullptr;
}

}  // namespace

std::shared_ptr<const std::string> findCatalogText(std::string_view catalogName,
                                                   std::string_view msgid) {
    if (!isPlainFileName(catalogName))
        return nullptr;
    if (tAnswersGone)
        return searched(catalogName, msgid);
    AnswerCache& cache = tAnswers.cache;
    uint64_t requests = vrxStandinInstanceRequests();
    if (requests != cache.requests || !cache.environment.unchanged()) {
        cache.answers.clear();
        cache.requests = requests;
        cache.environment.look();
    }
    // Catalog names and message ids are short: the key is composed on the
    // stack, and only an answer not yet known makes a string of it.
    char key[512];
    FixedText composed(key, sizeof key);
    composed.add(catalogName.data(), catalogName.size()).addChar('/');
    composed.add(msgid.data(), msgid.size());
    if (composed.overflow())
        return searched(catalogName, msgid);
    std::string_view keyText(key, catalogName.size() + 1 + msgid.size());
    auto found = cache.answers.find(keyText);
    if (found == cache.answers.end())
        found = cache.answers.emplace(keyText, searched(catalogName, msgid)).first;
    return found->second;
}

}  // namespace standin
