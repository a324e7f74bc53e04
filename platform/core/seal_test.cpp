/*
 * Checks sealing from both sides: the in-memory round trip through seal_with and unseal_with, and
 * the key file that load_or_create_seal_key makes, reuses or turns away. Each fixture test gets
 * its own temporary folder, removed afterwards, so no key file carries over from one to the next.
 * The round trip builds its bindings by hand, which keeps its results independent of the host;
 * only the last test asks the system for one.
 */
#include "platform/core/seal.h"

#include "platform/core/fake_app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace zonte {
namespace {

namespace fs = std::filesystem;

class SealTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_folder("zonte-seal"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(SealTest, RoundTripAndEveryRefusal) {
  SealKey key = SealKey::random();
  SealBinding me{"machine-a", 1000};
  const std::string secret = R"({"email":"a@b.example","refreshToken":"1//secret"})";
  auto sealed = seal_with(key, me, secret);
  ASSERT_TRUE(sealed.has_value());
  EXPECT_EQ(sealed->find("1//secret"), std::string::npos);
  EXPECT_EQ(unseal_with(key, me, *sealed).value(), secret);
  // Two seals of one text differ (fresh nonce), both open.
  auto again = seal_with(key, me, secret);
  EXPECT_NE(*again, *sealed);
  EXPECT_EQ(unseal_with(key, me, *again).value(), secret);

  // Each of these three changes one input (key, machine id, uid) and keeps the other two, so a
  // refusal can only come from that one.
  EXPECT_EQ(unseal_with(SealKey::random(), me, *sealed).error(), SealError::refused);
  EXPECT_EQ(unseal_with(key, SealBinding{"machine-b", 1000}, *sealed).error(), SealError::refused);
  EXPECT_EQ(unseal_with(key, SealBinding{"machine-a", 1001}, *sealed).error(), SealError::refused);
  // XOR with 0x01 changes the byte whatever its value, so the loop covers version, nonce,
  // ciphertext and tag in turn.
  for (size_t i = 0; i < sealed->size(); ++i) {
    std::string flipped = *sealed;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x01);
    EXPECT_EQ(unseal_with(key, me, flipped).error(), SealError::refused) << "byte " << i;
  }
  EXPECT_EQ(unseal_with(key, me, sealed->substr(0, sealed->size() - 1)).error(), SealError::refused);
  EXPECT_EQ(unseal_with(key, me, "").error(), SealError::refused);
  // Long enough for the 29 bytes of version, nonce and tag, so length alone doesn't rule it out;
  // its first byte is 0x78, not 0x01.
  EXPECT_EQ(unseal_with(key, me, std::string(64, 'x')).error(), SealError::refused);
  // The empty text seals too.
  EXPECT_EQ(unseal_with(key, me, seal_with(key, me, "").value()).value(), "");
}

TEST_F(SealTest, KeyFileIsCreatedPrivatelyOnceAndReused) {
  // The test makes neither "data" nor "app", so the loader has to create the folders as well as
  // the key.
  fs::path key_file = seal_key_path(dir_ / "data" / "app");
  auto first = load_or_create_seal_key(key_file);
  ASSERT_TRUE(first.has_value()) << first.error();
  struct stat st{};
  ASSERT_EQ(::stat(key_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(::stat(key_file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto second = load_or_create_seal_key(key_file);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(first->bytes(), second->bytes());
  // Nothing but the key remains in the folder (no temporary files).
  EXPECT_EQ(std::distance(fs::directory_iterator(key_file.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(SealTest, RacingCreatorsAgreeOnOneKey) {
  fs::path key_file = dir_ / "race" / "seal.key";
  // Sized before the threads start, so each one writes only its own element and no lock is needed.
  std::vector<std::array<uint8_t, 32>> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      auto key = load_or_create_seal_key(key_file);
      if (key) seen[i] = key->bytes();
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& bytes : seen) EXPECT_EQ(bytes, seen[0]);
  // A failed load leaves its element all zero, so eight failures would pass the equality check
  // above; this one catches them.
  EXPECT_NE(seen[0], (std::array<uint8_t, 32>{}));
}

TEST_F(SealTest, UnsafeKeyFilesAreRefused) {
  fs::path good = dir_ / "good.key";
  ASSERT_TRUE(load_or_create_seal_key(good).has_value());

  fs::path group_readable = dir_ / "group.key";
  fs::copy_file(good, group_readable);
  ::chmod(group_readable.c_str(), 0640);
  EXPECT_FALSE(load_or_create_seal_key(group_readable).has_value());

  fs::path short_key = dir_ / "short.key";
  { std::ofstream(short_key) << "too short"; }
  ::chmod(short_key.c_str(), 0600);
  EXPECT_FALSE(load_or_create_seal_key(short_key).has_value());

  // The target is a key file the loader accepts, so the refusal is about the link itself.
  fs::path link = dir_ / "link.key";
  fs::create_symlink(good, link);
  EXPECT_FALSE(load_or_create_seal_key(link).has_value());

  fs::path folder = dir_ / "folder.key";
  fs::create_directory(folder);
  EXPECT_FALSE(load_or_create_seal_key(folder).has_value());

  // A plain blocking open for reading would wait here for a writer and hang the test.
  fs::path fifo = dir_ / "fifo.key";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(load_or_create_seal_key(fifo).has_value());  // refused, not blocked on

  // Giving a file to another user takes root, so other runs skip this case.
  if (::geteuid() == 0) {
    fs::path foreign = dir_ / "foreign.key";
    fs::copy_file(good, foreign);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(load_or_create_seal_key(foreign).has_value());
  }

  // A refused key is never replaced by a fresh one (that would orphan every sealed entry).
  EXPECT_EQ(fs::file_size(group_readable), 32u);
}

TEST(SealBinding, CurrentNamesThisUser) {
  auto binding = SealBinding::current();
  EXPECT_EQ(binding.uid, static_cast<uint32_t>(::geteuid()));
}

}  // namespace
}  // namespace zonte
