// Centers of rotation: the project's computation against the literal
// evaluation of the formulas (every triangle, every bone pair), on the show's
// goblin and on skinned tubes of character size. Prints speeds and whether the outputs agree bit for
// bit, and the speed-up of all cores over one thread. Each figure is the
// best of repeated, interleaved runs over about two seconds, and the
// machine's load is printed beside them: other work on the machine takes
// cores from the all-cores runs.
// Usage (from build/runtime): cor_benchmark [reference vertices of the goblin] [... of the 5k mesh]
//        [... of the 20k mesh] [goblin model file]
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <future>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <assimp/scene.h>
#include <fmt/core.h>

#include "CoR/CoRCalculator.hpp"
#include "CoR/CoRReference.hpp"
#include "CoR/CoRSearch.hpp"
#include "NewModel/CoRCache.hpp"
#include "lmr/model.hpp"
#include "skinned_tube.hpp"

namespace {

using Centers = std::vector<glm::vec3>;
using Clock = std::chrono::steady_clock;

struct MeshSetup {
    std::string name;
    bench::SkinnedTube mesh;
    std::uint32_t referenceVertices;
    int runs;
};

// The show's goblin, read from the generated model as the program reads it:
// its first mesh's streams, and the weights the cache computes them from.
bool loadGoblin(const std::string& path, bench::SkinnedTube& goblin) {
    try {
        const auto model = lmr::model_t::load_from_file(path);
        goblin.positions = model->positions_for_mesh(0);
        goblin.indices = model->indices_for_mesh(0);
        goblin.boneCount = model->scene()->mMeshes[0]->mNumBones;
        goblin.weights =
            kav::coRWeightsFromInfluences(static_cast<std::int32_t>(goblin.boneCount), model->bone_indices_for_mesh(0),
                                          model->bone_weights_for_mesh(0));
        return true;
    } catch (const std::exception& error) {
        fmt::print("(the goblin '{}' could not be read: {}; run from build/runtime or name its file)\n\n", path,
                   error.what());
        return false;
    }
}

template <typename F> double seconds(F&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The processor time of all the process's threads so far.
double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto toSeconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
    };
    return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

// Processor seconds the whole machine has spent busy so far, from the
// kernel's counters; negative where they cannot be read.
double machineBusySeconds() {
    std::ifstream stat("/proc/stat");
    std::string cpu;
    std::uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    if (!(stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal) || cpu != "cpu") {
        return -1.0;
    }
    return static_cast<double>(user + nice + system + irq + softirq + steal) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Timings {
    double single = 0.0;   // seconds of the fastest one-thread run
    double parallel = 0.0; // seconds of the fastest all-cores run
    double cores = 0.0;    // processor time over wall time of the all-cores runs
    double others = 0.0;   // cores that other programs kept busy meanwhile; negative when unknown
};

// The fastest one-thread and all-cores runs. The machine may be busy with
// other work, so both are repeated, interleaved, for at least `runs`
// one-thread runs and about two seconds: after each one-thread run come as
// many all-cores runs as take as long. Both figures see the same load, for
// the same time.
template <typename Single, typename Parallel> Timings best(int runs, Single&& single, Parallel&& parallel) {
    constexpr double budget = 2.0;
    Timings timings{.single = std::numeric_limits<double>::max(), .parallel = std::numeric_limits<double>::max()};
    double parallelWall = 0.0;
    double parallelProcessor = 0.0;
    double machineProcessor = 0.0;
    const auto start = Clock::now();
    for (int k = 0; k < runs || std::chrono::duration<double>(Clock::now() - start).count() < budget; ++k) {
        const double singleTime = seconds(single);
        timings.single = std::min(timings.single, singleTime);
        const double processorStart = processorSeconds();
        const double machineStart = machineBusySeconds();
        for (double spent = 0.0; spent < singleTime;) {
            const double parallelTime = seconds(parallel);
            timings.parallel = std::min(timings.parallel, parallelTime);
            spent += parallelTime;
            parallelWall += parallelTime;
        }
        parallelProcessor += processorSeconds() - processorStart;
        machineProcessor += machineStart < 0.0 ? 0.0 : machineBusySeconds() - machineStart;
    }
    timings.cores = parallelProcessor / parallelWall;
    timings.others =
        machineProcessor > 0.0 ? std::max(0.0, (machineProcessor - parallelProcessor) / parallelWall) : -1.0;
    return timings;
}

double loadAverage() {
    double load = 0.0;
    return getloadavg(&load, 1) == 1 ? load : -1.0;
}

bool sameBits(const glm::vec3& a, const glm::vec3& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// True when the computed centers of the listed vertices equal the reference's.
bool agreesOnSubset(const Centers& computed, const std::vector<std::uint32_t>& subset, const Centers& reference) {
    for (std::size_t k = 0; k < subset.size(); ++k) {
        if (!sameBits(computed[subset[k]], reference[k])) {
            return false;
        }
    }
    return true;
}

bool agreesEverywhere(const Centers& a, const Centers& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(glm::vec3)) == 0;
}

double averageInfluences(const kav::CoRMesh& mesh) {
    std::size_t weighted = 0;
    for (const auto& w : mesh.weights) {
        for (const float x : w) {
            weighted += x != 0.0f ? 1 : 0;
        }
    }
    return static_cast<double>(weighted) / static_cast<double>(mesh.weights.size());
}

void printRow(const std::string& method, std::size_t vertices, double time, double referenceRate,
              const std::string& bitwise) {
    const double rate = static_cast<double>(vertices) / time;
    fmt::print("  {:<28} {:>9} {:>10.3f} {:>13.1f} {:>10.0f}x  {}\n", method, vertices, time, rate,
               rate / referenceRate, bitwise);
}

void run(const MeshSetup& setup) {
    const bench::SkinnedTube& tube = setup.mesh;
    kav::CoRCalculator calculator;
    kav::CoRMesh mesh;
    const double buildTime =
        seconds([&] { mesh = calculator.buildCoRMesh(tube.positions, tube.indices, tube.weights, 0.1f); });
    const auto vertexCount = static_cast<std::uint32_t>(mesh.positions.size());

    fmt::print("{}: {} vertices, {} triangles, {} bones, {:.2f} influences per vertex on average "
               "(mesh built in {:.3f} s)\n",
               setup.name, vertexCount, mesh.triangles.size(), tube.boneCount, averageInfluences(mesh), buildTime);
    fmt::print("  {:<28} {:>9} {:>10} {:>13} {:>11}  {}\n", "method", "vertices", "seconds", "vertices/s", "ratio",
               "output");

    // Evenly spread vertices, so that every part of the tube is compared.
    std::vector<std::uint32_t> subset;
    // At least one vertex, so that "identical" always rests on a comparison.
    const std::uint32_t count = std::min(std::max(setup.referenceVertices, 1u), vertexCount);
    for (std::uint32_t k = 0; k < count; ++k) {
        subset.push_back(static_cast<std::uint32_t>(std::uint64_t{k} * vertexCount / count));
    }
    Centers reference;
    const double referenceTime = seconds([&] { reference = kav::referenceCoRs(subset, mesh, calculator.sigma); });
    const double referenceRate = static_cast<double>(subset.size()) / referenceTime;
    printRow("reference, 1 thread", subset.size(), referenceTime, referenceRate, "(yardstick)");

    Centers single(vertexCount);
    Centers parallel;
    const double loadBefore = loadAverage();
    const Timings timings = best(
        setup.runs, [&] { calculator.calculateCoRsInRange(0, vertexCount, mesh, single); },
        [&] {
            std::promise<Centers> received;
            calculator.calculateCoRsAsync(mesh, [&](Centers& centers) { received.set_value(centers); });
            parallel = received.get_future().get();
            calculator.waitForCompletion();
        });
    const double singleTime = timings.single;
    const double parallelTime = timings.parallel;
    printRow("project, 1 thread", vertexCount, singleTime, referenceRate,
             agreesOnSubset(single, subset, reference) ? "bitwise identical to reference" : "DIFFERS from reference");

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    bool serial = false;
    std::uint64_t work = 0;
    if (vertexCount < kav::coRMeasuredVertexLimit) {
        const kav::cor::MeshView view(mesh);
        work = kav::cor::searchWork(view, kav::cor::TriangleIndex(view), std::numeric_limits<std::uint64_t>::max());
        serial = work < kav::coRSerialSearchLimit;
    }
    const bool parallelAgrees = agreesOnSubset(parallel, subset, reference) && agreesEverywhere(parallel, single);
    if (vertexCount < kav::coRMeasuredVertexLimit) {
        fmt::print("  search bound {} (below {} the computation stays on one thread)\n", work,
                   kav::coRSerialSearchLimit);
    }
    printRow(serial ? std::string("project, async (own thread)") : fmt::format("project, async, {} cores", cores),
             vertexCount, parallelTime, referenceRate,
             parallelAgrees ? "bitwise identical to reference and 1 thread" : "DIFFERS");
    if (serial) {
        fmt::print("  the short search runs on the computing task's thread: 1 thread {:.4f} s | async {:.4f} s (the "
                   "task's start and the copy of the mesh)\n",
                   singleTime, parallelTime);
    } else {
        fmt::print("  1 thread {:.4f} s | {} cores {:.4f} s | all cores {:.1f}x faster than 1 thread "
                   "(goal at least 0.7 x cores = {:.1f}x, and never below 1x)\n",
                   singleTime, cores, parallelTime, singleTime / parallelTime, 0.7 * cores);
    }
    fmt::print("  machine: the all-cores runs kept {:.1f} of {} cores busy on average", timings.cores, cores);
    if (timings.others >= 0.0) {
        fmt::print(", other programs {:.1f} meanwhile", timings.others);
    }
    fmt::print(" (load average {:.1f} before, {:.1f} after)\n", loadBefore, loadAverage());
    fmt::print("  reference for the whole mesh would take about {:.0f} s on one thread\n\n",
               static_cast<double>(vertexCount) / referenceRate);
}

// The time of the first computation that uses the pool of workers, which
// starts the pool's threads, beside the next one.
void firstParallelCall(const bench::SkinnedTube& tube) {
    kav::CoRCalculator calculator;
    const kav::CoRMesh mesh = calculator.buildCoRMesh(tube.positions, tube.indices, tube.weights, 0.1f);
    const auto once = [&] {
        return seconds([&] {
            calculator.calculateCoRsAsync(mesh, {});
            calculator.waitForCompletion();
        });
    };
    const double first = once();
    const double second = once();
    fmt::print("first computation on the pool ({} vertices): {:.4f} s, the next {:.4f} s (starting the pool: "
               "about {:.4f} s)\n\n",
               mesh.positions.size(), first, second, first - second);
}

} // namespace

int main(int argc, char** argv) {
    const auto argument = [&](int index, std::uint32_t fallback) {
        return argc > index ? static_cast<std::uint32_t>(std::strtoul(argv[index], nullptr, 10)) : fallback;
    };
    const std::string goblinPath = argc > 4 ? argv[4] : "models/bone_testing/goblin.dae";
    // Usage: cor_benchmark [reference vertices of the goblin] [... of the 5k mesh] [... of the 20k mesh] [goblin file]
    const bench::SkinnedTube tube5k = bench::makeSkinnedTube(100, 50, 40);
    firstParallelCall(tube5k);
    bench::SkinnedTube goblin;
    if (loadGoblin(goblinPath, goblin)) {
        run({"goblin (the show's)", std::move(goblin), argument(1, 96), 9});
    }
    // A tube of the goblin's size, but with almost no two vertices alike: far more work per vertex.
    run({"tube 2k", bench::makeSkinnedTube(40, 50, 24), argument(1, 96), 9});
    run({"tube 5k", tube5k, argument(2, 48), 5});
    run({"tube 20k", bench::makeSkinnedTube(200, 100, 60), argument(3, 8), 2});
    return 0;
}
