// vrxbench_live: the live view's refresh against one JSON sample of the same
// instance (VRX_INSTANCE_DIR). A refresh is what the view does every few
// seconds without the terminal's drawing: a sample into the store, the
// model's update, and the screen of one page composed. Prints the best of
// `rounds` of each, in seconds, as "live S json S".
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "cli/formats.h"
#include "live/liveModel.h"
#include "live/liveScreen.h"
#include "output/textOut.h"
#include "sample/collect.h"
#include "session/mtrkSession.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Work>
double best(int rounds, Work work) {
    double fastest = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        if (!work())
            std::exit(1);
        fastest = std::min(fastest, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return fastest;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace memstat;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (mtrkBeginRun(0) != 0)
        return 1;
    const Selection all;
    // The JSON samples first and on their own, so that the process's peak
    // memory is the larger of the two, not their sum.
    double sample = 0;
    {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        PoolNames names;
        TextOut out;
        WriteOptions json;
        json.format = Format::Json;
        const auto writer = makeWriter(json, out, names);
        sample = best(rounds, [&] {
            out.reset(null);
            return collectSample(all, *writer).status == 0 && out.flush();
        });
        ::close(null);
    }
    LiveModel model;
    LiveState state;
    const double live = best(rounds, [&] {
        if (collectSample(all, model.next()).status != 0)
            return false;
        model.update();
        return composeScreen(model, state, 120, 40).size() == 40;
    });
    std::printf("live %.3f json %.3f\n", live, sample);
    return mtrkEndRun(0, mtrkExplainStatus) == 0 ? 0 : 1;
}
