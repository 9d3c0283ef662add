/*
 * Drives image_uploads through the requests a page would send: a start that answers an id, raw
 * pieces placed by index, and an end that gives the piece count and receives the result through a
 * callback. The helpers build those requests through the real bridge parser and wait for the
 * callback. The table tests use process_image on the whole file as the reference, so no expected
 * picture is stored here. The remaining tests cover refusals, stalled and failed uploads, and
 * closing while one is open.
 */
#include "image/image_uploads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>

#include "fixtures.hpp"
#include "image/process_image.hpp"
#include "shell/core/bridge_protocol.hpp"

namespace lumivox::image {
namespace {

using namespace std::chrono_literals;

// Copies by length, so zero bytes inside an image survive; pieces and answer bodies are both
// handled as std::string here.
std::string as_text(const std::vector<std::uint8_t>& data) { return {data.begin(), data.end()}; }

// A call as the page sends it: JSON arguments, or a raw body with the arguments in the header.
shell::request call(const char* command, const nlohmann::json& args,
                    std::optional<std::string> raw = std::nullopt) {
  shell::bridge_protocol::incoming incoming;
  incoming.command = command;
  if (raw) {
    incoming.args = args.dump();
    incoming.content_type = std::string(shell::bridge_protocol::raw_content_type);
    incoming.body = std::move(*raw);
  } else {
    incoming.content_type = "application/json";
    incoming.body = args.dump();
  }
  auto parsed = shell::bridge_protocol::parse(std::move(incoming));
  return *std::get<std::shared_ptr<shell::request>>(parsed);
}

// A failure's body is a JSON string, quotes and escapes included, so it is parsed before being
// compared with plain text.
std::string error_text(const shell::answer& answer) {
  return nlohmann::json::parse(answer.body).get<std::string>();
}

// For starts that should succeed: the body is read as a number whatever its kind, and an error
// text would make get throw. Refused starts therefore call uploads.start directly.
std::uint64_t start(image_uploads& uploads, std::uint32_t max_dimension) {
  const auto answer = uploads.start(call("process_image_start", {{"maxDimension", max_dimension}}));
  EXPECT_EQ(answer.type, shell::answer::kind::json) << answer.body;
  return nlohmann::json::parse(answer.body).get<std::uint64_t>();
}

shell::answer part(image_uploads& uploads, std::uint64_t id, std::uint64_t index,
                   std::string piece) {
  auto sent = call("process_image_part", {{"id", id}, {"index", index}}, std::move(piece));
  return uploads.part(sent);
}

// The end's answer, waited for.
shell::answer end(image_uploads& uploads, std::uint64_t id, std::uint64_t pieces) {
  std::promise<shell::answer> answered;
  uploads.end(call("process_image_end", {{"id", id}, {"pieces", pieces}}),
              [&](shell::answer answer) { answered.set_value(std::move(answer)); });
  auto future = answered.get_future();
  EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
  return future.get();
}

// Sends the file in pieces of `size` bytes, first to last or last to first, and ends the upload.
shell::answer send_in_pieces(image_uploads& uploads, const std::string& file, std::size_t size,
                             bool last_first, std::uint32_t max_dimension) {
  const auto id = start(uploads, max_dimension);
  // Rounds up so a shorter last piece is counted: 27 bytes in pieces of 7 give (27 + 6) / 7 = 4,
  // the last one holding 6 bytes. An empty file gives 0, so the upload ends without a single part.
  const std::uint64_t count = (file.size() + size - 1) / size;
  for (std::uint64_t sent = 0; sent < count; ++sent) {
    // With four pieces sent last first, the indexes run 3, 2, 1, 0. The index still says where the
    // bytes belong, so the offset below is right in either order.
    const auto index = last_first ? count - 1 - sent : sent;
    const auto answer = part(uploads, id, index, file.substr(index * size, size));
    // A taken piece is answered with JSON null; a refusal would carry an error text instead.
    EXPECT_EQ(answer.body, "null");
  }
  return end(uploads, id, count);
}

// A photo-like JPEG large enough to be decoded scaled and to span many pieces.
std::string photo() {
  return as_text(fixtures::jpeg_from_rows(800, 600, 3, 92, [](std::uint32_t y, auto row) {
    for (std::size_t x = 0; x < row.size(); ++x)
      row[x] = static_cast<std::uint8_t>((x * 7 + y * 13 + (x * y) % 31) & 0xff);
  }));
}

struct file_case {
  const char* name;
  // A function rather than the bytes, so a file is built when its test runs and not while the
  // cases are being listed.
  std::function<std::string()> make;
};

struct upload_case {
  file_case file;
  std::size_t piece_size;
  bool last_first;
};

class pieces_table : public testing::TestWithParam<upload_case> {};

// Whatever the pieces, the answer is the one process_image gives for the whole file: the same
// WebP bytes, or the same failure text.
TEST_P(pieces_table, answer_as_process_image_does_for_the_whole_file) {
  const auto& c = GetParam();
  const std::string file = c.file.make();
  image_uploads uploads;
  const auto answer = send_in_pieces(uploads, file, c.piece_size, c.last_first, 256);
  // Views the bytes of file without copying them, and uses the same limit of 256 as the upload,
  // because another limit would give a different WebP.
  const auto whole =
      process_image({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()}, 256);
  if (whole.ok()) {
    // Stops here on a wrong kind and prints the body, which then holds the failure text rather
    // than image bytes.
    ASSERT_EQ(answer.type, shell::answer::kind::bytes) << answer.body;
    EXPECT_EQ(answer.body, as_text(whole.webp));
  } else {
    ASSERT_EQ(answer.type, shell::answer::kind::failure);
    EXPECT_EQ(error_text(answer), whole.error);
  }
}

const file_case files[] = {
    {"photo_jpeg", photo},
    {"grey_jpeg", [] { return as_text(fixtures::jpeg(40, 30, true)); }},
    {"png", [] { return as_text(fixtures::png(300, 200, fixtures::png_kind::rgba)); }},
    {"jpeg_cut_short", [] { return photo().substr(0, 20000); }},
    {"jpeg_signature_then_noise",
     [] { return std::string("\xff\xd8\xff", 3) + std::string(5000, '\x42'); }},
    {"not_an_image", [] { return std::string("just some words, no picture"); }},
    {"empty", [] { return std::string(); }},
};

// Seven files, four sizes and two orders make 56 combinations; leaving out the photo byte by byte
// in both orders leaves 54. The size of 1 << 30 exceeds each file, so it sends the whole file as
// one piece.
std::vector<upload_case> upload_cases() {
  std::vector<upload_case> cases;
  for (const auto& file : files)
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{1} << 30})
      for (const bool last_first : {false, true}) {
        // Byte by byte, the photo takes a minute under the sanitizers; 7-byte pieces already cut
        // through every marker of it.
        if (size == 1 && std::string_view(file.name) == "photo_jpeg") continue;
        cases.push_back({file, size, last_first});
      }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(image_uploads, pieces_table, testing::ValuesIn(upload_cases()),
                         [](const auto& info) {
                           // Size and order are part of the name because each file appears many
                           // times and test names must be unique, as in
                           // png_in_pieces_of_4096_last_first.
                           return std::string(info.param.file.name) + "_in_pieces_of_" +
                                  std::to_string(info.param.piece_size) +
                                  (info.param.last_first ? "_last_first" : "");
                         });

TEST(image_uploads, unknown_or_ended_ids_and_bad_arguments_are_refused_with_the_bridge_error) {
  image_uploads uploads;
  const auto refused = [](const char* command, const char* argument, const char* problem) {
    return shell::argument_error(command, argument, problem);
  };
  EXPECT_EQ(error_text(uploads.start(call("process_image_start", {{"maxDimension", -1}}))),
            refused("process_image_start", "maxDimension",
                    "expected a whole number from 0 to 4294967295"));
  EXPECT_EQ(error_text(part(uploads, 99, 0, "x")),
            refused("process_image_part", "id", "no image upload is open with this id"));
  // No upload is open at this point, yet the answer complains about the data: the form of the body
  // is checked before the id is looked up.
  auto json_part = call("process_image_part", {{"id", 1}, {"index", 0}});
  EXPECT_EQ(error_text(uploads.part(json_part)),
            refused("process_image_part", "data",
                    "expected the piece of the image file as the request body"));

  const auto id = start(uploads, 64);
  // A refused piece leaves the upload open, as the parts accepted under the same id below show.
  auto unplaced = call("process_image_part", {{"id", id}}, std::string("x"));
  EXPECT_EQ(error_text(uploads.part(unplaced)),
            refused("process_image_part", "index", "expected the piece's place from 0 up"));
  // Piece 1 arrives before piece 0 and is accepted. Repeating it is refused even while the piece
  // before it is still absent.
  ASSERT_EQ(part(uploads, id, 1, "\xd8").body, "null");
  EXPECT_EQ(error_text(part(uploads, id, 1, "\xd8")),
            refused("process_image_part", "index", "this piece was already sent"));
  ASSERT_EQ(part(uploads, id, 0, "\xff").body, "null");
  ASSERT_EQ(part(uploads, id, 2, "\xff").body, "null");
  // Needs its own promise because the end helper always sends a count. An end without one is
  // refused but does not close the upload: the next end is still answered about its count, not its
  // id.
  std::promise<shell::answer> uncounted;
  uploads.end(call("process_image_end", {{"id", id}}),
              [&](shell::answer answer) { uncounted.set_value(std::move(answer)); });
  EXPECT_EQ(error_text(uncounted.get_future().get()),
            refused("process_image_end", "pieces", "expected how many pieces were sent"));

  // Three pieces arrived, but the end says two.
  EXPECT_EQ(error_text(end(uploads, id, 2)),
            refused("process_image_end", "pieces", "expected how many pieces were sent"));
  // The wrong count did close the upload, so the same end sent again no longer finds the id, and
  // neither does a further part.
  EXPECT_EQ(error_text(end(uploads, id, 2)),
            refused("process_image_end", "id", "no image upload is open with this id"));
  EXPECT_EQ(error_text(part(uploads, id, 3, "x")),
            refused("process_image_part", "id", "no image upload is open with this id"));
}

TEST(image_uploads, an_upload_whose_pieces_stop_coming_fails_and_takes_no_more) {
  // The constructor argument is how long an upload may go without a new piece. The sleep below is
  // ten times that, leaving room for a slow machine.
  image_uploads uploads(50ms);
  const std::string file = photo();
  const auto id = start(uploads, 256);
  ASSERT_EQ(part(uploads, id, 0, file.substr(0, 4096)).body, "null");
  std::this_thread::sleep_for(500ms);
  // The rest comes too late: taken and dropped, and the end tells why.
  EXPECT_EQ(part(uploads, id, 1, file.substr(4096)).body, "null");
  // The count of 2 matches what was sent, dropped piece included, so the answer is about the stall
  // and not about the count.
  const auto answer = end(uploads, id, 2);
  ASSERT_EQ(answer.type, shell::answer::kind::failure);
  EXPECT_EQ(error_text(answer), "Image load error: the image's bytes stopped coming");
}

TEST(image_uploads, a_failure_before_the_end_takes_the_later_pieces_and_answers_it_at_the_end) {
  image_uploads uploads;
  const std::string damaged = std::string("\xff\xd8\xff", 3) + std::string(5000, '\x42');
  // Large enough to matter if it were decoded, and still answered with null although the upload
  // may already have failed.
  const std::string later(100000, '\0');
  const auto id = start(uploads, 256);
  ASSERT_EQ(part(uploads, id, 0, damaged).body, "null");
  // Time for the decode to fail on what it has.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(part(uploads, id, 1, later).body, "null");
  const auto answer = end(uploads, id, 2);
  // The reference gets the pieces joined in index order, so the early failure must read exactly as
  // it does for the complete file.
  const std::string whole = damaged + later;
  const auto expected =
      process_image({reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size()}, 256);
  ASSERT_FALSE(expected.ok());
  ASSERT_EQ(answer.type, shell::answer::kind::failure);
  EXPECT_EQ(error_text(answer), expected.error);
}

TEST(image_uploads, an_abandoned_upload_does_not_hold_up_the_next) {
  // A page reloaded halfway never sends the rest nor the end.
  image_uploads uploads(std::chrono::minutes(10));
  const std::string file = photo();
  const auto abandoned = start(uploads, 256);
  ASSERT_EQ(part(uploads, abandoned, 0, file.substr(0, 1000)).body, "null");
  const auto answer = send_in_pieces(uploads, file, 64 * 1024, false, 256);
  EXPECT_EQ(answer.type, shell::answer::kind::bytes);
}

TEST(image_uploads, closing_with_an_upload_still_open_does_not_wait_for_its_pieces) {
  const auto started = std::chrono::steady_clock::now();
  {
    image_uploads uploads(std::chrono::minutes(10));
    const auto id = start(uploads, 256);
    ASSERT_EQ(part(uploads, id, 0, photo().substr(0, 1000)).body, "null");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(5));
}

}  // namespace
}  // namespace lumivox::image
