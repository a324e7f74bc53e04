/*
 * Checks the rules of capabilities.h twice over: first by calling the check functions directly,
 * then by sending plug-in commands through the handler and looking at what happened on disk or on
 * the wire. The fixtures build on each other: the first makes a folder tree with links leading out
 * of it, the second adds the handler and a blocking call that turns its asynchronous answer into a
 * value. Web tests run against small loopback servers that keep or repeat what they exchange. Many
 * tests check the effect as well as the refusal, since a failure answer alone does not prove that
 * nothing was written or sent.
 */
#include "apps/capture/lib/capabilities.h"

#include "apps/capture/lib/access_list.h"

#include "apps/capture/lib/plugin_resources.h"
#include "apps/capture/lib/plugins.h"
#include "platform/core/fake_app.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <thread>

namespace zonte::capture {
namespace {

using nlohmann::json;
using webview::Invocation;
using webview::RawBody;
using webview::Reply;

// Goes from single questions to the table behind them: first window and command pairs, then the
// gate built on the same check, then rules that hold for each row of the list.
TEST(Capabilities, TheAccessListGrantsWhatTheCapabilitiesName) {
  struct Case {
    std::string window, command;
    bool allowed;
  };
  // Names are compared exactly, so the upper-case "FS" and the trailing space after "mkdir" are
  // refused. A window called "other" does not even get the event commands. The last two rows pass
  // because they lack the prefix "plugin:", which check_plugin_command tests before it looks at
  // the list.
  const std::vector<Case> cases = {
      {"main", "plugin:fs|write_text_file", true},  {"main", "plugin:fs|mkdir", true},
      {"main", "plugin:http|fetch", true},          {"main", "plugin:opener|open_path", true},
      {"main", "plugin:app|version", true},         {"main", "plugin:path|resolve_directory", true},
      {"main", "plugin:fs|read_dir", true},         {"main", "plugin:fs|exists", true},
      {"main", "plugin:fs|read_text_file", true},   {"main", "plugin:fs|read_text_file_lines", true},
      {"main", "plugin:fs|read_text_file_lines_next", true}, {"main", "plugin:fs|close", true},
      {"main", "plugin:clipboard-manager|write_text", true},
      {"main", "plugin:window|inner_size", true},   {"main", "plugin:store|load", true},
      {"main", "plugin:opener|reveal_item_in_dir", true},
      // The event commands are every window's.
      {"main", "plugin:event|emit", true},          {"panel", "plugin:event|listen", true},
      {"detect", "plugin:event|emit_to", true},     {"panel", "plugin:event|unlisten", true},
      {"other", "plugin:event|emit", false},
      // Everything else is the main window's only.
      {"panel", "plugin:fs|write_text_file", false}, {"panel", "plugin:http|fetch", false},
      {"panel", "plugin:opener|open_url", false},   {"panel", "plugin:path|resolve_directory", false},
      {"detect", "plugin:app|version", false},      {"panel", "plugin:window|inner_size", false},
      // Not in any capability: the updater, and file commands no grant names.
      {"main", "plugin:updater|check", false},      {"panel", "plugin:updater|check", false},
      {"main", "plugin:fs|remove", false},          {"main", "plugin:fs|stat", false},
      {"main", "plugin:fs|truncate", false},        {"main", "plugin:fs|copy_file", false},
      {"main", "plugin:fs|read", false},            {"main", "plugin:fs|seek", false},
      {"main", "plugin:fs|create", false},          {"main", "plugin:fs|watch", false},
      {"main", "plugin:fs|size", false},            {"main", "plugin:path|document_dir", false},
      {"main", "plugin:shell|execute", false},      {"main", "plugin:FS|mkdir", false},
      {"main", "plugin:fs|mkdir ", false},
      // The program's own commands are open to every window.
      {"panel", "setup_check", true},               {"detect", "quit_app", true},
  };
  for (const Case& c : cases) {
    // No value means allowed, hence the negation in the comparison below.
    auto refusal = check_plugin_command(c.window, c.command);
    EXPECT_EQ(!refusal.has_value(), c.allowed) << c.window << " " << c.command;
  }
  // The gate gives the refusal as JSON for the page: the command, " not allowed on window " and
  // the window name. An empty result lets the call go on.
  auto gate = plugin_gate();
  EXPECT_EQ(gate("panel", "plugin:fs|mkdir"), json("plugin:fs|mkdir not allowed on window panel"));
  EXPECT_FALSE(gate("main", "plugin:fs|mkdir"));
  // 130 keys, sorted (looked up by binary search), each file and web command with its scope.
  const auto list = access_list();
  // The count is pinned, so adding or dropping a grant has to be repeated here on purpose.
  EXPECT_EQ(list.size(), 130u);
  EXPECT_TRUE(std::ranges::is_sorted(list, {}, &AccessGrant::key));
  for (const AccessGrant& grant : list) {
    // Compares both ways: a grant for every window must be an event command, and an event command
    // must be granted to every window.
    EXPECT_EQ(grant.every_window, grant.key.starts_with("plugin:event|")) << grant.key;
    if (grant.key.starts_with("plugin:http|")) EXPECT_EQ(grant.scope, AccessScope::web) << grant.key;
    // Finds "write" anywhere in a file command's key, so it covers write, write_file and
    // write_text_file alike. Such commands must carry the scope without the root, because
    // Documents/Zonte itself is a folder and no target for a write.
    const bool writes = grant.key.find("write") != std::string_view::npos && grant.key.starts_with("plugin:fs|");
    if (writes) EXPECT_EQ(grant.scope, AccessScope::zonte_tree) << grant.key;
  }
}

// A tree with one real folder, events/m1, a folder "Private" beside the tree, and two links that
// lead from the tree into it. Paths that pass through either link are the cases a purely textual
// check would miss.
class FsScopeTest : public ::testing::Test {
 protected:
  // Has to stay the first member: the two paths below read app.folders() in their initialisers,
  // and members are built in the order they are declared.
  FakeApp app;
  std::filesystem::path docs = app.folders().documents;
  std::filesystem::path zonte = docs / "Zonte";
  void SetUp() override {
    std::filesystem::create_directories(zonte / "events" / "m1");
    std::filesystem::create_directories(docs / "Private");
    std::filesystem::create_symlink(docs / "Private", zonte / "escape");
    // The target secret.txt is not created, so this link dangles. Canonicalisation cannot follow
    // it and leaves a path that looks as if it were inside the tree; scoped_path refuses it only
    // through its last step, the symlink_status check.
    std::filesystem::create_symlink(docs / "Private" / "secret.txt", zonte / "events" / "link.txt");
  }
};

// Runs scoped_path over paths that are written one way and lead another. For example
// "Zonte/events/../../Private/x" becomes Documents/Private/x and falls outside, while
// "Zonte/escape/x.txt" looks inside until the link is followed to Private/x.txt.
TEST_F(FsScopeTest, PathsAreMadeCanonicalBeforeTheScopeMatch) {
  struct Case {
    std::string path;
    std::optional<std::string> base;
    FsScope scope;
    bool allowed;
  };
  const std::string abs = zonte.string();
  // "ZonteX/a.txt" is refused because paths are compared component by component, not as text that
  // begins with "Zonte". "/etc/passwd" replaces the base when joined to it and then fails the same
  // scope test. The bare "Zonte" passes only with the scope that includes the root.
  const std::vector<Case> cases = {
      {"Zonte/events/m1/notes.txt", "document", FsScope::zonte_tree, true},
      {"Zonte/a/b/c/transcript.txt", "document", FsScope::zonte_tree, true},
      {abs + "/events/m1/notes.txt", std::nullopt, FsScope::zonte_tree, true},
      {"Zonte", "document", FsScope::zonte_tree_and_root, true},
      {"Zonte", "document", FsScope::zonte_tree, false},
      {"notes.txt", "document", FsScope::zonte_tree, false},
      {"Zonte/../notes.txt", "document", FsScope::zonte_tree, false},
      {"Zonte/events/../../Private/x", "document", FsScope::zonte_tree, false},
      // Paths in arguments are not encoded: "%" is an ordinary character, never an escape.
      {"Zonte/%2e%2e/Private/x", "document", FsScope::zonte_tree, true},
      {"Zonte/a%41", "document", FsScope::zonte_tree, true},
      {"Zonte/bad%zz", "document", FsScope::zonte_tree, true},
      {"Zonte/escape/x.txt", "document", FsScope::zonte_tree, false},
      {"Zonte/events/link.txt", "document", FsScope::zonte_tree, false},
      {"Zonte/events/m1/notes.txt", std::nullopt, FsScope::zonte_tree, false},  // relative without a base
      {"Zonte/events/m1/notes.txt", "appdata", FsScope::zonte_tree, false},
      {"/etc/passwd", "document", FsScope::zonte_tree, false},
      {docs.string() + "/ZonteX/a.txt", std::nullopt, FsScope::zonte_tree, false},
      {"", "document", FsScope::zonte_tree, false},
  };
  for (const Case& c : cases) {
    // A missing base must stay empty rather than become an empty name: without a base an absolute
    // path is accepted, whereas an unknown base name is refused outright.
    auto base = c.base ? std::optional<std::string_view>(*c.base) : std::nullopt;
    auto resolved = scoped_path(app.folders(), c.path, base, c.scope);
    EXPECT_EQ(resolved.has_value(), c.allowed) << c.path << " -> " << (resolved ? resolved->string() : resolved.error());
    if (resolved) {
      // An accepted path must not change when normalised again, so no "." or ".." is left for a
      // later open to interpret.
      EXPECT_EQ(resolved->lexically_normal(), *resolved);
      // The last component comes back as given, which shows that "a%41" was not turned into "aA".
      if (c.base) EXPECT_EQ(resolved->filename(), std::filesystem::path(c.path).filename()) << c.path;
    }
  }
  // The explicit length keeps the NUL inside the string. Built from the bare literal it would end
  // at "Zonte/nul", a path that is allowed, and the test would check nothing.
  EXPECT_FALSE(scoped_path(app.folders(), std::string("Zonte/nul\0.txt", 15), "document", FsScope::zonte_tree));
}

// A Documents folder whose name holds "%" works like any other: nothing decodes it.
TEST(Capabilities, DocumentsFolderWithPercentInItsName) {
  FakeApp app;
  Folders folders = app.folders();
  // The name holds a well-formed escape, "%20", and a lone "%" at its end. A decoder run over the
  // joined path would either look for "My Docs" or fail on the last character.
  folders.documents = folders.documents / "My%20Docs%";
  // The folder must exist before the comparison below, because std::filesystem::canonical throws
  // for a missing path.
  std::filesystem::create_directories(folders.documents / "Zonte");
  auto resolved = scoped_path(folders, "Zonte/a%41.txt", "document", FsScope::zonte_tree);
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(*resolved, std::filesystem::canonical(folders.documents / "Zonte") / "a%41.txt");
}

// Two tables for two different rules. A fetch is judged on libcurl's own parse of the address,
// while the opener compares the scheme and then applies the rule of that scheme.
TEST(Capabilities, WebRequestAndOpenerUrlScopes) {
  const std::vector<std::pair<std::string, bool>> fetch = {
      {"https://api.example.com/x", true},
      {"https://api.example.com:8443/a?b#c", true},
      {"HTTPS://Example.COM/", true},
      {"http://127.0.0.1:5173/api", true},
      {"http://localhost/api", true},
      {"http://LOCALHOST:1/", true},
      {"http://192.168.1.10/api", false},
      {"http://10.0.0.1:80/", false},
      {"http://example.com/", false},
      {"http://127.0.0.1@evil.example/", false},
      // libcurl reads "127.0.0.1\\" as user information here and connects to 127.0.0.2.
      {"http://127.0.0.1\\@127.0.0.2:8080/admin", false},
      {"http://localhost:pw@127.0.0.2/", false},
      {"http://localhost;auth=x@127.0.0.2/", false},
      {"https://user@example.com/", false},
      {"http://127.0.0.1 /", false},
      {"http://localhost.evil.example/", false},
      {"http://[::1]:80/", false},
      {"file:///etc/passwd", false},
      {"ftp://example.com/", false},
      {"https:///nohost", false},
      {"not a url", false},
      // The loopback host is allowed with the scopes' schemes only.
      {"ftp://127.0.0.1/", false},
      {"ws://localhost:8080/", false},
      {"file://localhost/etc/passwd", false},
      {"gopher://127.0.0.1:70/", false},
      {"dict://localhost:11211/stat", false},
  };
  for (const auto& [url, allowed] : fetch) EXPECT_EQ(!check_fetch_url(url), allowed) << url;
  const std::vector<std::pair<std::string, bool>> open = {
      {"https://example.com/doc", true}, {"http://example.com", true}, {"mailto:a@example.com", true},
      {"tel:+123", true},                {"file:///home/u/x", false},  {"javascript:alert(1)", false},
      {"smb://server/share", false},     {"relative/path", false},
      // The privacy settings alone, exactly as written.
      {"settings://privacy", true},      {"settings://privacy/../sound", false},
      {"settings://sound", false},       {"SETTINGS://privacy", false},
      {"settings://privacy?x=1", false},
      // A web address needs a host and carries no user information.
      {"https://", false},               {"http://:80/", false},
      {"https://user@example.com/", false}, {"http://a:b@example.com/", false},
      {"https://example.com@evil.example/", false},
      // Mail links carry addresses, a subject and a body only; phone links a number only.
      {"mailto:a@example.com,b.c+d@mail.example.org", true},
      {"mailto:a@example.com?subject=Hi%20there&body=See%20you", true},
      {"mailto:a@example.com?BODY=x", true},
      {"mailto:x@example.com?subject=hi&attach=/home/u/.ssh/id_rsa", false},
      {"mailto:x@example.com?attachment=%2Fetc%2Fpasswd", false},
      {"mailto:x@example.com?cc=y@example.com", false},
      {"mailto:x@example.com?subject=a&subject=b", false},
      {"mailto:x@example.com?subject=a b", false},
      {"mailto:x@example.com?subject", false},
      {"mailto:x@example.com#attach=x", false},
      {"mailto:?subject=hi", false},
      {"mailto:x@example.com,", false},
      {"mailto:x@example.com&attach=x", false},
      {"mailto:x y@example.com", false},
      {"tel:+49 (30) 123-45.67", true},
      {"tel:+49;ext=1", false},
      {"tel:", false},
      {"tel:+1?x", false},
  };
  for (const auto& [url, allowed] : open) EXPECT_EQ(!check_open_url(url), allowed) << url;
}

// The plug-in commands themselves, through the handler, on real files.
class PluginFiles : public FsScopeTest {
 protected:
  // Uses the fixture's app, which the base class has built by the time this initialiser runs. The
  // version given here is the one "plugin:app|version" is expected to answer.
  std::function<void(const Invocation&)> handler = plugin_handler(app, PluginOptions{"0.1.0"});

  // Goes along with each call. Tests raise it to act as a reloaded page; what the former page held
  // is then dropped.
  std::uint64_t page = 1;  // the main window's current document

  // Sends one command as the window "main" and waits for its answer, which may come from another
  // thread. Use call_within instead where a command might not answer at all.
  Reply call(std::string name, json args, std::optional<RawBody> raw = std::nullopt) {
    // Shared with the reply callback, so the promise lives as long as either side still needs it.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    handler(Invocation(std::move(name), std::move(args), "main", std::move(raw),
                       [promise](Reply r) { promise->set_value(std::move(r)); }, nullptr, page));
    // Bodies of tens of MiB go through some calls: a loaded machine takes well over 10 s for them.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(90)), std::future_status::ready);
    // The expectation above records a timeout but does not return, so get() still blocks until an
    // answer comes.
    return future.get();
  }
  // The answer, or nothing when none came (a command left waiting).
  std::optional<Reply> call_within(std::string name, json args, std::optional<RawBody> raw = std::nullopt) {
    // The callback holds its own share of the promise. When the wait below gives up and this
    // function returns, a late answer still has a valid place to go.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    handler(Invocation(std::move(name), std::move(args), "main", std::move(raw),
                       [promise](Reply r) { promise->set_value(std::move(r)); }, nullptr, page));
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
    return future.get();
  }
  // Builds a call whose payload is raw bytes and whose arguments travel as headers. The path must
  // already be percent-encoded by the caller, and the options go as JSON text.
  static RawBody body(std::string bytes, std::string path, json options) {
    return RawBody{std::move(bytes), {{"path", path}, {"options", options.dump()}}};
  }
};

// Follows one file through create, append, read and rename, then tries ways out of the tree. After
// the refusals it looks at the disk, because a command might answer with a failure and still have
// left something behind.
TEST_F(PluginFiles, WritesReadsAndRenamesOnlyInsideTheTree) {
  const json doc = {{"baseDir", "document"}};
  EXPECT_EQ(call("plugin:fs|mkdir", {{"path", "Zonte/events/m2"}, {"options", {{"baseDir", "document"}, {"recursive", true}}}}).kind,
            Reply::Kind::ok);
  EXPECT_TRUE(std::filesystem::is_directory(zonte / "events" / "m2"));
  // The header path arrives URI-encoded.
  EXPECT_EQ(call("plugin:fs|write_text_file", json::object(), body("hello ", "Zonte%2Fevents%2Fm2%2Fnotes.txt", doc)).kind,
            Reply::Kind::ok);
  // With "append" the second write goes behind the first, so the two pieces read back as "hello
  // world".
  json append = {{"baseDir", "document"}, {"append", true}};
  EXPECT_EQ(call("plugin:fs|write_file", json::object(), body("world", "Zonte%2Fevents%2Fm2%2Fnotes.txt", append)).kind,
            Reply::Kind::ok);
  Reply read = call("plugin:fs|read_file", {{"path", "Zonte/events/m2/notes.txt"}, {"options", doc}});
  ASSERT_EQ(read.kind, Reply::Kind::bytes);
  EXPECT_EQ(read.bytes, "hello world");
  // Each of the two paths has its own base folder, and each is checked on its own; further down a
  // rename with an allowed source and a destination in "Private" must fail.
  EXPECT_EQ(call("plugin:fs|rename", {{"oldPath", "Zonte/events/m2/notes.txt"},
                                      {"newPath", "Zonte/events/m2/notes2.txt"},
                                      {"options", {{"oldPathBaseDir", "document"}, {"newPathBaseDir", "document"}}}})
                .kind,
            Reply::Kind::ok);
  EXPECT_TRUE(std::filesystem::exists(zonte / "events" / "m2" / "notes2.txt"));

  // Outside the tree, through "..", an escape or a symlink: refused, and nothing is written.
  for (std::string path : {"notes.txt", "Zonte%2F..%2Fnotes.txt", "Zonte%2Fescape%2Fx.txt", "Zonte%2Fevents%2Flink.txt",
                           "Zonte%2Fbad%zz", "Zonte%2Ftrailing%2"}) {
    // The last two paths hold broken escapes: "%zz" has no hex digits and "%2" ends too early. The
    // same "%zz" is an ordinary name when it comes as a plain argument, since only header paths
    // are decoded.
    EXPECT_EQ(call("plugin:fs|write_text_file", json::object(), body("x", path, doc)).kind, Reply::Kind::failure) << path;
  }
  EXPECT_FALSE(std::filesystem::exists(docs / "notes.txt"));
  EXPECT_FALSE(std::filesystem::exists(docs / "Private" / "x.txt"));
  // This is where the dangling link.txt points: a write that followed the link would have created
  // the file.
  EXPECT_FALSE(std::filesystem::exists(docs / "Private" / "secret.txt"));
  // The header path is decoded exactly once: "%2541" names the file "a%41".
  EXPECT_EQ(call("plugin:fs|write_text_file", json::object(), body("once", "Zonte%2Fa%2541", doc)).kind, Reply::Kind::ok);
  EXPECT_TRUE(std::filesystem::exists(zonte / "a%41"));
  // Decoding twice would go from "%2541" to "%41" and on to "A", and the file would be called
  // "aA".
  EXPECT_FALSE(std::filesystem::exists(zonte / "aA"));
  EXPECT_EQ(call("plugin:fs|read_file", {{"path", "Zonte/a%41"}, {"options", doc}}).bytes, "once");
  EXPECT_EQ(call("plugin:fs|read_file", {{"path", "Zonte/../../../../etc/passwd"}, {"options", doc}}).kind,
            Reply::Kind::failure);
  EXPECT_EQ(call("plugin:fs|rename", {{"oldPath", "Zonte/events/m2/notes2.txt"},
                                      {"newPath", "Private/stolen.txt"},
                                      {"options", {{"oldPathBaseDir", "document"}, {"newPathBaseDir", "document"}}}})
                .kind,
            Reply::Kind::failure);
  // A refused rename must leave its source in place.
  EXPECT_TRUE(std::filesystem::exists(zonte / "events" / "m2" / "notes2.txt"));
}

// A file-size limit makes the append stop part-way, as a full disk does: the file keeps exactly
// what it had, so pieces appended later follow whole ones.
TEST_F(PluginFiles, AnAppendThatFailsPartWayLeavesTheFileAsItWas) {
  // The first piece has 1440 bytes and the limit is 2000, so the second append of 1440 has room
  // for 560 bytes before the system refuses more. Those 560 must be taken back for the file to end
  // at 1440 again.
  const json append = {{"baseDir", "document"}, {"append", true}};
  const std::string first(1440, 'a');
  ASSERT_EQ(call("plugin:fs|write_file", json::object(), body(first, "Zonte%2Faudio_you.mp3", append)).kind, Reply::Kind::ok);

  struct rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with an error code that the command can report.
  auto* old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Lowers the soft limit alone. The hard limit stays as it was, so an ordinary process may raise
  // the soft one again afterwards.
  small.rlim_cur = 2000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit and the signal setting hold for the whole process, so both are put back right after
  // this call and before any check that could leave the test early.
  Reply refused = call("plugin:fs|write_file", json::object(), body(std::string(1440, 'b'), "Zonte%2Faudio_you.mp3", append));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(refused.kind, Reply::Kind::failure);
  EXPECT_EQ(refused.value.get<std::string>(), "failed to write file: File too large");
  // Neither 2000 bytes, the partial write, nor 2880, both pieces: just the first piece.
  EXPECT_EQ(std::filesystem::file_size(zonte / "audio_you.mp3"), first.size());
  // Shows that the failed append did not spoil the file for the next one, which lands directly
  // behind the first piece.
  ASSERT_EQ(call("plugin:fs|write_file", json::object(), body("cc", "Zonte%2Faudio_you.mp3", append)).kind, Reply::Kind::ok);
  EXPECT_EQ(call("plugin:fs|read_file", {{"path", "Zonte/audio_you.mp3"}, {"options", {{"baseDir", "document"}}}}).bytes,
            first + "cc");
}

TEST_F(PluginFiles, FileHandlesWriteThroughAndClose) {
  Reply opened = call("plugin:fs|open", {{"path", "Zonte/events/m1/audio_1.mp3"},
                                         {"options", {{"baseDir", "document"}, {"append", true}, {"create", true}}}});
  ASSERT_EQ(opened.kind, Reply::Kind::ok) << opened.value.dump();
  // The number is needed in two forms: as header text for the raw-body writes and as a JSON number
  // for "close".
  const std::string rid = std::to_string(opened.value.get<std::uint32_t>());
  // The answer to a write is the number of bytes taken.
  EXPECT_EQ(call("plugin:fs|write", json::object(), RawBody{"abc", {{"rid", rid}}}).value, 3);
  EXPECT_EQ(call("plugin:fs|write", json::object(), RawBody{"de", {{"rid", rid}}}).value, 2);
  EXPECT_EQ(call("plugin:fs|close", {{"rid", std::stoi(rid)}}).kind, Reply::Kind::ok);
  // A closed handle's number is refused rather than ignored, so a page learns that its bytes went
  // nowhere.
  EXPECT_EQ(call("plugin:fs|write", json::object(), RawBody{"x", {{"rid", rid}}}).kind, Reply::Kind::failure);
  Reply read = call("plugin:fs|read_file", {{"path", (zonte / "events" / "m1" / "audio_1.mp3").string()}});
  EXPECT_EQ(read.bytes, "abcde");
}

// Covers the commands that only compute an answer and the opener. Some answers are compared by
// value alone, others by kind, where the wording does not matter.
TEST_F(PluginFiles, VersionFoldersAndUnknownCommands) {
  EXPECT_EQ(call("plugin:app|version", json::object()).value, "0.1.0");
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "document"}, {"path", ""}}).value, docs.string());
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "document"}, {"path", "Zonte"}}).value,
            (docs / "Zonte").string());
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "appdata"}}).kind, Reply::Kind::failure);
  // Joining also normalises: "a", "b/../c" and "d.txt" give a/b/../c/d.txt, and ".." removes "b".
  EXPECT_EQ(call("plugin:path|join", {{"paths", {"a", "b/../c", "d.txt"}}}).value, "a/c/d.txt");
  EXPECT_EQ(call("plugin:path|basename", {{"path", "/a/b/c.mp3"}}).value, "c.mp3");
  EXPECT_EQ(call("plugin:path|extname", {{"path", "/a/b/c.mp3"}}).value, "mp3");
  EXPECT_EQ(call("plugin:path|dirname", {{"path", "/a/b/c.mp3"}}).value, "/a/b");
  EXPECT_EQ(call("plugin:path|is_absolute", {{"path", "a/b"}}).value, false);
  // The access list grants this command, yet the handler does not offer it; the page gets a text
  // saying so.
  EXPECT_EQ(call("plugin:window|inner_size", json::object()).value, "plugin:window|inner_size is not available in this program");
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}).kind, Reply::Kind::failure);
  EXPECT_EQ(call("plugin:opener|open_path", {{"path", (docs / "Private").string()}}).kind, Reply::Kind::failure);
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://example.com/"}}).kind, Reply::Kind::ok);
  // Holds the web address alone, so the two refused calls before it did not reach the desktop.
  EXPECT_EQ(app.opened(), std::vector<std::string>{"https://example.com/"});
  EXPECT_EQ(call("plugin:http|fetch", {{"request", {{"method", "GET"}, {"url", "http://10.1.2.3/"}}}}).kind,
            Reply::Kind::failure);
}

// The reading commands the main page is granted: within the tree only, links refused.
TEST_F(PluginFiles, ListsChecksAndReadsLinesInsideTheTree) {
  const json doc = {{"baseDir", "document"}};
  // Mixes the cases a line reader must tell apart: a CRLF ending, a plain LF, an empty line, and a
  // last line without an ending.
  std::ofstream(zonte / "events" / "m1" / "notes.txt") << "first\r\nsecond\n\nlast";
  Reply listed = call("plugin:fs|read_dir", {{"path", "Zonte/events"}, {"options", doc}});
  ASSERT_EQ(listed.kind, Reply::Kind::ok) << listed.value.dump();
  // The link is listed as a link and as neither file nor folder, so the listing does not look
  // behind it. JSON arrays compare in order, so "link.txt" has to come before "m1".
  EXPECT_EQ(listed.value, json::parse(R"([{"name":"link.txt","isDirectory":false,"isFile":false,"isSymlink":true},
                                           {"name":"m1","isDirectory":true,"isFile":false,"isSymlink":false}])"))
      << listed.value.dump();
  // Listing accepts Documents/Zonte itself, which a file command with the narrower scope would
  // refuse.
  EXPECT_EQ(call("plugin:fs|read_dir", {{"path", "Zonte"}, {"options", doc}}).kind, Reply::Kind::ok);
  EXPECT_EQ(call("plugin:fs|read_dir", {{"path", "Zonte/escape"}, {"options", doc}}).kind, Reply::Kind::failure);
  EXPECT_EQ(call("plugin:fs|read_dir", {{"path", "Private"}, {"options", doc}}).kind, Reply::Kind::failure);
  EXPECT_EQ(call("plugin:fs|read_dir", {{"path", app.folders().app_data.string()}}).kind, Reply::Kind::failure);

  EXPECT_EQ(call("plugin:fs|exists", {{"path", "Zonte/events/m1/notes.txt"}, {"options", doc}}).value, true);
  // A missing file inside the tree is a plain "false". Outside the tree the answer is a failure,
  // so the page cannot find out which files exist there.
  EXPECT_EQ(call("plugin:fs|exists", {{"path", "Zonte/events/m1/none.txt"}, {"options", doc}}).value, false);
  EXPECT_EQ(call("plugin:fs|exists", {{"path", "Zonte/escape/secret.txt"}, {"options", doc}}).kind, Reply::Kind::failure);
  EXPECT_EQ(call("plugin:fs|exists", {{"path", "/etc/passwd"}}).kind, Reply::Kind::failure);
  EXPECT_EQ(call("plugin:fs|read_text_file", {{"path", "Zonte/events/m1/notes.txt"}, {"options", doc}}).bytes,
            "first\r\nsecond\n\nlast");

  // Opens a reader and returns its number; each following call fetches one line. An answer is the
  // line without its ending plus one closing byte: 0 after a line, and a lone 1 once there are no
  // more.
  Reply lines = call("plugin:fs|read_text_file_lines", {{"path", "Zonte/events/m1/notes.txt"}, {"options", doc}});
  ASSERT_EQ(lines.kind, Reply::Kind::ok) << lines.value.dump();
  std::vector<std::string> got;
  // Five answers are expected. The bound of ten keeps the test from running on without end if the
  // closing answer did not come.
  for (int i = 0; i < 10; ++i) {
    Reply next = call("plugin:fs|read_text_file_lines_next", {{"rid", lines.value}});
    ASSERT_EQ(next.kind, Reply::Kind::bytes) << next.value.dump();
    got.push_back(next.bytes);
    if (next.bytes == std::string(1, '\x01')) break;
  }
  // The lone zero byte is the empty third line, which is different from the end marker. The "\r"
  // of the first line is gone, although read_text_file above returned it untouched.
  EXPECT_EQ(got, (std::vector<std::string>{std::string("first\0", 6), std::string("second\0", 7), std::string(1, '\0'),
                                           std::string("last\0", 5), std::string(1, '\x01')}));
  // The end marker also closed the reader, so asking once more fails.
  EXPECT_EQ(call("plugin:fs|read_text_file_lines_next", {{"rid", lines.value}}).kind, Reply::Kind::failure);
}

// Another local process swaps a folder of the tree for a link while the page writes into it: the
// check and the open are one step beneath the tree, so no write ever lands outside it.
TEST_F(PluginFiles, AFolderSwappedForALinkNeverTakesAWriteOutside) {
  const auto folder = zonte / "events" / "race";
  const auto spare = zonte / "events" / "race-link";
  std::filesystem::create_directories(folder);
  // The link that takes the folder's place, leading to "Private" outside the tree.
  std::filesystem::create_symlink(docs / "Private", spare);
  std::atomic<bool> stop{false};
  // RENAME_EXCHANGE swaps the two names in one step, so "race" exists at each moment, now as a
  // folder and now as a link. A check followed by a separate open could see the folder first and
  // the link second.
  std::thread swapper([&] {
    while (!stop.load()) ::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);
  });
  const json doc = {{"baseDir", "document"}};
  // The answers are ignored on purpose: a call may succeed or fail depending on what it met. Many
  // rounds are run because a single one would seldom hit the moment between two steps.
  for (int i = 0; i < 400; ++i) {
    call("plugin:fs|write_text_file", json::object(), body("x", "Zonte%2Fevents%2Frace%2Fx.txt", doc));
    call("plugin:fs|mkdir", {{"path", "Zonte/events/race/sub"}, {"options", {{"baseDir", "document"}, {"recursive", true}}}});
  }
  stop.store(true);
  // Joined before the checks, so nothing is being swapped while they look at the result.
  swapper.join();
  EXPECT_FALSE(std::filesystem::exists(docs / "Private" / "x.txt"));
  EXPECT_FALSE(std::filesystem::exists(docs / "Private" / "sub"));
}

// A link that stays inside the tree is refused as well: the tree holds no links the page did not make,
// and one it finds may be swapped to lead out at any time.
TEST_F(PluginFiles, LinksInsideTheTreeAreRefusedToo) {
  std::filesystem::create_directories(zonte / "events" / "m1");
  std::ofstream(zonte / "events" / "m1" / "notes.txt") << "kept";
  // The target is relative to the folder that holds the link, so "inner" leads to Zonte/events/m1
  // and "alias.txt" to the notes file in it.
  std::filesystem::create_directory_symlink("events/m1", zonte / "inner");
  std::filesystem::create_symlink("m1/notes.txt", zonte / "events" / "alias.txt");
  const json doc = {{"baseDir", "document"}};
  // The canonical targets of these paths lie inside the tree, so scoped_path alone would accept
  // them. The refusal therefore has to come from the step that opens the file.
  EXPECT_EQ(call("plugin:fs|write_text_file", json::object(), body("x", "Zonte%2Finner%2Fnew.txt", doc)).kind,
            Reply::Kind::failure);
  EXPECT_EQ(call("plugin:fs|write_text_file", json::object(), body("changed", "Zonte%2Fevents%2Falias.txt", doc)).kind,
            Reply::Kind::failure);
  EXPECT_EQ(call("plugin:fs|mkdir", {{"path", "Zonte/inner/sub"}, {"options", doc}}).kind, Reply::Kind::failure);
  EXPECT_EQ(call("plugin:fs|read_file", {{"path", "Zonte/events/alias.txt"}, {"options", doc}}).kind,
            Reply::Kind::failure);
  EXPECT_EQ(call("plugin:fs|rename", {{"oldPath", "Zonte/inner/notes.txt"}, {"newPath", "Zonte/moved.txt"},
                                      {"options", {{"oldPathBaseDir", "document"}, {"newPathBaseDir", "document"}}}})
                .kind,
            Reply::Kind::failure);
  EXPECT_FALSE(std::filesystem::exists(zonte / "events" / "m1" / "new.txt"));
  EXPECT_FALSE(std::filesystem::exists(zonte / "events" / "m1" / "sub"));
  EXPECT_FALSE(std::filesystem::exists(zonte / "moved.txt"));
  std::ifstream kept(zonte / "events" / "m1" / "notes.txt");
  // A write through alias.txt would have replaced this text.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
}

// Arguments of the wrong shape get a failure answer; nothing thrown on the blocking pool ends the
// program.
TEST_F(PluginFiles, ArgumentsOfTheWrongShapeAreRefusedWithoutEndingTheProgram) {
  for (std::string command : {"plugin:fs|close", "plugin:fs|mkdir", "plugin:fs|open", "plugin:fs|read_file",
                              "plugin:http|fetch", "plugin:http|fetch_read_body", "plugin:http|fetch_cancel",
                              "plugin:opener|open_url", "plugin:opener|open_path"}) {
    // An array, a number and a string, each standing where the commands expect an object with
    // named fields.
    for (json args : {json::array({1}), json(7), json("x")}) {
      Reply reply = call(command, args);
      if (command == "plugin:http|fetch_cancel") continue;  // cancelling nothing is fine
      EXPECT_EQ(reply.kind, Reply::Kind::failure) << command << " " << args.dump();
    }
  }
  // Here the outer shape is right and the nested value is wrong, which is a separate place to
  // fail.
  EXPECT_EQ(call("plugin:http|fetch", {{"request", json::array({1})}}).kind, Reply::Kind::failure);
  EXPECT_EQ(call("plugin:fs|mkdir", {{"path", "Zonte/x"}, {"options", json::array({1})}}).kind, Reply::Kind::failure);
  EXPECT_EQ(call("plugin:fs|open", {{"path", "Zonte/events/m1/a.txt"}, {"options", "x"}}).kind, Reply::Kind::failure);
}

// One HTTP exchange on 127.0.0.1: records the request, answers a fixed response.
class OneShotServer {
 public:
  explicit OneShotServer(const char* address = "127.0.0.1",
                         std::string answer = "HTTP/1.1 201 Created\r\nX-Test: yes\r\nContent-Length: 5\r\nConnection: "
                                              "close\r\n\r\nhello")
      : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &addr.sin_addr);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 1);
    // The port was left at 0, so the system picked a free one; it is read back here and tests can
    // run side by side without agreeing on a number.
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, when the socket is already listening, so a client may connect before the
    // thread reaches accept.
    thread_ = std::thread([this] {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      char buffer[4096];
      // Reads until "ping" has arrived, so a request meant for this server should carry that word
      // in its body. Without it the loop ends only when the client closes or the read fails.
      while (request_.find("ping") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request_.append(buffer, static_cast<std::size_t>(n));
      }
      ::send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      ::close(fd);
    });
  }
  // Shutting the listening socket down wakes a thread still waiting in accept, which then returns.
  // Without that the join would hang whenever no client had connected.
  ~OneShotServer() {
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  // Joins before it returns the text, because the thread writes request_ without a lock. It
  // therefore waits until the exchange is over; use stop() when there may have been none.
  const std::string& request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }
  // Stops listening; what arrived until then (nothing when no one connected).
  const std::string& stop() {
    ::shutdown(listener_, SHUT_RDWR);
    // An accept that was woken by the shutdown leaves request_ empty, which is how tests prove
    // that nothing was sent.
    return request();
  }

 private:
  std::string answer_;
  int listener_ = -1;
  int port_ = 0;
  std::string request_;
  std::thread thread_;
};

// A fetch has two steps: the first answer brings status, headers and a number for the body, and a
// second call collects the body under that number.
TEST_F(PluginFiles, WebRequestToTheLoopbackHostAndItsBody) {
  OneShotServer server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/api/jobs";
  // The body "ping" is also what tells the server that the request is complete.
  Reply head = call("plugin:http|fetch", {{"request",
                                           {{"method", "POST"},
                                            {"url", url},
                                            {"headers", json::array({json::array({"Authorization", "Bearer t"})})},
                                            {"body", "ping"}}}});
  ASSERT_EQ(head.kind, Reply::Kind::ok) << head.value.dump();
  EXPECT_EQ(head.value["status"], 201);
  EXPECT_EQ(head.value["statusText"], "Created");
  EXPECT_EQ(head.value["url"], url);
  // Headers come as a list of name and value pairs, not as an object, so the pair is searched for
  // as a whole.
  EXPECT_NE(std::ranges::find(head.value["headers"], json::array({"X-Test", "yes"})), head.value["headers"].end());
  const json rid = head.value["rid"];
  Reply body = call("plugin:http|fetch_read_body", {{"rid", rid}});
  ASSERT_EQ(body.kind, Reply::Kind::bytes);
  EXPECT_EQ(body.bytes, "hello");
  // A body can be collected once. Cancelling the same number afterwards still succeeds, so a page
  // need not keep track of which came first.
  EXPECT_EQ(call("plugin:http|fetch_read_body", {{"rid", rid}}).kind, Reply::Kind::failure);
  EXPECT_EQ(call("plugin:http|fetch_cancel", {{"rid", rid}}).kind, Reply::Kind::ok);
  const std::string& request = server.request();
  EXPECT_TRUE(request.starts_with("POST /api/jobs HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("Authorization: Bearer t\r\n"), std::string::npos);
  // A header line break cannot smuggle another header in.
  const json smuggled = json::array({json::array({"X", "a\r\nEvil: 1"})});
  EXPECT_EQ(call("plugin:http|fetch", {{"request", {{"url", url}, {"headers", smuggled}}}}).kind, Reply::Kind::failure);
}

// A file's bytes go as a raw-body call: every byte arrives as sent (NUL, 0xFF, line breaks), with
// the page's own type or none at all, never a made-up form type.
TEST_F(PluginFiles, WebRequestWithARawBinaryBody) {
  // The explicit length of 7 keeps the leading NUL, at which a plain literal would end. The blank
  // line in the middle looks like the end of a header block. With "ping" the body has 11 bytes,
  // the Content-Length expected below.
  const std::string bytes = std::string("\0\xff\x01\r\n\r\n", 7) + "ping";
  struct Case {
    json headers;
    std::string type_line;  // expected, or empty: no Content-Type at all
  };
  for (const Case& c : {Case{json::array({json::array({"Content-Type", "audio/mp4"})}), "Content-Type: audio/mp4\r\n"},
                        Case{json::array(), ""}}) {
    OneShotServer server("127.0.0.1", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/put?sig=a%2Fb";
    const json request = {{"method", "PUT"}, {"url", url}, {"headers", c.headers}};
    // As the page sends it: the description percent-encoded in the header "request".
    std::string encoded;
    // Encodes everything but letters and digits. The "%2F" in the address thus travels as "%252F",
    // and one round of decoding gives it back unchanged.
    for (unsigned char ch : request.dump()) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", ch);
      encoded += std::isalnum(ch) != 0 ? std::string(1, static_cast<char>(ch)) : std::string(hex);
    }
    Reply head = call("plugin:http|fetch", json::object(), RawBody{bytes, {{"request", encoded}}});
    ASSERT_EQ(head.kind, Reply::Kind::ok) << head.value.dump();
    EXPECT_EQ(head.value["status"], 200);
    const std::string& got = server.request();
    // The escape in the query reaches the server as written; turning it into "/" would change the
    // address the page asked for.
    EXPECT_TRUE(got.starts_with("PUT /put?sig=a%2Fb HTTP/1.1\r\n")) << got;
    EXPECT_NE(got.find("Content-Length: 11\r\n"), std::string::npos) << got;
    EXPECT_TRUE(got.ends_with("\r\n\r\n" + bytes)) << got;
    // libcurl can add "Expect: 100-continue" to an upload by itself and then pause for an answer
    // that this server does not give.
    EXPECT_EQ(got.find("Expect:"), std::string::npos) << got;
    if (c.type_line.empty()) {
      // libcurl adds a form type on its own when it sends a body as post data, so leaving the
      // header out takes a deliberate step.
      EXPECT_EQ(got.find("Content-Type"), std::string::npos) << got;
    } else {
      EXPECT_NE(got.find(c.type_line), std::string::npos) << got;
    }
  }
  // A raw call without a readable description, or with a second body inside it, sends nothing.
  OneShotServer idle;
  const std::string url = "http://127.0.0.1:" + std::to_string(idle.port()) + "/";
  const std::string with_body = json{{"url", url}, {"method", "PUT"}, {"body", "x"}}.dump();
  // The second entry decodes badly because of "%zz"; its expected text is empty, meaning that the
  // failure matters and its wording does not. "%5B1%5D" is "[1]", which is valid JSON but not an
  // object.
  for (const auto& [headers, failure] : std::vector<std::pair<std::map<std::string, std::string>, std::string>>{
           {{}, "missing request"},
           {{{"request", "%7B%zz"}}, ""},
           {{{"request", "%5B1%5D"}}, "request must be a JSON object"},
           {{{"request", with_body}}, "a raw-body request carries its body only as raw bytes"}}) {
    Reply reply = call("plugin:http|fetch", json::object(), RawBody{bytes, headers});
    EXPECT_EQ(reply.kind, Reply::Kind::failure) << reply.value.dump();
    if (!failure.empty()) EXPECT_EQ(reply.value, failure);
  }
  // Refusing is not enough here: the server must not have received a single byte.
  EXPECT_EQ(idle.stop(), "");
}

// The scope check and the transfer read one parse of the URL: an address that libcurl would send
// to another host than the one checked never leaves the program.
TEST_F(PluginFiles, WebRequestsGoOnlyToTheHostTheScopeChecked) {
  // Listens on the host that the addresses below would really reach if the part before "@" were
  // taken for user information.
  OneShotServer elsewhere("127.0.0.2");
  const std::string port = std::to_string(elsewhere.port());
  for (std::string url : {"http://127.0.0.1\\@127.0.0.2:" + port + "/admin", "http://localhost@127.0.0.2:" + port + "/"}) {
    Reply reply = call("plugin:http|fetch", {{"request", {{"method", "GET"}, {"url", url}}}});
    EXPECT_EQ(reply.kind, Reply::Kind::failure) << url;
  }
  // The calls could also have failed after connecting, so the empty request is the actual proof.
  EXPECT_EQ(elsewhere.stop(), "");
}

// A method is one token; a line break in it would put a second request on the connection.
TEST_F(PluginFiles, RequestMethodsMustBeTokens) {
  OneShotServer server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  // The first entry holds a complete request of its own before "POST". The others cover a line
  // break, a space, an empty method, a letter outside ASCII and a tab.
  for (std::string method : {"GET / HTTP/1.1\r\nHost: a\r\n\r\nPOST", "GET\n", "GE T", "", "G\u00e9T", "GET\t"}) {
    Reply reply = call("plugin:http|fetch", {{"request", {{"method", method}, {"url", url}, {"body", "ping"}}}});
    EXPECT_EQ(reply.kind, Reply::Kind::failure) << json(method).dump();
    EXPECT_EQ(reply.value, "invalid request method");
  }
  EXPECT_EQ(server.stop(), "");
  // A token that is not among the common methods still goes through, so the rule concerns the form
  // of the method and not a fixed list. A fresh server is needed because the first was stopped.
  OneShotServer custom;
  const std::string custom_url = "http://127.0.0.1:" + std::to_string(custom.port()) + "/";
  Reply ok = call("plugin:http|fetch", {{"request", {{"method", "PROPFIND"}, {"url", custom_url}, {"body", "ping"}}}});
  EXPECT_EQ(ok.kind, Reply::Kind::ok) << ok.value.dump();
  EXPECT_TRUE(custom.request().starts_with("PROPFIND / HTTP/1.1\r\n"));
}


// Open handles belong to the page that opened them: a reloaded page finds them closed, and one
// page cannot pile up handles without bound.
TEST_F(PluginFiles, FileHandlesCloseWithTheirPage) {
  // Counts the process's real file descriptors by the name they point to, so a handle dropped from
  // the books but left open would still be noticed.
  auto open_handles = [&] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      // A descriptor may be closed between listing and reading it; the error is swallowed and the
      // empty path simply does not match.
      std::error_code ignored;
      if (std::filesystem::read_symlink(entry.path(), ignored).filename() == "held.mp3") ++count;
    }
    return count;
  };
  const json options = {{"baseDir", "document"}, {"append", true}, {"create", true}};
  Reply opened = call("plugin:fs|open", {{"path", "Zonte/events/m1/held.mp3"}, {"options", options}});
  ASSERT_EQ(opened.kind, Reply::Kind::ok) << opened.value.dump();
  EXPECT_EQ(open_handles(), 1);
  page = 2;  // the window loaded its page again
  // The call itself is unimportant: the first command that arrives with a new page number makes
  // the handler close what the old page held.
  EXPECT_EQ(call("plugin:app|version", json::object()).kind, Reply::Kind::ok);
  EXPECT_EQ(open_handles(), 0);
  EXPECT_EQ(call("plugin:fs|close", {{"rid", opened.value}}).kind, Reply::Kind::failure);

  std::vector<json> rids;
  // The same file is opened again and again, so the cap counts handles and not distinct files.
  for (std::size_t i = 0; i < kMaxPageResources; ++i) {
    Reply more = call("plugin:fs|open", {{"path", "Zonte/events/m1/held.mp3"}, {"options", options}});
    ASSERT_EQ(more.kind, Reply::Kind::ok) << i;
    rids.push_back(more.value);
  }
  Reply refused = call("plugin:fs|open", {{"path", "Zonte/events/m1/held.mp3"}, {"options", options}});
  EXPECT_EQ(refused.kind, Reply::Kind::failure);
  EXPECT_EQ(refused.value, "too many open resources (256): close some first");
  // Closing one handle makes room for exactly the one opened next.
  EXPECT_EQ(call("plugin:fs|close", {{"rid", rids.front()}}).kind, Reply::Kind::ok);
  EXPECT_EQ(call("plugin:fs|open", {{"path", "Zonte/events/m1/held.mp3"}, {"options", options}}).kind, Reply::Kind::ok);
  page = 3;
  EXPECT_EQ(call("plugin:app|version", json::object()).kind, Reply::Kind::ok);
  EXPECT_EQ(open_handles(), 0);
}

// Someone else may put a FIFO under a meeting file's name: every command that opens a file answers
// at once that it is not a regular file, and no worker is left waiting for a writer.
TEST_F(PluginFiles, AFifoUnderAMeetingFileNameIsRefusedAtOnce) {
  const auto fifo = zonte / "events" / "m1" / "transcript.txt";
  // Opening a FIFO for reading normally blocks until someone opens it for writing, which would tie
  // up the worker that runs the command.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const json doc = {{"baseDir", "document"}};
  const json at = {{"path", "Zonte/events/m1/transcript.txt"}, {"options", doc}};
  // Answers are gathered first and judged after the FIFO has been opened from the other side. A
  // failed check in between would leave the test with a worker still blocked.
  std::vector<std::pair<std::string, std::optional<Reply>>> answers;
  for (std::string command : {"plugin:fs|read_file", "plugin:fs|read_text_file", "plugin:fs|read_text_file_lines"}) {
    // Uses the call that gives up after ten seconds, since "no answer" is the very result to be
    // detected.
    answers.emplace_back(command, call_within(command, at));
  }
  const json append = {{"baseDir", "document"}, {"append", true}};
  answers.emplace_back("open", call_within("plugin:fs|open", {{"path", "Zonte/events/m1/transcript.txt"}, {"options", append}}));
  answers.emplace_back("write_file", call_within("plugin:fs|write_file", json::object(),
                                                 body("x", "Zonte%2Fevents%2Fm1%2Ftranscript.txt", append)));
  // Whatever still waits on the FIFO (the old way) gets its writer or reader now, and ends.
  const int other_end = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ::close(other_end);
  for (const auto& [command, answer] : answers) {
    ASSERT_TRUE(answer.has_value()) << command << " waited on the FIFO";
    EXPECT_EQ(answer->kind, Reply::Kind::failure) << command;
    EXPECT_EQ(answer->value, "failed to open file: not a regular file") << command;
  }
}

// The desktop's opener gets folders only: a file the page wrote (a "setup.exe") would be run by
// whatever handles its type. Checked on what was opened, so a link in the tree is refused too.
TEST_F(PluginFiles, OnlyFoldersAreHandedToTheDesktop) {
  const json doc = {{"baseDir", "document"}};
  // The write is allowed, as the name lies inside the tree; only opening the file is refused
  // below.
  ASSERT_EQ(call("plugin:fs|write_file", json::object(), body("MZ", "Zonte%2Fevents%2Fm1%2Fsetup.exe", doc)).kind,
            Reply::Kind::ok);
  Reply file = call("plugin:opener|open_path", {{"path", (zonte / "events" / "m1" / "setup.exe").string()}});
  EXPECT_EQ(file.kind, Reply::Kind::failure);
  EXPECT_EQ(file.value, "only folders can be opened: " + (zonte / "events" / "m1" / "setup.exe").string());
  EXPECT_EQ(call("plugin:opener|open_path", {{"path", "Zonte/events/link.txt"}, {"options", doc}}).kind,
            Reply::Kind::failure);
  EXPECT_EQ(call("plugin:opener|open_path", {{"path", "Zonte/escape"}, {"options", doc}}).kind, Reply::Kind::failure);
  // Neither the file nor the two links got as far as the desktop.
  EXPECT_TRUE(app.opened().empty());

  EXPECT_EQ(call("plugin:opener|open_path", {{"path", (zonte / "events" / "m1").string()}}).kind, Reply::Kind::ok);
  EXPECT_EQ(call("plugin:opener|open_path", {{"path", "Zonte/events"}, {"options", doc}}).kind, Reply::Kind::ok);
  // Both calls hand over an absolute path, whether the page named the folder that way or relative
  // to a base.
  EXPECT_EQ(app.opened(), (std::vector<std::string>{(zonte / "events" / "m1").string(), (zonte / "events").string()}));
}

// Every connection on 127.0.0.1 gets the same answer, as many times as asked.
class RepeatServer {
 public:
  // Serves connections one after the other on a single thread, each with the stored answer, until
  // the destructor shuts the listening socket down.
  explicit RepeatServer(std::string answer) : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::string request;
        char buffer[4096];
        // Stops at the blank line after the headers and does not wait for a body, which suits the
        // GET requests made here.
        while (request.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
          if (n <= 0) break;
          request.append(buffer, static_cast<std::size_t>(n));
        }
        // A large answer may leave in several pieces, so sending goes on from the part already
        // taken. A client that hangs up early ends the loop, and the server moves on to the next
        // connection.
        for (std::size_t sent = 0; sent < answer_.size();) {
          const ssize_t n = ::send(fd, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<std::size_t>(n);
        }
        ::close(fd);
      }
    });
  }
  ~RepeatServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  std::string answer_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Bodies a page fetched and has not read count against one cap per page: past it a fetch fails
// with a clear text, reading a body makes room again, and another page has its own room.
TEST_F(PluginFiles, UnreadBodiesOfOnePageHaveOneCap) {
  // Below the 64 MiB allowed for a single body, so the cap for the page is the one that is met.
  const std::size_t size = 60u << 20;
  RepeatServer server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\nConnection: close\r\n\r\n" +
                      std::string(size, 'x'));
  const json request = {{"request", {{"method", "GET"}, {"url", server.url()}}}};
  std::vector<json> rids;
  // With the 256 MiB the refusal names, 256 / 60 gives 4 bodies, 240 MiB in all. A fifth would
  // make 300 and is refused.
  for (std::size_t i = 0; i < kMaxPageBytes / size; ++i) {
    Reply head = call("plugin:http|fetch", request);
    ASSERT_EQ(head.kind, Reply::Kind::ok) << i << " " << head.value.dump();
    rids.push_back(head.value["rid"]);
  }
  Reply refused = call("plugin:http|fetch", request);
  EXPECT_EQ(refused.kind, Reply::Kind::failure);
  EXPECT_EQ(refused.value,
            "the page holds more than 256 MiB in unread bodies and open files: read or close some first");

  // Collecting one body brings the page down to 180 MiB, and the next fetch fills it to 240 again.
  Reply read = call("plugin:http|fetch_read_body", {{"rid", rids.front()}});
  EXPECT_EQ(read.bytes.size(), size);
  EXPECT_EQ(call("plugin:http|fetch", request).kind, Reply::Kind::ok);
  page = 2;  // a new document: the old page's bodies are gone
  // The first page was full once more, so this fetch could not succeed if both pages shared one
  // count.
  EXPECT_EQ(call("plugin:http|fetch", request).kind, Reply::Kind::ok);
}

// Reading a file and fetching a body stop at their caps with a clear failure.
TEST_F(PluginFiles, ReadsAndFetchedBodiesHaveCaps) {
  // The stream on the left of the comma creates the file before resize_file runs. Enlarging it
  // writes no data, so a file one byte over the cap costs little on file systems that keep holes.
  std::filesystem::resize_file((std::ofstream(zonte / "big.bin"), zonte / "big.bin"), (256u << 20) + 1);
  Reply big = call("plugin:fs|read_file", {{"path", "Zonte/big.bin"}, {"options", {{"baseDir", "document"}}}});
  EXPECT_EQ(big.kind, Reply::Kind::failure);
  EXPECT_EQ(big.value, "failed to read file: larger than 256 MiB");
  std::filesystem::remove(zonte / "big.bin");

  // One byte over the limit for a single body, and far below the page's cap, so the message must
  // be the one about the body.
  const std::size_t size = (64u << 20) + 1;
  OneShotServer server("127.0.0.1", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) +
                                         "\r\nConnection: close\r\n\r\n" + std::string(size, 'x'));
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  // Sent as a POST with "ping" because this server waits for that word before it answers.
  Reply fetched = call("plugin:http|fetch", {{"request", {{"method", "POST"}, {"url", url}, {"body", "ping"}}}});
  EXPECT_EQ(fetched.kind, Reply::Kind::failure);
  EXPECT_EQ(fetched.value, "the response body is larger than 64 MiB");
}

}  // namespace
}  // namespace zonte::capture
