/*
 * Checks the JSON text of control messages and device cards in both directions: what the encoder
 * writes, what the decoder accepts and what each of them refuses. Several tests are tables whose
 * rows go through the encoder or through decode(), and an empty optional stands for a refusal. One
 * sample card exists twice, as a value and as its text, and the two have to change together. The
 * later tests pin the limits on value count and byte size with texts computed from the constants,
 * while the nesting rows use fixed bracket counts.
 */
#include "model/WireJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "base/Base64.h"
#include "model/internal/BoundedJson.h"

namespace orv::model {
namespace {

using base::Bytes;
namespace c = control;

// Hands the text to the decoder as bytes, so the tables can hold ill-formed UTF-8 and control
// characters as ordinary string literals.
std::optional<Control> decode(std::string_view text) { return decodeControl(base::asBytes(text)); }

// The value whose text is kStudioCard, field for field. It has decoders but leaves receiverOnly,
// the last member, empty, so the text must not contain that key at all; a changed value here needs
// the same change there.
DeviceInfo studioCard() {
  return {"8C1E5A0B-2D4F-4E6A-9B3C-1F2E3D4C5B6A",
          "Atelier",
          "Mac13,1",
          "Mac Studio",
          5120,
          2880,
          596.7,
          335.7,
          "1.4",
          std::vector<std::string>{"hevc", "h264"},
          std::nullopt};
}
// Exact text, not just equivalent JSON: key order, the missing spaces and the shortest form of
// 596.7 all count, because the tests compare whole strings. It is also spliced into larger
// messages as the value of "info", so it must remain one complete object.
constexpr const char* kStudioCard =
    R"({"id":"8C1E5A0B-2D4F-4E6A-9B3C-1F2E3D4C5B6A","name":"Atelier","model":"Mac13,1","modelName":"Mac Studio",)"
    R"("panelWidth":5120,"panelHeight":2880,"panelWidthMM":596.7,"panelHeightMM":335.7,"appVersion":"1.4",)"
    R"("decoders":["hevc","h264"]})";

// Bytes that vary with the position, so that lost, swapped or repeated bytes show up in a
// comparison. The factor 37 is odd, which makes the first 256 values distinct.
Bytes filled(std::size_t n, std::uint8_t start) {
  Bytes out(n);
  // The cast keeps the low eight bits: with start 1 and i = 7 the sum is 260, which is stored as
  // 4.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(start + i * 37);
  return out;
}

// Encodes each message, decodes the text and compares the values. The exact spelling doesn't
// matter here; a change that both directions share passes this test and is caught by the
// exact-text one.
TEST(WireJson, EveryMessageAndInputEventRoundTrips) {
  // The sparse card: empty and zero fields and both optionals absent, with umlauts, a slash and
  // quotes in the name to exercise the escaping.
  DeviceInfo bare{"id", "Büro / Süd \"2\"", "Macmini9,1", "", 0, 0, 0, 0, "1.0", std::nullopt, std::nullopt};
  DeviceInfo full = studioCard();
  // An optional that holds false has to come back as false and not as absent, which is a different
  // value when the cards are compared.
  full.receiverOnly = false;
  // A new message type or input event needs a row here, or the counts at the end fail. The numbers
  // sit at the edges of their types on purpose: 2^64-1 would turn into 2^64 if it passed through a
  // double, and 1.0 / 3 would change if too few digits were written.
  const std::vector<Control> messages = {
      c::Hello{bare, Intent::pull, true},
      c::Hello{full, Intent::push, false},
      c::PairStart{filled(32, 1)},
      c::PairNonce{filled(32, 2)},
      c::PairReveal{filled(32, 3)},
      c::PairConfirm{},
      c::Accept{full, 0.75f, 0.1f},
      c::Reject{"\u2060Mac ist beschäftigt\n"},
      c::StreamConfig{{2560, 1440, true, 60}},
      c::RequestKeyframe{},
      c::PauseVideo{true},
      c::Ping{512.75},
      c::Pong{1e-300},
      c::FrameShown{123456.789012345},
      c::ReceiverStats{59.94},
      c::SetBrightness{std::numeric_limits<float>::max()},
      c::SetVolume{std::numeric_limits<float>::denorm_min()},
      c::RemoteLevels{0.8f, 0.35f},
      c::Input{input::Key{65535, true, std::numeric_limits<std::uint64_t>::max()}},
      c::Input{input::Flags{56, 0x20102}},
      c::Input{input::MouseMove{0.25, 1.0 / 3}},
      c::Input{input::MouseButton{std::numeric_limits<std::int64_t>::min(), false, 0, 1, 2}},
      c::Input{input::Scroll{-0.5, 12.25, true, 4, std::numeric_limits<std::int64_t>::max()}},
      c::ControlMode{false},
      c::SleepDisplay{},
      c::WakeDisplay{},
      c::RequestDiagnostics{},
      c::Diagnostics{std::string("log line 1\nline 2 \x01 \"quoted\" C:\\path"), {"crash one", "", "zwei"}},
      c::CursorPos{0.5, 0.0, true},
      c::Cursor{filled(1000, 9), 3.5, 4, 24, 24.5, 1512},
      c::UserStop{},
      c::Bye{},
  };
  // The sets hold the variant indices seen. Repeated kinds collapse, so the two Hello rows count
  // once, and the five Input rows count once as a message but as five different events.
  std::set<std::size_t> cases;
  std::set<std::size_t> inputs;
  for (const auto& message : messages) {
    SCOPED_TRACE(controlName(message));
    cases.insert(message.index());
    if (const auto* in = std::get_if<c::Input>(&message)) inputs.insert(in->event.index());
    auto text = encodeControl(message);
    // Fatal assertions, since the following lines dereference the optionals.
    ASSERT_TRUE(text.has_value());
    auto back = decode(*text);
    ASSERT_TRUE(back.has_value()) << *text;
    EXPECT_EQ(*back, message) << *text;
  }
  EXPECT_EQ(cases.size(), kControlNames.size()) << "every message case is in the table";
  EXPECT_EQ(inputs.size(), kInputEventNames.size()) << "every input event is in the table";
}

// Pins the spelling itself: key order, number forms, escapes and the "_0" key for unnamed values.
// A change that still round-trips but alters the text fails here.
TEST(WireJson, WritesTheExactText) {
  struct Case {
    Control message;
    std::string text;
  } cases[] = {
      {c::Hello{studioCard(), Intent::push, true},
       std::string(R"({"hello":{"info":)") + kStudioCard + R"(,"intent":"push","known":true}})"},
      {c::Accept{studioCard(), 0.75f, 0.5f},
       std::string(R"({"accept":{"info":)") + kStudioCard + R"(,"brightness":0.75,"volume":0.5}})"},
      {c::StreamConfig{{2560, 1440, false, 60}},
       R"({"streamConfig":{"_0":{"width":2560,"height":1440,"tenBit":false,"fps":60}}})"},
      {c::Input{input::MouseMove{0.25, 0.5}}, R"({"input":{"_0":{"mouseMove":{"x":0.25,"y":0.5}}}})"},
      {c::Input{input::Key{36, true, 256}},
       R"({"input":{"_0":{"key":{"code":36,"down":true,"flags":256}}}})"},
      {c::Ping{512.75}, R"({"ping":{"_0":512.75}})"},
      {c::PauseVideo{true}, R"({"pauseVideo":{"_0":true}})"},
      {c::ControlMode{false}, R"({"controlMode":{"forwarding":false}})"},
      // Single floats in their own shortest form, not widened to a double's digits.
      {c::RemoteLevels{0.8f, 0.35f}, R"({"remoteLevels":{"brightness":0.8,"volume":0.35}})"},
      {c::SetVolume{1.0f}, R"({"setVolume":{"_0":1}})"},
      {c::SetBrightness{1e-7f}, R"({"setBrightness":{"_0":1e-07}})"},
      {c::PairConfirm{}, R"({"pairConfirm":{}})"},
      {c::RequestKeyframe{}, R"({"requestKeyframe":{}})"},
      {c::Bye{}, R"({"bye":{}})"},
      {c::PairNonce{Bytes(32, 0)}, R"({"pairNonce":{"_0":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}})"},
      // Base64 uses "/", which is escaped like every other.
      {c::PairReveal{Bytes(3, 0xFF)}, R"({"pairReveal":{"_0":"\/\/\/\/"}})"},
      // The solidus is escaped; control characters use the short escapes or \u00XX.
      {c::Reject{"a/b\"c\\d\n\x1F"}, R"({"reject":{"reason":"a\/b\"c\\d\n\u001f"}})"},
  };
  // Inside the loop c is the table row and hides the namespace alias of the same name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The result is an optional compared with a string, so a refused message counts as a mismatch
    // and needs no check of its own.
    EXPECT_EQ(encodeControl(c.message), c.text);
  }
}

// JSON has no form for NaN or infinity, so one such number makes the encoder give up the whole
// message instead of writing a substitute. The last check uses a log that alone fills
// kMaxControlBytes; the keys and braces around it push the text over the limit.
TEST(WireJson, WhatCannotBeCarriedIsNotWritten) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const float finf = std::numeric_limits<float>::infinity();
  DeviceInfo card = studioCard();
  // A bad number deep inside counts too: with this card the Accept row fails although its
  // brightness and volume are fine, and so does encoding the card by itself.
  card.panelWidthMM = inf;
  // Each row has exactly one number that can't be written, next to finite ones where the message
  // has several, so a check missing for one field can't be covered by another.
  const Control messages[] = {
      c::Ping{nan},
      c::Pong{-inf},
      c::SetVolume{finf},
      c::RemoteLevels{0.5f, std::numeric_limits<float>::quiet_NaN()},
      c::Cursor{{}, 1, 1, 1, 1, inf},
      c::Input{input::MouseMove{nan, 0}},
      c::Accept{card, 0.5f, 0.5f},
  };
  for (const auto& message : messages) {
    SCOPED_TRACE(controlName(message));
    EXPECT_EQ(encodeControl(message), std::nullopt);
  }
  EXPECT_EQ(encodeDeviceInfo(card), std::nullopt);
  // Nor is a message larger than any peer reads.
  EXPECT_EQ(encodeControl(c::Diagnostics{std::string(kMaxControlBytes, 'a'), {}}), std::nullopt);
}

// Each row is one text and the message it must give, or none. A refusal is total: a single bad
// value, even under a key that is otherwise ignored, yields no message. Unknown keys with
// well-formed values are skipped.
TEST(WireJson, DecodeVerdicts) {
  // The two surrounding objects count as levels, so 30 brackets make 32 in all, which is still
  // accepted. The value sits under an unknown key, which shows that ignored parts are measured as
  // well.
  const std::string deep =
      std::string(R"({"bye":{"x":)") + std::string(30, '[') + std::string(30, ']') + "}}";
  // One bracket more makes 33 levels. The text is balanced and valid JSON, so only its depth can
  // be the ground for refusing it.
  const std::string tooDeep =
      std::string(R"({"bye":{"x":)") + std::string(31, '[') + std::string(31, ']') + "}}";
  struct Case {
    const char* name;
    std::string text;
    std::optional<Control> expected;  // none: does not decode
  } cases[] = {
      // Choosing the case.
      {"unknown extra key ignored", R"({"ping":{"_0":1},"extra":5})", c::Ping{1.0}},
      {"two case names", R"({"ping":{"_0":1},"pong":{"_0":1}})", std::nullopt},
      {"no case name", R"({"somethingNew":{}})", std::nullopt},
      {"case names are case-sensitive", R"({"Ping":{"_0":1}})", std::nullopt},
      {"empty object", "{}", std::nullopt},
      {"not an object", R"(["ping"])", std::nullopt},
      {"empty text", "", std::nullopt},
      {"trailing bytes", R"({"bye":{}} x)", std::nullopt},
      {"same key twice", R"({"bye":{},"bye":{}})", std::nullopt},
      {"same payload key twice", R"({"ping":{"_0":1,"_0":2}})", std::nullopt},
      {"payload without keys", R"({"sleepDisplay":{}})", c::SleepDisplay{}},
      {"payload keys ignored without payload", R"({"sleepDisplay":{"x":1}})", c::SleepDisplay{}},
      {"null payload", R"({"sleepDisplay":null})", std::nullopt},
      {"boolean payload", R"({"sleepDisplay":true})", std::nullopt},
      {"whitespace between tokens", " {\n\"bye\" : { } }\t", c::Bye{}},
      // Payload keys and their types.
      {"extra payload key ignored", R"({"setVolume":{"_0":0.5,"note":"x"}})", c::SetVolume{0.5f}},
      {"missing payload key", R"({"setVolume":{}})", std::nullopt},
      {"null value", R"({"setVolume":{"_0":null}})", std::nullopt},
      {"string for a number", R"({"ping":{"_0":"1"}})", std::nullopt},
      {"number for a boolean", R"({"pauseVideo":{"_0":1}})", std::nullopt},
      {"intent in capitals",
       std::string(R"({"hello":{"info":)") + kStudioCard + R"(,"intent":"PUSH","known":true}})",
       std::nullopt},
      {"card without appVersion",
       R"({"hello":{"info":{"id":"a","name":"b","model":"c","modelName":"d",)"
       R"("panelWidth":1,"panelHeight":1,"panelWidthMM":1,"panelHeightMM":1},)"
       R"("intent":"pull","known":false}})",
       std::nullopt},
      {"crashes holding a number", R"({"diagnostics":{"log":"","crashes":["a",1]}})", std::nullopt},
      // Integers.
      {"key code 70000", R"({"input":{"_0":{"key":{"code":70000,"down":true,"flags":0}}}})", std::nullopt},
      {"key code -1", R"({"input":{"_0":{"key":{"code":-1,"down":true,"flags":0}}}})", std::nullopt},
      {"key code 65535", R"({"input":{"_0":{"key":{"code":65535,"down":true,"flags":0}}}})",
       c::Input{input::Key{65535, true, 0}}},
      {"clicks 2.5", R"({"input":{"_0":{"mouseButton":{"button":0,"down":true,"x":0,"y":0,"clicks":2.5}}}})",
       std::nullopt},
      {"clicks 2.0", R"({"input":{"_0":{"mouseButton":{"button":0,"down":true,"x":0,"y":0,"clicks":2.0}}}})",
       std::nullopt},
      {"flags 2^64-1 kept exact", R"({"input":{"_0":{"flags":{"code":1,"flags":18446744073709551615}}}})",
       c::Input{input::Flags{1, 18446744073709551615u}}},
      {"flags 2^64", R"({"input":{"_0":{"flags":{"code":1,"flags":18446744073709551616}}}})", std::nullopt},
      {"negative flags", R"({"input":{"_0":{"flags":{"code":1,"flags":-1}}}})", std::nullopt},
      {"signed minimum",
       R"({"input":{"_0":{"scroll":{"dx":0,"dy":0,"continuous":false,)"
       R"("phase":-9223372036854775808,"momentum":0}}}})",
       c::Input{input::Scroll{0, 0, false, std::numeric_limits<std::int64_t>::min(), 0}}},
      {"signed maximum plus one",
       R"({"input":{"_0":{"scroll":{"dx":0,"dy":0,"continuous":false,)"
       R"("phase":9223372036854775808,"momentum":0}}}})",
       std::nullopt},
      {"stream width 2^53+1 kept exact",
       R"({"streamConfig":{"_0":{"width":9007199254740993,"height":1,)"
       R"("tenBit":true,"fps":1}}})",
       c::StreamConfig{{9007199254740993, 1, true, 1}}},
      // Doubles and single floats.
      {"whole number for a double", R"({"input":{"_0":{"mouseMove":{"x":1,"y":0}}}})",
       c::Input{input::MouseMove{1.0, 0.0}}},
      {"exponent form", R"({"ping":{"_0":2.5E+2}})", c::Ping{250.0}},
      {"double out of range", R"({"ping":{"_0":1e400}})", std::nullopt},
      {"float maximum", R"({"setVolume":{"_0":3.4028235e+38}})",
       c::SetVolume{std::numeric_limits<float>::max()}},
      {"float out of range", R"({"setVolume":{"_0":3.5e38}})", std::nullopt},
      {"negative float out of range", R"({"setBrightness":{"_0":-1e39}})", std::nullopt},
      {"float underflows to zero", R"({"setBrightness":{"_0":1e-50}})", c::SetBrightness{0.0f}},
      {"NaN is not JSON", R"({"ping":{"_0":NaN}})", std::nullopt},
      // Bytes.
      {"Base64 with a line break",
       R"({"cursor":{"png":"iVBO\nRw==","hotX":0,"hotY":0,"width":1,"height":1,)"
       R"("displayWidth":1}})",
       std::nullopt},
      {"Base64 with its line break escaped",
       R"({"cursor":{"png":"iVBO\\nRw==","hotX":0,"hotY":0,"width":1,)"
       R"("height":1,"displayWidth":1}})",
       std::nullopt},
      {"Base64 without padding", R"({"pairStart":{"commit":"Zg"}})", std::nullopt},
      {"Base64 with an escaped solidus", R"({"pairStart":{"commit":"\/w=="}})", c::PairStart{{0xFF}}},
      // Text encoding.
      {"every standard escape", R"({"reject":{"reason":"\"\\\/\b\f\n\r\t\u00e4\ud83d\ude00"}})",
       c::Reject{"\"\\/\b\f\n\r\t\u00e4\U0001F600"}},
      {"lone high surrogate", R"({"reject":{"reason":"\ud800"}})", std::nullopt},
      {"lone low surrogate", R"({"reject":{"reason":"\udc00x"}})", std::nullopt},
      {"reversed surrogate pair", R"({"reject":{"reason":"\ude00\ud83d"}})", std::nullopt},
      {"surrogate in raw UTF-8", "{\"reject\":{\"reason\":\"\xED\xA0\x80\"}}", std::nullopt},
      {"overlong UTF-8", "{\"reject\":{\"reason\":\"\xC0\xAF\"}}", std::nullopt},
      {"stray continuation byte", "{\"reject\":{\"reason\":\"\x80\"}}", std::nullopt},
      {"byte FF", "{\"reject\":{\"reason\":\"\xFF\"}}", std::nullopt},
      {"ill-formed UTF-8 in an ignored key", "{\"bye\":{},\"\xFF\":1}", std::nullopt},
      {"raw control character in a string", "{\"reject\":{\"reason\":\"a\x01\"}}", std::nullopt},
      // Nesting.
      {"nesting at the limit", deep, c::Bye{}},
      {"nesting beyond the limit", tooDeep, std::nullopt},
  };
  for (const auto& c : cases) {
    // The row's name appears in the failure output; the text alone would be hard to tell apart
    // between similar rows.
    SCOPED_TRACE(c.name);
    auto decoded = decode(c.text);
    // Compares optionals, so one line covers both kinds of row: two empty ones are equal, and an
    // empty one never equals a message.
    EXPECT_EQ(decoded, c.expected) << c.text;
  }
}

// A parser that called itself for every bracket would need a million stack frames here and could
// overflow the stack, so returning at all is part of what is tested.
TEST(WireJson, DeeplyNestedInputIsRefusedWithoutRecursing) {
  // A frame of a million brackets is within the size limit and must be refused cheaply.
  std::string text = R"({"bye":{"x":)" + std::string(1'000'000, '[');
  EXPECT_EQ(decode(text), std::nullopt);
}

TEST(WireJson, TextOfManySmallValuesIsRefused) {
  // A parsed value costs tens of bytes, so a text of small ones grows about twentyfold: the
  // 128 MiB a trusted peer may send would become gigabytes. A million empty objects (3 MB)
  // under a key that is otherwise ignored are refused.
  std::string text = R"({"bye":{"x":[)";
  // Nesting stays at four levels (outer object, payload, list, empty object), so the depth limit
  // can't be what stops this text.
  for (int i = 0; i < 1'000'000; ++i) text += "{},";
  // The last element has no comma after it and everything is closed, which makes the text valid
  // JSON. The refusal therefore comes from the number of values and not from a syntax error.
  text += "{}]}}";
  EXPECT_EQ(decode(text), std::nullopt);
  // The limit itself: the outermost object, the payload, the log, the list and its entries.
  auto diagnostics = [](std::size_t entries) {
    // Builds a message with the given number of empty strings in the list. Each of them is one
    // value, and keys aren't counted: two entries make 4 + 2 = 6 values.
    std::string t = R"({"diagnostics":{"log":"","crashes":[)";
    // The first entry goes without a leading comma; three entries give "","","".
    for (std::size_t i = 0; i < entries; ++i) t += i == 0 ? R"("")" : R"(,"")";
    return t + "]}}";
  };
  // Four values are taken by the surroundings, so this many entries bring the total to exactly
  // kMaxJsonValues, which is still allowed.
  auto atLimit = decode(diagnostics(kMaxJsonValues - 4));
  ASSERT_TRUE(atLimit.has_value());
  EXPECT_EQ(std::get<c::Diagnostics>(*atLimit).crashes.size(), kMaxJsonValues - 4);
  // One entry more puts the total one above the limit.
  EXPECT_EQ(decode(diagnostics(kMaxJsonValues - 3)), std::nullopt);
}

TEST(WireJson, TextOverTheSizeLimitIsRefused) {
  // The limit is checked before parsing: a text one byte over it is refused as it stands.
  std::string body = R"({"reject":{"reason":")";
  // The closing quote and two braces are three bytes, but only two are subtracted, so the total
  // comes to kMaxControlBytes + 1. Apart from its size the text is a valid message.
  std::string text = body + std::string(kMaxControlBytes - body.size() - 2, 'a') + "\"}}";
  // Guards the arithmetic above: if body or the ending changes, this fails before the refusal
  // could be credited to the wrong cause.
  ASSERT_EQ(text.size(), kMaxControlBytes + 1);
  EXPECT_EQ(decode(text), std::nullopt);
  // The boundary itself, on a small limit.
  std::string small = R"({"bye":{"pad":"xxxxxxxx"}})";
  // Only the byte limit varies; depth and value count keep their real limits, which this small
  // text is far from. It is 26 bytes long, so a limit of 26 accepts it and 25 refuses it.
  auto parse = [&](std::size_t maxBytes) {
    return internal::parseBounded(base::asBytes(small), maxBytes, kMaxJsonDepth, kMaxJsonValues);
  };
  EXPECT_TRUE(parse(small.size()).has_value());
  EXPECT_FALSE(parse(small.size() - 1).has_value());
}

// Covers the card on its own, outside any message: required keys must be present with the right
// type, while decoders and receiverOnly may be missing or null, both of which read as absent.
TEST(WireJson, DeviceCardVerdicts) {
  // The required keys without the braces, so that a row can append optional ones. The "id null"
  // row drops everything up to the first comma, which is the id, and adds the key again as null.
  const std::string base =
      R"("id":"a","name":"b","model":"c","modelName":"d","panelWidth":1,"panelHeight":2,)"
      R"("panelWidthMM":3,"panelHeightMM":4.5,"appVersion":"1.0")";
  DeviceInfo plain{"a", "b", "c", "d", 1, 2, 3.0, 4.5, "1.0", std::nullopt, std::nullopt};
  // Copies the plain card and sets just the two optionals. An empty list and no list are different
  // values here, so a decoder that turned [] into absent would fail its row.
  auto with = [&](std::optional<std::vector<std::string>> decoders, std::optional<bool> receiverOnly) {
    DeviceInfo card = plain;
    card.decoders = std::move(decoders);
    card.receiverOnly = receiverOnly;
    return card;
  };
  struct Case {
    const char* name;
    std::string text;
    std::optional<DeviceInfo> expected;
  } cases[] = {
      {"no optional keys", "{" + base + "}", plain},
      {"decoders null", "{" + base + R"(,"decoders":null,"receiverOnly":null})", plain},
      {"unknown codec kept", "{" + base + R"(,"decoders":["av1","h264"]})",
       with(std::vector<std::string>{"av1", "h264"}, std::nullopt)},
      {"empty decoders", "{" + base + R"(,"decoders":[]})", with(std::vector<std::string>{}, std::nullopt)},
      {"receiverOnly carried", "{" + base + R"(,"receiverOnly":true})", with(std::nullopt, true)},
      {"unknown key ignored", "{" + base + R"(,"future":{"a":[1,2]}})", plain},
      {"receiverOnly a string", "{" + base + R"(,"receiverOnly":"yes"})", std::nullopt},
      {"decoders holding a number", "{" + base + R"(,"decoders":["hevc",1]})", std::nullopt},
      {"decoders not a list", "{" + base + R"(,"decoders":"hevc"})", std::nullopt},
      {"without appVersion",
       R"({"id":"a","name":"b","model":"c","modelName":"d","panelWidth":1,"panelHeight":2,"panelWidthMM":3,)"
       R"("panelHeightMM":4.5})",
       std::nullopt},
      {"id null", "{" + base.substr(base.find(',') + 1) + R"(,"id":null})", std::nullopt},
      {"pixel width with a fraction",
       R"({"id":"a","name":"b","model":"c","modelName":"d","panelWidth":1.5,)"
       R"("panelHeight":2,"panelWidthMM":3,"panelHeightMM":4.5,"appVersion":"1.0"})",
       std::nullopt},
      {"millimetres as a string",
       R"({"id":"a","name":"b","model":"c","modelName":"d","panelWidth":1,)"
       R"("panelHeight":2,"panelWidthMM":"3","panelHeightMM":4.5,"appVersion":"1.0"})",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeDeviceInfo(base::asBytes(c.text)), c.expected) << c.text;
  }
  // The other direction: the absent receiverOnly is left out of the text and not written as null.
  EXPECT_EQ(encodeDeviceInfo(studioCard()), kStudioCard);
}

}  // namespace
}  // namespace orv::model
