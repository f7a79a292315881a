// Cutting lines out of a source's line buffer, refilling it from the system as the source's
// feed requires. Lines are handed out as views into the buffer: nothing is copied but the
// 200 bytes of a field.
#include "line_input.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "failure.h"

namespace vesmor {
namespace {

constexpr std::size_t kBlockSize = 1 << 20;
constexpr std::size_t kConsoleBufferSize = 4096;
constexpr char kCtrlZ = 0x1A;

LineSource g_input_source;
LineSource g_console;
bool g_console_attached = false;

// Gives the buffer `size` bytes, keeping those it holds; false when memory cannot be had.
bool grow(LineSource& s, std::size_t size) {
  void* bytes = std::realloc(s.buffer.get(), size);
  if (bytes == nullptr) return false;
  static_cast<void>(s.buffer.release());
  s.buffer.reset(static_cast<char*>(bytes));
  s.capacity = size;
  return true;
}

// Makes room behind the waiting bytes and reads once from the system. Gives `line` when
// there is more to look at: new bytes, or the end of the input noted in `system_ended`.
ReadStatus refill(LineSource& s) {
  if (s.begin > 0) {
    std::memmove(s.buffer.get(), s.buffer.get() + s.begin, s.end - s.begin);
    s.end -= s.begin;
    s.no_ctrl_z = s.no_ctrl_z > s.begin ? s.no_ctrl_z - s.begin : 0;
    s.begin = 0;
  }
  if (s.end == s.capacity && !grow(s, s.capacity == 0 ? kConsoleBufferSize : s.capacity * 2))
    return ReadStatus::no_memory;
  // No more than a block at a time, even into a buffer that a long line made large: what
  // is read stays in the processor's cache until it has been looked at.
  const std::size_t room =
      s.feed == Feed::bytes ? 1 : std::min(s.capacity - s.end, kBlockSize);
  const IoResult got = platform().read(s.handle, s.buffer.get() + s.end, room);
  if (got.status == IoStatus::ok && got.count > 0) {
    s.end += got.count;
    return ReadStatus::line;
  }
  s.code = got.code;
  if (got.status == IoStatus::ok || got.status == IoStatus::end) {
    s.system_ended = true;
    return ReadStatus::line;
  }
  return ReadStatus::read_failed;
}

// Takes the next raw line (without its LF) out of the buffer.
ReadStatus take_line(LineSource& s, const char** data, std::size_t* size) {
  for (;;) {
    const char* base = s.buffer.get();
    const std::size_t from = s.begin + s.scanned;
    const void* lf = from < s.end ? std::memchr(base + from, '\n', s.end - from) : nullptr;
    if (lf != nullptr || (s.system_ended && s.begin < s.end)) {
      const std::size_t stop = lf != nullptr ? static_cast<const char*>(lf) - base : s.end;
      *data = base + s.begin;
      *size = stop - s.begin;
      s.begin = lf != nullptr ? stop + 1 : stop;
      s.scanned = 0;
      if (s.feed == Feed::disk_stdin && s.begin < s.end) {
        // Leave what follows the line in standard input for whoever reads it next; where the
        // position cannot be set back, the bytes stay here for the next line read.
        const IoResult moved =
            platform().move_position(s.handle, -static_cast<std::int64_t>(s.end - s.begin));
        if (moved.status == IoStatus::ok) s.end = s.begin;
      }
      return ReadStatus::line;
    }
    if (s.system_ended) return ReadStatus::end;
    s.scanned = s.end - s.begin;
    const ReadStatus filled = refill(s);
    if (filled != ReadStatus::line) return filled;
  }
}

[[noreturn]] void fail(const LineSource& s, ReadStatus status) {
  switch (status) {
    case ReadStatus::end:
      report_failure(FailureNumber::end_of_file, s.unit, s.name, s.code);
    case ReadStatus::read_failed:
      report_failure(FailureNumber::read_error, s.unit, s.name, s.code);
    default:
      report_failure(FailureNumber::no_buffer_memory, s.unit, s.name);
  }
}

// Number of LF bytes in [p, p + n): the one loop that every skipped data line goes through,
// so it compares sixteen bytes at a time where the processor has SSE2 (every x86-64 does),
// eight at a time elsewhere.
std::size_t count_line_ends(const char* p, std::size_t n) {
  std::size_t count = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i line_feeds = _mm_set1_epi8('\n');
  while (n - i >= 16) {
    // Each byte lane counts up to 255 matches before the lanes are summed.
    const std::size_t rounds = std::min<std::size_t>((n - i) / 16, 255);
    __m128i lanes = _mm_setzero_si128();
    for (std::size_t r = 0; r < rounds; ++r, i += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(block, line_feeds));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#else
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  constexpr std::uint64_t kLineFeeds = 0x0A0A0A0A0A0A0A0AULL;
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  for (; n - i >= 8; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    const std::uint64_t eq = word ^ kLineFeeds;
    // One high bit in each byte that was LF; summing them by multiplication needs no popcount.
    const std::uint64_t hits = ~(((eq & kLow7) + kLow7) | eq | kLow7) >> 7;
    count += static_cast<std::size_t>((hits * kOnes) >> 56);
  }
#endif
  for (; i < n; ++i) count += p[i] == '\n';
  return count;
}

// Index of the first 0x1A byte in [p, p + n), or n. Every skipped byte goes through this scan
// too, so it compares sixteen bytes at a time where it can: some Windows C libraries' memchr
// looks at one byte at a time.
std::size_t find_ctrl_z(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i ctrl_z = _mm_set1_epi8(kCtrlZ);
  const auto at = [&](std::size_t k) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)), ctrl_z);
  };
  // Sixty-four bytes a round while none is found; the sixteen that hold it are found below.
  for (; n - i >= 64; i += 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(at(i), at(i + 16)),
                                     _mm_or_si128(at(i + 32), at(i + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; n - i >= 16; i += 16) {
    const int hits = _mm_movemask_epi8(at(i));
    if (hits != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
  }
#endif
  const void* hit = i < n ? std::memchr(p + i, kCtrlZ, n - i) : nullptr;
  return hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - p) : n;
}

}  // namespace

void attach_source(LineSource& source, int unit, const std::string& name, Handle handle,
                   Feed feed) {
  source = LineSource();
  source.unit = unit;
  source.name = name;
  source.handle = handle;
  source.feed = feed;
  // Left empty when memory cannot be had: the first read tries a small buffer and reports
  // the lack of memory there.
  grow(source, feed == Feed::blocks || feed == Feed::disk_stdin ? kBlockSize
                                                               : kConsoleBufferSize);
}

LineSource& input_source() { return g_input_source; }

LineSource& console_input() {
  if (!g_console_attached) {
    g_console_attached = true;
    Platform& os = platform();
    const Handle handle = os.standard_channel(StandardChannel::input);
    Feed feed = Feed::bytes;
    if (handle != kInvalidHandle) {
      switch (os.kind_of(handle)) {
        case ChannelKind::console: feed = Feed::console; break;
        case ChannelKind::disk: feed = Feed::disk_stdin; break;
        default: feed = Feed::bytes; break;
      }
    }
    attach_source(g_console, kUnitConsoleInput, kConsoleInputName, handle, feed);
  }
  return g_console;
}

ReadStatus read_line(LineSource& source, Field& field) {
  const char* data = nullptr;
  std::size_t size = 0;
  const ReadStatus status = take_line(source, &data, &size);
  if (status != ReadStatus::line) return status;
  if (size > 0 && data[size - 1] == '\r') --size;
  if (size == 1 && data[0] == kCtrlZ) return ReadStatus::end;
  fill_field(field, std::string_view(data, size));
  return ReadStatus::line;
}

void read_line_strict(LineSource& source, Field& field) {
  const ReadStatus status = read_line(source, field);
  if (status != ReadStatus::line) fail(source, status);
}

void skip_line(LineSource& source) {
  const char* data = nullptr;
  std::size_t size = 0;
  const ReadStatus status = take_line(source, &data, &size);
  if (status != ReadStatus::line) fail(source, status);
  // Unlike read_line, every CR goes before the Ctrl-Z test.
  while (size > 0 && data[size - 1] == '\r') --size;
  if (size == 1 && data[0] == kCtrlZ) fail(source, ReadStatus::end);
}

void skip_lines(LineSource& source, std::int64_t count) {
  constexpr int kWalkedLines = 4;
  constexpr std::size_t kFirstChunk = 256;
  constexpr std::size_t kChunk = 1 << 14;
  while (count > 0) {
    if (source.feed == Feed::blocks) {
      // Whole lines before the next 0x1A byte cannot be Ctrl-Z lines: count their LFs in
      // bulk. The line holding a 0x1A, and a line cut by the end of the block, go one by one.
      // The 0x1A found stays noted for the calls after, which would otherwise look through
      // the same clean bytes again, once for every small field in the block.
      const char* base = source.buffer.get();
      std::size_t pos = source.begin;
      std::size_t& limit = source.no_ctrl_z;
      if (limit < pos) limit = pos;
      if (limit < source.end) limit += find_ctrl_z(base + limit, source.end - limit);
      // The first lines one LF at a time: a small field is done before a bulk count pays. The
      // chunks then grow from small ones, so that a few lines cost no more than their bytes.
      for (int walked = 0; walked < kWalkedLines && count > 0; ++walked) {
        const void* lf = pos < limit ? std::memchr(base + pos, '\n', limit - pos) : nullptr;
        if (lf == nullptr) break;
        pos = static_cast<const char*>(lf) - base + 1;
        --count;
      }
      std::size_t chunk = kFirstChunk;
      while (count > 0 && pos < limit) {
        const std::size_t n = std::min(chunk, limit - pos);
        chunk = std::min(2 * chunk, kChunk);
        const std::size_t found = count_line_ends(base + pos, n);
        if (static_cast<std::int64_t>(found) < count) {
          count -= static_cast<std::int64_t>(found);
          pos += n;
          continue;
        }
        for (; count > 0; --count)
          pos = static_cast<const char*>(std::memchr(base + pos, '\n', limit - pos)) - base + 1;
      }
      // Back to the start of the line that the bulk count could not finish.
      while (pos > source.begin && base[pos - 1] != '\n') --pos;
      if (pos != source.begin) {
        source.begin = pos;
        source.scanned = 0;
      }
      if (count == 0) return;
    }
    skip_line(source);
    --count;
  }
}

}  // namespace vesmor
