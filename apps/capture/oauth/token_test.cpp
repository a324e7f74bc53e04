/*
 * Checks the parts of the token client that work on plain text: reading replies, building and
 * coding forms, provider shapes, the authorization URL and the decoding of answer bytes. Each test
 * feeds literals straight to these functions, so no HTTP client, port or thread is involved. The
 * two reply tables run their rows through parse_token_response in one loop and print the body of a
 * failing row. Form fields and refusal texts are compared exactly, so rewording an error or
 * reordering a field shows up here.
 */
#include "oauth/http_client.h"
#include "oauth/provider.h"
#include "oauth/token.h"

#include <gtest/gtest.h>

namespace zonte::oauth {
namespace {

using Kind = TokenError::Kind;

TEST(TokenReply, SuccessfulAnswers) {
  struct Case {
    std::string body;
    std::int64_t lifetime;
    std::optional<std::string> refresh, id;
  };
  // 3600 is the default of TokenReply::lifetime. The string "60" and 9223372036854775808, one past
  // the int64 maximum, end at that default, while the maximum itself and -5 come through as sent,
  // so a caller can meet a negative lifetime. A refresh_token of 7 or a null id_token reads as
  // absent and does not spoil the reply.
  const std::vector<Case> cases = {
      {R"({"access_token":"a"})", 3600, std::nullopt, std::nullopt},
      {R"({"access_token":"a","expires_in":3599.9})", 3600, std::nullopt, std::nullopt},
      {R"({"access_token":"a","expires_in":-5})", -5, std::nullopt, std::nullopt},
      {R"({"access_token":"a","expires_in":"60"})", 3600, std::nullopt, std::nullopt},
      {R"({"access_token":"a","expires_in":9223372036854775807})", 9223372036854775807, std::nullopt, std::nullopt},
      {R"({"access_token":"a","expires_in":9223372036854775808})", 3600, std::nullopt, std::nullopt},
      {R"({"access_token":"a","expires_in":120,"refresh_token":"r","id_token":"i","x":1})", 120, "r", "i"},
      {R"({"access_token":"a","refresh_token":7,"id_token":null})", 3600, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto reply = parse_token_response(200, c.body);
    ASSERT_TRUE(reply.has_value()) << c.body;
    EXPECT_EQ(reply->access_token, "a");
    EXPECT_EQ(reply->lifetime, c.lifetime) << c.body;
    EXPECT_EQ(reply->refresh_token, c.refresh) << c.body;
    EXPECT_EQ(reply->id_token, c.id) << c.body;
  }
}

TEST(TokenReply, Refusals) {
  struct Case {
    long status;
    std::string body;
    Kind kind;
    std::string text;
  };
  // The error code picks the kind, and the kind picks the text: Refused carries the description
  // alone, ClientRejected the code and the description, Other the status followed by what could be
  // read. Codes match case-sensitively, so Invalid_Grant is Other. Status 201 fails even with an
  // access token, a description of 7 counts as none, and "gone \n" loses its trailing blanks.
  const std::vector<Case> cases = {
      {400, R"({"error":"invalid_grant"})", Kind::Refused, ""},
      {400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})", Kind::Refused,
       "Token has been expired or revoked."},
      {400, R"({"error":"interaction_required","error_description":7})", Kind::Refused, ""},
      {400, R"({"error":"login_required","error_description":"x"})", Kind::Refused, "x"},
      {400, R"({"error":"consent_required","error_description":"y"})", Kind::Refused, "y"},
      {401, R"({"error":"invalid_client","error_description":"bad secret"})", Kind::ClientRejected,
       "invalid_client bad secret"},
      {401, R"({"error":"invalid_client"})", Kind::ClientRejected, "invalid_client"},
      {400, R"({"error":"deleted_client","error_description":"gone \n"})", Kind::ClientRejected, "deleted_client gone"},
      {400, R"({"error":"unauthorized_client"})", Kind::ClientRejected, "unauthorized_client"},
      {400, R"({"error":"Invalid_Grant","error_description":"d"})", Kind::Other, "token: 400 Invalid_Grant d"},
      {400, R"({"error":"invalid_request"})", Kind::Other, "token: 400 invalid_request"},
      {503, R"({})", Kind::Other, "token: 503"},
      {503, R"([1])", Kind::Other, "token: 503"},
      {201, R"({"access_token":"a"})", Kind::Other, "token: 201"},
      {200, R"({"token":"a"})", Kind::Other, "token: 200 without access_token"},
      {200, R"({"access_token":5})", Kind::Other, "token: 200 without access_token"},
      {200, R"([])", Kind::Other, "token: 200 without access_token"},
  };
  for (const auto& c : cases) {
    auto reply = parse_token_response(c.status, c.body);
    ASSERT_FALSE(reply.has_value()) << c.body;
    // The defaulted operator== compares kind and text together, so the right kind with changed
    // wording still fails.
    EXPECT_EQ(reply.error(), (TokenError{c.kind, c.text})) << c.status << " " << c.body << " -> " << reply.error().text;
  }
}

TEST(TokenReply, NotJsonNamesTheStatusAndTheReader) {
  auto reply = parse_token_response(500, "<html>oops</html>");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().kind, Kind::Other);
  EXPECT_TRUE(reply.error().text.starts_with("token: 500, not json: ")) << reply.error().text;
  EXPECT_GT(reply.error().text.size(), std::string("token: 500, not json: ").size());
}

// A cut-off answer holds the start of a secret; the reader's text must not repeat it.
TEST(TokenReply, ReaderTextsNeverQuoteTheAnswer) {
  // The bodies break in four ways: inside a string, after a comma, with no JSON at all, and before
  // the closing brace. They come with status 200, where a body would normally hold tokens.
  for (std::string body : {R"({"access_token":"ya29.SECRET-abc)", R"({"refresh_token":"1//SECRET-xyz",)",
                           "SECRET-plain", R"({"a":"SECRET")"}) {
    auto reply = parse_token_response(200, body);
    ASSERT_FALSE(reply.has_value()) << body;
    EXPECT_EQ(reply.error().text.find("SECRET"), std::string::npos) << reply.error().text;
    EXPECT_TRUE(reply.error().text.starts_with("token: 200, not json: syntax error at byte ")) << reply.error().text;
  }
}

TEST(TokenForms, ExchangeAndRefreshFieldsInOrder) {
  OAuthClient google{"gid", "gsecret"};
  OAuthClient microsoft{"mid", std::nullopt};
  EXPECT_EQ(exchange_form(google, "c", "http://127.0.0.1:1", "v"),
            (FormPairs{{"client_id", "gid"}, {"client_secret", "gsecret"}, {"code", "c"},
                       {"redirect_uri", "http://127.0.0.1:1"}, {"grant_type", "authorization_code"},
                       {"code_verifier", "v"}}));
  // With no secret the pair is left out rather than sent empty, so code moves up to index 1.
  EXPECT_EQ(exchange_form(microsoft, "c", "r", "v").at(1), (std::pair<std::string, std::string>{"code", "c"}));

  auto google_refresh = refresh_form(google_cloud_provider("example.com"), google, "rt");
  EXPECT_EQ(google_refresh, (FormPairs{{"client_id", "gid"}, {"client_secret", "gsecret"}, {"refresh_token", "rt"},
                                       {"grant_type", "refresh_token"}}));
  auto ms = microsoft_provider("00000000-0000-0000-0000-00000000000a");
  ASSERT_TRUE(ms.has_value());
  auto ms_refresh = refresh_form(*ms, microsoft, "rt");
  // This provider has a refresh_scope, equal to its scope, and that pair closes the form; the
  // Google form above gets no scope at all.
  EXPECT_EQ(ms_refresh, (FormPairs{{"client_id", "mid"}, {"refresh_token", "rt"}, {"grant_type", "refresh_token"},
                                   {"scope", ms->scope}}));
}

TEST(TokenForms, WhatwgFormEncoding) {
  // A space becomes +, a literal + becomes %2B, and * - . _ stay while ~ is escaped. The é is
  // coded byte by byte from its UTF-8 form C3 A9, and an empty value keeps its equals sign.
  EXPECT_EQ(form_encode({{"a b", "x+y/z*-._~é"}, {"e", ""}}), "a+b=x%2By%2Fz*-._%7E%C3%A9&e=");
  // Odd input is decoded, not rejected: the empty piece between && is skipped, %zz stays as
  // written, c without an equals sign gets an empty value and =v an empty name. In %C3%28 the byte
  // C3 starts a UTF-8 sequence that 28 cannot continue, so C3 turns into U+FFFD and 28 stays as a
  // bracket.
  auto pairs = form_decode("a=1&&b=x+y%2B%zz&c&=v&d=%C3%28");
  EXPECT_EQ(pairs, (FormPairs{{"a", "1"}, {"b", "x y+%zz"}, {"c", ""}, {"", "v"}, {"d", "\xEF\xBF\xBD("}}));
}

TEST(Providers, GoogleAndMicrosoftShapes) {
  auto g = google_provider("example.com");
  EXPECT_EQ(g.authorize_url, "https://accounts.google.com/o/oauth2/v2/auth");
  EXPECT_EQ(g.token_url, "https://oauth2.googleapis.com/token");
  EXPECT_EQ(g.scope, "openid email profile");
  EXPECT_EQ(g.extra_params, (FormPairs{{"access_type", "offline"}, {"prompt", "consent"}, {"hd", "example.com"}}));
  EXPECT_FALSE(g.refresh_scope);
  auto gc = google_cloud_provider("Example.com");
  EXPECT_EQ(gc.scope, "openid email profile https://www.googleapis.com/auth/cloud-platform");
  EXPECT_EQ(gc.extra_params.back().second, "Example.com");

  auto m = microsoft_provider("ABCDEF01-2345-6789-abcd-ef0123456789");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->authorize_url,
            "https://login.microsoftonline.com/ABCDEF01-2345-6789-abcd-ef0123456789/oauth2/v2.0/authorize");
  EXPECT_EQ(m->token_url, "https://login.microsoftonline.com/ABCDEF01-2345-6789-abcd-ef0123456789/oauth2/v2.0/token");
  EXPECT_EQ(m->scope, "openid profile email offline_access https://cognitiveservices.azure.com/.default");
  EXPECT_EQ(m->refresh_scope, m->scope);
  EXPECT_EQ(m->extra_params, (FormPairs{{"prompt", "select_account"}}));

  // In order: one digit too many, an underscore for the last hyphen, a g outside the hex digits, a
  // hyphen one place early with the total length still 36, and an empty id. A good id becomes a
  // path segment of both URLs above.
  for (std::string bad : {"ABCDEF01-2345-6789-abcd-ef0123456789a", "ABCDEF01-2345-6789-abcd_ef0123456789",
                          "gBCDEF01-2345-6789-abcd-ef0123456789", "ABCDEF0-12345-6789-abcd-ef0123456789", ""}) {
    EXPECT_EQ(microsoft_provider(bad).error(), "the directory id is not a GUID") << bad;
  }
}

TEST(Providers, AuthorizationUrlPairsInOrder) {
  auto url = authorization_url(google_cloud_provider("example.com"), "id.apps", "http://127.0.0.1:5000", "CH", "ST");
  EXPECT_EQ(url,
            "https://accounts.google.com/o/oauth2/v2/auth?client_id=id.apps&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000"
            "&response_type=code&scope=openid+email+profile+https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcloud-platform"
            "&code_challenge=CH&code_challenge_method=S256&state=ST&access_type=offline&prompt=consent&hd=example.com");
  auto m = *microsoft_provider("00000000-0000-0000-0000-000000000000");
  EXPECT_TRUE(authorization_url(m, "c", "r", "x", "s").ends_with("&state=s&prompt=select_account"));
  OAuthProvider with_query = m;
  with_query.authorize_url = "https://idp.example/auth?tenant=a";
  // An endpoint that already has a query is continued with & instead of a second question mark.
  EXPECT_TRUE(authorization_url(with_query, "c", "r", "x", "s").starts_with("https://idp.example/auth?tenant=a&client_id=c&"));
}

TEST(AnswerText, CharsetAndByteOrderMark) {
  EXPECT_EQ(decode_answer_text("application/json", "{\"a\":\"\xC3\xA9\"}"), "{\"a\":\"\xC3\xA9\"}");
  // FF cannot occur in UTF-8, so it is replaced by U+FFFD and the rest of the answer stays usable.
  EXPECT_EQ(decode_answer_text("application/json", "\xFF"), "\xEF\xBF\xBD");
  EXPECT_EQ(decode_answer_text("application/json; charset=ISO-8859-1", "\xE9"), "\xC3\xA9");
  // The explicit length 4 keeps the zero bytes, at which a plain C string would end. The charset
  // name is recognised in quotes and in lower case.
  EXPECT_EQ(decode_answer_text("text/plain; charset=\"utf-16le\"", std::string("{\0}\0", 4)), "{}");
  // The byte-order mark decides before the header.
  EXPECT_EQ(decode_answer_text("application/json; charset=iso-8859-1", "\xEF\xBB\xBF\xC3\xA9"), "\xC3\xA9");
  // FE FF marks big-endian UTF-16, so 00 7B reads as one brace even with no content type.
  EXPECT_EQ(decode_answer_text("", std::string("\xFE\xFF\0{", 4)), "{");
}

}  // namespace
}  // namespace zonte::oauth
