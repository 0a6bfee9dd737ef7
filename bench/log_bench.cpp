// The cost of one log record and of one output line, from the call to the
// write: the RPC server prints trace lines for every request. Plain texts are
// what the program writes nearly always; the others hold text from outside.
// Run with standard output and standard error sent elsewhere (/dev/null) and
// the figures to --benchmark_out.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/log.hpp"
#include "platform/log_text.hpp"

namespace {

constexpr const char* kTarget = "orvochain_fullnode_wallet::rpc";
const std::string kAddress = "0x00000000000000000000000000000000000000ab";
// A peer's text as a caller shows it: quoted, escaped and cut.
const std::string kOutside = orvo_platform::log_text(std::string(150, 'x') + "\n\x1b[2J\xc2\x9b" + std::string(150, 'y'));

void configure() { orvo_log::init("", orvo_log::Style::never); }

void BM_Record_Plain(benchmark::State& state) {
  configure();
  for (auto _ : state) orvo_log::info(kTarget, "🔍 get_balance({}): returning balance={}", kAddress, 1000);
}
BENCHMARK(BM_Record_Plain);

void BM_Record_EscapedByTheCaller(benchmark::State& state) {
  configure();
  for (auto _ : state) orvo_log::warn(kTarget, "⚠️ Failed to sync with {}: {}", "http://127.0.0.1:12345", kOutside);
}
BENCHMARK(BM_Record_EscapedByTheCaller);

void BM_Record_RawControls(benchmark::State& state) {
  configure();
  const std::string raw = "invalid type: string \"\xc2\x9b\x7f" + std::string(40, 'z') + "\", expected u64";
  for (auto _ : state) orvo_log::warn(kTarget, "⚠️ Failed to sync with {}: {}", "http://127.0.0.1:12345", raw);
}
BENCHMARK(BM_Record_RawControls);

void BM_Line_Plain(benchmark::State& state) {
  configure();
  for (auto _ : state) orvo_log::println("🔍 get_balance({}): returning balance={}", kAddress, 1000);
}
BENCHMARK(BM_Line_Plain);

void BM_Line_RawControls(benchmark::State& state) {
  configure();
  const std::string raw = std::string(40, 'z') + "\n\xc2\x9b\x7f";
  for (auto _ : state) orvo_log::println("🔍 get_balance({}): invalid address format, returning 0", raw);
}
BENCHMARK(BM_Line_RawControls);

}  // namespace
