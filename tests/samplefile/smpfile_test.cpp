#include "samplefile/smpfile.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <numeric>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using Lines = std::vector<std::string>;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::int16_t> Ramp(int n, int start, int step) {
    std::vector<std::int16_t> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(start + i * step);
    return v;
}

std::vector<std::int16_t> Read(TSMPfile& file, int channel, std::int64_t position, int count) {
    std::vector<std::int16_t> v(static_cast<std::size_t>(count));
    v.resize(static_cast<std::size_t>(file.read_samples(channel, position, v.data(), count)));
    return v;
}

} // namespace

TEST(SMPfileSettings, DefaultsAndChunkBounds) {
    TSMPfile file;
    EXPECT_EQ(file.defheadsize(), 1024);
    EXPECT_EQ(file.defFileType(), "samp");
    EXPECT_EQ(file.defSfTot(), 16000);
    EXPECT_TRUE(file.EraseCSVFile());
    EXPECT_TRUE(file.UseShortCSVPathname());
    EXPECT_FALSE(file.ExternalLabels());
    file.SetChunknSamples(0);
    EXPECT_EQ(file.ChunknSamples(), 1);
    file.SetChunknSamples(20000);
    EXPECT_EQ(file.ChunknSamples(), 16384);
    file.SetChunknSamples(100);
    file.Setdefheadsize(4096);
    file.SetnViewDigits(3);
    file.clear();
    EXPECT_EQ(file.ChunknSamples(), 16384);
    EXPECT_EQ(file.defheadsize(), 1024);
    EXPECT_EQ(file.nViewDigits(), 3);
    file.Setdefheadsize(4096);
    file.SetItems({"a=1"});
    EXPECT_EQ(file.defheadsize(), 1024);
}

TEST(SMPfileLabels, SeparatorsGapsAndCount) {
    TSMPfile file;
    file.add_label("a;b;c;d");
    EXPECT_EQ(file.label(0), "a,b,c;d");
    EXPECT_EQ(file.get_item("L1"), "a,b,c;d");
    file.SetItems({"L1=first", "L3=third"});
    EXPECT_EQ(file.label_count(), 1);
    file.add_label("second");
    EXPECT_EQ(file.get_item("L2"), "second");
    EXPECT_EQ(file.label_count(), 3);
}

// A number is taken when the first item of its key (letter case ignored, as get_item
// finds it) has a value; "L01" or "L+2" are other keys.
TEST(SMPfileLabels, FirstFreeNumberFollowsTheItems) {
    const std::vector<std::pair<Lines, std::string>> cases = {
        {{}, "L1"},
        {{"l1=a", "L2=b"}, "L3"},
        {{"L01=a", "L+1=b"}, "L1"},
        {{"L2=a", "L1=b"}, "L3"},
        {{"L1=a", "L99999999999999999999=b", "L3=c"}, "L2"},
    };
    for (const auto& [items, next] : cases) {
        SCOPED_TRACE(::testing::PrintToString(items));
        TSMPfile file;
        for (const std::string& line : items)
            file.add_line(line);
        file.add_label("new");
        EXPECT_EQ(file.get_item(next), "new");
    }
}

TEST(SMPfileLabels, ExternalLabelFileIsNamedAfterTheSampleFile) {
    TSMPfile file;
    file.SetFilename("/data/take1.dat");
    file.SetExternalLabels(true);
    EXPECT_EQ(file.CSVFileName(), "/data/take1.csv");

    TSMPfile labelled;
    labelled.SetFilename("/data/take2.smp");
    labelled.SetItems({"L1=0.5,one", "x1=not a label", "L2=1.5,two"});
    labelled.SetExternalLabels(true);
    EXPECT_EQ(labelled.label_count(), 2);
    EXPECT_EQ(labelled.get_item("L1"), "");
    EXPECT_EQ(labelled.get_item("x1"), "not a label");
    EXPECT_EQ(labelled.get_item("labels"), "/data/take2.csv");
    labelled.SetExternalLabels(false);
    EXPECT_EQ(labelled.get_item("L2"), "1.5,two");
    EXPECT_EQ(labelled.get_item("labels"), "");
    EXPECT_EQ(labelled.CSVFileName(), "");
}

TEST(SMPfileFiles, MissingFileLeavesTheComponentClosed) {
    ScratchDir dir;
    TSMPfile file;
    EXPECT_FALSE(file.open_file(dir / "missing.smp", false));
    EXPECT_FALSE(file.IsOpen());
    WriteAll(dir / "empty.smp", "");
    EXPECT_FALSE(file.open_file(dir / "empty.smp", false));
    EXPECT_FALSE(file.IsOpen());
}

// Items, comments, labels and samples survive writing, closing and opening, in both
// byte orders and with an interleaved scan.
TEST(SMPfileFiles, RoundTripWithScanAndByteOrder) {
    for (const char* msb : {"first", "last"}) {
        SCOPED_TRACE(msb);
        ScratchDir dir;
        const std::string name = dir / "take.smp";
        const auto ch0 = Ramp(1000, -500, 1), ch1 = Ramp(500, 300, -7), ch2 = Ramp(500, 1, 129);
        {
            TSMPfile file;
            ASSERT_TRUE(file.new_file(name));
            file.SetItems({"nchans=3", "scan=0,1,0,2", std::string("msb=") + msb, "sftot=40000",
                           "view1=-2,2,\xC2\xB5m", "channel0=flow"});
            file.SetComment({"made by a test", "caf\xC3\xA9"});
            file.add_label("0.1;start;x");
            file.add_label("0.2,end");
            file.insert_nonpresent_defaults();
            ASSERT_TRUE(file.save_file());
            EXPECT_EQ(file.write_samples(1, 0, ch1.data(), 500), 500);
            EXPECT_EQ(file.write_samples(0, 0, ch0.data(), 1000), 1000);
            EXPECT_EQ(file.write_samples(2, 0, ch2.data(), 500), 500);
            EXPECT_TRUE(file.close_file());
        }
        const std::string bytes = ReadAll(name);
        ASSERT_EQ(bytes.size(), 1024u + 2u * 2000u);
        // Slot 0 is channel 0's first sample, -500 = 0xFE0C.
        EXPECT_EQ(static_cast<unsigned char>(bytes[1024]),
                  std::string(msb) == "first" ? 0xFE : 0x0C);

        TSMPfile file;
        ASSERT_TRUE(file.open_file(name, true));
        EXPECT_EQ(file.Items().front(), "head=1024");
        EXPECT_EQ(file.get_item("scan"), "0,1,0,2");
        EXPECT_EQ(file.Unit(1), "\xC2\xB5m");
        EXPECT_EQ(file.Comment(), (Lines{"made by a test", "caf\xC3\xA9"}));
        EXPECT_EQ(file.label_count(), 2);
        EXPECT_EQ(file.label(0), "0.1,start,x");
        EXPECT_EQ(file.SamplesPerChannel(0), 1000);
        EXPECT_EQ(Read(file, 0, 0, 1000), ch0);
        EXPECT_EQ(Read(file, 1, 0, 500), ch1);
        EXPECT_EQ(Read(file, 2, 0, 500), ch2);
        // Past the end: fewer samples, and zeros behind them in a chunk.
        EXPECT_EQ(Read(file, 2, 498, 10), Ramp(2, 1 + 498 * 129, 129));
        const TSMPChunk& chunk = file.read_chunk(0, 990);
        EXPECT_EQ(chunk.count, 10);
        EXPECT_EQ(chunk.samples[9], 499);
        EXPECT_EQ(chunk.samples[10], 0);
        EXPECT_EQ(file.read_chunk(0, 1000).count, 0);
        EXPECT_EQ(Read(file, 0, -1, 5).size(), 0u);
        EXPECT_EQ(Read(file, 3, 0, 5).size(), 0u);
        // Read-only: nothing is written.
        EXPECT_EQ(file.write_samples(0, 0, ch0.data(), 1), 0);
        EXPECT_FALSE(file.save_file());
    }
}

TEST(SMPfileFiles, ExternalLabelsRoundTripThroughTheLabelFile) {
    ScratchDir dir;
    const std::string name = dir / "take1.dat";
    {
        TSMPfile file;
        ASSERT_TRUE(file.new_file(name));
        file.SetExternalLabels(true);
        file.add_label("1.0;vowel;\xC3\xA4");
        file.add_label("2.0;stop");
        ASSERT_TRUE(file.save_file());
        EXPECT_EQ(file.get_item("labels"), dir / "take1.csv");
        file.close_file();
    }
    EXPECT_EQ(ReadAll(dir / "take1.csv"),
              name + "\r\n1.0,vowel,\x84\r\n2.0,stop\r\n"); // code page 850 on disk
    TSMPfile file;
    ASSERT_TRUE(file.open_file(name, false));
    EXPECT_TRUE(file.ExternalLabels());
    EXPECT_EQ(file.label_count(), 2);
    EXPECT_EQ(file.label(0), "1.0,vowel,\xC3\xA4");
    // Back into the header: the label file goes away.
    file.SetExternalLabels(false);
    ASSERT_TRUE(file.save_file());
    EXPECT_EQ(file.get_item("L2"), "2.0,stop");
    EXPECT_FALSE(std::filesystem::exists(dir / "take1.csv"));
}

TEST(SMPfileFiles, HeaderThatWouldCoverSamplesIsNotSaved) {
    ScratchDir dir;
    const std::string name = dir / "a.smp";
    TSMPfile file;
    ASSERT_TRUE(file.new_file(name));
    file.SetItems({"head=256", "nchans=1"});
    ASSERT_TRUE(file.save_file());
    const auto samples = Ramp(100, 0, 3);
    ASSERT_EQ(file.write_samples(0, 0, samples.data(), 100), 100);
    const std::string before = ReadAll(name);
    for (int i = 0; i < 20; ++i)
        file.set_proc(std::string(200, 'p'));
    EXPECT_FALSE(file.save_file());
    EXPECT_EQ(ReadAll(name), before);
    EXPECT_EQ(Read(file, 0, 0, 100), samples);
    // A header that still fits is saved.
    for (int i = 0; i < 20; ++i)
        file.set_item("proc" + std::to_string(i), "");
    file.set_proc("filtered");
    EXPECT_TRUE(file.save_file());
    EXPECT_EQ(Read(file, 0, 0, 100), samples);
}

TEST(SMPfileFiles, HeadGrowsEvenlyBeforeAnySamples) {
    ScratchDir dir;
    TSMPfile file;
    ASSERT_TRUE(file.new_file(dir / "b.smp"));
    file.set_item("head", "16");
    file.set_item("comment", std::string(100, 'c'));
    ASSERT_TRUE(file.save_file());
    EXPECT_GE(file.HeadSize(), file.UsedSize());
    EXPECT_EQ(file.HeadSize() % 2, 0);
    EXPECT_EQ(ReadAll(dir / "b.smp").size(), static_cast<std::size_t>(file.HeadSize()));
}

TEST(SMPfileFiles, TemporaryCopyReachesTheFileOnSaving) {
    ScratchDir dir;
    const std::string name = dir / "t.smp";
    {
        TSMPfile file;
        ASSERT_TRUE(file.new_file(name));
        file.SetItems({"nchans=1", "channel0=a"});
        ASSERT_TRUE(file.save_file());
    }
    TSMPfile file;
    file.SetUseTempFile(true);
    ASSERT_TRUE(file.open_file(name, false));
    file.set_item("channel0", "b");
    EXPECT_NE(ReadAll(name).find("channel0=a"), std::string::npos);
    ASSERT_TRUE(file.save_file());
    EXPECT_NE(ReadAll(name).find("channel0=b"), std::string::npos);
    EXPECT_TRUE(file.close_file());
    const auto leftovers = std::distance(std::filesystem::directory_iterator(dir.path()), {});
    EXPECT_EQ(leftovers, 1);
}

TEST(SMPfileFiles, SaveUnderNewNameKeepsTheOriginal) {
    ScratchDir dir;
    TSMPfile file;
    ASSERT_TRUE(file.new_file(dir / "old.smp"));
    file.SetItems({"channel0=old"});
    ASSERT_TRUE(file.save_file());
    const auto samples = Ramp(50, 7, 1);
    file.write_samples(0, 0, samples.data(), 50);
    file.set_item("channel0", "new");
    ASSERT_TRUE(file.save_file(dir / "new.smp"));
    EXPECT_NE(ReadAll(dir / "old.smp").find("channel0=old"), std::string::npos);
    EXPECT_NE(ReadAll(dir / "new.smp").find("channel0=new"), std::string::npos);
    EXPECT_EQ(Read(file, 0, 0, 50), samples);
}

// Damaged files end in false, an empty result or EInvalidSMPHeader; never in a read
// outside the file (the sanitizer build runs these too).
TEST(SMPfileFiles, DamagedFilesHaveClearOutcomes) {
    ScratchDir dir;
    std::string many;
    for (int i = 0; i < 600; ++i)
        many += "0,1,";
    struct Case {
        std::string name, bytes;
        bool throws;
    };
    const std::string samples(64, '\x11');
    const std::vector<Case> cases = {
        {"truncated", "head=1024\r\nnchans=1\r\nsft", false},
        {"no end byte", "head=40\r\nnchans=1\r\n" + samples, false},
        {"head past end", "head=2000000000\r\n=\r\n" + std::string("\0\4\x1A", 3) + samples, false},
        {"negative head", "head=-8\r\n=\r\n" + std::string("\0\4\x1A", 3) + samples, false},
        {"no channels", "head=32\r\nnchans=0\r\n" + std::string(1, '\0') + samples, false},
        {"many channels", "head=32\r\nnchans=100000\r\n" + std::string(1, '\0') + samples, true},
        {"long scan", "head=300\r\nnchans=2\r\nscan=" + many + "\r\n" + std::string(1, '\0'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = dir / "damaged.smp";
        WriteAll(name, c.bytes);
        TSMPfile file;
        if (c.throws) {
            EXPECT_THROW(file.open_file(name, true), EInvalidSMPHeader);
            EXPECT_THROW(file.read_chunk(0, 0), EInvalidSMPHeader);
            continue;
        }
        ASSERT_TRUE(file.open_file(name, true));
        for (int channel : {0, 1}) {
            const TSMPChunk& chunk = file.read_chunk(channel, 0);
            EXPECT_LE(chunk.count, 32);
            EXPECT_EQ(chunk.count, file.SamplesPerChannel(channel));
        }
    }
}

// A header may name any path as its label file, and a file name may be anything: a pipe
// or a device is neither opened as a sample file nor read or written as a label file
// (either would wait for a writer forever or never end).
TEST(SMPfileFiles, PipesAreNeitherSampleFilesNorLabelFiles) {
    ScratchDir dir;
    const std::string pipe = dir / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    TSMPfile file;
    EXPECT_FALSE(file.open_file(pipe, true));
    EXPECT_FALSE(file.IsOpen());

    const std::string name = dir / "p.smp";
    for (const std::string& labels : {pipe, std::string("/dev/zero")}) {
        SCOPED_TRACE(labels);
        // A head of its own size, whatever the length of the folder's path: no header
        // byte counts as a sample.
        std::string head = "head=1024\r\nnchans=1\r\nlabels=" + labels + "\r\n";
        head.resize(1024, '\0');
        WriteAll(name, head);
        ASSERT_TRUE(file.open_file(name, false));
        EXPECT_EQ(file.label_count(), 0);
        file.SetExternalLabels(true);
        file.add_label("1.0;a");
        file.SetCSVFileName(labels);
        EXPECT_TRUE(file.save_file());
        EXPECT_TRUE(file.close_file());
    }
}

// Three saves would open a pipe named as the sample file and wait for its reader: a new
// file through a temporary copy, a save of a closed component, and a save under a new
// name. Each is refused at once, and nothing is left behind.
TEST(SMPfileFiles, SavesRefuseAPipeAtOnce) {
    ScratchDir dir, temp;
    const char* old = getenv("TMPDIR");
    const std::string saved = old ? old : "";
    setenv("TMPDIR", temp.path().c_str(), 1);
    PipeInPlace pipe(dir / "pipe");
    const auto start = std::chrono::steady_clock::now();
    {
        TSMPfile file;
        file.SetUseTempFile(true);
        EXPECT_FALSE(file.new_file(dir / "pipe"));
        EXPECT_TRUE(file.close_file());
    }
    {
        TSMPfile file;
        file.SetItems({"nchans=1"});
        EXPECT_FALSE(file.save_file(dir / "pipe"));
    }
    {
        TSMPfile file;
        ASSERT_TRUE(file.new_file(dir / "a.smp"));
        EXPECT_FALSE(file.save_file(dir / "pipe"));
        EXPECT_EQ(file.Filename(), dir / "a.smp");
        EXPECT_TRUE(file.save_file());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    old ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "pipe"));
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

// A header may name any file as its label file: a huge one is not read (and must not
// decide an allocation), and the sample file opens without labels.
TEST(SMPfileFiles, HugeLabelFileIsIgnored) {
    ScratchDir dir;
    const std::string labels = dir / "huge.csv";
    const int fd = ::open(labels.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const bool sparse = ftruncate(fd, std::int64_t{64} << 30) == 0;
    ::close(fd);
    if (!sparse)
        GTEST_SKIP() << "no sparse file of 64 GiB here";
    std::string head = "head=1024\r\nnchans=1\r\nlabels=" + labels + "\r\n";
    head.resize(1024, '\0');
    WriteAll(dir / "s.smp", head + std::string(200, '\1'));
    TSMPfile file;
    ASSERT_TRUE(file.open_file(dir / "s.smp", true));
    EXPECT_EQ(file.label_count(), 0);
    EXPECT_EQ(file.SamplesPerChannel(0), 100);
}

// Saving into a file that is not open writes the header in place as well: it must not
// grow over the samples there either.
TEST(SMPfileFiles, HeaderSavedIntoAClosedFileDoesNotCoverItsSamples) {
    ScratchDir dir;
    const std::string name = dir / "closed.smp";
    const auto samples = Ramp(100, 0, 3);
    TSMPfile file;
    ASSERT_TRUE(file.new_file(name));
    file.SetItems({"head=256", "nchans=1"});
    ASSERT_TRUE(file.save_file());
    ASSERT_EQ(file.write_samples(0, 0, samples.data(), 100), 100);
    ASSERT_TRUE(file.close_file());
    const std::string before = ReadAll(name);

    for (int i = 0; i < 20; ++i)
        file.set_proc(std::string(200, 'p'));
    EXPECT_FALSE(file.save_file());
    EXPECT_EQ(ReadAll(name), before);
    // A header that still fits is saved, and the samples stay.
    for (int i = 0; i < 20; ++i)
        file.set_item("proc" + std::to_string(i), "");
    file.set_item("channel0", "flow");
    EXPECT_TRUE(file.save_file());
    ASSERT_TRUE(file.open_file(name, true));
    EXPECT_EQ(file.get_item("channel0"), "flow");
    EXPECT_EQ(Read(file, 0, 0, 100), samples);
}

// Positions far beyond any file are refused, not turned into wrapped-around offsets.
TEST(SMPfileFiles, WritingAtAnAbsurdPositionWritesNothing) {
    ScratchDir dir;
    TSMPfile file;
    ASSERT_TRUE(file.new_file(dir / "far.smp"));
    file.SetItems({"head=64", "nchans=2"});
    ASSERT_TRUE(file.save_file());
    const std::int16_t sample = 5;
    for (std::int64_t position :
         {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max() / 3}) {
        EXPECT_EQ(file.write_samples(1, position, &sample, 1), 0);
        EXPECT_EQ(Read(file, 1, position, 1).size(), 0u);
    }
    EXPECT_EQ(file.SamplesPerChannel(1), 0);
}

// Labels moved back into the header make it longer; when that save is refused, the label
// file they came from is still deleted by the save that succeeds later.
TEST(SMPfileFiles, RefusedSaveKeepsTheLabelFileToErase) {
    ScratchDir dir;
    const std::string name = dir / "take3.dat";
    TSMPfile file;
    ASSERT_TRUE(file.new_file(name));
    file.SetItems({"head=128", "nchans=1"});
    file.SetExternalLabels(true);
    for (int i = 0; i < 5; ++i)
        file.add_label(std::to_string(i) + ";" + std::string(40, 'x'));
    ASSERT_TRUE(file.save_file());
    const auto samples = Ramp(10, 1, 1);
    ASSERT_EQ(file.write_samples(0, 0, samples.data(), 10), 10);
    ASSERT_TRUE(std::filesystem::exists(dir / "take3.csv"));

    file.SetExternalLabels(false);
    EXPECT_FALSE(file.save_file()); // five labels do not fit in 128 bytes
    for (int i = 5; i >= 1; --i)
        file.set_item("L" + std::to_string(i), "");
    EXPECT_TRUE(file.save_file());
    EXPECT_FALSE(std::filesystem::exists(dir / "take3.csv"));
    EXPECT_EQ(Read(file, 0, 0, 10), samples);
}
