/*
 * Drives the sign-in watcher by notifying a LoginState by hand and reads the control queue with
 * its non-waiting check, so the io_context never has to run.
 */
#include "ai/live_sign_in.h"

#include "login/state.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace zonte::ai {
namespace {

using nlohmann::json;

TEST(LiveSignIn, OnlyASignedInStatusReachesTheOwnerUntilTheWatcherIsRemoved) {
  boost::asio::io_context io;
  login::LoginState login;
  auto [tx, rx] = unbounded_queue<OwnerControl>(io.get_executor());
  auto remove = follow_sign_in(login, std::move(tx));
  // Near misses, each wrong in one way: another status, wrong case, a bare string, another key,
  // and an array around the right word. One look afterwards covers all five, since any that passed
  // would still be queued.
  for (const json& status : {json{{"status", "needsSignIn"}}, json{{"status", "SignedIn"}}, json("signedIn"),
                             json{{"state", "signedIn"}}, json{{"status", json::array({"signedIn"})}}}) {
    login.notify_watchers(status);
  }
  std::optional<OwnerControl> got;
  EXPECT_EQ(rx.try_receive(got), QueueLook::Empty);
  login.notify_watchers(json{{"status", "signedIn"}, {"email", "a@b.example"}});
  EXPECT_EQ(rx.try_receive(got), QueueLook::Item);
  EXPECT_EQ(got, OwnerControl::SignInBack);
  remove();
  login.notify_watchers(json{{"status", "signedIn"}});
  got.reset();
  // The watcher held the only sender: removing it closes the channel, which the owner reads as Stop.
  EXPECT_EQ(rx.try_receive(got), QueueLook::Closed);
}

}  // namespace
}  // namespace zonte::ai
