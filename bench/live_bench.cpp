// Live transcription's per-parcel costs: the intake of one 3,200-byte parcel (check, decode,
// queue, wake) and the leg policy's work per 100 ms chunk and per tick, with the allocations of
// each counted. Prints figures; asserts nothing about time.
#include "ai/live_handle.h"
#include "ai/live_intake.h"
#include "ai/live_policy.h"

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace {
// Counts calls from whichever thread allocates. Relaxed order is enough because the number guards
// no other data.
std::atomic<std::uint64_t> g_allocations{0};
}  // namespace

// Replaces the global operator new for the whole program, so allocations inside the library code
// under test are counted too. A request for 0 bytes asks malloc for 1, because malloc(0) may
// return null and that would be taken for a lack of memory.
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so both forms of delete must hand it to
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace zonte::ai;
using Clock = std::chrono::steady_clock;

// Runs body with the round number 0 to rounds - 1 and prints averages per round: 400,000
// allocations over 200,000 rounds show as 2.00. The rounds must be above zero, since both figures
// are divided by them.
template <class F>
void measure(const char* name, int rounds, F&& body) {
  const auto allocations_before = g_allocations.load();
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) body(i);
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  const double allocs = static_cast<double>(g_allocations.load() - allocations_before) / rounds;
  std::printf("%-44s %10.0f ns   %5.2f allocations\n", name, ns / rounds, allocs);
}

}  // namespace

// Argument: the number of rounds per figure (default 200,000; CI runs a tiny count).
int main(int argc, char** argv) {
  // atoi yields 0 for text that is not a number, and max then turns that into one round, which
  // keeps the divisions in measure valid.
  const int kRounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200'000;
  std::string body(kParcelBytes, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 37) & 0xff);

  // main never runs this context; it just supplies the executor that the handle needs.
  boost::asio::io_context io;
  LiveSessionState live;
  const LiveLeg legs[] = {LiveLeg::You, LiveLeg::Them};
  auto made = new_live_handle(io.get_executor(), legs);
  // The handle moves into the session state, while made.ends stays here so that the drop counters
  // can be read after the run.
  live.swap_in(std::move(made.handle));

  std::printf("per parcel of %zu bytes, %d rounds\n", kParcelBytes, kRounds);
  measure("intake: parse (decode 1,600 samples)", kRounds, [&](int) {
    auto parcel = parse_live_audio("you", body);
    if (!parcel) std::abort();
  });
  // Even rounds feed one side and odd rounds the other. At 200,000 rounds each side gets 100,000
  // parcels of 100 ms, far beyond the 10 s kept, so nearly all rounds meet a full queue.
  measure("intake: parse + queue + wake (queue full)", kRounds, [&](int i) {
    auto parcel = parse_live_audio(i % 2 == 0 ? "you" : "them", body);
    if (!parcel || !push_live_audio(live, parcel->leg, std::move(parcel->chunk))) std::abort();
  });
  std::printf("  dropped to keep 10 s per side: you %llu, them %llu\n",
              static_cast<unsigned long long>(made.ends.you_audio->dropped()),
              static_cast<unsigned long long>(made.ends.them_audio->dropped()));

  AudioChunk speech(kParcelSamples), quiet(kParcelSamples, 3);
  for (std::size_t i = 0; i < speech.size(); ++i) speech[i] = static_cast<std::int16_t>((i % 2 == 0) ? 2000 : -2000);
  LegState leg(kAzurePolicy);
  policy_session_opened(leg, 0);
  LiveMs now = 0;
  // One chunk in five is quiet and the others are loud, so the figure mixes both cases. The time
  // moves on 100 ms per chunk, as it would with live audio, and more than two actions from one
  // chunk aborts the run.
  measure("policy: audio chunk (speech/quiet mix)", kRounds, [&](int i) {
    now += 100;
    auto actions = policy_audio_chunk(leg, 1, now, i % 5 == 0 ? quiet : speech);
    if (actions.size() > 2) std::abort();
  });
  measure("policy: tick (watchdog checks)", kRounds, [&](int) {
    now += 100;
    // now carries on from the previous figure, and the remainder keeps the tick time below
    // 1,000,000 ms. After 200,000 chunks now is 20,000,000, so the first tick is given 100.
    auto actions = policy_tick(leg, now % 1'000'000, LiveMs{0});
    if (actions.size() > 2) std::abort();
  });
  return 0;
}
