// Logging throughput and the cost of a suppressed log call.
//
// The file benchmarks push messages through a FormattingChannel with the program's default log
// pattern into a FileChannel (rotation and purging as in the built-in defaults), with flushing
// on and off. The suppressed-call benchmarks measure a debug() call on a logger whose level
// drops it, next to a call of an empty function that the compiler may not inline.
#include "Tovra/FileChannel.h"
#include "Tovra/FormattingChannel.h"
#include "Tovra/Logger.h"
#include "Tovra/PatternFormatter.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

using namespace Tovra;

namespace {

const char* const DEFAULT_PATTERN = "%L%Y-%m-%d %H:%M:%S.%i [%p] %s<%I>: %t";

[[gnu::noinline]] void emptyFunction(const char* text) { benchmark::DoNotOptimize(text); }

// Called through a volatile pointer so the compiler can neither inline nor drop the call.
void (*volatile gEmptyFunction)(const char*) = &emptyFunction;

void BM_Baseline_EmptyFunction(benchmark::State& state)
{
    for (auto _ : state) gEmptyFunction("connection established");
}
BENCHMARK(BM_Baseline_EmptyFunction);

void BM_SuppressedCall_Literal(benchmark::State& state)
{
    Logger& logger = Logger::get("Bench.Suppressed");
    logger.setLevel(Message::PRIO_ERROR);
    for (auto _ : state) logger.debug("connection established");
}
BENCHMARK(BM_SuppressedCall_Literal);

void BM_SuppressedCall_String(benchmark::State& state)
{
    Logger& logger = Logger::get("Bench.Suppressed");
    logger.setLevel(Message::PRIO_ERROR);
    const std::string text = "connection established with a text beyond the small-string buffer";
    for (auto _ : state) logger.debug(text);
}
BENCHMARK(BM_SuppressedCall_String);

void BM_SuppressedCall_Pieces(benchmark::State& state)
{
    Logger& logger = Logger::get("Bench.Suppressed");
    logger.setLevel(Message::PRIO_ERROR);
    const int port = 8080;
    for (auto _ : state) logger.debug("listening on port ", port);
}
BENCHMARK(BM_SuppressedCall_Pieces);

void fileChannelBench(benchmark::State& state, bool flush)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tovra-logging-bench";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    AutoPtr<FileChannel> file(new FileChannel((dir / "bench.log").string()));
    file->setProperty("rotation", "1024K");
    file->setProperty("archive", "number");
    file->setProperty("purgeCount", "5");
    file->setProperty("flush", flush ? "true" : "false");
    AutoPtr<FormattingChannel> formatting(new FormattingChannel(new PatternFormatter(DEFAULT_PATTERN), file));
    Logger& logger = Logger::get(flush ? "Bench.File.Flush" : "Bench.File.NoFlush");
    logger.setChannel(formatting);
    logger.setLevel(Message::PRIO_INFORMATION);
    for (auto _ : state) logger.information("connection 42 accepted from 127.0.0.1:50000");
    state.SetItemsProcessed(state.iterations());
    logger.setChannel(nullptr);
    formatting->close();
    std::filesystem::remove_all(dir);
}

void BM_FileChannel_FlushOn(benchmark::State& state) { fileChannelBench(state, true); }
void BM_FileChannel_FlushOff(benchmark::State& state) { fileChannelBench(state, false); }
BENCHMARK(BM_FileChannel_FlushOn)->MinTime(2.0);
BENCHMARK(BM_FileChannel_FlushOff)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
