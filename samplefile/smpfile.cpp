#include "samplefile/smpfile.h"

#include "util/filecopy.h"
#include "util/paths.h"
#include "util/texts.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Most bytes moved by one read or write of samples.
constexpr std::int64_t kBlockBytes = 1 << 18;
// A label file holds a line per label: one larger than this is not a label file, and its
// size must not decide what is allocated.
constexpr std::int64_t kMaxLabelFileBytes = 4 << 20;

std::string LabelKey(int number) {
    return "L" + std::to_string(number);
}

// Turns the first two separators ("," or ";") of a label into ",".
std::string TurnSeparators(std::string text) {
    int turned = 0;
    for (char& c : text) {
        if (turned == 2)
            break;
        if (c == ',' || c == ';') {
            c = ',';
            ++turned;
        }
    }
    return text;
}

std::string WithExtension(const std::string& path, const std::string& extension) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + extension;
    return path.substr(0, dot) + extension;
}

bool SameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty())
        return false;
    struct stat sa {};
    struct stat sb {};
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return a == b;
}

bool PreadAll(int fd, char* data, std::int64_t size, std::int64_t offset, std::int64_t& done) {
    done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, data + done, static_cast<std::size_t>(size - done),
                                static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        done += n;
    }
    return true;
}

bool PwriteAll(int fd, const char* data, std::int64_t size, std::int64_t offset) {
    std::int64_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, static_cast<std::size_t>(size - done),
                                 static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Opens Path only when it is a regular file: a header may name any path as its label
// file, and a pipe or a device would wait for a peer forever or never end.
int OpenRegularFile(const std::string& path, int access) {
    if (path.empty())
        return -1;
    const int fd = ::open(path.c_str(), access | O_NONBLOCK | O_CLOEXEC, 0666);
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A name that exists as something other than a regular file (a pipe, a device, a
// folder): opening it could wait forever, so it is never a sample file to write.
bool IsOtherThanRegularFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

std::int16_t Decode(const char* bytes, bool msbFirst) {
    const auto b0 = static_cast<std::uint8_t>(bytes[0]);
    const auto b1 = static_cast<std::uint8_t>(bytes[1]);
    return static_cast<std::int16_t>(msbFirst ? (b0 << 8) | b1 : (b1 << 8) | b0);
}

void Encode(std::int16_t value, char* bytes, bool msbFirst) {
    const auto u = static_cast<std::uint16_t>(value);
    const auto hi = static_cast<char>(u >> 8);
    const auto lo = static_cast<char>(u & 0xFF);
    bytes[0] = msbFirst ? hi : lo;
    bytes[1] = msbFirst ? lo : hi;
}

std::string CurrentDateText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[128];
    const std::size_t n = std::strftime(text, sizeof text, "%x %X", &local);
    return std::string(text, n);
}

} // namespace

TSMPfile::TSMPfile(QObject* parent) : QObject(parent) {
    clear();
}

TSMPfile::~TSMPfile() {
    close_file();
}

// ---- header items ----

void TSMPfile::reset_settings() {
    header_.set_defaults(smp::Defaults{});
    csvName_.clear();
    retiredCSV_.clear();
    externalLabels_ = false;
    eraseCSVFile_ = true;
    overwrite_ = true;
    chunknSamples_ = kChunkSamples;
    longTime_ = 100;
    chunk_ = TSMPChunk{};
}

void TSMPfile::clear() {
    header_.clear();
    labels_.clear();
    reset_settings();
}

void TSMPfile::SetItems(const std::vector<std::string>& lines) {
    reset_settings();
    header_.assign_items(lines);
    load_labels();
    validate_items();
}

void TSMPfile::SetComment(const std::vector<std::string>& lines) {
    header_.assign_comments(lines);
}

#define ORVIK_DEFAULT_SETTER(Name, field, Type)                                                    \
    void TSMPfile::Set##Name(Type value) {                                                         \
        smp::Defaults d = header_.defaults();                                                      \
        d.field = value;                                                                           \
        header_.set_defaults(d);                                                                   \
    }
ORVIK_DEFAULT_SETTER(defheadsize, headsize, int)
ORVIK_DEFAULT_SETTER(defFileType, fileType, const std::string&)
ORVIK_DEFAULT_SETTER(defSfTot, sfTot, int)
ORVIK_DEFAULT_SETTER(defnChans, nChans, int)
ORVIK_DEFAULT_SETTER(defMSBFirst, msbFirst, bool)
ORVIK_DEFAULT_SETTER(defViewLo, viewLo, double)
ORVIK_DEFAULT_SETTER(defViewHi, viewHi, double)
ORVIK_DEFAULT_SETTER(defRangeLo, rangeLo, double)
ORVIK_DEFAULT_SETTER(defRangeHi, rangeHi, double)
#undef ORVIK_DEFAULT_SETTER

int TSMPfile::UsedSize() const {
    return static_cast<int>(header_.build_text().size()) - 1;
}

void TSMPfile::get_item(const std::string& key, std::string& value) const {
    value = header_.get_item(key);
}

void TSMPfile::set_item(const std::string& key, const std::string& value) {
    const bool replaced = header_.set_item(key, value);
    if (replaced && key == "labels") {
        csvName_ = value;
        externalLabels_ = true;
        load_labels();
    }
}

void TSMPfile::add_line(const std::string& line) {
    const auto [key, value] = smp::SmpHeader::split_line(line);
    set_item(std::string(key), std::string(value));
}

void TSMPfile::set_nonpresent_item(const std::string& key, const std::string& value) {
    if (header_.get_item(key).empty())
        set_item(key, value);
}

void TSMPfile::add_nonpresent_line(const std::string& line) {
    const auto [key, value] = smp::SmpHeader::split_line(line);
    set_nonpresent_item(std::string(key), std::string(value));
}

void TSMPfile::set_proc(const std::string& value) {
    header_.set_proc(value);
}

void TSMPfile::validate_items() {
    header_.validate_items();
    // Through the property, so that labels in "L" items move to the external list when
    // a label file is named, instead of being dropped on saving.
    SetExternalLabels(!CSVFileName().empty());
}

void TSMPfile::insert_nonpresent_defaults() {
    header_.insert_nonpresent_defaults(CurrentDateText());
}

void TSMPfile::SetView(int channel, double lo, double hi) {
    header_.set_view(channel, lo, hi, nViewDigits_);
}

void TSMPfile::SetChunknSamples(int value) {
    chunknSamples_ = std::clamp(value, 1, kChunkSamples);
}

// ---- labels ----

bool TSMPfile::is_label_key(std::string_view key) const {
    return key.size() > 1 && (key[0] == 'L' || key[0] == 'l') &&
           smp::ParseInt(key.substr(1)).has_value();
}

int TSMPfile::first_free_label() const {
    // One pass over the items: which numbers n have an "L" + n item with a value (the
    // first item of a key counts, as for get_item). The first free number is at most
    // one more than the number of items.
    const std::vector<std::string>& items = header_.items();
    std::vector<char> seen(items.size() + 2, 0); // 0 unseen, 1 taken, 2 empty
    for (const std::string& line : items) {
        const auto [key, value] = smp::SmpHeader::split_line(line);
        if (key.size() < 2 || (key[0] != 'L' && key[0] != 'l') || key[1] == '0')
            continue;
        std::size_t number = 0;
        bool digits = true;
        for (const char c : key.substr(1)) {
            if (c < '0' || c > '9' || number > items.size()) {
                digits = false;
                break;
            }
            number = number * 10 + static_cast<std::size_t>(c - '0');
        }
        if (digits && number < seen.size() && seen[number] == 0)
            seen[number] = value.empty() ? 2 : 1;
    }
    std::size_t number = 1;
    while (seen[number] == 1)
        ++number;
    return static_cast<int>(number);
}

int TSMPfile::label_count() const {
    if (externalLabels_)
        return static_cast<int>(labels_.size());
    return first_free_label() - 1;
}

std::string TSMPfile::label(int index) const {
    if (index < 0 || index >= label_count())
        return {};
    if (externalLabels_)
        return labels_[static_cast<std::size_t>(index)];
    return header_.get_item(LabelKey(index + 1));
}

void TSMPfile::add_label(const std::string& text) {
    if (externalLabels_)
        labels_.push_back(TurnSeparators(text));
    else
        set_item(LabelKey(first_free_label()), TurnSeparators(text));
}

std::string TSMPfile::CSVFileName() const {
    if (label_count() == 0)
        return csvName_;
    // A name given before the first label was added is kept until the item exists.
    const std::string item = header_.get_item("labels");
    if (!item.empty())
        csvName_ = ShortPathOf(item);
    return csvName_;
}

void TSMPfile::SetCSVFileName(const std::string& name) {
    csvName_ = useShortCSVPathname_ ? ShortPathOf(name) : name;
    // Straight into the items: naming the file must not reload (and so lose) the labels.
    header_.set_item("labels", label_count() == 0 ? std::string() : csvName_);
}

void TSMPfile::SetExternalLabels(bool value) {
    if (value == externalLabels_)
        return;
    if (value) {
        for (const std::string& line : header_.items()) {
            const auto [key, text] = smp::SmpHeader::split_line(line);
            if (is_label_key(key))
                labels_.emplace_back(text);
        }
        header_.remove_items_if(
            [this](std::string_view key, std::string_view) { return is_label_key(key); });
        externalLabels_ = true;
        if (CSVFileName().empty())
            SetCSVFileName(WithExtension(filename_, ".csv"));
    } else {
        externalLabels_ = false;
        std::vector<std::string> lines = std::move(labels_);
        labels_.clear();
        for (const std::string& text : lines)
            set_item(LabelKey(first_free_label()), text);
        // The label file is deleted when the header that holds the labels is saved.
        retiredCSV_ = CSVFileName();
        SetCSVFileName({});
    }
}

void TSMPfile::load_labels() {
    labels_.clear();
    if (!externalLabels_)
        return;
    const int fd = OpenRegularFile(header_.get_item("labels"), O_RDONLY);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    if (st.st_size > kMaxLabelFileBytes) {
        ::close(fd);
        return;
    }
    // The file may have grown since: never read more than the cap.
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::int64_t got = 0;
    PreadAll(fd, bytes.data(), st.st_size, 0, got);
    ::close(fd);
    bytes.resize(static_cast<std::size_t>(got));
    // Lines end in LF (a CR before it goes too); the first names the sample file.
    for (std::size_t start = bytes.find('\n');
         start != std::string::npos && ++start < bytes.size();) {
        std::size_t end = bytes.find('\n', start);
        std::string line = bytes.substr(start, end == std::string::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        labels_.push_back(TurnSeparators(OemToAnsiText(line)));
        start = end;
    }
}

std::string TSMPfile::prepare_labels() {
    if (externalLabels_) {
        header_.remove_items_if(
            [this](std::string_view key, std::string_view) { return is_label_key(key); });
        const std::string current = CSVFileName();
        SetCSVFileName(current.empty() ? WithExtension(filename_, ".csv") : current);
        return CSVFileName();
    }
    std::string name = CSVFileName();
    if (name.empty())
        name = retiredCSV_;
    retiredCSV_.clear();
    SetCSVFileName({});
    return name;
}

void TSMPfile::write_labels(const std::string& name) {
    // Never write or delete the samples in place of a label file.
    if (name.empty() || SameFile(name, filename_) || SameFile(name, workFile_))
        return;
    if (externalLabels_) {
        const int fd = OpenRegularFile(name, O_WRONLY | O_CREAT);
        if (fd < 0)
            return;
        std::string text = filename_ + "\r\n";
        for (const std::string& label : labels_)
            text.append(AnsiToOemText(label)).append("\r\n");
        if (ftruncate(fd, 0) == 0)
            PwriteAll(fd, text.data(), static_cast<std::int64_t>(text.size()), 0);
        ::close(fd);
    } else if (eraseCSVFile_ && IsRegularFile(name)) {
        std::remove(name.c_str());
    }
}

// ---- the file ----

int TSMPfile::open_work_file(int access) const {
    int flags = access | O_CLOEXEC;
    if (writeThroughCache_)
        flags |= O_DSYNC;
    return ::open(workFile_.c_str(), flags);
}

std::string TSMPfile::make_work_file() {
    workIsTemp_ = false;
    if (!useTempFile_)
        return filename_;
    QString program = QCoreApplication::instance()
                          ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                          : QString("orvik");
    const std::string temp = MakeTempFileName(program.toStdString());
    if (temp.empty())
        return filename_;
    workIsTemp_ = true;
    CopyFileBuffered(filename_, temp, false);
    return temp;
}

std::int64_t TSMPfile::file_size() const {
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0)
        return 0;
    return st.st_size;
}

bool TSMPfile::new_file(const std::string& name) {
    if (IsOpen())
        close_file();
    readOnly_ = false;
    // A pipe or a device is not replaced by a sample file, nor copied into a temporary one.
    if (IsOtherThanRegularFile(name))
        return false;
    filename_ = name;
    workFile_ = make_work_file();
    std::remove(workFile_.c_str());
    const int created = ::open(workFile_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (created >= 0) {
        clear();
        ::close(created);
    }
    fd_ = open_work_file(O_RDWR);
    diskHead_ = 0;
    return save_file({});
}

bool TSMPfile::open_file(const std::string& name, bool readOnly) {
    if (IsOpen())
        close_file();
    readOnly_ = readOnly;
    if (!IsRegularFile(name))
        return false;
    filename_ = name;
    workFile_ = make_work_file();
    const int access = readOnly ? O_RDONLY : O_RDWR;
    clear();
    const int reading = open_work_file(access);
    const bool read = header_.read_fd(reading);
    if (reading >= 0)
        ::close(reading);
    header_.set_source_name(filename_);
    externalLabels_ = !header_.get_item("labels").empty();
    load_labels();
    validate_items();
    fd_ = open_work_file(access);
    diskHead_ = header_.head_size();
    if (!read || fd_ < 0) {
        close_file();
        return false;
    }
    header_.scan(); // an invalid scan is reported now, not at the first read
    return true;
}

bool TSMPfile::write_head(int fd, const std::string& text, int headSize) {
    const auto head = static_cast<std::int64_t>(headSize);
    const std::int64_t textBytes = std::min<std::int64_t>(head, text.size());
    if (!PwriteAll(fd, text.data(), textBytes, 0))
        return false;
    // The rest of the head is zeros: written over old bytes, appended sparsely.
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return false;
    const std::vector<char> zeros(static_cast<std::size_t>(std::min<std::int64_t>(
                                      kBlockBytes, std::max<std::int64_t>(head - textBytes, 0))),
                                  0);
    const std::int64_t existing = std::min<std::int64_t>(st.st_size, head);
    for (std::int64_t at = textBytes; at < existing; at += kBlockBytes) {
        if (!PwriteAll(fd, zeros.data(), std::min(kBlockBytes, existing - at), at))
            return false;
    }
    return st.st_size >= head || ftruncate(fd, static_cast<off_t>(head)) == 0;
}

bool TSMPfile::save_file(const std::string& name) {
    const std::string previousName = filename_;
    if (!name.empty())
        filename_ = name;
    validate_items();
    const std::string headBefore = header_.get_item("head");
    const std::string retiredBefore = retiredCSV_;
    const auto refuse = [&] {
        header_.set_item("head", headBefore);
        filename_ = previousName;
        retiredCSV_ = retiredBefore; // still to be deleted when a save succeeds
        return false;
    };
    // The header names the label file (or no longer does) before it is written.
    const std::string labelFile = prepare_labels();
    // Size the head so that the header text fits, keeping it even.
    for (int used = 0;;) {
        if (used > HeadSize())
            header_.set_item("head", std::to_string(used % 2 ? used + 1 : used));
        used = UsedSize();
        if (used <= HeadSize())
            break;
    }
    const std::string text = header_.build_text();
    const int headSize = HeadSize();
    // A header that does not fit where it is read from would lose its tail.
    if (text.size() > smp::kHeaderBufferSize)
        return refuse();
    // The samples stay where they are: refuse a head of another size, in the open file
    // and in one on disk that the header is written into.
    const bool holdsSamples = IsOpen() && file_size() > diskHead_;
    if (holdsSamples && headSize != diskHead_)
        return refuse();
    // Only a regular file takes a header: opening a pipe there would wait for a reader.
    if (!IsOpen() && IsOtherThanRegularFile(filename_))
        return refuse();
    if (!IsOpen() && !filename_.empty()) {
        smp::SmpHeader disk; // read with the settings that opening it would use
        struct stat st {};
        if (disk.read_file(filename_) && stat(filename_.c_str(), &st) == 0 &&
            st.st_size > disk.head_size() && headSize != disk.head_size())
            return refuse();
    }

    bool written = false;
    if (!filename_.empty()) {
        if (IsOpen()) {
            if (!workIsTemp_ && filename_ != workFile_) {
                // Saving an open file under a new name: continue in a copy of it.
                if (!CopyFileBuffered(workFile_, filename_, false))
                    return refuse();
                ::close(fd_);
                workFile_ = filename_;
                fd_ = open_work_file(readOnly_ ? O_RDONLY : O_RDWR);
            }
            written = fd_ >= 0 && write_head(fd_, text, headSize);
            // A file of only a header shrinks with it: no zeros turn into samples.
            if (written && !holdsSamples && file_size() > headSize)
                written = ftruncate(fd_, static_cast<off_t>(headSize)) == 0;
        } else {
            const int fd =
                OpenRegularFile(filename_, O_WRONLY | (writeThroughCache_ ? O_DSYNC : 0));
            if (fd >= 0) {
                written = write_head(fd, text, headSize);
                ::close(fd);
            }
        }
    }
    write_labels(labelFile);
    // With a temporary copy the header has reached the file only once it is copied there.
    if (workIsTemp_ && IsOpen() && workFile_ != filename_)
        written = CopyFileBuffered(workFile_, filename_, false) && written;
    if (!workIsTemp_)
        workFile_ = filename_;
    if (written && IsOpen())
        diskHead_ = headSize;
    header_.set_source_name(filename_);
    return written;
}

bool TSMPfile::close_file() {
    bool ok = true;
    if (fd_ >= 0)
        ok = ::close(fd_) == 0;
    fd_ = -1;
    if (workIsTemp_ && !workFile_.empty())
        ok = std::remove(workFile_.c_str()) == 0 && ok;
    workIsTemp_ = false;
    return ok;
}

// ---- samples ----

bool TSMPfile::channel_layout(int channel, int& step, int& first, std::int64_t& samples) const {
    step = header_.scan_step(channel);
    first = header_.first_slot(channel);
    samples = 0;
    if (!IsOpen() || step <= 0 || first < 0)
        return false;
    const std::int64_t size = file_size();
    if (diskHead_ < 0 || size <= diskHead_)
        return false;
    samples = (size - diskHead_) / 2 / step;
    return samples > 0;
}

std::int64_t TSMPfile::SamplesPerChannel(int channel) const {
    int step = 0, first = 0;
    std::int64_t samples = 0;
    channel_layout(channel, step, first, samples);
    return samples;
}

int TSMPfile::read_samples(int channel, std::int64_t position, std::int16_t* dest, int count) {
    int step = 0, first = 0;
    std::int64_t samples = 0;
    if (!channel_layout(channel, step, first, samples) || position < 0 || count <= 0 ||
        position >= samples)
        return 0;
    const int n = static_cast<int>(std::min<std::int64_t>(count, samples - position));
    const bool msb = header_.msb_first();
    // Read the slots from the first wanted sample to the last in blocks, keep every
    // step-th one.
    const std::int64_t perBlock = std::max<std::int64_t>(1, kBlockBytes / (2 * step));
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(n, perBlock) * 2 *
                                                      step)); // the last block is shorter
    int done = 0;
    while (done < n) {
        const int take = static_cast<int>(std::min<std::int64_t>(n - done, perBlock));
        const std::int64_t slot = first + (position + done) * static_cast<std::int64_t>(step);
        const std::int64_t bytes = (static_cast<std::int64_t>(take - 1) * step + 1) * 2;
        std::int64_t got = 0;
        PreadAll(fd_, buffer.data(), bytes, diskHead_ + 2 * slot, got);
        const int whole =
            static_cast<int>(std::min<std::int64_t>(take, (got / 2 + step - 1) / step));
        for (int k = 0; k < whole; ++k)
            dest[done + k] = Decode(buffer.data() + 2 * static_cast<std::int64_t>(k) * step, msb);
        done += whole;
        if (whole < take)
            break;
    }
    return done;
}

int TSMPfile::write_samples(int channel, std::int64_t position, const std::int16_t* source,
                            int count) {
    if (!IsOpen() || readOnly_ || position < 0 || count <= 0)
        return 0;
    const int step = header_.scan_step(channel);
    const int first = header_.first_slot(channel);
    // Byte offsets beyond this cannot be written anywhere; farther positions would
    // overflow them.
    constexpr std::int64_t kMaxOffset = std::numeric_limits<off_t>::max() / 4;
    if (step <= 0 || first < 0 || diskHead_ < 0 || position > kMaxOffset / 2 / step)
        return 0;
    const bool msb = header_.msb_first();
    const std::int64_t perBlock = std::max<std::int64_t>(1, kBlockBytes / (2 * step));
    std::vector<char> buffer(
        static_cast<std::size_t>(std::min<std::int64_t>(count, perBlock) * 2 * step));
    int done = 0;
    while (done < count) {
        const int take = static_cast<int>(std::min<std::int64_t>(count - done, perBlock));
        const std::int64_t slot = first + (position + done) * static_cast<std::int64_t>(step);
        const std::int64_t bytes = (static_cast<std::int64_t>(take - 1) * step + 1) * 2;
        // Keep the other channels' samples between ours (zeros past the end).
        std::int64_t got = 0;
        if (step > 1)
            PreadAll(fd_, buffer.data(), bytes, diskHead_ + 2 * slot, got);
        std::fill(buffer.begin() + got, buffer.begin() + bytes, 0);
        for (int k = 0; k < take; ++k)
            Encode(source[done + k], buffer.data() + 2 * static_cast<std::int64_t>(k) * step, msb);
        if (!PwriteAll(fd_, buffer.data(), bytes, diskHead_ + 2 * slot))
            break;
        done += take;
    }
    if (done > 0) {
        // Whole scan cycles, so that the last sample written counts for its channel.
        const auto cycle = static_cast<std::int64_t>(header_.scan().cycle.size());
        const std::int64_t lastSlot =
            first + (position + done - 1) * static_cast<std::int64_t>(step);
        const std::int64_t end = diskHead_ + 2 * (lastSlot / cycle + 1) * cycle;
        if (file_size() < end && ftruncate(fd_, static_cast<off_t>(end)) != 0)
            return 0;
    }
    return done;
}

const TSMPChunk& TSMPfile::read_chunk(int channel, std::int64_t position) {
    chunk_.count = read_samples(channel, position, chunk_.samples, chunknSamples_);
    std::fill(chunk_.samples + chunk_.count, chunk_.samples + kChunkSamples, 0);
    return chunk_;
}

int TSMPfile::write_chunk(int channel, std::int64_t position, const TSMPChunk& chunk) {
    return write_samples(channel, position, chunk.samples,
                         std::clamp<int>(chunk.count, 0, kChunkSamples));
}
