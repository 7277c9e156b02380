// The one reader of instance.json: RapidJSON's event parser reads the text,
// and the handler below checks each event against the file's schema as it
// comes. The file is written by hand by administrators and tests, so every
// mistake is reported with the path of the offending value, and nothing
// unknown is ignored.
//
// RapidJSON rather than the DOM library's own event parser: on the largest
// generated instances the latter alone read 155 to 185 MB/s, less than the
// encoding of a snapshot has to reach with the read included. The DOM
// library still renders the values shown in messages, as it always has.
#include "common/instanceReader.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

// RapidJSON 1.1's stack adds to its null pointer before its first
// allocation, which is harmless and which clang's sanitizer reports; the
// exemption covers the library's functions only.
#ifdef __clang__
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#ifdef __clang__
#pragma clang attribute pop
#endif

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <vector>

#include "common/fixedText.h"
#include "common/ownedFd.h"
#include "common/poolTable.h"

namespace standin {

namespace {

using nlohmann::json;

constexpr const char* kFileName = "instance.json";
// Reads go through a buffer of this size at most; instance files of a few
// hundred bytes get a buffer of their own size.
constexpr size_t kChunkBytes = size_t{1} << 18;
// The instance's own pools are handed on in batches of this many, so that a
// long list never has to be held.
constexpr size_t kPoolBatch = 256;
// No instance file nests anywhere near this deep; a file that does is
// refused as soon as the parse meets the level beyond it, so that neither
// the parse nor the rendering of a value in a message recurses without end.
constexpr size_t kMaxNesting = 64;

// The bytes of the text for the parser (RapidJSON's stream concept), from
// memory or read from a file a buffer at a time. The parser takes a zero
// byte for the end of the text; atEnd() tells whether it is.
class Source {
  public:
    using Ch = char;

    explicit Source(std::string_view text)
        : text_(text), start_(text.data()), at_(start_), end_(start_ + text.size()) {}
    Source(int fd, size_t bufferBytes) : fd_(fd), buffer_(bufferBytes) {
        start_ = at_ = end_ = buffer_.data();
    }

    // The parser asks for every byte: the rare refill stays out of line.
    Ch Peek() { return at_ != end_ ? *at_ : peekAfterRefill(); }
    Ch Take() { return at_ != end_ ? *at_++ : takeAfterRefill(); }
    size_t Tell() const { return consumed_ + static_cast<size_t>(at_ - start_); }
    // Only for parsing in place, which this reader does not do.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch*) { return 0; }

    bool atEnd() { return at_ == end_ && !refill(); }
    int readError() const { return readError_; }

    // The parser leaves a byte order mark to the reader; it counts as part of
    // the first line.
    void skipByteOrderMark() {
        Peek();
        if (end_ - at_ >= 3 && std::memcmp(at_, "\xEF\xBB\xBF", 3) == 0)
            at_ += 3;
    }

    // "line 3, column 17" of the byte at `offset`, counted over the text
    // again (read again from the file), as the reader keeps no count.
    std::string lineAndColumn(size_t offset) {
        size_t line = 1;
        size_t column = 1;
        auto count = [&](const char* bytes, size_t n) {
            for (size_t i = 0; i < n; ++i) {
                column = bytes[i] == '\n' ? 1 : column + 1;
                line += bytes[i] == '\n';
            }
        };
        if (fd_ < 0)
            count(text_.data(), std::min(offset, text_.size()));
        char chunk[4096];
        for (size_t done = 0; fd_ >= 0 && done < offset;) {
            ssize_t n =
                pread(fd_, chunk, std::min(sizeof chunk, offset - done), static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            count(chunk, static_cast<size_t>(n));
            done += static_cast<size_t>(n);
        }
        return "line " + std::to_string(line) + ", column " + std::to_string(column);
    }

  private:
    [[gnu::noinline]] Ch peekAfterRefill() { return refill() ? *at_ : '\0'; }
    [[gnu::noinline]] Ch takeAfterRefill() { return refill() ? *at_++ : '\0'; }

    bool refill() {
        while (fd_ >= 0 && !ended_) {
            ssize_t n = read(fd_, buffer_.data(), buffer_.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                readError_ = n < 0 ? errno : 0;
                ended_ = true;
                break;
            }
            consumed_ += static_cast<size_t>(end_ - start_);
            start_ = at_ = buffer_.data();
            end_ = start_ + n;
            return true;
        }
        return false;
    }

    std::string_view text_;
    int fd_ = -1;
    std::vector<char> buffer_;
    const char* start_ = nullptr;  // of the bytes in hand
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    size_t consumed_ = 0;  // bytes before start_
    bool ended_ = false;
    int readError_ = 0;
};

// Pools collected for one hand-over, with their buffer pool names kept
// apart until the hand-over, since the names' storage may move meanwhile.
class PoolBatch {
  public:
    PoolRead& add() {
        pools_.emplace_back();
        nameStarts_.push_back(names_.size());
        return pools_.back();
    }
    PoolRead& last() { return pools_.back(); }
    void addName(std::string_view name) {
        names_.append(name);
        // Only its length counts until the batch is settled.
        pools_.back().bufferPool = name;
        pools_.back().hasBufferPool = true;
    }
    std::span<const PoolRead> settle() {
        for (size_t i = 0; i < pools_.size(); ++i) {
            PoolRead& pool = pools_[i];
            if (pool.hasBufferPool) {
                pool.bufferPool =
                    std::string_view(names_).substr(nameStarts_[i], pool.bufferPool.size());
            }
        }
        return pools_;
    }
    size_t size() const { return pools_.size(); }
    void clear() {
        pools_.clear();
        nameStarts_.clear();
        names_.clear();
    }

  private:
    std::vector<PoolRead> pools_;
    std::vector<size_t> nameStarts_;
    std::string names_;
};

// What an object or array is in the schema. Skip stands for what needs no
// checking (the value of an unknown key, anything after the first mistake),
// Capture for a value of the wrong kind that a message will show.
enum class Node : uint8_t {
    Root,
    Krcb,
    Pools,
    Pool,
    Sections,
    Section,
    Snapshots,
    Answer,
    Faults,
    MessageFail,
    Skip,
    Capture
};

// What a value must be.
enum class Kind : uint8_t { U32, U64, S32, S16, Size, Text, Object, Array };

const char* expected(Kind kind) {
    static constexpr const char* kWords[] = {"an unsigned 32-bit number",
                                             "an unsigned 64-bit number",
                                             "a signed 32-bit number",
                                             "a signed 16-bit number",
                                             "a 64-bit number",
                                             "a string",
                                             "an object",
                                             "an array"};
    return kWords[static_cast<int>(kind)];
}

// A key of an object, or the elements of an array: what its value must be,
// and the node that it opens when it is an object or an array (with the
// pool list or snapshot kind it stands for).
// What the values of a read go to: the settings, and the pool and the
// section being read.
struct Reading {
    explicit Reading(Instance& into) : settings(into) {}
    Instance& settings;
    PoolBatch batch;
    bool hasId = false;              // of the pool
    std::optional<uint32_t> nameId;  // of the pool's "name"
    std::string poolName;
    std::string sectionName;
    uint32_t sectionNumber = 0;
    bool hasDatabase = false;
};

// Why a value is refused, when it is.
using Refusal = std::optional<std::string>;
// Where a key's value goes; `arg` is that of the object holding the key.
using TakeNumber = Refusal (*)(Reading& reading, uint8_t arg, uint64_t bits);
using TakeText = Refusal (*)(Reading& reading, uint8_t arg, std::string_view text);

struct Member {
    std::string_view name;
    Kind kind;
    Node opens = Node::Skip;
    uint8_t arg = 0;
    TakeNumber takeNumber = nullptr;
    TakeText takeText = nullptr;
};

std::string shown(const json& value);
std::optional<Clock> clockOf(std::string_view text, const char*& why);

constexpr Member number(std::string_view name, Kind kind, TakeNumber take) {
    return {name, kind, Node::Skip, 0, take, nullptr};
}
constexpr Member text(std::string_view name, TakeText take) {
    return {name, Kind::Text, Node::Skip, 0, nullptr, take};
}

// A number kept in `field` as the field's own type: each width wraps as the
// stream's words do.
template <typename T>
void assign(T& field, uint64_t bits) {
    field = static_cast<T>(bits);
}
template <typename T>
void assign(std::optional<T>& field, uint64_t bits) {
    field = static_cast<T>(bits);
}

// The setters of numbers that go straight to a field of the record that
// their object stands for.
template <auto Field>
Refusal toSettings(Reading& reading, uint8_t /*arg*/, uint64_t bits) {
    assign(reading.settings.*Field, bits);
    return std::nullopt;
}
template <auto Field>
Refusal toKrcb(Reading& reading, uint8_t /*arg*/, uint64_t bits) {
    assign(reading.settings.krcb.*Field, bits);
    return std::nullopt;
}
template <auto Field>
Refusal toAnswer(Reading& reading, uint8_t kind, uint64_t bits) {
    assign(reading.settings.snapshots[kind].*Field, bits);
    return std::nullopt;
}
template <auto Field>
Refusal toFaults(Reading& reading, uint8_t /*arg*/, uint64_t bits) {
    assign(reading.settings.faults.*Field, bits);
    return std::nullopt;
}
template <int64_t PoolRead::*Size, bool PoolRead::*Given>
Refusal toPoolSize(Reading& reading, uint8_t /*arg*/, uint64_t bits) {
    PoolRead& pool = reading.batch.last();
    assign(pool.*Size, bits);
    pool.*Given = true;
    return std::nullopt;
}

Refusal takePoolId(Reading& reading, uint8_t /*arg*/, uint64_t bits) {
    assign(reading.batch.last().id, bits);
    reading.hasId = true;
    return std::nullopt;
}
Refusal takePoolName(Reading& reading, uint8_t /*arg*/, std::string_view name) {
    if (!(reading.nameId = poolIdByName(name)))
        return "no pool named \"" + std::string(name) + "\" in the pool table";
    reading.poolName = name;
    return std::nullopt;
}
Refusal takeBufferPool(Reading& reading, uint8_t /*arg*/, std::string_view name) {
    reading.batch.addName(name);
    return std::nullopt;
}
Refusal takeSectionNumber(Reading& reading, uint8_t /*arg*/, uint64_t bits) {
    assign(reading.sectionNumber, bits);
    return std::nullopt;
}
Refusal takeDatabase(Reading& reading, uint8_t /*arg*/, std::string_view name) {
    reading.sectionName = name;
    reading.hasDatabase = true;
    return std::nullopt;
}
Refusal takeClock(Reading& reading, uint8_t /*arg*/, std::string_view text) {
    const char* why = nullptr;
    std::optional<Clock> clock = clockOf(text, why);
    if (!clock)
        return why + shown(std::string(text));
    reading.settings.clock = clock;
    return std::nullopt;
}
Refusal takeState(Reading& reading, uint8_t /*arg*/, std::string_view text) {
    if (text != "started" && text != "stopped" && text != "unauthorized") {
        return "expected \"started\", \"stopped\" or \"unauthorized\", got \"" + std::string(text) +
               "\"";
    }
    reading.settings.state = text == "started"   ? State::Started
                             : text == "stopped" ? State::Stopped
                                                 : State::Unauthorized;
    return std::nullopt;
}
Refusal takeStreamFile(Reading& reading, uint8_t kind, std::string_view file) {
    if (file.empty() || file[0] == '/')
        return "expected a file relative to the instance directory";
    reading.settings.snapshots[kind].streamFile = std::string(file);
    return std::nullopt;
}
Refusal takeTakeDelay(Reading& reading, uint8_t kind, uint64_t bits) {
    if (bits > kMaxTakeDelayMs)
        return "at most " + std::to_string(kMaxTakeDelayMs) + " milliseconds";
    assign(reading.settings.snapshots[kind].takeDelayMs, bits);
    return std::nullopt;
}
Refusal takeAllocFailAt(Reading& reading, uint8_t /*arg*/, uint64_t bits) {
    if (bits == 0)
        return "calls are counted from 1";
    reading.settings.faults.allocFailAt = bits;
    return std::nullopt;
}
Refusal takeMessageFail(Reading& reading, uint8_t /*arg*/, uint64_t bits) {
    reading.settings.faults.messageFail.push_back(static_cast<uint32_t>(bits));
    return std::nullopt;
}

constexpr uint8_t listArg(PoolList list) {
    return static_cast<uint8_t>(list);
}

constexpr uint8_t snapshotArg(SnapshotKind kind) {
    return static_cast<uint8_t>(kind);
}

constexpr Member kRootKeys[] = {
    text("clock", takeClock),
    number("traceFlags", Kind::U32, toSettings<&Instance::traceFlags>),
    number("maxPoolId", Kind::U32, toSettings<&Instance::maxPoolId>),
    {"krcb", Kind::Object, Node::Krcb},
    text("state", takeState),
    {"pools", Kind::Array, Node::Pools, listArg(PoolList::Instance)},
    {"databases", Kind::Array, Node::Sections, listArg(PoolList::Databases)},
    {"applications", Kind::Array, Node::Sections, listArg(PoolList::Applications)},
    {"privateMemory", Kind::Array, Node::Sections, listArg(PoolList::PrivateMemory)},
    {"snapshots", Kind::Object, Node::Snapshots},
    {"faults", Kind::Object, Node::Faults}};
constexpr Member kKrcbKeys[] = {
    number("multiPartition", Kind::U32, toKrcb<&Krcb::multiPartition>),
    number("partition", Kind::S16, toKrcb<&Krcb::partition>),
    number("defaultPartition", Kind::S16, toKrcb<&Krcb::defaultPartition>)};
constexpr Member kPoolKeys[] = {
    number("id", Kind::U32, takePoolId),
    text("name", takePoolName),
    number("current", Kind::Size, toPoolSize<&PoolRead::current, &PoolRead::hasCurrent>),
    number("maximum", Kind::Size, toPoolSize<&PoolRead::maximum, &PoolRead::hasMaximum>),
    number("highWater", Kind::Size, toPoolSize<&PoolRead::highWater, &PoolRead::hasHighWater>),
    text("bufferPool", takeBufferPool)};
constexpr Member kDatabaseKeys[] = {
    text("name", takeDatabase), {"pools", Kind::Array, Node::Pools, listArg(PoolList::Databases)}};
constexpr Member kApplicationKeys[] = {
    number("number", Kind::U32, takeSectionNumber),
    text("database", takeDatabase),
    {"pools", Kind::Array, Node::Pools, listArg(PoolList::Applications)}};
constexpr Member kPrivateMemoryKeys[] = {
    number("number", Kind::U32, takeSectionNumber),
    {"pools", Kind::Array, Node::Pools, listArg(PoolList::PrivateMemory)}};
constexpr Member kSnapshotKeys[] = {
    {"instance", Kind::Object, Node::Answer, snapshotArg(SnapshotKind::Instance)},
    {"database", Kind::Object, Node::Answer, snapshotArg(SnapshotKind::Database)},
    {"application", Kind::Object, Node::Answer, snapshotArg(SnapshotKind::Application)}};
constexpr Member kAnswerKeys[] = {
    number("sizeRc", Kind::S32, toAnswer<&SnapshotAnswer::sizeRc>),
    number("sizeSqlcode", Kind::S32, toAnswer<&SnapshotAnswer::sizeSqlcode>),
    number("takeRc", Kind::S32, toAnswer<&SnapshotAnswer::takeRc>),
    number("takeSqlcode", Kind::S32, toAnswer<&SnapshotAnswer::takeSqlcode>),
    number("estimate", Kind::U32, toAnswer<&SnapshotAnswer::estimate>),
    number("tooSmall", Kind::U32, toAnswer<&SnapshotAnswer::tooSmall>),
    text("streamFile", takeStreamFile),
    number("takeDelayMs", Kind::U32, takeTakeDelay)};
constexpr Member kFaultKeys[] = {
    number("initApplicationEnvironment", Kind::S32, toFaults<&Faults::initApplicationEnvironment>),
    number("getDateTime", Kind::S32, toFaults<&Faults::getDateTime>),
    number("registryRead", Kind::S32, toFaults<&Faults::registryRead>),
    number("registryWrite", Kind::S32, toFaults<&Faults::registryWrite>),
    number("sqlaintp", Kind::S32, toFaults<&Faults::sqlaintp>),
    {"messageFail", Kind::Array, Node::MessageFail},
    number("allocFailAt", Kind::U64, takeAllocFailAt),
    number("maxAllocBytes", Kind::U64, toFaults<&Faults::maxAllocBytes>)};
constexpr Member kMessageFailElement = number("", Kind::U32, takeMessageFail);

std::span<const Member> keysOf(Node node, uint8_t arg) {
    switch (node) {
        case Node::Root:
            return kRootKeys;
        case Node::Krcb:
            return kKrcbKeys;
        case Node::Pool:
            return kPoolKeys;
        case Node::Section:
            if (arg == listArg(PoolList::Databases))
                return kDatabaseKeys;
            return arg == listArg(PoolList::Applications)
                       ? std::span<const Member>(kApplicationKeys)
                       : std::span<const Member>(kPrivateMemoryKeys);
        case Node::Snapshots:
            return kSnapshotKeys;
        case Node::Answer:
            return kAnswerKeys;
        case Node::Faults:
            return kFaultKeys;
        default:
            return {};
    }
}

// One scalar value as the parser gives it.
struct Scalar {
    enum Type { Null, Bool, Unsigned, Signed, Float, Text } type;
    uint64_t bits = 0;  // Bool, Unsigned, Signed (two's complement)
    double number = 0;
    std::string_view text;

    json value() const {
        switch (type) {
            case Null:
                return nullptr;
            case Bool:
                return bits != 0;
            case Unsigned:
                return bits;
            case Signed:
                return static_cast<int64_t>(bits);
            case Float:
                return number;
            default:
                return std::string(text);
        }
    }
};

// A short rendering of a value for messages: long arrays or objects must not
// flood the log.
std::string shown(const json& value) {
    std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    if (text.size() > 40)
        text = text.substr(0, 37) + "...";
    return text;
}

std::string prefixed(const std::string& path, const std::string& what) {
    return path.empty() ? what : path + ": " + what;
}

bool isLeapYear(unsigned year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// "YYYY-MM-DD HH:MM:SS", or empty with `why` saying why not (to be followed
// by the value).
std::optional<Clock> clockOf(std::string_view text, const char*& why) {
    const std::string_view layout = "dddd-dd-dd dd:dd:dd";
    bool wellFormed = text.size() == layout.size();
    for (size_t i = 0; wellFormed && i < text.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        wellFormed = layout[i] == 'd' ? digit : text[i] == layout[i];
    }
    if (!wellFormed) {
        why = "expected \"YYYY-MM-DD HH:MM:SS\", got ";
        return std::nullopt;
    }
    auto field = [&](size_t at, size_t width) {
        unsigned value = 0;
        for (size_t i = at; i < at + width; ++i)
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
        return static_cast<uint16_t>(value);
    };
    Clock clock{field(0, 4), field(5, 2), field(8, 2), field(11, 2), field(14, 2), field(17, 2)};
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool valid = clock.year >= 1 && clock.month >= 1 && clock.month <= 12 && clock.day >= 1 &&
                 clock.hour <= 23 && clock.minute <= 59 && clock.second <= 59 &&
                 clock.day <= kDays[clock.month - 1] + (clock.month == 2 && isLeapYear(clock.year));
    if (!valid) {
        why = "not a valid date and time: ";
        return std::nullopt;
    }
    return clock;
}

// The handler of the parser's events. It checks each value where it
// stands, keeps the settings and hands the pools on; after the first
// mistake it hands nothing more on and only follows the structure, because
// a syntax error, a nesting too deep or a duplicate key anywhere in the
// file is what gets reported before a wrong value.
class Handler {
  public:
    Handler(Source& in, Instance& settings, InstanceSink& sink)
        : in_(in), reading_(settings), sink_(sink) {}

    bool Null() { return scalar({Scalar::Null, 0, 0, {}}); }
    bool Bool(bool b) { return scalar({Scalar::Bool, b, 0, {}}); }
    bool Int(int i) { return Int64(i); }
    bool Uint(unsigned u) { return Uint64(u); }
    bool Int64(int64_t i) { return scalar({Scalar::Signed, static_cast<uint64_t>(i), 0, {}}); }
    bool Uint64(uint64_t u) { return scalar({Scalar::Unsigned, u, 0, {}}); }
    bool Double(double d) { return scalar({Scalar::Float, 0, d, {}}); }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }  // not asked for
    bool String(const char* text, rapidjson::SizeType length, bool) {
        return scalar({Scalar::Text, 0, 0, std::string_view(text, length)});
    }
    bool StartObject() { return open(true); }
    bool StartArray() { return open(false); }
    bool Key(const char* text, rapidjson::SizeType length, bool);
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    // The reason to refuse the file that the parse found, if any, in the
    // order in which they count.
    const std::optional<std::string>& tooDeep() const { return tooDeep_; }
    const std::optional<std::string>& duplicate() const { return duplicate_; }
    const std::optional<std::string>& invalid() const { return invalid_; }

  private:
    static constexpr int kOtherKey = -1;

    struct Frame {
        Node node;
        uint8_t arg;
        bool object;
        int key = kOtherKey;           // the current key, among the node's keys
        uint32_t seen = 0;             // the node's keys met so far
        size_t count = 0;              // elements met so far
        std::string other;             // the current key when it is none of the node's
        std::set<std::string> others;  // such keys met so far
    };

    bool failed() const { return invalid_.has_value() || capture_.has_value(); }

    void fail(const std::string& path, const std::string& what) {
        if (!invalid_)
            invalid_ = prefixed(path, what);
    }

    // What the value that an event starts must be, counting it as an element
    // of an array.
    std::optional<Member> enter() {
        if (frames_.empty())
            return Member{"", Kind::Object, Node::Root};
        Frame& top = frames_.back();
        if (!top.object)
            ++top.count;
        if (failed())
            return std::nullopt;
        switch (top.node) {
            case Node::Pools:
                return Member{"", Kind::Object, Node::Pool, top.arg};
            case Node::Sections:
                return Member{"", Kind::Object, Node::Section, top.arg};
            case Node::MessageFail:
                return kMessageFailElement;
            case Node::Skip:
            case Node::Capture:
                return std::nullopt;
            default:
                if (top.key == kOtherKey)
                    return std::nullopt;
                return keysOf(top.node, top.arg)[static_cast<size_t>(top.key)];
        }
    }

    // "databases[1].pools[0]" through the first `frames` frames, each at
    // its current key or element; cut after the last key if `toMember`.
    std::string pathThrough(size_t frames, bool toMember = false) const {
        std::string path;
        size_t cut = 0;
        for (size_t i = 0; i < frames; ++i) {
            const Frame& frame = frames_[i];
            if (!frame.object) {
                path += "[" + std::to_string(frame.count - 1) + "]";
                continue;
            }
            std::string_view key =
                frame.key == kOtherKey
                    ? std::string_view(frame.other)
                    : keysOf(frame.node, frame.arg)[static_cast<size_t>(frame.key)].name;
            path += (path.empty() ? "" : ".") + std::string(key);
            cut = path.size();
        }
        return toMember ? path.substr(0, cut) : path;
    }
    std::string valuePath() const { return pathThrough(frames_.size()); }
    std::string objectPath() const { return pathThrough(frames_.size() - 1); }

    bool scalar(const Scalar& value);
    bool open(bool object);
    bool close();
    void finish(const Frame& frame);

    // The value as an integer of `kind` (its bits; a negative number in two's
    // complement), or empty with the mistake noted.
    std::optional<uint64_t> integer(const Scalar& value, Kind kind);

    // A value of the wrong kind.
    void mismatch(Kind kind, const Scalar& value) {
        fail(valuePath(),
             std::string("expected ") + expected(kind) + ", got " + shown(value.value()));
    }

    void flushInstancePools() {
        if (reading_.batch.size() != 0)
            sink_.instancePools(reading_.batch.settle());
        reading_.batch.clear();
    }

    // A value of the wrong kind that is an object or array is built whole
    // (at most kMaxNesting deep) to be shown in the message once it ends.
    void captureValue(json value) {
        json& top = *captureStack_.back();
        json* added = top.is_array() ? &top.emplace_back(std::move(value))
                                     : &(top[captureKey_] = std::move(value));
        if (added->is_structured())
            captureStack_.push_back(added);
    }

    Source& in_;
    Reading reading_;
    InstanceSink& sink_;
    std::vector<Frame> frames_;

    std::optional<std::string> capture_;  // the message that the captured value ends
    json captured_;
    std::vector<json*> captureStack_;
    std::string captureKey_;

    std::optional<std::string> tooDeep_;
    std::optional<std::string> duplicate_;
    std::optional<std::string> invalid_;
};

bool Handler::Key(const char* text, rapidjson::SizeType length, bool) {
    const std::string_view name(text, length);
    Frame& frame = frames_.back();
    if (frame.node == Node::Capture)
        captureKey_ = name;
    std::span<const Member> keys = keysOf(frame.node, frame.arg);
    // Files tend to give the keys in the order of the schema: the search
    // starts after the key before.
    const size_t first = frame.key == kOtherKey ? 0 : static_cast<size_t>(frame.key) + 1;
    for (size_t n = 0; n < keys.size(); ++n) {
        const size_t i = (first + n) % keys.size();
        if (keys[i].name.size() == name.size() && keys[i].name[0] == name[0] &&
            keys[i].name == name) {
            bool again = (frame.seen >> i & 1) != 0;
            frame.seen |= uint32_t{1} << i;
            frame.key = static_cast<int>(i);
            if (again && !duplicate_)
                duplicate_ = prefixed(objectPath(), "duplicate key \"" + std::string(name) + "\"");
            return true;
        }
    }
    frame.other = name;
    frame.key = kOtherKey;
    if (!frame.others.insert(frame.other).second && !duplicate_)
        duplicate_ = prefixed(objectPath(), "duplicate key \"" + std::string(name) + "\"");
    if (!keys.empty() && !failed())
        fail(objectPath(), "unknown key \"" + std::string(name) + "\"");
    return true;
}

bool Handler::scalar(const Scalar& value) {
    std::optional<Member> member = enter();
    if (capture_) {
        captureValue(value.value());
        return true;
    }
    if (!member)
        return true;
    // Only the document itself has no parent, and it is an object.
    const uint8_t arg = frames_.empty() ? 0 : frames_.back().arg;
    Refusal refusal;
    if (member->kind == Kind::Object || member->kind == Kind::Array) {
        mismatch(member->kind, value);
    } else if (member->kind != Kind::Text) {
        if (std::optional<uint64_t> n = integer(value, member->kind))
            refusal = member->takeNumber(reading_, arg, *n);
    } else if (value.type != Scalar::Text) {
        mismatch(Kind::Text, value);
    } else {
        refusal = member->takeText(reading_, arg, value.text);
    }
    if (refusal)
        fail(valuePath(), *refusal);
    return true;
}

bool Handler::open(bool object) {
    std::optional<Member> member = enter();
    if (frames_.size() >= kMaxNesting) {
        // Where no key holds the nesting, the bracket that goes too deep,
        // which the parser has just taken.
        std::string where = pathThrough(frames_.size(), true);
        if (where.empty())
            where = in_.lineAndColumn(in_.Tell() - 1);
        tooDeep_ = where + ": nesting deeper than " + std::to_string(kMaxNesting) + " levels";
        return false;
    }
    Node node = Node::Skip;
    uint8_t arg = 0;
    if (capture_) {
        node = Node::Capture;
        captureValue(object ? json::object() : json::array());
    } else if (member && member->kind == (object ? Kind::Object : Kind::Array)) {
        node = member->opens;
        arg = member->arg;
    } else if (member) {
        node = Node::Capture;
        capture_ =
            prefixed(valuePath(), std::string("expected ") + expected(member->kind) + ", got ");
        captured_ = object ? json::object() : json::array();
        captureStack_.assign(1, &captured_);
    }
    frames_.push_back(Frame{node, arg, object, kOtherKey, 0, 0, {}, {}});
    switch (node) {
        case Node::Pool:
            reading_.batch.add();
            reading_.hasId = false;
            reading_.nameId.reset();
            break;
        case Node::Section:
            reading_.batch.clear();
            reading_.sectionName.clear();
            reading_.sectionNumber = 0;
            reading_.hasDatabase = false;
            break;
        case Node::Pools:
            if (arg == listArg(PoolList::Instance))
                reading_.batch.clear();
            break;
        default:
            break;
    }
    return true;
}

bool Handler::close() {
    const Frame& frame = frames_.back();
    if (frame.node == Node::Capture) {
        captureStack_.pop_back();
        if (captureStack_.empty()) {
            invalid_ = *capture_ + shown(captured_);
            capture_.reset();
            captured_ = nullptr;
        }
    } else if (!failed()) {
        finish(frame);
    }
    frames_.pop_back();
    return true;
}

// What the end of an object or array completes.
void Handler::finish(const Frame& frame) {
    const auto list = static_cast<PoolList>(frame.arg);
    switch (frame.node) {
        case Node::Pool: {
            PoolRead& pool = reading_.batch.last();
            if (reading_.nameId && reading_.hasId && *reading_.nameId != pool.id) {
                // A name that several identifiers share names each of them.
                const PoolTableEntry* entry = poolTableEntry(pool.id);
                if (entry == nullptr || reading_.poolName != entry->name) {
                    fail(objectPath(), "pool id " + std::to_string(pool.id) + " is not named \"" +
                                           reading_.poolName + "\"");
                }
            } else if (reading_.nameId) {
                pool.id = *reading_.nameId;
            } else if (!reading_.hasId) {
                fail(objectPath(), "a pool needs \"id\" or \"name\"");
            }
            if (list == PoolList::Instance && reading_.batch.size() == kPoolBatch && !failed())
                flushInstancePools();
            break;
        }
        case Node::Pools:
            if (list == PoolList::Instance) {
                flushInstancePools();
                sink_.endList(list);
            }
            break;
        case Node::Section:
            if (list == PoolList::Applications && !reading_.hasDatabase) {
                fail(objectPath(), "an application needs \"database\"");
                break;
            }
            sink_.section(list, SectionRead{reading_.sectionNumber, reading_.sectionName,
                                            reading_.batch.settle()});
            break;
        case Node::Sections:
            sink_.endList(list);
            break;
        default:
            break;
    }
}

std::optional<uint64_t> Handler::integer(const Scalar& value, Kind kind) {
    bool negative = false;
    bool hex = false;
    uint64_t bits = value.bits;
    if (value.type == Scalar::Signed) {
        negative = static_cast<int64_t>(bits) < 0;
    } else if (value.type == Scalar::Text) {
        std::string_view text = value.text;
        bool wellFormed = text.size() > 2 && text.size() <= 18 && text[0] == '0' &&
                          (text[1] == 'x' || text[1] == 'X');
        for (size_t i = 2; wellFormed && i < text.size(); ++i) {
            char c = text[i];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            wellFormed = digit >= 0;
            bits = bits << 4 | static_cast<uint64_t>(digit);
        }
        if (!wellFormed) {
            fail(valuePath(), std::string("expected ") + expected(kind) +
                                  " (a number or a hexadecimal string of at most 16 digits), got " +
                                  shown(value.value()));
            return std::nullopt;
        }
        hex = true;
    } else if (value.type != Scalar::Unsigned) {
        mismatch(kind, value);
        return std::nullopt;
    }
    // Signed numbers in hexadecimal are bit patterns of their width, so that
    // a result code reads as the engine documents it ("0x870F0104").
    auto fitsSigned = [&](int64_t least, uint64_t most, uint64_t width) {
        if (hex)
            return bits <= width;
        return negative ? static_cast<int64_t>(bits) >= least : bits <= most;
    };
    bool fits = true;
    switch (kind) {
        case Kind::U32:
            fits = !negative && bits <= UINT32_MAX;
            break;
        case Kind::U64:
            fits = !negative;
            break;
        case Kind::S32:
            fits = fitsSigned(INT32_MIN, INT32_MAX, UINT32_MAX);
            break;
        case Kind::S16:
            fits = fitsSigned(INT16_MIN, INT16_MAX, UINT16_MAX);
            break;
        default:
            // Pool sizes are 64-bit words in the stream; a negative size is
            // kept as its two's complement, and a large unsigned one wraps.
            break;
    }
    if (!fits) {
        fail(valuePath(), shown(value.value()) + " is out of range for " + expected(kind));
        return std::nullopt;
    }
    return bits;
}

// Lower case first and no full stop, to follow the "line L, column C: ".
std::string syntaxError(rapidjson::ParseErrorCode code) {
    std::string what = rapidjson::GetParseError_En(code);
    if (!what.empty() && what.back() == '.')
        what.pop_back();
    if (!what.empty() && what[0] >= 'A' && what[0] <= 'Z')
        what[0] = static_cast<char>(what[0] - 'A' + 'a');
    return "syntax error: " + what;
}

bool read(Source& in, Instance& settings, InstanceSink& sink, std::string& error) {
    settings = Instance{};
    Handler handler(in, settings, sink);
    in.skipByteOrderMark();
    rapidjson::Reader reader;
    // The parser recurses once per level, but the handler stops it at the
    // first level beyond kMaxNesting.
    constexpr unsigned kFlags =
        rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag;
    rapidjson::ParseResult parsed = reader.Parse<kFlags>(in, handler);
    std::string what;
    if (in.readError() != 0) {
        error = std::string(kFileName) + " cannot be read: " + std::strerror(in.readError());
        return false;
    }
    if (handler.tooDeep()) {
        what = *handler.tooDeep();
    } else if (parsed.IsError()) {
        what = in.lineAndColumn(parsed.Offset()) + ": " + syntaxError(parsed.Code());
    } else if (size_t at = in.Tell(); !in.atEnd()) {
        // A zero byte, which the parser took for the end of the text.
        what = in.lineAndColumn(at) + ": " +
               syntaxError(rapidjson::kParseErrorDocumentRootNotSingular);
    } else if (handler.duplicate()) {
        what = *handler.duplicate();
    } else if (handler.invalid()) {
        what = *handler.invalid();
    } else {
        sink.endDocument();
        return true;
    }
    error = std::string(kFileName) + ": " + what;
    return false;
}

Pool poolOf(const PoolRead& read) {
    Pool pool;
    pool.id = read.id;
    if (read.hasCurrent)
        pool.current = read.current;
    if (read.hasMaximum)
        pool.maximum = read.maximum;
    if (read.hasHighWater)
        pool.highWater = read.highWater;
    if (read.hasBufferPool)
        pool.bufferPool = std::string(read.bufferPool);
    return pool;
}

// Keeps the pool lists whole, for loadInstance and parseInstance.
class Collector final : public InstanceSink {
  public:
    explicit Collector(Instance& lists) : lists_(lists) {}

    void instancePools(std::span<const PoolRead> pools) override {
        for (const PoolRead& pool : pools)
            lists_.pools.push_back(poolOf(pool));
    }
    void section(PoolList list, const SectionRead& section) override {
        std::vector<Pool> pools;
        pools.reserve(section.pools.size());
        for (const PoolRead& pool : section.pools)
            pools.push_back(poolOf(pool));
        if (list == PoolList::Databases) {
            lists_.databases.push_back({std::string(section.name), std::move(pools)});
        } else if (list == PoolList::Applications) {
            lists_.applications.push_back(
                {section.number, std::string(section.name), std::move(pools)});
        } else {
            lists_.privateMemory.push_back({section.number, std::move(pools)});
        }
    }

  private:
    Instance& lists_;
};

// The settings of `settings` with the lists of `lists`.
void combine(Instance& settings, Instance& lists) {
    settings.pools = std::move(lists.pools);
    settings.databases = std::move(lists.databases);
    settings.applications = std::move(lists.applications);
    settings.privateMemory = std::move(lists.privateMemory);
}

bool sameTimes(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether every change after `readStart` gives the file a change time other
// than `changed`. A file system that keeps times to the nanosecond stamps a
// change with the clock's time, which is past `changed` once the clock has
// passed it; one that keeps whole seconds needs the next second.
bool laterChangesShow(const timespec& changed, const timespec& readStart) {
    if (changed.tv_nsec != 0) {
        return readStart.tv_sec > changed.tv_sec ||
               (readStart.tv_sec == changed.tv_sec && readStart.tv_nsec > changed.tv_nsec);
    }
    return readStart.tv_sec > changed.tv_sec;
}

}  // namespace

bool stillCurrent(const char* path, const FileStamp& stamp) {
    struct stat st {};
    bool exists = stat(path, &st) == 0;
    if (exists != stamp.exists)
        return false;
    if (!exists)
        return true;
    const struct stat& seen = stamp.st;
    return st.st_dev == seen.st_dev && st.st_ino == seen.st_ino && st.st_size == seen.st_size &&
           sameTimes(st.st_mtim, seen.st_mtim) && sameTimes(st.st_ctim, seen.st_ctim) &&
           laterChangesShow(seen.st_ctim, stamp.readStart);
}

bool readInstanceText(std::string_view text, Instance& settings, InstanceSink& sink,
                      std::string& error) {
    Source in(text);
    return read(in, settings, sink, error);
}

bool readInstanceFile(const char* dir, Instance& settings, InstanceSink& sink, std::string& error,
                      FileStamp* stamp) {
    FileStamp seen;
    clock_gettime(CLOCK_REALTIME_COARSE, &seen.readStart);
    char path[PATH_MAX + 16];
    FixedText file(path, sizeof path);
    file.add(dir).add("/instance.json");
    settings = Instance{};

    bool valid = false;
    // Opened without waiting: a FIFO in the file's place is no instance file.
    const OwnedFd fd(file.overflow() ? -1 : open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const int openError = file.overflow() ? ENAMETOOLONG : errno;
    if (fd.get() >= 0) {
        seen.exists = fstat(fd.get(), &seen.st) == 0;
    } else if (!file.overflow()) {
        seen.exists = stat(path, &seen.st) == 0;
    }
    if (fd.get() < 0) {
        error = std::string(kFileName) + " cannot be opened: " + std::strerror(openError);
    } else if (!seen.exists || !S_ISREG(seen.st.st_mode)) {
        error = std::string(kFileName) + " is not a regular file";
    } else {
        auto size = static_cast<uint64_t>(seen.st.st_size);
        Source in(fd.get(), size < kChunkBytes ? static_cast<size_t>(size) + 1 : kChunkBytes);
        valid = read(in, settings, sink, error);
    }
    if (stamp != nullptr)
        *stamp = seen;
    return valid;
}

bool loadInstance(const std::filesystem::path& dir, Instance& out, std::string& error) {
    Instance settings;
    Instance lists;
    Collector collector(lists);
    if (!readInstanceFile(dir.c_str(), settings, collector, error, nullptr))
        return false;
    combine(settings, lists);
    out = std::move(settings);
    return true;
}

bool parseInstance(const std::string& content, Instance& out, std::string& error) {
    Instance settings;
    Instance lists;
    Collector collector(lists);
    if (!readInstanceText(content, settings, collector, error))
        return false;
    combine(settings, lists);
    out = std::move(settings);
    return true;
}

}  // namespace standin
