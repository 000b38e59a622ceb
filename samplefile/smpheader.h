// The header of a sample file: a list of key=value items and free comment lines, stored
// as code page 850 text in front of interleaved 16-bit samples. SmpHeader keeps the items
// (UTF-8 in memory), reads and builds the header text, and answers the layout questions
// that everyone who touches the samples asks: where they start, how many channels, the
// byte order, and where each channel's samples lie in the scan cycle.
//
// Plain C++: the sample-file component and the link library both stand on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A header whose "scan" item does not describe a usable interleaving.
class EInvalidSMPHeader : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace smp {

// Bytes of a file that may hold header text; a header is read from at most this many.
inline constexpr std::size_t kHeaderBufferSize = 32768;
// Longest item or comment line, in characters.
inline constexpr std::size_t kMaxLineLength = 255;
// Longest scan cycle, and the channel numbers a scan can name (0 .. kMaxChannels - 1).
inline constexpr int kMaxScanCycle = 512;
inline constexpr int kMaxChannels = 128;

// Values used where the header lacks an item (or holds one that does not convert).
struct Defaults {
    int headsize = 1024;
    std::string fileType = "samp";
    double sfTot = 16000;
    int nChans = 1;
    bool msbFirst = false;
    double viewLo = -1, viewHi = 1;
    double rangeLo = -32768, rangeHi = 32768;
};

// The interleaving of one scan cycle. Channel n's k-th sample lies in slot
// firstSlot[n] + k * step[n]; a slot is one 16-bit sample after the head.
struct ScanTable {
    std::vector<int> cycle;                // channel number of every slot of one cycle
    std::array<int, kMaxChannels> step{};  // slots between two samples of a channel; 0: none
    std::array<int, kMaxChannels> first{}; // first slot of a channel in the cycle; -1: none
};

// Two values: the physical values at the ends of the range, or the sample codes there.
struct Limits {
    double lo = 0, hi = 0;
};

// Integer value of a text: optional blanks around an optional sign and decimal digits,
// within 32 bits. Nothing for any other text.
std::optional<int> ParseInt(std::string_view text);
// The text without leading and trailing blanks and control characters.
std::string_view TrimBlanks(std::string_view text);

class SmpHeader {
public:
    SmpHeader() = default;

    // ---- items and comments ----

    const std::vector<std::string>& items() const { return items_; }
    const std::vector<std::string>& comments() const { return comments_; }
    // Copies the lines as they are (validate_items tidies them); a longer line is cut.
    void assign_items(std::vector<std::string> lines);
    void assign_comments(std::vector<std::string> lines);
    // Empties items and comments.
    void clear();

    // Value of the first item whose key equals Key, letter case ignored; empty if none.
    std::string get_item(std::string_view key) const;
    // Sets Key (exact letter case) to Value: replaces the first such item and deletes the
    // later ones, or appends one; an empty value deletes every such item; a "head" item
    // always goes first. Returns true when an existing item was replaced.
    bool set_item(std::string_view key, std::string_view value);
    // Splits Line at its first "=" (no "=": all key, empty value) and sets that item.
    void add_line(std::string_view line);
    void set_nonpresent_item(std::string_view key, std::string_view value);
    void add_nonpresent_line(std::string_view line);
    // Stores Value under "proc" + the smallest n >= 0 whose item is empty.
    void set_proc(std::string_view value);
    // Moves "head" items first, deletes items with an empty key or value and later
    // items with the key of an earlier one.
    void validate_items();
    // Deletes every item for which Drop(key, value) is true.
    template <typename Drop> void remove_items_if(Drop drop);
    // Adds the missing standard items ("head", "file", "sftot", "nchans", "msb", "view",
    // "range", "date") from the defaults; Date is the text of the current date and time.
    void insert_nonpresent_defaults(const std::string& date);

    // Splits an item line into key and value at its first "=".
    static std::pair<std::string_view, std::string_view> split_line(std::string_view line);

    // ---- the header text ----

    // Reads the header text from the first bytes of a file: lines end at LF (CR and byte 4
    // are skipped), the text ends at byte 0 or 26 or at the end of Data (at most
    // kHeaderBufferSize bytes are looked at). Lines are converted from code page 850.
    // Before a line "=" every line is an item (as by set_item, so duplicates keep the
    // place of the first and the value of the last); after it every line is a comment.
    // Replaces all items and comments; does not validate.
    void read_text(const char* data, std::size_t size);
    // Reads the header from the start of an open file (pread: the file position is kept)
    // or from a named file. False when nothing could be read; the header is then empty.
    bool read_fd(int fd);
    bool read_file(const std::string& path);
    // The header text as stored: items, "=", comments (each line in code page 850 and
    // ended by CR LF), then the bytes 0, 4, 26. The zeros up to the head size follow it
    // in the file but are not part of the result. Bytes of a line that reading would take
    // as a line or text end (or skip) are stored as blanks.
    std::string build_text() const;

    // ---- layout ----

    Defaults& defaults() { return defaults_; }
    const Defaults& defaults() const { return defaults_; }
    void set_defaults(const Defaults& defaults);

    // Offset of the first sample: the integer value of "head", else the default.
    int head_size() const;
    // Number of channels: the integer value of "nchans", else the default.
    int channel_count() const;
    // Byte order of the samples: "msb" is "first" or "last" (letter case ignored);
    // anything else gives the default.
    bool msb_first() const;
    // Total sampling rate of all channels together ("sftot"), else the default.
    double total_rate() const;

    // The scan tables for "scan" (or 0, 1, ... nchans - 1 without it). Throws
    // EInvalidSMPHeader when the scan does not give every channel evenly spaced slots.
    const ScanTable& scan() const;
    // The same without throwing: nullptr for an invalid scan.
    const ScanTable* try_scan() const;
    // Scan step and first slot of a channel; 0 and -1 for a channel the file lacks.
    // Both throw EInvalidSMPHeader for an invalid scan.
    int scan_step(int channel) const;
    int first_slot(int channel) const;
    // Sample slots (all channels) in a file of FileSize bytes; 0 when the head does not
    // fit in the file or is negative.
    std::int64_t slot_count(std::int64_t file_size) const;
    // Samples of one channel in a file of FileSize bytes: slots div scan step, 0 for a
    // channel the file lacks. Throws EInvalidSMPHeader for an invalid scan.
    std::int64_t samples_per_channel(std::int64_t file_size, int channel) const;

    // Name used in the message of EInvalidSMPHeader.
    void set_source_name(std::string name) { sourceName_ = std::move(name); }
    const std::string& source_name() const { return sourceName_; }

    // ---- channel views and ranges ----

    // Text of the view item of a channel ("view" + n, else "view"); empty if none.
    std::string view_text(int channel) const;
    // Low and high value of the view; the defaults when missing or not numbers.
    Limits view(int channel) const;
    // Third comma-separated field of the view item, without surrounding blanks.
    std::string unit(int channel) const;
    // Writes lo,hi (Digits significant digits) and the unit the view already had, under
    // "view" for channel -1 and for a single-channel header with "view" but no "view0",
    // else under "view" + n.
    void set_view(int channel, double lo, double hi, int digits);
    // The same with a new unit (empty: none).
    void set_view(int channel, double lo, double hi, int digits, std::string_view unit);
    // Range of a channel ("range" + n, else "range"); the defaults when missing.
    Limits range(int channel) const;
    // Writes lo,hi under "range" for channel -1, else "range" + n.
    void set_range(int channel, double lo, double hi);

private:
    void changed() { ++changeCount_; }
    void move_head_first();
    void build_scan() const;

    std::vector<std::string> items_;
    std::vector<std::string> comments_;
    Defaults defaults_;
    std::string sourceName_;

    // Caches, valid while their change count equals changeCount_.
    std::uint64_t changeCount_ = 1;
    mutable std::uint64_t headCached_ = 0, chansCached_ = 0, scanCached_ = 0;
    mutable int head_ = 0, chans_ = 0;
    mutable ScanTable scan_;
    mutable bool scanValid_ = false;
};

template <typename Drop> void SmpHeader::remove_items_if(Drop drop) {
    std::erase_if(items_, [&](const std::string& line) {
        const auto [key, value] = split_line(line);
        return drop(key, value);
    });
    changed();
}

} // namespace smp
