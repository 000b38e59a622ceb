/*
 * Tests the header layer on its own, without any sample file: helpers build a header either from
 * raw header bytes through read_text or from stored item lines through assign_items, and each test
 * then checks items(), comments() and the derived getters. Item lookup ignores letter case, but
 * setting matches keys exactly. Text reading and build_text are expected to agree, so that a built
 * header reads back to the same items and comments. Scan tables and layout values are cached
 * inside the header and must follow every item change.
 */
#include "samplefile/smpheader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using smp::SmpHeader;
using Lines = std::vector<std::string>;

namespace {

// Passes an explicit size, so embedded NUL and control bytes reach the reader rather than ending a
// C string early.
SmpHeader FromText(const std::string& text) {
    SmpHeader header;
    header.read_text(text.data(), text.size());
    return header;
}

// Stores the lines as given; as the HeadAlwaysComesFirst test shows, ordering and dropping only
// happen once validate_items runs.
SmpHeader WithItems(const Lines& lines) {
    SmpHeader header;
    header.assign_items(lines);
    return header;
}

} // namespace

TEST(SmpHeaderItems, KeysAreFoundWithoutRegardToCaseButSetExactly) {
    SmpHeader header = WithItems({"view=-1,1"});
    EXPECT_EQ(header.get_item("VIEW"), "-1,1");
    // The exact-case key "VIEW" is not present, so a second item is appended and false is
    // returned; the true at the replacing call below shows the contrast.
    EXPECT_FALSE(header.set_item("VIEW", "0,1"));
    header.validate_items();
    EXPECT_EQ(header.items(), (Lines{"view=-1,1", "VIEW=0,1"}));
    // Case-blind lookup returns the first match, so the older "view" item still wins over "VIEW".
    EXPECT_EQ(header.get_item("VIEW"), "-1,1");
    EXPECT_EQ(header.get_item("missing"), "");
    // Accented letters are folded too.
    header.set_item("Kanal\xC3\x84", "x");
    // Case folding covers UTF-8 letters such as these two-byte ones, not only ASCII.
    EXPECT_EQ(header.get_item("kanal\xC3\xA4"), "x");
}

TEST(SmpHeaderItems, SetReplacesTheFirstAndDropsLaterDuplicates) {
    SmpHeader header = WithItems({"a=1", "b=2", "a=3", "a=4"});
    EXPECT_TRUE(header.set_item("a", "5"));
    EXPECT_EQ(header.items(), (Lines{"a=5", "b=2"}));
    // An empty value removes the item instead of storing "a=".
    header.set_item("a", "");
    EXPECT_EQ(header.items(), (Lines{"b=2"}));
    // A line without '=' names no existing key here, so nothing changes; only the first '=' splits
    // key from value.
    header.add_line("no equals sign");
    EXPECT_EQ(header.items(), (Lines{"b=2"}));
    header.add_line("c=x=y");
    EXPECT_EQ(header.get_item("c"), "x=y");
    // b keeps its value 2, because the nonpresent variants only add keys that are absent.
    header.set_nonpresent_item("b", "9");
    header.add_nonpresent_line("d=4");
    EXPECT_EQ(header.items(), (Lines{"b=2", "c=x=y", "d=4"}));
}

TEST(SmpHeaderItems, HeadAlwaysComesFirst) {
    SmpHeader header = WithItems({"a=1", "b=2"});
    // head moves to the front even when it is newly added behind other items.
    header.set_item("head", "2048");
    EXPECT_EQ(header.items().front(), "head=2048");
    // After validation, head comes first, the empty value and the blank key are dropped, and the
    // later duplicate a=2 loses to the first.
    header.assign_items({"a=1", "head=512", "b=", "  =x", "a=2", "c=3"});
    header.validate_items();
    EXPECT_EQ(header.items(), (Lines{"head=512", "a=1", "c=3"}));
    EXPECT_EQ(header.head_size(), 512);
}

TEST(SmpHeaderItems, LinesAreCutAt255Characters) {
    SmpHeader header;
    // The 255 limit covers the whole line, including "k=".
    header.set_item("k", std::string(300, 'x'));
    EXPECT_EQ(header.items().front().size(), 255u);
    // A cut never splits a character.
    header.set_item(
        "k", std::string(120, 'x') + [] {
            std::string s;
            for (int i = 0; i < 200; ++i)
                s += "\xC3\xA9";
            return s;
        }());
    EXPECT_EQ(header.items().front().size(), 2u + 120u + 2u * 133u);
}

TEST(SmpHeaderItems, SetProcTakesTheFirstFreeNumber) {
    // proc2 fills the gap, and once proc3 is taken the next free number is 4.
    SmpHeader header = WithItems({"proc0=a", "proc1=b", "proc3=d"});
    header.set_proc("c");
    EXPECT_EQ(header.get_item("proc2"), "c");
    header.set_proc("e");
    EXPECT_EQ(header.get_item("proc4"), "e");
}

TEST(SmpHeaderItems, DefaultsFillOnlyMissingItems) {
    SmpHeader header = WithItems({"nchans=2", "sftot=44100"});
    // The changed default rate is unused here, because sftot is already present.
    header.defaults().sfTot = 22050.5;
    header.insert_nonpresent_defaults("1.2.2024 10:00:00");
    // head goes first; missing defaults follow the existing items, with the date taken from the
    // argument.
    EXPECT_EQ(header.items(),
              (Lines{"head=1024", "nchans=2", "sftot=44100", "file=samp", "msb=last", "view=-1,1",
                     "range=-32768,32768", "date=1.2.2024 10:00:00"}));
    SmpHeader other;
    other.defaults().sfTot = 22050.5;
    other.defaults().msbFirst = true;
    other.insert_nonpresent_defaults("d");
    // A fractional default rate is written with its fraction, and msbFirst becomes "first".
    EXPECT_EQ(other.get_item("sftot"), "22050.5");
    EXPECT_EQ(other.get_item("msb"), "first");
}

TEST(SmpHeaderViews, ViewsUnitsAndRangesPerChannel) {
    // Channel 1's unit comes from its own item with blanks trimmed; channel 0 falls back to the
    // plain view item, which carries no unit.
    SmpHeader header = WithItems({"nchans=2", "view=-1,1", "view1=0,0.5, l/s ", "range1=0,4096"});
    EXPECT_EQ(header.view(0).lo, -1);
    EXPECT_EQ(header.view(1).hi, 0.5);
    EXPECT_EQ(header.unit(1), "l/s");
    EXPECT_EQ(header.unit(0), "");
    EXPECT_EQ(header.range(1).hi, 4096);
    EXPECT_EQ(header.range(0).lo, -32768); // default
    // Six digits turn 2/3 into 0.666667, and the existing unit l/s is kept when none is given.
    header.set_view(1, -0.25, 2.0 / 3, 6);
    EXPECT_EQ(header.get_item("view1"), "-0.25,0.666667,l/s");
    header.set_view(0, 0, 10, 6, "Pa");
    EXPECT_EQ(header.get_item("view0"), "0,10,Pa");
    // Channel -1 addresses the plain "range" item.
    header.set_range(-1, -2048, 2048);
    EXPECT_EQ(header.get_item("range"), "-2048,2048");
    header.set_item("view1", "x,1");
    // A non-numeric bound discards the whole view item, not just its lower bound.
    EXPECT_EQ(header.view(1).lo, -1); // not a number: the default view
}

TEST(SmpHeaderViews, SingleChannelFileKeepsItsPlainViewItem) {
    // With one channel, set_view rewrites the plain "view" item and keeps its unit V instead of
    // adding view0.
    SmpHeader header = WithItems({"nchans=1", "view=-1,1,V"});
    header.set_view(0, -2, 2, 6);
    EXPECT_EQ(header.items(), (Lines{"nchans=1", "view=-2,2,V"}));
    header.set_item("nchans", "2");
    // With two channels, view0 is written and takes its unit from the plain item, which stays
    // untouched.
    header.set_view(0, -3, 3, 6);
    EXPECT_EQ(header.get_item("view0"), "-3,3,V");
    EXPECT_EQ(header.get_item("view"), "-2,2,V");
}

TEST(SmpHeaderText, LfOnlyReadsLikeCrLf) {
    // The lone "=" line splits items from comments; the empty comment line is dropped, and the
    // trailing NUL, 4, 26 bytes end the text.
    const std::string crlf = "head=1024\r\nnchans=2\r\n=\r\nfirst comment\r\n\r\nsecond\r\n";
    const std::string lf = "head=1024\nnchans=2\n=\nfirst comment\n\nsecond\n";
    const SmpHeader a = FromText(crlf + std::string("\0\4\x1A", 3));
    const SmpHeader b = FromText(lf);
    EXPECT_EQ(a.items(), (Lines{"head=1024", "nchans=2"}));
    EXPECT_EQ(a.comments(), (Lines{"first comment", "second"}));
    EXPECT_EQ(b.items(), a.items());
    EXPECT_EQ(b.comments(), a.comments());
}

TEST(SmpHeaderText, ReadingRulesOfTheTextLines) {
    // Covers, in order: a key with no value, a line without '=', a duplicate key, head out of
    // place, an overlong line, the separator, and byte 26 before a last line.
    const std::string text = std::string("a=1\r\nno value=\r\njunk\r\nb=2\r\na=3\r\nhead=64\r\n") +
                             "x=" + std::string(300, 'y') + "\r\n=\r\nc=comment\r\n" +
                             std::string("\x1A") + "after=end\r\n";
    const SmpHeader header = FromText(text);
    EXPECT_EQ(header.items()[0], "head=64");
    EXPECT_EQ(header.items()[1], "a=3"); // place of the first, value of the last
    EXPECT_EQ(header.items()[2], "b=2");
    // Cut to 255 characters: "x=" plus 253 y's.
    EXPECT_EQ(header.items()[3], "x=" + std::string(253, 'y'));
    EXPECT_EQ(header.items().size(), 4u);
    // After the separator, "c=comment" is a comment, and byte 26 ends the text before "after=end".
    EXPECT_EQ(header.comments(), (Lines{"c=comment"}));
    // A NUL ends the text even when bytes follow it in the buffer.
    EXPECT_EQ(FromText(std::string("a=1\0b=2\n", 8)).items(), (Lines{"a=1"}));
}

// A line without a value removes its key's item, as add_line does: reading a header
// and adding its lines one by one give the same items.
TEST(SmpHeaderText, LinesWithoutValueRemoveTheirItem) {
    // The third case shows that a removed key added again lands at the end, not in its old place.
    const std::vector<std::pair<std::string, Lines>> cases = {
        {"a=1\r\nb=2\r\na=\r\n", {"b=2"}},
        {"a=1\r\nb=2\r\na\r\n", {"b=2"}},
        {"a=1\r\na=\r\nb=2\r\na=3\r\n", {"b=2", "a=3"}},
        {"A=1\r\na=\r\n", {"A=1"}}, // keys are set with their exact letter case
        {"head=64\r\nb=\r\nb=1\r\nhead\r\n", {"b=1"}},
    };
    for (const auto& [text, items] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FromText(text).items(), items);
        SmpHeader added;
        // Every case text ends in CRLF, so each find succeeds and the loop stops exactly at the
        // text's end.
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = text.find("\r\n", start);
            added.add_line(text.substr(start, end - start));
            start = end + 2;
        }
        EXPECT_EQ(added.items(), items);
    }
}

TEST(SmpHeaderText, BuildWritesTheStoredLayoutInCodePage850) {
    // validate_items moves head to the front before the text is built.
    SmpHeader header = WithItems({"view0=0,1,\xC2\xB5m", "head=128"});
    header.validate_items();
    header.assign_comments({"caf\xC3\xA9"});
    const std::string text = header.build_text();
    // In code page 850, µ and é each become one byte; the stored layout ends with the separator,
    // the comments and the NUL, 4, 26 terminator, 36 bytes in all.
    EXPECT_EQ(text, std::string("head=128\r\nview0=0,1,\xE6m\r\n=\r\ncaf\x82\r\n\0\4\x1A", 36));
    // Bytes after the terminator are ignored, and reading maps code page 850 back to UTF-8.
    const SmpHeader back = FromText(text + std::string(100, 'z'));
    EXPECT_EQ(back.items(), header.items());
    EXPECT_EQ(back.comments(), header.comments());
    EXPECT_EQ(back.unit(0), "\xC2\xB5m");
}

TEST(SmpHeaderText, ReadFromMissingFileIsEmpty) {
    SmpHeader header = WithItems({"a=1"});
    // A failed read clears the items that were there before.
    EXPECT_FALSE(header.read_file("/nonexistent/orvik/file.smp"));
    EXPECT_TRUE(header.items().empty());
    EXPECT_FALSE(header.read_fd(-1));
}

// steps and firsts hold the expected scan_step and first_slot for each channel; both are empty for
// invalid scans.
struct ScanCase {
    const char* scan;
    int channels;
    bool valid;
    std::vector<int> steps, firsts;
};

TEST(SmpHeaderScan, TablesOfScanCycles) {
    // Entries list the channel read in each slot of a cycle; for "0,1,0,2" the cycle has 4 slots,
    // so channel 0 has step 2 from slot 0, channel 1 step 4 from slot 1 and channel 2 step 4 from
    // slot 3.
    const std::vector<ScanCase> cases = {
        {"0,1,0,2", 3, true, {2, 4, 4}, {0, 1, 3}},
        {"0,0,1", 2, false, {}, {}},
        {"0,1", 3, false, {}, {}},
        {"", 2, true, {2, 2}, {0, 1}},
        {"1 0", 2, true, {2, 2}, {1, 0}},
        {"0;-1;0;7", 1, true, {2}, {0}}, // a minus sign only separates
        {"0,1,1,0", 2, false, {}, {}},   // unevenly spaced
        {"0,1,0,1,0,1", 2, true, {2, 2}, {0, 1}},
        {"0,200,0,200", 1, true, {2}, {0}}, // entries beyond the tables count for no channel
        {"0,128", 1, true, {2}, {0}},       // the first number past the tables' end
        {"1,1", 2, false, {}, {}},
        {"0,99999999999", 1, true, {2}, {0}},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(std::string("scan=") + c.scan + " nchans=" + std::to_string(c.channels));
        SmpHeader header = WithItems({"nchans=" + std::to_string(c.channels)});
        // An empty scan leaves the item absent, which gives each channel one slot in order.
        if (*c.scan)
            header.set_item("scan", c.scan);
        // try_scan reports an invalid scan as null, while scan_step throws.
        ASSERT_EQ(header.try_scan() != nullptr, c.valid);
        if (!c.valid) {
            EXPECT_THROW(header.scan_step(0), EInvalidSMPHeader);
            continue;
        }
        for (int n = 0; n < c.channels; ++n) {
            EXPECT_EQ(header.scan_step(n), c.steps[static_cast<std::size_t>(n)]);
            EXPECT_EQ(header.first_slot(n), c.firsts[static_cast<std::size_t>(n)]);
        }
        // A channel past the count has step 0, and a negative one has first slot -1.
        EXPECT_EQ(header.scan_step(c.channels), 0);
        EXPECT_EQ(header.first_slot(-1), -1);
    }
}

TEST(SmpHeaderScan, InvalidScanMessageNamesFileAndItem) {
    SmpHeader header = WithItems({"nchans=2", "scan=0,0,1"});
    header.set_source_name("/data/take1.smp");
    try {
        header.scan();
        FAIL() << "no exception";
    } catch (const EInvalidSMPHeader& e) {
        // The message joins file, reason and offending line with CR characters.
        EXPECT_STREQ(e.what(),
                     "File header in /data/take1.smp\rHas an invalid \"scan\" item:\rscan=0,0,1");
    }
    // The tables follow item changes.
    header.set_item("scan", "0,1");
    EXPECT_EQ(header.scan_step(1), 2);
}

TEST(SmpHeaderScan, DamagedChannelCountsAndCycles) {
    // An item holds at most 255 characters, so a scan of 600 entries arrives cut short;
    // here the cut leaves an odd number of entries for two channels.
    std::string longScan;
    for (int i = 0; i < 300; ++i)
        longScan += "0,1,";
    const std::vector<Lines> damaged = {{"nchans=100000"},
                                        {"nchans=129", "scan=0"},
                                        {"nchans=2", "scan=" + longScan},
                                        {"nchans=2", "scan=0"}};
    for (const Lines& items : damaged) {
        SCOPED_TRACE(items.back().substr(0, 20));
        const SmpHeader header = WithItems(items);
        EXPECT_EQ(header.try_scan(), nullptr);
        EXPECT_THROW(header.samples_per_channel(1 << 20, 0), EInvalidSMPHeader);
    }
    // No channels at all: nothing to read, nothing to refuse.
    for (const char* count : {"0", "-5"}) {
        const SmpHeader header = WithItems({std::string("nchans=") + count});
        EXPECT_EQ(header.samples_per_channel(1 << 20, 0), 0);
    }
}

TEST(SmpHeaderLayout, HeadChannelsByteOrderAndSampleCounts) {
    SmpHeader header = WithItems({"head=100", "nchans=3", "scan=0,1,0,2", "msb=First"});
    EXPECT_EQ(header.head_size(), 100);
    EXPECT_EQ(header.channel_count(), 3);
    EXPECT_TRUE(header.msb_first());
    // A file no longer than the head has no slots, and a trailing odd byte makes no slot.
    EXPECT_EQ(header.slot_count(99), 0);
    EXPECT_EQ(header.slot_count(100 + 2 * 11 + 1), 11);
    EXPECT_EQ(header.samples_per_channel(100 + 2 * 11, 0), 5);
    EXPECT_EQ(header.samples_per_channel(100 + 2 * 11, 1), 2);
    EXPECT_EQ(header.samples_per_channel(100 + 2 * 11, 3), 0);

    // Values that are not integers fall back to the defaults, and the caches follow.
    header.set_item("head", "12x");
    header.set_item("nchans", "two");
    header.set_item("msb", "sideways");
    header.set_item("scan", "");
    EXPECT_EQ(header.head_size(), 1024);
    EXPECT_EQ(header.channel_count(), 1);
    EXPECT_FALSE(header.msb_first());
    // A negative head yields no slots rather than counting header bytes.
    header.set_item("head", "-4");
    EXPECT_EQ(header.slot_count(5000), 0);
    EXPECT_EQ(header.total_rate(), 16000);
    header.set_item("sftot", "22050");
    EXPECT_EQ(header.total_rate(), 22050);
}

TEST(SmpHeaderLayout, ParseIntAcceptsOnlyWholeIntegers) {
    EXPECT_EQ(smp::ParseInt(" 42 "), 42);
    EXPECT_EQ(smp::ParseInt("+7"), 7);
    EXPECT_EQ(smp::ParseInt("-7"), -7);
    // Rejected inputs: empty, a lone or doubled sign, fractions, exponents, a value beyond int
    // range, hex and an inner blank.
    for (const char* bad : {"", "+", "++1", "1.5", "1e3", "2147483648", "0x10", "4 2"})
        EXPECT_FALSE(smp::ParseInt(bad).has_value()) << bad;
}

// Bytes that end a line or the header text when it is read (LF, NUL, 26) or that reading
// skips (CR, 4) cannot stand inside a stored line: they are stored as blanks, so that a
// stray one costs one character and not the items and comments behind it.
TEST(SmpHeaderText, ControlBytesInLinesDoNotCutTheHeader) {
    SmpHeader header;
    // The 21 bytes hold byte 26, NUL, LF, CR and 4; each turns into one blank, so the value ends
    // in two blanks, and its "four=" stays because only the first '=' splits.
    header.set_item("note", std::string("one\x1Atwo\0three\nfour=\r\x04", 21));
    header.set_item("after", "x");
    header.assign_comments({std::string("c\0d", 3), "later"});
    const std::string text = header.build_text();
    const SmpHeader back = FromText(text);
    EXPECT_EQ(back.items(), (Lines{"note=one two three four=  ", "after=x"}));
    EXPECT_EQ(back.comments(), (Lines{"c d", "later"}));
}
