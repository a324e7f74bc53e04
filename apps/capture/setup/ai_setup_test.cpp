/*
 * Checks the setup parser with whole JSON texts, then the helpers around it: domain names, the
 * account key, the status texts and white-space trimming. The azure and google builders return a
 * valid setup into which a test splices extra members, and outcome reduces a parse to one string,
 * so a table row is just an input and its expected text. Separate tests look at the parsed
 * members, which the refusal table does not see.
 */
#include "setup/ai_setup.h"

#include "setup/build_config.h"
#include "setup/text_trim.h"

#include <gtest/gtest.h>

#include <string>

namespace zonte::setup {
namespace {

// Shown for the one error that carries no message; the brackets keep it apart from the parser's
// real texts.
constexpr const char* kMissing = "<missing project>";
// The result of outcome for an accepted text. It must differ from every refusal text, or a refusal
// would pass for a success.
constexpr const char* kOk = "";

// The voice endpoint rows depend on the name "acme-ai" here, since the parser wants the same host
// in both.
const std::string kEndpoint = "https://acme-ai.cognitiveservices.azure.com";
// Written out instead of taken from kAzureDefaultScope, so that a change to that constant makes
// the tests fail.
const std::string kScope = "https://cognitiveservices.azure.com/.default";

// `extra_block` lands inside the azure object after the region, `extra_top` after that object.
// Both are pasted in as they are, so a value must begin with its own comma, as in
// `,"signIn":{...}`.
std::string azure(const std::string& extra_block = "", const std::string& extra_top = "") {
  return R"({"vendor":"azure","azure":{"endpoint":")" + kEndpoint + R"(","scope":")" + kScope +
         R"(","region":"swedencentral")" + extra_block + "}" + extra_top + "}";
}

// `block` is raw JSON for the google member, which lets a row pass something that is no object,
// such as a plain string.
std::string google(const std::string& block, const std::string& extra_top = "") {
  return R"({"vendor":"google","google":)" + block + extra_top + "}";
}

std::string outcome(const std::string& text) {
  auto parsed = parse_ai_setup(text);
  if (parsed) return kOk;
  // Without a message the error is the missing-project one.
  return parsed.error().message.value_or(kMissing);
}

// Compares the whole refusal text, so a changed wording in the parser has to be changed here as
// well.
TEST(ParseAiSetup, EveryRefusalText) {
  const std::string storage_account = "meetingStorage: the account must be 3 to 24 lowercase letters and digits";
  const std::string storage_container =
      "meetingStorage: the container must be 3 to 63 lowercase letters, digits and single hyphens, "
      "starting and ending with a letter or digit";
  const std::string endpoint_text = "the Azure endpoint must be https://<name>.cognitiveservices.azure.com";
  const std::string voice_text =
      "the Azure voice endpoint must be wss://<same name>.cognitiveservices.azure.com/voice-live/realtime";
  // One at and one past the limit of 64, which holds for both the Azure endpoint name and the chat
  // deployment name.
  const std::string name64(64, 'a'), name65(65, 'a');
  // The same pair for the project id's limit of 100.
  const std::string project100(100, 'p'), project101(101, 'p');
  struct Case {
    std::string text;
    std::string expected;
  };
  // Many rows leave out later members and so depend on the order of the parser's checks. The row
  // with the 64-character endpoint name has no scope: getting the scope text shows that the
  // endpoint was accepted. In the same way the storage rows without a container rely on the
  // account being checked first, and the rows with "signIn" or "meetingStorage" set to null show
  // that a hosted account refuses even an empty member.
  const Case cases[] = {
      // JSON itself
      {"\xEF\xBB\xBF{\"vendor\":\"google\",\"google\":{\"project\":\"p\"}}", "not valid JSON"},
      {google(R"({"project":"p"})") + " x", "not valid JSON"},
      {"{\"vendor\":\"google\"", "not valid JSON"},
      {"\"\xFF\"", "not valid JSON"},
      {google(R"({"project":"p"})") + " \n", kOk},
      // A name given twice: the last value counts, as for any JSON object.
      {R"({"vendor":"azure","vendor":"google","google":{"project":"p"}})", kOk},
      {R"({"vendor":"google","google":{"project":"p"},"vendor":"openai"})", "unknown vendor"},
      // vendor
      {"[]", "no vendor"},
      {"\"google\"", "no vendor"},
      {R"({"vendor":1})", "no vendor"},
      {R"({"vendor":"Google"})", "unknown vendor"},
      {R"({"vendor":"openai"})", "unknown vendor"},
      // Google
      {R"({"vendor":"google"})", kMissing},
      {google(R"({"project":"   "})"), kMissing},
      {google(R"({"project":42})"), kMissing},
      {google("\"p\""), kMissing},
      {google("{\"project\":\"" + project100 + "\"}"), kOk},
      {google("{\"project\":\"" + project101 + "\"}"), "the project id has characters a project id cannot have"},
      {google(R"({"project":"My-Project"})"), "the project id has characters a project id cannot have"},
      {google(R"({"project":"  acme:proj-1.x \u3000"})"), kOk},
      {google(R"({"project":"p","location":"eu"})"), kOk},
      {google(R"({"project":"p","location":7})"), kOk},
      {google(R"({"project":"p","location":"us"})"), "only the eu location is supported"},
      // Azure
      {R"({"vendor":"azure"})", "no azure block"},
      {R"({"vendor":"azure","azure":[]})", "no azure block"},
      {azure(), kOk},
      {R"({"vendor":"azure","azure":{"endpoint":")" + kEndpoint + "/\"}}", endpoint_text},
      {R"({"vendor":"azure","azure":{"endpoint":"https://Acme.cognitiveservices.azure.com"}})", endpoint_text},
      {R"({"vendor":"azure","azure":{"endpoint":"https://.cognitiveservices.azure.com"}})", endpoint_text},
      {R"({"vendor":"azure","azure":{"endpoint":"http://acme.cognitiveservices.azure.com"}})", endpoint_text},
      {R"({"vendor":"azure","azure":{"endpoint":"https://a.b.cognitiveservices.azure.com"}})", endpoint_text},
      {R"({"vendor":"azure","azure":{"endpoint":"https://)" + name65 + R"(.cognitiveservices.azure.com"}})", endpoint_text},
      {R"({"vendor":"azure","azure":{"endpoint":"https://)" + name64 + R"(.cognitiveservices.azure.com"}})",
       "the Azure scope must be https://cognitiveservices.azure.com/.default"},
      {R"({"vendor":"azure","azure":{"endpoint":")" + kEndpoint + R"(","scope":")" + kScope + R"(","region":"SwedenCentral"}})",
       "only the swedencentral region is supported"},
      {azure(R"(,"deployments":{"chat":null})"), kOk},
      {azure(R"(,"deployments":{"chat":"gpt-4o_mini.2"})"), kOk},
      {azure(R"(,"deployments":{"chat":""})"), "the chat deployment name has characters a deployment name cannot have"},
      {azure(R"(,"deployments":{"chat":"a b"})"), "the chat deployment name has characters a deployment name cannot have"},
      {azure(R"(,"deployments":{"chat":")" + name65 + "\"}"), "the chat deployment name has characters a deployment name cannot have"},
      {azure(R"(,"voiceLive":{"endpoint":"wss://acme-ai.cognitiveservices.azure.com/voice-live/realtime"})"), kOk},
      {azure(R"(,"voiceLive":{"endpoint":"wss://other.cognitiveservices.azure.com/voice-live/realtime"})"), voice_text},
      {azure(R"(,"voiceLive":{"endpoint":5})"), kOk},
      {azure(R"(,"voiceLive":{"phraseList":[]})"), kOk},
      {azure(R"(,"voiceLive":{"phraseList":null})"), kOk},
      {azure(R"(,"voiceLive":{"phraseList":["Zonte",3]})"), "the phrase list must be strings"},
      {azure(R"(,"voiceLive":{"phraseList":"Zonte"})"), "the phrase list must be strings"},
      // sign-in
      {azure("", R"(,"signIn":{"provider":"google"})"), "signing in with google for Azure AI is not supported yet"},
      {google(R"({"project":"p"})", R"(,"signIn":{"provider":"microsoft"})"),
       "signing in with microsoft for Google AI is not supported yet"},
      {google(R"({"project":"p"})", R"(,"signIn":{"provider":"Google"})"), "unknown sign-in provider"},
      {google(R"({"project":"p"})", R"(,"signIn":{"provider":1})"), "unknown sign-in provider"},
      {google(R"({"project":"p"})", R"(,"signIn":{"provider":null,"domain":"acme.example"})"), kOk},
      // meeting storage
      {azure("", R"(,"meetingStorage":null)"), kOk},
      {azure("", R"(,"meetingStorage":[])"), "meetingStorage: must be an object"},
      {azure("", R"(,"meetingStorage":{"vendor":"aws"})"), "meetingStorage: the vendor must be azure"},
      {azure("", R"(,"meetingStorage":{"vendor":"azure","account":"ab"})"), storage_account},
      {azure("", R"(,"meetingStorage":{"vendor":"azure","account":"Acme"})"), storage_account},
      {azure("", R"(,"meetingStorage":{"vendor":"azure","account":"acme","container":"ab"})"), storage_container},
      {azure("", R"(,"meetingStorage":{"vendor":"azure","account":"acme","container":"a-b"})"), kOk},
      {azure("", R"(,"meetingStorage":{"vendor":"azure","account":"acme","container":"a--b"})"), storage_container},
      {azure("", R"(,"meetingStorage":{"vendor":"azure","account":"acme","container":"-ab"})"), storage_container},
      {azure("", R"(,"meetingStorage":{"vendor":"azure","account":"acme","container":"ab-"})"), storage_container},
      {azure("", R"(,"meetingStorage":{"vendor":"azure","account":"acme","container":"abc","audio":null})"),
       "meetingStorage: audio must be true or false"},
      // hosted account
      {R"({"vendor":"zonte","zonte":{"server":"https://api.acme.example"}})", kOk},
      {R"({"vendor":"zonte","signIn":null,"zonte":{"server":"https://api.acme.example"}})", "a Zonte account has no sign-in"},
      {R"({"vendor":"zonte","meetingStorage":null})", "a Zonte account has no meeting storage"},
      {R"({"vendor":"zonte","note":"x","zonte":{}})", "a Zonte account setup holds only a vendor and a zonte block"},
      {R"({"vendor":"zonte"})", "no zonte block"},
      {R"({"vendor":"zonte","zonte":"https://api.acme.example"})", "no zonte block"},
      {R"({"vendor":"zonte","zonte":{"server":null}})", "the Zonte account needs a server address"},
      {R"({"vendor":"zonte","zonte":{"server":"https://api.acme.example/"}})", "the Zonte account server must be https://<host> with no path"},
      {R"({"vendor":"zonte","zonte":{"server":"https://api.acme.example:443"}})", "the Zonte account server must be https://<host> with no path"},
      {R"({"vendor":"zonte","zonte":{"server":"http://api.acme.example"}})", "the Zonte account server must be https://<host> with no path"},
      {R"({"vendor":"zonte","zonte":{"server":"https://api.acme.example","site":null}})",
       "the Zonte account website must be https://<host> with no path"},
      {R"({"vendor":"zonte","zonte":{"server":"https://api.acme.example","site":"https://Acme.example"}})",
       "the Zonte account website must be https://<host> with no path"},
      {R"({"vendor":"zonte","zonte":{"server":"https://api.acme.example","key":"k","x":1}})", kOk},
  };
  // The input is printed on a failure, as the rows have no names.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

TEST(ParseAiSetup, ValidSetupsCarryTheirMembers) {
  // Project and domain carry spaces on purpose, to show that the trimmed form is what gets stored.
  // No provider is named, so it has to follow from the vendor.
  auto g = parse_ai_setup(google(R"({"project":" acme-1 "})",
                                 R"(,"signIn":{"domain":" acme.example "},"meetingStorage":{"vendor":"azure","account":"acme","container":"meet"})"));
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(std::get<GoogleVendor>(g->vendor).project, "acme-1");
  ASSERT_TRUE(g->sign_in.has_value());
  EXPECT_EQ(g->sign_in->provider, oauth::IdentityProvider::google);
  EXPECT_EQ(g->sign_in->domain, "acme.example");
  // "audio" is missing from the input, hence false. The outer parentheses keep the macro from
  // splitting its arguments at the commas inside the braces.
  EXPECT_EQ(g->meeting_storage, (MeetingStorage{"acme", "meet", false}));

  // Sets every optional Azure member at once. The domain is only spaces and must come out as
  // unset, not as an empty string.
  auto a = parse_ai_setup(azure(
      R"(,"deployments":{"chat":"gpt"},"voiceLive":{"endpoint":"wss://acme-ai.cognitiveservices.azure.com/voice-live/realtime","phraseList":["Zonte","Quorvane"]})",
      R"(,"signIn":{"domain":"  "},"meetingStorage":{"vendor":"azure","account":"acme","container":"meet","audio":true})"));
  ASSERT_TRUE(a.has_value());
  const auto& v = std::get<AzureVendor>(a->vendor);
  // The host is stored without the scheme that the endpoint was written with.
  EXPECT_EQ(v.host, "acme-ai.cognitiveservices.azure.com");
  EXPECT_EQ(v.region, "swedencentral");
  EXPECT_EQ(v.chat, "gpt");
  EXPECT_EQ(v.voice_endpoint, "wss://acme-ai.cognitiveservices.azure.com/voice-live/realtime");
  EXPECT_EQ(v.phrase_list, (std::vector<std::string>{"Zonte", "Quorvane"}));
  // Here too the provider comes from the vendor, as the signIn block names none.
  EXPECT_EQ(a->sign_in->provider, oauth::IdentityProvider::microsoft);
  EXPECT_EQ(a->sign_in->domain, std::nullopt);
  EXPECT_TRUE(a->meeting_storage->audio);

  auto z = parse_ai_setup(R"({"vendor":"zonte","zonte":{"server":"https://api.acme.example","site":"https://my.acme.example"}})");
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(z->sign_in, std::nullopt);
  EXPECT_EQ(std::get<ZonteVendor>(z->vendor), (ZonteVendor{"https://api.acme.example", "https://my.acme.example"}));
  EXPECT_EQ(account_site_host(std::get<ZonteVendor>(z->vendor)), "my.acme.example");
  EXPECT_EQ(account_site_host(ZonteVendor{"https://a.b", "http://c.d"}), "c.d");
  EXPECT_EQ(account_site_host(ZonteVendor{"https://a.b", std::nullopt}), std::nullopt);
}

// Passes the default text through the real parser, so a build default with a path, a port or a
// character that breaks the JSON fails here.
TEST(ParseAiSetup, BuiltInDefaultIsAHostedAccount) {
  auto d = parse_ai_setup(default_ai_setup_text());
  ASSERT_TRUE(d.has_value());
  const auto& v = std::get<ZonteVendor>(d->vendor);
  EXPECT_EQ(v.server, kDefaultAccountServer);
  EXPECT_EQ(v.site, std::string(kDefaultAccountSite));
  // ".invalid" is a reserved top-level domain that resolves to no host. A build configured with
  // another default server fails this line.
  EXPECT_TRUE(v.server.ends_with(".invalid"));
}

TEST(IsDomainName, Table) {
  // A label may have 63 bytes, so these are the longest allowed and the first refused.
  const std::string label63(63, 'a'), label64(64, 'a');
  // The loop adds 10 bytes a round and stops at 250 after 25 rounds; the four letters below bring
  // it to 254, one over the limit of 253. Dropping the first letter in the last row gives exactly
  // 253, and every label is still valid.
  std::string long_name;
  while (long_name.size() < 250) long_name += "abcdefghi.";
  long_name += "abcd";  // 254 bytes
  struct Case {
    std::string text;
    bool expected;
  };
  // The non-ASCII row is split into two literals because the "c" after \xBC is a hex digit and
  // would be read as part of the escape.
  const Case cases[] = {
      {"acme.example", true},       {"a-b.c-d.e", true},          {"x1.y2", true},
      {"localhost", false},         {"acme.example:8443", false}, {"Acme.example", false},
      {"acme.example.", false},     {".acme.example", false},     {"acme..example", false},
      {"-acme.example", false},     {"acme-.example", false},     {"acme.exa mple", false},
      {"b\xC3\xBC" "cher.de", false}, {"", false},
      {label63 + ".example", true}, {label64 + ".example", false}, {long_name, false},
      {long_name.substr(1), true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_domain_name(c.text), c.expected) << c.text;
}

TEST(ParseAccountKey, Table) {
  const std::string prefix(ACCOUNT_KEY_PREFIX);
  // Puts `key` between the quotes without escaping, so a JSON escape in it is decoded by the
  // parser.
  auto file = [](const std::string& key) {
    return R"({"vendor":"zonte","zonte":{"server":"https://api.acme.example","key":")" + key + "\"}}";
  };
  // Accepted with one character after the prefix, while the prefix alone is refused below. With
  // the parser's minimum of 10 bytes, both hold only for a prefix of exactly nine bytes.
  EXPECT_EQ(parse_account_key(file(prefix + "x")).value(), prefix + "x");
  EXPECT_EQ(parse_account_key(file(prefix + "abc~!{}")).value(), prefix + "abc~!{}");
  const std::string not_key = "the Zonte account key is not an account key";
  EXPECT_EQ(parse_account_key(file(prefix)).error(), not_key);
  // The prefix has to stand at the very start, not just somewhere in the key.
  EXPECT_EQ(parse_account_key(file("x" + prefix + "abc")).error(), not_key);
  // A space is byte 32, just below the printable range the parser allows.
  EXPECT_EQ(parse_account_key(file(prefix + "a b")).error(), not_key);
  // The JSON escape becomes a two-byte UTF-8 character, and neither byte is in the printable
  // range.
  EXPECT_EQ(parse_account_key(file(prefix + "\\u00e9")).error(), not_key);
  // There is no vendor or server here: the key is looked up without checking the rest of the
  // setup.
  EXPECT_EQ(parse_account_key(R"({"zonte":{"key":7}})").error(), "the Zonte account needs a key");
  // A zonte member that is no object reads as one without a key.
  EXPECT_EQ(parse_account_key(R"({"zonte":"x"})").error(), "the Zonte account needs a key");
  // Broken JSON gives the setup parser's own text, passed on as a plain string.
  EXPECT_EQ(parse_account_key("{").error(), "not valid JSON");
}

TEST(AiSetupStatusText, BothForms) {
  EXPECT_EQ(ai_setup_status_text(SetupError::missing_project()), "Add the Google Cloud project (ai.json)");
  // The error text has neither file name nor full stop; the status text adds both.
  EXPECT_EQ(ai_setup_status_text(SetupError::text("no vendor")), "ai.json: no vendor. Fix it, then restart Zonte");
}

// Trimming works on whole UTF-8 characters at both ends and leaves inner spaces alone, as the
// first row shows with "a b".
TEST(TrimUnicodeSpace, Table) {
  EXPECT_EQ(trim_unicode_space(" \t\n a b \r"), "a b");
  EXPECT_EQ(trim_unicode_space("\xC2\xA0x\xE3\x80\x80"), "x");         // U+00A0, U+3000
  EXPECT_EQ(trim_unicode_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");      // U+200B is not white space
  EXPECT_EQ(trim_unicode_space("\xE2\x80\xA8"), "");                    // U+2028
  // U+00A0 is the byte pair C2 A0, so A0 alone is not that character and must not be cut off.
  EXPECT_EQ(trim_unicode_space("x\xA0"), "x\xA0");                      // a stray byte stays
  EXPECT_EQ(trim_unicode_space("   "), "");
}

}  // namespace
}  // namespace zonte::setup
