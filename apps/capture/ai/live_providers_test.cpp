// The providers' live messages byte for byte, and how their answers are read.
#include "ai/live_providers.h"
#include "ai/live_start.h"

#include <gtest/gtest.h>

#include <vector>

namespace zonte::ai {
namespace {

// The messages are compared as exact strings, so key order counts: keys stand in alphabetical
// order at each level. An empty phrase list leaves phrase_list out altogether.
TEST(LiveWire, AzureSessionUpdateByLanguageAndPhrases) {
  EXPECT_EQ(azure_session_update("de", {}),
            R"({"session":{"input_audio_format":"pcm16","input_audio_sampling_rate":16000,)"
            R"("input_audio_transcription":{"language":"de","model":"mai-transcribe-2"},"modalities":["text"],)"
            R"("turn_detection":null},"type":"session.update"})");
  // The code "no" is sent as "nb".
  EXPECT_NE(azure_session_update("no", {}).find(R"({"language":"nb","model":"mai-transcribe-2"})"), std::string::npos);
  // Codes match whole and by case, so "NO" and "en-US" are as unknown as "fr", and each leaves the
  // language key out.
  for (const char* none : {"en-US", "NO", "fr", ""}) {
    EXPECT_EQ(azure_session_update(none, {}).find("language"), std::string::npos) << none;
  }
  // An empty phrase is passed on, not filtered, and quotes inside a phrase are escaped so that the
  // message stays valid JSON.
  EXPECT_NE(azure_session_update("en", {"Zonte", "", "Acme \"AI\""})
                .find(R"("language":"en","model":"mai-transcribe-2","phrase_list":["Zonte","","Acme \"AI\""]})"),
            std::string::npos);
  EXPECT_EQ(azure_commit(), R"({"type":"input_audio_buffer.commit"})");
  EXPECT_EQ(azure_clear(), R"({"type":"input_audio_buffer.clear"})");
  EXPECT_EQ(azure_live_url("wss://h/voice-live/realtime"),
            "wss://h/voice-live/realtime?api-version=2026-04-10&model=gpt-5.6-terra");
}

// Both providers get the same Base64 data and differ only in the JSON around it. The samples are
// chosen so that byte order, padding and total length each show up in an assertion.
TEST(LiveWire, AudioMessagesCarryLittleEndianBase64) {
  std::vector<std::int16_t> chunk(1600, 0);
  chunk[0] = 1;
  chunk[1] = -1;
  const std::string azure = azure_append(chunk);
  const std::string prefix = R"({"audio":")", suffix = R"(","type":"input_audio_buffer.append"})";
  ASSERT_TRUE(azure.starts_with(prefix) && azure.ends_with(suffix));
  const std::string data = azure.substr(prefix.size(), azure.size() - prefix.size() - suffix.size());
  // 1600 samples are 3200 bytes: 1066 full groups of three and two bytes over. That makes 1067
  // groups of four characters, 4268 in all, the last with one padding sign.
  EXPECT_EQ(data.size(), 4268u);
  EXPECT_TRUE(data.ends_with("A=") && !data.ends_with("=="));
  // Big-endian bytes would start 00 01 and give other letters.
  EXPECT_TRUE(data.starts_with("AQD//w"));  // 01 00 FF FF
  const std::string google = google_audio(chunk);
  EXPECT_EQ(google, R"({"realtimeInput":{"audio":{"data":")" + data + R"(","mimeType":"audio/pcm;rate=16000"}}})");
  // The 4268 characters of data plus 73 of JSON around them.
  EXPECT_EQ(google.size(), 4341u);
  // No samples still make a complete message, with empty data.
  EXPECT_EQ(google_audio({}), R"({"realtimeInput":{"audio":{"data":"","mimeType":"audio/pcm;rate=16000"}}})");
  // Each low byte comes first, so the three values give the bytes 01 to 06 in order: eight
  // characters and no padding. One sample alone is two bytes, hence the single padding sign below.
  const std::int16_t three[] = {0x0201, 0x0403, 0x0605};
  EXPECT_EQ(samples_base64(three), "AQIDBAUG");
  EXPECT_EQ(samples_base64(std::span(three, 1)), "AQI=");
  EXPECT_EQ(google_audio_end(), R"({"realtimeInput":{"audioStreamEnd":true}})");
  EXPECT_EQ(google_audio_end().size(), 41u);
}

// google_model_path puts the project into a path with a fixed eu location, and google_setup places
// that path in the message unchanged.
TEST(LiveWire, GoogleSetupByLanguage) {
  const std::string path = google_model_path("p1");
  EXPECT_EQ(path, "projects/p1/locations/eu/publishers/google/models/gemini-3.5-transcribe-live");
  EXPECT_EQ(google_setup(path, "de"),
            R"({"setup":{"generationConfig":{"responseModalities":["TEXT"]},)"
            R"("inputAudioTranscription":{"languageCodes":["de-DE"],"mode":"VERBATIM"},"model":")" + path + R"("}})");
  // The full codes cannot be built by adding a suffix: "no" becomes nb-NO and "zh" becomes cmn-CN.
  for (auto [lang, code] : std::vector<std::pair<std::string, std::string>>{
           {"no", "nb-NO"}, {"da", "da-DK"}, {"sv", "sv-SE"}, {"en", "en-US"},
           {"de", "de-DE"}, {"pl", "pl-PL"}, {"zh", "cmn-CN"}}) {
    EXPECT_NE(google_setup(path, lang).find(R"("inputAudioTranscription":{"languageCodes":[")" + code + R"("],)"),
              std::string::npos)
        << lang;
  }
  // An unknown code drops languageCodes but keeps the VERBATIM mode. "en-US" is unknown too,
  // although it is what "en" turns into.
  for (const char* none : {"fr", "EN", "en-US", ""}) {
    EXPECT_NE(google_setup(path, none).find(R"("inputAudioTranscription":{"mode":"VERBATIM"})"), std::string::npos)
        << none;
  }
}

// azure_check_setup gives Undecided for a message that settles nothing, Confirmed when the echoed
// session has the expected settings, and Rejected for an error or an echo that differs.
TEST(LiveWire, AzureSetupAnswers) {
  using K = SetupCheck::Kind;
  // Three settings must hold: the sample rate, the transcription model, and a turn_detection that
  // is present and null. Each rejected echo below breaks one of them.
  const std::string good_session =
      R"("session":{"input_audio_sampling_rate":16000,"input_audio_transcription":{"model":"mai-transcribe-2"},"turn_detection":null})";
  struct Case {
    std::string text;
    SetupCheck expected;
  };
  // The rate must be a JSON integer, so 16000.0 is rejected though equal in value, and a missing
  // turn_detection does not count as null. A differing echo carries the code "session". An error's
  // own code is kept whole or dropped whole: 64 characters pass, while 65, a blank, a slash or a
  // line break give an empty code.
  const std::vector<Case> cases = {
      {R"({"type":"session.updated",)" + good_session + "}", {K::Confirmed, ""}},
      {R"({"type":"session.created"})", {K::Undecided, ""}},
      {"not json", {K::Undecided, ""}},
      {R"({"type":5})", {K::Undecided, ""}},
      {R"([1])", {K::Undecided, ""}},
      {R"({"type":"session.updated","session":{"input_audio_sampling_rate":24000,"input_audio_transcription":{"model":"mai-transcribe-2"},"turn_detection":null}})", {K::Rejected, "session"}},
      {R"({"type":"session.updated","session":{"input_audio_sampling_rate":16000.0,"input_audio_transcription":{"model":"mai-transcribe-2"},"turn_detection":null}})", {K::Rejected, "session"}},
      {R"({"type":"session.updated","session":{"input_audio_sampling_rate":16000,"input_audio_transcription":{"model":"mai-transcribe-2"}}})", {K::Rejected, "session"}},
      {R"({"type":"session.updated","session":{"input_audio_sampling_rate":16000,"input_audio_transcription":{"model":"other"},"turn_detection":null}})", {K::Rejected, "session"}},
      {R"({"type":"error","error":{"code":"invalid_value.x-1"}})", {K::Rejected, "invalid_value.x-1"}},
      {R"({"type":"error","error":{"code":")" + std::string(64, 'a') + R"("}})", {K::Rejected, std::string(64, 'a')}},
      {R"({"type":"error","error":{"code":")" + std::string(65, 'a') + R"("}})", {K::Rejected, ""}},
      {R"({"type":"error","error":{"code":"has blank"}})", {K::Rejected, ""}},
      {R"({"type":"error","error":{"code":"a/b"}})", {K::Rejected, ""}},
      {R"({"type":"error","error":{"code":"line\nbreak"}})", {K::Rejected, ""}},
      {R"({"type":"error"})", {K::Rejected, ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(azure_check_setup(c.text), c.expected) << c.text;
}

// Both classifiers return a TranscriptKind, so one table serves both and the azure flag picks the
// function.
TEST(LiveWire, ClassifiersOfBothProviders) {
  struct Case {
    bool azure;
    std::string text;
    TranscriptKind expected;
  };
  // Azure transcripts are trimmed at both ends, the no-break space included, while Google text
  // keeps its leading blanks. A failed item or a text that is not a string still gives an empty
  // final. For Google the order of checks decides: goAway beats content, an interim beats a final
  // in the same message, and a serverContent object hides setupComplete, whereas a null one does
  // not. Two JSON objects in one text are ignored, not read as the first.
  const std::vector<Case> cases = {
      {true, R"({"type":"conversation.item.input_audio_transcription.completed","transcript":" \u00a0Hello there\n "})",
       TranscriptKind::final_text("Hello there")},
      {true, R"({"type":"conversation.item.input_audio_transcription.completed","transcript":5})", TranscriptKind::final_text("")},
      {true, R"({"type":"conversation.item.input_audio_transcription.failed"})", TranscriptKind::final_text("")},
      {true, R"({"type":"session.updated"})", TranscriptKind::ready()},
      {true, R"({"type":"error"})", TranscriptKind::ignore()},
      {true, "nope", TranscriptKind::ignore()},
      {false, R"({"goAway":{},"serverContent":{"inputTranscription":{"text":"x"}}})", TranscriptKind::go_away()},
      {false, R"({"serverContent":{"interimInputTranscription":{"text":"a"},"inputTranscription":{"text":"b"}}})",
       TranscriptKind::interim("a")},
      {false, R"({"serverContent":{"inputTranscription":{"text":3}}})", TranscriptKind::final_text("")},
      {false, R"({"serverContent":{"inputTranscription":{"text":"  keep"}}})", TranscriptKind::final_text("  keep")},
      {false, R"({"serverContent":{"modelTurn":{}},"setupComplete":{}})", TranscriptKind::ignore()},
      {false, R"({"serverContent":null,"setupComplete":true})", TranscriptKind::ready()},
      {false, R"({"setupComplete":{}})", TranscriptKind::ready()},
      {false, R"([{"setupComplete":{}}])", TranscriptKind::ignore()},
      {false, R"("setupComplete")", TranscriptKind::ignore()},
      {false, R"({"setupComplete":{}} {"goAway":{}})", TranscriptKind::ignore()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.azure ? azure_classify(c.text) : google_classify(c.text), c.expected) << c.text;
  }
}

TEST(LiveWire, GoogleCloseReasons) {
  using K = GoogleDenial::Kind;
  struct Case {
    std::string reason;
    GoogleDenial expected;
  };
  // Known refusals are recognised first and carry no code, so PERMISSION_DENIED gives NoAccess
  // although it would also pass as a code. Other reasons yield a run of capitals and underscores;
  // short runs such as "S" or "AB" are passed over, and underscores alone do not count. Unlike the
  // set-up codes above, a run that is too long is cut to 64 characters, not dropped.
  const std::vector<Case> cases = {
      {"Request had INSUFFICIENT authentication SCOPES.", {K::ScopeRefused, ""}},
      {"model NOT SUPPORTED here", {K::ModelNotServed, ""}},
      {"PERMISSION_DENIED", {K::NoAccess, ""}},
      {"RESOURCE_EXHAUSTED: quota exceeded", {K::Refused, "RESOURCE_EXHAUSTED"}},
      {"NOT_FOUND", {K::Refused, "NOT_FOUND"}},
      {"Something went wrong", {K::Refused, ""}},
      {"____", {K::Refused, ""}},
      {"", {K::Refused, ""}},
      {"AB CDEF_", {K::Refused, "CDEF_"}},
      {std::string(100, 'Q'), {K::Refused, std::string(64, 'Q')}},  // kept short for lines and texts
  };
  for (const auto& c : cases) EXPECT_EQ(google_live_denial(c.reason), c.expected) << c.reason;
}

// Each refusal has two texts. For 401 and 429 the log and the page get the same words, since the
// user can act on them; the other statuses keep host, status and code for the log and give the
// page a general message.
TEST(LiveWire, AzureRefusalsAndStartAnswers) {
  setup::AzureVendor azure;
  // The host appears in the 403 and 404 log texts.
  azure.host = "acme-ai.cognitiveservices.azure.com";
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string logged;    // ai_error_text
    std::string answered;  // what the page is told
  };
  const std::string busy = "Azure could not take the meeting right now. Try Start again.";
  const std::string company = "Your company's Azure setup does not let Zonte use AI. Ask your IT contact.";
  const std::vector<Case> cases = {
      {401, "", "Azure did not accept the sign-in. Sign in again in Settings",
       "Azure did not accept the sign-in. Sign in again in Settings"},
      {403, "", "No Azure AI access at acme-ai.cognitiveservices.azure.com", company},
      {404, "", "No Azure voice service at acme-ai.cognitiveservices.azure.com", company},
      {429, "", "Azure has too many new live sessions just now. Try again in a minute",
       "Azure has too many new live sessions just now. Try again in a minute"},
      {503, "", "Azure answered 503", busy},
      {400, R"({"error":{"code":"content_filter"}})", "Azure answered 400 (content_filter)", busy},
      {400, "not json", "Azure answered 400", busy},
      // A code from a body never brings a line break (or its length) into a log line.
      {400, R"({"error":{"code":"x\nlive text: forged"}})", "Azure answered 400 (x live text: forged)", busy},
  };
  for (const auto& c : cases) {
    const AiError error = azure_live_refusal(c.status, c.body, azure);
    EXPECT_EQ(ai_error_text(error), c.logged) << c.status;
    EXPECT_EQ(live_start_error_text(error), c.answered) << c.status;
  }
  // 300 characters are cut to 64, where azure_check_setup would drop a code this long.
  const AiError long_code = azure_live_refusal(400, R"({"error":{"code":")" + std::string(300, 'z') + R"("}})", azure);
  EXPECT_EQ(ai_error_text(long_code), "Azure answered 400 (" + std::string(64, 'z') + ")");
}

}  // namespace
}  // namespace zonte::ai
