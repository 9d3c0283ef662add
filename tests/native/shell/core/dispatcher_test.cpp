/*
 * Checks how bridge calls are parsed, permitted, run and rendered. A call becomes either a request
 * or an error text; the dispatcher takes the request and hands an answer to a callback, and render
 * turns that answer into a status, content type and body. The fixture covers the dispatcher with
 * the configured permission table, while the protocol tests call parse and render directly. Long
 * texts can travel outside the JSON as parts, and the later tests cover that form in both
 * directions, including gzip for large answers.
 */
#include "shell/core/dispatcher.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <future>
#include <string_view>

#include "app_config.hpp"
#include "host/command_handler.hpp"
#include "shell/core/bridge_protocol.hpp"

namespace {

using namespace lumivox::shell;

// Each test gets its own dispatcher, so commands registered in one are absent from the next, while
// the grants come from the application's configured table.
struct bridge_fixture : testing::Test {
  std::shared_ptr<dispatcher> bridge =
      std::make_shared<dispatcher>(std::make_shared<const permission_table>(
          permission_table::parse(lumivox::config::permissions_json)));

  // Works only for commands that answer before dispatch returns, because the callback writes to a
  // local variable. A parse failure comes back as an error answer, so tests can treat both kinds
  // of refusal alike.
  answer call(const std::string& command, const std::string& body = "{}") {
    auto parsed = bridge_protocol::parse({command, std::nullopt, "application/json", body});
    if (auto* failure = std::get_if<std::string>(&parsed)) return answer::error(*failure);
    std::optional<answer> result;
    bridge->dispatch(std::get<std::shared_ptr<request>>(parsed),
                     [&](answer a) { result = std::move(a); });
    EXPECT_TRUE(result.has_value()) << "no answer for " << command;
    return result.value_or(answer::error("no answer"));
  }
};

TEST_F(bridge_fixture, service_commands_pass_the_table_before_they_run) {
  // Both handlers raise the same counter, so a final value of 1 shows that the refused set_size
  // handler did not run even though it was registered.
  int runs = 0;
  bridge->add_service_command("plugin:sql|select", [&](const auto&, reply done) {
    ++runs;
    done(answer::json(nlohmann::json::array()));
  });
  bridge->add_service_command("plugin:window|set_size", [&](const auto&, reply done) {
    ++runs;
    done(answer::null());
  });
  EXPECT_EQ(call("plugin:sql|select").body, "[]");
  const auto refused = call("plugin:window|set_size");
  EXPECT_EQ(refused.type, answer::kind::failure);
  EXPECT_EQ(refused.body, R"("Command plugin:window|set_size not allowed by ACL")");
  EXPECT_EQ(runs, 1);
}

TEST_F(bridge_fixture, granted_commands_without_a_service_say_they_are_not_supported) {
  // The table grants this name but no handler is registered, which gives a different text from a
  // refusal by the table.
  const auto result = call("plugin:tray|new");
  EXPECT_EQ(result.body, R"("Command plugin:tray|new is not supported")");
}

TEST_F(bridge_fixture, own_commands_skip_the_table_and_unknown_names_are_not_found) {
  lumivox::host::install_command_handler(*bridge);
  // Four states of the variable are told apart: a normal value and an empty one are passed on,
  // while bytes that are not UTF-8 and an unset variable both give "unknown".
  setenv("GDK_BACKEND", "wayland", 1);
  EXPECT_EQ(call("get_display").body, R"("wayland")");
  setenv("GDK_BACKEND", "", 1);
  EXPECT_EQ(call("get_display").body, R"("")");
  setenv("GDK_BACKEND", "\xff\xfe", 1);
  EXPECT_EQ(call("get_display").body, R"("unknown")");
  unsetenv("GDK_BACKEND");
  EXPECT_EQ(call("get_display").body, R"("unknown")");
  // Names are matched with their case, so this one is not the registered get_display.
  EXPECT_EQ(call("Get_Display").body, R"("command Get_Display not found")");
}

// Answers arrive from the image worker's thread; wait for them. The image is the raw body.
answer call_and_wait(dispatcher& bridge, const std::string& command, const std::string& args,
                     std::string image) {
  // The arguments go in the header slot because the body is raw image data. std::get throws if
  // parse returned an error text, so callers must pass well-formed calls.
  auto parsed =
      bridge_protocol::parse({command, args, "application/octet-stream", std::move(image)});
  std::promise<answer> promise;
  auto future = promise.get_future();
  // Capturing the promise by reference works because get blocks this function until the answer is
  // set. A command that never answers would hang the test here.
  bridge.dispatch(std::get<std::shared_ptr<request>>(parsed),
                  [&promise](answer a) { promise.set_value(std::move(a)); });
  return future.get();
}

// A 1x1 QOI image: header, one RGBA pixel, end marker.
std::string one_pixel_qoi() {
  const unsigned char bytes[] = {'q',  'o', 'i', 'f', 0,   0, 0, 1, 0, 0, 0, 1, 4, 0,
                                 0xff, 10,  20,  30,  255, 0, 0, 0, 0, 0, 0, 0, 1};
  // The explicit size keeps the zero bytes; a constructor that looks for a terminator would stop
  // after "qoif".
  return {reinterpret_cast<const char*>(bytes), sizeof bytes};
}

TEST_F(bridge_fixture, process_image_answers_webp_bytes_and_argument_errors_as_text) {
  lumivox::host::install_command_handler(*bridge);
  const auto webp =
      call_and_wait(*bridge, "process_image", R"({"maxDimension":512})", one_pixel_qoi());
  ASSERT_EQ(webp.type, answer::kind::bytes) << webp.body;
  // A WebP file is a RIFF container: bytes 0 to 3 hold the tag, 4 to 7 a size that is skipped
  // here, and 8 to 11 the form type.
  EXPECT_EQ(webp.body.substr(0, 4), "RIFF");
  EXPECT_EQ(webp.body.substr(8, 4), "WEBP");

  // The image is valid, so the failure can only come from the absent argument, and the text must
  // name it.
  const auto missing = call_and_wait(*bridge, "process_image", "{}", one_pixel_qoi());
  EXPECT_EQ(missing.type, answer::kind::failure);
  EXPECT_NE(missing.body.find("maxDimension"), std::string::npos);
  // Three bytes that match no image format must end in a failure answer rather than leave the
  // caller waiting.
  const auto undetermined =
      call_and_wait(*bridge, "process_image", R"({"maxDimension":5})", "\x01\x02\x03");
  EXPECT_EQ(undetermined.type, answer::kind::failure);
  EXPECT_EQ(call("Process_Image").body, R"("command Process_Image not found")");
}

TEST_F(bridge_fixture, a_handler_that_throws_still_answers_once) {
  // The handler ignores its reply and throws, since args() rejects a list. The answer must
  // therefore come from the dispatcher, which turns the exception's text into a failure.
  bridge->add_own_command("explode",
                          [](const std::shared_ptr<request>& r, reply) { (void)r->args(); });
  const auto result = call("explode", "[1,2]");
  EXPECT_EQ(result.type, answer::kind::failure);
  EXPECT_NE(result.body.find("must be a JSON object"), std::string::npos);
}

TEST(bridge_protocol, raw_bodies_take_their_arguments_from_the_header) {
  // Command and arguments arrive percent-encoded and are decoded, while the body is left as it is.
  // Its size is given because it starts with a zero byte.
  auto parsed =
      bridge_protocol::parse({"plugin%3Afs%7Cwrite_file", "%7B%22path%22%3A%22%2Ftmp%2Fx%22%7D",
                              "application/octet-stream", std::string("\0\x01\x02", 3)});
  const auto& call = *std::get<std::shared_ptr<request>>(parsed);
  EXPECT_EQ(call.command, "plugin:fs|write_file");
  EXPECT_EQ(call.args()["path"], "/tmp/x");
  EXPECT_EQ(call.body, std::string("\0\x01\x02", 3));
}

TEST(bridge_protocol, malformed_calls_are_refused_with_a_text) {
  // The first call has no command at all; the second has a command but a header that is not JSON.
  EXPECT_TRUE(std::holds_alternative<std::string>(
      bridge_protocol::parse({std::nullopt, std::nullopt, "", ""})));
  EXPECT_TRUE(std::holds_alternative<std::string>(bridge_protocol::parse(
      {"plugin:fs|write_file", "not-json", "application/octet-stream", ""})));
}

// A text's length as the page counts it, in UTF-16 code units.
std::size_t utf16_units(std::string_view utf8) {
  // Continuation bytes (10xxxxxx) add nothing, and each lead byte adds one unit, or two from 0xf0
  // up, where UTF-16 needs a surrogate pair. For example, e2 80 9c counts 1 and f0 9f 98 80 counts
  // 2.
  std::size_t units = 0;
  for (const char byte : utf8) {
    const auto lead = static_cast<unsigned char>(byte);
    if ((lead & 0xc0) != 0x80) units += lead >= 0xf0 ? 2 : 1;
  }
  return units;
}

// A body of the parts form: the arguments, the places with UTF-16 lengths, then the texts.
std::string parts_body(const std::string& args, const std::string& places,
                       const std::string& texts) {
  return args + "\n" + places + "\n" + texts;
}

std::variant<std::shared_ptr<request>, std::string> parse_parts(std::string body) {
  // No argument header is given, since in this form the arguments are the first line of the body.
  return bridge_protocol::parse(
      {"plugin%3Asql%7Cexecute", std::nullopt, "application/vnd.lumivox.parts", std::move(body)});
}

TEST(bridge_protocol, long_texts_sent_as_parts_take_their_places_in_the_arguments) {
  // Mixes characters that JSON would escape with some of three and four bytes, so units and bytes
  // differ: this text is 35 units but 41 bytes long. Cutting by bytes would split the texts in the
  // wrong place.
  const std::string first =
      "quote \" back\\slash\nline \xe2\x80\x9cslowly\xe2\x80\x9d \xf0\x9f\x98\x80";
  const std::string second(70000, 'x');
  // The texts follow each other without a separator, so only the lengths say where one ends. Each
  // place must hold null in the arguments and receives its text: values[0] gets the first, text
  // the second, and values[2] an empty string from its length of 0. The 7 between them stays.
  auto parsed = parse_parts(parts_body(
      R"({"db":"sqlite:data.db","query":"UPDATE t SET a = ?, b = ?, c = ?","values":[null,7,null],"text":null})",
      R"([[["values",0],)" + std::to_string(utf16_units(first)) + R"(],[["text"],)" +
          std::to_string(utf16_units(second)) + R"(],[["values",2],0]])",
      first + second));
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<request>>(parsed))
      << std::get<std::string>(parsed);
  const auto& call = *std::get<std::shared_ptr<request>>(parsed);
  EXPECT_EQ(call.command, "plugin:sql|execute");
  // The texts are merged into the arguments, so a handler sees an ordinary JSON call and not a raw
  // one.
  EXPECT_FALSE(call.raw_body);
  EXPECT_EQ(call.args()["values"], nlohmann::json::array({first, 7, ""}));
  EXPECT_EQ(call.args()["text"], second);
  EXPECT_EQ(call.args()["query"], "UPDATE t SET a = ?, b = ?, c = ?");
}

TEST(bridge_protocol, malformed_parts_are_refused_naming_the_command) {
  const std::string args = R"({"values":[null,1],"text":null})";
  // The cases are built to break one rule each. In "same place twice" the lengths 1 and 2 use up
  // "abc" exactly, so only the repeated place is wrong. In "length ending inside a character" the
  // letter takes one unit and the emoji two, so a length of 2 would cut the surrogate pair. "Place
  // not null" aims at values[1], which holds 1, and "index past the list" at values[2] in a list
  // of two.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"no list of places", args + "\n"},
      {"arguments not an object", parts_body("[1]", "[]", "")},
      {"places not a list", parts_body(args, "{}", "")},
      {"place without length", parts_body(args, R"([[["text"]]])", "abc")},
      {"negative length", parts_body(args, R"([[["text"],-1]])", "abc")},
      {"texts shorter than lengths", parts_body(args, R"([[["text"],4]])", "abc")},
      {"texts longer than lengths", parts_body(args, R"([[["text"],2]])", "abc")},
      {"place not null", parts_body(args, R"([[["values",1],3]])", "abc")},
      {"place missing", parts_body(args, R"([[["other"],3]])", "abc")},
      {"index past the list", parts_body(args, R"([[["values",2],3]])", "abc")},
      {"empty place", parts_body(args, R"([[[],3]])", "abc")},
      {"same place twice", parts_body(args, R"([[["text"],1],[["text"],2]])", "abc")},
      {"invalid UTF-8", parts_body(args, R"([[["text"],3]])", "a\xff\xfe")},
      {"length ending inside a character",
       parts_body(args, R"([[["text"],2]])", "a\xf0\x9f\x98\x80")},
      {"texts shorter than a long ASCII length", parts_body(args, R"([[["text"],9]])", "abcdefgh")},
  };
  for (const auto& [name, body] : cases) {
    const auto parsed = parse_parts(body);
    const auto* text = std::get_if<std::string>(&parsed);
    // Stops at the first case that parses, because the next line dereferences the pointer.
    ASSERT_NE(text, nullptr) << name;
    EXPECT_TRUE(text->starts_with("invalid args for command plugin:sql|execute: "))
        << name << ": " << *text;
  }
}

TEST(bridge_protocol, answers_map_to_status_and_type) {
  EXPECT_EQ(bridge_protocol::render(answer::json(1), false).status, 200);
  EXPECT_EQ(bridge_protocol::render(answer::bytes(std::string("RIFF")), false).content_type,
            "application/octet-stream");
  const auto failure = bridge_protocol::render(answer::error("forbidden path: /x"), true);
  EXPECT_EQ(failure.status, 400);
  EXPECT_EQ(failure.body, R"("forbidden path: /x")");
}

TEST(bridge_protocol, parts_answers_go_as_parts_only_to_callers_that_accept_them) {
  // One quote, three bytes of an encoded surrogate, a newline and a cut-off four-byte character
  // make 8 bytes, the length given in the places. Answers thus count bytes, whereas requests count
  // UTF-16 units.
  const std::string text = "\"\xed\xa0\x80\n\xf0\x9f\x98";
  const auto result = answer::parts(R"([{"a":null,"b":1}])"
                                    "\n"
                                    R"([[[0,"a"],8]])"
                                    "\n",
                                    text);
  const auto sent = bridge_protocol::render(result, true);
  EXPECT_EQ(sent.status, 200);
  EXPECT_EQ(sent.content_type, "application/vnd.lumivox.parts");
  // The payload may be split between body and tail, so only the two joined are compared. The
  // invalid bytes go through unchanged in this form.
  EXPECT_EQ(sent.body + sent.tail, result.body + text);
  const auto flat = bridge_protocol::render(result, false);
  EXPECT_EQ(flat.status, 200);
  EXPECT_EQ(flat.content_type, "application/json");
  const std::string replaced = "\xef\xbf\xbd";
  // For other callers the text is put in place of the null as escaped JSON, with invalid UTF-8
  // replaced: the surrogate gives three replacement characters, one per byte, and the cut-off
  // character gives one for its three bytes.
  EXPECT_EQ(flat.body,
            R"([{"a":"\")" + replaced + replaced + replaced + R"(\n)" + replaced + R"(","b":1}])");
  EXPECT_TRUE(bridge_protocol::accepts_parts("application/vnd.lumivox.parts, application/json"));
  // A wildcard is not enough: the caller must name the parts type, or it would receive a form it
  // cannot read.
  EXPECT_FALSE(bridge_protocol::accepts_parts("*/*"));
  EXPECT_FALSE(bridge_protocol::accepts_parts(""));
}

TEST(bridge_protocol, large_parts_answers_go_gzipped_only_to_callers_that_accept_them) {
  const auto inflate_all = [](const std::string& packed) {
    z_stream stream{};
    // 15 is the largest window and adding 16 makes zlib accept only the gzip wrapper, so a bare
    // zlib stream would fail here.
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    // Z_FINISH in a single call needs room for the whole output. 64 MiB covers the largest case of
    // 20 MiB plus the head; a larger case needs a larger buffer.
    std::string out(64 * 1024 * 1024, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
  };
  // The N stands where a length belongs, so these places are not valid JSON. That does not matter
  // while the answer is rendered only as parts, which pass the head through.
  const std::string head = "[{\"a\":null}]\n[[[0,\"a\"],N]]\n";
  // Head and text together come to one byte below the threshold, exactly the threshold, and far
  // above it. The limit itself already counts as large.
  for (const std::size_t size :
       {bridge_protocol::gzip_parts_threshold - head.size() - 1,
        bridge_protocol::gzip_parts_threshold - head.size(), std::size_t{20} * 1024 * 1024}) {
    std::string text(size, '\0');
    // Gives a repeating run of 251 different byte values (0, 138, 25 and so on), which compresses
    // well and would reveal lost or reordered bytes.
    for (std::size_t at = 0; at < size; ++at) text[at] = static_cast<char>((at * 7919) % 251);
    const auto result = answer::parts(head, text);
    const auto sent = bridge_protocol::render(result, true, true);
    EXPECT_EQ(sent.status, 200);
    if (size + head.size() < bridge_protocol::gzip_parts_threshold) {
      EXPECT_EQ(sent.content_type, "application/vnd.lumivox.parts");
      EXPECT_EQ(sent.body + sent.tail, head + text);
    } else {
      EXPECT_EQ(sent.content_type, "application/vnd.lumivox.parts+gzip");
      // A gzipped answer is carried whole in the body, unlike the plain form, which may use the
      // tail.
      EXPECT_TRUE(sent.tail.empty());
      EXPECT_EQ(inflate_all(sent.body), head + text);
    }
    // Without gzip support on the caller's side, even the 20 MiB answer stays uncompressed.
    EXPECT_EQ(bridge_protocol::render(result, true, false).content_type,
              "application/vnd.lumivox.parts");
  }
  EXPECT_TRUE(bridge_protocol::accepts_gzip_parts(
      "application/vnd.lumivox.parts+gzip, application/vnd.lumivox.parts, application/json"));
  EXPECT_FALSE(
      bridge_protocol::accepts_gzip_parts("application/vnd.lumivox.parts, application/json"));
}

}  // namespace
