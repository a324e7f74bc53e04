#include "apps/capture/shell/update_apply.h"

#include "apps/capture/shell/busy.h"
#include "apps/capture/shell/quit_events.h"
#include "apps/capture/shell/testing/fake_window_ops.h"
#include "apps/capture/shell/testing/update_rig.h"
#include "apps/capture/shell/update_download.h"

#include <gtest/gtest.h>

#include <future>
#include <random>

namespace zonte::shell {
namespace {

using testing::HttpsStandIn;
using testing::MinisignSigner;
using testing::StandInResponse;

// Covers both signature forms, then changes one thing at a time (data, key, trusted comment,
// framing) so that each refusal has a single cause.
TEST(Minisign, VerifiesBothFormsAndRefusesAnyChange) {
  MinisignSigner signer;
  auto key = parse_minisign_public_key(signer.public_key_config());
  ASSERT_TRUE(key) << key.error();
  const std::string data = "package bytes \x01\x02";
  EXPECT_TRUE(verify_minisign(*key, signer.sign(data, true), data));
  EXPECT_TRUE(verify_minisign(*key, signer.sign(data, false), data));
  // On success the verifier hands back the trusted comment itself, the text in which
  // check_signed_release looks for version and target.
  EXPECT_EQ(verify_minisign(*key, signer.sign(data, true, "version:1.0.0\ttarget:linux-x86_64"), data),
            "version:1.0.0\ttarget:linux-x86_64");
  EXPECT_EQ(verify_minisign(*key, signer.sign(data), data + "x").error(), "the update's signature is not valid");
  EXPECT_EQ(verify_minisign(*key, signer.sign(data, false), "other").error(), "the update's signature is not valid");

  // Another key (same key id) and a changed trusted comment.
  MinisignSigner other;
  EXPECT_FALSE(verify_minisign(*key, other.sign(data), data));
  // The signer's output is Base64 around the signature text. It is decoded for the edit and passed
  // on undecoded, so this also shows that the verifier takes the plain text.
  auto text = *decode_base64(signer.sign(data));
  // Both strings are 11 characters long and only the trusted comment changes. The signature over
  // the data still holds, so the error must come from the second signature, the one that covers
  // the comment.
  text.replace(text.find("timestamp:1"), 11, "timestamp:2");
  EXPECT_EQ(verify_minisign(*key, text, data).error(), "the update's trusted comment signature is not valid");

  EXPECT_EQ(verify_minisign(*key, "not a signature", data).error(), "invalid update signature");
  EXPECT_EQ(verify_minisign(*key, testing::encode_base64("untrusted comment: x\nAAAA\n"), data).error(),
            "invalid update signature");
  // A well-formed block whose key is too short, then text that is neither a block nor Base64.
  EXPECT_FALSE(parse_minisign_public_key("untrusted comment: x\nRWQ=\n"));
  EXPECT_FALSE(parse_minisign_public_key("@@@@"));
}

TEST(Minisign, Base64) {
  EXPECT_EQ(decode_base64("aGk="), "hi");
  EXPECT_EQ(decode_base64("aGkh"), "hi!");
  EXPECT_EQ(decode_base64("aA=="), "h");
  // Empty input is valid and gives an empty string, which is not the same as the empty optional of
  // the refusals below.
  EXPECT_EQ(decode_base64(""), "");
  // Three ways to be refused: a length that is not a multiple of four, padding before the end, and
  // a character outside the alphabet.
  EXPECT_FALSE(decode_base64("aGk"));
  EXPECT_FALSE(decode_base64("a=k="));
  EXPECT_FALSE(decode_base64("aG!="));
}

TEST(UpdateCheck, VersionOrder) {
  struct Case {
    const char *a, *b;
    std::optional<int> expected;
  };
  // Numbers compare as numbers, so 0.10.0 is above 0.9.0 and beta.2 is below beta.10. A
  // pre-release is below its release, a word outranks a number in a pre-release ("alpha" above
  // "1"), and build data does not count. Two-part versions and leading zeros do not parse.
  const Case cases[] = {
      {"0.2.0", "0.1.0", 1},        {"0.1.0", "0.1.0", 0},          {"0.0.9", "0.1.0", -1},
      {"v1.0.0", "0.9.9", 1},       {"0.10.0", "0.9.0", 1},         {"1.0.0-beta.1", "1.0.0", -1},
      {"1.0.0-beta.2", "1.0.0-beta.10", -1}, {"1.0.0-alpha", "1.0.0-1", 1}, {"1.0.0+build.5", "1.0.0", 0},
      {"1.0", "1.0.0", std::nullopt}, {"01.0.0", "1.0.0", std::nullopt}, {"x", "1.0.0", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(UpdateCheck, ProgressEveryFurther256KiB) {
  ProgressCounter counter;
  std::vector<std::uint64_t> reports;
  // Ten pieces of 65,536 bytes, the last one cut to 600,000. The fourth reaches 262,144 and the
  // eighth 524,288; the end lies only 75,712 bytes further, so it gives no third report.
  for (std::uint64_t received = 65'536; received < 600'000 + 65'536; received += 65'536) {
    if (counter.add(std::min<std::uint64_t>(received, 600'000))) reports.push_back(received);
  }
  EXPECT_EQ(reports, (std::vector<std::uint64_t>{262'144, 524'288}));
  ProgressCounter uneven;
  // The next step counts from the last report, not from multiples of 256 KiB. After the report at
  // 300,000 the next is due at 562,144, so 562,143 stays silent although it is past 524,288.
  EXPECT_FALSE(uneven.add(262'143));
  EXPECT_TRUE(uneven.add(300'000));
  EXPECT_FALSE(uneven.add(562'143));
  EXPECT_TRUE(uneven.add(562'144));
  EXPECT_EQ(progress_json(5, std::nullopt).dump(), R"({"downloaded":5,"total":null})");
  EXPECT_EQ(parse_content_length("+600000"), 600'000u);
  EXPECT_EQ(parse_content_length("60x"), std::nullopt);
  EXPECT_EQ(parse_content_length("-1"), std::nullopt);
  EXPECT_EQ(parse_content_length(""), std::nullopt);
}

// The fixed seed gives the same bytes on each run, so package sizes, and with them the number of
// progress events, do not vary.
std::string noise(std::size_t size) {
  std::mt19937 random(7);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

// Gives each test its own server, signing key, fake app and program folder. The running version is
// 0.1.0, so tests offer 0.2.0 for a newer release.
class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // server.
    ASSERT_FALSE(tls.folder.empty()) << "openssl could not make the test certificates";
    app.states().manage(shell_state);
    server.emplace(tls);
    config.endpoints = {server->url("/releases/zonte/latest.json")};
    config.pubkey = signer.public_key_config();
    config.current_version = "0.1.0";
    config.ca_file = tls.ca_pem;
    std::filesystem::create_directories(program_dir());
    // An install has to replace the first file and leave the second alone, since no package here
    // contains keep.txt.
    std::ofstream(program_dir() / "zonte_capture") << "old program";
    std::ofstream(program_dir() / "keep.txt") << "untouched";
  }

  std::filesystem::path program_dir() { return app.folders().program_dir; }

  // The feed at `path` offers `version` with a package served at `package_path`.
  void offer(const std::string& path, const std::string& version, const std::string& package,
             bool content_length = true, std::optional<std::string> signature = std::nullopt,
             HttpsStandIn* package_server = nullptr) {
    // Only the package moves to the other server; the feed's answer stays on the fixture's own,
    // which lets a test put the two on different origins.
    HttpsStandIn& host = package_server != nullptr ? *package_server : *server;
    nlohmann::json release = {{"version", version},
                              {"notes", "Fixes <b>things</b>"},
                              {"platforms",
                               {{"linux-x86_64",
                                 {{"url", host.url("/pkg/zonte.tar.gz")},
                                  {"signature", signature.value_or(signer.sign(package, true, signed_as(version)))}}}}}};
    server->answer(path, {200, release.dump()});
    host.answer("/pkg/zonte.tar.gz", {200, package, content_length});
  }

  // The trusted comment of a proper package, with tabs between its fields. Only the version and
  // target fields decide; a comment without the other two is accepted as well.
  static std::string signed_as(const std::string& version, const std::string& target = "linux-x86_64") {
    return "timestamp:1\tfile:zonte.tar.gz\tversion:" + version + "\ttarget:" + target;
  }

  PackageInstaller real_installer() {
    // Copies the folder's path into the lambda. No stop token is passed, so the default one
    // applies and the install is not cut short.
    return [dir = program_dir()](std::string_view bytes) { return install_package(dir, "zonte_capture", bytes); };
  }

  // Returns the progress events since the app was made, not since the last apply, so a test with
  // several applies has to skip the earlier ones. It also checks that each event went to the main
  // window.
  std::vector<nlohmann::json> progress() {
    std::vector<nlohmann::json> out;
    for (const auto& e : app.emits_named("update:progress")) {
      EXPECT_EQ(e.target.window, "main");
      out.push_back(e.payload);
    }
    return out;
  }

  // Declared before the server that is built from it, so it is destroyed after the server.
  testing::TestTls tls = testing::TestTls::make();
  MinisignSigner signer;
  std::optional<HttpsStandIn> server;
  UpdaterConfig config;
  testing::WindowedFakeApp app;
  // The app's own ShellState: set_busy and the quit decisions read it from the app.
  std::shared_ptr<ShellState> shell_state = std::make_shared<ShellState>();
  // Initialised from shell_state, so it has to stay below it.
  ShellState& shell = *shell_state;
};

TEST_F(UpdateTest, FeedAddressFromBaseUrlOrTheBuildsOwn) {
  const std::string base = server->url("");
  // Slashes at the end of the base address are dropped before the feed path is added, so the three
  // spellings give one endpoint and no double slash.
  for (const std::string& given : {base, base + "/", base + "///"}) {
    auto updater = build_updater(config, given, "tok");
    ASSERT_TRUE(updater) << updater.error();
    EXPECT_EQ(updater->endpoints, (std::vector<std::string>{base + std::string(kFeedPath)}));
  }
  // A blank base address selects the build's own feed, and the token given with it is dropped: it
  // is meant for a server the caller names.
  EXPECT_EQ(build_updater(config, "  \t", "tok")->endpoints, config.endpoints);
  EXPECT_FALSE(build_updater(config, "  \t", "tok")->bearer_token);

  UpdaterConfig without = config;
  without.endpoints.clear();
  EXPECT_EQ(build_updater(without, "", "").error(), "no update feed in this build");
  EXPECT_EQ(build_updater(without, " ", "").error(), "no update feed in this build");
  // A build with no feed of its own still works when the caller names a server.
  EXPECT_TRUE(build_updater(without, base, ""));

  // Trailing white space stays, so the address is not a URL; "/" before it stays too.
  EXPECT_TRUE(build_updater(config, base + "/ ", "").error().starts_with("invalid update address"));
  EXPECT_EQ(build_updater(config, "http://127.0.0.1:1", "").error(),
            "update address does not use a secure protocol (https)");
  // A line break in the token would start another header line in the request, so the token is
  // refused when the updater is built.
  EXPECT_EQ(build_updater(config, base, "a\r\nX-Evil: 1").error(), "invalid update token");
  UpdaterConfig bad_key = config;
  bad_key.pubkey = "bm90IGEga2V5";
  EXPECT_EQ(build_updater(bad_key, "", "").error(), "invalid update public key");
}

TEST_F(UpdateTest, CheckAsksTheFeedWithTheTokenAndFilledFields) {
  UpdateService service(config);
  // Offered under the bare path, although the request carries a query; the full target is compared
  // below to see the three fields filled in.
  offer("/gw/app/update", "0.2.0", "pkg");
  auto info = service.check(server->url("/"), "tok-1");
  ASSERT_TRUE(info) << info.error();
  // nlohmann::json sorts object keys, which puts notes before version. The markup in the notes
  // comes through unchanged.
  EXPECT_EQ(info->dump(), R"({"notes":"Fixes <b>things</b>","version":"0.2.0"})");
  auto seen = server->last_for("/gw/app/update");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->target, "/gw/app/update?target=linux&arch=x86_64&current_version=0.1.0");
  EXPECT_EQ(seen->headers["authorization"], "Bearer tok-1");

  // An empty token still sends the header.
  ASSERT_TRUE(service.check(server->url(""), ""));
  EXPECT_EQ(server->last_for("/gw/app/update")->headers["authorization"], "Bearer ");

  // The build's own feed: no header at all.
  offer("/releases/zonte/latest.json", "0.3.0", "pkg");
  EXPECT_EQ((*service.check("", ""))["version"], "0.3.0");
  EXPECT_FALSE(server->last_for("/releases/zonte/latest.json")->headers.contains("authorization"));
}

// Goes through the feed's possible answers: nothing newer is a null result, while a broken or
// unusable description is an error.
TEST_F(UpdateTest, CheckAnswers) {
  UpdateService service(config);
  struct Case {
    const char* what;
    StandInResponse feed;
    std::optional<std::string> error_start;  // nothing: the answer is null
  };
  // The version is judged before the platforms: 0.1.0 with no platforms is simply "nothing new",
  // while 0.2.0 with an entry for another system only is an error.
  const Case cases[] = {
      {"same version", {200, R"({"version":"0.1.0","platforms":{}})"}, std::nullopt},
      {"older version", {200, R"({"version":"0.0.9"})"}, std::nullopt},
      {"nothing to offer", {204, ""}, std::nullopt},
      {"server error", {500, "oops"}, "update feed answered with status: 500"},
      {"not JSON", {200, "<html>"}, "the update feed gave no valid release description"},
      {"bad version", {200, R"({"version":"soon"})"}, "the update feed gave an invalid version"},
      {"no package for us", {200, R"({"version":"0.2.0","platforms":{"windows-x86_64":{}}})"},
       "the update feed offers nothing for linux-x86_64"},
      {"package over http", {200, R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"http://x/p","signature":"s"}}})"},
       "update address does not use a secure protocol"},
  };
  for (const Case& c : cases) {
    server->answer("/releases/zonte/latest.json", c.feed);
    auto answer = service.check("", "");
    if (!c.error_start) {
      ASSERT_TRUE(answer) << c.what << ": " << answer.error();
      EXPECT_TRUE(answer->is_null()) << c.what;
    } else {
      ASSERT_FALSE(answer) << c.what;
      EXPECT_TRUE(answer.error().starts_with(*c.error_start)) << c.what << ": " << answer.error();
    }
  }
  // Notes absent: null.
  server->answer("/releases/zonte/latest.json",
                 {200, R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://x/p","signature":"s"}}})"});
  EXPECT_EQ(service.check("", "")->dump(), R"({"notes":null,"version":"0.2.0"})");

  // A certificate the system does not trust fails: the test CA is trusted only when the config names it.
  UpdaterConfig untrusted = config;
  // Without the file the system's store decides. It does not know the test CA, so the handshake
  // fails, and https_get words that as a failed web request.
  untrusted.ca_file.clear();
  EXPECT_TRUE(UpdateService(untrusted).check("", "").error().starts_with("web request failed"));
}

// The full path with the real installer, run with and without a Content-Length, since that decides
// what the progress events can say.
TEST_F(UpdateTest, ApplyDownloadsVerifiesInstallsAndRestarts) {
  for (bool content_length : {true, false}) {
    SCOPED_TRACE(content_length ? "with Content-Length" : "without Content-Length");
    shell.update = UpdateStage::none;  // the program restarted after the last install
    // Bytes that gzip cannot shrink make a package of about 600,000 bytes.
    const std::string big = testing::make_tarball(
        {{"zonte_capture", "new program"}, {"zonte-index", "new index"}, {"data.bin", noise(600'000)}});
    // Makes sure the download crosses two progress steps; a smaller package would make the event
    // count below meaningless.
    ASSERT_GT(big.size(), 2 * kProgressStep);
    offer("/releases/zonte/latest.json", "0.2.0", big, content_length);
    UpdateService service(config, real_installer());
    const std::size_t emits_before = app.emits_named("update:progress").size();
    auto done = service.apply(app, shell, "", "");
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(testing::TestTls::read_file(program_dir() / "zonte_capture"), "new program");
    EXPECT_EQ(testing::TestTls::read_file(program_dir() / "zonte-index"), "new index");
    EXPECT_EQ(testing::TestTls::read_file(program_dir() / "keep.txt"), "untouched");
    auto events = progress();
    // Drops the events of the earlier pass, as the app is shared by both.
    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(emits_before));
    ASSERT_FALSE(events.empty());
    const nlohmann::json size = big.size();
    // The closing event gives the full size as both numbers, even when the server sent no length
    // and the events before it had a null total.
    EXPECT_EQ(events.back(), (nlohmann::json{{"downloaded", size}, {"total", size}}));
    std::uint64_t last = 0;
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
      const auto downloaded = events[i]["downloaded"].get<std::uint64_t>();
      EXPECT_GE(downloaded, last + kProgressStep);
      last = downloaded;
      EXPECT_EQ(events[i]["total"], content_length ? size : nlohmann::json(nullptr));
    }
    // Two steps and the closing event. The steps fall at or just after 262,144 and 524,288 bytes,
    // and a third would need at least 786,432, more than the package has.
    EXPECT_EQ(events.size(), 3u) << "package of " << big.size() << " bytes";
  }
  EXPECT_EQ(app.restarts(), 2);
  EXPECT_GE(app.run_ui_pending(), 2u);  // restore_main was posted each time
  // Nothing is left in the staging area.
  for (const auto& entry : std::filesystem::directory_iterator(program_dir())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".zonte-update")) << entry.path();
  }
}

// Each refusal must come before the installer, which would succeed if called; the counter at the
// end shows that it was not.
TEST_F(UpdateTest, ApplyRefusals) {
  const std::string package = testing::make_tarball({{"zonte_capture", "new program"}});
  int installs = 0;
  UpdateService service(config, [&](std::string_view) -> std::expected<void, InstallFailure> {
    ++installs;
    return {};
  });

  offer("/releases/zonte/latest.json", "0.1.0", package);
  EXPECT_EQ(service.apply(app, shell, "", "").error(), "no update");

  // A signature over other bytes: refused, nothing installed, no final progress event.
  offer("/releases/zonte/latest.json", "0.2.0", package, true, signer.sign("something else", true, signed_as("0.2.0")));
  EXPECT_EQ(service.apply(app, shell, "", "").error(), "the update's signature is not valid");
  MinisignSigner stranger;
  offer("/releases/zonte/latest.json", "0.2.0", package, true, stranger.sign(package, true, signed_as("0.2.0")));
  EXPECT_FALSE(service.apply(app, shell, "", ""));
  // The package is smaller than one progress step, so only the closing event could appear, and
  // that must not be sent for a package whose signature fails.
  EXPECT_TRUE(progress().empty());

  // Busy before the download: the package is never asked for.
  offer("/releases/zonte/latest.json", "0.2.0", package);
  shell.busy = {"capture"};
  const auto requests = server->seen().size();
  // Exactly one more request reaches the server: the feed is asked even when busy, and the refusal
  // comes before the download.
  EXPECT_EQ(service.apply(app, shell, "", "").error(), "busy");
  EXPECT_EQ(server->seen().size(), requests + 1);  // the feed only
  EXPECT_GE(app.run_ui_pending(), 1u);             // the main window came forward all the same
  shell.busy.clear();

  server->answer("/pkg/zonte.tar.gz", {404, "gone"});
  // https_get returns a 404 as an ordinary answer, so it is apply that has to turn the status into
  // a failure.
  EXPECT_EQ(service.apply(app, shell, "", "").error(), "Download request failed with status: 404");

  EXPECT_EQ(installs, 0);
  EXPECT_EQ(app.restarts(), 0);
}

// The page reports a meeting while the package downloads.
class BusyDuringDownloadApp : public testing::WindowedFakeApp {
 public:
  std::function<void()> on_progress;
  // Runs the hook before recording the event, so a test can change the shell state while the
  // download is still under way.
  void emit(std::string_view event, const nlohmann::json& payload, EventTarget target) override {
    if (event == "update:progress" && on_progress) on_progress();
    FakeApp::emit(event, payload, target);
  }
};

// The feed is not signed: what the signature says of the package decides. An old package, signed
// in its day, offered again as a newer version (a downgrade), or one for another system, is refused.
TEST_F(UpdateTest, OnlyAPackageSignedAsNewerForThisSystemInstalls) {
  const std::string package = testing::make_tarball({{"zonte_capture", "old but signed"}});
  int installs = 0;
  UpdateService service(config, [&](std::string_view) -> std::expected<void, InstallFailure> {
    ++installs;
    return {};
  });
  struct Case {
    std::string trusted, error;
  };
  // The running version is 0.1.0 and the feed offers 0.2.0 throughout; only the signed comment
  // differs. 0.3.0 is newer than the running one yet refused, because it is not what was offered.
  // The last two lack one or both of the required fields.
  const std::vector<Case> refused = {
      {signed_as("0.1.0"), "the update's signed version is not newer than this one"},
      {signed_as("0.0.9"), "the update's signed version is not newer than this one"},
      {signed_as("0.3.0"), "the update's signed version is not the offered one"},
      {signed_as("0.2.0", "windows-x86_64"), "the update is signed for another system"},
      {"timestamp:1 file:zonte.tar.gz", "the update's signature does not name its version and target"},
      {"timestamp:1 version:0.2.0", "the update's signature does not name its version and target"},
  };
  for (const Case& c : refused) {
    offer("/releases/zonte/latest.json", "0.2.0", package, true, signer.sign(package, true, c.trusted));
    auto outcome = service.apply(app, shell, "", "");
    ASSERT_FALSE(outcome) << c.trusted;
    EXPECT_EQ(outcome.error(), c.error) << c.trusted;
  }
  EXPECT_EQ(installs, 0);
  // Accepted with spaces between the fields and with "v0.2.0" for the offered "0.2.0": the two are
  // compared as versions, not as text.
  offer("/releases/zonte/latest.json", "0.2.0", package, true, signer.sign(package, true, "version:v0.2.0 target:linux-x86_64"));
  EXPECT_TRUE(service.apply(app, shell, "", ""));
  EXPECT_EQ(installs, 1);
}

// Covers the second busy check. The shell is idle when apply begins and turns busy during the
// download, so only a check made after it can stop the install.
TEST_F(UpdateTest, BusyAfterTheDownloadInstallsNothing) {
  BusyDuringDownloadApp busy_app;
  bool installed = false;
  UpdateService service(config, [&](std::string_view) -> std::expected<void, InstallFailure> {
    installed = true;
    return {};
  });
  // Noise does not compress, so the package stays above 262,144 bytes and at least one progress
  // event fires before the download ends. A smaller one would not set off the hook in time.
  const std::string package = testing::make_tarball({{"zonte_capture", noise(300'000)}});
  offer("/releases/zonte/latest.json", "0.2.0", package);
  busy_app.on_progress = [&] {
    std::lock_guard lock(shell.mutex);
    shell.busy.insert("capture");
  };
  EXPECT_EQ(service.apply(busy_app, shell, "", "").error(), "busy");
  EXPECT_FALSE(installed);
  EXPECT_EQ(busy_app.restarts(), 0);
}

TEST_F(UpdateTest, TokenGoesOnlyToTheFeedsOwnHost) {
  HttpsStandIn elsewhere(tls);  // another port: another origin
  const std::string package = testing::make_tarball({{"zonte_capture", "new"}});
  UpdateService service(config, [](std::string_view) -> std::expected<void, InstallFailure> { return {}; });

  // The feed is on one origin and the package on another: the token goes with the first request
  // and must be missing from the second.
  offer("/gw/app/update", "0.2.0", package, true, std::nullopt, &elsewhere);
  ASSERT_TRUE(service.apply(app, shell, server->url(""), "secret-token"));
  EXPECT_EQ(server->last_for("/gw/app/update")->headers["authorization"], "Bearer secret-token");
  EXPECT_FALSE(elsewhere.last_for("/pkg/zonte.tar.gz")->headers.contains("authorization"));

  // Now both are on the feed's own origin, so the package request carries the token as well.
  offer("/gw/app/update", "0.2.0", package);
  shell.update = UpdateStage::none;  // the program restarted after the last install
  ASSERT_TRUE(service.apply(app, shell, server->url(""), "secret-token"));
  EXPECT_EQ(server->last_for("/pkg/zonte.tar.gz")->headers["authorization"], "Bearer secret-token");
}

TEST_F(UpdateTest, InstallFailuresAreWorded) {
  const std::string package = testing::make_tarball({{"zonte_capture", "new"}});
  offer("/releases/zonte/latest.json", "0.2.0", package);
  struct Case {
    int error_number;
    const char* text;
    const char* answer;
  };
  // The first three errors become the fixed answer "not_writable" and their text is dropped.
  // Anything else, error number 0 included, passes its text through unchanged.
  const Case cases[] = {
      {EACCES, "permission denied", "not_writable"},
      {EROFS, "read-only", "not_writable"},
      {EXDEV, "cross-device", "not_writable"},
      {ENOSPC, "cannot install zonte_capture: No space left on device", "cannot install zonte_capture: No space left on device"},
      {0, "the update package does not hold zonte_capture", "the update package does not hold zonte_capture"},
  };
  for (const Case& c : cases) {
    UpdateService service(config, [&](std::string_view) -> std::expected<void, InstallFailure> {
      return std::unexpected(InstallFailure{c.error_number, c.text});
    });
    // The loop does not reset shell.update, so it also shows that a failed install leaves the way
    // free for another apply; otherwise the second case would answer "busy".
    EXPECT_EQ(service.apply(app, shell, "", "").error(), c.answer);
  }
  EXPECT_EQ(app.restarts(), 0);
}

TEST_F(UpdateTest, OneApplyAtATime) {
  const std::string package = testing::make_tarball({{"zonte_capture", "new"}});
  offer("/releases/zonte/latest.json", "0.2.0", package);
  // A handshake with the installer: entered reports that it is running, and release holds it there
  // until the test lets go.
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  UpdateService service(config, [&](std::string_view) -> std::expected<void, InstallFailure> {
    entered.set_value();
    released.wait();
    return {};
  });
  auto first = std::async(std::launch::async, [&] { return service.apply(app, shell, "", ""); });
  // Waits until the first apply is inside the installer, so the second one certainly overlaps it.
  entered.get_future().wait();
  // Must be refused before the installer is reached; a second call there would set the entered
  // promise twice, which throws.
  EXPECT_EQ(service.apply(app, shell, "", "").error(), "busy");
  // Has to come before first.get(), which would otherwise wait for an installer that is itself
  // waiting.
  release.set_value();
  EXPECT_TRUE(first.get());
  EXPECT_EQ(app.restarts(), 1);
}

// An install held part-way: the busy set stays free for the UI thread, the page's reports and
// the quit decisions are answered at once, and a meeting reported meanwhile defers the restart
// until the page reports nothing busy.
TEST_F(UpdateTest, InstallHoldsNoLockAndAMeetingStartedMeanwhileDefersTheRestart) {
  const std::string package = testing::make_tarball({{"zonte_capture", "new"}});
  offer("/releases/zonte/latest.json", "0.2.0", package);
  struct Case {
    const char* what;
    std::vector<std::string> busy_while_held;
    bool install_fails;
    int restarts_at_end;    // right when the install has ended
    int restarts_when_idle; // once the page then reports nothing busy
  };
  // An idle install restarts at once. With a meeting the restart waits until the page reports
  // idle. A failed install leaves nothing to restart for, so going idle later must not cause one.
  const Case cases[] = {
      {"nothing busy", {}, false, 1, 1},
      {"a meeting started during the install", {"capture"}, false, 0, 1},
      {"a meeting started during a failed install", {"capture"}, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new app and state for each case, so neither a finished install nor an exit code carries
    // over into the next.
    testing::WindowedFakeApp fresh;
    fresh.states().manage(std::make_shared<ShellState>());
    ShellState& state = fresh.state<ShellState>();
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    UpdateService service(config, [&](std::string_view) -> std::expected<void, InstallFailure> {
      entered.set_value();
      released.wait();
      if (c.install_fails) return std::unexpected(InstallFailure{ENOSPC, "disk full"});
      return {};
    });
    auto applying = std::async(std::launch::async, [&] { return service.apply(fresh, state, "", ""); });
    // Lets the installer go when the scope ends, also when an ASSERT leaves the test early. It is
    // declared after the future, so it is destroyed first; the future's destructor waits for the
    // apply, which would otherwise never finish.
    struct Release {
      std::promise<void>& p;
      bool done = false;
      void operator()() {
        // A promise may be set only once, and both the explicit call and the destructor come
        // through here.
        if (!std::exchange(done, true)) p.set_value();
      }
      ~Release() { (*this)(); }
    } let_go{release};
    entered.get_future().wait();

    // While the install is held: nothing holds the busy set, and every reader answers.
    {
      // Tries the lock without waiting, so a mutex held across the install fails the test instead
      // of hanging it. The inner scope gives the lock back before set_busy runs.
      std::unique_lock probe(state.mutex, std::try_to_lock);
      ASSERT_TRUE(probe.owns_lock()) << "the busy set is locked across the install";
    }
    set_busy(fresh, c.busy_while_held);
    int restores = 0;
    constexpr QuitBudgets kBudget{std::chrono::milliseconds(50), std::chrono::milliseconds(50)};
    // Two ways to quit in a row, the menu and the window's close button, both while the installer
    // is still held.
    on_menu_event(fresh, "quit", [&] { ++restores; }, kBudget);
    const bool close_prevented = on_main_close_requested(fresh, kBudget);
    if (c.busy_while_held.empty()) {
      // Idle: the pages are told once and the quit goes ahead when the page's budget has run out.
      EXPECT_EQ(fresh.emits_named("menu:quit").size(), 1u);
      // Waits up to 10 seconds (2,000 times 5 ms) for an exit that is due once the 50 ms budgets
      // have run out; the slack is for slow machines.
      for (int i = 0; i < 2000 && !fresh.exit_code(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_EQ(fresh.exit_code(), 0);
      EXPECT_TRUE(close_prevented);
    } else {
      EXPECT_FALSE(fresh.exit_code());
      EXPECT_TRUE(close_prevented);
      // While busy neither request starts a quit, so both are passed on to the pages; when idle
      // the second one finds the quit already under way and adds no event.
      EXPECT_EQ(fresh.emits_named("menu:quit").size(), 2u);
    }
    EXPECT_EQ(service.apply(fresh, state, "", "").error(), "busy");  // one install at a time

    let_go();
    auto outcome = applying.get();
    EXPECT_EQ(outcome.has_value(), !c.install_fails);
    EXPECT_EQ(fresh.restarts(), c.restarts_at_end);
    if (c.restarts_at_end == 0 && !c.install_fails) {
      // Installed, waiting for the meeting: no second install meanwhile.
      EXPECT_EQ(service.apply(fresh, state, "", "").error(), "busy");
      // The set changes but is not empty, so the waiting restart must not go ahead yet.
      set_busy(fresh, {"capture", "notes"});
      EXPECT_EQ(fresh.restarts(), 0);
    }
    // Reports idle twice on purpose: the deferred restart has to happen on the first report and
    // not again on the second.
    set_busy(fresh, {});
    set_busy(fresh, {});
    EXPECT_EQ(fresh.restarts(), c.restarts_when_idle);
  }
}

TEST_F(UpdateTest, InstallPackageReplacesEntriesOrLeavesEverything) {
  const auto dir = program_dir();
  std::filesystem::create_directories(dir / "resources");
  std::ofstream(dir / "resources" / "old.txt") << "old";
  // No program file inside: refused before anything moves.
  auto missing = install_package(dir, "zonte_capture", testing::make_tarball({{"zonte-index", "x"}}));
  EXPECT_EQ(missing.error().text, "the update package does not hold zonte_capture");
  EXPECT_EQ(testing::TestTls::read_file(dir / "zonte_capture"), "old program");
  auto damaged = install_package(dir, "zonte_capture", "not a tarball");
  EXPECT_TRUE(damaged.error().text.starts_with("the update package could not be unpacked")) << damaged.error().text;
  // A failure of tar itself carries error number 0, so it is not taken for a folder that cannot be
  // written.
  EXPECT_EQ(install_error_kind(damaged.error()), InstallErrorKind::other);

  ASSERT_TRUE(install_package(dir, "zonte_capture", testing::make_tarball({{"zonte_capture", "v2"}})));
  EXPECT_EQ(testing::TestTls::read_file(dir / "zonte_capture"), "v2");
  // Only the entries named in the package are replaced; other files and folders in the program
  // folder stay where they are.
  EXPECT_TRUE(std::filesystem::exists(dir / "resources" / "old.txt"));
  const auto perms = std::filesystem::status(dir / "zonte_capture").permissions();
  EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);

  // Quitting before the first entry moved: the folder stays as it was.
  std::stop_source quitting;
  // Requested before the call, yet the package is still staged and unpacked: the token is read
  // once, just before the first rename, and after that the install runs to its end or is undone.
  quitting.request_stop();
  auto stopped = install_package(dir, "zonte_capture", testing::make_tarball({{"zonte_capture", "v3"}}),
                                 quitting.get_token());
  EXPECT_EQ(stopped.error().text, kInstallStopped);
  EXPECT_EQ(testing::TestTls::read_file(dir / "zonte_capture"), "v2");

  // Creating the staging folder fails first, so the bytes of the package do not matter here.
  auto nowhere = install_package(dir / "no-such-folder", "zonte_capture", "x");
  EXPECT_EQ(nowhere.error().error_number, ENOENT);
  EXPECT_EQ(install_error_kind(InstallFailure{EACCES, ""}), InstallErrorKind::not_writable);
}

// A crafted package: only plain files and folders come out, with plain modes, and the user's own
// tar settings (TAR_OPTIONS) cannot change where entries go.
TEST_F(UpdateTest, UnpackingRefusesLinksAndDropsSpecialModes) {
  namespace fs = std::filesystem;
  const auto dir = program_dir();
  const auto work = make_temp_folder("zonte-crafted-");
  // Packs with the system's tar, run from the "in" folder. The extra arguments go at the end and
  // may be options as well as names, as in the last part of the test.
  auto tarball = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {"tar", "-czf", (work / "out.tar.gz").string(), "-C", (work / "in").string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    EXPECT_TRUE(testing::run_program(argv));
    return testing::TestTls::read_file(work / "out.tar.gz");
  };
  fs::create_directories(work / "in" / "open");
  std::ofstream(work / "in" / "zonte_capture") << "v3";
  // Set-user-id with write for everyone, and below it a sticky folder open to everyone: both have
  // to be gone after the install.
  fs::permissions(work / "in" / "zonte_capture", fs::perms(04777));
  fs::permissions(work / "in" / "open", fs::perms(01777));
  fs::create_symlink("/etc", work / "in" / "etc-link");

  // The link shows in tar's listing as a line starting with "l", so the package is refused before
  // anything is extracted, the good program file in it included.
  auto linked = install_package(dir, "zonte_capture", tarball({"zonte_capture", "etc-link"}));
  ASSERT_FALSE(linked);
  EXPECT_TRUE(linked.error().text.starts_with("the update package holds an entry that is not a file or a folder"))
      << linked.error().text;
  EXPECT_EQ(testing::TestTls::read_file(dir / "zonte_capture"), "old program");
  // Looks at the link itself. A plain exists() would follow it and could not tell a missing link
  // from a dangling one.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "etc-link")));

  ASSERT_TRUE(install_package(dir, "zonte_capture", tarball({"zonte_capture", "open"})));
  // 04777 has an execute bit, so the file comes out as 0755; without one it would be 0644. Folders
  // get 0755 whatever was stored.
  EXPECT_EQ(fs::status(dir / "zonte_capture").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(dir / "open").permissions(), fs::perms(0755));

  // An entry stored with an absolute name, unpacked while the user's settings ask tar to keep it.
  const auto outside = work / "outside" / "escape.txt";
  fs::create_directories(outside.parent_path());
  std::ofstream(outside) << "planted";
  const std::string absolute_package = tarball({"zonte_capture", "--absolute-names", outside.string()});
  // The file had to exist to be packed. It is removed now, so finding it again after the install
  // would mean that tar wrote outside the staging folder.
  fs::remove(outside);
  ::setenv("TAR_OPTIONS", "--absolute-names", 1);
  // run_tar passes a fixed environment, so the variable set above does not reach tar. Tar then
  // strips the leading slash, and the entry lands below the staging folder like the others, which
  // is why the install succeeds.
  auto installed = install_package(dir, "zonte_capture", absolute_package);
  ::unsetenv("TAR_OPTIONS");
  EXPECT_TRUE(installed) << installed.error().text;
  EXPECT_FALSE(fs::exists(outside));
  fs::remove_all(work);
}

}  // namespace
}  // namespace zonte::shell
