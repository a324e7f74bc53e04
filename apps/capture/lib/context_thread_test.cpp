/*
 * Checks the three outcomes of building the context on a separate thread: a context, an exception
 * turned into one line of text, and a thread that cannot start. Two of the generators record what
 * happened through captured references. The tests can read those afterwards because the builder
 * joins the thread before it returns.
 */
#include "apps/capture/lib/context_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <limits>
#include <thread>

namespace zonte::capture {
namespace {

TEST(ContextThread, BuildsOnceOnItsOwnEightMebibyteThread) {
  int calls = 0;
  std::size_t stack = 0;
  std::thread::id where;
  auto built = build_context_on_thread({}, [&](webview::AssetSet assets) {
    ++calls;
    where = std::this_thread::get_id();
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    // Deep frames must fit: 4 MiB of locals would overflow the main thread's stack on many systems.
    volatile char deep[4 * 1024 * 1024];
    // Writing both ends of the array touches stack 4 MiB apart, half of the 8,388,608 bytes asked
    // for; volatile keeps the writes from being optimized away.
    deep[0] = 1;
    deep[sizeof deep - 1] = deep[0];
    return generated_context(std::move(assets));
  });
  ASSERT_TRUE(built);
  EXPECT_EQ(calls, 1);
  EXPECT_NE(where, std::this_thread::get_id());
  EXPECT_GE(stack, context_stack_bytes);
  EXPECT_EQ(built->windows.at(0).label, "main");
}

TEST(ContextThread, APanicBecomesOneLine) {
  auto built = build_context_on_thread({}, [](webview::AssetSet) -> AppContext { throw std::runtime_error("bad pubkey"); });
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().kind, ContextThreadFailure::Kind::panicked);
  EXPECT_EQ(built.error().line, "creating the generated application context panicked: bad pubkey");
}

TEST(ContextThread, AThreadThatCannotStartIsReported) {
  bool ran = false;
  auto built = build_context_on_thread(
      {}, [&](webview::AssetSet a) { ran = true; return generated_context(std::move(a)); },
      std::numeric_limits<std::size_t>::max() / 2);
  ASSERT_FALSE(built);
  EXPECT_FALSE(ran);
  EXPECT_EQ(built.error().kind, ContextThreadFailure::Kind::thread_not_created);
  EXPECT_TRUE(built.error().line.starts_with("unable to create thread with 8MiB stack")) << built.error().line;
}

}  // namespace
}  // namespace zonte::capture
