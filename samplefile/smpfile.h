// TSMPfile: a sample file (text header of items, then interleaved 16-bit samples) as a
// component. It keeps the header items and comments, opens, creates, saves and closes
// the file (optionally through a temporary working copy), keeps labels in "L" items or
// in an external label file, and reads and writes the samples of one channel in chunks.
#pragma once

#include "samplefile/smpheader.h"
#include "util/chunk.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One chunk of samples of a channel: the count delivered, then the samples (0 beyond it).
struct TSMPChunk {
    std::int32_t count = 0;
    std::int16_t samples[kChunkSamples] = {};
};

class TSMPfile : public QObject {
    Q_OBJECT
public:
    explicit TSMPfile(QObject* parent = nullptr);
    ~TSMPfile() override;

    // ---- header items ----

    std::vector<std::string> Items() const { return header_.items(); }
    // Resets the settings, copies the lines, loads the labels and validates the items.
    void SetItems(const std::vector<std::string>& lines);
    std::vector<std::string> Comment() const { return header_.comments(); }
    void SetComment(const std::vector<std::string>& lines);

    int defheadsize() const { return header_.defaults().headsize; }
    void Setdefheadsize(int value);
    std::string defFileType() const { return header_.defaults().fileType; }
    void SetdefFileType(const std::string& value);
    int defSfTot() const { return static_cast<int>(header_.defaults().sfTot); }
    void SetdefSfTot(int value);
    int defnChans() const { return header_.defaults().nChans; }
    void SetdefnChans(int value);
    bool defMSBFirst() const { return header_.defaults().msbFirst; }
    void SetdefMSBFirst(bool value);
    double defViewLo() const { return header_.defaults().viewLo; }
    void SetdefViewLo(double value);
    double defViewHi() const { return header_.defaults().viewHi; }
    void SetdefViewHi(double value);
    double defRangeLo() const { return header_.defaults().rangeLo; }
    void SetdefRangeLo(double value);
    double defRangeHi() const { return header_.defaults().rangeHi; }
    void SetdefRangeHi(double value);
    int nViewDigits() const { return nViewDigits_; }
    void SetnViewDigits(int value) { nViewDigits_ = value; }
    // Index of the last byte of the header text as it would be written now.
    int UsedSize() const;

    // Value of the first item with this key (letter case ignored); empty if none.
    void get_item(const std::string& key, std::string& value) const;
    std::string get_item(const std::string& key) const { return header_.get_item(key); }
    // Sets an item (empty value: removes it). Replacing a "labels" item switches to the
    // label file it names and loads its labels.
    void set_item(const std::string& key, const std::string& value);
    void add_line(const std::string& line);
    void set_nonpresent_item(const std::string& key, const std::string& value);
    void add_nonpresent_line(const std::string& line);
    void set_proc(const std::string& value);
    void validate_items();
    void insert_nonpresent_defaults();
    void set_to_defaults() {}
    // Empties items, comments and labels and resets the settings.
    void clear();

    // Layout and scaling of the header as it stands.
    int HeadSize() const { return header_.head_size(); }
    int ChannelCount() const { return header_.channel_count(); }
    bool MSBFirst() const { return header_.msb_first(); }
    // Scan step and first slot of a channel; throw EInvalidSMPHeader for an invalid scan.
    int ScanStep(int channel) const { return header_.scan_step(channel); }
    int FirstSlot(int channel) const { return header_.first_slot(channel); }
    smp::Limits View(int channel) const { return header_.view(channel); }
    void SetView(int channel, double lo, double hi);
    std::string Unit(int channel) const { return header_.unit(channel); }
    smp::Limits Range(int channel) const { return header_.range(channel); }
    void SetRange(int channel, double lo, double hi) { header_.set_range(channel, lo, hi); }
    const smp::SmpHeader& Header() const { return header_; }

    // ---- the file ----

    const std::string& Filename() const { return filename_; }
    void SetFilename(const std::string& name) { filename_ = name; }
    // The external label file's name.
    std::string CSVFileName() const;
    void SetCSVFileName(const std::string& name);
    bool ExternalLabels() const { return externalLabels_; }
    // True moves the "L" items into the external list, false moves them back.
    void SetExternalLabels(bool value);
    bool EraseCSVFile() const { return eraseCSVFile_; }
    void SetEraseCSVFile(bool value) { eraseCSVFile_ = value; }
    bool UseShortCSVPathname() const { return useShortCSVPathname_; }
    void SetUseShortCSVPathname(bool value) { useShortCSVPathname_ = value; }
    bool UseTempFile() const { return useTempFile_; }
    void SetUseTempFile(bool value) { useTempFile_ = value; }
    bool WriteThroughCache() const { return writeThroughCache_; }
    void SetWriteThroughCache(bool value) { writeThroughCache_ = value; }
    bool Overwrite() const { return overwrite_; }
    void SetOverwrite(bool value) { overwrite_ = value; }
    int ChunknSamples() const { return chunknSamples_; }
    // Values above kChunkSamples become kChunkSamples, values below 1 become 1.
    void SetChunknSamples(int value);
    int LongTime() const { return longTime_; }
    void SetLongTime(int value) { longTime_ = value; }
    std::function<void(QObject* sender)> OnLongTimeBusy;

    // Creates the file with an empty header and keeps it open.
    bool new_file(const std::string& name);
    // Opens an existing file and reads its header; false for a missing or empty file.
    // Throws EInvalidSMPHeader when its scan is invalid (the file then stays open with
    // its items, so that the header can be mended and saved).
    bool open_file(const std::string& name, bool readOnly);
    // Writes the header and the labels (to Name when given). False when the header was
    // not fully written, and, changing nothing, when the head of an open file holding
    // samples would have to change size (the samples are not moved).
    bool save_file(const std::string& name = {});
    bool close_file();
    bool IsOpen() const { return fd_ >= 0; }
    bool ReadOnly() const { return readOnly_; }

    // ---- labels ----

    int label_count() const;
    std::string label(int index) const;
    // The first two separators ("," or ";") become ",".
    void add_label(const std::string& text);

    // ---- samples of one channel, at sample position Position of that channel ----

    // Samples of a channel in the open file (0 when closed or for a missing channel).
    std::int64_t SamplesPerChannel(int channel) const;
    // Reads up to Count samples; fewer at the end of the file. Returns the number read.
    int read_samples(int channel, std::int64_t position, std::int16_t* dest, int count);
    // Writes Count samples, extending the file by whole scan cycles as needed; the other
    // channels' samples stay. Returns the number written (0 read-only or closed).
    int write_samples(int channel, std::int64_t position, const std::int16_t* source, int count);
    // Reads ChunknSamples samples into the chunk buffer (zero beyond its count).
    const TSMPChunk& read_chunk(int channel, std::int64_t position);
    // Writes Chunk's count samples (at most kChunkSamples); returns the number written.
    int write_chunk(int channel, std::int64_t position, const TSMPChunk& chunk);
    const TSMPChunk& Chunk() const { return chunk_; }

private:
    void reset_settings();
    void load_labels();
    // Puts the label items in order for saving; returns the label file to write or delete.
    std::string prepare_labels();
    void write_labels(const std::string& name);
    bool is_label_key(std::string_view key) const;
    int first_free_label() const;
    int open_work_file(int access) const;
    std::string make_work_file();
    std::int64_t file_size() const;
    bool write_head(int fd, const std::string& text, int headSize);
    // Channel's step, first slot and sample count; false when it has no samples.
    bool channel_layout(int channel, int& step, int& first, std::int64_t& samples) const;

    smp::SmpHeader header_;
    int nViewDigits_ = 6;
    std::string filename_;
    mutable std::string csvName_;
    std::string retiredCSV_; // label file left when the labels moved into the header
    bool externalLabels_ = false;
    bool eraseCSVFile_ = true;
    bool useShortCSVPathname_ = true;
    bool useTempFile_ = false;
    bool writeThroughCache_ = false;
    bool overwrite_ = true;
    int chunknSamples_ = kChunkSamples;
    int longTime_ = 100;
    std::vector<std::string> labels_; // the external label list

    std::string workFile_;
    bool workIsTemp_ = false;
    int fd_ = -1;
    bool readOnly_ = false;
    int diskHead_ = 0; // where the samples of the open file begin
    TSMPChunk chunk_;
};
