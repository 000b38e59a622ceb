/*
 * Turns the text header of a sample file into key=value items and comments, lets them be edited,
 * and writes them back as text. It also derives the file layout from the items: head size, channel
 * count, byte order, sample rate and the scan table that places each channel's samples in the
 * interleaved cycle. Lookups ignore letter case, while set_item, validate_items and
 * move_head_first compare keys exactly. Every edit calls changed(). The cached head size, channel
 * count and scan table are rebuilt only when their stored count differs from changeCount_.
 */
#include "samplefile/smpheader.h"

#include "util/numbers.h"
#include "util/texts.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace smp {

namespace {

// Cuts a UTF-8 text after kMaxLineLength characters.
std::string CutLine(std::string text) {
    // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx). The cut falls
    // on the lead byte of the first character past the limit, so no character is split. If the
    // limit were 2, the bytes of "aéb" (a, C3, A9, b) count 1, 2, skip, 3, and resize(3) keeps
    // "aé".
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (++chars > kMaxLineLength) {
            text.resize(i);
            break;
        }
    }
    return text;
}

// Every stored item goes through here, so an over-long key and value are cut as one line.
std::string MakeLine(std::string_view key, std::string_view value) {
    std::string line;
    line.reserve(key.size() + 1 + value.size());
    line.append(key).append("=").append(value);
    return CutLine(std::move(line));
}

// With no '=' the whole line is the key, because substr(0, npos) takes everything.
std::string_view KeyOf(std::string_view line) {
    return line.substr(0, line.find('='));
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Folds only A–Z, so any byte outside ASCII must match exactly; get_item uses this only when both
// keys are ASCII.
bool AsciiEqualNoCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// The unsigned cast makes bytes of 0x80 and above non-blank, so UTF-8 text is never trimmed; all
// control bytes and the space count as blank.
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

std::string ChannelKey(std::string_view base, int channel) {
    return std::string(base) + std::to_string(channel);
}

// The comma-separated fields of a view or range text.
std::vector<std::string_view> SplitCommas(std::string_view text) {
    // Always returns at least one field, and empty fields are kept, so "1,2," gives "1", "2" and
    // "". At the last field, comma is npos and substr clamps the length to the rest of the text.
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return fields;
}

std::optional<double> ParseNumber(std::string_view text) {
    try {
        // Any std::exception from the parse, an infinity, a NaN or a value beyond double's range
        // yields nullopt, and callers then fall back on their defaults.
        const long double value = StrToFloatDot(std::string(TrimBlanks(text)));
        if (std::isfinite(value) && std::abs(value) <= std::numeric_limits<double>::max())
            return static_cast<double>(value);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<Limits> ParseLimits(std::string_view text) {
    // Only the first two fields are read; a third field is the unit, which unit() reads
    // separately.
    const auto fields = SplitCommas(text);
    if (fields.size() < 2)
        return std::nullopt;
    const auto lo = ParseNumber(fields[0]);
    const auto hi = ParseNumber(fields[1]);
    if (!lo || !hi)
        return std::nullopt;
    return Limits{*lo, *hi};
}

// Always reads from offset 0, so the header is read from the file's start whatever the
// descriptor's position. EINTR is retried. An error after some bytes returns that partial count,
// and an error before any byte returns -1.
ssize_t PreadAll(int fd, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, buffer + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

} // namespace

std::optional<int> ParseInt(std::string_view text) {
    // One leading '+' is allowed after trimming, and "++5" is rejected by the check below.
    // from_chars must use the whole text, so "12a", " 1 2" and values that overflow int give
    // nullopt.
    text = TrimBlanks(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// ---- items and comments ----

std::pair<std::string_view, std::string_view> SmpHeader::split_line(std::string_view line) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return {line, {}};
    return {line.substr(0, eq), line.substr(eq + 1)};
}

void SmpHeader::assign_items(std::vector<std::string> lines) {
    // No duplicate or blank-item checks happen here; validate_items does those.
    for (std::string& line : lines)
        line = CutLine(std::move(line));
    items_ = std::move(lines);
    changed();
}

void SmpHeader::assign_comments(std::vector<std::string> lines) {
    for (std::string& line : lines)
        line = CutLine(std::move(line));
    comments_ = std::move(lines);
    changed();
}

void SmpHeader::clear() {
    items_.clear();
    comments_.clear();
    changed();
}

// Returns the first match in list order. An empty result cannot tell a missing key from an empty
// value, which set_item and read_text never store.
std::string SmpHeader::get_item(std::string_view key) const {
    const bool asciiKey = IsAscii(key);
    const std::string wanted = LowerText(std::string(key));
    for (const std::string& line : items_) {
        const auto [itemKey, value] = split_line(line);
        // Keys are nearly always ASCII: compare those without building lower-case copies.
        const bool same = asciiKey && IsAscii(itemKey) ? AsciiEqualNoCase(itemKey, key)
                                                       : LowerText(std::string(itemKey)) == wanted;
        if (same)
            return std::string(value);
    }
    return {};
}

// Keys match exactly, letter case included, so "Head" and "head" are different items here even
// though get_item treats them as one. The return is true only when an item was replaced.
bool SmpHeader::set_item(std::string_view key, std::string_view value) {
    changed();
    if (value.empty()) {
        // An empty value removes every item with this exact key.
        std::erase_if(items_, [&](const std::string& line) { return KeyOf(line) == key; });
        return false;
    }
    const auto match = std::find_if(items_.begin(), items_.end(),
                                    [&](const std::string& line) { return KeyOf(line) == key; });
    bool replaced = false;
    // The first matching item keeps its place with the new text, and any later duplicates of the
    // key are dropped.
    if (match != items_.end()) {
        *match = MakeLine(key, value);
        const auto index = match - items_.begin();
        const auto later =
            std::remove_if(items_.begin() + index + 1, items_.end(),
                           [&](const std::string& line) { return KeyOf(line) == key; });
        items_.erase(later, items_.end());
        replaced = true;
    } else {
        items_.push_back(MakeLine(key, value));
    }
    if (key == "head")
        move_head_first();
    return replaced;
}

void SmpHeader::add_line(std::string_view line) {
    // A line without '=' has an empty value, so it removes that key's items.
    const auto [key, value] = split_line(line);
    set_item(key, value);
}

void SmpHeader::set_nonpresent_item(std::string_view key, std::string_view value) {
    // Presence is tested without regard to case, so an existing "HEAD" item stops a "head" default
    // from being added.
    if (get_item(key).empty())
        set_item(key, value);
}

void SmpHeader::add_nonpresent_line(std::string_view line) {
    const auto [key, value] = split_line(line);
    set_nonpresent_item(key, value);
}

void SmpHeader::set_proc(std::string_view value) {
    // Fills the first free number: with proc0 and proc1 set, this writes proc2; with only proc0
    // and proc2 set, it fills proc1.
    for (int n = 0;; ++n) {
        const std::string key = ChannelKey("proc", n);
        if (get_item(key).empty()) {
            set_item(key, value);
            return;
        }
    }
}

void SmpHeader::move_head_first() {
    // The stable partition keeps the relative order of the other items and of any several "head"
    // items.
    std::stable_partition(items_.begin(), items_.end(),
                          [](const std::string& line) { return KeyOf(line) == "head"; });
}

void SmpHeader::validate_items() {
    // Moving "head" first, before duplicates are dropped, makes the first "head" item the one
    // kept. Keys in seen are exact, so items whose keys differ only in case all survive.
    changed();
    move_head_first();
    std::erase_if(items_, [](const std::string& line) {
        const auto [key, value] = split_line(line);
        return TrimBlanks(key).empty() || TrimBlanks(value).empty();
    });
    std::unordered_set<std::string> seen;
    std::vector<std::string> kept;
    kept.reserve(items_.size());
    for (std::string& line : items_) {
        if (seen.emplace(KeyOf(line)).second)
            kept.push_back(std::move(line));
    }
    items_ = std::move(kept);
}

void SmpHeader::insert_nonpresent_defaults(const std::string& date) {
    set_nonpresent_item("head", std::to_string(defaults_.headsize));
    set_nonpresent_item("file", defaults_.fileType);
    // The sample rate is written with at most six decimals.
    set_nonpresent_item("sftot", FormatFloatDot("0.######", defaults_.sfTot));
    set_nonpresent_item("nchans", std::to_string(defaults_.nChans));
    set_nonpresent_item("msb", defaults_.msbFirst ? "first" : "last");
    set_nonpresent_item("view",
                        FloatToStrDot(defaults_.viewLo) + "," + FloatToStrDot(defaults_.viewHi));
    set_nonpresent_item("range",
                        FloatToStrDot(defaults_.rangeLo) + "," + FloatToStrDot(defaults_.rangeHi));
    set_nonpresent_item("date", date);
}

// ---- the header text ----

void SmpHeader::read_text(const char* data, std::size_t size) {
    // The text is read only up to kHeaderBufferSize bytes. A line of just "=" ends the items, and
    // every later line, with or without '=', becomes a comment.
    size = std::min(size, kHeaderBufferSize);
    items_.clear();
    comments_.clear();
    changed();

    // Reading goes through set_item's rules, with an index of the keys so that a long
    // header does not cost quadratic time. The list starts empty, so keys stay unique.
    // A line without a value deletes its key's item: the place is left empty here and
    // the empty places go at the end, so that a later item of that key is appended.
    std::unordered_map<std::string, std::size_t> index;
    bool inComments = false;
    std::string line;
    const auto endLine = [&] {
        // Empty lines are dropped before conversion, both among items and among comments.
        if (line.empty())
            return;
        std::string text = OemToAnsiText(line);
        line.clear();
        if (inComments) {
            comments_.push_back(CutLine(std::move(text)));
            return;
        }
        if (text == "=") {
            inComments = true;
            return;
        }
        const auto [key, value] = split_line(text);
        if (value.empty()) {
            if (const auto where = index.find(std::string(key)); where != index.end()) {
                items_[where->second].clear();
                index.erase(where);
            }
            return;
        }
        std::string item = MakeLine(key, value);
        // A repeated key keeps its first place and takes the last value: "a=1", "b=2", "a=3" gives
        // a=3, b=2. With "a=1", "a", "a=5", the first place is emptied, a=5 is appended, and the
        // erase below leaves only a=5.
        const auto [where, added] = index.emplace(std::string(key), items_.size());
        if (added)
            items_.push_back(std::move(item));
        else
            items_[where->second] = std::move(item);
    };
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        // CR and byte 4 are dropped, so CRLF lines read like LF lines. LF ends a line, while 0 and
        // 26 end the whole text.
        if (c == 13 || c == 4)
            continue;
        if (c == 10 || c == 0 || c == 26) {
            endLine();
            if (c != 10)
                break;
            continue;
        }
        // This cut counts bytes; MakeLine and CutLine later cut by characters.
        if (line.size() < kMaxLineLength)
            line += c;
    }
    endLine();
    std::erase_if(items_, [](const std::string& item) { return item.empty(); });
    move_head_first();
}

bool SmpHeader::read_fd(int fd) {
    // The buffer is a fixed kHeaderBufferSize, so a header longer than that is read only in part.
    std::string buffer(kHeaderBufferSize, '\0');
    const ssize_t n = fd >= 0 ? PreadAll(fd, buffer.data(), buffer.size()) : -1;
    // A failed open or read still parses empty text and so clears the items; the result is true
    // only when at least one byte was read.
    read_text(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    return n > 0;
}

bool SmpHeader::read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok = read_fd(fd);
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// Each item and each comment ends with CRLF, a "=" line separates the two groups, and the bytes 0,
// 4 and 26 end the text. On reading, the 0 ends the text first. An empty comment is written as a
// bare CRLF, which read_text skips.
std::string SmpHeader::build_text() const {
    // A byte that ends a line or the text when it is read (LF, 0, 26), or that reading
    // skips (CR, 4), is stored as a blank: it would otherwise cut the line, or lose every
    // item and comment behind it.
    const auto append = [](std::string& text, const std::string& line) {
        const std::size_t start = text.size();
        text.append(AnsiToOemText(line));
        for (std::size_t i = start; i < text.size(); ++i)
            if (text[i] == 10 || text[i] == 13 || text[i] == 0 || text[i] == 4 || text[i] == 26)
                text[i] = ' ';
        text.append("\r\n");
    };
    std::string text;
    for (const std::string& line : items_)
        append(text, line);
    text.append("=\r\n");
    for (const std::string& line : comments_)
        append(text, line);
    text.append({'\0', '\4', '\x1A'});
    return text;
}

// ---- layout ----

void SmpHeader::set_defaults(const Defaults& defaults) {
    defaults_ = defaults;
    changed();
}

int SmpHeader::head_size() const {
    if (headCached_ != changeCount_) {
        // A missing or non-numeric "head" item falls back on the default head size.
        head_ = ParseInt(get_item("head")).value_or(defaults_.headsize);
        headCached_ = changeCount_;
    }
    return head_;
}

int SmpHeader::channel_count() const {
    if (chansCached_ != changeCount_) {
        chans_ = ParseInt(get_item("nchans")).value_or(defaults_.nChans);
        chansCached_ = changeCount_;
    }
    return chans_;
}

bool SmpHeader::msb_first() const {
    // Not cached, so each call searches the items; "First" and " last " are accepted after
    // trimming and lowering, and any other value gives the default.
    const std::string value = LowerText(std::string(TrimBlanks(get_item("msb"))));
    if (value == "first")
        return true;
    if (value == "last")
        return false;
    return defaults_.msbFirst;
}

double SmpHeader::total_rate() const {
    const std::string text = get_item("sftot");
    return ParseNumber(text).value_or(defaults_.sfTot);
}

void SmpHeader::build_scan() const {
    // The stored count is set before any early return, so an invalid scan is also cached and not
    // rebuilt until the next change.
    scanCached_ = changeCount_;
    scanValid_ = false;
    scan_ = ScanTable{};
    scan_.first.fill(-1);

    const int channels = channel_count();
    const std::string text = get_item("scan");
    std::vector<int>& cycle = scan_.cycle;
    if (!text.empty()) {
        // Each run of digits is one cycle entry, and any other character separates runs, so
        // "0,1,0,2" and "0 1 0 2" both give 0 1 0 2. A run that overflows int becomes -1, which
        // belongs to no channel.
        for (std::size_t i = 0; i < text.size();) {
            if (text[i] < '0' || text[i] > '9') {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9')
                ++end;
            if (cycle.size() >= static_cast<std::size_t>(kMaxScanCycle))
                return; // too long a cycle
            int entry = -1;
            const auto [ptr, error] = std::from_chars(text.data() + i, text.data() + end, entry);
            cycle.push_back(error == std::errc() && ptr == text.data() + end ? entry : -1);
            i = end;
        }
    } else {
        if (channels > kMaxScanCycle)
            return;
        for (int n = 0; n < channels; ++n)
            cycle.push_back(n);
    }
    if (channels > kMaxChannels)
        return; // a channel the tables cannot hold never occurs

    const int length = static_cast<int>(cycle.size());
    std::array<int, kMaxChannels> occurrences{};
    for (int slot = 0; slot < length; ++slot) {
        const int n = cycle[static_cast<std::size_t>(slot)];
        if (n < 0 || n >= kMaxChannels)
            continue;
        ++occurrences[static_cast<std::size_t>(n)];
        if (scan_.first[static_cast<std::size_t>(n)] < 0)
            scan_.first[static_cast<std::size_t>(n)] = slot;
    }
    for (int n = 0; n < kMaxChannels; ++n) {
        const auto i = static_cast<std::size_t>(n);
        // The step is the cycle length divided by the channel's share of the slots. For "0,1,0,2",
        // channel 0 gets step 2 and channels 1 and 2 get step 4.
        if (occurrences[i] > 0)
            scan_.step[i] = length / occurrences[i];
    }
    // Only channels below the channel count must appear, and their entries must be evenly spaced;
    // an entry at or above the count gets a step but is not checked.
    for (int n = 0; n < channels; ++n) {
        const auto i = static_cast<std::size_t>(n);
        if (occurrences[i] == 0)
            return;
        // Every step from the first slot, around the cycle and back, must land on n.
        for (int position = scan_.first[i];; position += scan_.step[i]) {
            if (cycle[static_cast<std::size_t>(position % length)] != n)
                return;
            if (position >= length)
                break;
        }
    }
    scanValid_ = true;
}

const ScanTable* SmpHeader::try_scan() const {
    if (scanCached_ != changeCount_)
        build_scan();
    return scanValid_ ? &scan_ : nullptr;
}

// The message names the source and the raw scan text, with "\r" between its parts.
const ScanTable& SmpHeader::scan() const {
    if (const ScanTable* table = try_scan())
        return *table;
    throw EInvalidSMPHeader("File header in " + sourceName_ +
                            "\rHas an invalid \"scan\" item:\rscan=" + get_item("scan"));
}

int SmpHeader::scan_step(int channel) const {
    // An invalid scan throws here, before the channel is checked, so even an out-of-range channel
    // throws; a valid scan gives 0 for such a channel.
    const ScanTable& table = scan();
    if (channel < 0 || channel >= kMaxChannels || channel >= channel_count())
        return 0;
    return table.step[static_cast<std::size_t>(channel)];
}

int SmpHeader::first_slot(int channel) const {
    const ScanTable& table = scan();
    if (channel < 0 || channel >= kMaxChannels || channel >= channel_count())
        return -1;
    return table.first[static_cast<std::size_t>(channel)];
}

// Each slot is two bytes after the head, and an odd last byte is ignored: a 1025-byte file with a
// 512-byte head holds 256 slots.
std::int64_t SmpHeader::slot_count(std::int64_t file_size) const {
    const int head = head_size();
    if (head < 0 || file_size <= head)
        return 0;
    return (file_size - head) / 2;
}

std::int64_t SmpHeader::samples_per_channel(std::int64_t file_size, int channel) const {
    const int step = scan_step(channel);
    if (step <= 0)
        return 0;
    // Only whole samples are counted: 257 slots with step 2 give 128 samples of that channel.
    return slot_count(file_size) / step;
}

// ---- channel views and ranges ----

std::string SmpHeader::view_text(int channel) const {
    // A per-channel "view<n>" item overrides the shared "view" item; a negative channel reads only
    // "view".
    std::string text = channel >= 0 ? get_item(ChannelKey("view", channel)) : std::string();
    if (text.empty())
        text = get_item("view");
    return text;
}

Limits SmpHeader::view(int channel) const {
    return ParseLimits(view_text(channel)).value_or(Limits{defaults_.viewLo, defaults_.viewHi});
}

std::string SmpHeader::unit(int channel) const {
    const std::string text = view_text(channel);
    // The unit is the trimmed third field: "-10,10,mV" gives "mV".
    const auto fields = SplitCommas(text);
    if (fields.size() < 3)
        return {};
    return std::string(TrimBlanks(fields[2]));
}

void SmpHeader::set_view(int channel, double lo, double hi, int digits) {
    // Rewriting the limits keeps the unit already in the channel's view text.
    set_view(channel, lo, hi, digits, unit(channel));
}

void SmpHeader::set_view(int channel, double lo, double hi, int digits, std::string_view unit) {
    std::string value = FloatToSigStrDot(digits, lo) + "," + FloatToSigStrDot(digits, hi);
    if (!unit.empty())
        value.append(",").append(unit);
    std::string key = "view";
    // A single-channel header that uses only the shared "view" item keeps using it, so no "view0"
    // item is added beside it. A negative channel also writes "view", and otherwise channel 1
    // writes "view1".
    const bool singleView = channel_count() == 1 && !get_item("view").empty() &&
                            get_item(ChannelKey("view", 0)).empty();
    if (channel >= 0 && !singleView)
        key = ChannelKey("view", channel);
    set_item(key, value);
}

Limits SmpHeader::range(int channel) const {
    // Same fallback as views, from "range<n>" to "range" to the defaults, but a range has no unit
    // field.
    std::string text = channel >= 0 ? get_item(ChannelKey("range", channel)) : std::string();
    if (text.empty())
        text = get_item("range");
    return ParseLimits(text).value_or(Limits{defaults_.rangeLo, defaults_.rangeHi});
}

void SmpHeader::set_range(int channel, double lo, double hi) {
    // Unlike set_view, there is no single-channel case: channel 0 always writes "range0", with
    // full precision instead of a set number of digits.
    const std::string key = channel >= 0 ? ChannelKey("range", channel) : std::string("range");
    set_item(key, FloatToStrDot(lo) + "," + FloatToStrDot(hi));
}

} // namespace smp
