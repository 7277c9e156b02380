// vrxbench_floor: the least work that a run of vrxmtrk can do. It takes the
// snapshots that the run takes, through the engine's monitor calls alone,
// and then, timed apart from the taking, walks the same sections of the same
// streams and formats the numbers of every pool that the run prints, with
// one snprintf per pool into a line written to /dev/null: no catalog
// message, no pool name, no column layout. The program's own work is
// compared with this walk.
//
//   vrxbench_floor [-i] [-d] [-a] [-p] [-v] [--repeat N]
//
// takes the snapshots of the reports that vrxmtrk's options of the same
// letters select (-a takes the application snapshot and then the database
// snapshot for its groups) and prints, on one line,
//
//   snapshots=5 largest=BYTES pools=N take=S walk=S lines=L
//
// pools: the pool elements of the instance, database and application
// snapshots, each object type counted once; take: CPU seconds of taking the
// snapshots (estimate, allocation, take); walk: CPU seconds of the fastest
// of N walks (3); lines: the lines that one walk writes. With -v a line
// holds the maximum and the high-water mark besides the current size.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "common/monitorCall.h"
#include "engine/sqlca.h"
#include "engine/vrxapp.h"
#include "engine/vrxsys.h"

namespace {

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One element of a run of elements: its header and its data.
struct Element {
    uint32_t size = 0;
    uint16_t type = 0;
    uint16_t id = 0;
    const char* data = nullptr;
};

// The elements of a run, one after the other; an element that would reach
// past the run ends it.
class Elements {
  public:
    Elements(const char* start, uint64_t length) : at_(start), end_(start + length) {}

    bool next(Element* element) {
        if (static_cast<uint64_t>(end_ - at_) < MON_HEADER_SIZE)
            return false;
        std::memcpy(&element->size, at_, 4);
        std::memcpy(&element->type, at_ + 4, 2);
        std::memcpy(&element->id, at_ + 6, 2);
        element->data = at_ + MON_HEADER_SIZE;
        if (static_cast<uint64_t>(end_ - element->data) < element->size)
            return false;
        at_ = element->data + element->size;
        return true;
    }

  private:
    const char* at_;
    const char* end_;
};

uint64_t u64(const Element& e) {
    uint64_t v = 0;
    if (e.size >= 8)
        std::memcpy(&v, e.data, 8);
    return v;
}

uint32_t u32(const Element& e) {
    uint32_t v = 0;
    if (e.size >= 4)
        std::memcpy(&v, e.data, 4);
    return v;
}

struct PoolNumbers {
    uint32_t id = 0;
    uint64_t current = 0;
    uint64_t maximum = 0;
    uint64_t highWater = 0;
};

PoolNumbers numbersOf(const Element& pool) {
    PoolNumbers numbers;
    Elements fields(pool.data, pool.size);
    Element field;
    while (fields.next(&field)) {
        switch (field.id) {
            case MON_POOL_ID:
                numbers.id = u32(field);
                break;
            case MON_POOL_CURRENT:
                numbers.current = u64(field);
                break;
            case MON_POOL_MAXIMUM:
                numbers.maximum = u64(field);
                break;
            case MON_POOL_HIGH_WATER:
                numbers.highWater = u64(field);
                break;
            default:
                break;
        }
    }
    return numbers;
}

// Writes one line per pool, as the program writes its lines: through the
// C runtime's buffered output.
class LineWriter {
  public:
    LineWriter(FILE* out, bool verbose) : out_(out), verbose_(verbose) {}

    void pool(const PoolNumbers& p) {
        char line[96];
        int n = verbose_ ? std::snprintf(line, sizeof line, "%u %llu %llu %llu\n", p.id,
                                         static_cast<unsigned long long>(p.current),
                                         static_cast<unsigned long long>(p.maximum),
                                         static_cast<unsigned long long>(p.highWater))
                         : std::snprintf(line, sizeof line, "%u %llu\n", p.id,
                                         static_cast<unsigned long long>(p.current));
        std::fwrite(line, 1, static_cast<size_t>(n), out_);
        ++lines_;
    }

    uint64_t lines() const { return lines_; }

  private:
    FILE* out_;
    bool verbose_;
    uint64_t lines_ = 0;
};

// The data of a snapshot's stream element.
struct Stream {
    const char* data = nullptr;
    uint64_t length = 0;
};

// Every pool of a section (or of the stream itself, for the instance).
void writePools(const char* start, uint64_t length, LineWriter& out) {
    Elements elements(start, length);
    Element e;
    while (elements.next(&e)) {
        if (e.id == MON_POOL)
            out.pool(numbersOf(e));
    }
}

// The pools of every section of one kind.
void writeSections(const Stream& stream, uint16_t kind, LineWriter& out) {
    Elements sections(stream.data, stream.length);
    Element section;
    while (sections.next(&section)) {
        if (section.id == kind && section.type == MON_TYPE_HEADER)
            writePools(section.data, section.size, out);
    }
}

std::string_view nameOf(const Element& section) {
    Elements fields(section.data, section.size);
    Element field;
    while (fields.next(&field)) {
        if (field.id == MON_DATABASE_NAME)
            return {field.data, field.size};
    }
    return {};
}

// The shared pool of each database, the one pool of a database that the
// application report prints at the head of each group.
constexpr uint32_t SHARED_POOL_ID = 20;

struct SharedPool {
    std::string_view database;
    PoolNumbers numbers;
};

std::vector<SharedPool> sharedPools(const Stream& databases) {
    std::vector<SharedPool> pools;
    Elements sections(databases.data, databases.length);
    Element section;
    while (sections.next(&section)) {
        if (section.id != MON_DATABASE)
            continue;
        Elements elements(section.data, section.size);
        Element e;
        while (elements.next(&e)) {
            if (e.id != MON_POOL)
                continue;
            PoolNumbers numbers = numbersOf(e);
            if (numbers.id == SHARED_POOL_ID) {
                pools.push_back({nameOf(section), numbers});
                break;
            }
        }
    }
    return pools;
}

// The application sections in their groups: a database that differs from
// the one before opens a group with its shared pool.
void writeApplications(const Stream& applications, const Stream& databases, LineWriter& out) {
    const std::vector<SharedPool> shared = sharedPools(databases);
    std::string_view held;
    bool grouped = false;
    Elements sections(applications.data, applications.length);
    Element section;
    while (sections.next(&section)) {
        if (section.id != MON_APPLICATION)
            continue;
        std::string_view name = nameOf(section);
        if (!grouped || name != held) {
            held = name;
            grouped = true;
            for (const SharedPool& pool : shared) {
                if (pool.database == name) {
                    out.pool(pool.numbers);
                    break;
                }
            }
        }
        writePools(section.data, section.size, out);
    }
}

// A snapshot taken into a block from the engine's allocator, released at
// the end.
class Snapshot {
  public:
    Snapshot() = default;
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    ~Snapshot() {
        if (block_ != nullptr)
            sqlofmblkEx("bench", __LINE__, block_);
    }

    bool take(uint32_t type) {
        standin::MonitorCall call(type);
        if (call.askSize() != 0 || call.ca.sqlcode != 0)
            return false;
        type_ = type;
        size_ = call.estimate;
        if (sqlogmblkEx(0, size_, 0, &block_, "bench", __LINE__, 0) != 0)
            return false;
        return call.takeInto(block_, size_) == 0 && call.ca.sqlcode == 0;
    }

    uint32_t type() const { return type_; }
    uint32_t size() const { return size_; }

    Stream stream() const {
        Elements top(static_cast<const char*>(block_), size_);
        Element e;
        if (block_ == nullptr || !top.next(&e) || e.id != MON_STREAM)
            return {};
        return {e.data, e.size};
    }

  private:
    void* block_ = nullptr;
    uint32_t type_ = 0;
    uint32_t size_ = 0;
};

// Pool elements anywhere in a run of elements.
uint64_t countPools(const char* start, uint64_t length) {
    uint64_t pools = 0;
    Elements elements(start, length);
    Element e;
    while (elements.next(&e)) {
        if (e.id == MON_POOL)
            ++pools;
        else if (e.type == MON_TYPE_HEADER)
            pools += countPools(e.data, e.size);
    }
    return pools;
}

struct Options {
    bool instance = false;
    bool database = false;
    bool application = false;
    bool privateMemory = false;
    bool verbose = false;
    int repeat = 3;
};

bool parse(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "-i") {
            options->instance = true;
        } else if (arg == "-d") {
            options->database = true;
        } else if (arg == "-a") {
            options->application = true;
        } else if (arg == "-p") {
            options->privateMemory = true;
        } else if (arg == "-v") {
            options->verbose = true;
        } else if (arg == "--repeat" && i + 1 < argc) {
            options->repeat = std::atoi(argv[++i]);
            if (options->repeat < 1)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// The snapshots of a run, in the order in which the program takes them.
struct Snapshots {
    Snapshot instance;
    Snapshot database;
    Snapshot application;
    Snapshot groups;  // the database snapshot of the application report
    Snapshot privateMemory;
};

bool takeAll(const Options& o, Snapshots* s, int* taken) {
    struct Step {
        Snapshot* snapshot;
        uint32_t type;
        bool wanted;
    };
    const Step steps[] = {
        {&s->instance, VRX_OBJ_INSTANCE, o.instance},
        {&s->database, VRX_OBJ_DATABASE, o.database},
        {&s->application, VRX_OBJ_APPLICATION, o.application},
        {&s->groups, VRX_OBJ_DATABASE, o.application},
        {&s->privateMemory, VRX_OBJ_APPLICATION, o.privateMemory},
    };
    for (const Step& step : steps) {
        if (!step.wanted)
            continue;
        if (!step.snapshot->take(step.type))
            return false;
        ++*taken;
    }
    return true;
}

uint64_t walk(const Options& o, const Snapshots& s, FILE* out) {
    LineWriter lines(out, o.verbose);
    if (o.instance)
        writePools(s.instance.stream().data, s.instance.stream().length, lines);
    if (o.database)
        writeSections(s.database.stream(), MON_DATABASE, lines);
    if (o.application)
        writeApplications(s.application.stream(), s.groups.stream(), lines);
    if (o.privateMemory)
        writeSections(s.privateMemory.stream(), MON_PRIVATE_MEMORY, lines);
    std::fflush(out);
    return lines.lines();
}

struct Sizes {
    uint32_t largest = 0;
    uint64_t pools = 0;
};

// The largest snapshot, and the pools of each object type taken, counted
// once: the pools that the instance holds.
Sizes sizesOf(const std::array<const Snapshot*, 5>& snapshots) {
    Sizes sizes;
    std::vector<uint32_t> counted;
    for (const Snapshot* s : snapshots) {
        sizes.largest = std::max(sizes.largest, s->size());
        if (s->size() == 0 || std::find(counted.begin(), counted.end(), s->type()) != counted.end())
            continue;
        counted.push_back(s->type());
        sizes.pools += countPools(s->stream().data, s->stream().length);
    }
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, &options)) {
        std::fputs("usage: vrxbench_floor [-i] [-d] [-a] [-p] [-v] [--repeat N]\n", stderr);
        return 2;
    }
    if (sqleInitApplicationEnvironment(0, 0, 1, nullptr) != 0) {
        std::fputs("vrxbench_floor: the engine does not start\n", stderr);
        return 1;
    }
    FILE* null = std::fopen("/dev/null", "w");
    if (null == nullptr) {
        std::perror("/dev/null");
        return 1;
    }

    Snapshots snapshots;
    int taken = 0;
    const double takeStart = processSeconds();
    if (!takeAll(options, &snapshots, &taken)) {
        std::fputs("vrxbench_floor: a snapshot could not be taken\n", stderr);
        return 1;
    }
    const double take = processSeconds() - takeStart;

    double fastest = 1e9;
    uint64_t lines = 0;
    for (int i = 0; i < options.repeat; ++i) {
        const double start = processSeconds();
        lines = walk(options, snapshots, null);
        const double spent = processSeconds() - start;
        fastest = spent < fastest ? spent : fastest;
    }
    std::fclose(null);

    const Sizes sizes = sizesOf({&snapshots.instance, &snapshots.database, &snapshots.application,
                                 &snapshots.groups, &snapshots.privateMemory});
    std::printf("snapshots=%d largest=%u pools=%llu take=%.6f walk=%.6f lines=%llu\n", taken,
                sizes.largest, static_cast<unsigned long long>(sizes.pools), take, fastest,
                static_cast<unsigned long long>(lines));
    return 0;
}
