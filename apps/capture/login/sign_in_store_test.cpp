/*
 * Runs the store, and the login and account records kept in it, against real files in the folders
 * of a FakeApp. Most tests share a fixture whose store is already set up, and they look both
 * through the store and directly at the files, to check names, modes and leftovers. The two tests
 * at the end do without the fixture because they need a store that is not yet set. The very last
 * one uses the process-wide store, which can be set only once per process, so it relies on no
 * earlier test having done so.
 */
#include "login/sign_in_store.h"
#include "login/stored_records.h"

#include "platform/core/fake_app.h"
#include "platform/core/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace zonte::login {
namespace {

namespace fs = std::filesystem;

// Spelled out instead of built with entry_file_name, so a change to the naming scheme, which would
// orphan saved entries, makes these tests fail.
const std::string kGoogleEntry = "com.quorvane.zonte.open.login--google-cloud.bin";

// GoogleTest builds a new fixture for each test, so each gets its own app folders and a store
// whose one-time init is still unused.
class SignInStoreTest : public ::testing::Test {
 protected:
  // Only paths are set here; the store folder itself is not created, and several tests check that
  // it stays absent.
  void SetUp() override {
    folder_ = app_.folders().app_config / "saved-sign-in";
    sealing_ = Sealing::for_user(app_.folders().app_data);
    store_.init(folder_, sealing_);
  }
  // Sorted because directory iteration has no fixed order. The iterator throws when the folder is
  // missing, so call this only after something has been written.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder_)) found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }
  // Writes past the sealing and the temporary file, replacing what the file held, to plant damaged
  // entries and leftovers.
  void put_raw(const std::string& name, const std::string& bytes) {
    fs::create_directories(folder_);
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
  }

  FakeApp app_;
  fs::path folder_;
  Sealing sealing_;
  SignInStore store_;
  // The name has a two-byte UTF-8 letter and the token has slashes, both of which must come
  // through the record text unescaped.
  const StoredLogin login_{"ada@acme.example", "Ada L\xC3\xB6vel", "1//refresh-secret"};
};

// Two writes of one entry at the same moment: each goes through a temporary file of its own, so
// the entry is always one of the two complete values (a shared temporary name left entries that
// no longer unsealed).
TEST_F(SignInStoreTest, ConcurrentWritesOfOneEntryNeverMixTheirBytes) {
  for (int round = 0; round < 300; ++round) {
    // The values differ in length and in fill letter, so a mixed or cut-off entry can equal
    // neither of them.
    const std::string a = "token-a-" + std::to_string(round) + std::string(2000, 'a');
    const std::string b = "token-b-" + std::to_string(round) + std::string(3000, 'b');
    std::atomic<int> ready{0};
    auto writer = [&](const std::string& value) {
      ready.fetch_add(1);
      // Each writer counts itself in and spins until both have arrived, so the two writes start as
      // close together as possible. The counter is new in each round.
      while (ready.load() < 2) {
      }
      EXPECT_TRUE(store_.put_store_entry(kStoreService, "gateway", value).has_value());
    };
    std::thread first(writer, a);
    std::thread second(writer, b);
    first.join();
    second.join();
    auto read = store_.read_store_entry(kStoreService, "gateway");
    ASSERT_TRUE(read.has_value()) << "round " << round << ": " << read.error();
    ASSERT_TRUE(read->has_value());
    EXPECT_TRUE(**read == a || **read == b) << "round " << round;
  }
  // After 300 rounds of two writes, not one of the 600 temporary files may remain.
  for (const auto& name : names()) EXPECT_FALSE(name.ends_with(".tmp")) << name;
}

TEST_F(SignInStoreTest, MissingEntryOrFolderIsNoEntry) {
  // A missing entry is a success that holds an empty optional, not an error; the outer and inner
  // checks tell the two apart.
  auto read = read_stored_login(store_, kGoogleAccount);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, std::nullopt);
  EXPECT_FALSE(fs::exists(folder_));  // reading creates nothing
  EXPECT_EQ(read_stored_account(store_).value(), std::nullopt);
}

TEST_F(SignInStoreTest, SaveReadReplaceAndKeepOthers) {
  ASSERT_TRUE(save_stored_login(store_, kGoogleAccount, login_).has_value());
  ASSERT_TRUE(save_stored_account(store_, {"https://api.acme.example", "zonte_ak_secret"}).has_value());
  EXPECT_EQ(read_stored_login(store_, kGoogleAccount).value(), login_);
  EXPECT_EQ(read_stored_account(store_).value(), (StoredAccount{"https://api.acme.example", "zonte_ak_secret"}));
  // An account that was never saved reads as empty even though the folder now exists and holds
  // others.
  EXPECT_EQ(read_stored_login(store_, kMicrosoftAccount).value(), std::nullopt);

  StoredLogin rotated{"ada@acme.example", "Ada", "1//rotated"};
  ASSERT_TRUE(save_stored_login(store_, kGoogleAccount, rotated).has_value());
  EXPECT_EQ(read_stored_login(store_, kGoogleAccount).value(), rotated);
  // Three saves but two files: the rotated login replaced the first one in place.
  EXPECT_EQ(names(), (std::vector<std::string>{kGoogleEntry, "com.quorvane.zonte.open.login--zonte-account.bin"}));

  // Files are private and hold no clear text.
  struct stat st{};
  ASSERT_EQ(::stat((folder_ / kGoogleEntry).c_str(), &st), 0);
  // The mask drops the file type bits and leaves only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::ifstream in(folder_ / kGoogleEntry, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Searches for parts of the latest login, the one the file now holds; a find on the older token
  // would prove nothing.
  EXPECT_EQ(bytes.find("rotated"), std::string::npos);
  EXPECT_EQ(bytes.find("ada@"), std::string::npos);
}

TEST_F(SignInStoreTest, RecordsAreWrittenCompactInOrder) {
  EXPECT_EQ(stored_login_text(login_),
            "{\"email\":\"ada@acme.example\",\"name\":\"Ada L\xC3\xB6vel\",\"refreshToken\":\"1//refresh-secret\"}");
  // Sorted by name, "key" would come before "server", so these two checks show that a record keeps
  // its own member order, both as text and as JSON.
  EXPECT_EQ(stored_account_text({"https://s.example", "k"}), R"({"server":"https://s.example","key":"k"})");
  EXPECT_EQ(stored_account_json({"https://s.example", "k"}).dump(), R"({"server":"https://s.example","key":"k"})");
}

TEST_F(SignInStoreTest, RecordReadingIsStrict) {
  // Member order, unknown members and outer spaces are accepted. A missing, repeated or null
  // member, text after the object, a byte order mark, another JSON type and plain or empty text
  // are not.
  struct Case {
    std::string text;
    bool readable;
  };
  const Case cases[] = {
      {R"({"email":"e","name":"n","refreshToken":"r"})", true},
      {R"( {"refreshToken":"r","extra":[1,{"x":null}],"name":"n","email":"e"} )", true},
      {R"({"email":"e","refreshToken":"r"})", false},
      {R"({"email":"e","name":"n","refreshToken":"r","name":"m"})", false},
      {R"({"email":"e","name":null,"refreshToken":"r"})", false},
      {R"({"email":"e","name":"n","refreshToken":"r"} x)", false},
      {"\xEF\xBB\xBF{\"email\":\"e\",\"name\":\"n\",\"refreshToken\":\"r\"}", false},
      {R"(["e","n","r"])", false},
      {"refresh", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same entry and seals properly, so a failure here can come only from
    // reading the record, never from unsealing.
    ASSERT_TRUE(store_.put_store_entry(kStoreService, kGoogleAccount, c.text).has_value());
    auto read = read_stored_login(store_, kGoogleAccount);
    if (c.readable) {
      ASSERT_TRUE(read.has_value()) << c.text;
      // The first star opens the expected, the second the optional inside it.
      EXPECT_EQ(**read, (StoredLogin{"e", "n", "r"}));
    } else {
      // A record that unseals but does not parse has its own error, distinct from
      // kStoreUnreadable.
      EXPECT_EQ(read.error(), kLoginUnreadable) << c.text;
    }
  }
  // The account record is as strict: without "key" it is unreadable.
  ASSERT_TRUE(store_.put_store_entry(kStoreService, kZonteAccount, R"({"server":"s"})").has_value());
  EXPECT_EQ(read_stored_account(store_).error(), kAccountUnreadable);
}

TEST_F(SignInStoreTest, ForeignOrDamagedEntriesAreUnreadable) {
  // Random bytes.
  put_raw(kGoogleEntry, std::string("\x01garbage-that-is-long-enough-to-be-a-blob", 40));
  EXPECT_EQ(read_stored_login(store_, kGoogleAccount).error(), kStoreUnreadable);

  // Sealed under another user's key, then copied here.
  FakeApp other;
  SignInStore other_store;
  // Both stores bind to the same user and machine, so the key file is all that differs.
  other_store.init(other.folders().app_config / "saved-sign-in", Sealing::for_user(other.folders().app_data));
  ASSERT_TRUE(save_stored_login(other_store, kGoogleAccount, login_).has_value());
  fs::create_directories(folder_);
  fs::copy_file(other.folders().app_config / "saved-sign-in" / kGoogleEntry, folder_ / kGoogleEntry,
                fs::copy_options::overwrite_existing);
  EXPECT_EQ(read_stored_login(store_, kGoogleAccount).error(), kStoreUnreadable);

  // Same key, another machine or uid.
  SignInStore moved;
  Sealing elsewhere = sealing_;
  // Only the machine id changes; key file and folder stay the same, which shows that the binding
  // alone is enough to make an entry unreadable.
  elsewhere.binding.machine_id += "-other";
  moved.init(folder_, elsewhere);
  ASSERT_TRUE(save_stored_login(store_, kGoogleAccount, login_).has_value());
  EXPECT_EQ(read_stored_login(moved, kGoogleAccount).error(), kStoreUnreadable);

  // One flipped byte.
  std::string bytes;
  {
    std::ifstream in(folder_ / kGoogleEntry, std::ios::binary);
    bytes.assign((std::istreambuf_iterator<char>(in)), {});
  }
  // The XOR changes exactly one bit, so the byte is sure to differ while the length stays the
  // same.
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
  put_raw(kGoogleEntry, bytes);
  EXPECT_EQ(read_stored_login(store_, kGoogleAccount).error(), kStoreUnreadable);
  // The unreadable entry stays until overwritten.
  EXPECT_TRUE(fs::exists(folder_ / kGoogleEntry));
  // A write never reads the old entry, so saving again is the way out of a damaged one.
  ASSERT_TRUE(save_stored_login(store_, kGoogleAccount, login_).has_value());
  EXPECT_EQ(read_stored_login(store_, kGoogleAccount).value(), login_);
}

// Once the group may read the key file, the key is turned down in both directions: a new save
// cannot seal, and an entry saved earlier reads as unreadable although its own bytes have not
// changed.
TEST_F(SignInStoreTest, UnsafeKeyFileRefusesToSeal) {
  ASSERT_TRUE(save_stored_login(store_, kGoogleAccount, login_).has_value());
  ::chmod(sealing_.key_file.c_str(), 0640);
  EXPECT_EQ(save_stored_login(store_, kMicrosoftAccount, login_).error(), kStoreCannotSeal);
  // Sealing failed before any file was opened, so no partial entry appears.
  EXPECT_FALSE(fs::exists(folder_ / "com.quorvane.zonte.open.login--microsoft-cloud.bin"));
  EXPECT_EQ(read_stored_login(store_, kGoogleAccount).error(), kStoreUnreadable);
}

TEST_F(SignInStoreTest, TooLargeIsRefusedBeforeSealing) {
  char byte = 'x';
  // Only one byte stands behind this view, so the size check in seal_bytes has to stay ahead of
  // anything that walks over the text.
  std::string_view huge(&byte, size_t{1} << 32);  // never read: the size alone is refused
  EXPECT_EQ(seal_bytes(sealing_, huge).error(), kStoreTooLarge);
  EXPECT_EQ(store_.put_store_entry(kStoreService, kGoogleAccount, huge).error(), kStoreTooLarge);
  // The refusal comes before the folder would be made.
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(SignInStoreTest, FailedWritesKeepTheOldEntryAndLeaveNoTemp) {
  ASSERT_TRUE(save_stored_login(store_, kGoogleAccount, login_).has_value());
  // A leftover with the process's plain temporary name (an older build's) is neither used nor
  // in the way: every write makes a temporary file of its own.
  fs::path leftover = folder_ / ("com.quorvane.zonte.open.login--google-cloud." + std::to_string(::getpid()) + ".tmp");
  // The leftover is a folder with something in it, so a write that tried to use exactly this name
  // would fail; the save below succeeds only because its temporary name differs.
  fs::create_directories(leftover / "x");
  EXPECT_TRUE(save_stored_login(store_, kGoogleAccount, {"x", "y", "z"}).has_value());
  EXPECT_EQ(read_stored_login(store_, kGoogleAccount).value(), (StoredLogin{"x", "y", "z"}));
  ASSERT_TRUE(save_stored_login(store_, kGoogleAccount, login_).has_value());
  // Must go before the check further down that no name ends in ".tmp".
  fs::remove_all(leftover);

  // The entry's name is taken by a folder: the rename fails and the temporary file goes.
  fs::create_directories(folder_ / "com.quorvane.zonte.open.login--microsoft-cloud.bin" / "x");
  auto failed = save_stored_login(store_, kMicrosoftAccount, login_);
  ASSERT_FALSE(failed.has_value());
  // Only the store's own prefix is compared; the rest is the system's reason.
  EXPECT_TRUE(failed.error().starts_with("saved sign-in: ")) << failed.error();
  for (const auto& name : names()) EXPECT_FALSE(name.ends_with(".tmp")) << name;

  // The store folder cannot be made.
  FakeApp other;
  fs::create_directories(other.folders().app_config);
  // A plain file sits where the folder should be. The write fails when it makes the folder.
  std::ofstream(other.folders().app_config / "saved-sign-in") << "a file";
  SignInStore broken;
  broken.init(other.folders().app_config / "saved-sign-in", sealing_);
  EXPECT_EQ(save_stored_login(broken, kGoogleAccount, login_).error(), "saved sign-in: not a directory");
  // The path runs through a file, which is ENOTDIR and not ENOENT, so the read reports an error
  // instead of "no entry".
  EXPECT_EQ(read_stored_login(broken, kGoogleAccount).error(), "saved sign-in: not a directory");
}

TEST_F(SignInStoreTest, DeleteSweepsOnlyThisEntrysLeftovers) {
  EXPECT_TRUE(delete_store_entry(folder_, kStoreService, kGoogleAccount).has_value());  // no folder yet
  ASSERT_TRUE(save_stored_login(store_, kGoogleAccount, login_).has_value());
  ASSERT_TRUE(save_stored_login(store_, kMicrosoftAccount, login_).has_value());
  // The first two names belong to the deleted entry. In "google-cloud.tmp" the same dot serves as
  // the end of the prefix and the start of the suffix, so it is swept too. The last two belong to
  // other accounts and must stay.
  for (const char* leftover : {"com.quorvane.zonte.open.login--google-cloud.4242.tmp",
                               "com.quorvane.zonte.open.login--google-cloud.tmp",
                               "com.quorvane.zonte.open.login--microsoft-cloud.4242.tmp",
                               "com.quorvane.zonte.open.login--google-cloud2.1.tmp"}) {
    put_raw(leftover, "x");
  }
  EXPECT_TRUE(store_.remove_store_entry(kStoreService, kGoogleAccount));
  EXPECT_EQ(names(), (std::vector<std::string>{"com.quorvane.zonte.open.login--google-cloud2.1.tmp",
                                               "com.quorvane.zonte.open.login--microsoft-cloud.4242.tmp",
                                               "com.quorvane.zonte.open.login--microsoft-cloud.bin"}));
  // unlink answers ENOENT here, which counts as success.
  EXPECT_TRUE(store_.remove_store_entry(kStoreService, kGoogleAccount));  // already gone
  EXPECT_EQ(read_stored_login(store_, kGoogleAccount).value(), std::nullopt);
  EXPECT_EQ(read_stored_login(store_, kMicrosoftAccount).value(), login_);

  // An entry that cannot be deleted fails, and its leftovers are swept all the same.
  fs::create_directories(folder_ / "com.quorvane.zonte.open.login--zonte-account.bin" / "x");
  put_raw("com.quorvane.zonte.open.login--zonte-account.77.tmp", "x");
  auto failed = delete_store_entry(folder_, kStoreService, kZonteAccount);
  ASSERT_FALSE(failed.has_value());
  // On Linux, unlink on a folder gives EISDIR, the source of this text.
  EXPECT_EQ(failed.error(), "saved sign-in: is a directory");
  EXPECT_FALSE(fs::exists(folder_ / "com.quorvane.zonte.open.login--zonte-account.77.tmp"));
  EXPECT_FALSE(store_.remove_store_entry(kStoreService, kZonteAccount));
}

TEST_F(SignInStoreTest, ReadsRacingWritesSeeOneWholeVersion) {
  const StoredLogin a{"a@acme.example", "A", std::string(3000, 'a')};
  const StoredLogin b{"b@acme.example", "B", std::string(100, 'b')};
  // The first save comes before the readers start, so from then on an empty read is an error as
  // well.
  ASSERT_TRUE(save_stored_login(store_, kGoogleAccount, a).has_value());
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0}, bad{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop) {
        auto read = read_stored_login(store_, kGoogleAccount);
        // The order matters: the value is opened only after both the error and the empty case are
        // ruled out. Failures are counted here and judged after the join.
        if (!read || !*read || (**read != a && **read != b)) ++bad;
        ++reads;
      }
    });
  }
  // One thread does all the writing, as the store expects; b goes first (i = 0) and a last (i =
  // 149).
  for (int i = 0; i < 150; ++i) ASSERT_TRUE(save_stored_login(store_, kGoogleAccount, i % 2 ? a : b).has_value());
  stop = true;
  for (auto& t : readers) t.join();
  // Without a single read, a zero in bad would mean nothing.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(bad.load(), 0);
}

TEST(SignInStoreFolder, NotReadyUntilSetAndSetOnlyOnce) {
  FakeApp app;
  SignInStore store;
  EXPECT_FALSE(store.ready());
  EXPECT_EQ(read_stored_login(store, kGoogleAccount).error(), kStoreNotReady);
  EXPECT_EQ(read_stored_account(store).error(), kStoreNotReady);
  EXPECT_EQ(save_stored_account(store, {"s", "k"}).error(), kStoreNotReady);
  EXPECT_EQ(store.put_store_entry(kStoreService, kGoogleAccount, "x").error(), kStoreNotReady);
  EXPECT_FALSE(store.remove_store_entry(kStoreService, kGoogleAccount));

  fs::path first = app.folders().app_config / "saved-sign-in";
  store.init(first, Sealing::for_user(app.folders().app_data));
  // If this second call took effect, the save below would fail, because an empty Sealing has no
  // key path. So the save proves that the first sealing was kept, not just the first folder.
  store.init(app.root() / "elsewhere", Sealing{});
  EXPECT_EQ(store.folder(), first);
  ASSERT_TRUE(save_stored_account(store, {"s", "k"}).has_value());
  EXPECT_TRUE(fs::exists(first / "com.quorvane.zonte.open.login--zonte-account.bin"));
  EXPECT_FALSE(fs::exists(app.root() / "elsewhere"));
}

TEST(SignInStoreFolder, ProcessWideStoreOnATemporaryHome) {
  TempHome home;
  auto folders = resolve_folders();
  ASSERT_TRUE(folders.has_value());
  // Holds only while nothing in this process has set the shared store.
  EXPECT_EQ(read_stored_login(kGoogleAccount).error(), kStoreNotReady);
  EXPECT_FALSE(remove_store_entry(kStoreService, kZonteAccount));
  // This overload finds the key path itself through resolve_folders, so TempHome must be in place
  // first.
  init_sign_in_store(folders->app_config / "saved-sign-in");
  StoredLogin login{"e@x.example", "N", "r"};
  ASSERT_TRUE(save_stored_login(kMicrosoftAccount, login).has_value());
  EXPECT_EQ(read_stored_login(kMicrosoftAccount).value(), login);
  // The first save made the key, in the data folder, while the entries lie under the config
  // folder.
  EXPECT_TRUE(fs::exists(folders->app_data / "seal.key"));
  EXPECT_TRUE(remove_store_entry(kStoreService, kMicrosoftAccount));
  EXPECT_EQ(read_stored_login(kMicrosoftAccount).value(), std::nullopt);
  ASSERT_TRUE(save_stored_account({"https://api.acme.example", "zonte_ak_1"}).has_value());
  // value() opens the expected and the arrow then goes through the optional.
  EXPECT_EQ(read_stored_account().value()->key, "zonte_ak_1");
}

}  // namespace
}  // namespace zonte::login
