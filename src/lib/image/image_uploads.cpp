/*
 * Runs an image through process_image while its pieces are still being sent. start opens an upload
 * under a fresh id and gives it a thread; part puts pieces into the upload's map, and the thread
 * takes them out in order through next; end tells how many there are. The answer and the end's
 * reply meet in the upload, and whichever comes second delivers the answer. mutex_ guards the
 * table of open uploads and the list of threads, an upload's own mutex its pieces and flags; only
 * the destructor holds both, mutex_ first.
 */
#include "image_uploads.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "piece_reader.hpp"
#include "process_image.hpp"

namespace lumivox::image {

struct image_uploads::upload final : piece_reader {
  explicit upload(std::chrono::milliseconds wait) : patience(wait) {}

  bool all_taken() const { return count && taken >= *count; }

  bool next(std::string& piece) override {
    std::unique_lock lock(mutex);
    const auto ready = [this] { return pieces.contains(taken) || all_taken() || stopped; };
    // Patience runs from the last piece that came, whichever it was: they may come out of order.
    while (!ready()) {
      // arrivals also counts pieces that cannot be taken yet. With taken at 2, piece 4 leaves
      // ready() false but ends this wait, and the loop starts another with the full patience.
      const auto seen = arrivals;
      const auto came = [&] { return ready() || arrivals != seen; };
      if (!arrived.wait_for(lock, patience, came)) stopped = true;
    }
    if (stopped || all_taken()) return false;
    auto found = pieces.find(taken++);
    piece = std::move(found->second);
    pieces.erase(found);
    return true;
  }

  // Keeps the answer for the end, or gives it to the end that already waits for it.
  void answer_with(shell::answer result) {
    shell::reply waiting;
    {
      std::lock_guard lock(mutex);
      pieces.clear();
      // Without a count the file was cut off before a valid end, so whatever the decoder made of
      // the bytes it got gives way to the real reason.
      if (stopped && !count) result = shell::answer::error(stopped_text);
      waiting = std::move(end_reply);
      if (!waiting) answer = std::move(result);
    }
    if (waiting) waiting(std::move(result));
  }

  static constexpr const char* stopped_text = "Image load error: the image's bytes stopped coming";

  const std::chrono::milliseconds patience;
  std::mutex mutex;
  std::condition_variable arrived;
  // Pieces may arrive out of order: each waits here by its index until its turn.
  std::map<std::uint64_t, std::string> pieces;
  std::uint64_t taken = 0;
  std::uint64_t arrivals = 0;
  // One past the highest place of a piece that came.
  std::uint64_t places = 0;
  // How many pieces there are, known from the end.
  std::optional<std::uint64_t> count;
  bool stopped = false;
  std::optional<shell::answer> answer;
  shell::reply end_reply;
};

image_uploads::image_uploads(std::chrono::milliseconds patience) : patience_(patience) {}

image_uploads::~image_uploads() {
  std::lock_guard lock(mutex_);
  // Only flags are set here: the threads are joined when processing_ is destroyed after this body,
  // and by then the lock is released.
  for (auto& [id, open] : open_) {
    std::lock_guard stop(open->mutex);
    open->stopped = true;
    open->arrived.notify_all();
  }
}

shell::answer image_uploads::start(const shell::request& call) {
  std::uint32_t max_dimension = 0;
  try {
    max_dimension = max_dimension_argument(call);
  } catch (const std::invalid_argument& error) {
    return shell::answer::error(error.what());
  }
  auto opened = std::make_shared<upload>(patience_);
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    open_.emplace(id, opened);
  }
  auto finished = std::make_shared<std::atomic<bool>>(false);
  // The thread holds its own share of the upload and uses nothing of this object, so end can drop
  // the table's share while decoding goes on.
  std::jthread thread([opened, max_dimension, finished] {
    process_result result = process_image(*opened, max_dimension);
    opened->answer_with(result.ok() ? shell::answer::bytes(result.webp)
                                    : shell::answer::error(result.error));
    finished->store(true);
  });
  {
    std::lock_guard lock(mutex_);
    // Erasing an entry joins its thread. The flag is the last thing a thread sets, so the join
    // under mutex_ waits only for its exit.
    std::erase_if(processing_, [](const processing& done) { return done.finished->load(); });
    processing_.push_back({std::move(finished), std::move(thread)});
  }
  return shell::answer::json(id);
}

namespace {

// The whole number `key`; throws std::invalid_argument with the bridge's argument error.
std::uint64_t whole_number(const shell::request& call, const char* key, const char* expected) {
  const auto& args = call.args();
  const auto found = args.find(key);
  // Parsed JSON keeps -1 as signed and 2.0 as floating point, so both are refused like a missing
  // key.
  if (found == args.end() || !found->is_number_unsigned())
    throw std::invalid_argument(shell::argument_error(call.command, key, expected));
  return found->get<std::uint64_t>();
}

}  // namespace

std::shared_ptr<image_uploads::upload> image_uploads::find(const shell::request& call) {
  const auto id = whole_number(call, "id", "expected the id the start answered");
  std::lock_guard lock(mutex_);
  const auto found = open_.find(id);
  if (found == open_.end())
    throw std::invalid_argument(
        shell::argument_error(call.command, "id", "no image upload is open with this id"));
  return found->second;
}

shell::answer image_uploads::part(shell::request& call) {
  if (!call.raw_body)
    return shell::answer::error(shell::argument_error(
        call.command, "data", "expected the piece of the image file as the request body"));
  try {
    auto open = find(call);
    const auto index = whole_number(call, "index", "expected the piece's place from 0 up");
    std::lock_guard lock(open->mutex);
    if (open->answer || open->stopped) return shell::answer::null();
    // Pieces already read have left the map, so taken has to catch them. With taken at 3 and piece
    // 5 waiting, 2 and 5 are refused, 4 is kept.
    if (index < open->taken || !open->pieces.emplace(index, std::move(call.body)).second)
      return shell::answer::error(
          shell::argument_error(call.command, "index", "this piece was already sent"));
    ++open->arrivals;
    open->places = std::max(open->places, index + 1);
    open->arrived.notify_one();
    return shell::answer::null();
  } catch (const std::invalid_argument& error) {
    return shell::answer::error(error.what());
  }
}

void image_uploads::end(const shell::request& call, shell::reply done) {
  std::shared_ptr<upload> open;
  std::uint64_t count = 0;
  try {
    open = find(call);
    count = whole_number(call, "pieces", "expected how many pieces were sent");
  } catch (const std::invalid_argument& error) {
    return done(shell::answer::error(error.what()));
  }
  {
    std::lock_guard lock(mutex_);
    open_.erase(call.args().at("id").get<std::uint64_t>());
  }
  std::optional<shell::answer> ready;
  {
    std::lock_guard lock(open->mutex);
    // With pieces 0 to 4 in, places is 5: a count of 4 is refused, 5 fits, and 6 leaves next
    // waiting for piece 5 until patience runs out.
    if (open->places > count) {
      // A piece past the end may already be decoded: the upload is refused, not cut short.
      open->stopped = true;
      ready = shell::answer::error(
          shell::argument_error(call.command, "pieces", "expected how many pieces were sent"));
    } else {
      open->count = count;
      if (open->answer)
        ready = std::move(open->answer);
      else
        open->end_reply = std::move(done);
    }
    open->arrived.notify_one();
  }
  // done is moved from only in the branch that leaves ready empty, so it can still be called here.
  if (ready) done(std::move(*ready));
}

}  // namespace lumivox::image
